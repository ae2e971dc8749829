// A folder view on a generated folder of 100,000 files (mixed sizes, times,
// extensions), driven by refresh ticks every 100 ms as the main window's fast
// timer drives it, on an offscreen form.
//
// Paired: the panel from its first tick to Listing_complete against `ls -l`
// and `find -maxdepth 1 -printf` on the same folder (median of ratios,
// paired.h). Counters of the panel's run: time to the first tick that gives
// rows, to Listing_complete, the longest tick, a tick on the complete folder
// at rest, and a re-sort by size; and the ticks of a panel on a slow and on
// a hung network mount.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/system/os_calls.h"
#include "bench/mixed_folder.h"
#include "bench/offscreen.h"
#include "bench/paired.h"
#include "panel/directory.h"

namespace {

kx_bench::Temp_folder* g_tmp = nullptr;
std::string g_big;
kx_bench::List_form g_list;

void Setup_once() {
    if (!g_big.empty()) return;
    g_big = *g_tmp / "mixed";
    kx_bench::Make_mixed_folder(g_big);
    g_list.Build();
}

double Ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

struct Panel_figures {
    double first_rows_ms = 0, complete_ms = 0, longest_tick_ms = 0, longest_tick_cpu_ms = 0, rest_tick_ms = 0,
           sort_by_size_ms = 0;
    int64_t ticks = 0, rows = 0;
};

Ref<C_Directory> New_panel() {
    Ref<C_Directory> d = Make<C_Directory>();
    d->Content_mode = 1;
    d->Path = Str(g_big + "/");
    d->Table = g_list.table;
    d->Last_own_change_time = Date_time_now();
    return d;
}

// Ticks every `tick_ms` until Listing_complete or `max_ms`; complete_ms stays 0
// for a listing that never completed.
void Tick_until_complete(const Ref<C_Directory>& d, int tick_ms, double max_ms, Panel_figures& f) {
    const auto t0 = std::chrono::steady_clock::now();
    auto next = t0;
    while (Ms_since(t0) < max_ms) {
        const auto a = std::chrono::steady_clock::now();
        const double cpu0 = kx_bench::Thread_cpu_ms();
        d->Refresh_tick();
        const double ms = Ms_since(a);
        f.longest_tick_ms = std::max(f.longest_tick_ms, ms);
        f.longest_tick_cpu_ms = std::max(f.longest_tick_cpu_ms, kx_bench::Thread_cpu_ms() - cpu0);
        if (std::getenv("KX_BENCH_TICKS"))
            std::fprintf(stderr, "tick %lld: %.1f ms (%.1f ms processor), %lld names\n", static_cast<long long>(f.ticks),
                         ms, kx_bench::Thread_cpu_ms() - cpu0, static_cast<long long>(d->Names.Count()));
        ++f.ticks;
        if (f.first_rows_ms == 0 && d->Visible.Count() > 0) f.first_rows_ms = Ms_since(t0);
        if (d->Listing_complete) {
            f.complete_ms = Ms_since(t0);
            break;
        }
        next += std::chrono::milliseconds(tick_ms);
        std::this_thread::sleep_until(next);
    }
    f.rows = d->Visible.Count();
}

// One panel from its first tick to Listing_complete, ticking every `tick_ms`.
Panel_figures Run_panel(int tick_ms, bool rest_and_sort) {
    Panel_figures f;
    Ref<C_Directory> d = New_panel();
    Tick_until_complete(d, tick_ms, 1e9, f);
    if (rest_and_sort) {
        // At rest: the cache's next pass waits, so a tick only merges what it has.
        const auto a = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i) d->Refresh_tick();
        f.rest_tick_ms = Ms_since(a) / 10;
        const auto s = std::chrono::steady_clock::now();
        d->Set_sort_order(BY_SIZE);
        f.sort_by_size_ms = Ms_since(s);
    }
    Ref_dispose_now(d);
    return f;
}

// A slow or hung mount: the folder stands on a network file system (a mount
// table standing for the system's) whose listing calls sleep, through the
// system-call seam's plan. The window's ticks must stay short however long
// the worker waits. Ticks for `seconds` or until Listing_complete.
Panel_figures Run_panel_on_slow_mount(const char* plan_text, double seconds) {
    Panel_figures f;
    C_Cached_dir::Set_mountinfo_for_test("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n30 22 0:40 / " + g_big +
                                         " rw - nfs4 srv:/x rw\n");
    std::vector<kx_os::Fault> plan;
    if (!kx_os::Fault_plan_parse(plan_text, plan)) std::abort();
    kx_os::Fault_plan_set(plan);
    Ref<C_Directory> d = New_panel();
    Tick_until_complete(d, 100, seconds * 1000, f);
    Ref_dispose_now(d);
    kx_os::Fault_plan_clear();
    C_Cached_dir::Set_mountinfo_for_test("");
    return f;
}

void Register_slow_mount(const char* name, const char* plan_text, double seconds) {
    benchmark::RegisterBenchmark(name, [plan_text, seconds](benchmark::State& st) {
        Setup_once();
        Panel_figures f;
        for (auto _ : st) f = Run_panel_on_slow_mount(plan_text, seconds);
        st.counters["first_rows_ms"] = f.first_rows_ms;
        st.counters["complete_ms"] = f.complete_ms;
        st.counters["longest_tick_ms"] = f.longest_tick_ms;
        st.counters["ticks"] = static_cast<double>(f.ticks);
        st.counters["rows"] = static_cast<double>(f.rows);
    })->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    kx_bench::Start_offscreen();
    kx_bench::Temp_folder tmp;
    g_tmp = &tmp;
    kx_bench::Add({.name = "panel to Listing_complete at 100 ms ticks / ls -l",
                   .ours = [] { Run_panel(100, false); },
                   .anchor = [] { kx_bench::Run_program({"ls", "-l", g_big}); },
                   .target = 1.5,
                   .pairs = 5,
                   .setup = Setup_once});
    kx_bench::Add({.name = "panel to Listing_complete at 100 ms ticks / find -printf",
                   .ours = [] { Run_panel(100, false); },
                   .anchor = [] { kx_bench::Run_program({"find", g_big, "-maxdepth", "1", "-printf", "%s %T@\n"}); },
                   .pairs = 5,
                   .setup = Setup_once});
    benchmark::RegisterBenchmark("panel of 100,000 files at 100 ms ticks", [](benchmark::State& st) {
        Setup_once();
        Panel_figures f;
        for (auto _ : st) {
            f = Run_panel(100, true);
            st.SetIterationTime(f.complete_ms / 1000);
        }
        st.counters["first_rows_ms"] = f.first_rows_ms;
        st.counters["complete_ms"] = f.complete_ms;
        st.counters["longest_tick_ms"] = f.longest_tick_ms;
        st.counters["longest_tick_cpu_ms"] = f.longest_tick_cpu_ms;
        st.counters["rest_tick_ms"] = f.rest_tick_ms;
        st.counters["sort_by_size_ms"] = f.sort_by_size_ms;
        st.counters["ticks"] = static_cast<double>(f.ticks);
        st.counters["rows"] = static_cast<double>(f.rows);
    })->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
    // Slow: every folder read waits 300 ms. Hung: opening the folder waits 4 s.
    Register_slow_mount("panel on a slow network mount (each folder read sleeps 300 ms)", "readdir:1:sleep300+", 20);
    Register_slow_mount("panel on a hung network mount (opening the folder sleeps 4 s)", "open:1:sleep4000+", 3);
    const int rc = kx_bench::Main(argc, argv);
    g_list.Release();
    return rc;
}
