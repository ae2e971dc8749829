#include "base/system/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

bool Is_executable_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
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

// Starts argv[0] (searched on PATH when it holds no "/"); answers the pid or -1.
pid_t Spawn(const Argv& argv, Stream out, Stream err, int pipe_w = -1) {
    if (argv.empty() || argv[0].empty()) return -1;
    Spawn_setup s;
    posix_spawn_file_actions_addopen(&s.fa, 0, "/dev/null", O_RDONLY, 0);
    s.Route(1, out, pipe_w);
    s.Route(2, err, pipe_w);
    // Nothing else of ours leaks into the program.
    posix_spawn_file_actions_addclosefrom_np(&s.fa, 3);
    s.Clean_signals();
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &s.fa, &s.attr, args.data(), environ) != 0) return -1;
    return pid;
}

int Wait_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program nobody waits for is still reaped, so it leaves no zombie.
void Reap_in_background(pid_t pid) {
    try {
        std::thread([pid] { Wait_child(pid); }).detach();
    } catch (const std::exception& e) {
        // No thread to spare: the zombie stays until we exit; nothing else is lost.
        Error_log_add(e);
    }
}

// ---- the shell start ----------------------------------------------------

// What `Run_program_shell` runs for a file: the program itself, or xdg-open
// with the document, folder or URL; empty when it is none of these.
Argv Shell_argv(const Str& file, const Argv& args, bool elevated) {
    Argv argv;
    const std::string program = Program_find(file).Text();
    if (!program.empty()) {
        argv.push_back(program);
        argv.insert(argv.end(), args.begin(), args.end());
    } else if (Exists(file.Text()) || Looks_like_url(file.View())) {
        const std::string opener = Program_find("xdg-open").Text();
        if (opener.empty()) return {};
        // An absolute path, so a name with a leading "-" is never an option.
        argv = {opener, Exists(file.Text()) ? Absolute(file.Text()) : file.Text()};
    } else {
        return {};
    }
    if (elevated) {
        const std::string pkexec = Program_find("pkexec").Text();
        if (pkexec.empty()) return {};
        argv.insert(argv.begin(), pkexec);
    }
    return argv;
}

// The old shell rule splits "prog arg" at its first blank; a path with a blank
// in it must not start whatever its first word names.
void Split_file_text(Str& file, Str& parameters) {
    if (!parameters.Empty()) return;
    const size_t blank = file.View().find(' ');
    if (blank == std::string_view::npos) return;
    if (Exists(file.Text()) || !Program_find(file).Empty()) return;
    parameters = Str(file.View().substr(blank + 1));
    file = Str(file.View().substr(0, blank));
}

pid_t Shell_spawn(const Str& file, const Argv& args, bool visible, bool elevated) {
    const Argv argv = Shell_argv(file, args, elevated);
    const Stream s = visible ? Stream::inherit : Stream::null;
    return Spawn(argv, s, s);
}

Argv Capture_argv(const Str& program, const Str& parameters) {
    if (Exists(program.Text())) {
        Argv argv{program.Text()};
        const Argv rest = To_argv(Args_split(parameters.View()));
        argv.insert(argv.end(), rest.begin(), rest.end());
        return argv;
    }
    return To_argv(Args_split((program + " " + parameters).View()));
}

std::string Read_all(int fd) {
    std::string out;
    char buf[1023];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return out;
        }
    }
}

Str Capture(const Argv& argv, int32_t flags) {
    if (flags == 0) {
        const pid_t pid = Spawn(argv, Stream::inherit, Stream::inherit);
        if (pid > 0) Wait_child(pid);
        return Str();
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return Str();
    const Stream out = (flags & kCapture_stdout) ? Stream::pipe : Stream::null;
    const Stream err = (flags & kCapture_stderr) ? Stream::pipe : Stream::null;
    const pid_t pid = Spawn(argv, out, err, fds[1]);
    close(fds[1]);  // the child holds the only write end now
    std::string text = pid > 0 ? Read_all(fds[0]) : std::string();
    close(fds[0]);
    if (pid > 0) Wait_child(pid);
    return Str(std::move(text));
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
    if (n.find('/') != std::string::npos) return Is_executable_file(n) ? Str(n) : Str();
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        // An empty PATH entry means the current folder.
        const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + n;
        if (Is_executable_file(candidate)) return Str(candidate);
    }
    return Str();
}

int64_t Run_program_shell(const Str& file, const Str& parameters, bool visible, bool elevated) {
    Str f = file, p = parameters;
    Split_file_text(f, p);
    return Run_program_shell_args(f, Args_split(p.View()), visible, elevated);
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
    return Capture(Capture_argv(program, parameters), flags);
}

Str Run_capture_output_args(const Str& program, const DynAStr& arguments, int32_t flags) {
    Argv argv{program.Text()};
    const Argv rest = To_argv(arguments);
    argv.insert(argv.end(), rest.begin(), rest.end());
    return Capture(argv, flags);
}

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
    Str f = file, p = parameters;
    Split_file_text(f, p);
    return Start_args(f, Args_split(p.View()), visible);
}

Ref<C_Process> C_Process::Start_args(const Str& file, const DynAStr& arguments, bool visible) {
    Ref<C_Process> r = Make<C_Process>();
    try {
        r->Adopt_child(Shell_spawn(file, To_argv(arguments), visible, false));
    } catch (const std::exception& e) {
        // A failed start leaves the id 0, which reads as finished.
        Error_log_add(e);
    }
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
