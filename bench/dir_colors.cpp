// Folder colours: Dir_color runs for every tab and folder row painted, and
// its stored-colour lookup goes through up to 1000 entries. The section is read
// into a cache that the store's version check keeps current; these figures
// show one call with 0 to 1000 stored entries (none matching) next to one
// stat of a path, and the cost of a change with the colour read after it.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "base/settings/config.h"
#include "bench/paired.h"
#include "content/colors.h"
#include "runtime/runtime.h"

namespace {

kx_bench::Temp_folder& Root() {
    static kx_bench::Temp_folder root;
    return root;
}

const std::string kPath = "/home/user/Documents/Projects/kestrel";

void Store_entries(int64_t count) {
    Ref<C_Config> c = C_Config::Open_write("Kestrel", false, "DirColors");
    DynAStr names;
    c->Value_names(names);
    for (const Str& n : names) c->Delete_value(n);
    for (int64_t n = 0; n < count; ++n) {
        const std::string i = std::to_string(n);
        c->Write_str(Str("Dir" + i), Str("/srv/stored/folder" + i));
        c->Write_int(Str("Color" + i), n % 119);
        c->Write_bool(Str("Subdir" + i), n % 2 == 0);
    }
    kx_colors::Drop_dir_color_cache();
}

void Dir_color(benchmark::State& state) {
    Store_entries(state.range(0));
    const kx_theme::Switches light;
    for (auto _ : state)
        benchmark::DoNotOptimize(kx_colors::Dir_color(kPath, kx_colors::Find_dir_color(kPath), light));
}
BENCHMARK(Dir_color)->Arg(0)->Arg(10)->Arg(100)->Arg(1000);

// A change (a stored folder's colour set anew; with 1000 stored, none can
// be added) and the colour read after it: the cache is updated in place, so
// the figure stays flat from 10 stored colours to 1000.
void Dir_color_after_a_change(benchmark::State& state) {
    Store_entries(state.range(0));
    const kx_theme::Switches light;
    const Str changed("/srv/stored/folder" + std::to_string(state.range(0) / 2));
    int64_t n = 0;
    for (auto _ : state) {
        kx_colors::Store_dir_color(changed, false, ++n % 2 ? 7 : 8);
        benchmark::DoNotOptimize(kx_colors::Dir_color(kPath, kx_colors::Find_dir_color(kPath), light));
    }
}
BENCHMARK(Dir_color_after_a_change)->Arg(10)->Arg(100)->Arg(1000);

void Stat_of_a_path(benchmark::State& state) {
    const std::string path = Root().Path();
    struct stat st;
    for (auto _ : state) benchmark::DoNotOptimize(::stat(path.c_str(), &st));
}
BENCHMARK(Stat_of_a_path);

}  // namespace

int main(int argc, char** argv) {
    // The settings store of the run lives in a folder of its own, never the user's.
    setenv("XDG_CONFIG_HOME", (Root() / "config").c_str(), 1);
    Runtime_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
