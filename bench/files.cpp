// Costs of the settings store and of folder listings.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/settings/config.h"
#include "base/files/files.h"

namespace {

// A private home for the registry and the listed folder, made once.
const std::string& Bench_home() {
    static std::string home = [] {
        std::string t = "/tmp/kestrel-bench-XXXXXX";
        if (!mkdtemp(t.data())) abort();
        setenv("XDG_CONFIG_HOME", (t + "/config").c_str(), 1);
        return t;
    }();
    return home;
}

void BM_config_write_int(benchmark::State& state) {
    Bench_home();
    Ref<C_Config> c = C_Config::Open_write("Kestrel", false, "Bench");
    int64_t i = 0;
    for (auto _ : state) c->Write_int("Value", ++i);
}
BENCHMARK(BM_config_write_int);

void BM_config_read_str(benchmark::State& state) {
    Bench_home();
    Ref<C_Config> c = C_Config::Open_write("Kestrel", false, "Bench");
    c->Write_str("Text", "some setting");
    for (auto _ : state) benchmark::DoNotOptimize(c->Read_str("Text"));
}
BENCHMARK(BM_config_read_str);

void BM_dir_list_with_info(benchmark::State& state) {
    const std::string dir = Bench_home() + "/list";
    static bool made = false;
    if (!made) {
        Dir_create(Str(dir));
        for (int i = 0; i < 1000; ++i)
            if (FILE* f = fopen((dir + "/file" + std::to_string(i) + ".txt").c_str(), "w")) fclose(f);
        made = true;
    }
    DynAStr names;
    DynARec<File_info_rec> infos;
    for (auto _ : state) Dir_list_with_info(Str(dir), names, infos);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_dir_list_with_info);

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    DynAStr items;
    items.Append(Str(Bench_home()));
    Delete_via_shell(items);
    return 0;
}
