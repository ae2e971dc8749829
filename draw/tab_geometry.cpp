/*
 * Computes tab shapes, hits and scroll offsets in points. Tab_layout produces slot starts without
 * the scroll offset but corners that include it, and the other functions depend on that
 * difference: they add the offset to a slot start and compare corners with the pointer directly. A
 * scroll target is meant to pass through the clamp afterwards.
 */
#include "draw/tab_geometry.h"

#include <algorithm>

namespace {
St_point P(double x, double y) {
    St_point p;
    p.x = x;
    p.y = y;
    return p;
}
double Right_end(const Tab_shapes& s) {
    const int64_t last = s.Lefts.Count() - 1;
    return s.Lefts.Get(last) + s.Widths.Get(last);
}
}  // namespace

Tab_shapes Tab_layout(const std::vector<double>& caption_widths, double t, double h, double o, int64_t active,
                      double max_tab_width) {
    Tab_shapes s;
    const double lift = t / 8;  // S
    double x = 0;
    for (size_t k = 0; k < caption_widths.size(); ++k) {
        const auto i = static_cast<int64_t>(k);
        const double w = std::min(max_tab_width, t + caption_widths[k]);
        s.Lefts.Append(x);
        St_point c[4];
        if (i < active) {  // leans with its left edge
            c[0] = P(x + o, h - 1);
            c[1] = P(x + o + t / 2, h - t - 2);
            c[2] = P(x + o + w + t / 4, h - t - 2);
            c[3] = P(x + o + w + t / 4, h - 1);
        } else if (i == active) {  // upright, the tallest, over both neighbours
            c[0] = P(x + o, h);
            // With t 16 and h 24 the lift is 2: the active tab's top lies at 4, its neighbours'
            // tops at 6.
            c[1] = P(x + o, h - t - 2 * lift);
            c[2] = P(x + o + w + t, h - t - 2 * lift);
            c[3] = P(x + o + w + t, h);
        } else {  // leans with its right edge
            c[0] = P(x + o + 0.75 * t, h - 1);
            c[1] = P(x + o + 0.75 * t, h - t - lift);
            c[2] = P(x + o + w + t / 2, h - t - lift);
            c[3] = P(x + o + w + t, h - 1);
        }
        for (const St_point& p : c) s.Corners.Append(p);
        s.Widths.Append(c[3].x - c[0].x);
        // Slots advance by w, while a shape is wider (w + t when active, w + t / 4 otherwise), so
        // neighbouring shapes overlap.
        x += w;
    }
    return s;
}

int64_t Tab_hit(const Tab_shapes& s, int64_t a, double offset, double px, double py) {
    const int64_t n = s.Lefts.Count();
    // The active tab is tested first because it covers its neighbours. Only x counts here, and the
    // right end is exclusive.
    if (a >= 0 && a < n && s.Lefts.Get(a) <= px - offset && px - offset < s.Lefts.Get(a) + s.Widths.Get(a)) return a;
    auto corner = [&](int64_t tab, int k) { return s.Corners.Get(tab * 4 + k); };
    for (int64_t i = 0; i < n && i < a; ++i) {
        const St_point c1 = corner(i, 0), c2 = corner(i, 1), c4 = corner(i, 3);
        if (px < c1.x || px > c4.x) continue;
        // Left of the upper corner the slanted edge decides: each point of height above the bottom
        // needs half a point to the right. Ten points up, the tab begins 5 points after its bottom
        // corner.
        if (px >= c2.x || px - c1.x >= (c1.y - py) / 2) return i;
    }
    for (int64_t i = n - 1; i > a; --i) {
        const St_point c1 = corner(i, 0), c3 = corner(i, 2), c4 = corner(i, 3);
        if (px < c1.x || px > c4.x) continue;
        if (px <= c3.x || c4.x - px >= (c4.y - py) / 2) return i;
    }
    return -1;
}

double Tab_clamp_offset(double offset, const Tab_shapes& s, double visible_width, double height) {
    const double end = Right_end(s);
    // With the tabs ending at 500, 300 visible and a height of 24, the offset cannot go below 300
    // - 12 - 500 = -212.
    if (visible_width - height / 2 - (end + offset) > 0) offset = visible_width - height / 2 - end;
    return offset > 0 ? 0 : offset;
}

double Tab_view_target(const Tab_shapes& s, int64_t a, double offset, double h, double w, double v) {
    const double xa = s.Lefts.Get(a) + offset, wa = s.Widths.Get(a);
    if (xa >= h && xa + wa <= w - h) return offset;
    const int64_t n = s.Lefts.Count();
    // Leaves up to h points of the previous tab showing: a slot at 112 after a tab 60 wide, with h
    // 24, gives -88, so the tab appears at 24.
    if (xa <= 0) return -s.Lefts.Get(a) + (a > 0 ? std::min(h, s.Widths.Get(a - 1)) : 0);
    if (xa + wa > v) return v - xa - wa + offset - (a + 1 < n ? std::min(h, s.Widths.Get(a + 1)) : 0);
    return offset;
}

// Relies on the corner order of Tab_layout: the first two are on the left, the last two on the
// right.
St_rect Points_bounds(const St_point& c1, const St_point& c2, const St_point& c3, const St_point& c4) {
    St_rect r;
    r.x = std::min(c1.x, c2.x);
    r.y = std::min(c1.y, c2.y);
    r.width = std::max(c3.x, c4.x) - r.x;
    r.height = std::max(c3.y, c4.y) - r.y;
    return r;
}
