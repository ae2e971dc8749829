// System information and special folders on Linux.
#include "base/system/sysinfo.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/files/walker.h"
#include "base/system/native_os.h"
#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/threads/job.h"

namespace {

std::string With_slash(std::string p) {
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

std::string Env(const char* name) {
    const char* v = getenv(name);
    return v ? std::string(v) : std::string();
}

std::string Home() {
    std::string h = Env("HOME");
    if (h.empty())
        if (const passwd* pw = getpwuid(geteuid())) h = pw->pw_dir ? pw->pw_dir : "";
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    return h;
}

// An XDG base folder: the variable when it holds an absolute path, else the default below home.
std::string Xdg_base(const char* var, const char* fallback) {
    const std::string v = Env(var);
    if (!v.empty() && v[0] == '/') return v;
    return Home() + fallback;
}

// The value of KEY="..." in one line of os-release or user-dirs.dirs.
bool Key_value(const std::string& text, const std::string& key, std::string& value) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind(key + "=", 0) != 0) continue;
        value = line.substr(key.size() + 1);
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        return true;
    }
    return false;
}

// user-dirs.dirs as the start's job read it, links followed there (a
// dotfile manager often links it), for the window to use.
struct User_dirs_read {
    std::mutex m;
    std::string file;  // the file the look was started for
    bool answered = false;
    std::string text;
};

User_dirs_read& User_dirs() {
    static User_dirs_read* s = new User_dirs_read;  // kept to the end: the job may answer late
    return *s;
}

std::string User_dirs_file() { return Xdg_base("XDG_CONFIG_HOME", "/.config") + "/user-dirs.dirs"; }

// The text of user-dirs.dirs: the start's look's when it has answered for
// this file; else as the window's thread may read it itself: on a mount that
// does not May_block, the file and every folder above it no link (a link may
// lead onto a mount that hangs); else "" and the defaults stand.
std::string User_dirs_text(const std::string& file) {
    {
        User_dirs_read& s = User_dirs();
        std::lock_guard<std::mutex> l(s.m);
        if (s.answered && s.file == file) return s.text;
    }
    if (May_block(file)) return std::string();
    // Reached in the one walk that follows no link, as O_PATH, which opens
    // nothing (a FIFO's writer is not released, a device not acted on); read
    // only when that entry is a regular file, reopened through its /proc name,
    // which leads to the very entry held.
    const int at = Open_no_follow(file, O_PATH);
    if (at < 0) return std::string();
    struct stat st {};
    const int fd = kx_os::Fstat(at, &st) == 0 && S_ISREG(st.st_mode)
                       ? kx_os::Open("/proc/self/fd/" + std::to_string(at), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)
                       : -1;
    kx_os::Close(at);
    if (fd < 0) return std::string();
    std::string text = Read_fd_up_to(fd, size_t(1) << 16);
    kx_os::Close(fd);
    return text;
}

// A folder of user-dirs.dirs ("$HOME/..." or an absolute path), else home + default.
std::string Xdg_user_dir(const char* key, const char* fallback) {
    const std::string text = User_dirs_text(User_dirs_file());
    std::string v;
    if (Key_value(text, key, v)) {
        if (v.rfind("$HOME", 0) == 0) v = Home() + v.substr(5);
        if (!v.empty() && v[0] == '/') {
            while (v.size() > 1 && v.back() == '/') v.pop_back();
            return v;
        }
    }
    return Home() + fallback;
}

std::string Os_pretty_name() {
    std::string text = Read_small_file("/etc/os-release");
    if (text.empty()) text = Read_small_file("/usr/lib/os-release");
    std::string v;
    return Key_value(text, "PRETTY_NAME", v) && !v.empty() ? v : std::string("Linux");
}

std::string Private_dir_path;

void Remove_private_dir() {
    // At exit there is no one left to tell: what can't be removed stays in the temporary folder.
    if (!Private_dir_path.empty()) kx_files::Delete_tree(Private_dir_path).Ignore();
}

}  // namespace

Str Windows_version_tag() { return Str("Linux;"); }

Str Windows_version_text() { return Str(Os_pretty_name()); }

Str Platform_text() {
    // Appended piece by piece: GCC's bounds warning misreads a chain of
    // temporaries here at low optimisation.
    std::string text = "Kestrel-Qt;Linux(";
    text += Os_pretty_name();
    utsname u;
    if (uname(&u) == 0) {
        text += "; ";
        text.append(u.sysname).append(" ").append(u.release).append(" ").append(u.machine);
    }
    text += ")";
    return Str(text);
}

Str Platform_text_lower() { return Str_lower(Platform_text().View()); }

int64_t Param_count() { return Param_count_native(); }

Str Param_str(int64_t index) { return Param_str_native(index); }

Str Program_dir() {
    const std::string p = Param_str(0).Text();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? Str() : Str(p.substr(0, slash + 1));
}

Str Program_file_name() {
    const std::string p = Param_str(0).Text();
    const size_t slash = p.rfind('/');
    return Str(slash == std::string::npos ? p : p.substr(slash + 1));
}

// The program's data files live in the folder named after the product, not
// after the executable file, so a renamed binary finds the same files.
Str Program_user_data_dir() { return Str(Xdg_base("XDG_DATA_HOME", "/.local/share") + "/Kestrel/"); }

Str Temp_dir() {
    const std::string t = Env("TMPDIR");
    return Str(With_slash(t.empty() ? std::string("/tmp") : t));
}

Str Private_temp_dir() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::string tmpl = Temp_dir().Text() + "kestrel-XXXXXX";
        if (!kx_os::Mkdtemp(tmpl)) return;
        Private_dir_path = tmpl;
        atexit(Remove_private_dir);
    });
    return Private_dir_path.empty() ? Str() : Str(Private_dir_path + "/");
}

Str Special_folder(int32_t csidl) {
    switch (csidl) {
        case kCsidl_desktop:
        case kCsidl_desktop_directory: return Str(Xdg_user_dir("XDG_DESKTOP_DIR", "/Desktop"));
        case kCsidl_personal: return Str(Xdg_user_dir("XDG_DOCUMENTS_DIR", "/Documents"));
        case kCsidl_my_music: return Str(Xdg_user_dir("XDG_MUSIC_DIR", "/Music"));
        case kCsidl_my_pictures: return Str(Xdg_user_dir("XDG_PICTURES_DIR", "/Pictures"));
        case kCsidl_my_video: return Str(Xdg_user_dir("XDG_VIDEOS_DIR", "/Videos"));
        case kCsidl_templates: return Str(Xdg_user_dir("XDG_TEMPLATES_DIR", "/Templates"));
        case kSpecial_downloads: return Str(Xdg_user_dir("XDG_DOWNLOAD_DIR", "/Downloads"));
        case kSpecial_public:
        case kCsidl_common_documents: return Str(Xdg_user_dir("XDG_PUBLICSHARE_DIR", "/Public"));
        case kCsidl_appdata:
        case kCsidl_local_appdata: return Str(Xdg_base("XDG_DATA_HOME", "/.local/share"));
        case kCsidl_internet_cache: return Str(Xdg_base("XDG_CACHE_HOME", "/.cache"));
        case kCsidl_programs: return Str(Xdg_base("XDG_DATA_HOME", "/.local/share") + "/applications");
        case kCsidl_profile: return Str(Home());
        // The desktop's autostart folder: programs the session starts at login.
        case kCsidl_startup: return Str(Xdg_base("XDG_CONFIG_HOME", "/.config") + "/autostart");
        default: return Str();  // common application data: no Linux meaning
    }
}

Str Env_var(const Str& name) { return Env_var_native(name.View()); }

void Set_current_dir(const Str& folder) { (void)kx_os::Chdir(folder); }  // a refused change keeps the folder

Str Current_dir() {
    std::vector<char> buf(PATH_MAX);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return Str();
        buf.resize(buf.size() * 2);
    }
    return Str(With_slash(buf.data()));
}

Str User_name() {
    if (const passwd* pw = getpwuid(geteuid()))
        if (pw->pw_name) return Str(pw->pw_name);
    return Str(Env("USER"));
}

Str Long_path_name(const Str& path) { return Long_path_name_native(path.View()); }

Str Short_path_name(const Str& path) {
    const Str l = Long_path_name(path);
    struct stat st;
    return !l.Empty() && kx_os::Fstatat(AT_FDCWD, l, &st, AT_SYMLINK_NOFOLLOW) == 0 ? l : Str();
}

void Sleep_ms(int64_t milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void User_dirs_look() {
    const std::string file = User_dirs_file();
    User_dirs_read& s = User_dirs();
    {
        std::lock_guard<std::mutex> l(s.m);
        if (s.file == file) return;  // looked at already (or being looked at)
        s.file = file;
        s.answered = false;
        s.text.clear();
    }
    (void)Job<int>::Start(Job_lane_of_path(file), [file](Job_context<int>&) {
        // Only a regular file is read: a FIFO or a device is no list of folders.
        std::string text;
        Os_result<int> opened = Open_regular_for_reading(file);
        if (opened.Ok()) {
            text = Read_fd_up_to(opened.Value(), size_t(1) << 16);
            kx_os::Close(opened.Value());
        }
        User_dirs_read& r = User_dirs();
        std::lock_guard<std::mutex> l(r.m);
        if (r.file != file) return;
        r.text = std::move(text);
        r.answered = true;
    });
}

bool User_dirs_answered() {
    User_dirs_read& s = User_dirs();
    std::lock_guard<std::mutex> l(s.m);
    return s.answered && s.file == User_dirs_file();
}
