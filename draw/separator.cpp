/*
 * Draws a thin bar with one or two lines and an optional grip or dots, and resizes a column of the
 * form while the bar is dragged. Mouse_down_hook records the column, its size and the cursor;
 * Drag_to_cursor works out each new size from these start values; Mouse_up_hook applies the last
 * one and ends the drag. A non-empty Drag_column means that a drag is running. Orientation 0 is a
 * horizontal bar that changes a column's height, 1 a vertical bar that changes its width.
 */
#include "draw/separator.h"

#include <cmath>
#include <vector>

#include "draw/separator_column.h"
#include "gui/form.h"
#include "gui/native/qx9_form.h"

KX_DEFINE(C_Separator)

namespace {
// All bits set: full alpha and full red, green and blue.
constexpr int64_t kWhite = -1;
constexpr int64_t kBlack = Color_value(0xFF000000);

// A length on the pixel grid: whole pixels, one further, back in points.
double Snapped(double points) { return Pixels_to_points(static_cast<double>(Points_to_pixels(points) + 1)); }
}  // namespace

void C_Separator::Init() {
    KX_NULL_RETURN();
    C_Paintbox::Init();
    if (form.Lock().Is_null()) return;  // Make's own call: nothing to place yet
    Apply_orientation();
}

void C_Separator::Release_fields() {
    Sized_column = Str();
    Drag_column = Str();
    C_Paintbox::Release_fields();
}

void C_Separator::Apply_orientation() {
    KX_NULL_RETURN();
    if (Orientation != 0 && Orientation != 1) return;
    // With a Margin of 3, style 0 is 7 points thick and styles 1 and 2 are 8. Another style gives
    // -1, which leaves the control's thickness as it is.
    const double thick = Style == 0 ? 2 * Margin + 1 : (Style == 1 || Style == 2) ? 2 * Margin + 2 : -1;
    if (Orientation == 0) {
        // The 0 keeps the content width there was; only the height changes.
        Set_content_size(0, 11);
        if (thick > 0) Set_height(thick);
        if (Draggable) Set_cursor(SIZE_NS);
    } else {
        Set_content_size(11, 19);
        if (thick > 0) Set_width(thick);
        if (Draggable) Set_cursor(SIZE_WE);
    }
}

void C_Separator::Paint_cycle() {
    KX_NULL_RETURN();
    C_Paintbox::Paint_cycle();
    C_Canvas& c = *Canvas;
    // The bar is cleared in the system's button colour at every paint, over whatever ground the
    // base class prepared.
    c.Fill_color = System_color(BUTTON);
    c.Clear();
    if (Orientation != 0 && Orientation != 1) return;
    const double m = Margin, w = Get_width(), h = Get_height();
    const int64_t pen = c.Pen_color;
    auto line = [&](double along, int64_t color) {
        c.Pen_color = color;
        if (Orientation == 0) c.Line(Point_make(0, along), Point_make(w, along));
        else c.Line(Point_make(along, 0), Point_make(along, h));
    };
    // Style 1 draws a highlight line with a shadow line one point further; any other style draws
    // the shadow line alone.
    line(m, System_color(Style == 1 ? BUTTON_HIGHLIGHT : BUTTON_SHADOW));
    if (Style == 1) line(m + 1, System_color(BUTTON_SHADOW));
    c.Pen_color = pen;
}

void C_Separator::End_paint() {
    KX_NULL_RETURN();
    // The grip wins over the dots. Either must be drawn before the base call, which drops Canvas.
    if (Grip_lines > 0) Draw_grip();
    else if (Dots) Draw_dots();
    C_Paintbox::End_paint();
}

void C_Separator::Draw_grip() {
    C_Canvas& c = *Canvas;
    const bool across_y = Orientation == 0;  // lines run along x, stack along y
    if (Orientation != 0 && Orientation != 1) return;
    const double n = static_cast<double>(Grip_lines), w = Get_width(), h = Get_height();
    const double px = Pixels_to_points(1);
    // Centres a grip 20 points long whose lines take 3 points each: on a bar of 200 by 12 with 3
    // lines it starts at 90 along and 1.5 across, before both are moved to the pixel grid.
    double along = (across_y ? w : h) / 2 - 10, across = (across_y ? h : w) / 2 - 1.5 * n;
    along = Snapped(along);
    across = Snapped(across);
    auto point = [&](double a, double b) { return across_y ? Point_make(a, b) : Point_make(b, a); };
    const int64_t pen = c.Pen_color;
    for (int64_t i = 0; i < Grip_lines; ++i) {
        c.Pen_color = kWhite;
        c.Line(point(along, across), point(along + 20, across));
        c.Pen_color = kBlack;
        // Drawn over the white line but one pixel further along, so that only the white line's
        // start stays visible.
        c.Line(point(along + px, across), point(along + px + 20, across));
        c.Pen_color = pen;
        across += 3;
    }
}

void C_Separator::Draw_dots() {
    C_Canvas& c = *Canvas;
    if (Orientation != 0 && Orientation != 1) return;
    const double w = Get_width(), h = Get_height();
    const double thick = Orientation == 0 ? h : w, length = Orientation == 0 ? w : h;
    if (thick < 5) return;
    const int64_t pen_style = c.Pen_style, fill = c.Fill_color;
    c.Pen_style = CLEAR_PEN;
    const double middle = Pixels_to_points(static_cast<double>(Points_to_pixels(thick / 2 - 1.5)));
    // Dots stand about 20 points apart and keep that distance from both ends: a length of 100 gets
    // them at 20, 40, 60 and 80 when 20 points are whole pixels.
    for (double x = Pixels_to_points(static_cast<double>(Points_to_pixels(20))); length - x >= 20;
         x += Pixels_to_points(static_cast<double>(Points_to_pixels(20)))) {
        const double a = Pixels_to_points(static_cast<double>(Points_to_pixels(x)));
        const Point at = Orientation == 0 ? Point_make(a, middle) : Point_make(middle, a);
        // The order matters: the last square, in the fill colour, lies between the other two and
        // leaves a white edge at the upper left and a black one at the lower right.
        const std::pair<double, int64_t> squares[] = {{0, kWhite}, {1, kBlack}, {0.5, fill}};
        for (const auto& [shift, color] : squares) {
            c.Fill_color = color;
            c.Rectangle(Rect_make(at.x + shift, at.y + shift, 2, 2));
        }
    }
    c.Pen_style = pen_style;
    c.Fill_color = fill;
}

// A column named in Sized_column wins. Otherwise the form's columns are listed in index order and
// Separator_drag_column picks one, starting from the bar's own Column.
Str C_Separator::Column_to_size() {
    KX_NULL_RETURN(Str());
    if (!Sized_column.Empty()) return Sized_column;
    const Ref<C_Form> f = form.Lock();
    std::vector<Separator_column_entry> columns;
    for (int64_t i = 0; i < f->Column_count(); ++i) {
        const Str name = f->Column_name(i);
        columns.push_back({name, f->Column_kind(name)});
    }
    return Separator_drag_column(columns, Column);
}

void C_Separator::Mouse_down_hook() {
    KX_NULL_RETURN();
    if (!Draggable || Mouse_button() != 1) return;  // the form gets the press
    const Str drag = Column_to_size();
    if (drag.Empty()) return;
    const Ref<C_Form> f = form.Lock();
    const Column_id column = f->Column_handle(drag);
    const St_rect own = Bounds();
    if (Orientation == 0) {
        Start_size = f->Column_height(drag);
        // Tells on which side of the bar the column lies: a bar below the column's top edge has
        // the column before it. The edge comes in pixels and is converted to compare with Bounds.
        Column_before = own.y > Pixels_to_points(static_cast<double>(C_QX9_form::Column_bounds_pixels(column, "T")));
    } else {
        Start_size = f->Column_width(drag);
        Column_before = own.x > Pixels_to_points(static_cast<double>(C_QX9_form::Column_bounds_pixels(column, "L")));
    }
    Drag_column = drag;
    // Taken in screen coordinates, since the bar itself moves during the drag; Grab_point below is
    // the place within the bar.
    Start_cursor = C_Form::Cursor_screen_position();
    Grab_point = Mouse_position();
    Handled = 1;
}

void C_Separator::Drag_to_cursor() {
    const Ref<C_Form> f = form.Lock();
    if (f.Is_null()) return;
    const St_rect outer = f->Bounds();
    Point p = C_Form::Cursor_screen_position();
    // The bar stays inside the form.
    p.x = Separator_clamped_cursor(p.x, Grab_point.x, outer.x, outer.width, Get_width());
    p.y = Separator_clamped_cursor(p.y, Grab_point.y, outer.y, outer.height, Get_height());
    if (Orientation == 0) {
        // Start_size and Start_cursor stay fixed during the drag, so the rounding of single moves
        // doesn't add up.
        f->Set_column_height(Drag_column, Separator_dragged_size(Start_size, Start_cursor.y, p.y, Column_before));
    } else if (Orientation == 1) {
        f->Set_column_width(Drag_column, Separator_dragged_size(Start_size, Start_cursor.x, p.x, Column_before));
    }
    C_QX9_form::Realign(f->native_handle);
}

void C_Separator::Mouse_move_hook() {
    KX_NULL_RETURN();
    if (Drag_column.Empty()) {
        C_Paintbox::Mouse_move_hook();
        return;
    }
    KX_HOLD_SELF();
    Drag_to_cursor();  // the form still gets the move
}

void C_Separator::Mouse_up_hook() {
    KX_NULL_RETURN();
    if (Drag_column.Empty()) return;
    KX_HOLD_SELF();
    // Follows the cursor once more for the final position. It must run before Drag_column is
    // emptied, as it needs the name.
    Drag_to_cursor();
    Drag_column = Str();
    Handled = 1;
    const Ref<C_Form> f = form.Lock();
    // The form's resize handler is called here once, at the end of the drag, and not from the
    // moves.
    if (!f.Is_null()) f->On_resize();
}
