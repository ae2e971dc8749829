// Mouse selection on a folder view of 100,000 items (no files behind them):
// a drag over 1,000 rows one row per move, a Shift-click across nearly the whole
// list, and a click inside a large selection. Each should cost the rows it
// touches and a pass over the positions, never a search of the selection per row.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/offscreen.h"
#include "bench/paired.h"
#include "panel/directory.h"

namespace {

constexpr int kItems = 100000;
kx_bench::List_form g_list;

Ref<C_Directory> Big_panel() {
    if (g_list.form.Is_null()) g_list.Build();
    Ref<C_Directory> d = Make<C_Directory>();
    d->Content_mode = 1;
    d->Path = Str("/nonexistent-bench/");
    d->Table = g_list.table;
    for (int i = 0; i < kItems; ++i) {
        d->Visible.Append(i);
        d->Names.Append(Str("file" + std::to_string(i) + ".txt"));
        d->Items.Append(File_info_rec());
    }
    d->Setup_columns();
    return d;
}

// The window point of a row that the list shows at its top.
St_point Row_point(int64_t row) {
    g_list.table->Set_first_visible_line(row);
    const St_rect b = g_list.table->Bounds();
    const double lh = g_list.table->Line_height();
    return Point_make(b.x + 20, b.y + lh * (g_list.table->First_row_header ? 1.5 : 0.5));
}

void Drag(benchmark::State& s) {
    const Ref<C_Directory> d = Big_panel();
    for (auto _ : s) {
        d->Selected.Clear();
        d->Mouse_down(Row_point(50000), 1);
        for (int64_t r = 50001; r <= 51000; ++r) d->Mouse_move(Row_point(r));
        d->Mouse_up(Row_point(51000), 1);
    }
    s.counters["selected"] = static_cast<double>(d->Selected.Count());
}

void Shift_click(benchmark::State& s) {
    const Ref<C_Directory> d = Big_panel();
    d->Keys_held.shift = true;
    for (auto _ : s) {
        d->Selected.Clear();
        d->Selected.Append(0);
        d->Mouse_down(Row_point(kItems - 100), 1);
        d->Mouse_up(Row_point(kItems - 100), 1);
    }
    s.counters["selected"] = static_cast<double>(d->Selected.Count());
}

void Click_in_selection(benchmark::State& s) {
    const Ref<C_Directory> d = Big_panel();
    for (auto _ : s) {
        d->Selected.Clear();
        for (int i = 0; i < kItems; ++i) d->Selected.Append(i);
        d->Mouse_down(Row_point(kItems / 2), 1);
        d->Mouse_up(Row_point(kItems / 2), 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    kx_bench::Start_offscreen();
    benchmark::RegisterBenchmark("drag over 1,000 of 100,000 rows", Drag)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("shift-click across 100,000 rows", Shift_click)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("click inside a selection of 100,000", Click_in_selection)->Unit(benchmark::kMillisecond);
    const int rc = kx_bench::Main(argc, argv);
    g_list.Release();
    return rc;
}
