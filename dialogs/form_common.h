// The bases of nearly every window: C_Form_common (forms) and C_Dialog_common
// (dialogs) add the same conventions to their bases, so that every window
// looks and reacts alike:
// - a hint line: the text under the pointer (a table cell, a tree node, a
//   control's text) is shown in the paint box "P_HINTS", letters outside the
//   Latin alphabet in a colour of their own;
// - keys: Space presses the focused button, check box or vector-icon button
//   (Enter too while the window has no usable default button); navigation
//   keys move a painted list on key-up, and the list gets the focus back
//   20 ms later;
// - focus: the focused button or check box is tinted, the label just before
//   the focused control turns bold, a focused painted list is framed and a
//   focused table's header tinted; table rows take the user's row colours;
// - a double click on a vector-icon button is two clicks: the release after
//   the toolkit's double click clicks it again, so no click is added here;
// - the wheel scrolls the painted list under the pointer;
// - activating a window that a modal dialog runs over brings the dialog forward.
// C_Form_common keeps every window but the main one alive when the user
// closes it (it is hidden), and has message boxes built on the form directly;
// C_Dialog_common closes when its default or cancel button is clicked, with
// the button's name as its result.
#pragma once

#include "gui/timer.h"
#include "gui/dialog.h"

KX_DECLARE(C_Form_common)
KX_DECLARE(C_Dialog_common)

class C_Form_common : public C_Form {
    KX_CLASS(C_Form_common)
public:
    using C_Form::C_Form;
    Str Hint_text;                   // the hint now shown in "P_HINTS"
    Ref<C_Control> Key_control;      // took the last key-down or key-press
    Ref<C_Control> Refocus_control;  // gets the focus back when Refocus_timer fires
    Ref<C_Timer> Refocus_timer;      // made on first need

    void Init() override;
    void Release_fields() override;
    void On_activate() override;
    // The main window may close; any other is hidden and kept.
    bool On_close_query() override;
    void On_mouse_move() override;
    bool On_mouse_wheel() override;
    void On_focus_enter() override;
    void On_focus_exit() override;
    void On_paint_control() override;
    void On_paint_item() override;
    void On_paint_table() override;
    bool On_key_down() override;
    bool On_key_press() override;
    bool On_key_up() override;
    void On_timer() override;
    // The focused control's label is marked again in the new colours.
    void On_theme_changed() override;
};

class C_Dialog_common : public C_Dialog {
    KX_CLASS(C_Dialog_common)
public:
    using C_Dialog::C_Dialog;
    Str Hint_text;
    Ref<C_Control> Key_control;
    Ref<C_Control> Refocus_control;
    Ref<C_Timer> Refocus_timer;

    void Release_fields() override;
    void On_activate() override;
    void On_click() override;
    void On_mouse_move() override;
    bool On_mouse_wheel() override;
    void On_focus_enter() override;
    void On_focus_exit() override;
    void On_paint_control() override;
    void On_paint_item() override;
    void On_paint_table() override;
    bool On_key_down() override;
    bool On_key_press() override;
    bool On_key_up() override;
    void On_timer() override;
};

// The pieces of the common behaviour that stand alone.
// Every button and check box of the form in its colours as they are now, the
// focused one tinted: a button keeps the colours it was given when it last
// lost the focus, so a change of the form's colours must reach it this way.
void Tint_buttons(C_Form& form);
// Whether the hint shows the character in the colour of non-Latin letters:
// it has two cases and is not one of a..z.
bool Is_non_latin_letter(uint32_t code_point);
// The hint's font size for a "P_HINTS" box of that height (points).
double Hint_font_size(double box_height);
