// A real window driven through an X server, as a user meets it: the window
// runs in a child process (the benchmark's own program with its own
// arguments) that reports times of the system-wide monotonic clock on its
// standard output, one fact a line; the parent reads them, tells it what to
// do on its standard input and sends keys through the X server (XTest).
// Only bench/ programs include this header, after Qt's headers (Xlib's
// macros clash with Qt's names; the ones this header's users would meet go).
#pragma once

// Ahead of Qt's headers, as everywhere (Qt's keyword macros must not reach them).
#include "app/program_start.h"
#include "base/system/memory.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>

#include <functional>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef KeyPress
#undef KeyRelease
#undef None
#undef Status
#undef Bool

extern char** environ;

namespace kx_bench {

// CLOCK_MONOTONIC: one clock for both processes.
inline int64_t Now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
inline double Ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

// The child's side: one line to the parent.
inline void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The child's side: each line the parent sends on standard input goes to
// `take`; the end of the input quits the window's loop.
class Parent_lines {
public:
    explicit Parent_lines(std::function<void(const std::string&)> take)
        : take_(std::move(take)), input_(0, QSocketNotifier::Read) {
        QObject::connect(&input_, &QSocketNotifier::activated, [this] {
            char buf[65536];
            const ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) {
                input_.setEnabled(false);
                QCoreApplication::quit();
                return;
            }
            pending_.append(buf, static_cast<size_t>(n));
            for (size_t nl; (nl = pending_.find('\n')) != std::string::npos; pending_.erase(0, nl + 1)) {
                const std::string line = pending_.substr(0, nl);
                if (line == "quit") QCoreApplication::quit();
                take_(line);
            }
        });
    }

private:
    std::function<void(const std::string&)> take_;
    QSocketNotifier input_;
    std::string pending_;
};

// The child's side: the program started as `kestrel` starts it, a fresh main
// window of 1500 x 900 shown. `use(window, run)` sets up what it watches and
// calls `run()`, the window's event loop, which returns once the parent ends
// its input (Parent_lines) or the window closes.
template <class Use>
int Run_window(Use&& use) {
    Return_large_blocks_when_freed();
    Runtime_init();
    Class_init_all();
    C_QX9_form::Init_application();
    {
        const Ref<C_Screen> screen = Make<C_Screen>();
        screen->quiet = 1;  // a fresh home's first-start note would wait for a click
        const Ref<C_Kestrel> window = Make<C_Kestrel>(screen);
        screen->Set_main_form(window);
        window->Set_size(2, 1500, 900);
        window->Show();
        window->Process_messages();
        use(*window, [&] { screen->Run(window); });
        window->Release_fields();
        screen->Release_fields();
    }
    return 0;
}

struct Child {
    pid_t pid = -1;
    int to = -1, from = -1;
    std::string buffer;
};

// Starts `args` (args[0] the program) with a fresh home `home` (HOME and the
// XDG folders below it), its standard input and output piped to the parent.
inline Child Start_child(const std::vector<std::string>& args_in, const std::string& home) {
    for (const char* sub : {"", "/.config", "/.local/share", "/.cache", "/run"})
        std::filesystem::create_directories(home + sub);
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (v.rfind("HOME=", 0) == 0 || v.rfind("XDG_", 0) == 0) continue;
        env_text.push_back(v);
    }
    env_text.push_back("HOME=" + home);
    env_text.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    env_text.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    env_text.push_back("XDG_CACHE_HOME=" + home + "/.cache");
    env_text.push_back("XDG_RUNTIME_DIR=" + home + "/run");
    std::vector<std::string> args = args_in;
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    int in[2], out[2];
    Child c;
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return c;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (posix_spawn(&c.pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    c.to = in[1];
    c.from = out[0];
    return c;
}

// The child's next line within `ms` (false when none came or it ended).
inline bool Next_line(Child& c, std::string& line, int ms) {
    const int64_t end = Now_ns() + static_cast<int64_t>(ms) * 1000000;
    for (;;) {
        const size_t nl = c.buffer.find('\n');
        if (nl != std::string::npos) {
            line = c.buffer.substr(0, nl);
            c.buffer.erase(0, nl + 1);
            return true;
        }
        const int64_t left_ms = (end - Now_ns()) / 1000000;
        if (left_ms < 0) return false;
        pollfd p{c.from, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left_ms)) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(c.from, buf, sizeof buf);
        if (n <= 0) return false;
        c.buffer.append(buf, static_cast<size_t>(n));
    }
}

inline void Tell(const Child& c, const std::string& cmd) {
    const std::string line = cmd + "\n";
    (void)!write(c.to, line.data(), line.size());
}

// Asks the child to quit, waits a while for it, then ends it.
inline void End(Child& c) {
    if (c.pid < 0) return;
    Tell(c, "quit");
    close(c.to);
    std::string line;
    while (Next_line(c, line, 10000)) {
    }
    close(c.from);
    int st = 0;
    if (waitpid(c.pid, &st, WNOHANG) == 0) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, &st, 0);
    }
    c.pid = -1;
}

class Keyboard {
public:
    explicit Keyboard(Display* dpy) : dpy_(dpy) {}
    // Presses and lets go of a key through XTest; answers the time it left.
    int64_t Press(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(dpy_, sym);
        XTestFakeKeyEvent(dpy_, code, 1, CurrentTime);
        XTestFakeKeyEvent(dpy_, code, 0, CurrentTime);
        XFlush(dpy_);
        return Now_ns();
    }
    void Focus(unsigned long window) {
        XRaiseWindow(dpy_, window);
        XSetInputFocus(dpy_, window, RevertToParent, CurrentTime);
        XSync(dpy_, 0);
    }

private:
    Display* dpy_;
};

// A window that closes or is not yet mapped makes focus calls fail: those
// errors are no reason to end the run, which Xlib's default handler would.
inline int Ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The X server of DISPLAY with XTest, or null after saying how to get one.
inline Display* Open_display(const char* program) {
    Display* dpy = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!dpy || !XTestQueryExtension(dpy, &ev, &err, &major, &minor)) {
        std::fprintf(stderr,
                     "%s: needs an X server with XTest, for example:\n"
                     "  xvfb-run -a -s \"-screen 0 1600x1000x24\" %s\n",
                     program, program);
        if (dpy) XCloseDisplay(dpy);
        return nullptr;
    }
    XSetErrorHandler(Ignore_x_error);
    return dpy;
}

}  // namespace kx_bench
