// The system-call seam: base code that touches files reaches the system only
// through these functions. Each forwards to libc with the same contract
// (result and errno), unless a fault plan says that this call of its kind
// must fail, be short, or end the process. Tests set a plan directly; the
// seam never reads one from the environment, so the program a user starts
// can't be made to fail by a variable. A test program that takes a plan from
// its parent (kestrel_fileop_driver's KX_FAULT_PLAN) parses and sets it itself.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class Str;

namespace kx_os {

// A path handed to the system. Made from a std::string or Str it checks for
// a NUL byte, which would make the system act on the part before it (the
// folder above a name): such a call fails with EINVAL and touches nothing,
// and Os_error::Text names the cause. Pass the string itself, not .c_str(),
// wherever a path comes from outside; a bare const char* is taken as it is.
class Path_arg {
public:
    Path_arg(const char* p) : p_(p) {}  // NOLINT: implicit on purpose
    Path_arg(const std::string& p) : p_(p.c_str()), bad_(p.find('\0') != std::string::npos) {}  // NOLINT
    Path_arg(const Str& p);  // NOLINT
    const char* C_str() const { return p_; }
    bool Holds_nul() const { return bad_; }

private:
    const char* p_;
    bool bad_ = false;
};
// True when a path's bytes hold a NUL (no system call can take it whole).
bool Path_holds_nul(std::string_view p);

// The kinds a fault plan counts separately.
enum class Call {
    Open, Read, Write, Fsync, Close, Rename, Unlink, Mkdir, Rmdir, Chown, Chmod,
    Utimens, Copy_range, Stat, Readdir, Truncate, Link, Symlink, Lock, Statvfs, Xattr, Clone,
    Look, Count
};
const char* Call_name(Call c);

struct Fault {
    enum Action { Fail, Short, Exit, Sleep, Before };
    Call call = Call::Write;
    int nth = 1;          // the nth call of this kind (counted from 1 after the plan is set)
    int err = 5;          // errno for Fail (EIO)
    Action action = Fail; // Short: a read or write moves half the bytes (at least 1)
    bool repeat = false;  // every call from the nth on, not only the nth
    int sleep_ms = 0;     // Sleep: the call waits this long, then runs (a slow or hung mount)
    // Before: runs on the calling thread just before the call, which then goes
    // ahead (a test changes a file under an operation). Its own calls through
    // the seam are counted but start no callback.
    std::function<void()> before;
    // When set, the fault reaches only calls whose path holds this text, and
    // counts those calls alone: other threads' calls of the kind can't take
    // its turn. Only calls that name a path match (a rename or link by its
    // old or its new name), and reads, writes and copies by the path their
    // file was opened at.
    std::string in_path;
    long matched = 0;  // calls this fault reached since the plan was set
};

// Replaces the plan and restarts the counts. An empty plan removes it.
void Fault_plan_set(std::vector<Fault> plan);
void Fault_plan_clear();
// "write:3:EIO,rename:1:exit,fsync:2:ENOSPC+,read:1:short,readdir:1:sleep500+"
// ("+" repeats from the nth on; "sleepN" waits N ms before the call;
// "rename:14:sleep500@/S/" counts only renames whose path holds "/S/",
// "read:1:EIO+@/S/f" only reads of a file opened at a path holding "/S/f").
// Answers false, setting nothing, for a text it can't read.
bool Fault_plan_parse(std::string_view text, std::vector<Fault>& out);
// How many calls of a kind went through the seam since the plan was set.
long Calls_counted(Call c);
// The calls that the plan's fault `index`, bound to a path, reached so far.
long Fault_reached(size_t index);
// The same, counting only the calls made on the calling thread.
long Calls_counted_here(Call c);

// libc's contract for each.
int Open(Path_arg path, int flags, mode_t mode = 0);
int Openat(int dir_fd, Path_arg path, int flags, mode_t mode = 0);
// openat2(2) with `resolve` (RESOLVE_NO_SYMLINKS and kin, <linux/openat2.h>);
// ENOSYS on a kernel without it. Counted as open.
int Openat2(int dir_fd, Path_arg path, int flags, mode_t mode, uint64_t resolve);
ssize_t Read(int fd, void* buf, size_t n);
ssize_t Pread(int fd, void* buf, size_t n, off_t at);
ssize_t Write(int fd, const void* buf, size_t n);
ssize_t Pwrite(int fd, const void* buf, size_t n, off_t at);
int Fsync(int fd);
int Fdatasync(int fd);
// syncfs(2): every file system write of the fd's file system; counted as fsync.
int Syncfs(int fd);
// Hints with nothing to lose when refused, so no fault plan counts them:
// sync_file_range(SYNC_FILE_RANGE_WRITE) starts writing a range back without
// waiting (it makes nothing durable), posix_fadvise tells how a file is read.
int Start_writeback(int fd, off_t at, off_t n);
int Fadvise(int fd, off_t at, off_t n, int advice);
int Close(int fd);
int Rename(Path_arg from, Path_arg to);
int Renameat2(int from_dir, Path_arg from, int to_dir, Path_arg to, unsigned flags);
int Unlink(Path_arg path);
int Unlinkat(int dir_fd, Path_arg path, int flags);
int Mkdir(Path_arg path, mode_t mode);
int Mkdirat(int dir_fd, Path_arg path, mode_t mode);
int Rmdir(Path_arg path);
// mkdtemp(3) on `templ` (ending in "XXXXXX"), which receives the name; counted as mkdir.
bool Mkdtemp(std::string& templ);
int Chdir(Path_arg path);  // counted as open
int Chown(Path_arg path, uid_t uid, gid_t gid);
int Lchown(Path_arg path, uid_t uid, gid_t gid);
int Fchown(int fd, uid_t uid, gid_t gid);
int Fchownat(int dir_fd, Path_arg path, uid_t uid, gid_t gid, int flags);
int Chmod(Path_arg path, mode_t mode);
int Fchmod(int fd, mode_t mode);
int Fchmodat(int dir_fd, Path_arg path, mode_t mode, int flags);
int Utimensat(int dir_fd, Path_arg path, const struct timespec times[2], int flags);
int Futimens(int fd, const struct timespec times[2]);
ssize_t Copy_file_range(int fd_in, off_t* off_in, int fd_out, off_t* off_out, size_t n, unsigned flags);
int Statx(int dir_fd, Path_arg path, int flags, unsigned mask, struct statx* out);
int Fstat(int fd, struct stat* out);
int Fstatat(int dir_fd, Path_arg path, struct stat* out, int flags);
DIR* Fdopendir(int fd);
DIR* Opendir(Path_arg path);
struct dirent* Readdir(DIR* d);  // a failure sets errno and answers nullptr (errno 0 is the end)
// getdents64(2): packed linux_dirent64 records; 0 at the end. Counted as readdir.
ssize_t Getdents64(int fd, void* buf, size_t n);
// The record getdents64 fills (linux_dirent64); glibc declares no type for it.
struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};
int Closedir(DIR* d);
int Ftruncate(int fd, off_t size);
int Link(Path_arg from, Path_arg to);
int Linkat(int from_dir, Path_arg from, int to_dir, Path_arg to, int flags);
int Symlink(Path_arg target, Path_arg path);
int Symlinkat(Path_arg target, int dir_fd, Path_arg path);
ssize_t Readlink(Path_arg path, char* buf, size_t n);
ssize_t Readlinkat(int dir_fd, Path_arg path, char* buf, size_t n);
// A FIFO or device node counts as mkdir: both make an entry that is not a file.
int Mknodat(int dir_fd, Path_arg path, mode_t mode, dev_t dev);
int Flock(int fd, int op);
int Fcntl_lock(int fd, int cmd, struct flock* lock);  // F_OFD_SETLK and kin
int Faccessat(int dir_fd, Path_arg path, int mode, int flags);  // counted as stat
// realpath(3) into `out`; answers false with errno set.
bool Realpath(Path_arg path, std::string& out);  // counted as stat
int Statvfs(Path_arg path, struct statvfs* out);
int Statfs(Path_arg path, struct statfs* out);  // counted as statvfs
int Fstatfs(int fd, struct statfs* out);        // counted as statvfs
// inotify(7): a watch on a path is counted as stat.
int Inotify_init1(int flags);
int Inotify_add_watch(int fd, Path_arg path, uint32_t mask);
ssize_t Getxattr(Path_arg path, const char* name, void* value, size_t n);
ssize_t Lgetxattr(Path_arg path, const char* name, void* value, size_t n);
int Setxattr(Path_arg path, const char* name, const void* value, size_t n, int flags);
int Lsetxattr(Path_arg path, const char* name, const void* value, size_t n, int flags);
int Removexattr(Path_arg path, const char* name);
// The same on an open file (or folder); counted as xattr.
ssize_t Flistxattr(int fd, char* list, size_t n);
ssize_t Fgetxattr(int fd, const char* name, void* value, size_t n);
int Fsetxattr(int fd, const char* name, const void* value, size_t n, int flags);
int Fremovexattr(int fd, const char* name);
// ioctl(FICLONE): `out` shares all of `in`'s blocks (a reflink).
int Ficlone(int out, int in);
// sendfile(2) of `n` bytes from `in` at *in_at into `out` at `out_at` (the
// out file's position is set first); counted as copy_range.
ssize_t Sendfile(int out, off_t out_at, int in, off_t* in_at, size_t n);

// The looks on the way to the mount a path reaches (volumes.h: May_block's
// walk, a worker's look before its job): lstat or stat, and readlink. A kind
// of their own ("look"), so a plan for an operation's stats counts that
// operation's calls alone.
int Look_stat(Path_arg path, struct stat* out, int flags);
ssize_t Look_readlink(Path_arg path, char* buf, size_t n);
// The same looks at a path a walk found free of links, resolved with no link
// followed on the way (openat2 RESOLVE_NO_SYMLINKS, the path's own last name
// looked at itself): a folder swapped for a link since it was passed fails
// with ELOOP instead of leading the look onto whatever the link reaches.
// Where the kernel lacks openat2 (ENOSYS) or a sandbox refuses it (EPERM),
// lstat and readlink.
int Look_lstat_walked(Path_arg path, struct stat* out);
ssize_t Look_readlink_walked(Path_arg path, char* buf, size_t n);
// A folder a walk found free of links, opened (O_PATH) as those looks resolve
// it, to look at its names one by one: the descriptor, or -1 with errno.
int Look_open_walked_folder(Path_arg path);
// lstat of one name in a folder so opened.
int Look_lstat_at(int dir_fd, Path_arg name, struct stat* out);
// Closes a folder Look_open_walked_folder opened (part of the look, not counted as a close).
void Look_close(int fd);
// realpath(3), as Realpath, for a look at the kernel's device tables (sysfs, /dev).
bool Look_realpath(Path_arg path, std::string& out);

// What a thread's calls through the seam show a watcher on another thread
// (the job pool's, for its workers), and a point before each call where the
// thread may be asked to let other work go first.
struct Call_watch {
    // (calls begun << 8) | (kind + 1) while a call runs; kind 0 between
    // calls. One value on two looks is one call that went on meanwhile.
    std::atomic<uint64_t> state{0};
    // The descriptors the running call works on (-1: none): a read's or
    // write's file, and a copy's second file.
    std::atomic<int> fd{-1};
    std::atomic<int> fd2{-1};
    // The paths the running call was given (a rename's or link's second in
    // path2), each with the folder descriptor a relative one is taken from
    // (AT_FDCWD, or kCall_dir_unknown), and whether the call follows a link
    // at the path's end: a watcher tells by them which mount a held call
    // reached. Under path_lock.
    std::mutex path_lock;
    std::string path;
    int dir_fd = AT_FDCWD;
    std::string path2;
    int dir_fd2 = AT_FDCWD;
    bool follows = true;
    // Set from another thread: before its next call, the thread runs on_turn.
    std::atomic<bool> turn_wanted{false};
    void (*on_turn)(Call_watch* watch) = nullptr;
    void* owner = nullptr;                  // on_turn's own
};
// A relative path whose folder descriptor the seam did not note.
constexpr int kCall_dir_unknown = -1000;
// What a watcher reads of a call held now, from procfs alone (nothing is
// asked of a file system): the mounts of the descriptors it works on (the
// first field of /proc/self/mountinfo; a relative path's folder counts),
// and the paths it was given, made absolute ("" for one that can't be told:
// a relative path whose folder is unknown). A descriptor whose mount
// procfs does not tell is given as the path its file is at.
struct Call_seen {
    std::vector<int> mount_ids;
    std::vector<std::string> paths;
    bool follows = true;  // the paths' last links are followed
};
Call_seen Call_watch_seen(Call_watch& watch);
// The mount of an open descriptor, from /proc/self/fdinfo (-1 when not told).
int Fd_mount_id(int fd);
// The calling thread's calls mark `watch` from now on (nullptr: none).
void Call_watch_here(Call_watch* watch);
// While one lives, the thread's calls run no on_turn: it holds a lock that
// other threads (the window's) wait for.
class No_turn_here {
public:
    No_turn_here();
    ~No_turn_here();
    No_turn_here(const No_turn_here&) = delete;
    No_turn_here& operator=(const No_turn_here&) = delete;
};
// The kind of the call a watched state shows running (Call::Count: none).
inline Call Call_watch_kind(uint64_t state) {
    const uint64_t k = state & 0xff;
    return k == 0 || k > static_cast<uint64_t>(Call::Count) ? Call::Count : static_cast<Call>(k - 1);
}

}  // namespace kx_os
