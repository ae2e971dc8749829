// The table's mouse and keys: selecting rows by pressing, Shift and Ctrl
// presses and drags, resizing columns by dragging a header edge, and the
// navigation keys with Shift ranges and Ctrl toggles.
#include <algorithm>
#include <cmath>

#include "draw/paint_table.h"
#include "draw/table_selection.h"
#include "gui/form.h"

namespace {
constexpr int64_t kCursor_arrow = 0;
constexpr int64_t kCursor_size_we = 9;
}  // namespace

void C_Paint_table::Mouse_down_hook() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Ref<C_Form> f = form.Lock();
    if (f.Is_null() || Mouse_button() != 1 || !Mouse_selection) {
        C_Paint_lines::Mouse_down_hook();
        return;
    }
    const Point p = Mouse_position();
    Press_point = p;
    Last_mouse_y = p.y;
    Last_mouse_x = p.x;
    const auto k = static_cast<int64_t>(std::trunc(p.y / Line_height()));
    const int64_t row = Row_at_y(p.y);
    Press_row = row;
    if (k <= 0 && Column_resizing && First_row_header) {
        Resize_armed = 1;
        Resize_column = -1;
        C_Paint_lines::Mouse_down_hook();
        return;
    }
    // A press on the header line (resizing off) or below the last row selects nothing.
    if (k < 0 || row < 0 || row >= Item_count()) {
        C_Paint_lines::Mouse_down_hook();
        return;
    }
    const Press_result r =
        Selection_press(Selected_rows, row, Multi_select != 0, f->key_info.shift != 0, f->key_info.ctrl != 0);
    if (!r.handled) {
        C_Paint_lines::Mouse_down_hook();
        return;
    }
    if (r.drag == Press_drag::select) Drag_select = 1;
    if (r.drag == Press_drag::deselect) Drag_deselect = 1;
    // Making the row current would reset the selection the press just made.
    const DynAInt kept = Selected_rows.Clone();
    Go_to_row(true, row);
    Selected_rows.Clear();
    for (const int64_t s : kept) Selected_rows.Append(s);
    C_QX9_form::Fire_select_for_control(native_handle);
    Invalidate();
}

void C_Paint_table::Mouse_move_hook() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Point p = Mouse_position();
    const double half_line = Line_height() / 2;
    const double dy = p.y - Last_mouse_y;
    if (Multi_select && std::fabs(dy) > half_line) {
        // Every row passed is visited, however fast the pointer moved.
        const auto n = static_cast<int64_t>(std::trunc(std::fabs(dy) / half_line));
        const double step = dy / static_cast<double>(n);
        for (int64_t i = 0; i < n; ++i) {
            Last_mouse_y += step;
            Drag_to(p.x, Last_mouse_y);
        }
        Last_mouse_y = p.y;
        return;
    }
    if (Press_row < 0) {
        // Header drags go in 5-point steps, so a quick move cannot jump over an edge.
        const auto n = static_cast<int64_t>(std::trunc(std::fabs(p.x - Last_mouse_x) / 5));
        Drag_to(Last_mouse_x, Last_mouse_y);
        if (n > 0) {
            const double step = (p.x - Last_mouse_x) / static_cast<double>(n);
            for (int64_t i = 0; i < n; ++i) {
                Last_mouse_x += step;
                Drag_to(Last_mouse_x, Last_mouse_y);
            }
        }
        Last_mouse_x = p.x;
        return;
    }
    Drag_to(p.x, p.y);
    Last_mouse_y = p.y;
}

void C_Paint_table::Resize_cursor_follow(double x, int64_t row) {
    const bool near = Column_resizing && First_row_header && row < 0 &&
                      Column_edge_near(Columns, Scroll_left(), x, 4) >= 0;
    if (near) {
        if (!Resize_cursor) Set_cursor(kCursor_size_we);
        Resize_cursor = 1;
    } else if (Resize_cursor) {
        Resize_cursor = 0;
        Set_cursor(kCursor_arrow);
    }
}

void C_Paint_table::Drag_to(double x, double y) {
    KX_NULL_RETURN();
    const int64_t row = Row_at_y(y);
    Resize_cursor_follow(x, row);
    if (row >= 0 && row < Item_count() && (Drag_select || Drag_deselect)) {
        const Press_drag drag = Drag_deselect ? Press_drag::deselect : Press_drag::select;
        if (Selection_drag_over(Selected_rows, row, Multi_select != 0, drag)) C_QX9_form::Fire_select_for_control(native_handle);
        Invalidate();
        return;
    }
    const double left = Scroll_left();
    if (Resize_armed) {
        const int64_t grabbed = Column_edge_grabbed(Columns, left, x, 3);
        if (grabbed >= 0) {
            Resize_column = grabbed;
            Resize_armed = 0;
        }
    }
    if (Resize_column >= 0 && Resize_column < Columns.Count()) {
        const double column_left = left + ::Columns_width(Columns, Resize_column);
        St_column__C_Paint_table c = Columns.Get(Resize_column);
        c.Width = std::max(0.0, x - column_left);
        Columns.Set(Resize_column, c);
        Update_layout();
        Invalidate();
    }
}

void C_Paint_table::End_drag() {
    Resize_column = -1;
    Resize_armed = 0;
    Drag_select = 0;
    Drag_deselect = 0;
}

void C_Paint_table::Mouse_up_hook() {
    KX_NULL_RETURN();
    End_drag();
    Invalidate();
}

void C_Paint_table::Double_click_hook() {
    KX_NULL_RETURN();
    End_drag();
}

void C_Paint_table::Bring_row_into_view(int64_t row) {
    const int64_t first = First_visible_line();
    const int64_t target = Table_first_row_for(first, row, Visible_line_count());
    if (target != first) Set_first_visible_line(target);
}

void C_Paint_table::Key_down(const St_key_info__C_Form& key) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const int64_t count = Item_count();
    if (count == 0) return;
    if (!First_row_header) {
        C_Paint_lines::Key_down(key);
        return;
    }
    const int64_t visible = Visible_line_count();
    const int64_t first = First_visible_line();
    const bool page = key.key_code == 33 || key.key_code == 34;
    int64_t from = Current_line();
    // A page key pages the view: from a current row scrolled out of sight (the
    // wheel or the bar moved the view) it starts at the view's top instead.
    if (page && (from < first || from >= first + visible)) from = first;
    const std::optional<int64_t> target = Table_key_row(key.key_code, from, count, visible);
    if (!target) return;
    // The anchor and the rows before the move decide the new selection;
    // making the row current on its way would have reset them.
    const DynAInt before = Selected_rows.Clone();
    Set_current_line(*target);
    const int64_t row = Current_line();
    Selection_after_key(Selected_rows, before, row, key.shift != 0, key.ctrl != 0);
    C_QX9_form::Fire_select_for_control(native_handle);
    if (page) {
        // The view moves with the row by a whole page, as far as the list allows.
        const int64_t shift = key.key_code == 34 ? visible : -visible;
        const int64_t top = std::clamp<int64_t>(first + shift, 0, std::max<int64_t>(0, count - visible));
        if (top != first) Set_first_visible_line(top);
    }
    Bring_row_into_view(row);
    Invalidate();
}
