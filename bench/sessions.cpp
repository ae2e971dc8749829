// Saving the running session (C_Kestrel::Save_settings, one store
// transaction) with 10 and 100 folder tabs, on an offscreen main window whose
// settings store lives in a temporary folder.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "bench/paired.h"
#include "draw/paint_tabs.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"

namespace {

Ref<C_Screen> g_screen;
Ref<C_Kestrel> g_window;
std::string g_folders;

// The window with `count` folder tabs, each on a folder of its own.
void Set_tab_count(int64_t count) {
    if (g_window->Tabs->Item_count() == count) return;
    g_window->Remove_all_tabs();
    for (int64_t k = 0; k < count; ++k) {
        const std::string folder = g_folders + "/f" + std::to_string(k);
        mkdir(folder.c_str(), 0700);
        g_window->Add_tab(g_window->New_folder_content(Str(folder + "/")));
    }
}

void Save_settings(benchmark::State& state) {
    Set_tab_count(state.range(0));
    for (auto _ : state) g_window->Save_settings();
    state.counters["tabs"] = static_cast<double>(state.range(0));
}
BENCHMARK(Save_settings)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kx_bench::Temp_folder tmp;
    // The settings store and the data folder go to the temporary folder, never the user's.
    const std::string config = tmp / "config", data = tmp / "data";
    mkdir(config.c_str(), 0700);
    mkdir(data.c_str(), 0700);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    g_folders = tmp / "folders";
    mkdir(g_folders.c_str(), 0700);
    Runtime_init();
    C_QX9_form::Init_application();
    g_screen = Make<C_Screen>();
    g_screen->quiet = 1;
    g_window = Make<C_Kestrel>(g_screen);
    g_window->Show();
    g_window->Process_messages();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_window->Release_fields();
    g_screen->Release_fields();
    g_window = Ref<C_Kestrel>();
    g_screen = Ref<C_Screen>();
    return 0;
}
