// GIO's half of the default applications, in a file of its own: GLib's
// headers and Qt's keywords ("signals") do not mix in one unit.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/system/default_app_p.h"

namespace {

std::string Take_string(char* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

}  // namespace

bool Gio_default_for_type(const std::string& mime_type, Desktop_app& out) {
    GAppInfo* info = g_app_info_get_default_for_type(mime_type.c_str(), FALSE);
    if (!info) return false;
    bool found = false;
    if (G_IS_DESKTOP_APP_INFO(info)) {
        GDesktopAppInfo* d = G_DESKTOP_APP_INFO(info);
        const char* id = g_app_info_get_id(info);
        const char* name = g_app_info_get_name(info);
        const char* file = g_desktop_app_info_get_filename(d);
        out.id = id ? id : "";
        out.name = name ? name : "";
        out.entry_path = file ? file : "";
        // The key file's own escapes (\s \n ...) are undone; the Exec
        // quoting and field codes are ours to read.
        out.exec = Take_string(g_desktop_app_info_get_string(d, "Exec"));
        out.icon = Take_string(g_desktop_app_info_get_string(d, "Icon"));
        out.terminal = g_desktop_app_info_get_boolean(d, "Terminal");
        const char* executable = g_app_info_get_executable(info);
        out.executable = executable ? executable : "";
        found = !out.exec.empty();
    }
    g_object_unref(info);
    return found;
}

namespace {

bool Is_shell_word(std::string_view word) {
    const std::string_view name = word.substr(word.rfind('/') + 1);
    for (std::string_view shell : {"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "yash"})
        if (name == shell) return true;
    return false;
}

// The index of the script a shell in `words` reads after "-c" (or a flag
// group ending in "c"); -1 when there is none.
int Script_at(char** words, int count, int& shell) {
    for (int s = 0; s < count; ++s) {
        shell = s;
        if (!Is_shell_word(words[s])) continue;
        for (int i = s + 1; i + 1 < count; ++i) {
            const std::string_view w = words[i];
            if (w.size() < 2 || w[0] != '-' || w.back() != 'c') continue;
            bool flags = true;
            for (size_t k = 1; k < w.size(); ++k)
                if (!g_ascii_isalpha(w[k])) flags = false;
            if (flags) return i + 1;
        }
    }
    return -1;
}

bool Is_file_code(char c) { return c == 'f' || c == 'F' || c == 'u' || c == 'U'; }

// A word of an Exec line in double quotes, its specials escaped.
std::string Exec_quote(std::string_view word) {
    std::string out = "\"";
    for (const char c : word) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// GIO puts each file into the Exec line shell-quoted, which a script (the
// text after a shell's "-c") reads as code when the quotes around the field
// code are its own. The script gets positional parameters instead, quoted
// to suit where the code stood, and the field code follows as words of its
// own: "sh -c 'x %f'" becomes "sh -c 'x '\"${1}\"'' sh %f". Answers the
// Exec line unchanged when it has no such script.
std::string Safe_exec(const std::string& exec, size_t file_count) {
    int count = 0;
    char** words = nullptr;
    if (!g_shell_parse_argv(exec.c_str(), &count, &words, nullptr)) return exec;
    int shell = 0;
    const int at = Script_at(words, count, shell);
    std::string code;
    if (at >= 0)
        for (const char* c = words[at]; *c && c[1] && code.empty(); ++c) {
            if (*c == '%' && Is_file_code(c[1])) code = std::string("%") + c[1];
            else if (*c == '%') ++c;  // "%%" and the other codes
        }
    if (code.empty()) {
        g_strfreev(words);
        return exec;
    }
    const int after = count - at - 1;  // the user's own $0, $1 ...
    const size_t first = after == 0 ? 1 : static_cast<size_t>(after);
    const size_t values = code == "%F" || code == "%U" ? file_count : 1;
    std::string refs_bare, refs_double;
    for (size_t k = 0; k < values; ++k) {
        const std::string one = "${" + std::to_string(first + k) + "}";
        refs_bare += (k ? " \"" : "\"") + one + "\"";
        refs_double += (k ? "\" \"" : "") + one;
    }
    const std::string_view script = words[at];
    std::string out;
    char context = ' ';
    for (size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        const char next = i + 1 < script.size() ? script[i + 1] : 0;
        if (c == '%' && next) {
            if (Is_file_code(next))
                out += context == '"' ? refs_double : context == '\'' ? "'" + refs_bare + "'" : refs_bare;
            else
                out += script.substr(i, 2);
            ++i;
            continue;
        }
        out += c;
        if (context == '\'') {
            if (c == '\'') context = ' ';
        } else if (c == '\\' && next && next != '%') {
            out += next;
            ++i;
        } else if (c == '"') {
            context = context == '"' ? ' ' : '"';
        } else if (c == '\'' && context == ' ') {
            context = '\'';
        }
    }
    std::string line;
    for (int i = 0; i < count; ++i) {
        line += (i ? " " : "") + Exec_quote(i == at ? std::string_view(out) : std::string_view(words[i]));
        if (i == at && after == 0) {
            const std::string_view name = words[shell];
            line += " " + Exec_quote(name.substr(name.rfind('/') + 1));
        }
    }
    g_strfreev(words);
    return line + " " + code;
}

struct Child_setup {
    const char* work_dir;  // nullptr: the entry's own Path
};

// In the child, before exec: only async-signal-safe calls.
void Setup_child(gpointer data) {
    const Child_setup* setup = static_cast<const Child_setup*>(data);
    if (setup->work_dir) (void)chdir(setup->work_dir);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, 0);
        if (null != 0) close(null);
    }
}

void Note_pid(GDesktopAppInfo*, GPid pid, gpointer data) {
    static_cast<std::vector<int64_t>*>(data)->push_back(pid);
}

}  // namespace

std::vector<int64_t> Desktop_app_launch(const Desktop_app& app, const std::vector<std::string>& files,
                                        const std::string& work_dir, std::string& error) {
    std::vector<int64_t> pids;
    GDesktopAppInfo* d = !app.entry_path.empty() ? g_desktop_app_info_new_from_filename(app.entry_path.c_str())
                                                 : g_desktop_app_info_new(app.id.c_str());
    if (d) {
        char* exec = g_desktop_app_info_get_string(d, "Exec");
        const std::string safe = Safe_exec(exec ? exec : "", files.size());
        if (exec && safe != exec) {
            // The same entry with the script's names as parameters.
            GKeyFile* key = g_key_file_new();
            const char* path = g_desktop_app_info_get_filename(d);
            const bool loaded = path && g_key_file_load_from_file(key, path, G_KEY_FILE_NONE, nullptr);
            g_object_unref(d);
            d = nullptr;
            if (loaded) {
                g_key_file_set_string(key, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, safe.c_str());
                d = g_desktop_app_info_new_from_keyfile(key);
            }
            g_key_file_unref(key);
        }
        g_free(exec);
    }
    if (!d) {
        error = "the desktop entry " + (app.entry_path.empty() ? app.id : app.entry_path) + " can't be read";
        return pids;
    }
    GList* uris = nullptr;
    for (const std::string& f : files) {
        GFile* file = g_file_new_for_path(f.c_str());
        uris = g_list_append(uris, g_file_get_uri(file));
        g_object_unref(file);
    }
    // The entry's own Path wins; without one the program starts in ours.
    char* entry_dir = g_desktop_app_info_get_string(d, "Path");
    Child_setup setup{entry_dir && *entry_dir ? nullptr : (work_dir.empty() ? nullptr : work_dir.c_str())};
    g_free(entry_dir);
    GError* e = nullptr;
    const gboolean ok = g_desktop_app_info_launch_uris_as_manager(
        d, uris, nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), Setup_child,
        &setup, Note_pid, &pids, &e);
    if (!ok && pids.empty()) error = e && e->message ? e->message : "GIO could not start it";
    if (e) g_error_free(e);
    g_list_free_full(uris, g_free);
    g_object_unref(d);
    return pids;
}
