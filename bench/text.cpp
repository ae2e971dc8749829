// Text routines: Text_like with seven patterns over 100,000 file names beside
// fnmatch (case-insensitive) on the same names; the wildcard matcher's worst
// case (many "%", no match); repeated replacement and joining.
#include <fnmatch.h>

#include <random>
#include <string>
#include <vector>

#include "base/text/text.h"
#include "bench/paired.h"

namespace {

const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        static const char* const kStems[] = {"IMG_", "Report", "Screenshot ", "backup-", "track", "Notes", "data_"};
        static const char* const kExts[] = {".jpg", ".TXT", ".png", ".tar.gz", ".mp3", ""};
        std::mt19937_64 rng(1);
        std::vector<std::string> v;
        for (int i = 0; i < 100000; ++i)
            v.push_back(std::string(kStems[rng() % 7]) + std::to_string(rng() % 900000) + kExts[rng() % 6]);
        return v;
    }();
    return names;
}

const char* const kPatterns[] = {"%.txt", "img_%", "%report%", "?otes%", "%.tar.gz", "data_1%", "screenshot ???%"};

int64_t g_hits = 0;

void Like_all() {
    int64_t hits = 0;
    for (const std::string& name : Names())
        for (const char* p : kPatterns) hits += Text_like(name, p);
    g_hits = hits;
}

void Fnmatch_all() {
    static const std::vector<std::string> globs = [] {
        std::vector<std::string> v;
        for (std::string p : kPatterns) {
            for (char& c : p)
                if (c == '%') c = '*';
            v.push_back(p);
        }
        return v;
    }();
    int64_t hits = 0;
    for (const std::string& name : Names())
        for (const std::string& g : globs) hits += fnmatch(g.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
    if (hits != g_hits && g_hits != 0) std::abort();  // both sides must find the same names
}

// Pattern "%a%a...%a%b" against a text of "a"s: no match, the worst case for
// a backtracking matcher.
void BM_Like_wildcards_many_percent(benchmark::State& state) {
    const std::string text(static_cast<size_t>(state.range(0)), 'a');
    std::string pattern;
    for (int i = 0; i < state.range(1); ++i) pattern += "%a";
    pattern += "%b";
    for (auto _ : state) benchmark::DoNotOptimize(Str_like_wildcards(text, pattern));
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

int main(int argc, char** argv) {
    kx_bench::Add({.name = "Text_like 7 patterns x 100,000 / fnmatch",
                   .ours = Like_all,
                   .anchor = Fnmatch_all,
                   .target = 3,
                   .setup = [] { Names(); }});
    return kx_bench::Main(argc, argv);
}
