/*
 * Carries the behaviour the controls share: a control joins its form's list, gets its widget, and
 * from then on turns calls into bridge calls on native_handle. Init runs the virtual
 * Create_native, which sets that handle, and Release_fields undoes both steps. Many setters end in
 * Reevaluate, so the form updates its controls after the change. Click and item painting put the
 * control in the form's event_sender while they run. The form is held weakly, so it is locked for
 * each use and may turn out to be gone.
 */
#include "gui/control.h"

#include <cmath>

#include "gui/form.h"
#include "gui/native/qx9_form.h"

KX_DEFINE(C_Control)

namespace {
// Restores the form's event sender when the scope ends, also on an exception.
struct Sender_scope {
    // Strong references keep the form and the earlier sender alive until the destructor has put
    // that sender back.
    Ref<C_Form> form;
    Ref<C_Control> saved;
    // The earlier sender is saved in the initializer list, before the body overwrites it, so
    // nested scopes unwind in order: with A as sender, a scope for B sets B and then leaves A
    // again.
    Sender_scope(const Ref<C_Form>& f, const Ref<C_Control>& sender) : form(f), saved(f->event_sender) {
        if (!form.Is_null()) form->event_sender = sender;
    }
    ~Sender_scope() {
        if (!form.Is_null()) form->event_sender = saved;
    }
};
}  // namespace

// ---- Creation and release

void C_Control::Init() {
    if (Is_null_object()) return;
    Ref<C_Form> f = form.Lock();
    if (f.Is_null()) return;  // Make's call: the creating routine sets the form, then calls again
    // Taking the control out first means that a repeated Init leaves one entry in the list, not
    // two.
    DynAObj_remove_all(f->controls, Ref_of(this));
    f->controls.Append(Ref_of(this));
    // Release_fields selects this column again to destroy the widget, when the form may long have
    // moved on to another one.
    Column = f->current_column;
    // Reads fields of the derived class, such as Read_only of an edit, so those have to be set
    // before Init.
    Create_native();
}

// The control leaves the list first, so the update that follows no longer meets it. The link to
// the form is dropped last, because the steps before still need it.
void C_Control::Release_fields() {
    Ref<C_Form> f = form.Lock();
    if (!f.Is_null()) {
        DynAObj_remove_all(f->controls, Ref_of(this));
        if (!f->Is_destroying()) f->Update_controls();
    }
    // Clearing the handle before the widget is destroyed lets code reached from the destruction
    // find no widget here, and a second call skip this step.
    const Control_id h = native_handle;
    native_handle = Control_id();
    if (!h.Is_none()) {
        if (!f.Is_null() && !f->native_handle.Is_none()) {
            // The relayout of the destruction hits the control's own column.
            const Str saved = f->current_column;
            f->Select_column(Column);
            C_QX9_form::Destroy_control(h);
            // Controls created later go into the form's current column, so the caller's column has
            // to come back.
            f->Select_column(saved);
        } else {
            C_QX9_form::Destroy_control(h);
        }
    }
    form = Weak<C_Form>();
    name = Str();
    Column = Str();
    QX9_object::Release_fields();
}

void C_Control::Reevaluate() {
    Ref<C_Form> f = form.Lock();
    if (!f.Is_null() && !f->Is_destroying()) f->Update_controls();
}

// ---- Slots

double C_Control::Get_width() {
    KX_NULL_RETURN(0.0);
    return C_QX9_form::Control_width(native_handle);
}
double C_Control::Get_height() {
    KX_NULL_RETURN(0.0);
    return C_QX9_form::Control_height(native_handle);
}
double C_Control::Client_width() {
    KX_NULL_RETURN(0.0);
    return C_QX9_form::Control_client_width_pixels(native_handle);
}
double C_Control::Client_height() {
    KX_NULL_RETURN(0.0);
    return C_QX9_form::Control_client_height_pixels(native_handle);
}

// Left and Top count from the column, so the column's own offset is added: 10 points into a column
// at 100 gives x = 110.
St_rect C_Control::Bounds() {
    St_rect r;
    KX_NULL_RETURN(r);
    r.x = Left() + C_QX9_form::Control_column_left(native_handle);
    r.y = Top() + C_QX9_form::Control_column_top(native_handle);
    r.width = Get_width();
    r.height = Get_height();
    return r;
}

Str C_Control::Read_text() {
    KX_NULL_RETURN(Str());
    return C_QX9_form::Control_text(native_handle);
}

void C_Control::Set_text(const Str& text) {
    KX_NULL_RETURN();
    // The change event raised below may run code that lets go of this control, which Reevaluate
    // still needs.
    KX_HOLD_SELF();
    C_QX9_form::Set_control_text(native_handle, text);  // raises change when the text differs
    Reevaluate();
}

// There is no content to clear at this level; classes that have some override this.
void C_Control::Clear() {
    KX_NULL_RETURN();
    Reevaluate();
}

void C_Control::Set_text_color(int64_t color) {
    KX_NULL_RETURN();
    Text_color = color;
    Ref<C_Form> f = form.Lock();
    // The field keeps the value as given, while the widget gets the low 24 bits: -1 is passed on
    // as 0xFFFFFF.
    if (!f.Is_null() && !f->native_handle.Is_none()) C_QX9_form::Set_control_text_color(native_handle, color & 0xFFFFFF);
    C_QX9_form::Invalidate_control(native_handle);
    Reevaluate();
}

void C_Control::Set_back_color(int64_t color) {
    KX_NULL_RETURN();
    // A flag of its own, because the colour can't tell: Set_back_color(-2) stores the same value
    // as "none set".
    Back_color_set = 1;
    Back_color = color;
    C_QX9_form::Set_control_back_color(native_handle, color & 0xFFFFFF);
    C_QX9_form::Invalidate_control(native_handle);
    Reevaluate();
}

// ---- Position and size

double C_Control::Left() { return C_QX9_form::Control_left(native_handle); }
double C_Control::Top() { return C_QX9_form::Control_top(native_handle); }

void C_Control::Set_width(double width) {
    // Stored even when Set_size then keeps the current width: after Set_width(0) the field is 0. A
    // height never requested is 0 too, so Set_size keeps the current height.
    Requested_width = width;
    Set_size(width, Requested_height);
}

void C_Control::Set_height(double height) {
    Requested_height = height;
    Set_size(Requested_width, height);
}

namespace {
// A size kept as requested: above 0, NaN, or -2 and below (which the native side leaves unchanged).
bool Is_requested(double v) { return v > 0 || std::isnan(v) || v <= -2; }
}  // namespace

// On a control of 150 by 20, Set_size(200, 0) stores 200 as the requested width, leaves
// Requested_height alone and sends 200 by 20.
void C_Control::Set_size(double width, double height) {
    if (Is_requested(width))
        Requested_width = width;
    else
        width = Get_width();
    if (Is_requested(height))
        Requested_height = height;
    else
        height = Get_height();
    C_QX9_form::Set_control_size(native_handle, width, height);
}

void C_Control::Set_stretch(bool on) {
    // A request made while Can_stretch is 0 is dropped, not remembered, so that flag has to be set
    // before this call.
    Stretch = on && Can_stretch;
    Reevaluate();
}

void C_Control::Paint_item_hook() {
    Ref<C_Form> f = form.Lock();
    if (f.Is_null()) return;
    // On_paint_item takes no argument; event_sender tells which control is being painted.
    Sender_scope scope(f, Ref_of(this));
    f->On_paint_item();
}

// ---- State

bool C_Control::Is_hidden() { return C_QX9_form::Is_control_hidden(native_handle); }
void C_Control::Set_hidden(bool hidden) { C_QX9_form::Set_control_hidden(native_handle, hidden); }
// A control that isn't hidden itself still doesn't show while its column is invisible.
bool C_Control::Is_shown() { return !Is_hidden() && C_QX9_form::Is_control_column_visible(native_handle); }
bool C_Control::Is_disabled() { return C_QX9_form::Is_control_disabled(native_handle); }
void C_Control::Set_disabled(bool disabled) { C_QX9_form::Set_control_disabled(native_handle, disabled); }
Str C_Control::Hint() { return C_QX9_form::Control_hint(native_handle); }
void C_Control::Set_hint(const Str& text) { C_QX9_form::Set_control_hint(native_handle, text); }

void C_Control::Set_alignment(int64_t alignment) {
    if (native_handle.Is_none()) return;
    C_QX9_form::Set_control_alignment(native_handle, alignment);
}

// ---- Font

Str C_Control::Font_name() { return C_QX9_form::Control_font_name(native_handle); }

void C_Control::Set_font_name(const Str& font_name) {
    C_QX9_form::Set_control_font_name(native_handle, font_name);
    Reevaluate();
}

double C_Control::Font_size() { return C_QX9_form::Control_font_size(native_handle); }
void C_Control::Set_font_size(double points) { C_QX9_form::Set_control_font_size(native_handle, points); }
Str C_Control::Font_style() { return C_QX9_form::Control_font_style(native_handle); }

void C_Control::Set_font_style(const Str& letters) {
    C_QX9_form::Set_control_font_style(native_handle, letters);
    Reevaluate();
}

bool C_Control::Sizes_itself() { return C_QX9_form::Sizes_itself(native_handle); }

// ---- Mouse, click, animation, sender

int64_t C_Control::Mouse_button() {
    Ref<C_Form> f = form.Lock();
    return f.Is_null() ? 0 : f->Mouse_button();
}

St_point C_Control::Mouse_position() {
    St_point p;
    Ref<C_Form> f = form.Lock();
    if (f.Is_null()) return p;
    p = f->Mouse_position();
    // The form's mouse is in its window's coordinates; Left and the column's
    // left leave out the borders between, so the widget's own origin is used.
    const St_point origin = C_QX9_form::Control_origin(native_handle);
    // With the mouse at (120, 50) and the origin at (100, 30) the result is (20, 20).
    p.x -= origin.x;
    p.y -= origin.y;
    return p;
}

void C_Control::Click() {
    if (!Is_enabled()) return;
    Ref<C_Form> f = form.Lock();
    if (f.Is_null()) return;
    KX_HOLD_SELF();
    Sender_scope scope(f, Ref_of(this));
    C_QX9_form::Click_control(native_handle);
}

void C_Control::Set_checked(bool checked) {
    KX_NULL_RETURN();
    // Reads as (Checkable && checked) ? 1 : 0, so a control that isn't Checkable ends at 0
    // whatever is passed.
    Checked_state = Checkable && checked ? 1 : 0;
    Reevaluate();
}

void C_Control::Start_animation(int64_t ticks, int64_t interval_ms) {
    if (ticks > 0 && interval_ms > 0) C_QX9_form::Start_animation(native_handle, ticks, interval_ms);
}

// Has no scope of its own: the new sender stays until it is set again or an enclosing Sender_scope
// puts back the one it saved.
void C_Control::Set_event_sender(const Ref<C_Control>& control) {
    Ref<C_Form> f = form.Lock();
    if (!f.Is_null()) f->event_sender = control;
}

// The event-kind table expands to one case per kind, so a kind added there gets its case here by
// itself. Kinds without a control hook name No_hook, and an unknown code does nothing.
void C_Control::Native_mouse_hook(int code) {
    switch (code) {
#define KX_EVENT_HOOK(name, code, kind, handler, exit_handler, replayed, hook) \
    case kEv_##name: hook(); break;
        KX_EVENT_KINDS(KX_EVENT_HOOK)
#undef KX_EVENT_HOOK
        default: break;
    }
}
