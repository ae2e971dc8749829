// The small icon button: a paint box whose picture is a turtle program drawn
// afresh at every repaint, framed like a push button. One button may be split
// into named parts side by side; the form's click handler tells them apart by
// Pressed_part, which a left press sets and the mouse-up clears (the click
// reaches the form before the mouse-up).
#pragma once

#include "draw/paintbox.h"

KX_DECLARE(C_Paint_turtle)

class C_Paint_turtle : public C_Paintbox {
    KX_CLASS(C_Paint_turtle)
public:
    int32_t Frame_style = 0;       // 0 none, 1 flat, 2 raised, 3 pressed
    Str Program;                   // upper-cased; fixed at creation
    DynAStr Part_names;            // empty: one part without a name
    Str Pressed_part;              // the part under the last left press; empty: none
    uint8_t Is_button = 0;
    int64_t Icon_color = Color_value(0xFF000000);
    uint8_t Icon_color_set = 0;    // 0: the system's button text as it is when drawn
    int64_t Disabled_icon_color = Color_value(0xFF888888);
    int64_t Fill_color = Color_value(0xFFC0C0C0);
    int64_t Disabled_fill_color = 0;  // alpha 0: no fills while disabled
    double Pen_width = 1.0;
    KX_FIELDS(C_Paintbox, Frame_style, Program, Part_names, Pressed_part, Is_button, Icon_color, Icon_color_set,
              Disabled_icon_color, Fill_color, Disabled_fill_color, Pen_width)
public:
    // An 18 x 18 raised button in the button colours, drawing `program`.
    static Ref<C_Paint_turtle> Create_in_form(const Ref<C_Form>& form, const Str& name, const Str& program);
    // Comma-separated part names, trimmed; resets the colours, content size
    // (24 per part x 24) and the raised frame. The control's size is the layout's.
    void Set_parts(const Str& text);
    void Set_icon_color(int64_t color);
    void Set_disabled_icon_color(int64_t color);
    void Set_fill_color(int64_t color);
    void Set_disabled_fill_color(int64_t color);
    void Set_frame_style(int64_t style);
    // The index of the part at x (points from the left), -1 outside every part.
    int64_t Part_at(double x, double width);

    // Stores the icon colour only: shown at the next repaint.
    void Set_text_color(int64_t color) override;
    void Mouse_down_hook() override;
    void Mouse_up_hook() override;
    void Double_click_hook() override;
    void Paint_cycle() override;
    void End_paint() override;
    bool Is_turtle_button() override { return true; }  // null-safe

private:
    // What creation and Set_parts share: the button state and colours.
    void Reset_look(int64_t parts);
    int64_t Pressed_index();
    // Stores a colour field and repaints the whole box.
    void Set_color_field(int64_t& field, int64_t color);
    // Presses the part under the pointer; outside every part nothing is pressed.
    void Press_part_under_pointer();
};
