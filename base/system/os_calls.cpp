/*
 * Wraps file system calls so that tests can make them fail, shorten, wait or be recorded, and so
 * that another thread can see what a thread is waiting for. A typical wrapper refuses a path with
 * a NUL, marks the call in its thread's Call_watch, asks Check for the fault plan's verdict, logs
 * the call if it changes something and the log is on, and then makes the real call. Plan and log
 * are process-wide, each with its own lock and an atomic switch that keeps the idle case cheap;
 * watch, turn scopes and one set of counts belong to the thread.
 */
#include "base/system/os_calls.h"
#include "base/system/os_call_log.h"

#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "runtime/str.h"

namespace kx_os {
namespace {

// Call::Count closes the enum and sizes the arrays that are indexed by a call's kind.
constexpr int kCalls = static_cast<int>(Call::Count);
// Entry i names the Call of value i. Fault_plan_parse turns a name into a Call by its index here,
// so the order must follow the enum, and a new kind needs its name at the same place.
constexpr const char* kNames[kCalls] = {
    "open", "read", "write", "fsync", "close", "rename", "unlink", "mkdir", "rmdir", "chown", "chmod",
    "utimens", "copy_range", "stat", "readdir", "truncate", "link", "symlink", "lock", "statvfs", "xattr", "clone",
    "look"};

// The plan is read on every call, so the common case (no plan) is one relaxed load.
std::atomic<bool> g_active{false};
// Calls by kind on any thread since the plan was set; Check adds to them while a plan is active.
std::atomic<long> g_counts[kCalls];
// Never destroyed: a worker may still make a call while the process exits.
std::mutex& g_plan_lock = *new std::mutex;
std::vector<Fault>& g_plan = *new std::vector<Fault>;  // under g_plan_lock
std::atomic<long> g_plan_serial{0};  // which plan this thread's counts belong to

// A thread's own counts, good for the plan whose serial they carry. The serial -1 matches no plan,
// so the first count on a thread starts from zeros.
struct Thread_counts {
    long serial = -1;
    long counts[kCalls] = {};
};
thread_local Thread_counts t_counts;
thread_local bool t_in_before = false;  // a callback's own calls start no callback
// Set by Call_watch_here and not owned: the watch has to stay alive while it is set and while a
// call that began under it still runs.
thread_local Call_watch* t_watch = nullptr;
thread_local int t_no_turn = 0;  // No_turn_here scopes alive on the thread

// What one call shows its thread's watch: the descriptors it works on, or
// the paths it was given with the folders they are relative to, and whether
// it follows a link at a path's end.
struct Call_marks {
    // -1 means no descriptor; Call_watch_seen skips negative ones.
    int fd = -1;
    int fd2 = -1;
    const char* path = nullptr;
    int dir_fd = kCall_dir_unknown;
    const char* path2 = nullptr;
    int dir_fd2 = kCall_dir_unknown;
    bool follows = true;
};

// Marks the thread's watch for the length of one call through the seam (its
// fault check, sleep and callback included: they stand for the call's wait).
class Watched_call {
public:
    explicit Watched_call(Call c, const Call_marks& m = Call_marks{}) : w_(t_watch) {
        if (!w_) return;
        // The turn is offered before this call is marked, so on_turn runs while the watch does not
        // yet show the new call. A No_turn_here scope on the thread holds it back.
        if (t_no_turn == 0 && w_->turn_wanted.load(std::memory_order_acquire) && w_->on_turn) w_->on_turn(w_);
        // The state word holds a running number above its low byte and the kind plus 1 in that
        // byte, where 0 means no call. After three calls, one of kind 2 gives 4 << 8 | 3 = 0x403.
        // The number lets a reader tell two calls of the same kind apart.
        const uint64_t begun = (w_->state.load(std::memory_order_relaxed) >> 8) + 1;
        {
            // The strings can't be atomics, and Call_watch_seen may copy them from another thread
            // at this moment.
            std::lock_guard<std::mutex> l(w_->path_lock);
            Note(w_->path, w_->dir_fd, m.path, m.dir_fd);
            Note(w_->path2, w_->dir_fd2, m.path2, m.dir_fd2);
            w_->follows = m.follows;
        }
        w_->fd.store(m.fd, std::memory_order_relaxed);
        w_->fd2.store(m.fd2, std::memory_order_relaxed);
        // Stored last and with release: a reader that loads this state with acquire also sees the
        // descriptors written just above.
        w_->state.store(begun << 8 | (static_cast<uint64_t>(c) + 1), std::memory_order_release);
    }
    ~Watched_call() {
        // Clears the kind and keeps the number (0x403 becomes 0x400), so the next call goes on
        // counting from it.
        if (w_) w_->state.store(w_->state.load(std::memory_order_relaxed) & ~uint64_t{0xff}, std::memory_order_release);
    }
    Watched_call(const Watched_call&) = delete;
    Watched_call& operator=(const Watched_call&) = delete;

private:
    // A call without a path clears the old one, or the watch would still show the path of an
    // earlier call. assign can reuse the string's memory from call to call.
    static void Note(std::string& path, int& dir_fd, const char* p, int dir) {
        if (p) path.assign(p);
        else path.clear();
        dir_fd = dir;
    }
    Call_watch* w_;
};

// Fault_plan_set can't reach other threads' counts, so each thread drops its own here when it sees
// that the serial has moved on.
void Count_here(Call c) {
    const long serial = g_plan_serial.load(std::memory_order_relaxed);
    if (t_counts.serial != serial) t_counts = Thread_counts{serial, {}};
    ++t_counts.counts[static_cast<int>(c)];
}

// Short has a meaning just for the wrappers that pass a length (KX_SEAM_IO2); the others test for
// Fail and treat Short as Go.
enum class Verdict { Go, Fail, Short };

std::string Fd_path(int fd);

// Counts the call and says what the plan wants of it. A call on an open file
// (`fd`) is matched to a path-bound fault by the path the file was opened at.
// A rename or link (`path`, `also`) is matched by either of its paths.
Verdict Check(Call c, int* err, const char* path = nullptr, int fd = -1, const char* also = nullptr) {
    // Without a plan nothing is counted, so the counters tell of calls made under a plan.
    if (!g_active.load(std::memory_order_relaxed)) return Verdict::Go;
    // fetch_add answers the value before, so the first call of a kind is number 1, as in a fault's
    // nth.
    const long n = g_counts[static_cast<int>(c)].fetch_add(1, std::memory_order_relaxed) + 1;
    Count_here(c);
    int sleep_ms = 0;
    std::vector<std::function<void()>> before;
    {
        std::lock_guard<std::mutex> lock(g_plan_lock);
        // Declared outside the loop because path may point into it for the faults that follow; the
        // descriptor is thus looked up at most once a call.
        std::string fd_path;
        for (Fault& f : g_plan) {
            if (f.call != c) continue;
            // A fault without in_path goes by the number of the call among its kind. One with
            // in_path goes by its own count of matching calls: with nth 2 it fires at the second
            // write to that path, even if that is the tenth write overall.
            long at = n;
            if (!f.in_path.empty()) {
                if (path == nullptr && fd >= 0) {
                    fd_path = Fd_path(fd);
                    path = fd_path.c_str();
                }
                // in_path may stand anywhere in the path. A call that shows neither path nor
                // descriptor can't match a bound fault, which then does not count it either.
                if ((path == nullptr || std::strstr(path, f.in_path.c_str()) == nullptr) &&
                    (also == nullptr || std::strstr(also, f.in_path.c_str()) == nullptr))
                    continue;
                at = ++f.matched;
            }
            // With nth 3 the third call is hit; with repeat also the fourth, the fifth and so on.
            if (!(at == f.nth || (f.repeat && at > f.nth))) continue;
            // Exit, Short and Fail decide at once: later faults in the plan are not looked at, and
            // a sleep or callbacks gathered so far do not run. Sleep and Before let the search go
            // on, and of several sleeps the last one counts.
            switch (f.action) {
                case Fault::Exit: _exit(86);  // the process "dies" right before the call
                case Fault::Short: return Verdict::Short;
                case Fault::Fail: *err = f.err; return Verdict::Fail;
                case Fault::Sleep: sleep_ms = f.sleep_ms; break;
                case Fault::Before:
                    // The function is copied, so it can still run after the lock is released, even
                    // when a callback replaces the plan.
                    if (f.before && !t_in_before) before.push_back(f.before);
                    break;
            }
        }
    }
    // Outside the lock: other threads' calls go on meanwhile, and a callback
    // may make calls through the seam (and even set a new plan).
    if (sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
    if (!before.empty()) {
        // The callbacks' own calls may change errno, which the caller of the seam should find as
        // it was.
        const int saved_errno = errno;
        t_in_before = true;
        // Clears the flag on leaving the block, also when a callback throws; otherwise no callback
        // would run on this thread again.
        struct Reset {
            ~Reset() { t_in_before = false; }
        } reset;
        for (const auto& fn : before) fn();
        errno = saved_errno;
    }
    return Verdict::Go;
}

// The call log: off, it costs one relaxed load a call.
std::atomic<bool> g_log_on{false};
std::mutex& g_log_lock = *new std::mutex;  // never destroyed, as the plan
std::vector<Logged_call>& g_log = *new std::vector<Logged_call>;  // under g_log_lock

// readlink adds no NUL, so the length is passed on. A descriptor that can't be read gives text
// such as "fd 7", which callers can tell from an absolute path by its first character.
std::string Fd_path(int fd) {
    if (fd == AT_FDCWD) return ".";
    char buf[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "fd " + std::to_string(fd);
}
std::string At_path(int dir_fd, const char* p) {
    if (p == nullptr) return {};
    const std::string_view v(p);
    // The prefix is 14 characters long, so "/proc/self/fd/7" is read as descriptor 7 and shown as
    // the path it is open on.
    if (v.starts_with("/proc/self/fd/")) return Fd_path(std::atoi(p + 14));  // an open file linked in by its descriptor
    // An absolute path makes the folder irrelevant, and one relative to the current folder stays
    // as written. Otherwise "a" under a descriptor open on "/tmp/d" becomes "/tmp/d/a".
    if (*p == '/' || dir_fd == AT_FDCWD) return p;
    return Fd_path(dir_fd) + "/" + p;
}
void Log(const char* call, std::string path, std::string to = {}) {
    std::lock_guard<std::mutex> lock(g_log_lock);
    // Asked again under the lock: the log may have been taken between the macro's check and this
    // point, and nothing may be added after that.
    if (g_log_on.load(std::memory_order_relaxed)) g_log.push_back(Logged_call{call, std::move(path), std::move(to)});
}
// The switch is tested before the arguments are built, so no /proc link is read while the log is
// off. The wrappers log after the fault check and before the real call: a call the plan fails is
// missing, one the system refuses is there. The macro is a bare if and must not stand before an
// else.
#define KX_LOG_FD(call, fd) \
    if (g_log_on.load(std::memory_order_relaxed)) Log(call, Fd_path(fd))
#define KX_LOG_AT(call, dir, p, dir2, p2) \
    if (g_log_on.load(std::memory_order_relaxed)) Log(call, At_path(dir, p), At_path(dir2, p2))

// The error numbers a plan may name. 0 stands for an unknown name, which makes Fault_plan_parse
// refuse the text.
int Errno_of(std::string_view name) {
    static const struct { const char* n; int v; } kTable[] = {
        {"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EPERM", EPERM}, {"EXDEV", EXDEV},
        {"ENOENT", ENOENT}, {"EEXIST", EEXIST}, {"EINTR", EINTR}, {"EROFS", EROFS},
        {"EDQUOT", EDQUOT}, {"EBUSY", EBUSY}, {"ENOTEMPTY", ENOTEMPTY}, {"ENOSYS", ENOSYS},
        {"EOPNOTSUPP", EOPNOTSUPP}, {"EMFILE", EMFILE}, {"EINVAL", EINVAL}, {"ENAMETOOLONG", ENAMETOOLONG}};
    for (const auto& e : kTable)
        if (name == e.n) return e.v;
    return 0;
}

}  // namespace

// A failing call answers -1 with errno set, as libc does. `check` is the
// fault plan's verdict, given the error to set through `&fault_err_`.
#define KX_SEAM_FAIL(fail_value, check)            \
    do {                                           \
        int fault_err_ = 0;                        \
        if ((check) == Verdict::Fail) {            \
            errno = fault_err_;                    \
            return fail_value;                     \
        }                                          \
    } while (0)
// A call on a path, relative to `dir_fd`; `follows`: a link at its end is followed.
#define KX_SEAM_PATH(kind, fail_value, dir_, path_, follows_)                                         \
    const Watched_call watched_(Call::kind, Call_marks{.path = (path_), .dir_fd = (dir_), .follows = (follows_)}); \
    KX_SEAM_FAIL(fail_value, Check(Call::kind, &fault_err_, path_))
#define KX_SEAM_DIR(kind, fail_value, dir_, path_) KX_SEAM_PATH(kind, fail_value, dir_, path_, true)
// The seam macros declare watched_ outside their do block, so it lives until the wrapper returns
// and the mark covers the system call that comes after the macro.
#define KX_SEAM_AT(kind, fail_value, path_) KX_SEAM_PATH(kind, fail_value, AT_FDCWD, path_, true)
// A call on an open file (or folder).
#define KX_SEAM_FD(kind, fail_value, fd_)                             \
    const Watched_call watched_(Call::kind, Call_marks{.fd = (fd_)}); \
    KX_SEAM_FAIL(fail_value, Check(Call::kind, &fault_err_))
// A call with two paths (the old name and the new one); a link at their ends is not followed.
#define KX_SEAM_AT2(kind, fail_value, from_dir_, from_, to_dir_, to_)                                      \
    const Watched_call watched_(Call::kind, Call_marks{.path = (from_), .dir_fd = (from_dir_), .path2 = (to_), \
                                                       .dir_fd2 = (to_dir_), .follows = false});            \
    KX_SEAM_FAIL(fail_value, Check(Call::kind, &fault_err_, from_, -1, to_))

// Whether a call that opens follows a link at the path's end.
constexpr bool Open_follows(int flags) {
    // O_CREAT and O_EXCL together refuse a link at the end instead of following it; either flag
    // alone does not, hence the comparison with both bits.
    return (flags & O_NOFOLLOW) == 0 && (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL);
}
// Whether an *at call given these flags follows a link at the path's end.
constexpr bool At_follows(int flags) { return (flags & AT_SYMLINK_NOFOLLOW) == 0; }

// A path holding a NUL byte never reaches the system, nor the fault counts.
#define KX_NO_NUL(p, fail_value)   \
    do {                           \
        if ((p).Holds_nul()) {     \
            errno = EINVAL;        \
            return fail_value;     \
        }                          \
    } while (0)

// Read and write kinds may also be cut short. `fd2`: a copy's other file.
#define KX_SEAM_IO2(kind, n, fd_, fd2_)                                          \
    const Watched_call watched_(Call::kind, Call_marks{.fd = (fd_), .fd2 = (fd2_)}); \
    do {                                                                       \
        int fault_err_ = 0;                                                    \
        const Verdict v_ = Check(Call::kind, &fault_err_, nullptr, fd_);       \
        if (v_ == Verdict::Fail) {                                             \
            errno = fault_err_;                                                \
            return -1;                                                         \
        }                                                                      \
        if (v_ == Verdict::Short && (n) > 1) (n) /= 2;                         \
    } while (0)
// n is changed in place, so it must be the very variable passed to the system call: 4096 becomes
// 2048. A length of 1 stays, as half of it would be 0 and a read of 0 bytes looks like the end of
// the file.
#define KX_SEAM_IO(kind, n, fd_) KX_SEAM_IO2(kind, n, fd_, -1)

// The test looks at the whole view, since a C string ends at its first NUL: "a\0b" would reach the
// system as "a", another file.
Path_arg::Path_arg(const Str& p) : p_(p.C_str()), bad_(Path_holds_nul(p.View())) {}

bool Path_holds_nul(std::string_view p) { return p.find('\0') != std::string_view::npos; }

const char* Call_name(Call c) {
    const int i = static_cast<int>(c);
    // The range check also covers Call::Count, which has no name.
    return i >= 0 && i < kCalls ? kNames[i] : "?";
}

void Fault_plan_set(std::vector<Fault> plan) {
    // The lock keeps Check from walking the plan while it is replaced. Check has released it
    // before it runs callbacks, so a callback may come here.
    std::lock_guard<std::mutex> lock(g_plan_lock);
    g_plan = std::move(plan);
    // matched is run-time state inside the fault; zeroing it lets the same vector be set again for
    // a fresh run.
    for (Fault& f : g_plan) f.matched = 0;
    for (auto& c : g_counts) c.store(0, std::memory_order_relaxed);
    // The new serial makes the threads' own counts stale; they are zeroed or answered as 0 the
    // next time they are used.
    g_plan_serial.fetch_add(1, std::memory_order_relaxed);
    g_active.store(!g_plan.empty(), std::memory_order_relaxed);
}

void Fault_plan_clear() { Fault_plan_set({}); }

// Reads comma-separated items of the form kind:nth:what, with an optional "+" for repeat and an
// optional "@" and path. "write:3:ENOSPC+@/data" fails the third and later writes whose path holds
// "/data". On false, out is left as it was; an empty text gives an empty plan and true.
bool Fault_plan_parse(std::string_view text, std::vector<Fault>& out) {
    std::vector<Fault> plan;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (item.empty()) continue;
        Fault f;
        // The path is cut off first, so it may itself hold ":", "+" or another "@". It can't hold
        // a comma, which has already ended the item.
        if (const size_t at = item.find('@'); at != std::string_view::npos) {
            f.in_path = std::string(item.substr(at + 1));
            item = item.substr(0, at);
            if (f.in_path.empty() || item.empty()) return false;
        }
        // back() needs a character: empty items were skipped above, and an item with nothing
        // before its "@" was refused.
        if (item.back() == '+') {
            f.repeat = true;
            item.remove_suffix(1);
        }
        const size_t a = item.find(':');
        // Without a first colon there is no second one either, so the one test below covers both.
        const size_t b = a == std::string_view::npos ? a : item.find(':', a + 1);
        if (b == std::string_view::npos) return false;
        const std::string_view kind = item.substr(0, a);
        // Copied because strtol needs a terminating NUL, which a view into the text does not have.
        const std::string nth(item.substr(a + 1, b - a - 1));
        const std::string_view what = item.substr(b + 1);
        int k = 0;
        while (k < kCalls && kind != kNames[k]) ++k;
        if (k == kCalls) return false;
        f.call = static_cast<Call>(k);
        char* end = nullptr;
        f.nth = static_cast<int>(std::strtol(nth.c_str(), &end, 10));
        // strtol stops at the first character that is no digit, so "3x" is refused by *end. An
        // empty text would pass that test and is asked for by itself. Calls count from 1, so 0
        // could not fire.
        if (nth.empty() || *end != '\0' || f.nth < 1) return false;
        if (what == "exit") {
            f.action = Fault::Exit;
        } else if (what == "short") {
            f.action = Fault::Short;
        } else if (what.starts_with("sleep")) {
            // "sleep" has five letters, so "sleep50" waits 50 milliseconds; a bare "sleep" or
            // "sleep0" is refused.
            const std::string ms(what.substr(5));
            f.action = Fault::Sleep;
            f.sleep_ms = static_cast<int>(std::strtol(ms.c_str(), &end, 10));
            if (ms.empty() || *end != '\0' || f.sleep_ms < 1) return false;
        } else {
            f.err = Errno_of(what);
            if (f.err == 0) return false;
        }
        plan.push_back(f);
    }
    out = std::move(plan);
    return true;
}

void Call_log_start() {
    std::lock_guard<std::mutex> lock(g_log_lock);
    g_log.clear();
    g_log_on.store(true, std::memory_order_relaxed);
}

std::vector<Logged_call> Call_log_take() {
    std::lock_guard<std::mutex> lock(g_log_lock);
    // Switched off under the lock that Log takes, so no thread adds an entry once the list has
    // been moved out. Call_log_start clears what the move left behind.
    g_log_on.store(false, std::memory_order_relaxed);
    return std::move(g_log);
}

long Fault_reached(size_t index) {
    // Check changes matched under this lock. The count grows for faults bound to a path; an index
    // beyond the plan answers 0.
    std::lock_guard<std::mutex> lock(g_plan_lock);
    return index < g_plan.size() ? g_plan[index].matched : 0;
}

long Calls_counted(Call c) { return g_counts[static_cast<int>(c)].load(std::memory_order_relaxed); }

long Calls_counted_here(Call c) {
    // Counts with an old serial belong to an earlier plan: this thread has made no counted call
    // under the present one.
    if (t_counts.serial != g_plan_serial.load(std::memory_order_relaxed)) return 0;
    return t_counts.counts[static_cast<int>(c)];
}

int Open(Path_arg path, int flags, mode_t mode) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Open, -1, AT_FDCWD, path.C_str(), Open_follows(flags));
    return ::open(path.C_str(), flags, mode);
}
// A bound fault is matched against the path as given, without the folder behind dir_fd: one bound
// to "/data/" does not see "x" opened under a descriptor for /data.
int Openat(int dir_fd, Path_arg path, int flags, mode_t mode) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Open, -1, dir_fd, path.C_str(), Open_follows(flags));
    return ::openat(dir_fd, path.C_str(), flags, mode);
}
int Openat2(int dir_fd, Path_arg path, int flags, mode_t mode, uint64_t resolve) {
    KX_NO_NUL(path, -1);
    // RESOLVE_NO_SYMLINKS also forbids a link at the end, so the watch must not report that one
    // would be followed.
    KX_SEAM_PATH(Open, -1, dir_fd, path.C_str(), Open_follows(flags) && (resolve & RESOLVE_NO_SYMLINKS) == 0);
    struct open_how how {};
    // Through unsigned first: a set top bit of the int would otherwise be extended into the upper
    // half of the 64-bit field, where openat2 refuses unknown flags. Below, O_TMPFILE is compared
    // as a whole because its value includes the O_DIRECTORY bit.
    how.flags = static_cast<uint64_t>(static_cast<unsigned>(flags));
    // open_how refuses a mode unless the call may make a file.
    how.mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
    how.resolve = resolve;
    return static_cast<int>(::syscall(SYS_openat2, dir_fd, path.C_str(), &how, sizeof how));
}
ssize_t Read(int fd, void* buf, size_t n) { KX_SEAM_IO(Read, n, fd); return ::read(fd, buf, n); }
// Pread counts as Read, and Pwrite as Write, so a plan's nth runs over both forms together.
ssize_t Pread(int fd, void* buf, size_t n, off_t at) { KX_SEAM_IO(Read, n, fd); return ::pread(fd, buf, n, at); }
ssize_t Write(int fd, const void* buf, size_t n) {
    KX_SEAM_IO(Write, n, fd);
    KX_LOG_FD("write", fd);
    return ::write(fd, buf, n);
}
ssize_t Pwrite(int fd, const void* buf, size_t n, off_t at) {
    KX_SEAM_IO(Write, n, fd);
    KX_LOG_FD("write", fd);
    return ::pwrite(fd, buf, n, at);
}
// A sync is matched to a fault bound to a path by the path its file was opened at.
#define KX_SEAM_SYNC(fd_)                                                   \
    const Watched_call watched_(Call::Fsync, Call_marks{.fd = (fd_)});      \
    do {                                                                    \
        int fault_err_ = 0;                                                 \
        if (Check(Call::Fsync, &fault_err_, nullptr, fd_) == Verdict::Fail) { \
            errno = fault_err_;                                             \
            return -1;                                                      \
        }                                                                   \
    } while (0)
// The three syncs share the Fsync kind in a plan, while the log keeps their names apart.
int Fsync(int fd) { KX_SEAM_SYNC(fd); KX_LOG_FD("fsync", fd); return ::fsync(fd); }
int Fdatasync(int fd) { KX_SEAM_SYNC(fd); KX_LOG_FD("fdatasync", fd); return ::fdatasync(fd); }
// Unlike the two above, this hands Check no descriptor, so a fault bound to a path does not match
// it; one counted by kind does.
int Syncfs(int fd) { KX_SEAM_FD(Fsync, -1, fd); KX_LOG_FD("syncfs", fd); return ::syncfs(fd); }
// Asks for write-out of the range to begin without waiting for it to end. It can't replace Fsync:
// file metadata is not written by it.
int Start_writeback(int fd, off_t at, off_t n) { return ::sync_file_range(fd, at, n, SYNC_FILE_RANGE_WRITE); }
// posix_fadvise answers the error number itself and leaves errno alone, unlike the -1 of the
// wrappers around it.
int Fadvise(int fd, off_t at, off_t n, int advice) { return ::posix_fadvise(fd, at, n, advice); }
// A failed close still releases the descriptor on Linux; the plan's failure does too.
int Close(int fd) {
    const Watched_call watched(Call::Close, Call_marks{.fd = fd});
    int err = 0;
    if (Check(Call::Close, &err) == Verdict::Fail) {
        ::close(fd);
        // Set after the real close, which may write errno itself.
        errno = err;
        return -1;
    }
    return ::close(fd);
}
int Rename(Path_arg from, Path_arg to) {
    KX_NO_NUL(from, -1);
    KX_NO_NUL(to, -1);
    KX_SEAM_AT2(Rename, -1, AT_FDCWD, from.C_str(), AT_FDCWD, to.C_str());
    KX_LOG_AT("rename", AT_FDCWD, from.C_str(), AT_FDCWD, to.C_str());
    return ::rename(from.C_str(), to.C_str());
}
int Renameat2(int from_dir, Path_arg from, int to_dir, Path_arg to, unsigned flags) {
    KX_NO_NUL(from, -1);
    KX_NO_NUL(to, -1);
    KX_SEAM_AT2(Rename, -1, from_dir, from.C_str(), to_dir, to.C_str());
    // Logged as "rename" whatever the flags say, so an exchange of two names looks the same as a
    // plain rename.
    KX_LOG_AT("rename", from_dir, from.C_str(), to_dir, to.C_str());
    return ::renameat2(from_dir, from.C_str(), to_dir, to.C_str(), flags);
}
int Unlink(Path_arg path) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Unlink, -1, AT_FDCWD, path.C_str(), false);
    // There is no second path: At_path turns the null into an empty text for the entry's "to".
    KX_LOG_AT("unlink", AT_FDCWD, path.C_str(), AT_FDCWD, nullptr);
    return ::unlink(path.C_str());
}
int Unlinkat(int dir_fd, Path_arg path, int flags) {
    KX_NO_NUL(path, -1);
    // Removing a folder counts as rmdir, so a plan can fail either on its own.
    const Watched_call watched((flags & AT_REMOVEDIR) ? Call::Rmdir : Call::Unlink,
                               Call_marks{.path = path.C_str(), .dir_fd = dir_fd, .follows = false});
    int err = 0;
    // The path goes into the check and the descriptor does not, so a bound fault looks at the name
    // as the caller gave it.
    if (Check((flags & AT_REMOVEDIR) ? Call::Rmdir : Call::Unlink, &err, path.C_str()) == Verdict::Fail) {
        errno = err;
        return -1;
    }
    KX_LOG_AT((flags & AT_REMOVEDIR) ? "rmdir" : "unlink", dir_fd, path.C_str(), AT_FDCWD, nullptr);
    return ::unlinkat(dir_fd, path.C_str(), flags);
}
int Mkdir(Path_arg path, mode_t mode) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Mkdir, -1, AT_FDCWD, path.C_str(), false);
    return ::mkdir(path.C_str(), mode);
}
int Mkdirat(int dir_fd, Path_arg path, mode_t mode) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Mkdir, -1, dir_fd, path.C_str(), false);
    return ::mkdirat(dir_fd, path.C_str(), mode);
}
int Rmdir(Path_arg path) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Rmdir, -1, AT_FDCWD, path.C_str(), false);
    KX_LOG_AT("rmdir", AT_FDCWD, path.C_str(), AT_FDCWD, nullptr);
    return ::rmdir(path.C_str());
}
bool Mkdtemp(std::string& templ) {
    KX_NO_NUL(Path_arg(templ), false);
    const Watched_call watched_(Call::Mkdir, Call_marks{.path = templ.c_str(), .dir_fd = AT_FDCWD, .follows = false});
    // No path is passed, so faults bound to a path do not match. mkdtemp then writes the name it
    // chose over the trailing XXXXXX of templ, in the caller's string.
    KX_SEAM_FAIL(false, Check(Call::Mkdir, &fault_err_));
    return ::mkdtemp(templ.data()) != nullptr;
}
int Chdir(Path_arg path) {
    KX_NO_NUL(path, -1);
    // Counted as an open: a plan for "open" can fail a change of folder too.
    KX_SEAM_AT(Open, -1, path.C_str());
    return ::chdir(path.C_str());
}
int Chown(Path_arg path, uid_t uid, gid_t gid) {
    KX_NO_NUL(path, -1);
    KX_SEAM_AT(Chown, -1, path.C_str());
    return ::chown(path.C_str(), uid, gid);
}
int Lchown(Path_arg path, uid_t uid, gid_t gid) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Chown, -1, AT_FDCWD, path.C_str(), false);
    return ::lchown(path.C_str(), uid, gid);
}
// The descriptor goes to the watch and not to the fault check, so a fault bound to a path leaves
// this call alone.
int Fchown(int fd, uid_t uid, gid_t gid) { KX_SEAM_FD(Chown, -1, fd); return ::fchown(fd, uid, gid); }
int Fchownat(int dir_fd, Path_arg path, uid_t uid, gid_t gid, int flags) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Chown, -1, dir_fd, path.C_str(), At_follows(flags));
    return ::fchownat(dir_fd, path.C_str(), uid, gid, flags);
}
int Chmod(Path_arg path, mode_t mode) {
    KX_NO_NUL(path, -1);
    KX_SEAM_AT(Chmod, -1, path.C_str());
    return ::chmod(path.C_str(), mode);
}
int Fchmod(int fd, mode_t mode) { KX_SEAM_FD(Chmod, -1, fd); return ::fchmod(fd, mode); }
int Fchmodat(int dir_fd, Path_arg path, mode_t mode, int flags) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Chmod, -1, dir_fd, path.C_str(), At_follows(flags));
    return ::fchmodat(dir_fd, path.C_str(), mode, flags);
}
int Utimensat(int dir_fd, Path_arg path, const struct timespec times[2], int flags) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Utimens, -1, dir_fd, path.C_str(), At_follows(flags));
    return ::utimensat(dir_fd, path.C_str(), times, flags);
}
int Futimens(int fd, const struct timespec times[2]) { KX_SEAM_FD(Utimens, -1, fd); return ::futimens(fd, times); }
ssize_t Copy_file_range(int fd_in, off_t* off_in, int fd_out, off_t* off_out, size_t n, unsigned flags) {
    // A bound fault is matched by the file read from, while the log shows the file written to.
    // Short halves n, so a caller has to go on from the number of bytes answered.
    KX_SEAM_IO2(Copy_range, n, fd_in, fd_out);
    KX_LOG_FD("copy_file_range", fd_out);
    return ::copy_file_range(fd_in, off_in, fd_out, off_out, n, flags);
}
int Statx(int dir_fd, Path_arg path, int flags, unsigned mask, struct statx* out) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Stat, -1, dir_fd, path.C_str(), At_follows(flags));
    return ::statx(dir_fd, path.C_str(), flags, mask, out);
}
int Fstat(int fd, struct stat* out) { KX_SEAM_FD(Stat, -1, fd); return ::fstat(fd, out); }
int Fstatat(int dir_fd, Path_arg path, struct stat* out, int flags) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Stat, -1, dir_fd, path.C_str(), At_follows(flags));
    return ::fstatat(dir_fd, path.C_str(), out, flags);
}
// On success the stream owns fd and Closedir closes it. On failure, the plan's included, fd still
// belongs to the caller.
DIR* Fdopendir(int fd) { KX_SEAM_FD(Open, nullptr, fd); return ::fdopendir(fd); }
DIR* Opendir(Path_arg path) {
    KX_NO_NUL(path, nullptr);
    KX_SEAM_AT(Open, nullptr, path.C_str());
    return ::opendir(path.C_str());
}
// A folder's entries are read by the descriptor it is open on: a fault bound
// to a path reaches the listing of that folder alone.
#define KX_SEAM_LIST(fail_value, fd_)                                         \
    const Watched_call watched_(Call::Readdir, Call_marks{.fd = (fd_)});      \
    do {                                                                      \
        int fault_err_ = 0;                                                   \
        if (Check(Call::Readdir, &fault_err_, nullptr, fd_) == Verdict::Fail) { \
            errno = fault_err_;                                               \
            return fail_value;                                                \
        }                                                                     \
    } while (0)
struct dirent* Readdir(DIR* d) {
    KX_SEAM_LIST(nullptr, d != nullptr ? ::dirfd(d) : -1);
    // readdir answers null both at the end and on an error and sets errno just for the error, so 0
    // beforehand lets the caller tell them apart.
    errno = 0;
    return ::readdir(d);
}
int Closedir(DIR* d) { return ::closedir(d); }
// Shares the Readdir kind, but one call fills a buffer with many entries: nth 3 means the third
// buffer here and the third entry in Readdir.
ssize_t Getdents64(int fd, void* buf, size_t n) {
    KX_SEAM_LIST(-1, fd);
    return ::getdents64(fd, buf, n);
}
int Ftruncate(int fd, off_t size) { KX_SEAM_FD(Truncate, -1, fd); return ::ftruncate(fd, size); }
int Link(Path_arg from, Path_arg to) {
    KX_NO_NUL(from, -1);
    KX_NO_NUL(to, -1);
    KX_SEAM_AT2(Link, -1, AT_FDCWD, from.C_str(), AT_FDCWD, to.C_str());
    KX_LOG_AT("link", AT_FDCWD, from.C_str(), AT_FDCWD, to.C_str());
    return ::link(from.C_str(), to.C_str());
}
int Linkat(int from_dir, Path_arg from, int to_dir, Path_arg to, int flags) {
    KX_NO_NUL(from, -1);
    KX_NO_NUL(to, -1);
    KX_SEAM_AT2(Link, -1, from_dir, from.C_str(), to_dir, to.C_str());
    KX_LOG_AT("link", from_dir, from.C_str(), to_dir, to.C_str());
    return ::linkat(from_dir, from.C_str(), to_dir, to.C_str(), flags);
}
int Symlink(Path_arg target, Path_arg path) {
    KX_NO_NUL(target, -1);
    KX_NO_NUL(path, -1);
    // The target is stored as text and not looked up, so the watch and the fault plan see just the
    // place of the new link.
    KX_SEAM_PATH(Symlink, -1, AT_FDCWD, path.C_str(), false);
    return ::symlink(target.C_str(), path.C_str());
}
int Symlinkat(Path_arg target, int dir_fd, Path_arg path) {
    KX_NO_NUL(target, -1);
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Symlink, -1, dir_fd, path.C_str(), false);
    return ::symlinkat(target.C_str(), dir_fd, path.C_str());
}
ssize_t Readlink(Path_arg path, char* buf, size_t n) {
    KX_NO_NUL(path, -1);
    // Reading a link counts as a stat. The answer has no closing NUL, and a length equal to n may
    // mean that the text was cut.
    KX_SEAM_PATH(Stat, -1, AT_FDCWD, path.C_str(), false);
    return ::readlink(path.C_str(), buf, n);
}
ssize_t Readlinkat(int dir_fd, Path_arg path, char* buf, size_t n) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Stat, -1, dir_fd, path.C_str(), false);
    return ::readlinkat(dir_fd, path.C_str(), buf, n);
}
int Mknodat(int dir_fd, Path_arg path, mode_t mode, dev_t dev) {
    KX_NO_NUL(path, -1);
    // Shares the Mkdir kind, so a plan's "mkdir" covers special files made here as well.
    KX_SEAM_PATH(Mkdir, -1, dir_fd, path.C_str(), false);
    return ::mknodat(dir_fd, path.C_str(), mode, dev);
}
int Flock(int fd, int op) { KX_SEAM_FD(Lock, -1, fd); return ::flock(fd, op); }
// Both lock families count as Lock. A blocking request can wait long for another holder, and the
// watch shows the descriptor meanwhile.
int Fcntl_lock(int fd, int cmd, struct flock* lock) { KX_SEAM_FD(Lock, -1, fd); return ::fcntl(fd, cmd, lock); }
int Faccessat(int dir_fd, Path_arg path, int mode, int flags) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Stat, -1, dir_fd, path.C_str(), At_follows(flags));
    return ::faccessat(dir_fd, path.C_str(), mode, flags);
}
bool Realpath(Path_arg path, std::string& out) {
    KX_NO_NUL(path, false);
    KX_SEAM_AT(Stat, false, path.C_str());
    // Given a null buffer, realpath allocates the answer, which is freed below once copied. On
    // failure out keeps its old value.
    char* r = ::realpath(path.C_str(), nullptr);
    if (r == nullptr) return false;
    out = r;
    std::free(r);
    return true;
}
int Statfs(Path_arg path, struct statfs* out) {
    KX_NO_NUL(path, -1);
    KX_SEAM_AT(Statvfs, -1, path.C_str());
    return ::statfs(path.C_str(), out);
}
int Fstatfs(int fd, struct statfs* out) {
    KX_SEAM_FD(Statvfs, -1, fd);
    return ::fstatfs(fd, out);
}
int Inotify_init1(int flags) { return ::inotify_init1(flags); }
int Inotify_add_watch(int fd, Path_arg path, uint32_t mask) {
    KX_NO_NUL(path, -1);
    // Adding a watch looks the path up, so it counts as a stat.
    KX_SEAM_AT(Stat, -1, path.C_str());
    return ::inotify_add_watch(fd, path.C_str(), mask);
}
int Statvfs(Path_arg path, struct statvfs* out) {
    KX_NO_NUL(path, -1);
    KX_SEAM_AT(Statvfs, -1, path.C_str());
    return ::statvfs(path.C_str(), out);
}
ssize_t Getxattr(Path_arg path, const char* name, void* value, size_t n) {
    KX_NO_NUL(path, -1);
    KX_SEAM_AT(Xattr, -1, path.C_str());
    return ::getxattr(path.C_str(), name, value, n);
}
ssize_t Lgetxattr(Path_arg path, const char* name, void* value, size_t n) {
    KX_NO_NUL(path, -1);
    // The link's own attribute is meant, so the watch is told that no link at the end is followed;
    // Getxattr above reads that of the link's target.
    KX_SEAM_PATH(Xattr, -1, AT_FDCWD, path.C_str(), false);
    return ::lgetxattr(path.C_str(), name, value, n);
}
int Setxattr(Path_arg path, const char* name, const void* value, size_t n, int flags) {
    KX_NO_NUL(path, -1);
    KX_SEAM_AT(Xattr, -1, path.C_str());
    return ::setxattr(path.C_str(), name, value, n, flags);
}
int Lsetxattr(Path_arg path, const char* name, const void* value, size_t n, int flags) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Xattr, -1, AT_FDCWD, path.C_str(), false);
    return ::lsetxattr(path.C_str(), name, value, n, flags);
}
int Removexattr(Path_arg path, const char* name) {
    KX_NO_NUL(path, -1);
    KX_SEAM_AT(Xattr, -1, path.C_str());
    return ::removexattr(path.C_str(), name);
}
ssize_t Flistxattr(int fd, char* list, size_t n) { KX_SEAM_FD(Xattr, -1, fd); return ::flistxattr(fd, list, n); }
ssize_t Fgetxattr(int fd, const char* name, void* value, size_t n) {
    KX_SEAM_FD(Xattr, -1, fd);
    return ::fgetxattr(fd, name, value, n);
}
int Fsetxattr(int fd, const char* name, const void* value, size_t n, int flags) {
    KX_SEAM_FD(Xattr, -1, fd);
    return ::fsetxattr(fd, name, value, n, flags);
}
int Fremovexattr(int fd, const char* name) { KX_SEAM_FD(Xattr, -1, fd); return ::fremovexattr(fd, name); }
int Ficlone(int out, int in) {
    // fd marks the source and fd2 the target, the same order as for the copies above, although the
    // arguments come the other way round.
    const Watched_call watched_(Call::Clone, Call_marks{.fd = in, .fd2 = out});
    KX_SEAM_FAIL(-1, Check(Call::Clone, &fault_err_));
    KX_LOG_FD("ficlone", out);
    // FICLONE from linux/fs.h, which clashes with sys/mount.h.
    constexpr unsigned long kFiclone = _IOW(0x94, 9, int);
    return ::ioctl(out, kFiclone, in);
}
ssize_t Sendfile(int out, off_t out_at, int in, off_t* in_at, size_t n) {
    KX_SEAM_IO2(Copy_range, n, in, out);
    KX_LOG_FD("sendfile", out);
    // sendfile writes at the position of out, so it is set first. This moves the position shared
    // by everyone who uses out; calls that write through the same open file must not overlap this
    // one.
    if (::lseek(out, out_at, SEEK_SET) < 0) return -1;
    return ::sendfile(out, in, in_at, n);
}

int Look_stat(Path_arg path, struct stat* out, int flags) {
    KX_NO_NUL(path, -1);
    // Lookups made through the Look functions have a kind of their own, so a plan for "stat" or
    // its counts is not disturbed by them.
    KX_SEAM_PATH(Look, -1, AT_FDCWD, path.C_str(), At_follows(flags));
    return ::fstatat(AT_FDCWD, path.C_str(), out, flags);
}
ssize_t Look_readlink(Path_arg path, char* buf, size_t n) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Look, -1, AT_FDCWD, path.C_str(), false);
    return ::readlink(path.C_str(), buf, n);
}

namespace {
// The path's last name itself (O_PATH | O_NOFOLLOW), no link on the way:
// the descriptor, -1 with errno; -2 where openat2 can't be had.
int Open_walked(const char* path, int flags = 0) {
    struct open_how how {};
    // O_PATH opens the name without its content, so it needs no read permission on the file and
    // does not wait on a pipe or device. With O_NOFOLLOW a link at the end is itself what is
    // opened.
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC | flags;
    // A link in the middle of the path makes the call fail instead of leading elsewhere.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
    // ENOSYS comes from a kernel without openat2, and a system call filter may answer EPERM. Both
    // become -2, which tells the caller to use the older call; other errors stay -1 with errno.
    return fd < 0 && (errno == ENOSYS || errno == EPERM) ? -2 : fd;
}

// For use between a failing call and its caller: close may write errno and hide the reason of the
// failure.
void Close_keeping_errno(int fd) {
    const int e = errno;
    ::close(fd);
    errno = e;
}
}  // namespace

int Look_lstat_walked(Path_arg path, struct stat* out) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Look, -1, AT_FDCWD, path.C_str(), false);
    const int fd = Open_walked(path.C_str());
    // The older call leaves the last name unfollowed too, but it does go through links on the way.
    if (fd == -2) return ::fstatat(AT_FDCWD, path.C_str(), out, AT_SYMLINK_NOFOLLOW);
    if (fd < 0) return -1;
    const int r = ::fstat(fd, out);
    Close_keeping_errno(fd);
    return r;
}
ssize_t Look_readlink_walked(Path_arg path, char* buf, size_t n) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Look, -1, AT_FDCWD, path.C_str(), false);
    const int fd = Open_walked(path.C_str());
    if (fd == -2) return ::readlink(path.C_str(), buf, n);
    if (fd < 0) return -1;
    // With an empty name readlinkat reads the link that the descriptor itself stands for, so the
    // path is not walked a second time.
    const ssize_t r = ::readlinkat(fd, "", buf, n);
    Close_keeping_errno(fd);
    return r;
}

int Look_open_walked_folder(Path_arg path) {
    KX_NO_NUL(path, -1);
    KX_SEAM_PATH(Look, -1, AT_FDCWD, path.C_str(), false);
    // O_DIRECTORY refuses anything but a folder, a link to one included. The descriptor is an
    // O_PATH one: it serves as dir_fd for Look_lstat_at but can't be listed, and the caller gives
    // it back with Look_close.
    const int fd = Open_walked(path.C_str(), O_DIRECTORY);
    return fd == -2 ? ::open(path.C_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : fd;
}
int Look_lstat_at(int dir_fd, Path_arg name, struct stat* out) {
    KX_NO_NUL(name, -1);
    KX_SEAM_PATH(Look, -1, dir_fd, name.C_str(), false);
    return ::fstatat(dir_fd, name.C_str(), out, AT_SYMLINK_NOFOLLOW);
}
void Look_close(int fd) {
    // Takes a failed open's -1 without harm, so a caller can close on one common way out and still
    // read errno.
    if (fd >= 0) Close_keeping_errno(fd);
}

bool Look_realpath(Path_arg path, std::string& out) {
    KX_NO_NUL(path, false);
    KX_SEAM_AT(Look, false, path.C_str());
    char* r = ::realpath(path.C_str(), nullptr);
    if (r == nullptr) return false;
    out = r;
    std::free(r);
    return true;
}

// Acts on the calling thread alone; null ends the watching. A call already running keeps the watch
// it began with.
void Call_watch_here(Call_watch* watch) { t_watch = watch; }

int Fd_mount_id(int fd) {
    if (fd < 0) return -1;
    // procfs answers from the open file's own record: no file system is asked.
    const int info = ::open(("/proc/self/fdinfo/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (info < 0) return -1;
    // One byte less is read than the buffer holds, leaving room for the NUL that strstr needs.
    char buf[512];
    const ssize_t n = ::read(info, buf, sizeof buf - 1);
    ::close(info);
    if (n <= 0) return -1;
    buf[n] = 0;
    const char* at = std::strstr(buf, "mnt_id:");
    // "mnt_id:" has seven characters and atoi skips the blank after it: "mnt_id:\t29" gives 29.
    return at ? std::atoi(at + 7) : -1;
}

namespace {
// A path a call was given, made absolute by its folder ("" when that can't be told).
std::string Absolute_call_path(const std::string& path, int dir_fd) {
    if (path.empty() || path.front() == '/') return path;
    std::string base;
    // Folder and descriptors are shared by the process's threads, so this also works for a path
    // that another thread's call was given.
    if (dir_fd == AT_FDCWD) {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return std::string();
        base = cwd;
    } else if (dir_fd >= 0) {
        base = Fd_path(dir_fd);
    }
    // A folder that is neither the current one nor a descriptor leaves base empty, and Fd_path's
    // "fd 7" does not start with "/". Both mean that the place is unknown, and a guess would name
    // a wrong path.
    if (base.empty() || base.front() != '/') return std::string();
    return base + "/" + path;
}
}  // namespace

// Collects what the watched call works on: mount ids for descriptors, absolute paths for names. It
// is meant to be read while the call may be stuck, so it takes descriptors from the atomics and
// turns to /proc for them.
Call_seen Call_watch_seen(Call_watch& watch) {
    Call_seen seen;
    for (const int fd : {watch.fd.load(std::memory_order_relaxed), watch.fd2.load(std::memory_order_relaxed)}) {
        if (fd < 0) continue;
        // The mount id is preferred over the path, which is looked up just when fdinfo gives no
        // id. Something without an absolute path, such as a pipe, is left out.
        const int id = Fd_mount_id(fd);
        if (id >= 0) {
            seen.mount_ids.push_back(id);
            continue;
        }
        const std::string p = Fd_path(fd);
        if (!p.empty() && p.front() == '/') seen.paths.push_back(p);
    }
    std::string path, path2;
    int dir_fd = kCall_dir_unknown, dir_fd2 = kCall_dir_unknown;
    {
        // The fields are copied and the lock is released before paths are made absolute; the
        // watched thread needs the same lock to begin its next call.
        std::lock_guard<std::mutex> l(watch.path_lock);
        path = watch.path;
        dir_fd = watch.dir_fd;
        path2 = watch.path2;
        dir_fd2 = watch.dir_fd2;
        seen.follows = watch.follows;
    }
    for (const auto& [p, dir] : {std::pair{&path, dir_fd}, std::pair{&path2, dir_fd2}}) {
        std::string whole = Absolute_call_path(*p, dir);
        if (!whole.empty()) seen.paths.push_back(std::move(whole));
    }
    return seen;
}
// A counter and not a flag, so scopes may nest: turns come back when the outermost one ends.
No_turn_here::No_turn_here() { ++t_no_turn; }
No_turn_here::~No_turn_here() { --t_no_turn; }

}  // namespace kx_os
