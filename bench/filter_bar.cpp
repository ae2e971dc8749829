// The filter bar over the generated folder of 100,000 files of bench/listing:
// a rebuild of the buttons, and the numbers of the first paint counted in one
// walk against one walk per button. The folder's names all begin with "item",
// so a second run gives them varied first letters (Latin and Cyrillic) in
// memory, for letter buttons to count.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/mixed_folder.h"
#include "bench/offscreen.h"
#include "bench/paired.h"
#include "gui/native/qx9_form.h"
#include "panel/directory.h"

namespace {

// Register adds three timed cases for a panel: rebuilding its buttons, counting through
// Count_filter_buttons, and counting with a separate call per button. Each case starts with
// Setup_once, which lists one generated folder into both panels the first time and returns at once
// after that. The cases therefore hold pointers to the global Refs, which are still null when they
// are registered. main has to set g_tmp before the benchmarks run, and disposes of the panels
// afterwards.
kx_bench::Temp_folder* g_tmp = nullptr;
Ref<C_Directory> g_plain, g_lettered;

Ref<C_Directory> Listed(const std::string& folder) {
    Ref<C_Directory> d = Make<C_Directory>();
    d->Content_mode = 1;
    d->Path = Str(folder + "/");
    // The listing is driven by hand: each tick gives the panel a chance to take in results, and
    // the sleep keeps the wait from spinning. There is no time limit, so it returns only once the
    // listing is complete.
    while (!d->Listing_complete) {
        d->Refresh_tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return d;
}

void Setup_once() {
    if (!g_plain.Is_null()) return;
    const std::string big = *g_tmp / "mixed";
    kx_bench::Make_mixed_folder(big);
    g_plain = Listed(big);
    // Listed a second time rather than shared, because the loop below changes this panel's names
    // and g_plain must keep its own.
    g_lettered = Listed(big);
    static const char* const kFirst[] = {"a", "B", "c", "D", "e", "ж", "Я", "7", "_", "м"};
    // The prefixes repeat every ten items: item 13 takes kFirst[3], so its name gets a "D" in
    // front. The files on disk keep their names.
    for (int64_t i = 0; i < g_lettered->Names.Count(); ++i)
        g_lettered->Names.Set(i, Str(kFirst[i % 10]) + g_lettered->Names.Get(i));
}

void Zero_counts(const Ref<C_Directory>& d) {
    for (int64_t i = 0; i < d->Filter_buttons.Count(); ++i) {
        // b is a copy, so the zeroed count has to be written back with Set.
        St_filter_drawn__C_Directory b = d->Filter_buttons.Get(i);
        b.Count = 0;
        d->Filter_buttons.Set(i, b);
    }
}

// What counting one button at a time costs: each count walks every item.
void Count_each(const Ref<C_Directory>& d) {
    for (const St_filter_drawn__C_Directory& b : d->Filter_buttons) {
        switch (b.Kind) {
            case FILTER_LETTER: benchmark::DoNotOptimize(d->Count_letter_items(b.Text)); break;
            case FILTER_DIRECTORY:
            case FILTER_EXT: benchmark::DoNotOptimize(d->Count_folder_or_ext_items(b.Text)); break;
            case FILTER_SMALL:
            case FILTER_MEDIUM:
            case FILTER_LARGE:
            // One limit serves all four size kinds: the result is thrown away, and only the time
            // of the walk counts.
            case FILTER_HUGE: benchmark::DoNotOptimize(d->Count_items_up_to_size(102400)); break;
            default: benchmark::DoNotOptimize(d->Count_date_class_items(b.Kind));
        }
    }
}

void Register(const char* name, Ref<C_Directory>* panel) {
    benchmark::RegisterBenchmark((std::string("filter bar rebuild, ") + name).c_str(), [panel](benchmark::State& st) {
        Setup_once();
        for (auto _ : st) (*panel)->Rebuild_filter_bar(true);
        st.counters["buttons"] = static_cast<double>((*panel)->Filter_buttons.Count());
        st.counters["items"] = static_cast<double>((*panel)->Names.Count());
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("filter bar first paint's counts, one walk, ") + name).c_str(),
                                 [panel](benchmark::State& st) {
                                     Setup_once();
                                     (*panel)->Rebuild_filter_bar(true);
                                     // Zeroing the counts is inside the timed loop, so its small
                                     // cost is part of this figure.
                                     for (auto _ : st) {
                                         Zero_counts(*panel);
                                         (*panel)->Count_filter_buttons();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("filter bar first paint's counts, a walk per button, ") + name).c_str(),
                                 [panel](benchmark::State& st) {
                                     Setup_once();
                                     (*panel)->Rebuild_filter_bar(true);
                                     // Nothing needs zeroing here, since Count_each discards its
                                     // results instead of storing them in the buttons.
                                     for (auto _ : st) Count_each(*panel);
                                 })
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    kx_bench::Start_offscreen();
    kx_bench::Temp_folder tmp;
    g_tmp = &tmp;
    Register("100,000 files", &g_plain);
    Register("100,000 files of varied first letters", &g_lettered);
    const int rc = kx_bench::Main(argc, argv);
    // Disposed of before tmp goes out of scope, while the listed folder still exists.
    Ref_dispose_now(g_plain);
    Ref_dispose_now(g_lettered);
    return rc;
}
