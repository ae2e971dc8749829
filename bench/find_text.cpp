// Text search in files: Text_contains and Translate over 1 MB of multi-byte
// text beside std::string_view::find on the text upper-cased beforehand (the
// least any search must do), and 2 MB against 1 MB (linear: near 2).
#include <random>
#include <string>
#include <string_view>

#include "bench/paired.h"
#include "runtime/runtime.h"
#include "runtime/str.h"
#include "search/find_criteria.h"

namespace {

// About `bytes` of mixed Latin and Cyrillic words, the sought word absent.
std::string Text_of(size_t bytes) {
    // The modulo below must match the number of words here.
    static const char* const kWords[] = {"alpha ", "Бета ", "gamma ", "дельта ", "EPSILON ", "жук ", "line\n"};
    // The fixed seed gives the same text on every run, so figures can be compared between runs.
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < bytes) s += kWords[rng() % 7];
    // Whole words are appended, so the text may pass the asked size by part of a word but never
    // ends inside a multi-byte character.
    return s;
}

const std::string& Text_1mb() {
    static const std::string t = Text_of(1000000);
    return t;
}
const std::string& Text_2mb() {
    static const std::string t = Text_of(2000000);
    return t;
}
// The upper-casing is done once, on the first call; later calls of the anchor pay for the search
// alone.
const std::string& Upper_1mb() {
    static const std::string t = Str_upper(Text_1mb()).Text();
    return t;
}

// Both objects are built on the first call, whichever is asked for, and then reused, so later runs
// don't pay for their construction.
Find_tests& Tests(bool translations) {
    static Find_tests plain{Find_criteria{}};
    static Find_tests translated = [] {
        Find_criteria c;
        c.use_translations = true;
        c.translations = "QЙ WЦ EУ RК TЕ YН ";
        return Find_tests(c);
    }();
    return translations ? translated : plain;
}

size_t g_sink = 0;

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    // Neither Z nor Ы occurs in kWords, so no search can stop early at a match. The anchor's find
    // then returns npos, and adding that to the unsigned g_sink merely wraps around.
    const std::string word = "ZЫЗЫZ";
    kx_bench::Add({.name = "Text_contains 1MB/string_view::find upper-cased",
                   .ours = [&] { g_sink += Tests(false).Text_contains(word, Text_1mb()); },
                   .anchor = [&] { g_sink += std::string_view(Upper_1mb()).find(word); },
                   });
    // Both sides run the same search, so the ratio shows growth with length: linear work gives
    // about 2, and the target of 2.3 leaves 15% above that.
    kx_bench::Add({.name = "Text_contains 2MB/1MB",
                   .ours = [&] { g_sink += Tests(false).Text_contains(word, Text_2mb()); },
                   .anchor = [&] { g_sink += Tests(false).Text_contains(word, Text_1mb()); },
                   .target = 2.3});
    kx_bench::Add({.name = "Text_contains translated 1MB/string_view::find",
                   .ours = [&] { g_sink += Tests(true).Text_contains(word, Text_1mb()); },
                   .anchor = [&] { g_sink += std::string_view(Upper_1mb()).find(word); }});
    kx_bench::Add({.name = "Translate 1MB/string_view::find upper-cased",
                   .ours = [&] {
                       int64_t n = 0;
                       g_sink += Tests(true).Translator().Translate(Text_1mb(), true, n).size();
                   },
                   .anchor = [&] { g_sink += std::string_view(Upper_1mb()).find(word); }});
    // The same check of growth for Translate alone, without a search after it; the output's size
    // goes to g_sink so that the result is used.
    kx_bench::Add({.name = "Translate 2MB/1MB",
                   .ours = [&] {
                       int64_t n = 0;
                       g_sink += Tests(true).Translator().Translate(Text_2mb(), true, n).size();
                   },
                   .anchor = [&] {
                       int64_t n = 0;
                       g_sink += Tests(true).Translator().Translate(Text_1mb(), true, n).size();
                   },
                   .target = 2.3});
    // The lambdas hold word by reference, so the pairs have to run here, while it is still in
    // scope.
    return kx_bench::Main(argc, argv);
}
