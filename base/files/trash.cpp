// The recycle bin: the freedesktop.org Trash, one item at a time. An item
// that can't be trashed stays where it was and is reported.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/files/files_p.h"
#include "base/files/fs_helpers.h"
#include "base/files/trash_p.h"
#include "base/system/os_calls.h"
#include "base/text/field_escape.h"

using namespace kx_files;

namespace kx_trash {

namespace {

constexpr int kSuffix_cap = 9999;     // numbered names up to here; random ones past it
constexpr size_t kName_max = 255;     // NAME_MAX of the file systems a trash lives on
constexpr std::string_view kInfo_ext = ".trashinfo";

bool Lstat(const std::string& p, struct stat& st) { return kx_os::Fstatat(AT_FDCWD, p, &st, AT_SYMLINK_NOFOLLOW) == 0; }
bool Stat(const std::string& p, struct stat& st) { return kx_os::Fstatat(AT_FDCWD, p, &st, 0) == 0; }

// A folder that we own and that is no link, made with mode 0700 when missing;
// false when it can't be made or what is there is not such a folder.
bool Make_own_folder(const std::string& p) {
    if (kx_os::Mkdir(p, 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    return Lstat(p, st) && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// The trash folder with its files/ and info/, each made when missing.
bool Make_trash_parts(const std::string& folder) {
    return Make_own_folder(folder) && Make_own_folder(folder + "/files") && Make_own_folder(folder + "/info");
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
        if (Stat(p, st)) {
            dev = st.st_dev;
            return true;
        }
        const size_t slash = p.rfind('/');
        p = slash == 0 ? std::string("/") : slash == std::string::npos ? std::string() : p.substr(0, slash);
    }
    return false;
}

// The mount a path lies on (a bind mount is one of its own, though it shares
// its device); false where the kernel doesn't tell.
bool Mount_id_of(const std::string& p, int flags, uint64_t& id) {
    struct statx sx;
    if (kx_os::Statx(AT_FDCWD, p, flags, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID)) return false;
    id = sx.stx_mnt_id;
    return true;
}

// The mount's top folder: the highest folder above `folder` on the same device
// and, where the kernel tells, the same mount (a trash above a bind mount's
// top could only be reached across mounts).
std::string Volume_top(const std::string& folder, dev_t dev) {
    uint64_t mount = 0;
    const bool mount_known = Mount_id_of(folder, 0, mount);
    std::string top = folder;
    while (top != "/") {
        const size_t slash = top.rfind('/');
        const std::string up = slash == 0 ? std::string("/") : top.substr(0, slash);
        struct stat st;
        if (!Stat(up, st) || st.st_dev != dev) break;
        uint64_t up_mount = 0;
        if (mount_known && Mount_id_of(up, 0, up_mount) && up_mount != mount) break;
        top = up;
    }
    return top;
}

// True when the entry is the root of a mount (a bind mount of one file too).
// Trashing it would rename across file systems, and its trash folder would
// land on the file system below it.
bool Is_mount_root(const std::string& item, const struct stat& st) {
    if (item == "/") return true;
    struct statx sx;
    if (kx_os::Statx(AT_FDCWD, item, AT_SYMLINK_NOFOLLOW, 0, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Older kernels: another device than the folder above is a mount root.
    struct stat up;
    const std::string parent = Parent_of(item);
    return Stat(parent.size() > 1 ? Strip_one_slash(parent) : "/", up) && up.st_dev != st.st_dev;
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
    std::string real;
    if (!kx_os::Realpath(dir, real)) return false;
    abs = real + (real == "/" ? "" : "/") + name;
    return true;
}

// The last suffix used for a name in a trash folder during this run, so many
// items of one name don't probe the same taken names again and again.
class Suffix_memory {
public:
    int Last(const std::string& key) {
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = last_.find(key);
        return it == last_.end() ? 0 : it->second;
    }
    void Set(const std::string& key, int n) {
        std::lock_guard<std::mutex> hold(lock_);
        if (last_.size() > 10000) last_.clear();  // a bound, not a cache policy: it only saves probes
        last_[key] = n;
    }

private:
    std::mutex lock_;
    std::map<std::string, int> last_;
};

Suffix_memory& Suffixes() {
    static Suffix_memory m;
    return m;
}

int Random_suffix() {
    thread_local std::mt19937 gen{std::random_device{}()};
    return std::uniform_int_distribution<int>(kSuffix_cap + 1, 999999999)(gen);
}

// The start of a UTF-8 character at or before `at`, so a cut never splits one.
size_t Char_start(const std::string& s, size_t at) {
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    return at;
}

// The stored name for try `n`: the name, or the name + "." + n, cut so that
// its info file's name still fits NAME_MAX; a cut keeps a short extension.
std::string Stored_name(const std::string& name, int n) {
    const std::string suffix = n == 1 ? std::string() : "." + std::to_string(n);
    const size_t room = kName_max - kInfo_ext.size() - suffix.size();
    if (name.size() <= room) return name + suffix;
    const size_t dot = name.rfind('.');
    const std::string ext = dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : "";
    const std::string stem = name.substr(0, name.size() - ext.size());
    return stem.substr(0, Char_start(stem, room - ext.size())) + ext + suffix;
}

enum class Put { Done, Taken, Failed };

// Whether something stands at a stored name. A move that answered EEXIST
// with nothing there was refused by the file system (a mount that won't
// rename onto a name it has, say); trying further names would only repeat
// the refusal, so the item is told at once.
bool Name_taken(const std::string& stored_path) {
    struct stat st;
    return Lstat(stored_path, st) || errno != ENOENT;
}

// Said only once the stored name was found free: EEXIST is then the file
// system's refusal, not a name in use.
std::string Move_refused(const std::string& item, int code) {
    const std::string reason = code == EEXIST ? "the file system refused to rename it to a free name" : Errno_text(code);
    return "Cannot move to the trash: " + item + " (" + reason + ")";
}

// One try at a stored name: the info file reserves the name (created with
// O_EXCL, so two programs never take the same one), is written and synced,
// and only then does the item move. On any failure the item stays and the
// info file goes.
Put Try_name(const std::string& item, const Trash_place& place, const std::string& stored, const std::string& info,
             std::string& why) {
    const std::string info_path = place.folder + "/info/" + stored + std::string(kInfo_ext);
    const int fd = kx_os::Open(info_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) return Put::Taken;
    if (fd < 0) {
        why = "Cannot write " + info_path + " (" + Errno_text(errno) + ")";
        return Put::Failed;
    }
    Os_status s = Write_all(fd, info, info_path);
    if (s.Ok() && kx_os::Fsync(fd) != 0) s = Os_error_now("fsync", info_path);
    if (kx_os::Close(fd) != 0 && s.Ok()) s = Os_error_now("close", info_path);
    const std::string target = place.folder + "/files/" + stored;
    const int code = s.Ok() ? Path_rename_no_replace(item, target) : s.Error().code;
    if (code == 0) return Put::Done;
    // A reserved name without its item is only a stray line in the trash view;
    // failing to remove it changes nothing for the item, which stays.
    (void)kx_os::Unlink(info_path);
    if (s.Ok() && code == EEXIST && Name_taken(target)) return Put::Taken;  // a stray file without its info
    why = Move_refused(item, code);
    return Put::Failed;
}

// Offers stored names for the item to `attempt` until it takes one (Done) or
// fails; names are tried from the one after the last used for this name,
// jumping ever further over taken ones; past the cap, at random. Answers ""
// when one was taken, else the reason.
std::string Each_free_name(const std::string& item, const Trash_place& place,
                           const std::function<Put(const std::string&, std::string&)>& attempt) {
    const std::string name = Last_name(item);
    const std::string key = place.folder + "/" + name;
    int n = Suffixes().Last(key);
    n = n == 0 ? 1 : n + 1;
    int step = 1;
    for (int tries = 0; tries < 200; ++tries) {
        if (n > kSuffix_cap) n = Random_suffix();
        std::string why;
        switch (attempt(Stored_name(name, n), why)) {
            case Put::Done:
                Suffixes().Set(key, n);
                return std::string();
            case Put::Failed:
                return why;
            case Put::Taken:
                n = n == 1 ? 2 : n + step;
                if (n > 2) step *= 2;
                break;
        }
    }
    return "No free name in the trash for: " + item;
}

}  // namespace

std::string Home_trash_folder() {
    const std::string f = Data_home() + "/Trash";
    // The data home with its parents, private as the desktop rules want; a
    // failure shows in Make_trash_parts.
    Make_parent_folders(f, 0700).Ignore();
    return Make_trash_parts(f) ? f : std::string();
}

std::string Volume_trash_folder(const std::string& top) {
    const std::string uid = std::to_string(geteuid());
    const std::string base = (top == "/" ? std::string() : top);
    const std::string shared = base + "/.Trash";
    struct stat st;
    // A shared trash must be a real folder with the sticky bit, never a link.
    if (Lstat(shared, st) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && Make_trash_parts(shared + "/" + uid))
        return shared + "/" + uid;
    const std::string own = base + "/.Trash-" + uid;
    return Make_trash_parts(own) ? own : std::string();
}

bool Trash_place_for(const std::string& item, Trash_place& place, std::string& why, Home_trash& home_trash) {
    struct stat st;
    if (!Lstat(item, st)) {
        why = "Cannot find: " + Os_error_now("lstat", item).Text();
        return false;
    }
    // Checked before any trash folder is made for it.
    if (Is_mount_root(item, st)) {
        why = "A mount point can't be moved to the trash: " + item;
        return false;
    }
    if (!home_trash.looked) {
        home_trash.looked = true;
        home_trash.folder = Home_trash_folder();
        home_trash.dev_known = Device_of_nearest(home_trash.folder.empty() ? Data_home() : home_trash.folder,
                                                 home_trash.dev);
        home_trash.mount_known =
            !home_trash.folder.empty() && Mount_id_of(home_trash.folder, 0, home_trash.mount);
    }
    const std::string& home = home_trash.folder;
    // Another mount of the home trash's file system (a bind mount) shares its
    // device, yet nothing moves from it into the home trash: its own trash
    // serves it, or none does. Told here, before any record is written and
    // synced for a move that can only fail.
    uint64_t mount = 0;
    const bool other_mount = home_trash.mount_known && Mount_id_of(item, AT_SYMLINK_NOFOLLOW, mount) &&
                             mount != home_trash.mount;
    if (home_trash.dev_known && home_trash.dev == st.st_dev && !other_mount) {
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
    const std::string info = Info_text(item, place);
    return Each_free_name(item, place, [&](const std::string& stored, std::string& why) {
        return Try_name(item, place, stored, info, why);
    });
}

std::string Trash_item(const std::string& path, Home_trash& home) {
    std::string abs;
    if (!Absolute_item(Strip_one_slash(path), abs)) return "Cannot find: " + path;
    Trash_place place;
    std::string why;
    if (!Trash_place_for(abs, place, why, home)) return why;
    return Trash_put(abs, place);
}

namespace {

// An item whose .trashinfo is written (not yet synced) and which waits to move.
struct Reserved {
    Str path;           // as given
    std::string item;   // absolute
    kx_trash::Trash_place place;
    std::string stored;
    std::string info_path;
};

// Writes the item's .trashinfo under the first free stored name, synced
// with `sync` (else left to the caller); answers "" with `r` filled, else the reason.
std::string Reserve(const std::string& item, const kx_trash::Trash_place& place, Reserved& r, bool sync = false) {
    const std::string info = Info_text(item, place);
    return Each_free_name(item, place, [&](const std::string& stored, std::string& why) {
        const std::string info_path = place.folder + "/info/" + stored + std::string(kInfo_ext);
        struct stat st;
        // A stray file without its record takes the name as well.
        if (Lstat(place.folder + "/files/" + stored, st)) return Put::Taken;
        const int fd = kx_os::Open(info_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) return Put::Taken;
        if (fd < 0) {
            why = "Cannot write " + info_path + " (" + Errno_text(errno) + ")";
            return Put::Failed;
        }
        Os_status s = Write_all(fd, info, info_path);
        if (sync && s.Ok() && kx_os::Fsync(fd) != 0) s = Os_error_now("fsync", info_path);
        if (kx_os::Close(fd) != 0 && s.Ok()) s = Os_error_now("close", info_path);
        if (!s.Ok()) {
            (void)kx_os::Unlink(info_path);
            why = "Cannot write " + info_path + " (" + Errno_text(s.Error().code) + ")";
            return Put::Failed;
        }
        r.item = item;
        r.place = place;
        r.stored = stored;
        r.info_path = info_path;
        return Put::Done;
    });
}

// A folder's entries on the disk (fsync of the folder).
bool Sync_trash_folder(const std::string& folder) {
    const int fd = kx_os::Open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = fd >= 0 && kx_os::Fsync(fd) == 0;
    if (fd >= 0 && kx_os::Close(fd) != 0) ok = false;
    return ok;
}

// One syncfs for each file system the records went to; false for those it failed on.
std::map<std::string, bool> Sync_records(const std::vector<Reserved>& all) {
    std::map<std::string, bool> synced;
    for (const Reserved& r : all) {
        if (synced.count(r.place.folder)) continue;
        const int fd = kx_os::Open(r.place.folder + "/info", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool ok = fd >= 0 && kx_os::Syncfs(fd) == 0;
        if (fd >= 0 && kx_os::Close(fd) != 0) ok = false;
        synced[r.place.folder] = ok;
    }
    return synced;
}

}  // namespace

}  // namespace kx_trash

namespace {

// Moves each item to the trash; empty items are skipped. Every record of the
// list is written first, then one syncfs per trash file system makes them
// durable together, and only then do the items move: no item is ever in the
// trash without its record, and a list costs one sync, not one per item. An
// item whose group step fails goes the one-at-a-time way.
Path_failures Shell_delete_recycle(const DynAStr& items) {
    using namespace kx_trash;
    Path_failures failed;
    Home_trash home;
    std::vector<Reserved> reserved;
    for (const Str& path : items) {
        if (path.Empty()) continue;
        std::string abs, why;
        Trash_place place;
        Reserved r;
        r.path = path;
        if (!Absolute_item(Strip_one_slash(path.Text()), abs)) why = "Cannot find: " + path.Text();
        else if (Trash_place_for(abs, place, why, home)) why = Reserve(abs, place, r);
        if (!why.empty()) failed.Append(Path_failure{{}, path, Str(why)});
        else reserved.push_back(std::move(r));
    }
    const std::map<std::string, bool> synced = Sync_records(reserved);
    for (const Reserved& r : reserved) {
        std::string why;
        // As a move: where the file system refuses RENAME_NOREPLACE (cloud and
        // phone mounts), the name is checked and then the item renamed.
        const std::string target = r.place.folder + "/files/" + r.stored;
        const int code = synced.at(r.place.folder) ? Path_rename_no_replace(r.item, target) : EIO;
        if (code == 0) continue;
        (void)kx_os::Unlink(r.info_path);  // a record without its item is only a stray line
        if (!synced.at(r.place.folder) || (code == EEXIST && Name_taken(target))) why = Trash_put(r.item, r.place);
        else why = Move_refused(r.item, code);
        if (!why.empty()) failed.Append(Path_failure{{}, r.path, Str(why)});
    }
    return failed;
}

}  // namespace

Path_failures Delete_to_recycle_bin(const DynAStr& paths) { return Shell_delete_recycle(paths); }

std::string Trash_one(const std::string& path, Trashed_item& where) {
    using namespace kx_trash;
    Home_trash home;
    Trash_place place;
    Reserved r;
    std::string abs, why;
    if (!Absolute_item(Strip_one_slash(path), abs)) return "Cannot find: " + path;
    if (!Trash_place_for(abs, place, why, home)) return why;
    // The record is on the disk before the item moves, as for any list; one
    // item syncs what it wrote (its record and the folders whose entries
    // changed), never the whole disk.
    std::string stored;
    int e = 0;
    for (int tries = 0;; ++tries) {
        why = Reserve(abs, place, r, true);
        if (!why.empty()) return why;
        stored = place.folder + "/files/" + r.stored;
        e = Sync_trash_folder(place.folder + "/info") ? Path_rename_no_replace(abs, stored) : EIO;
        // A name another program took since it was looked at: the next one,
        // as a list does; EEXIST at a free name is the file system's refusal.
        if (e != EEXIST || !Name_taken(stored)) break;
        (void)kx_os::Unlink(r.info_path);
        if (tries == 7) return "No free name in the trash for: " + abs;
    }
    // The move on the disk before the caller puts anything at the old place;
    // when it can't be synced the item goes back, and only one that can't
    // stays trashed (with its record).
    if (e == 0 && !(Sync_trash_folder(place.folder + "/files") && Sync_trash_folder(Strip_one_slash(Parent_of(abs)))) &&
        Path_rename_no_replace(stored, abs) == 0)
        e = EIO;
    if (e != 0) {
        (void)kx_os::Unlink(r.info_path);
        return Move_refused(abs, e);
    }
    where.stored = stored;
    where.info = r.info_path;
    return std::string();
}

std::string Trash_put_back(const Trashed_item& where, const std::string& path) {
    const int e = Path_rename_no_replace(where.stored, path);
    if (e != 0) return "Cannot put " + where.stored + " back from the trash (" + Errno_text(e) + ")";
    (void)kx_os::Unlink(where.info);  // a record without its item is only a stray line
    return std::string();
}

void Trash_lookup::Read(const std::string& folder, const std::string& top) {
    for (const std::string& f : read_)
        if (f == folder) return;
    read_.push_back(folder);
    DIR* d = kx_os::Opendir(folder + "/info");
    if (d == nullptr) return;
    while (const dirent* e = kx_os::Readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() <= kx_trash::kInfo_ext.size() || !Ends_with(name, kx_trash::kInfo_ext)) continue;
        const std::string text = Read_small_file(folder + "/info/" + name, 64 * 1024);
        const auto field = [&text](std::string_view key) {
            const size_t at = text.find("\n" + std::string(key) + "=");
            if (at == std::string::npos) return std::string();
            const size_t from = at + key.size() + 2, end = text.find('\n', from);
            return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        };
        std::string path = Percent_decode(field("Path"));
        if (path.empty()) continue;
        // A volume trash's paths are relative to the volume's top.
        if (path[0] != '/') path = (top == "/" ? std::string() : top) + "/" + path;
        const std::string stored = name.substr(0, name.size() - kx_trash::kInfo_ext.size());
        by_path_.emplace(path, Stored{folder + "/files/" + stored, field("DeletionDate")});
    }
    kx_os::Closedir(d);
}

bool Trash_lookup::Holds(const std::string& path, Date_time since) {
    std::string abs;
    if (!kx_trash::Absolute_item(Strip_one_slash(path), abs)) return false;
    Read(kx_trash::Data_home() + "/Trash", "");
    const std::string parent = Parent_of(abs).size() > 1 ? Strip_one_slash(Parent_of(abs)) : "/";
    struct stat st;
    if (kx_trash::Stat(parent, st)) {
        const std::string top = kx_trash::Volume_top(parent, st.st_dev), uid = std::to_string(geteuid());
        const std::string base = top == "/" ? std::string() : top;
        Read(base + "/.Trash/" + uid, top);
        Read(base + "/.Trash-" + uid, top);
    }
    // Written as the records write it, so that the texts compare as the times do.
    char from[32] = "";
    const time_t t = time_t(Date_time_to_unix_ms(since) / 1000);
    struct tm lt;
    if (localtime_r(&t, &lt) == nullptr || strftime(from, sizeof from, "%Y-%m-%dT%H:%M:%S", &lt) == 0) return false;
    const auto [first, end] = by_path_.equal_range(abs);
    for (auto it = first; it != end; ++it)
        if (it->second.date >= from && kx_trash::Lstat(it->second.entry, st)) return true;
    return false;
}

Str Trash_files_folder() {
    const std::string folder = kx_trash::Home_trash_folder();
    return folder.empty() ? Str() : Str(folder + "/files/");
}
