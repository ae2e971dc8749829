// The tab strip's geometry without a window: where each tab lies, which tab
// a press hits, how far the strip may scroll and where it scrolls to bring
// the active tab into view. All lengths in points.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/native/qx9_types.h"

struct Tab_shapes {
    DynAReal Lefts;              // slot starts, unscrolled (the text-based widths before)
    DynAReal Widths;             // bottom width of each drawn shape
    DynARec<St_point> Corners;   // four per tab, scrolled (control coordinates)
};

// Lays the tabs out from their caption widths: text band height `text_height`
// (the tab height T), strip height `height`, scroll offset `offset`.
Tab_shapes Tab_layout(const std::vector<double>& caption_widths, double text_height, double height, double offset,
                      int64_t active, double max_tab_width);

// The tab under (x, y) in control coordinates, -1 for none: the active tab
// first, then the leaning ones from the outside in.
int64_t Tab_hit(const Tab_shapes& shapes, int64_t active, double offset, double x, double y);

// The offset limited so that the last tab's right end stops half a strip
// height before the visible right edge, and never positive.
double Tab_clamp_offset(double offset, const Tab_shapes& shapes, double visible_width, double height);

// Where to scroll so the active tab shows (the current offset when it does),
// before clamping: `width` is the strip's, `visible` the smaller of its visible width and it.
double Tab_view_target(const Tab_shapes& shapes, int64_t active, double offset, double height, double width,
                       double visible);

// The bounding rectangle of a tab's four corners.
St_rect Points_bounds(const St_point& c1, const St_point& c2, const St_point& c3, const St_point& c4);
