// Colour blending, lightness and the point and rectangle routines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "draw/colors.h"

namespace {

// Checks the colour, point and rectangle routines against fixed results. Each colour case holds a
// computed value beside the expected one, so all calls run while the table is built and one loop
// then compares them by name. Colours are 64-bit integers with red in the lowest byte and alpha in
// bits 24 to 31. The geometry cases count edges as inside and NaN as outside.
struct Color_case {
    const char* name;
    int64_t result;
    int64_t expected;
};

TEST(Colors, Blends_and_lightness) {
    const int64_t red = Color_value(0xFF0000FF), blue = Color_value(0xFFFF0000);
    // The percentage is the weight of the first colour, and fractions are dropped: half of 0xFF is
    // 127.5 and gives 0x7F. The average acts as if red, green and blue were halved before the sum:
    // 0x80 and 0x40 give 0x40 + 0x20 = 0x60, but 1 and 1 give 0.
    const Color_case cases[] = {
        {"mix red/blue at 50", Color_mix(red, blue, 50), Color_value(0xFF7F007F)},
        {"mix at 100 is the first", Color_mix(red, blue, 100), red},
        {"mix at 0 is the second", Color_mix(red, blue, 0), blue},
        {"average drops each low bit", Color_average(Color_value(0xFF010101), Color_value(0xFF010101)),
         Color_value(0xFF000000)},
        {"average of alpha 0 and 0xFF", Color_average(0x00000000, Color_value(0xFF000000)), 0x7F000000},
        {"average of two opaque greys", Color_average(Color_value(0xFF808080), Color_value(0xFF404040)),
         Color_value(0xFF606060)},
        {"invert white", Color_invert_lightness(Color_value(0xFFFFFFFF)), Color_value(0xFF000000)},
        {"invert 0 keeps alpha 0", Color_invert_lightness(0), 0x00FFFFFF},
        {"second entry point", Color_invert_lightness_2(Color_value(0xFFFFFFFF)), Color_value(0xFF000000)},
        {"system colour out of range", System_color(30), System_color(ACTIVE_CAPTION)},
        {"desktop reads the window frame", System_color(DESKTOP), System_color(WINDOW_FRAME)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
    // The 32-bit pattern is sign-extended: 0xFF000000 less 2^32 is -16777216.
    EXPECT_EQ(Color_value(0xFF000000), -16777216);
    EXPECT_LT(Color_mix(red, blue, 50), 0);  // opaque results are negative
    EXPECT_GE(System_color(BUTTON), 0);      // alpha 0
    EXPECT_LE(System_color(BUTTON), 0xFFFFFF);
}

TEST(Colors, Invert_lightness_keeps_hue_of_a_saturated_colour) {
    // Pure red has lightness 0.5: mirrored it stays (almost) where it is.
    const int64_t r = Color_invert_lightness(Color_value(0xFF0000FF));
    EXPECT_GE(r & 0xFF, 0xFE);
    EXPECT_EQ(r & 0xFFFF00, 0);
    EXPECT_EQ(r >> 24, -1);  // alpha and upper word kept
}

TEST(Colors, Dark_below_384) {
    // One step decides: three times 0x80 is 384, not dark, while 0x7F + 0x80 + 0x80 is 383, dark.
    EXPECT_FALSE(Color_is_dark(0x00808080));
    EXPECT_TRUE(Color_is_dark(0x007F8080));
    EXPECT_TRUE(Color_is_dark(Color_value(0xFF000000)));  // alpha is not counted
    EXPECT_FALSE(Color_is_dark(-1));
}

TEST(Points_and_rects, Contains_intersects_and_moves) {
    const Rect r = Rect_make(10, 10, 5, 5);
    // Ordered comparisons with NaN are false, so a routine that only ruled out points beyond an
    // edge would let it in.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        Point p;
        bool inside;
    } const points[] = {{Point_make(10, 10), true},   {Point_make(15, 15), true},  {Point_make(15.001, 12), false},
                        {Point_make(9.999, 12), false}, {Point_make(nan, 12), false}};
    for (const auto& c : points) {
        EXPECT_EQ(Rect_contains_point(r, c.p), c.inside) << c.p.x << "," << c.p.y;
        EXPECT_EQ(Point_in_rect(c.p, r), c.inside);
    }
    EXPECT_TRUE(Rects_intersect(Rect_make(0, 0, 10, 10), Rect_make(10, 10, 5, 5)));  // a shared corner
    EXPECT_FALSE(Rects_intersect(Rect_make(0, 0, 10, 10), Rect_make(10.5, 0, 5, 5)));
    EXPECT_FALSE(Rects_intersect(Rect_make(0, 0, 10, 10), Rect_make(nan, 0, 5, 5)));

    // The margin counts on both sides: x is 10 - 2 = 8 and the width 4 + 2 * 2 = 8.
    const Rect g = Rect_inflate(Rect_make(10, 10, 4, 4), 2, 1);
    EXPECT_EQ(std::make_tuple(g.x, g.y, g.width, g.height), std::make_tuple(8.0, 9.0, 8.0, 6.0));
    const Rect m = Rect_offset(r, -3, 2);
    EXPECT_EQ(std::make_tuple(m.x, m.y, m.width, m.height), std::make_tuple(7.0, 12.0, 5.0, 5.0));
    EXPECT_EQ(Rect_right(r), 15);
    EXPECT_EQ(Rect_bottom(r), 15);
    EXPECT_EQ(Rect_left(Point_make(3, 4)), 3);
    EXPECT_EQ(Rect_top(Point_make(3, 4)), 4);
    EXPECT_DOUBLE_EQ(Point_distance(Point_make(1, 1), Point_make(4, 5)), 5);
    const Point p = Point_offset(Point_zero(), 2, -1);
    EXPECT_EQ(std::make_pair(p.x, p.y), std::make_pair(2.0, -1.0));
}

}  // namespace
