// Tab strip geometry with a fixed text height: corners, hits on the leaning
// parts, the scroll limits and the scroll that brings a tab into view.
#include <gtest/gtest.h>

#include <string>

#include "draw/tab_geometry.h"

namespace {
// Text band 16, strip 24 high; captions 20, 30 and 40 wide; the middle tab active.
Tab_shapes Three(double offset = 0, int64_t active = 1) { return Tab_layout({20, 30, 40}, 16, 24, offset, active, 100); }

std::string Corners(const Tab_shapes& s, int64_t tab) {
    std::string r;
    for (int k = 0; k < 4; ++k) {
        const St_point p = s.Corners.Get(tab * 4 + k);
        r += "(" + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)) + ")";
    }
    return r;
}
}  // namespace

TEST(Tab_geometry, LeftsWidthsAndCorners) {
    const Tab_shapes s = Three();
    EXPECT_EQ(Corners(s, 0), "(0,23)(8,6)(40,6)(40,23)");    // leans left, stands on the right
    EXPECT_EQ(Corners(s, 1), "(36,24)(36,4)(98,4)(98,24)");  // the active: upright, tallest, w + T wide
    EXPECT_EQ(Corners(s, 2), "(94,23)(94,6)(146,6)(154,23)");
    const double lefts[] = {0, 36, 82}, widths[] = {40, 62, 60};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.Lefts.Get(i), lefts[i]);
        EXPECT_EQ(s.Widths.Get(i), widths[i]);
    }
    // The widest caption is held to the maximum tab width.
    EXPECT_EQ(Tab_layout({500}, 16, 24, 0, 0, 100).Widths.Get(0), 116);
    // Scrolled: corners move, lefts stay unscrolled.
    const Tab_shapes moved = Three(-10);
    EXPECT_EQ(Corners(moved, 0), "(-10,23)(-2,6)(30,6)(30,23)");
    EXPECT_EQ(moved.Lefts.Get(1), 36);
}

TEST(Tab_geometry, HitsOnUprightAndLeaningParts) {
    struct Case {
        const char* name;
        double offset, x, y;
        int64_t tab;
    };
    const Case cases[] = {
        {"active", 0, 50, 10, 1},
        {"active, left edge", 0, 36, 23, 1},
        {"left tab, upright part", 0, 30, 10, 0},
        {"left tab, low in the leaning part", 0, 2, 22, 0},
        {"left tab, above the slope", 0, 2, 10, -1},
        {"right tab, upright part", 0, 100, 10, 2},
        {"right tab, low in the leaning part", 0, 150, 22, 2},
        {"right tab, above the slope", 0, 150, 8, -1},
        {"past every tab", 0, 160, 20, -1},
        {"active, scrolled", -10, 30, 10, 1},
        {"left tab, scrolled", -10, 20, 10, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Tab_hit(Three(c.offset), 1, c.offset, c.x, c.y), c.tab) << c.name;
    EXPECT_EQ(Tab_hit(Tab_layout({}, 16, 24, 0, 0, 100), 0, 0, 5, 10), -1);  // no tabs: nothing to hit
}

TEST(Tab_geometry, ClampOffset) {
    const Tab_shapes s = Three();  // right end 142
    EXPECT_EQ(Tab_clamp_offset(-100, s, 100, 24), -54);  // end stops 12 inside the visible 100
    EXPECT_EQ(Tab_clamp_offset(-20, s, 100, 24), -20);
    EXPECT_EQ(Tab_clamp_offset(5, s, 100, 24), 0);       // never positive
    EXPECT_EQ(Tab_clamp_offset(-30, s, 400, 24), 0);     // everything fits
    EXPECT_EQ(Tab_clamp_offset(-30, Tab_layout({}, 16, 24, 0, 0, 100), 100, 24), 0);
}

TEST(Tab_geometry, ViewTarget) {
    const Tab_shapes s = Three(0, 2);
    // Past the right edge: its end at the visible edge.
    EXPECT_EQ(Tab_view_target(s, 2, 0, 24, 100, 100), 100 - 82 - 72);  // the active tab is w + T wide
    // With a next tab, up to one strip height of it shows as well.
    const Tab_shapes four = Tab_layout({20, 30, 40, 10}, 16, 24, 0, 2, 100);
    EXPECT_EQ(Tab_view_target(four, 2, 0, 24, 100, 100), 100 - 82 - 72 - 24);
    // Left of the edge: at the left edge, a piece of the previous tab showing.
    const Tab_shapes left = Three(-50, 1);
    EXPECT_EQ(Tab_view_target(left, 1, -50, 24, 100, 100), -36 + 24);
    EXPECT_EQ(Tab_view_target(Three(-50, 0), 0, -50, 24, 100, 100), 0);
    // Well inside: no scroll.
    EXPECT_EQ(Tab_view_target(Three(0, 1), 1, 0, 24, 400, 400), 0);
}
