// Text routines on long inputs: the wildcard matcher with many "%" (a
// recursive matcher would try every split), repeated replacement and joining.
#include <benchmark/benchmark.h>

#include <string>

#include "base/text/text.h"

namespace {

// Pattern "%a%a...%a%b" against a text of "a"s: no match, the worst case for
// a backtracking matcher.
void BM_Like_wildcards_many_percent(benchmark::State& state) {
    const std::string text(static_cast<size_t>(state.range(0)), 'a');
    std::string pattern;
    for (int i = 0; i < state.range(1); ++i) pattern += "%a";
    pattern += "%b";
    for (auto _ : state) benchmark::DoNotOptimize(Str_like_wildcards(text, pattern));
    state.SetComplexityN(state.range(0) * state.range(1));
}
BENCHMARK(BM_Like_wildcards_many_percent)
    ->Args({1000, 10})
    ->Args({10000, 10})
    ->Args({10000, 50})
    ->Args({100000, 20})
    ->Unit(benchmark::kMillisecond);

// Line ends of a long text: one replacement per line.
void BM_Replace_all_line_ends(benchmark::State& state) {
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i) text += "a line of text\r\n";
    for (auto _ : state) benchmark::DoNotOptimize(Str_replace_all(text, "\r\n", "\n"));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Replace_all_line_ends)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Join(benchmark::State& state) {
    DynAStr a;
    for (int64_t i = 0; i < state.range(0); ++i) a.Append(Str("file name " + std::to_string(i)));
    for (auto _ : state) benchmark::DoNotOptimize(Str_join(a, "\n"));
}
BENCHMARK(BM_Join)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
