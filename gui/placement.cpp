// Window placement: exact moves and resizes (mode 2), and fitting a window
// into a monitor clear of the taskbar (mode 0).
#include "gui/placement.h"

#include <algorithm>

#include "gui/form.h"
#include "gui/native/window_helpers.h"
#include "gui/screen.h"

namespace {

double Right(const St_rect& r) { return r.x + r.width; }
double Bottom(const St_rect& r) { return r.y + r.height; }

// Edges count: rectangles that only share a border touch, with an overlap of zero area.
bool Touches(const St_rect& a, const St_rect& b) {
    return a.x <= Right(b) && b.x <= Right(a) && a.y <= Bottom(b) && b.y <= Bottom(a);
}

std::vector<St_rect> Monitors() {
    C_Screen::Enum_monitors();
    std::vector<St_rect> list;
    for (int64_t i = 0; i < C_Screen::Monitor_count(); ++i) list.push_back(C_Screen::Monitor_rect(i));
    return list;
}

}  // namespace

int64_t Placement_monitor_for(const std::vector<St_rect>& monitors, const St_rect& target) {
    int64_t best = 0;
    // Below zero, so a monitor that only shares an edge with the target still counts. With
    // monitors at x 0..1920 and 1920..3840, a target 100 wide at x 1900 overlaps them by 20 and
    // 80, so the second wins.
    double best_area = -1;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const St_rect& m = monitors[i];
        // Without this check a monitor apart on both axes would give two negative extents, whose
        // product passes for a positive area.
        if (!Touches(m, target)) continue;
        const double w = std::min(Right(m), Right(target)) - std::max(m.x, target.x);
        const double h = std::min(Bottom(m), Bottom(target)) - std::max(m.y, target.y);
        const double area = w * h;
        if (area >= best_area) {
            best_area = area;
            best = static_cast<int64_t>(i);
        }
    }
    return best;
}

int64_t Placement_monitor_at(const std::vector<St_rect>& monitors, double x, double y) {
    for (size_t i = 0; i < monitors.size(); ++i) {
        const St_rect& m = monitors[i];
        // Right and bottom edges are excluded, so a point on the border between two adjoining
        // monitors belongs to the right or lower one.
        if (x >= m.x && x < Right(m) && y >= m.y && y < Bottom(m)) return static_cast<int64_t>(i);
    }
    return -1;
}

St_rect Placement_cut_taskbar(const St_rect& area, const St_rect& bar) {
    St_rect r = area;
    if (bar.width <= 0 || bar.height <= 0 || !Touches(bar, area)) return r;
    // A bar wider than the area less a margin lies along the top or bottom
    // edge, a taller one along a side; which edge is the one it nearly meets.
    const bool horizontal = bar.width > area.width - 6;
    const bool vertical = bar.height > area.height - 6;
    // In an area 1920 x 1080 at (0, 0), a bar 1920 x 40 at y 1040 is horizontal (1920 > 1914) and
    // ends below 1074: the height becomes 1040. A bar 30 high at y 0 takes the next branch: height
    // 1050 from y 30.
    if (horizontal && Bottom(area) - 6 < Bottom(bar)) {
        r.height = bar.y - area.y;
    } else if (horizontal && area.y + 6 > bar.y) {
        r.height = Bottom(area) - Bottom(bar);
        r.y = Bottom(bar);
    } else if (vertical && Right(area) - 6 < Right(bar)) {
        r.width = bar.x - area.x;
    } else if (vertical && area.x + 6 > bar.x) {
        r.width = Right(area) - Right(bar);
        r.x = Right(bar);
    }
    return r;
}

St_point Placement_fit(const St_rect& area, double x, double y, double width, double height) {
    St_point p;
    p.x = std::max(x, area.x);
    p.y = std::max(y, area.y);
    // In an area 0..1920, a window 800 wide at x 1500 moves to 1120; one 2000 wide would land at
    // -80, and the inner max holds it at 0.
    if (p.x + width > Right(area)) p.x = std::max(area.x, Right(area) - width);
    if (p.y + height > Bottom(area)) p.y = std::max(area.y, Bottom(area) - height);
    return p;
}

// ---- C_Form

St_rect C_Form::Avoid_taskbar(const St_rect& area) {
    // On Linux the panel is answered from the screen's available geometry.
    int64_t bar = Find_window_native("", "Shell_traywnd");
    if (bar == 0) bar = Find_window_native("", "Shell_SecondaryTrayWnd");
    if (bar == 0) return area;
    return Placement_cut_taskbar(area, Window_bounds_native(bar));
}

void C_Form::Set_position(int mode, double x, double y) {
    if (native_handle.Is_none()) return;
    if (mode != 2) {
        const std::vector<St_rect> monitors = Monitors();
        // Placement_monitor_for answers 0 for an empty list too, so its index is valid only behind
        // this check.
        if (!monitors.empty()) {
            St_rect target;
            target.x = x;
            target.y = y;
            target.width = Width();
            target.height = Height();
            const St_rect work = Avoid_taskbar(monitors[Placement_monitor_for(monitors, target)]);
            const St_point p = Placement_fit(work, x, y, target.width, target.height);
            x = p.x;
            y = p.y;
        }
    }
    C_QX9_form::Set_form_position(native_handle, x, y);
}

// A width or height of zero or less keeps the current one. Outside mode 2 the limit is the whole
// monitor, taskbar included.
void C_Form::Set_size(int mode, double width, double height) {
    if (native_handle.Is_none()) return;
    if (width > 0) pending_width = width;
    if (height > 0) pending_height = height;
    double w = width > 0 ? width : Width();
    double h = height > 0 ? height : Height();
    if (mode != 2) {
        const std::vector<St_rect> monitors = Monitors();
        const double left = Left(), top = Top();
        const int64_t i = Placement_monitor_at(monitors, left + 1, top + 1);
        if (i >= 0) {
            const St_rect& m = monitors[static_cast<size_t>(i)];
            // Limited before the moves below, so the new left or top can't fall before the
            // monitor's own edge: on 0..1920, a window at 1500 made 800 wide moves to 1120.
            w = std::min(w, m.width);
            h = std::min(h, m.height);
            if (left + w + 1 > m.x + m.width) Set_left(m.x + m.width - w);
            if (top + h + 1 > m.y + m.height) Set_top(m.y + m.height - h);
        }
        // Replaces the sizes noted above with the fitted ones, also for a dimension that was not
        // passed.
        pending_width = w;
        pending_height = h;
    }
    C_QX9_form::Set_form_size(native_handle, w, h);
}
