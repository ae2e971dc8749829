// The monitor's timer step: 100,000 changes spread over 20 areas, logged by
// the 300 ms step (at most 50 ms of work per step), against a bare append of
// the same log lines to a string array. The longest step is printed: it must
// stay under 50 ms, so a burst never holds the window.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/program_start.h"
#include "base/system/volumes.h"
#include "bench/paired.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"
#include "monitor/monitor_files_changing.h"

namespace {

constexpr int kChanges = 100000;
constexpr int kAreas = 20;
std::vector<std::string> g_paths;
Ref<C_Screen> g_screen;
double g_longest_ms = 0;
int g_steps = 0, g_longest_step = 0;

void Make_paths() {
    for (int i = 0; i < kChanges; ++i)
        g_paths.push_back("/bench/area" + std::to_string(i % kAreas) + "/folder" + std::to_string(i % 37) + "/file" +
                          std::to_string(i) + ".txt");
}

void Through_the_step() {
    const Ref<C_Monitor_files_changing> m = Make<C_Monitor_files_changing>(g_screen);
    m->Update_timer->Set_enabled(false);
    m->Pointer_inside_override = 0;
    m->Areas.Clear();
    for (int a = 0; a < kAreas; ++a) {
        Area_monitor area;
        area.name = Str("area" + std::to_string(a));
        area.paths.Append(Str("/bench/area" + std::to_string(a) + "/"));
        m->Areas.Append(area);
    }
    for (const std::string& p : g_paths) m->Queue_change(ADDED, Str(p));
    g_steps = 0;
    while (m->Change_queue.Count() > 0) {
        const auto t0 = std::chrono::steady_clock::now();
        m->Step();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms > g_longest_ms) g_longest_step = g_steps;
        g_longest_ms = std::max(g_longest_ms, ms);
        ++g_steps;
    }
    Ref_dispose_now(m);
}

void Bare_append() {
    DynAStr lines;
    for (const std::string& p : g_paths) lines.Append(Str("ADDED " + p));
    benchmark::DoNotOptimize(lines.Count());
}

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    Class_init_all();
    C_QX9_form::Init_application();
    Volume_fixture_set("71 1 8:71 / /nonexistent-volume rw - ext4 /dev/none rw\n");  // no watcher
    g_screen = Make<C_Screen>();
    g_screen->quiet = 1;
    Make_paths();
    kx_bench::Add({.name = "Monitor step, 100k changes / DynAStr append", .ours = Through_the_step,
                   .anchor = Bare_append, .pairs = 5});
    const int rc = kx_bench::Main(argc, argv);
    std::printf("Longest step: %.1f ms (bound 50 ms), step %d of %d%s\n", g_longest_ms, g_longest_step, g_steps,
                g_longest_ms >= 50 ? "  ABOVE THE BOUND" : "");
    g_screen->Release_fields();
    return rc;
}
