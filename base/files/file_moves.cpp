// Deleting, renaming, moving and copying files and folders.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "base/files/copy_file.h"
#include "base/files/files.h"
#include "base/files/files_p.h"
#include "base/files/fs_helpers.h"
#include "base/files/replace_file.h"
#include "base/files/walker.h"
#include "base/system/os_calls.h"

using namespace kx_files;

// The mode to give a copy: set-user-ID and set-group-ID are dropped where the
// copy could not keep the owner (or group) they were granted for.
static mode_t Mode_for_copy(const struct statx& src, uid_t uid_now, gid_t gid_now) {
    mode_t mode = src.stx_mode & 07777;
    if (uid_now != src.stx_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (gid_now != src.stx_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    return mode;
}

namespace {

std::string Child(const std::string& folder, const char* name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The same entry: device and inode.
bool Same_entry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// ---- Removing

// A folder that is the root of a mount (another file system, or a bind mount).
bool Is_mount_root(const std::string& path) {
    struct statx st {};
    if (kx_os::Statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &st) != 0) return false;
    if (!S_ISDIR(st.stx_mode)) return false;
    if ((st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Older kernels don't say: a folder on another device than its parent is one.
    struct statx up {};
    return kx_os::Statx(AT_FDCWD, path + "/..", AT_NO_AUTOMOUNT, STATX_TYPE, &up) == 0 &&
           (up.stx_dev_major != st.stx_dev_major || up.stx_dev_minor != st.stx_dev_minor);
}

// ---- Copying (used by moves across devices)

// Owner (where allowed), mode and times of `src` onto a link or a device
// node, which can't be opened.
Os_status Keep_metadata_at(int dir_fd, const char* name, const struct statx& src, const std::string& path) {
    const bool link = S_ISLNK(src.stx_mode);
    if (kx_os::Fchownat(dir_fd, name, src.stx_uid, src.stx_gid, AT_SYMLINK_NOFOLLOW) != 0)
        (void)kx_os::Fchownat(dir_fd, name, static_cast<uid_t>(-1), src.stx_gid, AT_SYMLINK_NOFOLLOW);
    if (!link) {
        struct stat now;
        if (kx_os::Fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) != 0) return Os_error_now("stat", path);
        if (kx_os::Fchmodat(dir_fd, name, Mode_for_copy(src, now.st_uid, now.st_gid), 0) != 0)
            return Os_error_now("chmod", path);
    }
    const struct timespec ts[2] = {{src.stx_atime.tv_sec, src.stx_atime.tv_nsec},
                                   {src.stx_mtime.tv_sec, src.stx_mtime.tv_nsec}};
    if (kx_os::Utimensat(dir_fd, name, ts, AT_SYMLINK_NOFOLLOW) != 0) return Os_error_now("utimens", path);
    return Os_ok();
}

// A regular file: its bytes, metadata, then synced, so that the source may go.
Os_status Copy_file_at(int src_dir, const char* src_name, int dst_dir, const char* dst_name, const struct statx& st,
                       const std::string& src_path, const std::string& dst_path) {
    const int in = kx_os::Openat(src_dir, src_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (in < 0) return Os_error_now("open", src_path);
    const int out = kx_os::Openat(dst_dir, dst_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        const Os_error err = Os_error_now("create", dst_path);
        kx_os::Close(in);
        return err;
    }
    const Os_result<int64_t> copied = Copy_file_data(in, out, src_path, dst_path);
    Os_status r = copied.Ok() ? Os_ok() : Os_status(copied.Error());
    Attribute_outcome attributes;
    if (r.Ok()) r = Keep_everything_fd(in, out, st, dst_path, attributes);
    // The source goes after this copy: attributes it can't carry stop the move.
    if (r.Ok() && !attributes.Ok()) r = Os_error{attributes.error.code, "keep extended attributes", dst_path};
    if (r.Ok() && kx_os::Fsync(out) != 0) r = Os_error_now("fsync", dst_path);
    kx_os::Close(in);  // read only: nothing to lose
    if (kx_os::Close(out) != 0 && r.Ok()) r = Os_error_now("close", dst_path);
    return r;
}

// One entry that is not a folder: a link as a link, a FIFO or device as a new node.
Os_status Copy_node_at(int src_dir, const char* name, int dst_dir, const char* dst_name, const struct statx& st,
                       const std::string& src_path, const std::string& dst_path) {
    const mode_t type = st.stx_mode & S_IFMT;
    if (type == S_IFREG) return Copy_file_at(src_dir, name, dst_dir, dst_name, st, src_path, dst_path);
    if (type == S_IFLNK) {
        std::string target(static_cast<size_t>(st.stx_size) + 1, '\0');
        const ssize_t n = kx_os::Readlinkat(src_dir, name, target.data(), target.size());
        if (n < 0) return Os_error_now("readlink", src_path);
        if (static_cast<size_t>(n) >= target.size()) return Os_error{EAGAIN, "readlink", src_path};  // changed meanwhile
        target.resize(static_cast<size_t>(n));
        if (kx_os::Symlinkat(target, dst_dir, dst_name) != 0) return Os_error_now("symlink", dst_path);
    } else if (type == S_IFIFO || type == S_IFCHR || type == S_IFBLK) {
        const dev_t dev = makedev(st.stx_rdev_major, st.stx_rdev_minor);
        if (kx_os::Mknodat(dst_dir, dst_name, type | 0600, dev) != 0) return Os_error_now("mknod", dst_path);
    } else {
        return Os_error{ENOTSUP, "copy a socket", src_path};
    }
    return Keep_metadata_at(dst_dir, dst_name, st, dst_path);
}

// The folders made so far by a copy, each open, deepest last.
struct Made_folder {
    int fd;
    struct statx st;
    std::string path;
    int source_fd;  // the source folder, for its extended attributes
};

// A folder of the copy is complete: its metadata (attributes it can't carry
// stop the move), then synced (its entries with it), then closed.
Os_status Finish_folder(Made_folder& m) {
    Attribute_outcome attributes;
    Os_status r = m.source_fd < 0 ? Os_status(Os_error{EBADF, "open", m.path})
                                  : Keep_everything_fd(m.source_fd, m.fd, m.st, m.path, attributes);
    if (r.Ok() && !attributes.Ok()) r = Os_error{attributes.error.code, "keep extended attributes", m.path};
    if (r.Ok() && kx_os::Fsync(m.fd) != 0) r = Os_error_now("fsync", m.path);
    kx_os::Close(m.fd);
    if (m.source_fd >= 0) kx_os::Close(m.source_fd);
    m.fd = m.source_fd = -1;
    return r;
}

Os_status Open_made_folder(int dir_fd, const std::string& name, const struct statx& st, const std::string& path,
                           const std::string& source, std::vector<Made_folder>& made) {
    if (kx_os::Mkdirat(dir_fd, name, 0700) != 0) return Os_error_now("mkdir", path);
    const int fd = kx_os::Openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Os_error_now("open", path);
    const int source_fd = kx_os::Open(source, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    made.push_back({fd, st, path, source_fd});
    if (source_fd < 0) return Os_error_now("open", source);
    return Os_ok();
}

// Copies an entry, a folder with everything below it, to `dst` (which must
// not exist), without following any link; every file and folder of the copy
// is synced. A file system mounted below the source makes it fail: a move
// must not carry another file system's content off (nor leave its folder).
Os_status Copy_tree(const std::string& src, const std::string& dst) {
    Tree_walker w(src);
    std::vector<Made_folder> made;
    Os_status r = Os_ok();
    while (r.Ok() && w.Next()) {
        const Walk_entry& e = w.Entry();
        const int dst_dir = made.empty() ? AT_FDCWD : made.back().fd;
        const std::string dst_name = made.empty() ? dst : std::string(e.name);
        const std::string dst_path = made.empty() ? dst : Child(made.back().path, e.name);
        switch (e.kind) {
            case Walk_kind::Folder: r = Open_made_folder(dst_dir, dst_name, e.st, dst_path, w.Path(), made); break;
            case Walk_kind::Folder_done:
                r = Finish_folder(made.back());
                made.pop_back();
                break;
            case Walk_kind::Other:
                r = Copy_node_at(e.dir_fd, e.name, dst_dir, dst_name.c_str(), e.st, w.Path(), dst_path);
                break;
            case Walk_kind::Mount_point: r = Os_error{EXDEV, "copy a mounted file system", w.Path()}; break;
            case Walk_kind::Error: r = e.error; break;
            case Walk_kind::Listing: break;
        }
    }
    for (Made_folder& m : made) {  // only after a failure: the copy is abandoned
        kx_os::Close(m.fd);
        if (m.source_fd >= 0) kx_os::Close(m.source_fd);
    }
    return r;
}

// Syncs a folder, so that a rename into it or out of it survives a crash.
Os_status Sync_folder(const std::string& folder) {
    const int fd = kx_os::Open(folder.empty() ? std::string(".") : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Os_error_now("open", folder);
    Os_status r = kx_os::Fsync(fd) == 0 ? Os_ok() : Os_status(Os_error_now("fsync", folder));
    kx_os::Close(fd);
    return r;
}

}  // namespace

// ---- Renaming

// rename(2); with `no_replace` an existing target is never replaced.
int Rename_call(const std::string& o, const std::string& n, bool no_replace) {
    if (!no_replace) return kx_os::Rename(o, n);
    const int e = Path_rename_no_replace(o, n);
    if (e == 0) return 0;
    errno = e;  // the fallback's own calls may have changed it
    return -1;
}

int Path_rename_no_replace(const std::string& o, const std::string& n) {
    if (kx_os::Renameat2(AT_FDCWD, o, AT_FDCWD, n, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: the name is taken by a call that never
    // replaces, so nothing that appears at it meanwhile can be lost.
    struct stat st;
    if (kx_os::Fstatat(AT_FDCWD, o, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        // A file: link() takes the name atomically, then the old name goes.
        // Without hard links (EPERM) it is refused: any other way has a moment
        // where an entry made at the name would be replaced.
        if (kx_os::Link(o, n) != 0) return errno;
        if (kx_os::Unlink(o) != 0) {
            const int e = errno;
            (void)kx_os::Unlink(n);  // the old name stays the one copy
            return e;
        }
        return 0;
    }
    // A folder: an empty folder made at the name is the claim; rename(2)
    // replaces a folder only while it is empty, so anything put into the claim
    // meanwhile makes the rename fail, and a claim someone swapped is left alone.
    if (kx_os::Mkdir(n, 0700) != 0) return errno;
    struct stat claim;
    if (kx_os::Fstatat(AT_FDCWD, n, &claim, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    const auto still_ours = [&] {
        struct stat now;
        return kx_os::Fstatat(AT_FDCWD, n, &now, AT_SYMLINK_NOFOLLOW) == 0 && Same_entry(now, claim);
    };
    if (!still_ours()) return EEXIST;
    if (kx_os::Rename(o, n) == 0) return 0;
    const int e = errno == ENOTEMPTY ? EEXIST : errno;
    if (still_ours()) (void)kx_os::Rmdir(n);  // rmdir takes only an empty folder: what came in stays
    return e;
}

std::string Path_delete_moved(const std::string& source, const std::string& target, int64_t size,
                              int64_t mtime_ns) {
    struct stat src;
    if (kx_os::Fstatat(AT_FDCWD, source, &src, AT_SYMLINK_NOFOLLOW) != 0) return Errno_text(errno);
    struct stat tgt;
    if (kx_os::Fstatat(AT_FDCWD, target, &tgt, AT_SYMLINK_NOFOLLOW) != 0) return "the target is missing";
    if (src.st_dev == tgt.st_dev && src.st_ino == tgt.st_ino) return "source and target are the same file";
    if (S_ISDIR(src.st_mode)) {
        if (!S_ISDIR(tgt.st_mode)) return "the target is not a folder";
        // rmdir removes only an empty folder: a folder that still holds anything stays.
        if (kx_os::Rmdir(source) != 0) return Errno_text(errno);
        return std::string();
    }
    if (S_ISREG(src.st_mode)) {
        if (!S_ISREG(tgt.st_mode) || tgt.st_size != size) return "the target is not complete";
        const int64_t now_ns = static_cast<int64_t>(src.st_mtim.tv_sec) * 1000000000 + src.st_mtim.tv_nsec;
        if (src.st_size != size || now_ns != mtime_ns) return "the source changed after it was copied";
        // The copy must be on the disk before the only other copy goes.
        const int fd = kx_os::Open(target, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return Errno_text(errno);
        const bool synced = kx_os::Fdatasync(fd) == 0;
        const int sync_err = errno;
        kx_os::Close(fd);
        if (!synced) return Errno_text(sync_err);
    } else if (S_ISLNK(src.st_mode) && !S_ISLNK(tgt.st_mode)) {
        return "the target is not a link";
    }
    const Os_status folder = Sync_folder(Parent_of(target));
    if (!folder.Ok()) return folder.Error().Text();
    if (kx_os::Unlink(source) != 0) return Errno_text(errno);
    return std::string();
}

namespace {

// Staging folders of a move across devices are named after this host and the
// process, so that a later move can tell a stale one (its process gone) from
// one in use.
std::string Host_name() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == 0) return "host";
    std::string h = buf;
    for (char& c : h)
        if (c == '/' || c == '-') c = '_';
    return h;
}

std::string Staging_prefix() {
    static const std::string prefix = ".kx-move-" + Host_name() + "-";
    return prefix;
}

// Removes staging folders in `folder` that a move of a process now gone left
// behind (it was killed part-way). Each folder is looked at once per process;
// it is known by device, inode and birth time, since a removed folder's inode
// number soon serves a new one (without a birth time it is looked at each time).
void Remove_stale_staging(const std::string& folder) {
    static std::mutex lock;
    static std::set<std::tuple<unsigned, unsigned, uint64_t, int64_t, uint32_t>> done;
    struct statx fst {};
    if (kx_os::Statx(AT_FDCWD, folder.empty() ? std::string(".") : folder, 0, STATX_INO | STATX_BTIME, &fst) != 0)
        return;
    if (fst.stx_mask & STATX_BTIME) {
        std::lock_guard<std::mutex> g(lock);
        if (!done.insert({fst.stx_dev_major, fst.stx_dev_minor, fst.stx_ino, fst.stx_btime.tv_sec,
                          fst.stx_btime.tv_nsec})
                 .second)
            return;
    }
    const std::string prefix = Staging_prefix();
    std::vector<std::string> stale;
    Walk_options o;
    o.follow_start = true;
    o.max_depth = 1;
    o.stat_all = false;
    Tree_walker w(folder.empty() ? std::string(".") : folder, o);
    while (w.Next()) {
        const Walk_entry& e = w.Entry();
        if (e.kind != Walk_kind::Folder || e.depth != 1) continue;
        const std::string name = e.name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        const long pid = std::strtol(rest.c_str(), nullptr, 10);
        // kill(pid, 0) fails with ESRCH only when no such process exists.
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(w.Path());
    }
    // A stale folder that can't be removed now is tried again by a later process.
    for (const std::string& s : stale) Delete_tree(s).Ignore();
}

// A new staging folder (mode 0700) in `parent`: .kx-move-HOST-PID-RANDOM.
Os_result<std::string> Make_staging(const std::string& parent) {
    static std::mutex lock;
    static std::mt19937_64 random{std::random_device{}()};
    const std::string base = (parent.empty() ? std::string("./") : parent) + Staging_prefix() + std::to_string(getpid()) + "-";
    for (int tries = 0;; ++tries) {
        uint64_t r;
        {
            std::lock_guard<std::mutex> g(lock);
            r = random();
        }
        const std::string stage = base + std::to_string(r % 1000000007u);
        if (kx_os::Mkdir(stage, 0700) == 0) return stage;
        if (errno != EEXIST || tries > 100) return Os_error_now("mkdir", stage);
    }
}

// True when `folder` is `item` or lies below it (by device and inode, so that
// other paths to it, bind mounts included, count too).
bool Is_inside(const std::string& folder, const struct stat& item) {
    int fd = kx_os::Open(folder.empty() ? std::string(".") : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int hops = 0; fd >= 0 && hops < 4096; ++hops) {
        struct stat st;
        if (kx_os::Fstat(fd, &st) != 0) break;
        if (Same_entry(st, item)) {
            kx_os::Close(fd);
            return true;
        }
        const int up = kx_os::Openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat ust;
        const bool top = up < 0 || kx_os::Fstat(up, &ust) != 0 || Same_entry(ust, st);
        kx_os::Close(fd);
        fd = up;
        if (top) break;
    }
    if (fd >= 0) kx_os::Close(fd);
    return false;
}

}  // namespace

bool Path_is_inside(const std::string& folder, const std::string& item) {
    struct stat st;
    if (kx_os::Fstatat(AT_FDCWD, item, &st, 0) != 0) return false;
    // A folder still to be made: its nearest existing folder stands for it.
    std::string p = folder;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    for (int guard = 0; guard < 4096 && !p.empty() && !Entry_exists(p); ++guard) {
        const size_t i = p.rfind('/');
        p = i == std::string::npos ? std::string(".") : i == 0 ? std::string("/") : p.substr(0, i);
    }
    return Is_inside(p, st);
}

namespace {

// Across devices: a full, synced copy under a staging folder beside the
// target, put in place with one rename; then the source removed. A failed
// copy leaves source and target as they were. When part of the source can't
// be removed, the move answers a failure naming what stayed (the target is
// complete).
Os_status Move_across(const std::string& o, const struct stat& ost, const std::string& n, bool no_replace) {
    struct stat nst;
    if (kx_os::Fstatat(AT_FDCWD, n, &nst, AT_SYMLINK_NOFOLLOW) == 0 && Same_entry(nst, ost))
        return Os_error{EINVAL, "move onto itself", n};  // another path to the same entry: nothing to do
    const std::string parent = Parent_of(n);
    if (S_ISDIR(ost.st_mode) && Is_inside(parent, ost)) return Os_error{EINVAL, "move into itself", n};
    if (Is_mount_root(o)) return Os_error{EBUSY, "move a mounted file system", o};
    Remove_stale_staging(parent);
    Os_result<std::string> stage = Make_staging(parent);
    if (!stage.Ok()) return stage.Error();
    const std::string copy = stage.Value() + "/" + Last_name(n);
    Os_status r = Copy_tree(o, copy);
    if (r.Ok() && Rename_call(copy, n, no_replace) != 0) r = Os_error_now("rename", n);
    if (r.Ok()) r = Sync_folder(parent);
    // Only the staging folder's leftovers are lost if this fails; a later move removes it.
    Delete_tree(stage.Value()).Ignore();
    if (!r.Ok()) return r;
    Os_status removed = Delete_tree(o);
    if (!removed.Ok()) {
        Os_error e = removed.Error();
        e.operation = "move: the copy is complete, but this part of the source stayed";
        return e;
    }
    return Os_ok();
}

// Files replace an existing file when `replace_files`; a folder never replaces anything.
Os_status Path_rename_now(const std::string& o, const std::string& n, bool replace_files) {
    struct stat st;
    if (kx_os::Fstatat(AT_FDCWD, o, &st, AT_SYMLINK_NOFOLLOW) != 0) return Os_error_now("stat", o);
    const bool no_replace = S_ISDIR(st.st_mode) || !replace_files;
    if (Rename_call(o, n, no_replace) == 0) return Os_ok();
    if (errno != EXDEV) return Os_error_now("rename", o);
    return Move_across(o, st, n, no_replace);
}

// A failure that the routine's result alone can't name goes to the recent-errors list.
bool Answer(const Os_status& r) {
    if (!r.Ok()) Error_log_add(Os_exception(r.Error()));
    return r.Ok();
}

}  // namespace

namespace kx_files {

// Removes a tree bottom-up through the walker: no link is followed, and a file
// system mounted below is left whole (and reported, so its folders stay too).
// Goes on past a failure to remove whatever can be removed; answers the first.
Os_status Delete_tree(const std::string& path) {
    // A folder where a file system is mounted is not ours to empty: the item
    // the user sees is the folder, its content lives elsewhere.
    if (Is_mount_root(path)) return Os_error{EBUSY, "delete a mounted file system", path};
    Walk_options o;
    o.stat_all = false;  // only types are needed, and folders are looked up anyway
    Tree_walker w(path, o);
    Os_error first;
    auto note = [&](Os_error e) {
        if (!first.Failed()) first = std::move(e);
    };
    while (w.Next()) {
        const Walk_entry& e = w.Entry();
        switch (e.kind) {
            case Walk_kind::Other:
                if (kx_os::Unlinkat(e.dir_fd, e.name, 0) != 0) note(Os_error_now("unlink", w.Path()));
                break;
            case Walk_kind::Folder_done:
                if (kx_os::Unlinkat(e.dir_fd, e.name, AT_REMOVEDIR) != 0) note(Os_error_now("rmdir", w.Path()));
                break;
            case Walk_kind::Mount_point: note(Os_error{EBUSY, "delete a mounted file system", w.Path()}); break;
            case Walk_kind::Error: note(e.error); break;
            case Walk_kind::Folder:
            case Walk_kind::Listing: break;
        }
    }
    if (first.Failed()) return first;
    return Os_ok();
}

std::string Remove_tree(const std::string& path) {
    const Os_status r = Delete_tree(path);
    return r.Ok() ? std::string() : r.Error().Text();
}

}  // namespace kx_files

void Path_delete_now(const Str& path) {
    const std::string p = Strip_one_slash(path.View());
    struct stat st;
    if (kx_os::Fstatat(AT_FDCWD, p, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    // A link is removed, never its target; only an empty folder goes. A failure
    // leaves the entry, which is what the caller sees.
    if (S_ISDIR(st.st_mode)) (void)kx_os::Rmdir(p);
    else (void)kx_os::Unlink(p);
}

void Path_delete(const Str& path) {
    if (Entry_exists(path.Text())) Path_delete_now(path);
}

namespace {

// Removes each item with everything below it; empty items are skipped.
Path_failures Shell_delete_permanent(const DynAStr& items) {
    Path_failures failed;
    for (const Str& item : items) {
        if (item.Empty()) continue;
        const std::string err = Remove_tree(Strip_one_slash(item.View()));
        if (!err.empty()) failed.Append(Path_failure{{}, item, Str(err)});
    }
    return failed;
}

}  // namespace

Path_failures Delete_via_shell(const DynAStr& paths) { return Shell_delete_permanent(paths); }

bool Path_rename(const Str& old_path, const Str& new_path) {
    if (!Entry_exists(old_path.Text())) return false;
    return Answer(Path_rename_now(Strip_one_slash(old_path.View()), Strip_one_slash(new_path.View()), true));
}

bool Path_move(const Str& old_path, const Str& new_path) { return Path_rename(old_path, new_path); }

void Path_rename_quiet(const Str& old_path, const Str& new_path) {
    Path_rename_now(old_path.Text(), new_path.Text(), false).Ignore();  // failures are not reported here
}

namespace {

// A target that doesn't exist yet is created and written under its own name
// (nothing there can be lost); over an existing one the copy is written beside
// it and renamed into place once complete and synced, so a failure leaves the
// old target whole. Either way a failure leaves no copy behind, and the
// target gets the source's access time.
void File_copy_now(const Str& source, const Str& target) {
    const int in = kx_os::Open(source, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0) throw File_io_error("Cannot open the file", source, errno);
    struct stat sst, tst;
    if (kx_os::Fstat(in, &sst) != 0 || !S_ISREG(sst.st_mode)) {
        kx_os::Close(in);
        throw File_io_error("Not a regular file", source, EINVAL);
    }
    // O_NONBLOCK (which kept the open from waiting on a FIFO) changes nothing for a regular file: it stays.
    const std::string target_path = target.Text();
    const bool listed = kx_os::Fstatat(AT_FDCWD, target_path, &tst, AT_SYMLINK_NOFOLLOW) == 0;
    const bool is_new = !listed && errno == ENOENT;
    // A target that is the source itself (through a link or another path) must not be replaced.
    if (listed && (!S_ISLNK(tst.st_mode) || kx_os::Fstatat(AT_FDCWD, target_path, &tst, 0) == 0) &&
        Same_entry(sst, tst)) {
        kx_os::Close(in);
        throw File_io_error("Source and target are the same file", target, EINVAL);
    }
    const Replace_writer fill = [&](int out) -> Os_status {
        const Os_result<int64_t> c = Copy_file_data(in, out, source.Text(), target_path);
        if (!c.Ok()) return c.Error();
        const struct timespec ts[2] = {sst.st_atim, {0, UTIME_OMIT}};
        if (kx_os::Futimens(out, ts) != 0) return Os_error_now("utimens", target_path);
        return Os_ok();
    };
    Replace_options options;
    // A copy over a file in a folder we may not write goes into the file, as it always did.
    options.direct_write_fallback = true;
    // The source stays, so a copy to a new name needs no sync; one over an
    // existing file does, or a crash could leave neither the old nor the new.
    options.sync_when_new = false;
    Os_status r = Os_ok();
    bool replace = !is_new;
    if (is_new) {
        r = Write_new_file(target_path, fill, options);
        replace = !r.Ok() && r.Error().code == EEXIST;  // the name was taken since: replaced like any other
    }
    if (replace) r = Replace_file_with(target_path, fill, options);
    kx_os::Close(in);
    if (!r.Ok()) throw File_io_error("Cannot copy the file", target, r.Error().code > 0 ? r.Error().code : EIO);
}

}  // namespace

void File_copy(const Str& source, const Str& target) {
    if (File_exists_literal(source) && Dir_exists(Path_dir(target))) File_copy_now(source, target);
}
