// The real main window listing a large folder, painting as a user sees it:
// run it under an X server (`xvfb-run -a build/bench_window_listing`; without
// a display it falls back to the offscreen platform, which paints too). For a
// generated folder of each size it opens the folder in the current tab (as
// Enter does) and runs the window's own event loop and timers, then reports:
//   first rows   from the open to the end of the first paint that shows rows
//                (also one inside the open's own message pump)
//   complete     to the listing complete and every file a row
//   longest tick the longest single turn of the event loop (a GUI stall)
//   longest key  while it lists, a Down key is posted every 10 ms; the longest
//                time from a key's post to the end of the turn that took it
//   RSS / entry  the process's resident memory grown by the listing, per file
//   idle CPU     the process's CPU share over 10 s with nothing changing
// and `ls -l` on the same folder in interleaved pairs with the listing (ours
// first in even pairs, ls first in odd ones; KX_BENCH_LISTING_PAIRS, 3): the
// median of the per-pair ratios complete / ls -l. First rows, the ticks,
// keys and memory are the first pair's (a fresh home, the folder new to the
// window); `ls -1U` (median of 5) is printed beside for scale.
//
//   build/bench_window_listing [FILES ...]   (default 10000 100000; 1000000 is a run of its own)
//
// Where the idle time goes: `valgrind --tool=callgrind --collect-atstart=no
// build/bench_window_listing 10000` counts the idle phase only.
//
// KX_BENCH_FOLDERS=DIR keeps the generated folders in DIR ("files" + the
// count) and lists them again in later runs instead of making them anew.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include "app/program_start.h"
#include "bench/mixed_folder.h"
#include "bench/paired.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"

// Last: Qt's keyword macros (emit, slots) must not reach the headers above.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Rss_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double Cpu_seconds() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);  // every thread of the process
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Median_ms_of(const std::vector<std::string>& args) {
    std::vector<double> t;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        kx_bench::Run_program(args);
        t.push_back(Ms(Clock::now() - t0));
    }
    return kx_bench::Median(t);
}

struct Figures {
    int64_t files = 0;
    double first_rows_ms = -1, complete_ms = -1, longest_tick_ms = 0, longest_key_ms = 0, rss_per_entry = 0,
           idle_cpu_percent = 0;
    double ls_l_ms = 0, ls_1u_ms = 0, ratio = 0;
    int64_t keys = 0;
    int64_t longest_tick_rows = -1;  // the rows shown after the longest turn
    double longest_tick_at_ms = 0;   // when it ended, from the open
};

// Posts a Down key every 10 ms to the widget with the focus (else the
// window) and times each from its post to the end of the turn that took it.
class Key_feeder : public QObject {
public:
    Key_feeder() { QCoreApplication::instance()->installEventFilter(this); }
    ~Key_feeder() override { QCoreApplication::instance()->removeEventFilter(this); }
    Key_feeder(const Key_feeder&) = delete;
    Key_feeder& operator=(const Key_feeder&) = delete;
    double longest_ms = 0;
    int64_t answered = 0;

    void Before_turn() {
        const auto now = Clock::now();
        if (!posted_.empty() || now - last_post_ < std::chrono::milliseconds(10)) return;
        QWidget* to = QApplication::focusWidget();
        if (!to) to = QApplication::activeWindow();
        if (!to && !QApplication::topLevelWidgets().isEmpty()) to = QApplication::topLevelWidgets().first();
        if (!to) return;
        last_post_ = now;
        posted_.push_back(now);
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier));
    }
    void After_turn() {
        if (taken_ == 0) return;
        const auto now = Clock::now();
        for (size_t i = 0; i < taken_ && i < posted_.size(); ++i) longest_ms = std::max(longest_ms, Ms(now - posted_[i]));
        answered += static_cast<int64_t>(taken_);
        posted_.erase(posted_.begin(), posted_.begin() + static_cast<std::ptrdiff_t>(std::min(taken_, posted_.size())));
        taken_ = 0;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
            watched->isWidgetType() && taken_ < posted_.size())
            ++taken_;
        return QObject::eventFilter(watched, event);
    }

private:
    std::vector<Clock::time_point> posted_;
    size_t taken_ = 0;
    Clock::time_point last_post_{};
};

// One turn of the loop: whatever events are due, then a short wait (the
// window's timers set the pace, as the program's own loop would).
double Turn(C_Kestrel& k) {
    const auto t0 = Clock::now();
    k.Process_messages();
    const double ms = Ms(Clock::now() - t0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ms;
}

// Sleeps until an event is due (the window's timers wake it), then takes
// whatever is pending.
void Wait_for_events(C_Kestrel& k) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    k.Process_messages();
}

// Watches the paints of the window: the first that starts while the opened
// folder shows rows, and the moment it has ended. The window may paint
// inside the open itself (a message pump in it), before the loop below turns.
class Rows_paint_watch : public QObject {
public:
    Rows_paint_watch(C_Kestrel& k, std::string path, Clock::time_point t0)
        : k_(k), path_(std::move(path)), t0_(t0) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~Rows_paint_watch() override { QCoreApplication::instance()->removeEventFilter(this); }
    Rows_paint_watch(const Rows_paint_watch&) = delete;
    Rows_paint_watch& operator=(const Rows_paint_watch&) = delete;
    double first_rows_ms = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || first_rows_ms >= 0 || cycle_before_ >= 0) return QObject::eventFilter(watched, event);
        const Ref<C_Directory> d = Ref_cast<C_Directory>(k_.Current_content());
        if (d.Is_null() || d->Get_path().Text() != path_ || d->Visible.Count() == 0) return QObject::eventFilter(watched, event);
        cycle_before_ = k_.Table->Paint_state.Cycle;
        // Runs once the paints of this pass are done.
        QMetaObject::invokeMethod(this, [this] {
            if (k_.Table->Paint_state.Cycle > cycle_before_) first_rows_ms = Ms(Clock::now() - t0_);
            else cycle_before_ = -1;  // the table was not among them: the next paint tells
        }, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    C_Kestrel& k_;
    std::string path_;
    Clock::time_point t0_;
    int64_t cycle_before_ = -1;
};

// One listing of the folder in the window, keys coming in all along; with
// `idle` the window then stays on it for 10 s with nothing changing.
Figures Measure(C_Kestrel& k, const std::string& folder, int64_t files, bool idle) {
    Figures f;
    f.files = files;
    for (int i = 0; i < 50; ++i) Turn(k);  // the window settles
    const double rss_before = Rss_mib();
    Key_feeder keys;
    const auto t0 = Clock::now();
    Rows_paint_watch rows_painted(k, folder + "/", t0);
    k.Open_in_place(Str(folder + "/"));
    Ref<C_Directory> d = Ref_cast<C_Directory>(k.Current_content());
    while (Ms(Clock::now() - t0) < 600000) {
        keys.Before_turn();
        const double turn = Turn(k);
        keys.After_turn();
        d = Ref_cast<C_Directory>(k.Current_content());
        if (turn > f.longest_tick_ms) {
            f.longest_tick_ms = turn;
            f.longest_tick_rows = d.Is_null() ? -1 : d->Visible.Count();
            f.longest_tick_at_ms = Ms(Clock::now() - t0);
        }
        if (d.Is_null()) continue;
        if (f.complete_ms < 0 && d->Listing_complete && d->Visible.Count() >= files) f.complete_ms = Ms(Clock::now() - t0);
        // A small folder may be listed whole before its rows were painted.
        if (f.complete_ms >= 0 && rows_painted.first_rows_ms >= 0) break;
    }
    f.first_rows_ms = rows_painted.first_rows_ms;
    for (int i = 0; i < 20; ++i) {
        keys.Before_turn();
        f.longest_tick_ms = std::max(f.longest_tick_ms, Turn(k));
        keys.After_turn();
    }
    f.longest_key_ms = keys.longest_ms;
    f.keys = keys.answered;
    f.rss_per_entry = (Rss_mib() - rss_before) * 1048576.0 / static_cast<double>(files);
    if (idle) {
        // Idle: nothing changes in the folder for 10 s.
        std::printf("%lld files listed; idle for 10 s ...\n", static_cast<long long>(files));
        std::fflush(stdout);
        const double cpu0 = Cpu_seconds();
        const auto i0 = Clock::now();
        // Under `valgrind --tool=callgrind --collect-atstart=no` only the idle
        // phase is counted.
        // The loop waits for events as the program's own loop does: a poll with
        // a pause between would add wake-ups of its own to the figure.
        CALLGRIND_TOGGLE_COLLECT;
        while (Ms(Clock::now() - i0) < 10000) Wait_for_events(k);
        CALLGRIND_TOGGLE_COLLECT;
        f.idle_cpu_percent = 100.0 * (Cpu_seconds() - cpu0) / (Ms(Clock::now() - i0) / 1000.0);
    }
    k.Open_in_place(Str("computer:"));  // the next run starts from a window without the folder
    for (int i = 0; i < 50; ++i) Turn(k);
    return f;
}

double Ls_l_ms(const std::string& folder) {
    const auto t0 = Clock::now();
    kx_bench::Run_program({"ls", "-l", folder});
    return Ms(Clock::now() - t0);
}

// Pairs of one listing and one `ls -l`, in turn; the first pair's listing
// gives the figures of a fresh window, every pair a ratio.
Figures Measure_pairs(C_Kestrel& k, const std::string& folder, int64_t files, int pairs) {
    Figures first;
    std::vector<double> ratios, ls;
    for (int p = 0; p < pairs; ++p) {
        double ls_ms = 0;
        if (p % 2 == 1) ls_ms = Ls_l_ms(folder);
        const Figures f = Measure(k, folder, files, p == 0);
        if (p % 2 == 0) ls_ms = Ls_l_ms(folder);
        if (p == 0) first = f;
        ls.push_back(ls_ms);
        if (ls_ms > 0 && f.complete_ms > 0) ratios.push_back(f.complete_ms / ls_ms);
        std::printf("  pair %d: complete %.0f ms, ls -l %.0f ms\n", p + 1, f.complete_ms, ls_ms);
        std::fflush(stdout);
    }
    first.ratio = kx_bench::Median(ratios);
    first.ls_l_ms = kx_bench::Median(ls);
    first.ls_1u_ms = Median_ms_of({"ls", "-1U", folder});
    return first;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    kx_bench::Temp_folder tmp;
    const std::string home = tmp / "home";
    for (const char* sub : {"", "/.config", "/.local/share", "/.cache", "/run"})
        std::filesystem::create_directories(home + sub);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    std::vector<int64_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoll(argv[i]));
    if (sizes.empty()) sizes = {10000, 100000};
    const char* pairs_text = std::getenv("KX_BENCH_LISTING_PAIRS");
    const int pairs = pairs_text && std::atoi(pairs_text) > 0 ? std::atoi(pairs_text) : 3;

    Runtime_init();
    Class_init_all();
    C_QX9_form::Init_application();
    std::vector<Figures> all;
    {
        const Ref<C_Screen> screen = Make<C_Screen>();
        screen->quiet = 1;
        const Ref<C_Kestrel> window = Make<C_Kestrel>(screen);
        window->Set_size(2, 1000, 700);
        window->Show();
        window->Process_messages();
        const char* keep = std::getenv("KX_BENCH_FOLDERS");
        if (keep && *keep) std::filesystem::create_directories(keep);
        for (const int64_t n : sizes) {
            const std::string name = "files" + std::to_string(n);
            const std::string folder = keep && *keep ? std::string(keep) + "/" + name : tmp / name;
            // A kept folder is made whole first under another name: one cut
            // short never passes for a made one.
            if (!(keep && *keep && std::filesystem::exists(folder))) {
                std::printf("making %lld files ...\n", static_cast<long long>(n));
                std::fflush(stdout);
                const std::string making = folder + ".making";
                std::error_code ec;
                std::filesystem::remove_all(making, ec);
                kx_bench::Make_mixed_folder(making, n);
                std::filesystem::rename(making, folder);
            }
            all.push_back(Measure_pairs(*window, folder, n, pairs));
            if (!(keep && *keep)) {
                std::error_code ec;
                std::filesystem::remove_all(folder, ec);
            }
        }
        window->Release_fields();
        screen->Release_fields();
    }
    std::printf("\n%10s %12s %12s %12s %12s %10s %10s %10s %10s %14s\n", "files", "first rows", "complete",
                "longest tick", "longest key", "RSS/entry", "idle CPU", "ls -l", "ls -1U", "complete/ls -l");
    for (const Figures& f : all)
        std::printf("%10lld %10.0fms %10.0fms %10.0fms %10.0fms %9.0fB %9.2f%% %8.0fms %8.0fms %14.2f\n",
                    static_cast<long long>(f.files), f.first_rows_ms, f.complete_ms, f.longest_tick_ms,
                    f.longest_key_ms, f.rss_per_entry, f.idle_cpu_percent, f.ls_l_ms, f.ls_1u_ms, f.ratio);
    for (const Figures& f : all)
        std::printf("%lld files: %lld keys answered while listing; the longest turn ended %.0f ms after the open "
                    "with %lld rows shown\n",
                    static_cast<long long>(f.files), static_cast<long long>(f.keys), f.longest_tick_at_ms,
                    static_cast<long long>(f.longest_tick_rows));
    std::printf("complete/ls -l: median of %d interleaved pairs; the other figures are the first pair's\n", pairs);
    std::printf("targets: complete <= 1.2x ls -l at 100,000 and 1,000,000 files, first rows <= 50 ms, no turn "
                "and no key answer over 50 ms (a key every 10 ms), <= 300 B per entry, idle CPU ~0 %%\n");
    return 0;
}
