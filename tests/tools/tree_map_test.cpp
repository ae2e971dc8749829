// The tree map's geometry on hand-made nodes: the root's height, the
// children's shares, the cut at the view's edges, the hover rule and the zoom limits.
#include "tools/tree_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Node = St_node__C_Tree_dir;

// A root of `size` bytes with children of the given percentages; each child
// gets `grand` children of equal shares.
Tree_dir_nodes Nodes(double size, const std::vector<double>& percents, int grand = 0) {
    Tree_dir_nodes nodes;
    Node root;
    root.Tree_size = size;
    root.Percent = 100;
    root.Parent = -1;
    nodes.Append(root);
    for (double p : percents) {
        Node c;
        c.Percent = p;
        c.Parent = 0;
        const int64_t at = nodes.Count();
        nodes.Append(c);
        nodes.At(0)->Children.Append(at);
        for (int g = 0; g < grand; ++g) {
            Node gc;
            gc.Percent = 100.0 / grand;
            gc.Parent = static_cast<int32_t>(at);
            nodes.Append(gc);
            nodes.At(at)->Children.Append(nodes.Count() - 1);
        }
    }
    return nodes;
}

TEST(Tree_map, Root_height_follows_size_and_zoom_between_the_view_and_the_limit) {
    const struct {
        const char* name;
        double size, zoom, view, height;
    } cases[] = {
        {"small tree fills 0.9 of the view", 10e6, 1, 400, 360},
        {"large tree by megabytes", 1000e6, 1, 400, 1000},
        {"zoomed in by ten", 1000e6, 10, 400, 10000},
        {"capped", 1e15, 1, 400, 1e8},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Tree_map::Root_height(c.size, c.zoom, c.view), c.height) << c.name;
}

TEST(Tree_map, Children_share_the_parent_and_are_at_least_a_point_high) {
    const Tree_dir_nodes nodes = Nodes(1000e6, {60, 39.95, 0.05});
    Tree_map m;
    std::vector<int64_t> drawn;
    m.Layout(nodes, 1, {0, 0, 400, 1100}, [&](int64_t n, int64_t, const Tree_map_box&) { drawn.push_back(n); });
    EXPECT_EQ(drawn, (std::vector<int64_t>{0, 1, 2, 3}));
    const Tree_map_box& root = m.Box(0);
    EXPECT_DOUBLE_EQ(root.left, 4);
    EXPECT_DOUBLE_EQ(root.top, 2);
    EXPECT_DOUBLE_EQ(root.height, 1000);
    EXPECT_DOUBLE_EQ(m.Box(1).left, 24);
    EXPECT_DOUBLE_EQ(m.Box(1).height, 600);
    EXPECT_DOUBLE_EQ(m.Box(2).top, 602);
    EXPECT_DOUBLE_EQ(m.Box(3).height, 1);  // half a point of share, drawn a point high
    EXPECT_DOUBLE_EQ(m.Box(3).top, 2 + 600 + 399.5);
    // The last child reaches below its parent.
    EXPECT_DOUBLE_EQ(m.content_height, 1002.5);
    EXPECT_DOUBLE_EQ(m.content_width, 44);
}

TEST(Tree_map, Layout_stops_at_the_views_right_and_bottom) {
    // Ten children of 10 % on a root 1000 points high, each with two children.
    const Tree_dir_nodes nodes = Nodes(1000e6, std::vector<double>(10, 10.0), 2);
    Tree_map m;
    // The view ends inside the second column: grandchildren start at 44, past it.
    m.Layout(nodes, 1, {0, 0, 40, 250}, nullptr);
    // Children start at 2, 102, 202, 302: the one starting at 302 is below the view.
    std::vector<int64_t> children;
    for (int64_t n : m.laid_out)
        if (nodes[n].Parent == 0) children.push_back(n);
    EXPECT_EQ(children.size(), 3u);
    for (int64_t n : m.laid_out) EXPECT_NE(nodes[n].Parent > 0 ? nodes[nodes[n].Parent].Parent : -1, 0) << n;
    // Scrolled right past the root's column: the root is laid out in full but not drawn,
    // and the grandchildren's column is.
    std::vector<int64_t> drawn;
    m.Layout(nodes, 1, {30, 0, 40, 250}, [&](int64_t n, int64_t, const Tree_map_box&) { drawn.push_back(n); });
    EXPECT_DOUBLE_EQ(m.Box(0).height, 1000);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 0), 0);
    EXPECT_EQ(m.Box(nodes[1].Children[0]).left, 44);
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), nodes[1].Children[0]), drawn.end());
}

TEST(Tree_map, Hover_takes_the_box_under_the_pointer_else_the_nearest_centre_in_reach) {
    const Tree_dir_nodes nodes = Nodes(1000e6, {98, 1, 1});
    Tree_map m;
    const Tree_map_box v{0, 0, 400, 1100};
    m.Layout(nodes, 1, v, nullptr);
    // Child 1: 24..44 x 2..982; children 2 and 3 are 10 points high at 982 and 992.
    const struct {
        const char* name;
        double x, y;
        int64_t node;
    } cases[] = {
        {"inside the root", 10, 500, 0},
        {"inside a child", 30, 500, 1},
        {"a small box by its centre", 34, 986, 2},
        {"near the second small box", 34, 998, 3},
        {"below everything, within 15 of a centre", 34, 1010, 3},
        {"far below", 34, 1100, -1},
        {"right of every column", 100, 500, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(m.Hover(v, c.x, c.y), c.node) << c.name;
    // A box that does not overlap the view does not count.
    EXPECT_EQ(m.Hover({0, 1500, 400, 100}, 34, 1010), -1);
}

TEST(Tree_map, Zoom_is_refused_before_a_layout_and_past_the_greatest_height) {
    EXPECT_FALSE(Tree_map_zoom_allowed(400, 0, 1e9, 10));        // nothing laid out
    EXPECT_TRUE(Tree_map_zoom_allowed(400, 362, 1e9, 10));
    EXPECT_TRUE(Tree_map_zoom_allowed(400, 362, 1e9, 1e5));       // exactly the limit
    EXPECT_FALSE(Tree_map_zoom_allowed(400, 362, 1e9, 1.000001e5));
}

}  // namespace
