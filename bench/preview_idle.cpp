// What a selected row costs the real main window at rest: the processor time
// of the whole process (every thread) while the window's own event loop and
// timers run with nothing changing, a sound file selected (its player
// stopped), against the same with a text file selected. Run it under an X
// server (`xvfb-run -a build/bench_preview_idle`; without a display it falls
// back to the offscreen platform). The media layer is the program's own (Qt
// Multimedia). Pairs interleave (paired.h); the figure is the median of (CPU
// with the sound row) / (CPU with the text row). Since the text row itself is
// not free, one more figure gives the window's own cost at rest: every
// preview switched off, nothing selected or changing, the process's CPU
// seconds over the wall seconds of the same span (the share of one
// processor, target about 0).
//
// At rest the window wakes only for its refresh timer, a few tenths of a
// millisecond of processor time each, so a span is long enough that one stray
// wake-up (another program's mount, a late job) is a small part of it: ten
// seconds hold some 33 ticks a side. A second table gives counts that load
// does not change, each side's median over the pairs: the window's wake-ups
// (its loop's returns from waiting) and the process's (voluntary switches of
// every thread, each a sleep that some wake-up ended) per second, and the
// threads alive at the end of the span (a player or a decoder would add its
// own).
//
//   KX_BENCH_IDLE_SECONDS  seconds at rest per side (default 10)
//   KX_BENCH_IDLE_PAIRS    pairs per sound file (default 7)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/program_start.h"
#include "bench/paired.h"
#include "base/system/sound.h"
#include "gui/native/qx9_form.h"
#include "gui/native/sound_qt.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"

// Last: Qt's keyword macros (emit, slots) must not reach the headers above.
#include <QCoreApplication>
#include <QEventLoop>

namespace {

using Clock = std::chrono::steady_clock;

// What the process used over one span at rest.
struct Rest_use {
    double cpu = 0;             // processor seconds, every thread
    double wall = 0;            // seconds
    int64_t window_wakes = 0;   // the window loop's returns from its wait
    int64_t process_wakes = 0;  // voluntary switches of every thread, ended ones too
    int64_t threads = 0;        // alive at the end
};

Rest_use Use_now() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);  // every thread of the process
    Rest_use r;
    r.cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
            static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    r.process_wakes = u.ru_nvcsw;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++r.threads;
    return r;
}

// The window's own loop for `ms`: it sleeps until a timer or an event wakes
// it (its refresh timer does so at least every 300 ms). Answers how often it woke.
int64_t Run_loop(C_Kestrel& k, double ms) {
    const auto t0 = Clock::now();
    int64_t wakes = 0;
    while (std::chrono::duration<double, std::milli>(Clock::now() - t0).count() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        k.Process_messages();
        ++wakes;
    }
    return wakes;
}

// The window's loop for `seconds`, and what the process used meanwhile.
Rest_use Rest_for(C_Kestrel& k, double seconds) {
    const Rest_use before = Use_now();
    const auto t0 = Clock::now();
    const int64_t wakes = Run_loop(k, seconds * 1000);
    Rest_use r = Use_now();
    r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    r.cpu -= before.cpu;
    r.process_wakes -= before.process_wakes;
    r.window_wakes = wakes;
    return r;
}

// Each pair's spans by side, for the table of counts. A deque: the
// benchmarks hold its elements by reference.
struct Sides {
    std::vector<Rest_use> ours, anchor;
};
std::deque<std::pair<std::string, Sides>> g_sides;

Sides& Sides_of(const std::string& pair) { return g_sides.emplace_back(pair, Sides{}).second; }

// Selects the row as a click does, lets its preview come (1 s), then
// answers the processor seconds the process spends over `seconds` at rest.
double Idle_cpu_with(C_Kestrel& k, const std::string& name, double seconds, std::vector<Rest_use>& log) {
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
    view->Selected.Clear();
    view->Select_item(view->Position_of(Str(name)));
    k.Table->Invalidate();
    Run_loop(k, 1000);
    log.push_back(Rest_for(k, seconds));
    return log.back().cpu;
}

// The window at rest with no preview at all (every switch off, the selection
// cleared): answers the processor seconds over `seconds`; the switches come back after.
Rest_use Idle_bare(C_Kestrel& k, double seconds) {
    const bool was[] = {k.Preview_texts, k.Preview_images, k.Preview_audio, k.Preview_video,
                        k.Preview_archives, k.Preview_descript_ion, k.Preview_dir};
    k.Preview_texts = k.Preview_images = k.Preview_audio = k.Preview_video = k.Preview_archives =
        k.Preview_descript_ion = k.Preview_dir = false;
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
    view->Selected.Clear();
    k.Table->Invalidate();
    Run_loop(k, 1000);
    const Rest_use use = Rest_for(k, seconds);
    k.Preview_texts = was[0], k.Preview_images = was[1], k.Preview_audio = was[2], k.Preview_video = was[3];
    k.Preview_archives = was[4], k.Preview_descript_ion = was[5], k.Preview_dir = was[6];
    return use;
}

int Env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

double Window_wakes(const Rest_use& r) { return r.wall > 0 ? static_cast<double>(r.window_wakes) / r.wall : 0; }
double Process_wakes(const Rest_use& r) { return r.wall > 0 ? static_cast<double>(r.process_wakes) / r.wall : 0; }
double Threads(const Rest_use& r) { return static_cast<double>(r.threads); }

double Median_of(const std::vector<Rest_use>& spans, double (*field)(const Rest_use&)) {
    std::vector<double> v;
    for (const Rest_use& r : spans) v.push_back(field(r));
    return kx_bench::Median(v);
}

// "ours / anchor", "-" for a side without spans (the bare window's anchor is a wall time).
std::string Both(const Sides& s, double (*field)(const Rest_use&), const char* format) {
    char ours[24] = "-", anchor[24] = "-", out[56];
    if (!s.ours.empty()) std::snprintf(ours, sizeof ours, format, Median_of(s.ours, field));
    if (!s.anchor.empty()) std::snprintf(anchor, sizeof anchor, format, Median_of(s.anchor, field));
    std::snprintf(out, sizeof out, "%s / %s", ours, anchor);
    return out;
}

void Print_counts() {
    std::printf("\nAt rest, per second (each side's median over the pairs, ours / anchor):\n");
    std::printf("%-50s %15s %15s %7s %9s\n", "pair", "window wakes", "process wakes", "ratio", "threads");
    for (const auto& [name, s] : g_sides) {
        if (s.ours.empty()) continue;
        const double anchor = s.anchor.empty() ? 0 : Median_of(s.anchor, Process_wakes);
        const std::string ratio = anchor > 0 ? kx_bench::Ratio_text(Median_of(s.ours, Process_wakes) / anchor) : "-";
        std::printf("%-50s %15s %15s %7s %9s\n", name.c_str(), Both(s, Window_wakes, "%.2f").c_str(),
                    Both(s, Process_wakes, "%.2f").c_str(), ratio.c_str(), Both(s, Threads, "%.0f").c_str());
    }
    std::fflush(stdout);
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
    const double seconds = Env_int("KX_BENCH_IDLE_SECONDS", 10);
    const int pairs = Env_int("KX_BENCH_IDLE_PAIRS", 7);

    // Five seconds of a tone, as a WAV and (where ffmpeg is installed) an MP3.
    const std::string folder = tmp / "sounds";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/tone.wav", std::ios::binary) << Tone_wav_bytes(440, 5000);
    std::ofstream(folder + "/notes.txt") << "A few lines of text\nand a second one\n";
    std::vector<std::string> sounds{"tone.wav"};
    if (kx_bench::Run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=5", "-y", folder + "/tone.mp3"}) == 0)
        sounds.push_back("tone.mp3");

    Runtime_init();
    Class_init_all();
    C_QX9_form::Init_application();
    Sound_qt_install();
    {
        const Ref<C_Screen> screen = Make<C_Screen>();
        screen->quiet = 1;
        const Ref<C_Kestrel> window = Make<C_Kestrel>(screen);
        window->Set_size(2, 1000, 700);
        window->Show();
        window->Process_messages();
        window->Open_in_place(Str(folder + "/"));
        Run_loop(*window, 2000);
        C_Kestrel& k = *window;
        for (const std::string& sound : sounds) {
            const std::string name = "Idle_cpu/" + sound + "_vs_text";
            Sides& sides = Sides_of(name);
            kx_bench::Add({.name = name,
                           .target = 1.1,
                           .pairs = pairs,
                           .warm_up = false,
                           .ours_seconds = [&k, &sides, sound, seconds] {
                               return Idle_cpu_with(k, sound, seconds, sides.ours);
                           },
                           .anchor_seconds = [&k, &sides, seconds] {
                               return Idle_cpu_with(k, "notes.txt", seconds, sides.anchor);
                           }});
        }
        // The share of a processor: the CPU seconds, scaled from the span's
        // measured wall time to `seconds`, beside `seconds`.
        Sides& bare = Sides_of("Idle_cpu/no preview");
        kx_bench::Add({.name = "Idle_cpu/no preview: CPU s / wall s",
                       .target = 0.003,  // about 0: at most 0.3 % of one processor
                       .pairs = pairs,
                       .warm_up = false,
                       .ours_seconds = [&k, &bare, seconds] {
                           bare.ours.push_back(Idle_bare(k, seconds));
                           const Rest_use& use = bare.ours.back();
                           return use.wall > 0 ? use.cpu * seconds / use.wall : 0;
                       },
                       .anchor_seconds = [seconds] { return seconds; }});
        const int rc = kx_bench::Main(argc, argv);
        Print_counts();
        (void)Sound_qt_wait_media_start(5000);
        window->Release_fields();
        screen->Release_fields();
        return rc;
    }
}
