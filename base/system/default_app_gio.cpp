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
#include "base/system/names_in_commands.h"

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

bool Has_field_code(std::string_view word) {
    for (size_t i = 0; i + 1 < word.size(); ++i) {
        if (word[i] != '%') continue;
        if (word[i + 1] != '%') return true;
        ++i;
    }
    return false;
}

// Whether GIO's own expansion would put a name where it is read as code: a
// field code inside quotes (GIO puts each file in shell-quoted, which the
// quotes around it turn inside out), a field code in a shell's script or in
// a word some program hands to a shell (xterm's lone "-e" word, "env -S",
// "flock -c"), or a file GIO appends where it would be such a word or a
// shell's missing script. Every other line keeps the desktop-entry rules
// and goes to GIO unchanged.
bool Needs_name_rule(const std::vector<kx_command::Written_word>& words, bool code_in_quotes, bool appends_files) {
    if (code_in_quotes) return true;
    if (words.empty()) return false;
    const std::vector<kx_command::Written_word> rest(words.begin() + 1, words.end());
    const kx_command::Command_reading reading = kx_command::Read_command(words[0].text, rest, false);
    if (reading.shell && reading.missing) return true;
    if (appends_files && reading.tail == kx_command::Slot::Command_text) return true;
    for (size_t i = 0; i < rest.size(); ++i)
        if (reading.slot_of[i] != kx_command::Slot::Argument && Has_field_code(rest[i].text)) return true;
    return false;
}

std::string Gio_dir_name(const std::string& path) {
    char* d = g_path_get_dirname(path.c_str());
    std::string out = d;
    g_free(d);
    return out;
}

std::string Gio_base_name(const std::string& path) {
    char* b = g_path_get_basename(path.c_str());
    std::string out = b;
    g_free(b);
    return out;
}

bool Exec_has_code(const std::vector<kx_command::Written_word>& words, std::string_view codes) {
    for (const kx_command::Written_word& w : words)
        for (size_t i = 0; i + 1 < w.text.size(); ++i) {
            if (w.text[i] != '%') continue;
            if (codes.find(w.text[i + 1]) != std::string_view::npos) return true;
            ++i;
        }
    return false;
}

// The field codes as GIO fills them, for the files of one start.
kx_command::Command_syntax Exec_syntax(GDesktopAppInfo* d, const std::vector<std::string>& files) {
    kx_command::Command_syntax s;
    s.percent_escape = true;
    std::vector<std::string> dirs, names;
    for (const std::string& f : files) {
        dirs.push_back(Gio_dir_name(f));
        names.push_back(Gio_base_name(f));
    }
    const auto first = [](const std::vector<std::string>& v) {
        return v.empty() ? std::vector<std::string>() : std::vector<std::string>{v[0]};
    };
    // A local file's URI goes in as its path, as GIO gives it.
    s.codes['f'] = s.codes['u'] = {first(files), false, false};
    s.codes['F'] = s.codes['U'] = {files, true, false};
    s.codes['d'] = {first(dirs), false, false};
    s.codes['D'] = {dirs, true, false};
    s.codes['n'] = {first(names), false, false};
    s.codes['N'] = {names, true, false};
    const char* name = g_app_info_get_name(G_APP_INFO(d));
    s.codes['c'] = {{name ? name : ""}, false, false};
    const char* entry = g_desktop_app_info_get_filename(d);
    s.codes['k'] = {{entry ? entry : ""}, false, false};
    char* icon = g_desktop_app_info_get_string(d, "Icon");
    s.codes['i'] = {icon && *icon ? std::vector<std::string>{"--icon", icon} : std::vector<std::string>(), true, false};
    g_free(icon);
    s.codes['m'] = s.codes['v'] = {{}, true, false};
    return s;
}

// In the child, before exec: only async-signal-safe calls.
void Stdin_from_null(gpointer) {
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, 0);
        if (null != 0) close(null);
    }
}

// The files of each start, and the files appended to each when the line
// takes none (as GIO does): one start for all files when the line takes a
// list, else one per file.
struct Start_group {
    std::vector<std::string> files;
    std::vector<std::string> appended;
};
std::vector<Start_group> Start_groups(const std::vector<kx_command::Written_word>& words,
                                      const std::vector<std::string>& files) {
    std::vector<std::vector<std::string>> starts;
    if (Exec_has_code(words, "FUDN") || files.size() <= 1)
        starts.push_back(files);
    else
        for (const std::string& f : files) starts.push_back({f});
    const bool takes_files = Exec_has_code(words, "fFuUdDnN");
    std::vector<Start_group> groups;
    for (std::vector<std::string>& group : starts) {
        Start_group g;
        if (!takes_files && !group.empty()) g.appended = {group[0]};
        g.files = std::move(group);
        groups.push_back(std::move(g));
    }
    return groups;
}

// Whether every start puts its names where the rule lets them go; else the
// error names the file and the line.
bool Names_fit(GDesktopAppInfo* d, const std::string& exec, const std::vector<kx_command::Written_word>& words,
               const std::vector<std::string>& files, std::string& error) {
    const std::vector<kx_command::Written_word> rest(words.begin() + 1, words.end());
    for (const Start_group& g : Start_groups(words, files)) {
        const kx_command::Placed_names placed =
            kx_command::Place_names(words[0].text, rest, Exec_syntax(d, g.files), g.appended, false);
        if (placed.Refused()) {
            error = kx_command::Refusal_text(placed, "its Exec line \"" + exec + "\"");
            return false;
        }
    }
    return true;
}

// Starts an entry whose Exec line breaks the desktop-entry rules, or that
// runs in a terminal: its words get the files by the one rule for names in
// commands, started once for all files when the line takes a list, else once
// per file, as GIO would. A terminal is ours (Entry_terminal), read by the
// rule with the entry's words after it.
std::vector<int64_t> Launch_by_name_rule(GDesktopAppInfo* d, const std::string& exec,
                                         const std::vector<kx_command::Written_word>& words,
                                         const std::vector<std::string>& files, const std::string& work_dir,
                                         std::string& error) {
    std::vector<int64_t> pids;
    std::string program = words[0].text;
    std::vector<kx_command::Written_word> rest(words.begin() + 1, words.end());
    if (g_desktop_app_info_get_boolean(d, "Terminal")) {
        const Entry_terminal_choice terminal = Entry_terminal();
        if (terminal.program.empty()) {
            error = "no terminal emulator is installed";
            return pids;
        }
        program = terminal.program;
        rest.insert(rest.begin(), {kx_command::Written_word{terminal.flag, false}, words[0]});
    }
    char* entry_dir = g_desktop_app_info_get_string(d, "Path");
    const std::string dir = entry_dir && *entry_dir ? entry_dir : work_dir;
    g_free(entry_dir);
    // Every start is placed before any begins: a name refused starts none.
    std::vector<kx_command::Placed_names> starts;
    for (const Start_group& group : Start_groups(words, files)) {
        starts.push_back(kx_command::Place_names(program, rest, Exec_syntax(d, group.files), group.appended, false));
        if (starts.back().Refused()) {
            error = kx_command::Refusal_text(starts.back(), "its Exec line \"" + exec + "\"");
            return pids;
        }
    }
    for (const kx_command::Placed_names& placed : starts) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), placed.arguments.begin(), placed.arguments.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        GPid pid = 0;
        GError* e = nullptr;
        if (g_spawn_async(dir.empty() ? nullptr : dir.c_str(), raw.data(), nullptr,
                          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), Stdin_from_null,
                          nullptr, &pid, &e)) {
            pids.push_back(pid);
        } else {
            error = e && e->message ? e->message : "it could not be started";
        }
        if (e) g_error_free(e);
    }
    return pids;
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
    if (!d) {
        error = "the desktop entry " + (app.entry_path.empty() ? app.id : app.entry_path) + " can't be read";
        return pids;
    }
    char* exec_value = g_desktop_app_info_get_string(d, "Exec");
    const std::string exec = exec_value ? exec_value : "";
    g_free(exec_value);
    std::vector<kx_command::Written_word> words;
    bool code_in_quotes = false;
    // A quote left open would be closed by the quotes GIO puts around a file.
    if (!kx_command::Split_exec(exec, words, code_in_quotes)) {
        error = "not started: its Exec line " + exec + " leaves a quote open";
        g_object_unref(d);
        return pids;
    }
    if (words.empty()) {
        error = "not started: its Exec line is empty";
        g_object_unref(d);
        return pids;
    }
    // An entry that runs in a terminal is started in ours, whose words reach
    // the program as they are: GIO's choice may read them again.
    if (g_desktop_app_info_get_boolean(d, "Terminal") ||
        Needs_name_rule(words, code_in_quotes, !files.empty() && !Exec_has_code(words, "fFuUdDnN"))) {
        pids = Launch_by_name_rule(d, exec, words, files, work_dir, error);
        g_object_unref(d);
        return pids;
    }
    // A line GIO may start as it is still puts its names only where the
    // rule lets them go.
    if (!Names_fit(d, exec, words, files, error)) {
        g_object_unref(d);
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
