// The base of every control: a named object on one form, in one layout column,
// bound to at most one native widget. Every operation is a thin shell over the
// form bridge; lengths are points (1/72 inch), except the client sizes, which
// are whole pixels.
#pragma once

#include "gui/gui_types.h"
#include "gui/native/form_client.h"
#include "gui/native/native_ids.h"
#include "gui/native/qx9_types.h"
#include "runtime/runtime.h"


class C_Control : public QX9_object, public Native_control_client {
    KX_CLASS(C_Control)
public:
    Weak<C_Form> form;        // the form that holds it (set by the creating routine before Init)
    Str name;                 // reported by C_Form.Event_name
    Control_id native_handle;
    Str Column;               // the layout column it was created in
    double Requested_width = 0;
    double Requested_height = 0;
    uint8_t Can_stretch = 0;  // may take the rest of its column (set by the native creation)
    uint8_t Stretch = 0;      // asks to take it
    int64_t Text_color = -1;  // -1: none set
    int64_t Back_color = -2;  // -2: none set
    uint8_t Back_color_set = 0;
    uint8_t Handled = 0;      // set by the control's own mouse hooks
    uint8_t Checkable = 0;    // keeps a checked state of its own (paint boxes)
    uint8_t Checked_state = 0;

    // Registers the control with its form (once, at the end of the list),
    // records the current column and creates the native widget. Make's own
    // call finds no form yet and does nothing; the creating routine calls it
    // again once the form and name are set.
    void Init() override;
    void Release_fields() override;

    // ---- The 28 slots, in order.
    virtual void Create_native() { KX_NULL_RETURN(); }
    virtual bool Is_visual() { return true; }  // null-safe
    virtual double Get_width();
    virtual double Get_height();
    virtual double Client_width();
    virtual double Client_height();
    virtual St_rect Bounds();
    virtual Str Selected_text() { return Str(); }  // null-safe
    virtual void Set_selected_text(const Str&) {}
    virtual void Insert_text(const Str&) {}
    virtual Str Read_text();
    virtual void Set_text(const Str& text);
    virtual Str Item(int64_t, int64_t) { return Str(); }  // null-safe
    virtual void Set_item(int64_t, int64_t, const Str&) {}
    virtual int64_t Item_count() { return 0; }  // null-safe
    virtual void Clear();
    virtual void Set_text_color(int64_t color);
    virtual void Set_back_color(int64_t color);
    virtual void Mouse_move_hook() {}
    virtual void Mouse_down_hook() {}
    virtual void Mouse_up_hook() {}
    virtual void Double_click_hook() {}
    virtual void Animation_tick() {}
    virtual void Scrolled() {}
    virtual void Focused() {}
    virtual void Spare_hook_1() {}
    virtual void Spare_hook_2() {}
    virtual void Resized() {}

    // Kinds the column layout tells apart; the painted widgets answer them.
    virtual bool Is_turtle_button() { return false; }  // null-safe
    virtual bool Is_separator() { return false; }  // null-safe
    void No_hook() {}  // the events without a control hook (the event-kind table)

    // ---- Position, size, stretch (points).
    double Left();
    double Top();
    double Width() { return Get_width(); }
    void Set_width(double width);
    void Set_height(double height);
    // Each dimension: > 0, NaN or <= -2 is stored and used; (-2, 0] keeps the current size.
    void Set_size(double width, double height);
    void Set_stretch(bool on);
    void Paint_item_hook();

    // ---- State.
    bool Is_hidden();
    void Set_hidden(bool hidden);
    bool Is_shown();
    bool Is_disabled();
    void Set_disabled(bool disabled);
    bool Is_enabled() { return !Is_disabled(); }
    // The hint the pointer shows over the control.
    Str Hint();
    void Set_hint(const Str& text);
    Str Text() { return Read_text(); }
    // Stores the state when the control keeps one, else clears it; then the
    // form re-evaluates its controls.
    virtual void Set_checked(bool checked);
    void Set_alignment(int64_t alignment);

    // ---- Font.
    Str Font_name();
    void Set_font_name(const Str& font_name);
    double Font_size();
    void Set_font_size(double points);
    Str Font_style();
    void Set_font_style(const Str& letters);
    bool Sizes_itself();

    // ---- Mouse, click, animation, sender.
    int64_t Mouse_button();
    St_point Mouse_position();
    void Click();
    void Start_animation(int64_t ticks, int64_t interval_ms);
    void Set_event_sender(const Ref<C_Control>& control);

    // Asks the form to re-evaluate its controls (not while it is being destroyed).
    void Reevaluate();

    // Native_control_client (called on live controls only: null-safe)
    void Native_clear_handled() override { Handled = 0; }  // null-safe
    bool Native_is_handled() override { return Handled != 0; }  // null-safe
    void Native_mouse_hook(int code) override;
    Str Native_option_text() override { return Str(); }  // null-safe
    void Native_resized() override { Resized(); }  // null-safe
    void Native_before_change() override {}  // null-safe
};

// Makes a control of class T on the form: the form and the name first, then
// `setup` for the class's own fields, then Init (which creates the widget).
template <class T, class F>
Ref<T> New_control(const Ref<C_Form>& owner, const Str& control_name, F&& setup) {
    Ref<T> c = Make<T>();
    if (c.Is_null()) return c;
    c->form = owner;
    c->name = control_name;
    setup(*c);
    c->Init();
    return c;
}
template <class T>
Ref<T> New_control(const Ref<C_Form>& owner, const Str& control_name) {
    return New_control<T>(owner, control_name, [](T&) {});
}
