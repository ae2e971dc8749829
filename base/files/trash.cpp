// The recycle bin: the freedesktop.org Trash, one item at a time. An item
// that can't be trashed stays where it was and is reported.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "base/files/files.h"
#include "base/files/files_p.h"
#include "base/files/fs_helpers.h"
#include "base/files/trash_p.h"
#include "base/text/field_escape.h"

using namespace kx_files;

namespace kx_trash {

namespace {

// A folder that we own and that is no link, made with mode 0700 when missing.
bool Own_folder(const std::string& p) {
    if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

bool Has_parts(const std::string& folder) {
    return Own_folder(folder) && Own_folder(folder + "/files") && Own_folder(folder + "/info");
}

std::string Data_home() {
    const char* x = getenv("XDG_DATA_HOME");
    if (x && x[0] == '/') return x;
    const char* h = getenv("HOME");
    return std::string(h ? h : "") + "/.local/share";
}

// Device of the nearest existing folder on the way to `p`.
bool Device_of_nearest(std::string p, dev_t& dev) {
    struct stat st;
    while (!p.empty()) {
        if (stat(p.c_str(), &st) == 0) {
            dev = st.st_dev;
            return true;
        }
        const size_t slash = p.rfind('/');
        p = slash == 0 ? std::string("/") : slash == std::string::npos ? std::string() : p.substr(0, slash);
    }
    return false;
}

// The mount's top folder: the highest folder above `folder` on the same device.
std::string Volume_top(const std::string& folder, dev_t dev) {
    std::string top = folder;
    while (top != "/") {
        const size_t slash = top.rfind('/');
        const std::string up = slash == 0 ? std::string("/") : top.substr(0, slash);
        struct stat st;
        if (stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
        top = up;
    }
    return top;
}

std::string Info_text(const std::string& item, const Trash_place& place) {
    std::string path = item;
    if (!place.top.empty() && place.top != "/" && path.rfind(place.top + "/", 0) == 0)
        path = path.substr(place.top.size() + 1);
    else if (place.top == "/" && !path.empty() && path[0] == '/')
        path = path.substr(1);
    char date[32] = "";
    const time_t now = time(nullptr);
    struct tm lt;
    if (localtime_r(&now, &lt)) strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &lt);
    return "[Trash Info]\nPath=" + Percent_encode(path) + "\nDeletionDate=" + date + "\n";
}

// The absolute form of a path: the real folder it lies in plus its own name
// (the item itself is not resolved, so a link is trashed as a link).
bool Absolute_item(const std::string& path, std::string& abs) {
    const std::string name = Last_name(path);
    if (name.empty() || name == "." || name == "..") return false;
    std::string dir = Parent_of(path);
    if (dir.empty()) dir = ".";
    char buf[PATH_MAX];
    if (!realpath(dir.c_str(), buf)) return false;
    abs = std::string(buf) + (std::string(buf) == "/" ? "" : "/") + name;
    return true;
}

}  // namespace

std::string Home_trash_folder() {
    const std::string f = Data_home() + "/Trash";
    std::string parent = Data_home();
    // Make the data home with its parents; a failure shows in Has_parts.
    for (size_t at = 1; (at = parent.find('/', at)) != std::string::npos; ++at)
        mkdir(parent.substr(0, at).c_str(), 0700);
    mkdir(parent.c_str(), 0700);
    return Has_parts(f) ? f : std::string();
}

std::string Volume_trash_folder(const std::string& top) {
    const std::string uid = std::to_string(geteuid());
    const std::string base = (top == "/" ? std::string() : top);
    const std::string shared = base + "/.Trash";
    struct stat st;
    // A shared trash must be a real folder with the sticky bit, never a link.
    if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        Has_parts(shared + "/" + uid))
        return shared + "/" + uid;
    const std::string own = base + "/.Trash-" + uid;
    return Has_parts(own) ? own : std::string();
}

bool Trash_place_for(const std::string& item, Trash_place& place, std::string& why) {
    struct stat st;
    if (lstat(item.c_str(), &st) != 0) {
        why = "Cannot find: " + item + " (" + Errno_text(errno) + ")";
        return false;
    }
    const std::string home = Home_trash_folder();
    dev_t home_dev = 0;
    const bool home_known = home.empty() ? Device_of_nearest(Data_home(), home_dev)
                                         : Device_of_nearest(home, home_dev);
    if (home_known && home_dev == st.st_dev) {
        place = Trash_place{home, ""};
        if (!home.empty()) return true;
        why = "Cannot make the trash folder " + Data_home() + "/Trash for: " + item;
        return false;
    }
    const std::string top = Volume_top(Parent_of(item).size() > 1 ? Strip_one_slash(Parent_of(item)) : "/",
                                       st.st_dev);
    place = Trash_place{Volume_trash_folder(top), top};
    if (!place.folder.empty()) return true;
    why = "The volume at " + top + " has no usable trash folder for: " + item;
    return false;
}

std::string Trash_put(const std::string& item, const Trash_place& place) {
    const std::string name = Last_name(item);
    const std::string info = Info_text(item, place);
    for (int n = 1; n < 10000; ++n) {
        const std::string stored = n == 1 ? name : name + "." + std::to_string(n);
        const std::string info_path = place.folder + "/info/" + stored + ".trashinfo";
        // The info file reserves the name, so two programs never take the same one.
        const int fd = open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return "Cannot write " + info_path + " (" + Errno_text(errno) + ")";
        const bool written = Write_all(fd, info, info_path).Ok();
        close(fd);
        const std::string target = place.folder + "/files/" + stored;
        if (written && renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return std::string();
        const int code = written ? errno : EIO;
        unlink(info_path.c_str());
        if (code == EEXIST) continue;  // a stray file without its info: next name
        return "Cannot move to the trash: " + item + " (" + Errno_text(code) + ")";
    }
    return "No free name in the trash for: " + item;
}

std::string Trash_item(const std::string& path) {
    std::string abs;
    if (!Absolute_item(Strip_one_slash(path), abs)) return "Cannot find: " + path;
    Trash_place place;
    std::string why;
    if (!Trash_place_for(abs, place, why)) return why;
    return Trash_put(abs, place);
}

}  // namespace kx_trash

namespace {

// Moves each item to the trash, one at a time; empty items are skipped.
Path_failures Shell_delete_recycle(const DynAStr& items) {
    Path_failures failed;
    for (const Str& item : items) {
        if (item.Empty()) continue;
        const std::string err = kx_trash::Trash_item(item.Text());
        if (!err.empty()) failed.Append(Path_failure{{}, item, Str(err)});
    }
    return failed;
}

}  // namespace

Path_failures Delete_to_recycle_bin(const DynAStr& paths) { return Shell_delete_recycle(paths); }
