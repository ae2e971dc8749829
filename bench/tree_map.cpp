// The folder tree map on a made-up tree of about 100,000 nodes (100 folders
// of 10 folders of 100 files, sizes spread unevenly): its layout, and a whole
// paint of the window's map, at three zoom levels (the root 100,000,
// 10,000,000 and 100,000,000 points high), the view in the map's middle.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/offscreen.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"
#include "tools/show_tree.h"

namespace {

Ref<C_Tree_dir> Made_tree() {
    Ref<C_Tree_dir> t = Make<C_Tree_dir>();
    t->Path = Str("/bench/");
    Tree_dir_nodes& nodes = t->Nodes;
    auto add = [&](int64_t parent, bool file, double size) {
        St_node__C_Tree_dir& n = nodes.Emplace();
        n.Parent = static_cast<int32_t>(parent);
        n.Is_file = file;
        n.Tree_size = size;
        n.Colour = Tree_node_colour(nodes.Count() + parent);
        const int64_t at = nodes.Count() - 1;
        if (parent >= 0) nodes.At(parent)->Children.Append(at);
        return at;
    };
    const int64_t root = add(-1, false, 0);
    for (int a = 0; a < 100; ++a) {
        const int64_t fa = add(root, false, 0);
        for (int b = 0; b < 10; ++b) {
            const int64_t fb = add(fa, false, 0);
            for (int c = 0; c < 100; ++c) add(fb, true, 1000.0 * (1 + (a * 7 + b * 13 + c * 31) % 997));
        }
    }
    // Totals upwards, then each child's share of its parent.
    for (int64_t i = nodes.Count() - 1; i > 0; --i) nodes.At(nodes[i].Parent)->Tree_size += nodes[i].Tree_size;
    for (int64_t i = 1; i < nodes.Count(); ++i)
        nodes.At(i)->Percent = std::max(0.1, 100.0 * nodes[i].Tree_size / nodes[nodes[i].Parent].Tree_size);
    nodes.At(0)->Percent = 100;
    return t;
}

Ref<C_Tree_dir> g_tree;

// Zooms that make the root 100,000, 10,000,000 and 100,000,000 points high.
double Zoom_for(int64_t level, double root_size) {
    const double heights[3] = {1e5, 1e7, 1e8};
    return heights[level] / (root_size / 1e6);
}

void Layout(benchmark::State& st) {
    if (g_tree.Is_null()) g_tree = Made_tree();
    const double zoom = Zoom_for(st.range(0), g_tree->Nodes[0].Tree_size);
    Tree_map m;
    // A view in the middle of the map.
    const double height = Tree_map::Root_height(g_tree->Nodes[0].Tree_size, zoom, 400);
    const Tree_map_box v{0, height / 2, 300, 400};
    for (auto _ : st) {
        m.Layout(g_tree->Nodes, zoom, v, nullptr);
        benchmark::DoNotOptimize(m.content_height);
    }
    st.counters["nodes_laid_out"] = static_cast<double>(m.laid_out.size());
}

Ref<C_Screen> g_screen;
Ref<C_Show_tree> g_window;

// A shown window on the made-up tree; nothing hovered, so no paint looks at disk.
void Make_window() {
    if (!g_window.Is_null()) return;
    g_screen = Make<C_Screen>();
    g_window = Make<C_Show_tree>(g_screen);
    g_window->Set_size(2, 320, 420);
    g_window->Trees.Append(g_tree);
    g_window->Previous_trees.Append(Ref<C_Tree_dir>());
    g_window->Current = 0;
    g_window->Hovered = -1;
    g_window->Show();
    C_QX9_form::Process_messages();
}

void Paint(benchmark::State& st) {
    if (g_tree.Is_null()) g_tree = Made_tree();
    Make_window();
    g_window->Zoom_factor = Zoom_for(st.range(0), g_tree->Nodes[0].Tree_size);
    // The first paint sets the content size; then the view moves to its middle.
    g_window->Box->Invalidate();
    C_QX9_form::Process_messages();
    g_window->Box->Scroll_to(Point_make(0, g_window->Content_height / 2));
    for (auto _ : st) {
        g_window->Box->Invalidate();
        C_QX9_form::Process_messages();
    }
    st.counters["nodes_laid_out"] = static_cast<double>(g_window->Map.laid_out.size());
    st.counters["view_top"] = g_window->Box->Visible_rect().y;
}

}  // namespace

BENCHMARK(Layout)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Paint)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    kx_bench::Start_offscreen();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!g_window.Is_null()) Ref_dispose_now(g_window);
    g_window = Ref<C_Show_tree>();
    g_screen = Ref<C_Screen>();
    g_tree = Ref<C_Tree_dir>();
    return 0;
}
