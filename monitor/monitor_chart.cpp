// The activity chart: one strip per area, one bar per second (newest at the
// right), coloured and sized by the number of changes; clicks pick the area
// and a time window of its log, the wheel, the right button and "+"/"-" the
// bar width.
#include <algorithm>
#include <cmath>

#include "base/text/ui_text_ids.h"
#include "draw/bitmap.h"
#include "draw/canvas.h"
#include "draw/colors.h"
#include "monitor/monitor_files_changing.h"
#include "panel/panel_drawing.h"

namespace {

constexpr int64_t kChart_black = Color_value(0xFF000000);
constexpr int64_t kChart_silver = Color_value(0xFFC0C0C0);
constexpr int64_t kChart_white = Color_value(0xFFFFFFFF);

Date_time Chart_plus_ms(Date_time d, double ms) { return Date_time_from_ms(Date_time_to_ms(d) + ms); }

// The right and bottom edges lie outside, so a point on the border of two neighbours belongs to
// one of them.
bool Chart_inside(const St_rect& b, double x, double y) {
    return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
}

}  // namespace

// Steps are tested from the highest down, so the first that fits decides: 3 changes give white, 4
// the next colour, 10 the one after.
int64_t C_Monitor_files_changing::Bar_color(int64_t count) {
    if (count >= 10000) return Color_value(0xFF3399FF);
    if (count >= 1000) return Color_value(0xFF800080);
    if (count >= 100) return Color_value(0xFF00FFFF);
    if (count >= 10) return Color_value(0xFFFFFF00);
    if (count >= 4) return Color_value(0xFF00FF00);
    return kChart_white;
}

// One paint event serves the form's controls; whatever is not the chart goes to the base form.
void C_Monitor_files_changing::On_paint_control() {
    KX_NULL_RETURN();
    if (Event_sender().Get() == Chart.Get()) return Paint_chart();
    C_Form_common::On_paint_control();
}

void C_Monitor_files_changing::Paint_chart() {
    KX_NULL_RETURN();
    if (Chart->Canvas.Is_null()) return;
    C_Canvas& cv = *Chart->Canvas;
    cv.Fill_color = kChart_black;
    cv.Clear();
    // The peak is taken over all areas, so that bars in different strips can be compared. Starting
    // at 9 keeps the scale at 4 or more (root 3, plus 1), and a quiet chart does not blow single
    // changes up.
    int64_t max = 9;
    for (const Area_monitor& a : Areas.Kx_storage())
        for (int64_t i = 0; i < a.counts.Count(); ++i) max = std::max(max, a.counts.Get(i));
    const int64_t scale = static_cast<int64_t>(std::trunc(std::sqrt(static_cast<double>(max)))) + 1;
    for (int64_t i = 0; i < Areas.Count(); ++i) Paint_area_row(scale, i);
}

// Strips share the height evenly: 300 points and 3 areas give 100 each. Bars are laid from the
// right edge leftwards, x and the time t stepping together, one bar width per second.
void C_Monitor_files_changing::Paint_area_row(int64_t scale, int64_t area_index) {
    KX_NULL_RETURN();
    if (Chart->Canvas.Is_null() || Areas.Count() == 0) return;
    C_Canvas& cv = *Chart->Canvas;
    Panel_drawing& draw = Panel_drawing::Current();
    const Area_monitor& a = Areas.Get(area_index);
    const double W = Chart->Client_width(), H = Chart->Client_height();
    const double h0 = H / static_cast<double>(Areas.Count());
    const double y0 = static_cast<double>(area_index) * h0;
    const double pixel = Pixels_to_points(1);
    if (area_index > 0) {
        cv.Pen_color = kChart_silver;
        draw.Line(cv, Point_make(0, y0), Point_make(W, y0));
    }
    // The alerts area has no flag of its own; it is known by being last, having no paths and
    // bearing the name Build_areas gave it.
    const bool alerts = area_index == Areas.Count() - 1 && a.paths.Count() == 0 &&
                        a.name == Ui_text(Ui_id("Monitor_files_changing", "AlertsArea"));
    double x = W;
    // Half a second ahead, so that after the first step back t is the middle of the newest second,
    // not its edge.
    Date_time t = Chart_plus_ms(a.counted_to, 500);
    const int64_t pen = cv.Pen_color, fill = cv.Fill_color;
    for (int64_t i = a.counts.Count() - 1; i >= 0; --i) {
        x -= static_cast<double>(Bar_width);
        t = Chart_plus_ms(t, -1000);
        // A bar that would begin left of the chart ends the walk, as all older ones lie further
        // left.
        if (x < 0) break;
        const int64_t count = a.counts.Get(i);
        if (count == 0) continue;
        // The root keeps large counts from dwarfing small ones. With a strip of 100 and scale 4, a
        // count of 4 gives the root of 100, so 10 points, and a count of 9 gives 15.
        double b = std::max(1.0, std::sqrt(static_cast<double>(count) * h0 / static_cast<double>(scale)));
        double w = static_cast<double>(Bar_width) - pixel, top = y0 + h0 / 2 - b / 2;
        // A fired alert is a rare event next to the volumes' thousands of
        // changes: scaled with them it was a dot. It takes the strip's height.
        if (alerts) {
            w = std::max(w, 3 * pixel);
            b = std::max(1.0, h0 - 4 * pixel);
            top = y0 + 2 * pixel;
        }
        // The silver ground has to be drawn before the bar it lies under. Seconds without changes
        // were skipped above, so they get none.
        if (area_index == Shown_area && Selection_start.value <= t.value && t.value <= Selection_end.value) {
            cv.Pen_color = cv.Fill_color = kChart_silver;
            draw.Rectangle(cv, Rect_make(x, y0, static_cast<double>(Bar_width), h0));
        }
        cv.Pen_color = cv.Fill_color = Bar_color(count);
        draw.Rectangle(cv, Rect_make(x, top, w, b));
        cv.Pen_color = pen;
        cv.Fill_color = fill;
    }
    Str label = a.name;
    if (a.name == Str("Temp")) label = label + " " + a.paths.Get(0);
    const bool shown = area_index == Shown_area;
    const int64_t fill_style = cv.Fill_style;
    cv.Fill_style = CLEAR_BRUSH;
    cv.Font->Bold = 0;
    cv.Pen_color = kChart_black;
    // The label is drawn twice, first in black one point lower and further right, then in its own
    // colour. The shadow keeps it readable over bars.
    draw.Text_out(cv, Point_make(2, y0 + 2), label);
    cv.Font->Bold = shown ? 1 : 0;
    cv.Pen_color = shown ? kChart_white : kChart_silver;
    draw.Text_out(cv, Point_make(1, y0 + 1), label);
    cv.Font->Bold = 0;
    cv.Fill_style = fill_style;
    cv.Pen_color = pen;
}

void C_Monitor_files_changing::On_mouse_down() {
    KX_NULL_RETURN();
    const St_point m = Mouse_position();
    Chart_click(m.x, m.y, Mouse_button() == 2);
}

// A left click picks the strip by height and the second by the distance from the right edge. With
// bars 5 wide, a click 10 left of the edge gives k = 2: the window runs from 3 seconds to 1 second
// before counted_to, and the bar's own middle, 2.5 seconds back, lies inside.
void C_Monitor_files_changing::Chart_click(double mx, double my, bool right_button) {
    KX_NULL_RETURN();
    const St_rect b = Chart->Bounds();
    if (right_button) {
        if (Chart_inside(b, mx, my)) Change_bar_width(mx > b.x + b.width / 2);
        return;
    }
    if (my > b.y + b.height || Areas.Count() == 0 || my < b.y) return;
    const double h0 = b.height / static_cast<double>(Areas.Count());
    // A click exactly on the bottom edge would give an index one past the last area; the clamp
    // brings it back.
    Shown_area = std::clamp<int64_t>(static_cast<int64_t>(std::trunc((my - b.y) / h0)), 0, Areas.Count() - 1);
    Chart->Invalidate();
    const double k = (b.x + b.width - mx) / static_cast<double>(Bar_width);
    const Area_monitor& a = Areas.Get(Shown_area);
    const Date_time t0 = Chart_plus_ms(a.counted_to, -1000.0 * std::trunc(k));
    Selection_start = Chart_plus_ms(t0, -1000);
    Selection_end = Chart_plus_ms(t0, 1000);
    Refresh_log();
    const DynAReal& times = a.log_times;
    int64_t j = -1;
    for (int64_t i = 0; i < times.Count() && j < 0; ++i)
        if (Selection_start.value <= times.Get(i) && times.Get(i) <= Selection_end.value) j = i;
    // Nothing was logged in the clicked window, so it moves to the first later entry, one second
    // to either side. If there is none, the window stays where the click put it and the log is not
    // scrolled.
    if (j < 0) {
        for (int64_t i = 0; i < times.Count() && j < 0; ++i)
            if (times.Get(i) > Selection_end.value) j = i;
        if (j < 0) return;
        Selection_start = Chart_plus_ms(Date_time{times.Get(j)}, -1000);
        Selection_end = Chart_plus_ms(Date_time{times.Get(j)}, 1000);
    }
    const int64_t top = std::clamp<int64_t>(j, 0, std::max<int64_t>(0, Log_table->Item_count() - Log_table->Visible_line_count()));
    Log_table->Set_first_visible_line(top);
    Log_table->Invalidate();
}

// One step within 1 to 5, stored at once so that the next window starts with it.
void C_Monitor_files_changing::Change_bar_width(bool wider) {
    KX_NULL_RETURN();
    Bar_width = wider ? std::min<int64_t>(5, Bar_width + 1) : std::max<int64_t>(1, Bar_width - 1);
    Save_settings();
    Chart->Invalidate();
}

bool C_Monitor_files_changing::On_mouse_wheel() {
    KX_NULL_RETURN(false);
    const St_point m = Mouse_position();
    // Outside the chart the wheel belongs to the base form, which can scroll other controls with
    // it.
    if (!Chart_inside(Chart->Bounds(), m.x, m.y)) return C_Form_common::On_mouse_wheel();
    Change_bar_width(Wheel_delta() < 0);
    return true;
}

bool C_Monitor_files_changing::On_key_down() {
    KX_NULL_RETURN(false);
    const std::string_view key = key_info.key_text.View();
    // "=" and "_" share their keys with "+" and "-" on common keyboards, so Shift makes no
    // difference.
    if (key == "+" || key == "=") Bar_width = std::min<int64_t>(5, Bar_width + 1);
    if (key == "-" || key == "_") Bar_width = std::max<int64_t>(1, Bar_width - 1);
    Save_settings();
    Chart->Invalidate();
    return C_Form_common::On_key_down();
}

bool C_Monitor_files_changing::Chart_hint(double mx, double my) {
    KX_NULL_RETURN(false);
    const St_rect b = Chart->Bounds();
    if (!Chart_inside(b, mx, my) || Areas.Count() == 0) return false;
    const double h0 = b.height / static_cast<double>(Areas.Count());
    const int64_t strip = static_cast<int64_t>(std::trunc((my - b.y) / h0));
    // Bars count from the right edge, the counts from the oldest, hence the reversed index: 12
    // points from the edge with bars 5 wide gives j = 2, the third newest count.
    const int64_t j = static_cast<int64_t>(std::trunc((b.x + b.width - mx) / static_cast<double>(Bar_width)));
    const DynAInt& counts = Areas.Get(strip).counts;
    const int64_t value = counts.Get(counts.Count() - 1 - j);
    if (value != 0) {
        // The hint box is repainted only when the number changes, not at each mouse move. A second
        // without changes leaves the last number standing.
        const Str text(std::to_string(value));
        if (text != Hint_text) {
            Hint_text = text;
            Hints_box->Invalidate();
        }
    }
    return true;
}
