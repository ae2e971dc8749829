// The splitter bar between two areas of a window: a thin relief line with a
// grip, placed in a layout column of its own. A left-button drag resizes a
// neighbouring column (its height for a horizontal bar, its width for a
// vertical one) and lays the form out again at once.
#pragma once

#include "draw/paintbox.h"

KX_DECLARE(C_Separator)

class C_Separator : public C_Paintbox {
    KX_CLASS(C_Separator)
public:
    int32_t Orientation = 0;     // 0 horizontal (drags up and down), 1 vertical; others: inert
    int32_t Style = 0;           // 0 and 2: one shadow line; 1: highlight and shadow
    double Margin = 0;           // points on each side of the line
    uint8_t Draggable = 1;
    uint8_t Dots = 1;            // a row of dots when there are no grip lines
    int64_t Grip_lines = 2;
    Str Sized_column;            // the column to resize; empty: found from the layout
    uint8_t Column_before = 0;   // during a drag: the column lies above or left of the bar
    Str Drag_column;             // during a drag; empty: none
    double Start_size = 0;
    Point Start_cursor;          // screen points
    Point Grab_point;            // where the bar was grabbed, relative to it
    KX_FIELDS(C_Paintbox, Orientation, Style, Margin, Draggable, Dots, Grip_lines, Sized_column, Drag_column)
public:
    // The bar in the form's current column (the window adds and selects a
    // column for it first); `setup` may set the style, margin and the rest.
    template <class F>
    static Ref<C_Separator> Create_in_form(const Ref<C_Form>& form, const Str& name, int32_t orientation, F&& setup);
    static Ref<C_Separator> Create_in_form(const Ref<C_Form>& form, const Str& name, int32_t orientation) {
        return Create_in_form(form, name, orientation, [](C_Separator&) {});
    }

    void Init() override;
    void Release_fields() override;
    // Content size, thickness and sizing cursor for the orientation.
    void Apply_orientation();
    // The column a drag resizes now ("" for none).
    Str Column_to_size();

    void Mouse_move_hook() override;
    void Mouse_down_hook() override;
    void Mouse_up_hook() override;
    void Paint_cycle() override;
    void End_paint() override;
    bool Is_separator() override { return true; }  // null-safe

private:
    void Drag_to_cursor();
    void Draw_grip();
    void Draw_dots();
};

template <class F>
Ref<C_Separator> C_Separator::Create_in_form(const Ref<C_Form>& form, const Str& name, int32_t orientation, F&& setup) {
    return New_control<C_Separator>(form, name, [&](C_Separator& s) {
        s.Orientation = orientation;
        setup(s);
    });
}
