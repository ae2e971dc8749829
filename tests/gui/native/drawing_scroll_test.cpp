/*
 * Checks the arithmetic between pixels and scroll bar values, without a widget. A scale divides
 * pixels into bar units and multiplies them back; it is 1 until the content outgrows 32 bits.
 */
#include <gtest/gtest.h>

#include "gui/native/drawing_scroll.h"

// The maximum is the truncated content plus 1, so 250.7 gives 251, and the page is the smaller of
// panel and content. Content 0 gives page 0 vertically but 1 horizontally.
TEST(Paint_box_scroll, Ranges_for_content_and_panel_sizes) {
    struct Row {
        const char* name;
        bool vertical;
        double panel, content;
        int64_t maximum, page;
        bool enabled;
    } rows[] = {
        {"content taller than the panel", true, 100, 500, 501, 100, true},
        {"content smaller than the panel: page is the maximum", true, 100, 40, 41, 40, false},
        {"content height 0", true, 100, 0, 1, 0, false},
        {"negative content counts as 0", true, 100, -5, 1, 0, false},
        {"content wider than the panel", false, 100, 500, 501, 100, true},
        {"content narrower than the panel", false, 100, 40, 41, 40, false},
        {"content width 0: page 1", false, 100, 0, 1, 1, false},
        {"fractions truncate", true, 99.9, 250.7, 251, 99, true},
    };
    for (const Row& r : rows) {
        const Scroll_range s = r.vertical ? Vertical_range(r.panel, r.content, 1) : Horizontal_range(r.panel, r.content, 1);
        EXPECT_EQ(s.maximum, r.maximum) << r.name;
        EXPECT_EQ(s.page, r.page) << r.name;
        EXPECT_EQ(s.enabled, r.enabled) << r.name;
    }
}

TEST(Paint_box_scroll, Content_above_32_bits_scales_the_range_and_positions) {
    EXPECT_EQ(Scroll_scale(2147483647.0), 1.0);
    const double points = 4294967295.0;  // 2^32 - 1
    const double scale = Scroll_scale(points);
    EXPECT_DOUBLE_EQ(scale, 2.0);
    // The content is about 5.73e9 pixels and still 2.86e9 once halved, so the limit below needs a
    // bound besides the scale. The page is 400 / 2.
    const Scroll_range s = Vertical_range(400, points * 4 / 3, scale);  // pixels at 96 dpi
    EXPECT_LE(s.maximum, 2147483647);
    EXPECT_EQ(s.page, 200);
    EXPECT_DOUBLE_EQ(Scroll_pixels(1000, scale), 2000);  // read back multiplied
    EXPECT_EQ(Scroll_position_of(2001, scale), 1000);    // half to even
    EXPECT_DOUBLE_EQ(Scroll_pixels(1000, 1), 1000);
}
