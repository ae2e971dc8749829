// One full repaint of a folder view of 100,000 files (bench/mixed_folder.h)
// scrolled to its middle, detailed and in 3 compact columns, on an offscreen
// form whose table hands every row and cell to the panel as the main window
// does. Counters: the visible cells and the time per cell (both passes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/mixed_folder.h"
#include "bench/offscreen.h"
#include "bench/paired.h"
#include "draw/paint_table.h"
#include "gui/form.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"
#include "panel/directory.h"
#include "tests/panel/panel_form.h"

namespace {

kx_bench::Temp_folder* g_tmp = nullptr;
Ref<C_Screen> g_screen;
Ref<Panel_form> g_form;

void Setup_once() {
    if (!g_form.Is_null()) return;
    const std::string big = *g_tmp / "mixed";
    kx_bench::Make_mixed_folder(big);
    g_screen = Make<C_Screen>();
    g_form = Make<Panel_form>(g_screen);
    g_form->Set_size(2, 900, 1000);
    g_form->Add_fill_column();
    g_form->table = C_Paint_table::Create_in_form(g_form, Str("EDITOR"), Str("vhf"));
    C_QX9_form::Set_control_size(g_form->table->native_handle, 880, 980);
    g_form->Show();
    g_form->Process_messages();
    Ref<C_Directory> d = Make<C_Directory>();
    d->Content_mode = 1;
    d->Path = Str(big + "/");
    d->Table = g_form->table;
    d->Last_own_change_time = Date_time_now();
    g_form->panel = d;
    while (!d->Listing_complete) {
        d->Refresh_tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A selection and the hovered row, so their rules run too.
    for (int64_t r = 0; r < d->Visible.Count(); r += 7) d->Selected.Append(d->Visible.Get(r));
}

void Repaint(benchmark::State& state, bool compact) {
    Setup_once();
    const Ref<C_Directory> d = g_form->panel;
    const Ref<C_Paint_table> t = g_form->table;
    d->Compact = compact;
    d->Setup_columns();
    t->Set_first_visible_line(d->Rows_per_column() / 2);
    d->Hover_row = d->Rows_per_column() / 2 + 3;
    t->Invalidate();
    g_form->Process_messages();
    double total_us = 0;
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        t->Invalidate();
        g_form->Process_messages();
        total_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count();
    }
    const double cells = static_cast<double>(t->Visible_line_count() * t->Columns.Count());
    state.counters["cells"] = cells;
    state.counters["us_per_cell"] = total_us / static_cast<double>(state.iterations()) / cells;
}

}  // namespace

int main(int argc, char** argv) {
    kx_bench::Start_offscreen();
    kx_bench::Temp_folder tmp;
    g_tmp = &tmp;
    benchmark::RegisterBenchmark("repaint of 100,000 rows, detailed", [](benchmark::State& s) { Repaint(s, false); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("repaint of 100,000 rows, 3 compact columns", [](benchmark::State& s) { Repaint(s, true); })
        ->Unit(benchmark::kMillisecond);
    const int rc = kx_bench::Main(argc, argv);
    Ref_dispose_now(g_form);
    Ref_dispose_now(g_screen);
    return rc;
}
