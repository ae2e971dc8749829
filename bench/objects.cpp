// Costs that add up at 100,000 objects, each paired with an anchor in the same
// run: sorted text lists against std::set, and handle traffic against a plain
// counted pointer with the cell's former fast path (a flag test and an add).
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/text/list_str.h"
#include "bench/paired.h"
#include "runtime/runtime.h"

KX_DECLARE(C_Bench_item)
class C_Bench_item : public QX9_object {
    KX_CLASS(C_Bench_item)
public:
    int64_t n = 0;
};
KX_DEFINE(C_Bench_item)

namespace {

constexpr int kNames = 100000;
constexpr int kHandle_rounds = 10000000;

// Folder-entry-like names in random order.
const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::mt19937 rng(42);
        std::vector<std::string> v;
        v.reserve(kNames);
        for (int i = 0; i < kNames; ++i) v.push_back("entry_" + std::to_string(rng()) + ".txt");
        return v;
    }();
    return names;
}

// The shape of a counted cell before the owner checks: what handle traffic
// costs at the least.
struct Plain_cell {
    void* target;
    int32_t holders;
    uint8_t flags;
};
struct Plain_handle {
    Plain_cell* c;
    explicit Plain_handle(Plain_cell* cell) : c(cell) { Hold(c); }
    Plain_handle(const Plain_handle& o) : c(o.c) { Hold(c); }
    Plain_handle& operator=(const Plain_handle& o) {
        Hold(o.c);
        Plain_cell* old = c;
        c = o.c;
        Drop(old);
        return *this;
    }
    ~Plain_handle() { Drop(c); }
    static void Hold(Plain_cell* c) {
        if (!(c->flags & 1)) ++c->holders;
    }
    static void Drop(Plain_cell* c) {
        if (!(c->flags & 1) && --c->holders == 0) c->target = nullptr;
    }
};

void Handles_ours() {
    Ref<C_Bench_item> a = Make<C_Bench_item>(), b = Make<C_Bench_item>(), v;
    for (int i = 0; i < kHandle_rounds; ++i) {
        Ref<C_Bench_item> copy = (i & 1) ? a : b;  // copy and release
        v = copy;                                   // assign
        benchmark::DoNotOptimize(v);
    }
}

void Handles_anchor() {
    Plain_cell ca{nullptr, 1, 0}, cb{nullptr, 1, 0};
    Plain_handle a(&ca), b(&cb), v(&ca);
    for (int i = 0; i < kHandle_rounds; ++i) {
        Plain_handle copy = (i & 1) ? a : b;
        v = copy;
        benchmark::DoNotOptimize(v);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    kx_bench::Add({.name = "C_List_str.Add 100,000 names / std::set insert",
                   .ours =
                       [] {
                           Ref<C_List_str> l = Make<C_List_str>();
                           for (const std::string& n : Names()) l->Add(n);
                           benchmark::DoNotOptimize(l->strings.Count());
                       },
                   .anchor =
                       [] {
                           std::set<std::string> s;
                           for (const std::string& n : Names()) s.insert(n);
                           benchmark::DoNotOptimize(s.size());
                       },
                   .target = 3,
                   .pairs = 7,
                   .setup = [] { (void)Names(); }});
    kx_bench::Add({.name = "handle copy, assign and release / plain counted pointer",
                   .ours = Handles_ours,
                   .anchor = Handles_anchor,
                   .target = 1.5});
    return kx_bench::Main(argc, argv);
}
