// Sorting 1,000,000 file names, each sorter beside std::sort on the same
// names (a fresh copy before every run, not timed): the threaded text-array
// sort on one worker and with more, the classless text sort, the sorter with
// a virtual Compare and Swap per item, and the case-insensitive sort beside
// std::sort on ready-made upper-case keys. Whole-file sorting beside
// `LC_ALL=C sort` is in bench/anchors.sh.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/sorting/array_str.h"
#include "base/sorting/sorting.h"
#include "bench/paired.h"
#include "runtime/object.h"

namespace {

constexpr int64_t kNames = 1000000;

// Names shaped like a big folder's: shared stems, numbers, a few extensions,
// some repeats, mixed case.
const std::vector<Str>& Names() {
    static const std::vector<Str> names = [] {
        static const char* const kStems[] = {"IMG_", "report", "Screenshot ", "backup-", "Track", "notes", "data_"};
        static const char* const kExts[] = {".jpg", ".txt", ".PNG", ".tar.gz", ".mp3", ""};
        std::mt19937_64 rng(1);
        std::vector<Str> v;
        v.reserve(kNames);
        for (int64_t i = 0; i < kNames; ++i)
            v.emplace_back(std::string(kStems[rng() % 7]) + std::to_string(rng() % 900000) + kExts[rng() % 6]);
        return v;
    }();
    return names;
}

bool Text_less(const Str& a, const Str& b) { return Text_compare(a.View(), b.View()) < 0; }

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

// Fresh copies for each side, made before it runs. Both are let go of
// first and made anew, so each side's texts lie in memory in list order, as
// a listing just read leaves them: copying into the vector a side last
// sorted would reuse texts that the sort left scattered.
DynAStr g_array;
std::vector<Str> g_vector;

void Fresh_copies() {
    g_array = DynAStr();
    std::vector<Str>().swap(g_vector);
    for (const Str& s : Names()) g_array.Append(s);
    g_vector.reserve(Names().size());
    for (const Str& s : Names()) g_vector.emplace_back(s.View());
}

// The threaded sort started on a worker; budget 1 keeps it on that one worker,
// a larger budget hands large partitions to pairs of further workers.
void Array_sort_on_workers(int64_t budget) {
    Ref<C_Array_str> a = C_Array_str::From_str_array(g_array);
    a->Thread_budget = budget;
    DynAObj<C_Thread> handles;
    handles.Append(a->Start());
    C_Thread::Wait_all(handles);
}

void Std_sort() { std::sort(g_vector.begin(), g_vector.end(), Text_less); }

void Sorter_sort() {
    static auto sorter = Make<C_Name_sorter>();
    sorter->items = std::move(g_vector);
    sorter->Sort(kNames);
    g_vector = std::move(sorter->items);
}

struct Upper_key {
    Str upper;
    Str text;
};

// The anchor of the case-insensitive sort: std::sort on upper-case keys made
// beforehand and on the stored names, without padding.
void Std_sort_by_upper() {
    std::vector<Upper_key> keys;
    keys.reserve(g_vector.size());
    for (Str& s : g_vector) keys.push_back({Str_upper_text(s), std::move(s)});
    std::sort(keys.begin(), keys.end(), [](const Upper_key& a, const Upper_key& b) {
        const int c = Text_compare(a.upper.View(), b.upper.View());
        return c != 0 ? c < 0 : Text_less(a.text, b.text);
    });
    for (size_t i = 0; i < keys.size(); ++i) g_vector[i] = std::move(keys[i].text);
}

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    C_Thread::Class_init();
    C_Array::Class_init();
    C_Array_str::Class_init();
    const auto setup = [] { Names(); };
    kx_bench::Add({.name = "C_Array_str sort, one worker / std::sort",
                   .ours = [] { Array_sort_on_workers(1); },
                   .anchor = Std_sort,
                   .target = 1.2,
                   .pairs = 15,
                   .prepare = Fresh_copies,
                   .setup = setup});
    kx_bench::Add({.name = "C_Array_str sort, budget 4 / std::sort",
                   .ours = [] { Array_sort_on_workers(4); },
                   .anchor = Std_sort,
                   .target = 1,
                   .pairs = 15,
                   .prepare = Fresh_copies,
                   .setup = setup});
    kx_bench::Add({.name = "Sort_strings / std::sort",
                   .ours = [] { Sort_strings(g_array); },
                   .anchor = Std_sort,
                   .pairs = 15,
                   .prepare = Fresh_copies,
                   .setup = setup});
    kx_bench::Add({.name = "C_Sorting virtual per item / std::sort",
                   .ours = Sorter_sort,
                   .anchor = Std_sort,
                   .pairs = 15,
                   .prepare = Fresh_copies,
                   .setup = setup});
    kx_bench::Add({.name = "Sort_case_insensitive / std::sort on upper keys",
                   .ours = [] { C_Array_str::From_str_array(g_array)->Sort_case_insensitive(); },
                   .anchor = Std_sort_by_upper,
                   .pairs = 15,
                   .prepare = Fresh_copies,
                   .setup = setup});
    return kx_bench::Main(argc, argv);
}
