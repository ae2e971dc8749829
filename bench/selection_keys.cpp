// Selection keys on a folder view of 100,000 items held in memory (no
// window): the first and last selected rows, Shift+End from the middle and
// Ctrl+A. Each costs the rows it touches, never a scan of the selection per row.
#include <benchmark/benchmark.h>

#include <string>

#include "gui/native/keys.h"
#include "panel/directory.h"

namespace {

constexpr int64_t kItems = 100000;

Ref<C_Directory> Big_view() {
    Ref<C_Directory> d = Make<C_Directory>();
    d->Path = Str("/big/");
    for (int64_t i = 0; i < kItems; ++i) {
        d->Visible.Append(i);
        d->Names.Append(Str("file " + std::to_string(i)));
        d->Items.Append(File_info_rec());
    }
    return d;
}

C_Directory::Key_input Key(int64_t code, bool shift, bool ctrl) {
    C_Directory::Key_input k;
    k.code = code;
    k.shift = shift;
    k.ctrl = ctrl;
    return k;
}

void BM_Last_selected_position(benchmark::State& state) {
    Ref<C_Directory> d = Big_view();
    // Two selected items: one near each end, so both searches stop early...
    // or (range 1) one item in the middle, which both walk to.
    if (state.range(0) == 0) {
        d->Select_item(10);
        d->Select_item(kItems - 10);
    } else {
        d->Select_item(kItems / 2);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(d->First_selected_position());
        benchmark::DoNotOptimize(d->Last_selected_position());
    }
}
BENCHMARK(BM_Last_selected_position)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Down from the middle of 100,000 or 1,000,000 rows, one item selected: each
// key costs the same whatever the folder's size.
void BM_Down_key(benchmark::State& state) {
    Ref<C_Directory> d = Make<C_Directory>();
    d->Path = Str("/big/");
    for (int64_t i = 0; i < state.range(0); ++i) {
        d->Visible.Append(i);
        d->Names.Append(Str("file " + std::to_string(i)));
        d->Items.Append(File_info_rec());
    }
    d->Select_item(state.range(0) / 2);
    bool down = true;
    for (auto _ : state) {
        d->Key_down_with(Key(down ? kVk_down : kVk_up, false, false));
        down = !down;
    }
}
BENCHMARK(BM_Down_key)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_Shift_end_from_the_middle(benchmark::State& state) {
    Ref<C_Directory> d = Big_view();
    for (auto _ : state) {
        state.PauseTiming();
        d->Selected.Clear();
        d->Select_item(kItems / 2);
        state.ResumeTiming();
        d->Key_down_with(Key(kVk_end, true, false));
    }
    state.counters["selected"] = static_cast<double>(d->Selected.Count());
}
BENCHMARK(BM_Shift_end_from_the_middle)->Unit(benchmark::kMillisecond);

void BM_Ctrl_a(benchmark::State& state) {
    Ref<C_Directory> d = Big_view();
    for (auto _ : state) d->Key_down_with(Key('A', false, true));
    state.counters["selected"] = static_cast<double>(d->Selected.Count());
}
BENCHMARK(BM_Ctrl_a)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
