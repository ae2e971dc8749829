// The form bridge, part four: controls (the push button here; the standard
// controls add the rest through the same table). A control handle of 0 (or of
// a gone control) reaches one spare, hidden push button, so operations aimed
// at no control act harmlessly.
#pragma once

#include "gui/native/qx9_types.h"

struct Qx9_controls {
    static Control_id Create_button(Form_id form, const Ref<QX9_object>& control);
    static void Destroy_control(Control_id control);
    static Ref<QX9_object> Focused_control(Form_id form);
    static void Focus_control(Form_id form, Control_id control);
    static void Set_default_button(Form_id form, Control_id button);
    static void Set_cancel_button(Form_id form, Control_id button);
    static Str Control_text(Control_id control);
    static void Set_control_text(Control_id control, const Str& text);
    static void Set_control_position(Control_id control, double x, double y);
    static void Set_control_size(Control_id control, double width, double height);
    static double Control_left(Control_id control);
    static double Control_top(Control_id control);
    static double Control_width(Control_id control);
    static double Control_height(Control_id control);
    static bool Is_control_disabled(Control_id control);
    static void Set_control_disabled(Control_id control, bool disabled);
    static bool Is_control_hidden(Control_id control);
    static void Set_control_hidden(Control_id control, bool hidden);
    static Str Control_font_style(Control_id control);
    static void Set_control_font_style(Control_id control, const Str& letters);
    // Clicks the control as the program, through the same path as a user's click.
    static void Click_control(Control_id control);
};
