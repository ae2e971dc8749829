// Folder listing on a generated folder of 100,000 files (mixed sizes, times
// and extensions), paired against `find -printf` and `ls -l` on the same
// folder (and, with --list DIR, a plain listing for timing whole processes),
// plus the catalogue scanner driven by 100 ms ticks as a folder view drives
// it, and the cost of a ".hidden" list of 3,000 names.
//
// Paired figures are medians of interleaved ratios ours / anchor (paired.h).
// The scanner's figures are counters: wall time from the first step to the
// end of the pass, its longest step, and a step's cost while it rests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/mixed_folder.h"
#include "bench/paired.h"
#include "runtime/runtime.h"
#include "listing/native_scan_cat.h"
#include "listing/scan_cat.h"

namespace {

kx_bench::Temp_folder* g_tmp = nullptr;
std::string g_big, g_plain, g_hidden;

void Make_plain_folder(const std::string& folder, bool with_hidden) {
    mkdir(folder.c_str(), 0755);
    for (int i = 0; i < 100000; ++i) {
        const int fd = open((folder + "/file" + std::to_string(i) + ".txt").c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) close(fd);
    }
    if (!with_hidden) return;
    std::string list;
    for (int i = 0; i < 3000; ++i) list += "file" + std::to_string(i * 31) + ".txt\n";  // spread over the folder
    kx_bench::Write_file(folder + "/.hidden", list);
}

void Setup_once() {
    static bool made = false;
    if (made) return;
    made = true;
    g_big = *g_tmp / "mixed";
    kx_bench::Make_mixed_folder(g_big);
}

int64_t List_native(const std::string& folder) {
    DynAStr names;
    DynARec<Listing_item> items = Listing_items_new();
    const int64_t h = C_NATIVE_Scan_cat::Open(Str(folder), names, items);
    while (h >= 0 && !C_NATIVE_Scan_cat::Read_next(names, items, h)) {
    }
    return names.Count();
}

// A scanner driven as a folder view drives it: one step per 100 ms tick.
struct Tick_figures {
    double wall_ms = 0, longest_step_ms = 0, longest_step_cpu_ms = 0, rest_step_us = 0;
    int64_t steps = 0, names = 0;
};

Tick_figures Scan_at_ticks(bool worker, double budget_ms, int64_t turns) {
    Tick_figures f;
    Ref<C_Scan_cat> s = Make<C_Scan_cat>();
    s->Path = Str(g_big);
    s->Use_worker = worker;
    s->Time_budget = budget_ms;
    s->Turns_per_step = turns;
    const auto t0 = std::chrono::steady_clock::now();
    auto tick = t0;
    for (;;) {
        const auto a = std::chrono::steady_clock::now();
        const double cpu0 = kx_bench::Thread_cpu_ms();
        s->Scan_step();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
        f.longest_step_ms = std::max(f.longest_step_ms, ms);
        f.longest_step_cpu_ms = std::max(f.longest_step_cpu_ms, kx_bench::Thread_cpu_ms() - cpu0);
        if (getenv("KX_BENCH_STEPS")) fprintf(stderr, "step %lld: %.1f ms, %lld new\n", static_cast<long long>(f.steps), ms,
                                               static_cast<long long>(s->New_names.Count()));
        ++f.steps;
        if (s->Finished) break;
        tick += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(tick);
    }
    f.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    f.names = s->Catalogue_count();
    if (!worker) return f;  // the reference starts its next pass at once: no rest
    // Resting between passes: a step costs a clock read.
    const auto a = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) s->Scan_step();
    f.rest_step_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count() / 100;
    return f;
}

void Register_scanner(const char* name, bool worker, double budget, int64_t turns, int iterations) {
    benchmark::RegisterBenchmark(name, [=](benchmark::State& st) {
        Setup_once();
        Tick_figures f;
        for (auto _ : st) {
            f = Scan_at_ticks(worker, budget, turns);
            st.SetIterationTime(f.wall_ms / 1000);
        }
        st.counters["longest_step_ms"] = f.longest_step_ms;
        st.counters["longest_step_cpu_ms"] = f.longest_step_cpu_ms;
        if (worker) st.counters["rest_step_us"] = f.rest_step_us;
        st.counters["steps"] = static_cast<double>(f.steps);
        st.counters["names"] = static_cast<double>(f.names);
    })->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    // `bench_listing --list DIR`: the native listing alone, as a whole process
    // that farm-bench can time beside ls -l and find -printf.
    if (argc == 3 && std::string(argv[1]) == "--list") {
        std::printf("%lld\n", static_cast<long long>(List_native(argv[2])));
        return 0;
    }
    kx_bench::Temp_folder tmp;
    g_tmp = &tmp;
    kx_bench::Add({.name = "native listing / find -printf",
                   .ours = [] { List_native(g_big); },
                   .anchor = [] { kx_bench::Run_program({"find", g_big, "-maxdepth", "1", "-printf", "%s %T@\n"}); },
                   .target = 1.2,
                   .pairs = 9,
                   .setup = Setup_once});
    kx_bench::Add({.name = "native listing / ls -l",
                   .ours = [] { List_native(g_big); },
                   .anchor = [] { kx_bench::Run_program({"ls", "-l", g_big}); },
                   .pairs = 9,
                   .setup = Setup_once});
    kx_bench::Add({.name = "listing with a .hidden of 3000 / without",
                   .ours = [] { List_native(g_hidden); },
                   .anchor = [] { List_native(g_plain); },
                   .pairs = 9,
                   .setup = [] {
                       if (!g_plain.empty()) return;
                       g_plain = *g_tmp / "plain";
                       g_hidden = *g_tmp / "hidden";
                       Make_plain_folder(g_plain, false);
                       Make_plain_folder(g_hidden, true);
                   }});
    Register_scanner("scanner pass at 100 ms ticks: worker, 25 ms budget", true, 25, 0, 3);
    Register_scanner("scanner pass at 100 ms ticks: reference, 350 turns, 100 ms", false, 100, 350, 1);
    return kx_bench::Main(argc, argv);
}
