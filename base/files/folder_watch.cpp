#include "base/files/folder_watch.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

#include "base/system/os_calls.h"

namespace {

// What changes a listing: entries made, removed or renamed, and the folder
// itself going away; then also entries written or given new attributes. The
// kernel marks each entry of the folder it holds in memory for the latter
// (with the folder locked), which takes a while in a large folder.
constexpr uint32_t kFolder_mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                  IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kMask = kFolder_mask | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;

}  // namespace

Folder_watch::Folder_watch() { fd_ = kx_os::Inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

Folder_watch::~Folder_watch() {
    if (fd_ >= 0) ::close(fd_);
}

bool Folder_watch::Reports_changes(long fs_type) {
    // Local disk and memory file systems; everything else (NFS, SMB, FUSE,
    // 9p, unknown) may change behind the kernel's back.
    switch (static_cast<unsigned long>(fs_type)) {
        case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
        case MSDOS_SUPER_MAGIC:
        case 0x2011BAB0ul:  // exfat
        case 0x7366746eul:  // ntfs3
        case 0x5346544eul:  // ntfs
        case REISERFS_SUPER_MAGIC:
        case 0x3153464aul:  // jfs
        case NILFS_SUPER_MAGIC:
        case 0x2fc12fc1ul:  // zfs
        case OVERLAYFS_SUPER_MAGIC:
        case RAMFS_MAGIC:
            return true;
        default:
            return false;
    }
}

bool Folder_watch::Arm(int dir_fd, const std::string& path) {
    if (fd_ < 0 || armed_.load()) return armed_.load();
    struct statfs sf {};
    if (kx_os::Fstatfs(dir_fd, &sf) != 0 || !Reports_changes(static_cast<long>(sf.f_type))) return false;
    entries_watched_ = false;  // a folder watched anew is widened anew
    if (kx_os::Inotify_add_watch(fd_, path, kFolder_mask) < 0) return false;
    armed_ = true;
    return true;
}

bool Folder_watch::Watch_entries(int dir_fd, const std::string& path) {
    if (fd_ < 0 || !armed_.load()) return false;
    if (entries_watched_.exchange(true)) return true;
    // The watched folder by the open one, not by its path (which may name
    // another folder by now): the kernel keeps one watch per folder and
    // widens it.
    const std::string by_fd = "/proc/self/fd/" + std::to_string(dir_fd);
    if (kx_os::Inotify_add_watch(fd_, by_fd, kMask) >= 0 || kx_os::Inotify_add_watch(fd_, path, kMask) >= 0) return true;
    // A watch blind to entries written in place is none: timed passes then.
    armed_ = false;
    return false;
}

bool Folder_watch::Changed() {
    if (fd_ < 0) return false;
    bool changed = false;
    // Events are the kernel's records, not a file's bytes: read whole, never
    // through the seam's fault plans, which could cut one in half.
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) break;  // EAGAIN: nothing more queued
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
            changed = true;
            if (e->mask & IN_IGNORED) armed_ = false;  // the folder went away: read it again on the timer
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
        }
    }
    return changed;
}
