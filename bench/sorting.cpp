// Sorting 1,000,000 file names: the sorter (virtual Compare/Swap per item),
// the text-array sort, and std::sort on the same data for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/sorting/sorting.h"
#include "runtime/object.h"

namespace {

constexpr int64_t kNames = 1000000;

// Names shaped like a big folder's: shared stems, numbers, a few extensions,
// some repeats.
const std::vector<Str>& Names() {
    static const std::vector<Str> names = [] {
        static const char* const kStems[] = {"IMG_", "report", "Screenshot ", "backup-", "track", "notes", "data_"};
        static const char* const kExts[] = {".jpg", ".txt", ".png", ".tar.gz", ".mp3", ""};
        std::mt19937_64 rng(1);
        std::vector<Str> v;
        v.reserve(kNames);
        for (int64_t i = 0; i < kNames; ++i)
            v.emplace_back(std::string(kStems[rng() % 7]) + std::to_string(rng() % 900000) + kExts[rng() % 6]);
        return v;
    }();
    return names;
}

}  // namespace

KX_DECLARE(C_Name_sorter)
class C_Name_sorter : public C_Sorting {
    KX_CLASS(C_Name_sorter)
public:
    std::vector<Str> items;
    int64_t Compare(int64_t i, int64_t j) override { return Text_compare(items[i].View(), items[j].View()); }
    void Swap(int64_t i, int64_t j) override { std::swap(items[i], items[j]); }
};
KX_DEFINE(C_Name_sorter)

namespace {

void BM_C_Sorting(benchmark::State& state) {
    auto sorter = Make<C_Name_sorter>();
    for (auto _ : state) {
        state.PauseTiming();
        sorter->items = Names();
        state.ResumeTiming();
        sorter->Sort(kNames);
    }
    if (!std::is_sorted(sorter->items.begin(), sorter->items.end())) state.SkipWithError("not sorted");
}

void BM_Sort_strings(benchmark::State& state) {
    DynAStr arr;
    for (auto _ : state) {
        state.PauseTiming();
        arr = DynAStr();
        for (const Str& s : Names()) arr.Append(s);
        state.ResumeTiming();
        Sort_strings(arr);
    }
}

void BM_std_sort(benchmark::State& state) {
    std::vector<Str> items;
    for (auto _ : state) {
        state.PauseTiming();
        items = Names();
        state.ResumeTiming();
        std::sort(items.begin(), items.end(),
                  [](const Str& a, const Str& b) { return Text_compare(a.View(), b.View()) < 0; });
    }
}

}  // namespace

BENCHMARK(BM_C_Sorting)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sort_strings)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_std_sort)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    Runtime_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
