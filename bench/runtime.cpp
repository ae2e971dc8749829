// Run-time costs: character walks backwards and by Text_char_at beside a
// forward walk of the same text; handle traffic and array access.
#include "bench/paired.h"

#include "runtime/runtime.h"

// Times the runtime's basic operations in two ways. The functions registered with BENCHMARK loop
// over handles and arrays on their own, while main adds the text walks as pairs, each set against
// Walk_forward on the same text. Each walk sums the bytes of the characters it visits into g_sink,
// so its result is stored outside the function.
KX_DECLARE(C_Bench_obj)
class C_Bench_obj : public QX9_object {
    KX_CLASS(C_Bench_obj)
public:
    int64_t n = 0;
};
KX_DEFINE(C_Bench_obj)

static void BM_handle_copy_release(benchmark::State& st) {
    Ref<C_Bench_obj> a = Make<C_Bench_obj>();
    for (auto _ : st) {
        Ref<C_Bench_obj> b = a;
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_handle_copy_release);

// The first pass assigns b, the next a, and so on, so v changes its object on every pass. a and b
// stay held outside the loop, so v never gives up an object's last handle.
static void BM_handle_assign(benchmark::State& st) {
    Ref<C_Bench_obj> a = Make<C_Bench_obj>(), b = Make<C_Bench_obj>(), v;
    bool flip = false;
    for (auto _ : st) {
        v = flip ? a : b;
        flip = !flip;
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_handle_assign);

static void BM_make_and_dispose(benchmark::State& st) {
    for (auto _ : st) {
        Ref<C_Bench_obj> a = Make<C_Bench_obj>();
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_make_and_dispose);

// 1 MB of text mixing 1-, 2- and 3-byte characters.
static Str Mixed_text() {
    // One unit is 10 bytes and 6 characters. The literal is split before "bc" because b and c are
    // hex digits and would join the \xAC escape.
    std::string s;
    while (s.size() < (1u << 20)) s += "a\xC3\xA9\xE2\x82\xAC" "bc\xD0\x96";
    return Str(s);
}

int64_t g_sink = 0;

// Every character once, forwards: the anchor of the walks.
void Walk_forward(const Str& s) {
    int64_t bytes = 0;
    for (int32_t i = 0, n = s.Length(); i < n; ++i) bytes += s.Char_at(i).Bytes();
    g_sink += bytes;
}

void Walk_backward(const Str& s) {
    int64_t bytes = 0;
    for (int32_t i = s.Length() - 1; i >= 0; --i) bytes += s.Char_at(i).Bytes();
    g_sink += bytes;
}

void Text_char_at_loop(const Str& s) {
    int64_t bytes = 0;
    for (int64_t i = 0, n = Text_char_count(s.View()); i < n; ++i) bytes += Text_char_at(s, i).Bytes();
    g_sink += bytes;
}

static void BM_array_get_set(benchmark::State& st) {
    DynAInt a;
    a.Set_length(1 << 16);
    for (auto _ : st) {
        for (int64_t i = 0; i < (1 << 16); ++i) a.Set(i, a.Get(i) + 1);
    }
    st.SetItemsProcessed(st.iterations() * (1 << 16));
}
BENCHMARK(BM_array_get_set);

static void BM_array_append(benchmark::State& st) {
    for (auto _ : st) {
        DynAStr a;
        for (int i = 0; i < 1000; ++i) a.Insert(2147483647, Str("x"));
        benchmark::DoNotOptimize(a);
    }
    st.SetItemsProcessed(st.iterations() * 1000);
}
BENCHMARK(BM_array_append);

static void BM_array_insert_front(benchmark::State& st) {
    for (auto _ : st) {
        DynAInt a;
        // Insertion i has i elements behind the new one, 499,500 over the 1,000 insertions.
        for (int i = 0; i < 1000; ++i) a.Insert(0, i);
        benchmark::DoNotOptimize(a);
    }
    st.SetItemsProcessed(st.iterations() * 1000);
}
BENCHMARK(BM_array_insert_front);

int main(int argc, char** argv) {
    Runtime_init();
    // Static, so the captureless lambdas below can name it.
    static const Str text = Mixed_text();
    kx_bench::Add({.name = "Char_at backward 1 MB / forward",
                   .ours = [] { Walk_backward(Str(text)); },
                   .anchor = [] { Walk_forward(Str(text)); },
                   .target = 3});
    kx_bench::Add({.name = "Text_char_at index loop 1 MB / Char_at forward",
                   .ours = [] { Text_char_at_loop(Str(text)); },
                   .anchor = [] { Walk_forward(Str(text)); }});
    return kx_bench::Main(argc, argv);
}
