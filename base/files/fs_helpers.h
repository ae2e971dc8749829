// Small file-system steps that many base routines share, each written once
// and reaching the system through the seam (base/system/os_calls.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "base/system/os_error.h"

// Writes every byte, going on after short writes and EINTR. `path` only names
// the file in the error.
Os_status Write_all(int fd, std::string_view bytes, const std::string& path = std::string());

// Makes the missing folders above the last name of `path` (with `mode` less
// the umask), as mkdir -p does for its parent. A folder that appears meanwhile
// is no failure; a non-folder on the way is (ENOTDIR).
Os_status Make_parent_folders(const std::string& path, mode_t mode = 0777);

// True when both paths name the same entry (device and inode of the entries
// themselves; a link is not followed). False when either is missing.
bool Is_same_file(const std::string& a, const std::string& b);

// True when an entry of any kind, a dangling link too, has exactly this path.
// No wildcards: File_exists is the one that matches "*" and "?".
bool Entry_exists(const std::string& path);

// What lstat alone finds at an absolute path, looked at one component at a
// time: every prefix asked of has only folders above it, so no link on the
// way is followed and nothing is opened (the window may ask it of a local
// path). kLink_on_path: a component before the last is a link, and what lies
// beyond it is not looked at. `st` receives the last entry's own status when
// it is found (a link there is not followed either).
enum class Entry_walk { kMissing, kFound, kLink_on_path };
Entry_walk Entry_walk_no_follow(const std::string& path, struct stat* st = nullptr);
// Opens an absolute path following no link on the way, in one step the
// kernel makes whole: openat2 with RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS,
// or where the kernel lacks it (ENOSYS) or a sandbox refuses it (EPERM) one
// component at a time with O_PATH | O_NOFOLLOW, each held open while the
// next is opened below it.
// What the caller does next acts on the descriptor, so a folder swapped for
// a link meanwhile can't send it elsewhere. A link before the last name
// fails with ELOOP; a link at the end is opened itself with O_PATH, and
// refused (ELOOP) otherwise. Answers the descriptor, or -1 with errno.
int Open_no_follow(const std::string& path, int flags, mode_t mode = 0);
// The folder holding `path`'s last name, opened (O_PATH) as Open_no_follow
// does, with that name in `name`, for *at calls relative to it. ELOOP when
// the folder is a link, ENOTDIR when it is no folder.
int Open_parent_no_follow(const std::string& path, std::string& name);
// A descriptor the walk above opened (Open_no_follow, Open_parent_no_follow),
// closed with this. What the window's thread does after the walk acts on it
// (an *at call relative to it), so it never meets a link swapped in since.
class Walked_fd {
public:
    explicit Walked_fd(int fd) : fd_(fd) {}
    ~Walked_fd();
    Walked_fd(Walked_fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Walked_fd(const Walked_fd&) = delete;
    Walked_fd& operator=(const Walked_fd&) = delete;
    Walked_fd& operator=(Walked_fd&&) = delete;
    bool Ok() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // What it holds (S_IFREG, S_IFDIR, S_IFLNK ...); 0 when nothing.
    mode_t Kind() const;

private:
    int fd_;
};
// The folder at `path` as Folder_reached_no_follow reaches it (it lies on a
// mount that does not May_block and is a folder, with no link on the way nor
// at the end), held open for looks at its entries; not Ok() otherwise.
Walked_fd Folder_walked_no_follow(const std::string& path);

// Whether a folder may be at the path, as far as the window's thread may
// look: false only when the path lies on a mount that does not May_block and
// the lstat walk finds nothing there, or an entry that is neither a folder
// nor a link. A path on a mount that may block, or through a link (the link
// may lead onto one that hangs), is not followed: it may be there.
bool Folder_may_be_there_no_follow(const std::string& path);
// Whether the window's thread may lstat the entries of a folder: it lies on
// a mount that does not May_block and the lstat walk reaches it as a folder
// with no link on the way (nor is it one), so a look at an entry there
// follows no link and reaches no other mount.
bool Folder_reached_no_follow(const std::string& folder);

// Makes a new empty file (O_CREAT | O_EXCL, mode 0666 less the umask) or a
// new folder (0777 less the umask) at `path`. Whatever is at the path already
// (a file, a folder, a link, also a dangling one) stays as it is and the call
// fails with EEXIST: nothing is ever truncated or followed.
Os_status Create_new_entry(const std::string& path, bool folder);
// The same in a folder reached with no link on the way (Open_parent_no_follow),
// made relative to it: ELOOP when a link stands on the way.
Os_status Create_new_entry_no_follow(const std::string& path, bool folder);

// Opens a regular file for reading (O_RDONLY | O_CLOEXEC | O_NOCTTY) without
// ever opening anything else: the kind is looked at first, because opening a
// FIFO releases a writer waiting for a reader, which then loses its data or
// dies of SIGPIPE when we close it again; a device may act on an open. A
// missing file (a dangling link too) fails with ENOENT and is not created;
// a FIFO, socket, device or folder fails with the reason "not a regular file".
// `st`, when given, receives the opened file's status. With `no_follow` a
// link at the path is refused too (a source made a link after it was looked at).
Os_result<int> Open_regular_for_reading(const std::string& path, struct stat* st = nullptr, bool no_follow = false);

// The content of a small file such as those of /proc and /sys: at most
// `limit` bytes, "" when it can't be opened or read.
std::string Read_small_file(const std::string& path, size_t limit = 1 << 20);
// An open file's bytes from where it stands, up to `limit`; "" when a read
// fails, so that part of a file never passes for the whole.
std::string Read_fd_up_to(int fd, size_t limit);

// The names of a folder's ".hidden" list (one per line, a CR before the line
// end dropped, empty lines skipped), as views into `list`, made once per
// listing so that a lookup per entry is a hash probe.
std::unordered_set<std::string_view> Hidden_list_names(std::string_view list);

// The process's umask, read without changing it (umask(2) can only be read
// by setting it, which would race with other threads making files).
mode_t Current_umask();
