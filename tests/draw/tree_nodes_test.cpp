// The tree's node arithmetic without a window: levels, line counts, the two
// lookups between lines and nodes, connectors and the navigation keys.
#include <gtest/gtest.h>

#include <string>

#include "draw/tree_nodes.h"

namespace {

// Top "A" (parent -1) with children a1 a2 a3 (a2 has a21 a22), top "B" with b1,
// and top "C" without children. Everything expanded unless said otherwise.
struct Sample {
    Tree_nodes t;
    int64_t A, a1, a2, a21, a22, a3, B, b1, C;
    Sample() {
        A = t.Add_node("A", -1, -1);
        a1 = t.Add_node("a1", -1, A);
        a2 = t.Add_node("a2", -1, A);
        a21 = t.Add_node("a21", -1, a2);
        a22 = t.Add_node("a22", -1, a2);
        a3 = t.Add_node("a3", -1, A);
        B = t.Add_node("B", -1, -1);
        b1 = t.Add_node("b1", -1, B);
        C = t.Add_node("C", -1, -1);
        t.Expand_all();
    }
    std::string Lines() {
        std::string s;
        for (int64_t l = 0; l < t.Count_lines(true, true, 0); ++l)
            s += (s.empty() ? "" : " ") + t.Node(t.Node_at_line(l)).Caption.Text();
        return s;
    }
};

}  // namespace

TEST(Tree_nodes, StartsWithThePlaceholderOnly) {
    Tree_nodes t;
    EXPECT_EQ(t.Nodes.Count(), 1);
    EXPECT_EQ(t.Live_count(), 0);
    EXPECT_EQ(t.Count_lines(true, true, 0), 0);
    EXPECT_EQ(t.Node_at_line(0), 0);
    EXPECT_EQ(t.Line_of_node(0), -1);
}

TEST(Tree_nodes, LevelsFollowTheParentChain) {
    Tree_nodes t;
    const int64_t top = t.Add_node("top", -1, -1), child = t.Add_node("child", -1, top);
    const int64_t plain = t.Add_node("plain", -1, 0), orphan = t.Add_node("orphan", -1, 99);
    EXPECT_EQ(t.Level(top), 1);
    EXPECT_EQ(t.Level(child), 2);
    EXPECT_EQ(t.Level(plain), 0);
    EXPECT_EQ(t.Level(orphan), 1);  // an index past the count reads as a default node
    EXPECT_EQ(t.Top_nodes.Count(), 3);
    EXPECT_EQ(t.Node(orphan).Parent, 99);
}

TEST(Tree_nodes, LinesInDisplayOrderAndBackAgain) {
    Sample s;
    EXPECT_EQ(s.Lines(), "A a1 a2 a21 a22 a3 B b1 C");
    for (bool cache : {false, true}) {
        s.t.Line_cache_on = cache;
        s.t.Begin_paint_caches();
        for (int64_t l = 0; l < 9; ++l) EXPECT_EQ(s.t.Line_of_node(s.t.Node_at_line(l)), l) << l << " cache " << cache;
    }
    s.t.Line_cache_on = false;
    EXPECT_EQ(s.t.Node_at_line(9), 0);
    EXPECT_EQ(s.t.Node_at_line(-1), 0);
}

TEST(Tree_nodes, ExpandingUnderACollapsedParentShowsTheChain) {
    Sample s;
    s.t.Collapse(s.A);
    s.t.Collapse(s.a2);
    EXPECT_EQ(s.Lines(), "A B b1 C");
    EXPECT_TRUE(s.t.Expand(s.a2));
    EXPECT_TRUE(s.t.Is_expanded(s.A));
    EXPECT_EQ(s.Lines(), "A a1 a2 a21 a22 a3 B b1 C");
    EXPECT_FALSE(s.t.Expand(s.a2));  // already expanded: nothing changes
}

TEST(Tree_nodes, CollapsingThreeChildrenDropsThreeLinesAndLookupsFollow) {
    Sample s;
    s.t.Collapse(s.a2);
    const int64_t before = s.t.Count_lines(true, true, 0);
    ASSERT_TRUE(s.t.Collapse(s.A));
    EXPECT_EQ(s.t.Count_lines(true, true, 0), before - 3);
    EXPECT_FALSE(s.t.Collapse(s.A));
    // Inside a collapsed branch a node answers its nearest shown ancestor's line.
    EXPECT_EQ(s.t.Line_of_node(s.a21), 0);
    EXPECT_EQ(s.t.Line_of_node(s.b1), 2);
}

TEST(Tree_nodes, CachedCountsFollowChangesBelow) {
    Sample s;
    EXPECT_EQ(s.t.Count_lines(true, true, s.A), 5);
    EXPECT_EQ(s.t.Count_lines(true, false, s.A), 5);
    s.t.Collapse(s.a2);
    EXPECT_EQ(s.t.Count_lines(true, true, s.A), 3);
    EXPECT_EQ(s.t.Count_lines(true, false, s.A), 5);  // counts collapsed children too
    s.t.Add_node("a23", 0, s.a2);
    EXPECT_EQ(s.t.Count_lines(true, false, s.A), 6);
    EXPECT_EQ(s.t.Node(s.a2).Children.Get(0), s.t.Nodes.Count() - 1);  // inserted at position 0
}

TEST(Tree_nodes, FreeSlotsAreReusedLastFirst) {
    Sample s;
    s.t.Free_nodes.Append(s.C);
    const int64_t again = s.t.Add_node("C2", -1, -1);
    EXPECT_EQ(again, s.C);
    EXPECT_EQ(s.t.Node(s.C).Caption, "C2");
    EXPECT_EQ(s.t.Free_nodes.Count(), 0);
}

TEST(Tree_nodes, ConnectorColumns) {
    Sample s;
    auto cols = [&](int64_t n) {
        std::string r;
        for (uint8_t c : s.t.Connector_columns(n, s.t.Line_of_node(n))) r += static_cast<char>('0' + c);
        return r;
    };
    EXPECT_EQ(cols(s.A), "1");     // a following top node: full height
    EXPECT_EQ(cols(s.C), "2");     // the last top node: down to the middle
    EXPECT_EQ(cols(s.a21), "111"); // a2 and A go on below
    EXPECT_EQ(cols(s.a22), "112");
    EXPECT_EQ(cols(s.a3), "12");
    EXPECT_EQ(cols(s.b1), "12");   // B's column goes on to the last top node C
    Tree_nodes plain;
    const int64_t p = plain.Add_node("p", -1, 0);
    EXPECT_EQ(plain.Connector_columns(p, 0).size(), 0u);
}

TEST(Tree_nodes, ExpanderBand) {
    struct Case {
        int64_t level;
        double x, left;
        bool hit;
    };
    const Case cases[] = {{1, 25, 0, true}, {1, 24.9, 0, false}, {1, 55, 0, true}, {1, 55.1, 0, false},
                          {0, 5, 0, true},  {2, 45, 0, true},    {2, 40, -10, true}, {2, 34, -10, false}};
    for (const Case& c : cases)
        EXPECT_EQ(Tree_nodes::In_expander_band(c.level, c.x, c.left), c.hit) << c.level << " " << c.x << " " << c.left;
}

TEST(Tree_nodes, KeyTable) {
    Sample s;
    const int64_t v = 4;  // lines shown
    struct Case {
        const char* name;
        int64_t key, selected, first;
        int64_t select, first_after;  // 0 / -1: nothing
    };
    // Lines: 0 A, 1 a1, 2 a2, 3 a21, 4 a22, 5 a3, 6 B, 7 b1, 8 C.
    const Case cases[] = {
        {"down into the first child", 40, s.A, 0, s.a1, -1},
        {"down to the next sibling", 40, s.a1, 0, s.a2, -1},
        {"down from a last child of a last child: one level up only", 40, s.a22, 0, s.a3, 2},
        {"down from the very last node", 40, s.C, 5, 0, -1},
        {"up to the previous sibling", 38, s.a3, 0, s.a2, -1},
        {"up from a first child selects the parent", 38, s.a1, 0, s.A, -1},
        {"up from the first top node", 38, s.A, 0, 0, -1},
        {"left selects the parent", 37, s.a21, 0, s.a2, -1},
        {"backspace as left, scrolled into view", 8, s.b1, 0, s.B, 3},
        {"right selects the first child", 39, s.a2, 0, s.a21, -1},
        {"right on a leaf", 39, s.a1, 0, 0, -1},
        {"home", 36, s.a3, 5, s.A, 0},
        {"end", 35, s.A, 0, s.C, 5},
        {"page down", 34, s.A, 0, s.a22, 4},
        {"page down past the end", 34, s.A, 6, 0, -1},
        {"page up stops at 0", 33, s.a3, 2, s.A, 0},
        {"an unknown key", 65, s.A, 0, 0, -1},
    };
    for (const Case& c : cases) {
        const Tree_key_result r = s.t.Key(c.key, c.selected, c.first, v);
        EXPECT_EQ(r.select, c.select) << c.name;
        EXPECT_EQ(r.first_line, c.first_after) << c.name;
        EXPECT_EQ(r.acted, c.select != 0) << c.name;
    }
}

TEST(Tree_nodes, KeysThatExpandOrCollapse) {
    Sample s;
    Tree_key_result r = s.t.Key(37, s.a2, 0, 4);  // left on an expanded node collapses it
    EXPECT_TRUE(r.acted);
    EXPECT_EQ(r.select, 0);
    EXPECT_FALSE(s.t.Is_expanded(s.a2));
    r = s.t.Key(39, s.a2, 0, 4);  // right expands it and stops
    EXPECT_TRUE(s.t.Is_expanded(s.a2));
    EXPECT_EQ(r.select, 0);
    r = s.t.Key(13, s.B, 0, 4);  // enter toggles and brings the node into view
    EXPECT_FALSE(s.t.Is_expanded(s.B));
    EXPECT_EQ(r.first_line, 3);
    r = s.t.Key(32, s.a1, 0, 4);  // space on a leaf does nothing
    EXPECT_FALSE(r.acted);
    Tree_nodes empty;
    EXPECT_FALSE(empty.Key(36, 0, 0, 4).acted);
}

TEST(Tree_nodes, AChainThreeHundredLevelsDeep) {
    Tree_nodes t;
    int64_t n = t.Add_node("0", -1, -1);
    for (int i = 1; i < 300; ++i) n = t.Add_node(Str(std::to_string(i)), -1, n);
    const int32_t depth = Call_depth();
    EXPECT_TRUE(t.Expand(n));  // expands the whole chain above it
    EXPECT_EQ(t.Count_lines(true, true, 0), 300);
    EXPECT_EQ(t.Level(n), 300);
    EXPECT_EQ(t.Node_at_line(299), n);
    EXPECT_EQ(t.Line_of_node(n), 299);
    EXPECT_EQ(t.Connector_columns(n, 299).size(), 300u);
    EXPECT_EQ(t.Key(35, 1, 0, 10).select, n);
    EXPECT_EQ(Call_depth(), depth);
}
