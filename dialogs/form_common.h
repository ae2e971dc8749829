// The bases of nearly every window: C_Form_common (forms) and C_Dialog_common
// (dialogs) add the same conventions to their bases, so that every window
// looks and reacts alike: Space presses the focused button or check box
// (Enter too while the window has no usable default button), and activating
// a window that a modal dialog runs over brings the dialog forward.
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
    Str Hint_text;
    Ref<C_Control> Key_control;      // took the last key-down or key-press
    Ref<C_Control> Refocus_control;  // gets the focus back when Refocus_timer fires
    Ref<C_Timer> Refocus_timer;      // made on first need

    void Init() override;
    void Release_fields() override;
    void On_activate() override;
    // The main window may close; any other is hidden and kept.
    bool On_close_query() override;
    bool On_key_down() override;
    bool On_key_press() override;
    bool On_key_up() override;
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
    bool On_key_down() override;
    bool On_key_press() override;
    bool On_key_up() override;
};
