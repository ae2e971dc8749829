// What a selected row costs the real main window at rest: the processor time
// of the whole process (every thread) while the window's own event loop and
// timers run for a few seconds with nothing changing, a sound file selected
// (its player stopped), against the same with a text file selected. Run it
// under an X server (`xvfb-run -a build/bench_preview_idle`; without a
// display it falls back to the offscreen platform). The media layer is the
// program's own (Qt Multimedia). Pairs interleave (paired.h); the figure is
// the median of (CPU with the sound row) / (CPU with the text row). Since the
// text row itself is not free, one more figure gives the window's own cost at
// rest: every preview switched off, nothing selected or changing, the
// process's CPU seconds over the wall seconds of the same span (the share of
// one processor, target about 0).
//
//   KX_BENCH_IDLE_SECONDS  seconds at rest per side (default 3)
//   KX_BENCH_IDLE_PAIRS    pairs per sound file (default 7)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

double Cpu_seconds() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);  // every thread of the process
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The window's own loop for `ms`: it sleeps until a timer or an event wakes
// it (its refresh timer does so at least every 300 ms).
void Run_loop(C_Kestrel& k, double ms) {
    const auto t0 = Clock::now();
    while (std::chrono::duration<double, std::milli>(Clock::now() - t0).count() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        k.Process_messages();
    }
}

// Selects the row as a click does, lets its preview come (1 s), then
// answers the processor seconds the process spends over `seconds` at rest.
double Idle_cpu_with(C_Kestrel& k, const std::string& name, double seconds) {
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
    view->Selected.Clear();
    view->Select_item(view->Position_of(Str(name)));
    k.Table->Invalidate();
    Run_loop(k, 1000);
    const double cpu0 = Cpu_seconds();
    Run_loop(k, seconds * 1000);
    return Cpu_seconds() - cpu0;
}

// The window at rest with no preview at all (every switch off, the selection
// cleared): answers the processor seconds over `seconds`; the switches come back after.
double Idle_cpu_bare(C_Kestrel& k, double seconds, double& wall) {
    const bool was[] = {k.Preview_texts, k.Preview_images, k.Preview_audio, k.Preview_video,
                        k.Preview_archives, k.Preview_descript_ion, k.Preview_dir};
    k.Preview_texts = k.Preview_images = k.Preview_audio = k.Preview_video = k.Preview_archives =
        k.Preview_descript_ion = k.Preview_dir = false;
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
    view->Selected.Clear();
    k.Table->Invalidate();
    Run_loop(k, 1000);
    const double cpu0 = Cpu_seconds();
    const auto t0 = Clock::now();
    Run_loop(k, seconds * 1000);
    wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = Cpu_seconds() - cpu0;
    k.Preview_texts = was[0], k.Preview_images = was[1], k.Preview_audio = was[2], k.Preview_video = was[3];
    k.Preview_archives = was[4], k.Preview_descript_ion = was[5], k.Preview_dir = was[6];
    return cpu;
}

int Env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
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
    const double seconds = Env_int("KX_BENCH_IDLE_SECONDS", 3);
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
            kx_bench::Add({.name = "Idle_cpu/" + sound + "_vs_text",
                           .target = 1.1,
                           .pairs = pairs,
                           .warm_up = false,
                           .ours_seconds = [&k, sound, seconds] { return Idle_cpu_with(k, sound, seconds); },
                           .anchor_seconds = [&k, seconds] { return Idle_cpu_with(k, "notes.txt", seconds); }});
        }
        // The share of a processor: the CPU seconds, scaled from the span's
        // measured wall time to `seconds`, beside `seconds`.
        kx_bench::Add({.name = "Idle_cpu/no preview: CPU s / wall s",
                       .target = 0.003,  // about 0: at most 0.3 % of one processor
                       .pairs = pairs,
                       .warm_up = false,
                       .ours_seconds = [&k, seconds] {
                           double wall = 0;
                           const double cpu = Idle_cpu_bare(k, seconds, wall);
                           return wall > 0 ? cpu * seconds / wall : 0;
                       },
                       .anchor_seconds = [seconds] { return seconds; }});
        const int rc = kx_bench::Main(argc, argv);
        (void)Sound_qt_wait_media_start(5000);
        window->Release_fields();
        screen->Release_fields();
        return rc;
    }
}
