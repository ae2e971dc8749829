#include "base/system/default_app.h"

#include <QMimeDatabase>
#include <QMimeType>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/files/seam_device.h"
#include "base/system/process.h"
#include "base/text/text.h"
#include "base/text/text_lines.h"
#include "base/system/default_app_p.h"
#include "base/system/names_in_commands.h"
#include "base/system/os_calls.h"
#include "base/system/program_identity.h"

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

}  // namespace

std::string File_mime_type(const std::string& path_text) {
    const Str file(path_text);
    // The file is opened from the name's bytes and reaches Qt as a
    // descriptor; only the last name goes as text, for its extension.
    // Its reads go through the seam, so one held on a hung mount is seen.
    const Os_result<int> fd = Open_regular_for_reading(file.Text());
    if (!fd.Ok()) return std::string();
    const std::unique_ptr<QIODevice> device = Seam_device_on(fd.Value(), QIODevice::ReadOnly);
    if (!device) return std::string();
    const std::string_view path = file.View();
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const QMimeDatabase db;
    const QMimeType t =
        db.mimeTypeForFileNameAndData(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), device.get());
    if (!t.isValid() || t.isDefault()) return std::string();
    return t.name().toStdString();
}

std::string Terminal_program() {
    for (const std::string& name : {std::string("x-terminal-emulator"), Env("TERMINAL"), std::string("xterm")}) {
        if (name.empty()) continue;
        const Str found = Program_find(name);
        if (!found.Empty()) return found.Text();
    }
    return std::string();
}

Entry_terminal_choice Entry_terminal() {
    // GIO's own order; the first that gives the program its words as they
    // are, else one that reads them again (its names must then be plain).
    static const std::pair<const char*, const char*> gio_order[] = {
        {"gnome-terminal", "--"}, {"mate-terminal", "-x"}, {"xfce4-terminal", "-x"}, {"kgx", "-e"},
        {"tilix", "-e"},          {"konsole", "-e"},      {"rxvt", "-e"},           {"xterm", "-e"}};
    for (const auto& [name, flag] : gio_order) {
        const std::string found = Find_program_of({name}, false);
        if (!found.empty() && kx_command::Terminal_keeps_words(found, flag, false)) return {found, flag};
    }
    for (const char* name : {"kgx", "tilix", "x-terminal-emulator"}) {
        const std::string found = Find_program_of({name}, false);
        if (!found.empty()) return {found, "-e"};
    }
    return {};
}

// ---- The answers per type

namespace {

// Where the defaults are chosen and the entries live: a change of any of
// these files or folders may change an answer.
std::vector<std::string> Watched_paths() {
    std::vector<std::string> paths;
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/') config = Env("HOME") + "/.config";
    std::vector<std::string> configs{config};
    std::string dirs = Env("XDG_CONFIG_DIRS");
    if (dirs.empty()) dirs = "/etc/xdg";
    for (size_t at = 0; at <= dirs.size();) {
        size_t colon = dirs.find(':', at);
        if (colon == std::string::npos) colon = dirs.size();
        if (colon > at && dirs[at] == '/') configs.push_back(dirs.substr(at, colon - at));
        at = colon + 1;
    }
    for (const std::string& c : configs) paths.push_back(c + "/mimeapps.list");
    for (const std::string& a : Application_folders()) {
        paths.push_back(a);
        paths.push_back(a + "mimeapps.list");
    }
    return paths;
}

// Each watched path's identity and time, in one text.
std::string Signature() {
    std::string sig;
    for (const std::string& p : Watched_paths()) {
        struct stat st {};
        if (kx_os::Fstatat(AT_FDCWD, p, &st, 0) != 0) {
            sig += "-\n";
            continue;
        }
        sig += std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
               "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
    }
    return sig;
}

// GIO learns of a change through its own file monitors, a moment after the
// files change: for that long an answer is given but not kept.
constexpr int64_t kSettle_ms = 2000;

struct Type_cache {
    std::mutex m;
    std::string signature;
    std::chrono::steady_clock::time_point changed_at{};
    std::map<std::string, std::pair<bool, Desktop_app>> answers;
};

Type_cache& Cache() {
    static Type_cache* c = new Type_cache();  // jobs may ask until the process ends
    return *c;
}

}  // namespace

bool Default_app_for_type(std::string_view mime_type, Desktop_app& out) {
    const std::string type(mime_type);
    const std::string sig = Signature();
    Type_cache& c = Cache();
    {
        std::lock_guard<std::mutex> l(c.m);
        if (sig != c.signature) {
            c.signature = sig;
            c.answers.clear();
            c.changed_at = std::chrono::steady_clock::now();
        }
        const auto at = c.answers.find(type);
        if (at != c.answers.end()) {
            out = at->second.second;
            return at->second.first;
        }
    }
    Desktop_app app;
    const bool found = Gio_default_for_type(type, app);
    std::lock_guard<std::mutex> l(c.m);
    if (c.signature == sig && std::chrono::steady_clock::now() - c.changed_at >= std::chrono::milliseconds(kSettle_ms))
        c.answers[type] = {found, app};
    out = app;
    return found;
}

bool Default_app_for_file(const std::string& file, Desktop_app& out) {
    const std::string type = File_mime_type(file);
    Desktop_app app;
    if (type.empty() || !Default_app_for_type(type, app)) return false;
    if (Program_find(app.executable).Empty()) return false;
    out = app;
    return true;
}
