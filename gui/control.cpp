#include "gui/control.h"

#include "gui/form.h"
#include "gui/native/qx9_form.h"

KX_DEFINE(C_Control)
KX_DEFINE(C_Button)

Str C_Control::Font_style() { return C_QX9_form::Control_font_style(native_handle); }
void C_Control::Set_font_style(const Str& letters) { C_QX9_form::Set_control_font_style(native_handle, letters); }
bool C_Control::Is_disabled() { return C_QX9_form::Is_control_disabled(native_handle); }
void C_Control::Set_disabled(bool disabled) { C_QX9_form::Set_control_disabled(native_handle, disabled); }
bool C_Control::Is_hidden() { return C_QX9_form::Is_control_hidden(native_handle); }
void C_Control::Set_hidden(bool hidden) { C_QX9_form::Set_control_hidden(native_handle, hidden); }
Str C_Control::Text() { return C_QX9_form::Control_text(native_handle); }
void C_Control::Set_text(const Str& text) { C_QX9_form::Set_control_text(native_handle, text); }

void C_Control::Attach(const Ref<C_Form>& owner, const Str& control_name) {
    if (Is_null_object()) return;
    form = owner;
    name = control_name;
    if (!owner.Is_null()) owner->controls.Append(Ref_of(this));
}

void C_Control::Native_mouse_hook(int code) {
    switch (code) {
#define KX_EVENT_HOOK(name, code, kind, handler, exit_handler, replayed, hook) \
    case kEv_##name: hook(); break;
        KX_EVENT_KINDS(KX_EVENT_HOOK)
#undef KX_EVENT_HOOK
        default: break;
    }
}

void C_Control::Release_fields() {
    const Control_id h = native_handle;
    native_handle = Control_id();
    if (!h.Is_none()) C_QX9_form::Destroy_control(h);
    Ref<C_Form> f = form.Lock();
    if (!f.Is_null()) DynAObj_remove_all(f->controls, Ref_of(this));
    QX9_object::Release_fields();
}

Ref<C_Button> C_Button::Create(const Ref<C_Form>& owner, const Str& control_name, const Str& caption) {
    Ref<C_Button> b = Make<C_Button>();
    b->native_handle = C_QX9_form::Create_button(owner->native_handle, b);
    b->Attach(owner, control_name);
    b->Set_text(caption);
    return b;
}
