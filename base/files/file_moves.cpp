// Deleting files and folders, renaming without replacing, the last step of
// a move, and copying one file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "base/files/copy_file.h"
#include "base/files/files.h"
#include "base/files/files_p.h"
#include "base/files/fs_helpers.h"
#include "base/files/replace_file.h"
#include "base/files/walker.h"
#include "base/system/os_calls.h"

using namespace kx_files;

namespace {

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

int Path_rename_no_replace(const std::string& o, const std::string& n) {
    if (kx_os::Renameat2(AT_FDCWD, o, AT_FDCWD, n, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: the name is taken by a call that never
    // replaces, so nothing that appears at it meanwhile can be lost.
    struct stat st;
    if (kx_os::Fstatat(AT_FDCWD, o, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        // A file: link() takes the name atomically, then the old name goes.
        if (kx_os::Link(o, n) != 0) {
            const int e = errno;
            if (e != EPERM && e != ENOTSUP && e != EOPNOTSUPP && e != ENOSYS) return e;
            // Neither the flag nor hard links (FUSE cloud-drive and phone
            // mounts): the name is looked at, then the file renamed, as mv
            // does there. A name made in between is replaced.
            struct stat there;
            if (kx_os::Fstatat(AT_FDCWD, n, &there, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
            if (errno != ENOENT) return errno;
            return kx_os::Rename(o, n) == 0 ? 0 : errno;
        }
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
        // The copy must be on the disk before the only other copy goes: its
        // bytes and its attributes, ACLs and times alike (fsync, not fdatasync).
        const int fd = kx_os::Open(target, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return Errno_text(errno);
        const bool synced = kx_os::Fsync(fd) == 0;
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
