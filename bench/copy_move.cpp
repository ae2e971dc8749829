// Copies and moves beside the system's programs, the window's side as a user
// meets it: the real main window under an X server, in a process of its own
// (this program with --window) that stays open for the whole pair, as a
// user's does. Each run shows the source folder in its panel (a fresh
// listing) with the target folder in a second tab, selects what goes and
// lets the selection paint (untimed); then the keys come through the X
// server (XTest) as a user's do: F5 or F6, and, once the target dialog is
// painted (its target picked from the tabs' folders, as a user picks it),
// Return on its OK. The time counted runs from F5 / F6 to the dialog painted
// and from Return to the end report painted ("Copying finished" / "Moving
// finished" on the status line): the user's pause in the dialog is left out.
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench_copy_move
// Pairs:
//   F5 of one big file (+ sync) beside `cp` and `rsync --whole-file` (+ sync)
//   F5 of 10,000 small files in 100 folders + sync beside `cp -a` + `sync`
//   F6 of 10,000 files within one file system beside `mv` of the same names
//   F6 of the big file within one file system and onto another beside `mv`
//   File_copy beside `cp`; the one routine that copies a file with everything
//   it is (Copy_file_data, Keep_everything_fd) beside a plain read and write
//   loop with owner, mode and times for the big file, and over the 10,000
//   small files beside `cp -a`; the copy's scan of 100,000 files
//   (kestrel_fileop_driver --scan-only, its start included) beside `find -printf`.
// Each run of the window also says what load does not change: the waits of
// its threads (voluntary switches, in all and by thread), the batches the
// work went in, and the paints (by widget class and height).
// A run of the window that did not do all its work (a file not placed, not
// moved, or left behind; no end report) ends the benchmark with exit status
// 1 and says why: its time never goes into a median.
// The window's copy syncs what it writes; the pairs that copy end both sides
// with a `sync`, so both put the same bytes on the disk. No cache is dropped:
// before each run the last run's output is removed and everything written
// back (`sync`), and each side reads sources that the untimed warm-up run of
// both sides left in the page cache, so both meet the same cache state.
// Started as root, the benchmark drops to the unprivileged user "nobody" (a
// tmpfs for the moves across is mounted first, and unmounted at the end; the
// X server's key is handed on), so the window runs as a user's does.
//
//   KX_BENCH_COPY_MB (default 1024): the big file's size.
//   KX_FILEOP_DRIVER: the driver for the scan (default: beside this program, else skipped).
//   KX_BENCH_OTHER_FS: a folder on another file system for the moves across
//   (default: a tmpfs mounted for the run when started as root, else skipped).
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/program_start.h"
#include "base/files/copy_file.h"
#include "base/files/files.h"
#include "bench/paired.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "fileops/copy_move.h"
#include "fileops/target.h"
#include "gui/combo.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"

// Last: Qt's keyword macros (emit, slots) must not reach the headers above.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

// Last of all: Xlib's macros clash with Qt's names.
#include "bench/x_window.h"

namespace {

int64_t Size_bytes() {
    const char* mb = std::getenv("KX_BENCH_COPY_MB");
    const long n = mb != nullptr ? std::atol(mb) : 1024;
    return static_cast<int64_t>(n > 0 ? n : 1024) * 1048576;
}

std::string Program_dir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string p(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return p.substr(0, p.rfind('/') + 1);
}

std::string Driver() {
    const char* env = std::getenv("KX_FILEOP_DRIVER");
    std::string p = env != nullptr && *env != '\0' ? env : Program_dir() + "kestrel_fileop_driver";
    return access(p.c_str(), X_OK) == 0 ? p : std::string();
}

bool On_path(const std::string& program) { return kx_bench::Run_program({"sh", "-c", "command -v \"$0\"", program}) == 0; }

// Before each run: what the last run wrote is on the disk, so neither side
// pays for the other's writes. No cache is dropped (that would slow every
// program on the machine and needs root): both sides read what the warm-up
// left in the page cache.
void Settled() { sync(); }

void Fill(const std::string& path, int64_t size) {
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 7);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int64_t done = 0; done < size; done += static_cast<int64_t>(block.size())) {
        block[0] = static_cast<char>(done >> 20);  // no two blocks alike
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

void Remove(const std::string& path) { (void)kx_bench::Run_program({"rm", "-rf", path}); }

struct Scene {
    kx_bench::Temp_folder t;
    std::string src = t / "src";
    std::string home = t / "home";
    std::string other;
    Scene() {
        mkdir(src.c_str(), 0755);
        mkdir((t / "dst").c_str(), 0755);
        for (const char* sub : {"", "/.config", "/.local/share", "/.cache", "/run"}) mkdir((home + sub).c_str(), 0700);
        const char* env = std::getenv("KX_BENCH_OTHER_FS");
        if (env != nullptr && *env != '\0') other = env;
    }
    std::string Dst() const { return t / "dst"; }
};

Scene& The_scene() {
    static Scene s;
    return s;
}

// The big file, made before the first pair that reads it.
void Need_big() {
    static bool made = false;
    if (made) return;
    made = true;
    Fill(The_scene().src + "/big.bin", Size_bytes());
    sync();
}

// ---- The window's side (a child process: this program with --window).

using kx_bench::Now_ns;
using kx_bench::Say;

// Runs the window's part of each run, told by lines on standard input:
//   show FOLDER ROWS TARGET NAME...  the panel on FOLDER (a fresh listing of
//       ROWS rows), TARGET in the second tab, the NAMEs selected ("*": every
//       row); says "ready WINDOW" once the selection is painted
//   quit
// Then F5 / F6 opens the target dialog: once it is painted, its target is
// picked and "dialog NS WINDOW" said; after Return, "end NS" once the end
// report is painted (NS: the monotonic clock's nanoseconds).
class Copy_watch : public QObject {
public:
    explicit Copy_watch(C_Kestrel& k) : k_(k) {
        QCoreApplication::instance()->installEventFilter(this);
        poll_.setInterval(20);
        QObject::connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
    }
    ~Copy_watch() override { QCoreApplication::instance()->removeEventFilter(this); }
    Copy_watch(const Copy_watch&) = delete;
    Copy_watch& operator=(const Copy_watch&) = delete;

    void Show(const std::string& folder, int64_t rows, const std::string& target, std::vector<std::string> names) {
        folder_ = folder;
        rows_ = rows;
        target_ = target;
        names_ = std::move(names);
        // Tab 0 shows the sources, tab 1 the target (so the dialog offers it).
        k_.Select_tab(0);
        if (k_.Tabs->Item_count() < 2) {
            k_.Open_folder(Str(target_), true, 0);
        } else {
            k_.Select_tab(1);
            const Ref<C_Directory> t = Ref_cast<C_Directory>(k_.Current_content());
            if (t.Is_null() || t->Get_path().Text() != target_) k_.Open_folder(Str(target_), false, 0);
        }
        k_.Select_tab(0);
        k_.Open_folder(Str(folder_), false, 0);
        stage_ = Stage::Listing;
        since_ns_ = Now_ns();
        poll_.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && stage_ == Stage::Running) {
            auto* w = qobject_cast<QWidget*>(watched);
            const int height = w != nullptr ? w->height() : 0;
            ++paints_[std::string(watched->metaObject()->className()) + "/" + std::to_string(height)];
        }
        if (event->type() == QEvent::Paint && !check_queued_ && (stage_ == Stage::Keys || stage_ == Stage::Running)) {
            check_queued_ = true;
            // Runs once the paints of this pass are done.
            QMetaObject::invokeMethod(this, [this] { After_paints(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    enum class Stage { Idle, Listing, Selected, Keys, Running };

    Ref<C_Copy_move> Copy_window() const { return k_.Move_window.Is_null() ? k_.Copy_window : k_.Move_window; }

    void Poll() {
        const Ref<C_Directory> d = Ref_cast<C_Directory>(k_.Current_content());
        if (stage_ == Stage::Listing) {
            if (d.Is_null() || d->Get_path().Text() != folder_ || !d->Listing_complete || d->Visible.Count() != rows_) {
                if (Now_ns() - since_ns_ > 60000000000LL) Fail("the panel never listed " + std::to_string(rows_) + " rows");
                return;
            }
            d->Selected.Clear();
            if (names_.size() == 1 && names_[0] == "*") {
                d->Select_all_shown();
            } else {
                for (const std::string& n : names_) d->Select_item(d->Position_of(Str(n)));
            }
            const int64_t want = names_.size() == 1 && names_[0] == "*" ? rows_ : static_cast<int64_t>(names_.size());
            std::set<std::string> chosen;
            for (const Str& n : d->Selection_text()) chosen.insert(n.Text());
            if (static_cast<int64_t>(chosen.size()) != want) {
                Fail("selected " + std::to_string(chosen.size()) + " of " + std::to_string(want) + " rows");
                return;
            }
            k_.Focus_control(Ref<C_Control>(k_.Table));  // the keys go to the list, as after a click in it
            k_.Table->Invalidate();
            cycle_ = k_.Table->Paint_state.Cycle;
            stage_ = Stage::Selected;
            return;
        }
        if (stage_ == Stage::Selected && k_.Table->Paint_state.Cycle > cycle_) {
            poll_.stop();
            stage_ = Stage::Keys;
            // The main window: the largest shown (a report window of the last run may be open too).
            QWidget* main = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && (!main || w->width() * w->height() > main->width() * main->height())) main = w;
            if (main) {
                main->activateWindow();
                main_window_ = static_cast<unsigned long long>(main->winId());
            }
            waits_before_ = Voluntary_switches();
            thread_waits_ = Thread_waits();
            Say("ready " + std::to_string(main_window_));
        }
    }

    void After_paints() {
        check_queued_ = false;
        if (stage_ == Stage::Keys) {
            const Ref<C_Target> t = k_.Target_window;
            if (t.Is_null() || !t->Is_visible()) return;
            // The target as a user picks it from the tabs' folders.
            const int64_t at = t->Target_box_1->Index_of(Str(target_));
            if (at < 0) return Fail("the target dialog does not offer " + target_);
            t->Target_box_1->Set_item_index(at);
            const int64_t now = Now_ns();
            QWidget* modal = QApplication::activeModalWidget();
            stage_ = Stage::Running;
            dialog_at_ = Date_time_now();
            Say("dialog " + std::to_string(now) + " " +
                std::to_string(modal ? static_cast<unsigned long long>(modal->winId()) : main_window_));
            return;
        }
        if (stage_ != Stage::Running) return;
        // The end: the copy window idle and hidden, its status line's report
        // set since the dialog and painted.
        const Ref<C_Copy_move> w = Copy_window();
        if (w.Is_null() || !w->Is_idle() || w->Is_visible()) return;
        if (k_.Status_time.value < dialog_at_.value || k_.Status_box->Repaint_requested) return;
        const std::string_view status = k_.Status_text.View();
        if (!status.starts_with("Copying finished") && !status.starts_with("Moving finished")) return;
        const int64_t now = Now_ns();
        stage_ = Stage::Idle;
        Say("end " + std::to_string(now) + " " + std::string(status));
        // Waits of any thread of the window's (a thread that sleeps on a
        // lock, a condition, a sync or its poll), and the paints, by widget
        // class and height.
        std::string p = std::to_string(Voluntary_switches() - waits_before_) + " waits, " +
                        std::to_string(w->Batch_counts.size()) + " batches; by thread";
        for (const auto& [tid, at] : Thread_waits()) {
            const auto before = thread_waits_.find(tid);
            const int64_t n = at.second - (before != thread_waits_.end() ? before->second.second : 0);
            if (n >= 50) p += " " + at.first + ":" + std::to_string(n);
        }
        // What the copy window took and settled: a run that did less says where.
        p += "; items " + std::to_string(w->Files_found) + " found, " + std::to_string(w->Objects_done) + " done, " +
             std::to_string(w->Skipped) + " skipped";
        p += "; paints";
        for (const auto& [what, n] : paints_) p += " " + what + ":" + std::to_string(n);
        paints_.clear();
        Say("counts " + p);
        if (!w->Report_text.Empty()) Say("report " + w->Report_text.Text());
    }

    void Fail(const std::string& why) {
        poll_.stop();
        stage_ = Stage::Idle;
        Say("failed " + why);
    }

    C_Kestrel& k_;
    std::string folder_, target_;
    std::vector<std::string> names_;
    int64_t rows_ = 0, since_ns_ = 0, cycle_ = 0;
    unsigned long long main_window_ = 0;
    Date_time dialog_at_;
    Stage stage_ = Stage::Idle;
    bool check_queued_ = false;
    QTimer poll_;
    std::map<std::string, int64_t> paints_;
    int64_t waits_before_ = 0;
    std::map<int, std::pair<std::string, int64_t>> thread_waits_;
    // By thread: its name and its voluntary switches so far.
    static std::map<int, std::pair<std::string, int64_t>> Thread_waits() {
        std::map<int, std::pair<std::string, int64_t>> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
            std::ifstream status(e.path() / "status");
            std::string line, name;
            int64_t n = 0;
            while (std::getline(status, line)) {
                if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0) n = std::atoll(line.c_str() + 24);
            }
            out[std::atoi(e.path().filename().c_str())] = {name, n};
        }
        return out;
    }
    // Every thread's, also those that have ended.
    static int64_t Voluntary_switches() {
        struct rusage u {};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_nvcsw;
    }
};

int Window_main() {
    return kx_bench::Run_window([](C_Kestrel& window, const auto& run) {
        Copy_watch watch(window);
        const kx_bench::Parent_lines input([&watch](const std::string& line) {
            std::istringstream in(line);
            std::string cmd, folder, target, name;
            int64_t rows = 0;
            std::vector<std::string> names;
            if (!(in >> cmd) || cmd != "show") return;
            in >> folder >> rows >> target;
            while (in >> name) names.push_back(name);
            watch.Show(folder, rows, target, names);
        });
        Say("started");
        run();
    });
}

// ---- The user's side: the window's process and the keys.

[[noreturn]] void Fail(const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "copy_move: %s\n", why.c_str());
    std::exit(1);
}

struct Window {
    Display* dpy = nullptr;
    std::unique_ptr<kx_bench::Keyboard> keys;
    kx_bench::Child child;
};

std::unique_ptr<Window>& The_window() {
    static std::unique_ptr<Window> w;
    return w;
}

std::string Self() { return std::filesystem::canonical("/proc/self/exe"); }

// The window's process, started on first use (its start is not timed).
Window& Running_window() {
    std::unique_ptr<Window>& w = The_window();
    if (w) return *w;
    w = std::make_unique<Window>();
    w->dpy = kx_bench::Open_display("bench_copy_move");
    if (!w->dpy) std::exit(1);
    w->keys = std::make_unique<kx_bench::Keyboard>(w->dpy);
    w->child = kx_bench::Start_child({Self(), "--window"}, The_scene().home);
    std::string line;
    if (w->child.pid < 0 || !kx_bench::Next_line(w->child, line, 60000) || line != "started")
        Fail("the window's process did not start");
    return *w;
}

void End_window() {
    std::unique_ptr<Window>& w = The_window();
    if (!w) return;
    kx_bench::End(w->child);
    XCloseDisplay(w->dpy);
    w.reset();
}

// The next line of the window's process that starts with `what` (+ " "),
// within `ms`; a failure it says ends the benchmark.
std::string Expect(Window& w, const std::string& what, int ms) {
    std::string line;
    const int64_t end = Now_ns() + static_cast<int64_t>(ms) * 1000000;
    while (Now_ns() < end) {
        if (!kx_bench::Next_line(w.child, line, static_cast<int>((end - Now_ns()) / 1000000) + 1)) break;
        if (line.rfind("failed ", 0) == 0) Fail("the window " + line.substr(7));
        if (line.rfind(what + " ", 0) == 0) return line.substr(what.size() + 1);
    }
    Fail("the window never said \"" + what + "\" within " + std::to_string(ms / 1000) + " s");
}

// KX_BENCH_TRACE=DIR: each run of the window, from the key to the end
// report, under a tracer that takes "-o FILE -p PID" (KX_BENCH_TRACER,
// blank-separated; default `strace -f -c`: waits between threads are futex
// calls, threads made clone calls), its output in DIR/f5-N.txt or
// DIR/f6-N.txt. The times of such runs count nothing: they hold the
// tracing's cost.
pid_t Start_trace(pid_t window, bool move) {
    const char* dir = std::getenv("KX_BENCH_TRACE");
    if (dir == nullptr || *dir == '\0') return -1;
    static int runs = 0;
    const std::string out = std::string(dir) + (move ? "/f6-" : "/f5-") + std::to_string(++runs) + ".txt";
    const char* tracer = std::getenv("KX_BENCH_TRACER");
    std::istringstream words(tracer != nullptr && *tracer != '\0' ? tracer : "strace -f -c");
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    for (const std::string& a : std::vector<std::string>{"-o", out, "-p", std::to_string(window)}) args.push_back(a);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    // A ptrace tracer has every thread once the window names it; either way
    // the tracer is given time to begin before the key leaves.
    for (int i = 0; i < 200 && args[0] == "strace"; ++i) {
        std::ifstream status("/proc/" + std::to_string(window) + "/status");
        std::string line;
        bool traced = false;
        while (std::getline(status, line))
            if (line.rfind("TracerPid:", 0) == 0) traced = std::atol(line.c_str() + 10) == pid;
        if (traced) break;
        usleep(10000);
    }
    usleep(300000);
    return pid;
}

void End_trace(pid_t tracer) {
    if (tracer < 0) return;
    kill(tracer, SIGINT);
    int st = 0;
    waitpid(tracer, &st, 0);
}

// One F5 (copy) or F6 (move) of the `names` in `folder` (its `rows` rows
// listed; "*": all of them) into `target`, as a user gives it. Answers the
// seconds the user waits: from the key to the dialog painted, and from
// Return to the end report painted.
double Window_operation(bool move, const std::string& folder, int64_t rows, const std::vector<std::string>& names,
                        const std::string& target) {
    Window& w = Running_window();
    std::string cmd = "show " + folder + " " + std::to_string(rows) + " " + target;
    for (const std::string& n : names) cmd += " " + n;
    kx_bench::Tell(w.child, cmd);
    const std::string ready = Expect(w, "ready", 120000);
    w.keys->Focus(std::stoul(ready));
    const pid_t tracer = Start_trace(w.child.pid, move);
    const int64_t key = w.keys->Press(move ? XK_F6 : XK_F5);
    std::istringstream dialog(Expect(w, "dialog", 30000));
    int64_t painted = 0;
    unsigned long dialog_window = 0;
    dialog >> painted >> dialog_window;
    if (dialog_window != 0) w.keys->Focus(dialog_window);  // as a window manager gives a new dialog the keys
    const int64_t ok = w.keys->Press(XK_Return);
    std::istringstream end(Expect(w, "end", 600000));
    int64_t ended = 0;
    end >> ended;
    End_trace(tracer);
    std::printf("  %s\n", Expect(w, "counts", 10000).c_str());
    std::printf("  %s: key to dialog %.0f ms, Return to the end report %.0f ms\n", move ? "F6" : "F5",
                kx_bench::Ms(painted - key), kx_bench::Ms(ended - ok));
    return (static_cast<double>(painted - key) + static_cast<double>(ended - ok)) / 1e9;
}

double Sync_seconds() {
    const int64_t t0 = Now_ns();
    ::sync();
    return static_cast<double>(Now_ns() - t0) / 1e9;
}

void Expect_file(const std::string& path, int64_t size, const std::string& what) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || st.st_size != size)
        Fail(what + " did not place " + path + " whole");
}

// Files below `root` (folders not counted).
int64_t Files_below(const std::string& root) {
    int64_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        n += it->is_regular_file();
    return n;
}

// A side's program that did not end well ends the benchmark: a run that did
// not do its work never goes into a median.
void Must_run(const std::vector<std::string>& args, const std::string& what) {
    if (const int rc = kx_bench::Run_program(args); rc != 0)
        Fail(what + ": " + args[0] + " ended with status " + std::to_string(rc));
}

void Expect_files(const std::string& root, int64_t n, const std::string& what) {
    if (const int64_t found = Files_below(root); found != n)
        Fail(what + " left " + std::to_string(found) + " of " + std::to_string(n) + " files in " + root);
}

void Add_copies() {
    const auto clean = [] {
        Remove(The_scene().Dst() + "/big.bin");
        Settled();
    };
    kx_bench::Add({.name = "File_copy/cp",
                   .ours = [] {
                       File_copy(Str(The_scene().src + "/big.bin"), Str(The_scene().Dst() + "/big.bin"));
                       Expect_file(The_scene().Dst() + "/big.bin", Size_bytes(), "File_copy");
                   },
                   .anchor = [] {
                       Must_run({"cp", The_scene().src + "/big.bin", The_scene().Dst() + "/big.bin"}, "cp of the big file");
                       Expect_file(The_scene().Dst() + "/big.bin", Size_bytes(), "cp of the big file");
                   },
                   .target = 1.09,  // 0.92 times cp's speed
                   .pairs = 5,
                   .prepare = clean,
                   .setup = Need_big});
    // F5 of the big file in the running window beside each program that is
    // there. The window's copy puts a big file on the disk before it takes
    // its name (fdatasync), so both sides end with a sync.
    const std::vector<std::vector<std::string>> anchors = {{"cp"}, {"rsync", "--whole-file"}};
    for (const std::vector<std::string>& a : anchors) {
        if (!On_path(a[0])) continue;
        std::string shown;
        for (const std::string& w : a) shown += w + " ";
        kx_bench::Add({.name = "F5 of a big file + sync/" + shown + "+ sync",
                       .anchor =
                           [a, shown] {
                               std::vector<std::string> args = a;
                               args.push_back(The_scene().src + "/big.bin");
                               args.push_back(The_scene().Dst() + "/big.bin");
                               Must_run(args, shown + "of the big file");
                               ::sync();
                               Expect_file(The_scene().Dst() + "/big.bin", Size_bytes(), shown + "of the big file");
                           },
                       .target = a[0] == "cp" ? 1.05 : 0,
                       .pairs = 5,
                       .prepare = clean,
                       .setup = Need_big,
                       .ours_seconds = [] {
                           double s = Window_operation(false, The_scene().src + "/", 1, {"big.bin"},
                                                       The_scene().Dst() + "/");
                           s += Sync_seconds();
                           Expect_file(The_scene().Dst() + "/big.bin", Size_bytes(), "F5 of the big file");
                           return s;
                       }});
    }
}

// A move there and back again: each side moves the file out, untimed back.
void Add_move(const std::string& name, std::string (*where)()) {
    kx_bench::Add({.name = name,
                   .anchor = [where] {
                       Must_run({"mv", The_scene().src + "/big.bin", where() + "/"}, "mv of the big file");
                       Expect_file(where() + "/big.bin", Size_bytes(), "mv of the big file");
                   },
                   .target = 1.5,
                   .pairs = 5,
                   .prepare = [] {
                       // Back from wherever the last run left it: this pair's
                       // target, or the one of the benchmark before it.
                       Scene& s = The_scene();
                       for (const std::string& at : {s.Dst(), s.other}) {
                           const std::string back = at + "/big.bin";
                           if (!at.empty() && access(back.c_str(), F_OK) == 0)
                               Must_run({"mv", back, s.src + "/"}, "the big file's way back");
                       }
                       Expect_file(s.src + "/big.bin", Size_bytes(), "the big file's way back");
                       Settled();
                   },
                   .setup = Need_big,
                   .ours_seconds = [where] {
                       const double s = Window_operation(true, The_scene().src + "/", 1, {"big.bin"}, where() + "/");
                       Expect_file(where() + "/big.bin", Size_bytes(), "F6 of the big file");
                       if (access((The_scene().src + "/big.bin").c_str(), F_OK) == 0)
                           Fail("F6 of the big file left its source");
                       return s;
                   }});
}

// One file copied by the routine: bytes, owner, attributes, mode, times.
void Routine_copy(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    struct statx st {};
    if (in >= 0 && out >= 0 && statx(in, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &st) == 0 &&
        Copy_file_data(in, out, from, to).Ok()) {
        Attribute_outcome attributes;
        Keep_everything_fd(in, out, st, to, attributes).Ignore();  // measured, not checked
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
}

// The same the way the loops went before: 1 MiB reads and writes, then owner, mode and times.
void Plain_copy(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    struct stat st {};
    if (in >= 0 && out >= 0 && fstat(in, &st) == 0) {
        std::vector<char> buf(1 << 20);
        ssize_t n;
        while ((n = read(in, buf.data(), buf.size())) > 0)
            if (write(out, buf.data(), static_cast<size_t>(n)) != n) break;
        (void)fchown(out, st.st_uid, st.st_gid);
        (void)fchmod(out, st.st_mode & 07777);
        const struct timespec ts[2] = {st.st_atim, st.st_mtim};
        (void)futimens(out, ts);
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
}

void Add_routine() {
    kx_bench::Add({.name = "One file's copy routine/read and write loop (before)",
                   .ours = [] {
                       Routine_copy(The_scene().src + "/big.bin", The_scene().Dst() + "/big.bin");
                       Expect_file(The_scene().Dst() + "/big.bin", Size_bytes(), "the copy routine");
                   },
                   .anchor = [] {
                       Plain_copy(The_scene().src + "/big.bin", The_scene().Dst() + "/big.bin");
                       Expect_file(The_scene().Dst() + "/big.bin", Size_bytes(), "the read and write loop");
                   },
                   .target = 1.0,
                   .pairs = 5,
                   .prepare = [] {
                       Remove(The_scene().Dst() + "/big.bin");
                       Settled();
                   },
                   .setup = Need_big});
}

}  // namespace

// Trees made once, beside the big file: 10,000 files of 1-64 KiB in 100
// folders, and 100,000 empty files in 1,000 folders for the scan.
std::string Small_tree() {
    static const std::string root = [] {
        const std::string r = The_scene().t / "small";
        std::string bytes(64 << 10, 'x');
        for (int i = 0; i < 10000; ++i) {
            const std::string dir = r + "/S/d" + std::to_string(i / 100);
            if (i % 100 == 0) std::filesystem::create_directories(dir);
            for (size_t k = 0; k < 64; ++k) bytes[k * 1024] = static_cast<char>(i + k);  // no two files alike
            std::ofstream(dir + "/f" + std::to_string(i), std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(1024 + (i * 7919) % (63 << 10)));
        }
        return r;
    }();
    return root;
}

std::string Scan_tree() {
    static const std::string root = [] {
        const std::string r = The_scene().t / "scan";
        for (int i = 0; i < 100000; ++i) {
            const std::string dir = r + "/S/d" + std::to_string(i / 100);
            if (i % 100 == 0) std::filesystem::create_directories(dir);
            std::ofstream(dir + "/f" + std::to_string(i));
        }
        return r;
    }();
    return root;
}

// Each file of the small tree by the routine, the folders made as it goes.
void Routine_tree(const std::string& from, const std::string& to) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(from)) {
        const std::string rel = e.path().string().substr(from.size());
        if (e.is_directory()) mkdir((to + rel).c_str(), 0755);
        else Routine_copy(e.path().string(), to + rel);
    }
}

void Add_routine_tree() {
    kx_bench::Add({.name = "Copy routine, 10,000 small files/cp -a",
                   .ours = [] {
                       mkdir((Small_tree() + "/T/S").c_str(), 0755);
                       Routine_tree(Small_tree() + "/S", Small_tree() + "/T/S");
                       Expect_files(Small_tree() + "/T", 10000, "the copy routine");
                   },
                   .anchor = [] {
                       Must_run({"cp", "-a", Small_tree() + "/S", Small_tree() + "/T/"}, "cp -a of the small files");
                       Expect_files(Small_tree() + "/T", 10000, "cp -a");
                   },
                   .target = 1.0,
                   .pairs = 5,
                   .prepare = [] {
                       Remove(Small_tree() + "/T");
                       std::filesystem::create_directories(Small_tree() + "/T");
                       Settled();
                   }});
}

void Add_trees() {
    // F5 of the tree's folder "S" into the empty "T"; Kestrel's copy syncs
    // what it writes, so `cp -a` is followed by `sync`, and the window's side
    // by one too (which finds little left to write).
    kx_bench::Add({.name = "F5 of 10,000 small files + sync/cp -a + sync",
                   .anchor = [] {
                       Must_run({"cp", "-a", Small_tree() + "/S", Small_tree() + "/T/"}, "cp -a of the small files");
                       ::sync();
                       Expect_files(Small_tree() + "/T", 10000, "cp -a + sync");
                   },
                   .target = 1.3,
                   .pairs = 5,
                   .prepare = [] {
                       // The target folder stays: the window shows it in a tab.
                       Remove(Small_tree() + "/T/S");
                       std::filesystem::create_directories(Small_tree() + "/T");
                       Settled();
                   },
                   .ours_seconds = [] {
                       double s = Window_operation(false, Small_tree() + "/", 2, {"S/"}, Small_tree() + "/T/");
                       s += Sync_seconds();
                       if (const int64_t n = Files_below(Small_tree() + "/T"); n != 10000)
                           Fail("the window's F5 placed " + std::to_string(n) + " of 10000 files");
                       return s;
                   }});
    if (Driver().empty()) return;
    kx_bench::Add({.name = "Scan of 100,000 files (driver --scan-only)/find -printf",
                   .ours = [] {
                       const Scene& s = The_scene();
                       const std::string out = s.t / "scan.txt";
                       (void)kx_bench::Run_program({Driver(), "--home", s.home, "--from", Scan_tree(), "--to",
                                                    The_scene().Dst(), "--scan-only", "S"},
                                                   out.c_str());
                       // The driver says what its scan found.
                       std::ifstream said(out);
                       std::string line;
                       bool whole = false;
                       while (std::getline(said, line)) whole = whole || line == "files 100000";
                       if (!whole) Fail("the driver's scan did not find the 100000 files");
                   },
                   .anchor = [] {
                       Must_run({"sh", "-c", "find \"$0\" -printf '%s\\n' >/dev/null", Scan_tree() + "/S"},
                                "find -printf");
                   },
                   .pairs = 5,
                   .prepare = Settled});
}

// F6 of 10,000 small files within one file system, each a rename: all of
// the panel's rows selected, then the move, beside `mv` of the same names
// into the same folder (as `mv S/* T/` hands them to it). Both sides meet the
// same warm caches: a rename reads no file, and the files are moved back and
// everything synced before each run.
constexpr int kRenamed = 10000;

std::string Rename_tree() {
    static const std::string root = [] {
        const std::string r = The_scene().t / "renames";
        std::filesystem::create_directories(r + "/S");
        std::filesystem::create_directories(r + "/T");
        for (int i = 0; i < kRenamed; ++i)
            std::ofstream(r + "/S/f" + std::to_string(i) + ".txt") << std::string(100 + i % 400, 'r');
        return r;
    }();
    return root;
}

std::vector<std::string> Renamed_names(const std::string& folder) {
    std::vector<std::string> out;
    for (int i = 0; i < kRenamed; ++i) out.push_back(folder + "f" + std::to_string(i) + ".txt");
    return out;
}

void Add_renames() {
    kx_bench::Add({.name = "F6 of 10,000 files within one file system/mv",
                   .anchor = [] {
                       std::vector<std::string> args = Renamed_names(Rename_tree() + "/S/");
                       args.insert(args.begin(), "mv");
                       args.push_back(Rename_tree() + "/T/");
                       Must_run(args, "mv of the 10,000 files");
                       Expect_files(Rename_tree() + "/T", kRenamed, "mv of the 10,000 files");
                   },
                   .target = 1.5,
                   // A pair lasts a quarter of a second and its ratio moves
                   // by a fifth from one pair to the next: more of them for a
                   // median that stays put.
                   .pairs = 15,
                   .prepare = [] {
                       // Back where they came from; a run that left some behind is said.
                       int back = 0;
                       for (int i = 0; i < kRenamed; ++i) {
                           const std::string n = "/f" + std::to_string(i) + ".txt";
                           back += rename((Rename_tree() + "/T" + n).c_str(), (Rename_tree() + "/S" + n).c_str()) == 0;
                       }
                       if (back != 0 && back != kRenamed)
                           Fail("a move left " + std::to_string(back) + " of " + std::to_string(kRenamed) +
                                " files in the target");
                       // Every run starts from all of them in the source and none in the target.
                       Expect_files(Rename_tree() + "/S", kRenamed, "the files' way back");
                       Expect_files(Rename_tree() + "/T", 0, "the files' way back");
                       sync();
                   },
                   .ours_seconds = [] {
                       const double s =
                           Window_operation(true, Rename_tree() + "/S/", kRenamed, {"*"}, Rename_tree() + "/T/");
                       const int64_t moved = Files_below(Rename_tree() + "/T"), left = Files_below(Rename_tree() + "/S");
                       if (moved != kRenamed || left != 0)
                           Fail("the window's F6 moved " + std::to_string(moved) + " of " + std::to_string(kRenamed) +
                                " files (" + std::to_string(left) + " left in the source)");
                       return s;
                   }});
}

// Started as root: a tmpfs for the moves across (unless one is named), then
// the benchmark itself in a child that runs as "nobody"; the parent waits and
// unmounts. Answers only in the child (or when not root); the parent exits.
void Run_as_user() {
    if (geteuid() != 0) return;
    const passwd* pw = getpwnam("nobody");
    if (pw == nullptr || pw->pw_uid == 0) {
        std::fprintf(stderr, "copy_move: started as root and no user \"nobody\" to run as: run it as an ordinary user\n");
        std::exit(1);
    }
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    std::string mounted;
    const char* env = std::getenv("KX_BENCH_OTHER_FS");
    if (env == nullptr || *env == '\0') {
        std::string t = "/tmp/kestrel-bench-other-XXXXXX";
        if (mkdtemp(t.data()) != nullptr) {
            const std::string opts = "mode=0777,size=" + std::to_string(Size_bytes() * 2 + (64 << 20));
            if (mount("none", t.c_str(), "tmpfs", 0, opts.c_str()) == 0) {
                mounted = t;
                setenv("KX_BENCH_OTHER_FS", t.c_str(), 1);
            } else {
                rmdir(t.c_str());
            }
        }
    }
    // The X server's key (xvfb-run keeps it where only root reads it), in a
    // file of the user's own.
    std::string xauth;
    const char* key = std::getenv("XAUTHORITY");
    if (key != nullptr && *key != '\0') {
        std::ifstream in(key, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string t = "/tmp/kestrel-bench-xauth-XXXXXX";
        const int fd = mkstemp(t.data());
        if (fd >= 0) {
            (void)!write(fd, bytes.data(), bytes.size());
            (void)!fchown(fd, uid, gid);
            close(fd);
            xauth = t;
            setenv("XAUTHORITY", t.c_str(), 1);
        }
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
            std::perror("copy_move: dropping to nobody");
            _exit(1);
        }
        std::printf("started as root: the pairs run as nobody (uid %u)\n", static_cast<unsigned>(uid));
        return;
    }
    int status = 1;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!xauth.empty()) unlink(xauth.c_str());
    if (!mounted.empty()) {
        umount2(mounted.c_str(), MNT_DETACH);
        rmdir(mounted.c_str());
    }
    std::exit(child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--window") return Window_main();
    Run_as_user();
    Add_copies();
    Add_routine();
    Add_routine_tree();
    Add_trees();
    Add_move("F6 of a big file within a file system/mv", [] { return The_scene().Dst(); });
    if (!The_scene().other.empty())
        Add_move("F6 of a big file onto another file system/mv", [] { return The_scene().other; });
    Add_renames();
    const int rc = kx_bench::Main(argc, argv);
    End_window();
    return rc;
}
