#include "base/system/default_app.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/system/process.h"
#include "base/text/text.h"
#include "base/text/text_lines.h"

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::vector<std::string> Application_folders() {
    std::vector<std::string> folders;
    std::string home = Env("XDG_DATA_HOME");
    if (home.empty() || home[0] != '/') home = Env("HOME") + "/.local/share";
    folders.push_back(home + "/applications/");
    std::string dirs = Env("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t colon = dirs.find(':', at);
        if (colon == std::string::npos) colon = dirs.size();
        const std::string d = dirs.substr(at, colon - at);
        if (!d.empty() && d[0] == '/') folders.push_back(d + "/applications/");
        at = colon + 1;
    }
    return folders;
}

// The MIME type of the file by its name and content; "" for a plain unknown.
std::string Mime_type(const Str& file) {
    // The file is opened from the name's bytes and reaches Qt as a
    // descriptor; only the last name goes as text, for its extension.
    const Os_result<int> fd = Open_regular_for_reading(file.Text());
    if (!fd.Ok()) return std::string();
    QFile device;
    if (!device.open(fd.Value(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        close(fd.Value());
        return std::string();
    }
    const std::string_view path = file.View();
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const QMimeDatabase db;
    const QMimeType t =
        db.mimeTypeForFileNameAndData(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), &device);
    if (!t.isValid() || t.isDefault()) return std::string();
    return t.name().toStdString();
}

// The general escapes of a desktop file's value: \s \n \t \r \\.
std::string Unescape_value(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 >= v.size()) {
            out += v[i];
            continue;
        }
        const char c = v[++i];
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Splits an Exec value into words: blanks separate, "..." groups, inside it
// a backslash escapes " ` $ and \.
std::vector<std::string> Exec_words(std::string_view exec) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else {
                word += c;
            }
        } else if (c == '"') {
            quoted = in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

}  // namespace

Str Desktop_entry_exec(std::string_view text) {
    bool in_group = false;
    size_t at = 0;
    std::string_view line;
    while (Next_line(text, at, line)) {
        if (line.starts_with('[')) {
            in_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_group || !line.starts_with("Exec")) continue;
        std::string_view rest = line.substr(4);
        while (rest.starts_with(' ')) rest.remove_prefix(1);
        if (!rest.starts_with('=')) continue;  // "Exec[de]" or "ExecFoo"
        rest.remove_prefix(1);
        while (rest.starts_with(' ')) rest.remove_prefix(1);
        return Str(Unescape_value(rest));
    }
    return Str();
}

DynAStr Desktop_exec_argv(std::string_view exec, const Str& file) {
    DynAStr argv;
    bool took_file = false;
    for (const std::string& word : Exec_words(exec)) {
        std::string out;
        bool dropped_code = false;
        for (size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%' || i + 1 >= word.size()) {
                out += word[i];
                continue;
            }
            const char code = word[++i];
            if (code == '%') {
                out += '%';
            } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
                out += file.View();
                took_file = true;
            } else {
                dropped_code = true;
            }
        }
        // A word that was only a dropped code is no argument.
        if (out.empty() && dropped_code) continue;
        argv.Append(Str(std::move(out)));
    }
    if (argv.Count() > 0 && !took_file) argv.Append(file);
    return argv;
}

Str Desktop_entry_path(std::string_view desktop_id) {
    if (desktop_id.empty() || desktop_id.find('/') != std::string_view::npos) return Str();
    for (const std::string& folder : Application_folders()) {
        std::string id(desktop_id);
        // "vendor-app.desktop" may also live as vendor/app.desktop.
        while (true) {
            const std::string path = folder + id;
            if (Entry_exists(path)) return Str(path);
            const size_t dash = id.find('-');
            if (dash == std::string::npos) break;
            id[dash] = '/';
        }
    }
    return Str();
}

DynAStr Default_app_argv(const Str& file) {
    const std::string type = Mime_type(file);
    if (type.empty()) return DynAStr();
    const Str xdg_mime = Program_find("xdg-mime");
    if (xdg_mime.Empty()) return DynAStr();
    DynAStr query;
    query.Append("query");
    query.Append("default");
    query.Append(Str(type));
    const Str id = Str_trim(Run_capture_output_args(xdg_mime, query, kCapture_stdout).View());
    const Str entry = Desktop_entry_path(id.View());
    if (entry.Empty()) return DynAStr();
    const Str exec = Desktop_entry_exec(Read_small_file(entry.Text()));
    if (exec.Empty()) return DynAStr();
    return Desktop_exec_argv(exec.View(), file);
}
