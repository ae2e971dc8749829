// The real main window listing a large folder as a user meets it, under an X
// server (`xvfb-run -a -s "-screen 0 1600x1000x24" build/bench_window_listing`).
// Every run starts fresh: a new home and a new window process, which shows
// the folder's parent with the side preview on; the keys come from outside
// through the X server (XTest), as a user's do: Home, then Enter on the
// folder. The folder holds real mp3 and mp4 files among its first rows (made
// with ffmpeg when it is installed), so the cursor passes them and the side
// preview plays its part. Each pair is two runs, since keys and listing pace
// are two targets and one run that measured both would mix them:
//   listing pace (no keys after Enter), beside `ls -l` on the same folder,
//   interleaved (ours first in even pairs, ls first in odd ones):
//     first rows  from Enter's key event to the end of the first paint that
//                 shows rows of the folder
//     complete    from Enter to the end of the first paint after the listing
//                 is whole (every file a row): the last paint of the listing
//     RSS / entry the window's resident memory grown by the listing, per file,
//                 at rest 2 s after the listing was whole
//                 (median and most of the pairs); beside it, to tell what
//                 is held from what is merely resident, the growth of the
//                 heap's live blocks (mapped ones counted whole) and the
//                 resident growth again once the heap gave back its free
//                 pages (malloc_trim, after the first figure was taken), and
//                 of that the anonymous part (RssAnon: the pages of code and
//                 of shared memory that the listing's paths fault in once
//                 are not per entry)
//     idle CPU    the window's CPU share over 10 s after the listing (first pair)
//   A window that never showed every file fails the run (exit status 1): its
//   memory and pace would pass for a listing they never made.
//   key answers (a Down every 10 ms from Enter until the listing is whole,
//   then 50 more at rest, in the same window):
//     longest key the longest time from a Down's send to the end of the turn
//                 that took it (keys queue behind a long turn, as they would),
//                 while listing and, as the anchor, at rest
//     median key  the median of the answers while listing
//     longest turn the longest single turn of the window's own event loop
// Pace figures are medians over the pairs (ratio: median of the per-pair
// complete / ls -l); the key figures the worst of any pair
// (KX_BENCH_LISTING_PAIRS pairs; else 3, and 9 for a folder of links, whose
// listing is short beside the window's 30 ms listing tick: where the last
// entries land against that tick moves one pair's ratio by a fifth).
// A folder of symbolic links ("links:N": N links, each to a file of another
// local folder) is listed the same way beside `ls -lL`, which follows them
// as the window does to show what each leads to.
//
//   build/bench_window_listing [FILES | links:LINKS ...]
//       (default 10000 100000 links:10000; 1000000 is a run of its own)
//
// KX_BENCH_FOLDERS=DIR keeps the generated folders in DIR ("files" + the
// count) and lists them again in later runs instead of making them anew.
//
// KX_BENCH_HEAP_PROFILE=DIR runs each window under heaptrack (output in DIR)
// and ends it abruptly 3 s (KX_BENCH_HEAP_REST_MS) after its listing was
// whole: what heaptrack then
// reports as leaked is what the window held at rest, by call site
// (`heaptrack_print -l 1 FILE`). The memory figures of such runs are heaptrack's.
//
// The window side runs in a child (this program with --window), which reports
// times of the system-wide monotonic clock on its standard output; the parent
// sends the keys and takes the differences.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/program_start.h"
#include "bench/mixed_folder.h"
#include "bench/paired.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"

// Last: Qt's keyword macros (emit, slots) must not reach the headers above.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

// Last of all: Xlib's macros (KeyPress, Status, Bool, None...) clash with Qt's names.
#include "bench/x_window.h"

namespace {

using kx_bench::Child;
using kx_bench::Keyboard;
using kx_bench::Ms;
using kx_bench::Next_line;
using kx_bench::Now_ns;
using kx_bench::Say;
using kx_bench::Tell;

double Rss_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// The resident anonymous memory (the heap and mappings of the process's own),
// without the pages of code and of shared memory (the X server's) that the
// listing's paths fault in once.
double Rss_anon_mib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        double kib = 0;
        if (key == "RssAnon:" && status >> kib) return kib / 1024.0;
        status.ignore(4096, '\n');
    }
    return 0;
}

// The bytes of every arena's blocks in use.
double Heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
}

double Cpu_seconds() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);  // every thread of the process
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ---- The window's side (a child process).

// How long the window rests after its listing is whole before its memory is taken.
constexpr int kRest_before_memory_ms = 2000;

// Watches the window's own event loop: each turn's length, the Down keys each
// turn took, and the table's paints of the folder once Enter has come.
class Window_watch : public QObject {
public:
    Window_watch(C_Kestrel& k, std::string folder, int64_t files) : k_(k), folder_(std::move(folder)), files_(files) {
        QCoreApplication::instance()->installEventFilter(this);
        // A turn runs from the first event the loop hands out after it woke
        // to the moment it goes back to sleep.
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                         [this] { Turn_ended(); });
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, this, [this] { Poll_complete(); });
    }
    ~Window_watch() override { QCoreApplication::instance()->removeEventFilter(this); }
    Window_watch(const Window_watch&) = delete;
    Window_watch& operator=(const Window_watch&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (turn_start_ == 0) turn_start_ = Now_ns();
        if (event->type() == QEvent::KeyPress && event->spontaneous() && watched->isWindowType()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Down) ++downs_taken_;
            if (key == Qt::Key_Return && enter_ns_ == 0) {
                enter_ns_ = Now_ns();
                rss_before_ = Rss_mib();
                anon_before_ = Rss_anon_mib();
                heap_before_ = Heap_in_use();
                poll_.start();
                Say("enter " + std::to_string(enter_ns_));
            }
        }
        if (event->type() == QEvent::Paint && enter_ns_ != 0 && !complete_said_ && !check_queued_) {
            check_queued_ = true;
            cycle_before_ = k_.Table->Paint_state.Cycle;
            // Runs once the paints of this pass are done.
            QMetaObject::invokeMethod(this, [this] { After_paints(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A listing may become whole after the table's last paint, and with no
    // key arriving nothing paints again: then one paint is asked for, and its
    // end is "complete" (within the 5 ms of this check). Stops once said, so
    // the window at rest runs no timer of ours.
    void Poll_complete() {
        if (complete_said_) {
            poll_.stop();
            return;
        }
        const Ref<C_Directory> d = Ref_cast<C_Directory>(k_.Current_content());
        if (!check_queued_ && !d.Is_null() && d->Get_path().Text() == folder_ && d->Listing_complete &&
            d->Visible.Count() >= files_)
            k_.Table->Invalidate();
    }
    void After_paints() {
        check_queued_ = false;
        if (k_.Table->Paint_state.Cycle <= cycle_before_) return;  // the table was not among them
        const Ref<C_Directory> d = Ref_cast<C_Directory>(k_.Current_content());
        if (d.Is_null() || d->Get_path().Text() != folder_ || d->Visible.Count() == 0) return;
        const int64_t now = Now_ns();
        if (!first_said_) {
            first_said_ = true;
            Say("first " + std::to_string(now));
        }
        if (d->Listing_complete && d->Visible.Count() >= files_) {
            complete_said_ = true;
            Say("complete " + std::to_string(now));
            // Memory is the window's at rest with the folder shown: the
            // lists a whole listing fits are fitted by the ticks after it.
            QTimer::singleShot(kRest_before_memory_ms, this, [this] {
                Say("rss " + std::to_string((Rss_mib() - rss_before_) * 1048576.0 / static_cast<double>(files_)));
                Say("heap " + std::to_string((Heap_in_use() - heap_before_) / static_cast<double>(files_)));
                malloc_trim(0);
                Say("trimmed " + std::to_string((Rss_mib() - rss_before_) * 1048576.0 / static_cast<double>(files_)));
                Say("anon " +
                    std::to_string((Rss_anon_mib() - anon_before_) * 1048576.0 / static_cast<double>(files_)));
            });
            // Under heaptrack: every live block at rest stays unfreed.
            if (const char* p = std::getenv("KX_BENCH_HEAP_PROFILE"); p && *p) {
                const char* rest = std::getenv("KX_BENCH_HEAP_REST_MS");
                QTimer::singleShot(rest && *rest ? std::atoi(rest) : 3000, [] { _exit(0); });
            }
        }
    }
    void Turn_ended() {
        if (turn_start_ == 0) return;
        const int64_t now = Now_ns();
        if (enter_ns_ != 0) longest_turn_ns_ = std::max(longest_turn_ns_, now - turn_start_);
        for (; downs_taken_ > 0; --downs_taken_) Say("key " + std::to_string(keys_++) + " " + std::to_string(now));
        if (complete_said_ && !turn_said_) {
            turn_said_ = true;
            Say("turn " + std::to_string(longest_turn_ns_));
        }
        turn_start_ = 0;
    }

    C_Kestrel& k_;
    std::string folder_;
    int64_t files_;
    int64_t turn_start_ = 0, enter_ns_ = 0, longest_turn_ns_ = 0, cycle_before_ = 0;
    int64_t keys_ = 0, downs_taken_ = 0;
    double rss_before_ = 0, heap_before_ = 0, anon_before_ = 0;
    bool first_said_ = false, complete_said_ = false, turn_said_ = false, check_queued_ = false;
    QTimer poll_;
};

// The window's process: a fresh home (set by the parent), the window started
// as the program starts it, on the folder's parent; then the program's own
// event loop. Lines from the parent on standard input: "idle" measures the
// CPU share over 10 s, "quit" closes the window.
int Window_main(const std::string& parent, const std::string& folder, int64_t files) {
    return kx_bench::Run_window([&](C_Kestrel& window, const auto& run) {
        window.Open_in_place(Str(parent));
        Window_watch watch(window, folder, files);
        // Ready once the parent shows its one row (the folder) and the window has the keyboard.
        QTimer ready;
        QObject::connect(&ready, &QTimer::timeout, [&] {
            const Ref<C_Directory> d = Ref_cast<C_Directory>(window.Current_content());
            if (d.Is_null() || d->Get_path().Text() != parent || !d->Listing_complete || d->Visible.Count() != 1) return;
            window.Focus_control(Ref<C_Control>(window.Table));  // the keys go to the list, as after a click in it
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible()) continue;
                w->activateWindow();
                Say("ready " + std::to_string(static_cast<unsigned long long>(w->winId())));
                ready.stop();
                return;
            }
        });
        ready.start(20);
        const kx_bench::Parent_lines input([](const std::string& cmd) {
            if (cmd != "idle") return;
            const double cpu0 = Cpu_seconds();
            const int64_t t0 = Now_ns();
            QTimer::singleShot(10000, [cpu0, t0] {
                Say("idle " + std::to_string(100.0 * (Cpu_seconds() - cpu0) / (Ms(Now_ns() - t0) / 1000.0)));
            });
        });
        run();
    });
}

// ---- The user's side (the parent).

struct Pair_figures {
    double first_rows_ms = -1, complete_ms = -1, longest_turn_ms = -1, longest_key_ms = 0, median_key_ms = 0,
           longest_rest_key_ms = 0, rss_per_entry = -1, heap_per_entry = -1, trimmed_per_entry = -1, anon_per_entry = -1,
           idle_cpu_percent = -1,
           ls_l_ms = 0;
    int64_t keys = 0;
};

Child Start_window(const std::string& self, const std::string& home, const std::string& parent,
                   const std::string& folder, int64_t files) {
    std::vector<std::string> args{self, "--window", parent, folder, std::to_string(files)};
    if (const char* dir = std::getenv("KX_BENCH_HEAP_PROFILE"); dir && *dir)
        args.insert(args.begin(), {"/usr/bin/heaptrack", "-o", std::string(dir) + "/window." + std::to_string(files) + "." +
                                                                  std::to_string(Now_ns())});
    return kx_bench::Start_child(args, home);
}

// `ls -l`, or `ls -lL` for a folder of links.
double Ls_l_ms(const std::string& folder, bool links) {
    const int64_t t0 = Now_ns();
    kx_bench::Run_program({"ls", links ? "-lL" : "-l", folder});
    return Ms(Now_ns() - t0);
}

constexpr int kRest_keys = 50;

// One fresh window listing the folder; with `downs` a Down comes every 10 ms
// until the listing is whole, then kRest_keys more at rest.
Pair_figures Measure(Keyboard& keys, const std::string& self, const std::string& work, const std::string& parent,
                     const std::string& folder, int64_t files, bool downs, bool idle) {
    Pair_figures f;
    std::error_code ec;
    std::filesystem::remove_all(work + "/home", ec);
    Child c = Start_window(self, work + "/home", parent, folder, files);
    if (c.pid < 0) return f;
    std::string line;
    unsigned long wid = 0;
    while (wid == 0 && Next_line(c, line, 60000))
        if (line.rfind("ready ", 0) == 0) wid = std::stoul(line.substr(6));
    if (wid == 0) {
        std::fprintf(stderr, "the window never got ready\n");
        kx_bench::End(c);
        return f;
    }
    keys.Focus(wid);
    keys.Press(XK_Home);
    Next_line(c, line, 300);  // lets Home be taken before the clock starts
    const int64_t enter_sent = keys.Press(XK_Return);
    std::vector<int64_t> sent;
    std::map<int64_t, int64_t> answered;
    int64_t next_key = enter_sent + 10000000, first = 0, complete = 0;
    size_t listing_keys = 0;  // keys sent before the listing was whole; the rest came at rest
    const int64_t give_up = enter_sent + 180LL * 1000000000;
    const auto sending = [&] { return downs && (complete == 0 || sent.size() < listing_keys + kRest_keys); };
    while (complete == 0 || f.longest_turn_ms < 0 || f.anon_per_entry < 0 || sending()) {
        const int64_t now = Now_ns();
        if (now > give_up) break;
        if (sending() && now >= next_key) {
            sent.push_back(keys.Press(XK_Down));
            next_key += 10000000;
        }
        const int wait_ms = static_cast<int>(std::max<int64_t>(0, (next_key - Now_ns()) / 1000000));
        if (!Next_line(c, line, sending() ? wait_ms : 1000)) {
            if (complete != 0 && !sending() && f.anon_per_entry >= 0) break;
            continue;
        }
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "first") in >> first;
        if (what == "complete") {
            in >> complete;
            listing_keys = sent.size();
        }
        if (what == "rss") in >> f.rss_per_entry;
        if (what == "heap") in >> f.heap_per_entry;
        if (what == "trimmed") in >> f.trimmed_per_entry;
        if (what == "anon") in >> f.anon_per_entry;
        if (what == "turn") {
            int64_t ns = 0;
            in >> ns;
            f.longest_turn_ms = Ms(ns);
        }
        if (what == "key") {
            int64_t i = 0, at = 0;
            in >> i >> at;
            answered[i] = at;
        }
    }
    // The keys still on their way are answered after the listing.
    for (int i = 0; i < 100 && answered.size() < sent.size() && Next_line(c, line, 1000); ++i) {
        std::istringstream in(line);
        std::string what;
        int64_t k = 0, at = 0;
        if (in >> what >> k >> at && what == "key") answered[k] = at;
    }
    std::vector<double> while_listing;
    for (const auto& [i, at] : answered) {
        if (i >= static_cast<int64_t>(sent.size())) continue;
        const double ms = Ms(at - sent[static_cast<size_t>(i)]);
        if (static_cast<size_t>(i) < listing_keys) {
            while_listing.push_back(ms);
            f.longest_key_ms = std::max(f.longest_key_ms, ms);
        } else {
            f.longest_rest_key_ms = std::max(f.longest_rest_key_ms, ms);
        }
    }
    f.median_key_ms = kx_bench::Median(while_listing);
    f.keys = static_cast<int64_t>(answered.size());
    if (sent.size() > answered.size())
        std::fprintf(stderr, "%zu of %zu keys never answered\n", sent.size() - answered.size(), sent.size());
    if (complete == 0) std::fprintf(stderr, "the listing never completed within 180 s\n");
    if (first != 0) f.first_rows_ms = Ms(first - enter_sent);
    if (complete != 0) f.complete_ms = Ms(complete - enter_sent);
    if (idle && complete != 0) {
        std::printf("  %lld files listed; idle for 10 s ...\n", static_cast<long long>(files));
        std::fflush(stdout);
        Tell(c, "idle");
        while (Next_line(c, line, 20000))
            if (line.rfind("idle ", 0) == 0) {
                f.idle_cpu_percent = std::stod(line.substr(5));
                break;
            }
    }
    kx_bench::End(c);
    return f;
}

// Real media among the folder's first rows: an mp3 and an mp4 made once with
// ffmpeg, copied under names that sort before the rest.
void Add_media(const std::string& folder, const std::string& work) {
    const std::string mp3 = work + "/tone.mp3", mp4 = work + "/clip.mp4";
    if (!std::filesystem::exists(mp4)) {
        kx_bench::Run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=5", mp3});
        kx_bench::Run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc=duration=4:size=320x240:rate=25", "-pix_fmt", "yuv420p", mp4});
    }
    if (!std::filesystem::exists(mp3) || !std::filesystem::exists(mp4)) {
        std::fprintf(stderr, "no ffmpeg: the folder holds no real media files\n");
        return;
    }
    std::error_code ec;
    for (int i = 0; i < 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "a%02d_%s", i, i % 2 == 0 ? "tone.mp3" : "clip.mp4");
        std::filesystem::copy_file(i % 2 == 0 ? mp3 : mp4, folder + "/" + name, ec);
    }
}

struct Size_figures {
    int64_t files = 0;
    bool links = false;
    int pairs = 0;
    double first_rows_ms = 0, complete_ms = 0, rss_per_entry = 0, rss_max = 0, heap_per_entry = 0, trimmed_per_entry = 0,
           anon_per_entry = 0,
           idle_cpu_percent = -1, ls_l_ms = 0, ratio = 0, ratio_min = 0, ratio_max = 0;
    int incomplete = 0;  // windows that never showed every file
    double keyed_complete_ms = 0, longest_turn_ms = 0, longest_key_ms = 0, median_key_ms = 0, longest_rest_key_ms = 0;
    int64_t keys = 0;
};

Size_figures Measure_pairs(Keyboard& keys, const std::string& self, const std::string& work,
                           const std::string& parent, const std::string& folder, int64_t files, int pairs,
                           bool links) {
    Size_figures s;
    s.files = files;
    s.links = links;
    s.pairs = pairs;
    std::vector<double> ratios, ls, first, complete, keyed_complete, median_key, rss, heap, trimmed, anon;
    for (int p = 0; p < pairs; ++p) {
        // The pace: a window without keys beside ls -l, in turn.
        double ls_ms = 0;
        if (p % 2 == 1) ls_ms = Ls_l_ms(folder, links);
        const Pair_figures f = Measure(keys, self, work, parent, folder, files, false, p == 0);
        if (p % 2 == 0) ls_ms = Ls_l_ms(folder, links);
        if (p == 0) s.idle_cpu_percent = f.idle_cpu_percent;
        if (f.rss_per_entry >= 0) rss.push_back(f.rss_per_entry);
        if (f.heap_per_entry >= 0) heap.push_back(f.heap_per_entry);
        if (f.trimmed_per_entry >= 0) trimmed.push_back(f.trimmed_per_entry);
        if (f.anon_per_entry >= 0) anon.push_back(f.anon_per_entry);
        ls.push_back(ls_ms);
        if (f.first_rows_ms >= 0) first.push_back(f.first_rows_ms);
        if (f.complete_ms >= 0) complete.push_back(f.complete_ms);
        if (ls_ms > 0 && f.complete_ms > 0) ratios.push_back(f.complete_ms / ls_ms);
        // The keys: a window taking a Down every 10 ms.
        const Pair_figures k = Measure(keys, self, work, parent, folder, files, true, false);
        s.incomplete += (f.complete_ms < 0) + (k.complete_ms < 0);
        if (k.complete_ms >= 0) keyed_complete.push_back(k.complete_ms);
        median_key.push_back(k.median_key_ms);
        s.longest_turn_ms = std::max(s.longest_turn_ms, k.longest_turn_ms);
        s.longest_key_ms = std::max(s.longest_key_ms, k.longest_key_ms);
        s.longest_rest_key_ms = std::max(s.longest_rest_key_ms, k.longest_rest_key_ms);
        s.keys += k.keys;
        std::printf("  pair %d: no keys: first rows %.0f ms, complete %.0f ms, %s %.0f ms; keys: complete %.0f ms, "
                    "key answers median %.0f ms, longest %.0f ms (at rest %.0f ms), longest turn %.0f ms (%lld keys)\n",
                    p + 1, f.first_rows_ms, f.complete_ms, links ? "ls -lL" : "ls -l", ls_ms, k.complete_ms, k.median_key_ms, k.longest_key_ms,
                    k.longest_rest_key_ms, k.longest_turn_ms, static_cast<long long>(k.keys));
        std::fflush(stdout);
    }
    s.ratio = kx_bench::Median(ratios);
    if (!ratios.empty()) {
        s.ratio_min = *std::min_element(ratios.begin(), ratios.end());
        s.ratio_max = *std::max_element(ratios.begin(), ratios.end());
    }
    s.rss_per_entry = kx_bench::Median(rss);
    if (!rss.empty()) s.rss_max = *std::max_element(rss.begin(), rss.end());
    s.heap_per_entry = kx_bench::Median(heap);
    s.trimmed_per_entry = kx_bench::Median(trimmed);
    s.anon_per_entry = kx_bench::Median(anon);
    s.ls_l_ms = kx_bench::Median(ls);
    s.first_rows_ms = kx_bench::Median(first);
    s.complete_ms = kx_bench::Median(complete);
    s.keyed_complete_ms = kx_bench::Median(keyed_complete);
    s.median_key_ms = kx_bench::Median(median_key);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--window") return Window_main(argv[2], argv[3], std::atoll(argv[4]));
    Display* dpy = kx_bench::Open_display(argv[0]);
    if (!dpy) return 1;
    const std::string self = std::filesystem::canonical("/proc/self/exe");
    kx_bench::Temp_folder tmp;
    // A count of files, or of links when negative.
    std::vector<int64_t> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        sizes.push_back(a.rfind("links:", 0) == 0 ? -std::atoll(a.c_str() + 6) : std::atoll(a.c_str()));
    }
    if (sizes.empty()) sizes = {10000, 100000, -10000};
    const char* pairs_text = std::getenv("KX_BENCH_LISTING_PAIRS");
    const int pairs_asked = pairs_text && std::atoi(pairs_text) > 0 ? std::atoi(pairs_text) : 0;
    constexpr int kPairs = 3, kLinks_pairs = 9;
    const char* keep = std::getenv("KX_BENCH_FOLDERS");
    const bool kept = keep && *keep;
    Keyboard keys(dpy);
    std::vector<Size_figures> all;
    for (const int64_t size : sizes) {
        const bool links = size < 0;
        const int64_t n = links ? -size : size;
        // The parent holds the folder alone, so Home puts the cursor on it;
        // the links lead into a folder beside the parent.
        const std::string base = kept ? std::string(keep) : tmp.Path();
        const std::string name = (links ? "links" : "list") + std::to_string(n);
        const std::string parent = base + "/" + name + "/";
        const std::string folder = parent + "files/";
        if (!(kept && std::filesystem::exists(folder))) {
            std::printf("making %lld %s ...\n", static_cast<long long>(n), links ? "links" : "files");
            std::fflush(stdout);
            // Made whole under another name first: one cut short never passes for a made one.
            const std::string making = parent + "making";
            std::error_code ec;
            std::filesystem::remove_all(making, ec);
            std::filesystem::create_directories(parent);
            if (links) {
                const std::string targets = base + "/" + name + "-targets";
                std::filesystem::remove_all(targets, ec);
                kx_bench::Make_mixed_folder(targets, n);
                std::filesystem::create_directories(making);
                for (auto it = std::filesystem::directory_iterator(targets); it != std::filesystem::directory_iterator(); ++it)
                    std::filesystem::create_symlink(it->path(), making + "/" + it->path().filename().string() + ".link", ec);
            } else {
                kx_bench::Make_mixed_folder(making, n - 20);
                Add_media(making, tmp.Path());
            }
            std::filesystem::rename(making, parent + "files");
        }
        int64_t files = 0;
        for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it) ++files;
        const int pairs = pairs_asked > 0 ? pairs_asked : links ? kLinks_pairs : kPairs;
        all.push_back(Measure_pairs(keys, self, tmp.Path(), parent, folder, files, pairs, links));
        if (!kept) {
            std::error_code ec;
            std::filesystem::remove_all(parent, ec);
            std::filesystem::remove_all(base + "/" + name + "-targets", ec);
        }
    }
    XCloseDisplay(dpy);
    std::printf("\nListing pace, no keys (median of the interleaved pairs, each a fresh window; memory the median "
                "and most of the pairs, idle CPU the first pair's):\n");
    std::printf("%16s %6s %11s %11s %11s %16s %7s %7s %10s %10s %11s %12s %12s %9s\n", "entries", "pairs", "first rows",
                "complete", "ls", "complete/ls", "min", "max", "RSS/entry", "most", "heap/entry", "RSS trimmed",
                "anon trimmed", "idle CPU");
    for (const Size_figures& f : all)
        std::printf("%10lld %5s %6d %9.0fms %9.0fms %9.0fms %16.2f %7.2f %7.2f %9.0fB %9.0fB %10.0fB %11.0fB %11.0fB "
                    "%8.2f%%\n",
                    static_cast<long long>(f.files), f.links ? "links" : "files", f.pairs, f.first_rows_ms,
                    f.complete_ms, f.ls_l_ms, f.ratio, f.ratio_min, f.ratio_max, f.rss_per_entry, f.rss_max,
                    f.heap_per_entry, f.trimmed_per_entry, f.anon_per_entry, f.idle_cpu_percent);
    std::printf("ls: ls -l for files, ls -lL for links\n");
    std::printf("targets: complete <= 1.2x ls -l at 100,000 and 1,000,000 files, <= 1.2x ls -lL at 10,000 links, "
                "first rows <= 50 ms, <= 300 B per entry, idle CPU <= 0.3 %% (about 0)\n");
    std::printf("\nKey answers, a Down every 10 ms sent through the X server while the window lists (worst of the "
                "pairs' fresh windows), beside the same window's answers at rest:\n");
    std::printf("%16s %14s %13s %13s %16s %13s %7s\n", "entries", "longest key", "median key", "key at rest",
                "complete w/ keys", "longest turn", "keys");
    for (const Size_figures& f : all)
        std::printf("%10lld %5s %12.0fms %11.0fms %11.0fms %14.0fms %11.0fms %7lld\n", static_cast<long long>(f.files),
                    f.links ? "links" : "files",
                    f.longest_key_ms, f.median_key_ms, f.longest_rest_key_ms, f.keyed_complete_ms,
                    f.longest_turn_ms, static_cast<long long>(f.keys));
    std::printf("targets: no key answer and no turn over 50 ms\n");
    int failed = 0;
    for (const Size_figures& f : all)
        if (f.incomplete > 0) {
            std::printf("FAILED: %d window(s) never showed all %lld %s\n", f.incomplete,
                        static_cast<long long>(f.files), f.links ? "links" : "files");
            failed = 1;
        }
    return failed;
}
