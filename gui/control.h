// The base of every control, as far as forms need it: a named object with a
// native widget on its form, hooks for the mouse, and its enabled and hidden
// state. The standard controls build on it.
#pragma once

#include "gui/gui_types.h"
#include "gui/native/form_client.h"
#include "gui/native/native_ids.h"
#include "runtime/runtime.h"


class C_Control : public QX9_object, public Native_control_client {
    KX_CLASS(C_Control)
public:
    Weak<C_Form> form;        // the form that holds it
    Str name;                 // reported by C_Form.Event_name
    Control_id native_handle;
    uint8_t Handled = 0;      // set by the control's own mouse hooks
    Str options;              // option letters ("N": digits only, for edits)
    int64_t focus_hooks = 0;  // times the focus hook ran

    // Hooks the event bridge runs before the form's handler (codes 10..13).
    virtual void Mouse_move_hook() {}
    virtual void Mouse_down_hook() {}
    virtual void Mouse_up_hook() {}
    virtual void Double_click_hook() {}
    virtual void Resized() {}
    virtual void Focus_hook() {
        KX_NULL_RETURN();
        ++focus_hooks;
    }
    virtual void Animation_tick() {}
    void No_hook() {}  // the events without a control hook (the event-kind table)

    Str Font_style();
    void Set_font_style(const Str& letters);
    bool Is_disabled();
    void Set_disabled(bool disabled);
    bool Is_hidden();
    void Set_hidden(bool hidden);
    Str Text();
    void Set_text(const Str& text);
    // Joins the form's control list; the standard controls call it after creating their widget.
    void Attach(const Ref<C_Form>& owner, const Str& control_name);

    void Release_fields() override;

    // Native_control_client (called on live controls only: null-safe)
    void Native_clear_handled() override { Handled = 0; }  // null-safe
    bool Native_is_handled() override { return Handled != 0; }  // null-safe
    void Native_mouse_hook(int code) override;
    Str Native_option_text() override { return options; }  // null-safe
    void Native_resized() override { Resized(); }  // null-safe
};

// A push button; the form's default (Enter) and cancel (Escape) buttons are buttons.
class C_Button : public C_Control {
    KX_CLASS(C_Button)
public:
    // A new button named `control_name` in the form's current column.
    static Ref<C_Button> Create(const Ref<C_Form>& owner, const Str& control_name, const Str& caption);
};
