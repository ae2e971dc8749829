#include "base/system/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/files/files.h"
#include "base/system/os_calls.h"
#include "base/threads/job.h"
#include "runtime/exceptions.h"

extern char** environ;

// glibc 2.36's <sys/pidfd.h> lacks C linkage in C++, and its <sys/wait.h>
// lacks P_PIDFD: the system calls are made directly. Kernels without them
// answer ENOSYS, and the process is then tracked as an unreaped child.
#ifndef P_PIDFD
#define P_PIDFD 3
#endif

KX_DEFINE(C_Process)
KX_DEFINE(C_NATIVE_process)

namespace {

using Argv = std::vector<std::string>;

// ---- parameter texts ----------------------------------------------------

bool Is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Splitter {
    std::string_view text;
    size_t i = 0;
    DynAStr out;
    std::string arg;
    bool have_arg = false;  // an argument has begun (also an empty "" one)

    void Flush() {
        if (have_arg) out.Append(Str(arg));
        arg.clear();
        have_arg = false;
    }
    void Single_quoted() {
        for (++i; i < text.size() && text[i] != '\''; ++i) arg += text[i];
        ++i;  // the closing quote (or the end)
    }
    void Double_quoted() {
        for (++i; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
            arg += text[i];
        }
        ++i;
    }
    void Plain() {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            const char n = text[i + 1];
            if (n == '"' || n == '\'' || n == '\\' || Is_blank(n)) ++i;
        }
        arg += text[i++];
    }
    DynAStr Run() {
        while (i < text.size()) {
            const char c = text[i];
            if (Is_blank(c)) {
                Flush();
                ++i;
                continue;
            }
            have_arg = true;
            if (c == '\'')
                Single_quoted();
            else if (c == '"')
                Double_quoted();
            else
                Plain();
        }
        Flush();
        return out;
    }
};

bool Needs_no_quotes(std::string_view a) {
    if (a.empty()) return false;
    for (unsigned char c : a) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
                        c == '-' || c == '_' || c == '.' || c == '/' || c == ',' || c == ':' || c == '=' ||
                        c == '+' || c == '@' || c == '%';
        if (!ok) return false;
    }
    return true;
}

// ---- programs and paths ------------------------------------------------

bool Exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && kx_os::Fstatat(AT_FDCWD, path, &st, 0) == 0;
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return path;
    return std::string(buf) + "/" + path;
}

// "scheme:..." with a scheme of letters, digits, "+", "-" or "." (RFC 3986).
bool Looks_like_url(std::string_view s) {
    const size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    for (size_t k = 0; k < colon; ++k) {
        const char c = s[k];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (k > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    return true;
}

// The words after the first.
DynAStr Rest_of(const DynAStr& words) {
    DynAStr rest;
    for (int64_t k = 1; k < words.Count(); ++k) rest.Append(words.Get(k));
    return rest;
}

Argv To_argv(const DynAStr& a) {
    Argv v;
    for (int64_t k = 0; k < a.Count(); ++k) v.push_back(a.Get(k).Text());
    return v;
}

// ---- spawning -----------------------------------------------------------

enum class Stream { inherit, null, pipe };

struct Spawn_setup {
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    Spawn_setup() {
        posix_spawn_file_actions_init(&fa);
        posix_spawnattr_init(&attr);
    }
    ~Spawn_setup() {
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
    }
    void Route(int fd, Stream s, int pipe_w) {
        if (s == Stream::null) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", O_WRONLY, 0);
        if (s == Stream::pipe) posix_spawn_file_actions_adddup2(&fa, pipe_w, fd);
    }
    // Signals the parent ignores or blocks must not reach the program so.
    void Clean_signals() {
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int s : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM})
            sigaddset(&defaults, s);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
};

// Starts argv[0] (searched on PATH when it holds no "/"); answers the pid, or
// -1 with the reason in `error` (an errno code).
// What a start with options adds: the standard output into a descriptor, a session of its own.
struct Spawn_extra {
    int out_fd = -1;
    int err_fd = -1;
    bool new_session = false;
};

pid_t Spawn(const Argv& argv, Stream out, Stream err, int pipe_w = -1, int* error = nullptr,
            const std::string& work_dir = std::string(), const Spawn_extra& extra = Spawn_extra()) {
    if (argv.empty() || argv[0].empty()) {
        if (error) *error = ENOENT;
        return -1;
    }
    Spawn_setup s;
    // Only the child changes folder: our own current folder is shared by every thread.
    if (!work_dir.empty()) posix_spawn_file_actions_addchdir_np(&s.fa, work_dir.c_str());
    posix_spawn_file_actions_addopen(&s.fa, 0, "/dev/null", O_RDONLY, 0);
    s.Route(1, out, pipe_w);
    s.Route(2, err, pipe_w);
    if (extra.out_fd >= 0) posix_spawn_file_actions_adddup2(&s.fa, extra.out_fd, 1);
    if (extra.err_fd >= 0) posix_spawn_file_actions_adddup2(&s.fa, extra.err_fd, 2);
    // Nothing else of ours leaks into the program.
    posix_spawn_file_actions_addclosefrom_np(&s.fa, 3);
    s.Clean_signals();
    if (extra.new_session) {
        short flags = 0;
        posix_spawnattr_getflags(&s.attr, &flags);
        posix_spawnattr_setflags(&s.attr, static_cast<short>(flags | POSIX_SPAWN_SETSID));
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // glibc's posix_spawnp hands a file the kernel can't run (ENOEXEC) to no
    // shell: the error comes back, and the caller decides.
    const int rc = posix_spawnp(&pid, args[0], &s.fa, &s.attr, args.data(), environ);
    if (error) *error = rc;
    return rc == 0 ? pid : -1;
}

int Wait_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Programs nobody waits for are still reaped, so they leave no zombie: one
// job looks after them all, on a lane of its own, while any is left.
struct Reap_state {
    std::mutex lock;
    std::vector<pid_t> unreaped;
    bool reaping = false;
};
// Never destroyed: the reaper job may still be running while the process
// exits and its static destructors run.
Reap_state& Reaping() {
    static Reap_state* const state = new Reap_state;
    return *state;
}

void Reap_unreaped(Job_context<int>& c) {
    Reap_state& r = Reaping();
    while (true) {
        {
            std::lock_guard<std::mutex> l(r.lock);
            std::erase_if(r.unreaped, [](pid_t pid) {
                int status = 0;
                pid_t got;
                while ((got = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
                }
                return got != 0;  // reaped, or not ours to wait for
            });
            // At the program's end the rest are left: they are reaped with it.
            if (r.unreaped.empty() || c.Stop_requested()) {
                r.reaping = false;
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void Reap_in_background(pid_t pid) {
    Reap_state& r = Reaping();
    std::lock_guard<std::mutex> l(r.lock);
    try {
        r.unreaped.push_back(pid);
        if (r.reaping) return;
        (void)Job<int>::Start(Job_lane_named("reaper"), [](Job_context<int>& c) { Reap_unreaped(c); });
        r.reaping = true;
    } catch (const std::exception& e) {
        // No job to be had: the zombie stays until we exit; nothing else is lost.
        Error_log_add(e);
    }
}

// ---- the shell start ----------------------------------------------------

void Note_not_found(std::string_view what) {
    Error_log_add_line("Run_program", "not found: " + std::string(what));
}

// xdg-open with the document, folder or URL; empty when there is no opener.
Argv Opener_argv(const Str& file) {
    const std::string opener = Program_find("xdg-open").Text();
    if (opener.empty()) return {};
    // An absolute path, so a name with a leading "-" is never an option.
    return {opener, Exists(file.Text()) ? Absolute(file.Text()) : file.Text()};
}

Argv Elevate(Argv argv, bool elevated) {
    if (!elevated || argv.empty()) return argv;
    const std::string pkexec = Program_find("pkexec").Text();
    if (pkexec.empty()) return {};
    argv.insert(argv.begin(), pkexec);
    return argv;
}

// What `Run_program_shell` runs for a file: the program itself, or xdg-open
// with the document, folder or URL; empty when it is none of these.
Argv Shell_argv(const Str& file, const Argv& args) {
    const std::string program = Program_find(file).Text();
    if (!program.empty()) {
        Argv argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    if (Exists(file.Text()) || Looks_like_url(file.View())) return Opener_argv(file);
    return {};
}

pid_t Shell_spawn(const Str& file, const Argv& args, bool visible, bool elevated,
                  const std::string& work_dir = std::string(), const Spawn_extra& extra = Spawn_extra()) {
    const Stream s = visible ? Stream::inherit : Stream::null;
    const Argv argv = Shell_argv(file, args);
    if (argv.empty()) {
        Note_not_found(file.View());
        return -1;
    }
    int error = 0;
    const pid_t pid = Spawn(Elevate(argv, elevated), s, s, -1, &error, work_dir, extra);
    // A file that looked like a program but is none to the kernel (a foreign
    // binary, a script for another system) is a document after all.
    if (pid < 0 && error == ENOEXEC && Exists(file.Text()))
        return Spawn(Elevate(Opener_argv(file), elevated), s, s, -1, nullptr, work_dir, extra);
    return pid;
}

Argv Capture_argv(const Str& program, const Argv& rest) {
    Argv argv{program.Text()};
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
}

// Output kept by one capture; what comes after is read and dropped, so the
// program is never stopped by a full pipe.
int64_t g_capture_limit = int64_t{64} << 20;

// The pipe's reader: keeps up to the limit and counts the rest.
struct Capture_sink {
    std::string text;
    int64_t dropped = 0;
    int64_t limit;
    // Reads what is there now (all of it, or `only` bytes when that is >= 0);
    // false at the end of the pipe or on an error.
    bool Read_available(int fd, int64_t only = -1) {
        char buf[65536];
        while (only != 0) {
            const size_t want = only < 0 ? sizeof buf : static_cast<size_t>(std::min<int64_t>(only, sizeof buf));
            const ssize_t n = read(fd, buf, want);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno == EAGAIN;
            if (n == 0) return false;
            Keep(buf, static_cast<size_t>(n));
            if (only > 0) only -= n;
        }
        return true;
    }
    void Keep(const char* p, size_t n) {
        const int64_t room = std::max<int64_t>(0, limit - static_cast<int64_t>(text.size()));
        const size_t kept = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(n)));
        text.append(p, kept);
        dropped += static_cast<int64_t>(n - kept);
    }
};

// True once the child has ended (it stays unreaped: the pid remains ours).
bool Child_ended(pid_t pid) {
    siginfo_t si{};
    return waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) != 0 || si.si_pid != 0;
}

// Reads the pipe until the child ends, then takes what is in the pipe at
// that moment. A grandchild that keeps the write end open (a program started
// in the background) does not hold the caller up.
void Read_until_child_ends(pid_t pid, int fd, Capture_sink& sink) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0u));
    bool pipe_open = true;
    for (bool ended = false; !ended;) {
        pollfd p[2];
        int n = 0, pipe_at = -1, pid_at = -1;
        if (pipe_open) p[pipe_at = n++] = {fd, POLLIN, 0};
        if (pidfd >= 0) p[pid_at = n++] = {pidfd, POLLIN, 0};
        if (n == 0) break;  // no pidfd, and every writer is gone: the wait reaps the child
        // Without a pidfd (an old kernel) the child is looked at every 50 ms.
        const int r = poll(p, static_cast<nfds_t>(n), pidfd >= 0 ? -1 : 50);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        if (pipe_at >= 0 && p[pipe_at].revents != 0) pipe_open = sink.Read_available(fd);
        ended = pid_at >= 0 ? (p[pid_at].revents & POLLIN) != 0 : Child_ended(pid);
    }
    if (pidfd >= 0) close(pidfd);
    int queued = 0;
    if (pipe_open && ioctl(fd, FIONREAD, &queued) == 0 && queued > 0) sink.Read_available(fd, queued);
}

Str Capture(const Argv& argv, int32_t flags, int32_t* exit_code = nullptr) {
    if (exit_code) *exit_code = -1;
    const Stream out = (flags & kCapture_stdout) ? Stream::pipe : Stream::null;
    const Stream err = (flags & kCapture_stderr) ? Stream::pipe : Stream::null;
    if (out != Stream::pipe && err != Stream::pipe) {
        const pid_t pid = flags == 0 ? Spawn(argv, Stream::inherit, Stream::inherit) : Spawn(argv, out, err);
        if (pid <= 0) Note_not_found(argv.empty() ? std::string_view() : std::string_view(argv[0]));
        const int code = pid > 0 ? Wait_child(pid) : -1;
        if (exit_code) *exit_code = code;
        return Str();
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return Str();
    const pid_t pid = Spawn(argv, out, err, fds[1]);
    close(fds[1]);  // the child (and whatever it starts) holds the only write ends now
    Capture_sink sink{std::string(), 0, g_capture_limit};
    if (pid > 0) {
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        Read_until_child_ends(pid, fds[0], sink);
        const int code = Wait_child(pid);
        if (exit_code) *exit_code = code;
    } else {
        Note_not_found(argv.empty() ? std::string_view() : std::string_view(argv[0]));
    }
    close(fds[0]);
    if (sink.dropped > 0)
        Error_log_add_line("Run_capture_output", "the output of " + argv[0] + " was cut at " +
                                                     std::to_string(sink.limit) + " bytes (" +
                                                     std::to_string(sink.dropped) + " more bytes dropped)");
    return Str(std::move(sink.text));
}

}  // namespace

// ---- public routines ----------------------------------------------------

DynAStr Args_split(std::string_view text) { return Splitter{text}.Run(); }

Str Arg_quote(std::string_view argument) {
    if (Needs_no_quotes(argument)) return Str(argument);
    std::string q = "'";
    for (char c : argument) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    q += '\'';
    return Str(std::move(q));
}

Str Args_join(const DynAStr& arguments) {
    std::string s;
    for (int64_t k = 0; k < arguments.Count(); ++k) {
        if (k) s += ' ';
        s += Arg_quote(arguments.Get(k).View()).Text();
    }
    return Str(std::move(s));
}

Str Program_find(std::string_view name) {
    if (name.empty()) return Str();
    const std::string n(name);
    if (n.find('/') != std::string::npos) return File_is_executable(n) ? Str(n) : Str();
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        // An empty PATH entry means the current folder.
        const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + n;
        if (File_is_executable(candidate)) return Str(candidate);
    }
    return Str();
}

DynAStr Command_line_split(std::string_view text) {
    if (Exists(std::string(text)) || !Program_find(text).Empty()) {
        DynAStr whole;
        whole.Append(Str(text));
        return whole;
    }
    return Args_split(text);
}

int64_t Run_program_shell(const Str& file, const Str& parameters, bool visible, bool elevated) {
    return Run_program_shell_args(file, Args_split(parameters.View()), visible, elevated);
}

int64_t Run_command_line(const Str& command_line, bool visible, bool elevated) {
    const DynAStr words = Command_line_split(command_line.View());
    if (words.Count() == 0) return 0;
    return Run_program_shell_args(words.Get(0), Rest_of(words), visible, elevated);
}

int64_t Run_program_shell_args(const Str& file, const DynAStr& arguments, bool visible, bool elevated) {
    const pid_t pid = Shell_spawn(file, To_argv(arguments), visible, elevated);
    if (pid <= 0) return 0;
    Reap_in_background(pid);
    return pid;
}

void Run_program(const Str& file, const Str& parameters) { Run_program_shell(file, parameters, true, false); }
void Run_program_as_admin(const Str& file, const Str& parameters) {
    Run_program_shell(file, parameters, true, true);
}
void Run_program_hidden(const Str& file, const Str& parameters) {
    Run_program_shell(file, parameters, false, false);
}
void Run_program_args(const Str& file, const DynAStr& arguments) {
    Run_program_shell_args(file, arguments, true, false);
}

Str Run_capture_output(const Str& program, const Str& parameters, int32_t flags) {
    return Capture(Capture_argv(program, To_argv(Args_split(parameters.View()))), flags);
}

Str Run_capture_output_args(const Str& program, const DynAStr& arguments, int32_t flags) {
    return Capture(Capture_argv(program, To_argv(arguments)), flags);
}

Str Run_capture_command_line(const Str& command_line, int32_t flags) {
    const DynAStr words = Command_line_split(command_line.View());
    if (words.Count() == 0) return Str();
    return Run_capture_output_args(words.Get(0), Rest_of(words), flags);
}

int32_t Run_capture_exit_code(const Str& program, const DynAStr& arguments, Str& output) {
    int32_t code = -1;
    output = Capture(Capture_argv(program, To_argv(arguments)), kCapture_stdout | kCapture_stderr, &code);
    return code;
}

void Run_capture_set_limit(int64_t bytes) { g_capture_limit = bytes > 0 ? bytes : 0; }

Str Run_capture_output_native(const Str& program, const Str& parameters, int32_t flags) {
    return Run_capture_output(program, parameters, flags);
}

int32_t Run_wait_exit_code(const Str& program, const DynAStr& arguments) {
    Argv argv{program.Text()};
    const Argv rest = To_argv(arguments);
    argv.insert(argv.end(), rest.begin(), rest.end());
    const pid_t pid = Spawn(argv, Stream::null, Stream::null);
    return pid > 0 ? Wait_child(pid) : -1;
}

// ---- C_Process ----------------------------------------------------------

C_Process::~C_Process() {
    if (process_id != 0 && !reaped_) Reap_in_background(static_cast<pid_t>(process_id));
    if (pidfd_ >= 0) close(pidfd_);
}

Ref<C_Process> C_Process::Start(const Str& file, const Str& parameters, bool visible) {
    return Start_args(file, Args_split(parameters.View()), visible);
}

Ref<C_Process> C_Process::Start_command_line(const Str& command_line, bool visible) {
    const DynAStr words = Command_line_split(command_line.View());
    return Start_args(words.Get(0), Rest_of(words), visible);
}

Ref<C_Process> C_Process::Start_args(const Str& file, const DynAStr& arguments, bool visible) {
    return Start_args(file, arguments, visible, Str());
}

Ref<C_Process> C_Process::Start_args(const Str& file, const DynAStr& arguments, bool visible, const Str& work_dir) {
    Process_start_options o;
    o.visible = visible;
    o.work_dir = work_dir;
    return Start_with(file, arguments, o);
}

Ref<C_Process> C_Process::Start_with(const Str& file, const DynAStr& arguments, const Process_start_options& options) {
    Ref<C_Process> r = Make<C_Process>();
    int out = -1;
    try {
        const Str& work_dir = options.work_dir;
        // A relative program path names a file of the folder it runs in.
        Str program = file;
        if (!work_dir.Empty() && program.View().find('/') != std::string_view::npos && !program.View().starts_with('/'))
            program = Str(work_dir.Text() + (work_dir.View().ends_with('/') ? "" : "/") + program.Text());
        Spawn_extra extra;
        extra.new_session = options.new_session;
        if (!options.stdout_file.Empty()) {
            // A new file of ours only: never through a link, never another's.
            out = kx_os::Open(options.stdout_file.Text(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (out < 0) {
                Note_not_found(options.stdout_file.View());
                return r;
            }
            extra.out_fd = out;
            if (options.errors_too) extra.err_fd = out;
        }
        r->Adopt_child(Shell_spawn(program, To_argv(arguments), options.visible, false, work_dir.Text(), extra));
    } catch (const std::exception& e) {
        // A failed start leaves the id 0, which reads as finished.
        Error_log_add(e);
    }
    if (out >= 0) kx_os::Close(out);
    return r;
}

Ref<C_Process> C_Process::Adopt(int64_t pid) {
    Ref<C_Process> r = Make<C_Process>();
    r->Adopt_child(pid);
    return r;
}

void C_Process::Adopt_child(int64_t pid) {
    if (pid <= 0) return;
    process_id = pid;
    // The child is not reaped yet, so this pid is still ours: the pidfd names
    // exactly this process from now on, whoever reaps it.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
}

bool C_Process::Is_finished() {
    KX_NULL_RETURN(true);
    if (process_id == 0 || reaped_) return true;
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return false;
    }
    siginfo_t si{};
    const int r = pidfd_ >= 0 ? waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &si, WEXITED | WNOHANG)
                              : waitid(P_PID, static_cast<id_t>(process_id), &si, WEXITED | WNOHANG);
    if (r == 0 && si.si_pid == 0) return false;  // still running
    reaped_ = true;  // reaped now, or by someone else (ECHILD): ended either way
    if (r == 0 && si.si_code == CLD_EXITED) exit_code_ = si.si_status;
    return true;
}

void C_Process::Terminate() {
    KX_NULL_RETURN();
    if (process_id == 0 || reaped_) return;
    // Failures are ignored: the program may have ended a moment ago.
    if (pidfd_ >= 0) {
        syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0u);
    } else {
        kill(static_cast<pid_t>(process_id), SIGKILL);  // unreaped child: the pid is still ours
    }
}
