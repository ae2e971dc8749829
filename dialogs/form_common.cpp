#include "dialogs/form_common.h"

#include "gui/screen.h"
#include "gui/timer.h"

KX_DEFINE(C_Form_common)
KX_DEFINE(C_Dialog_common)

namespace {

// A modal dialog running over the window comes forward with it.
void Bring_modal_child_forward(C_Form& form) {
    if (!form.modal_child.Is_null()) C_QX9_form::Bring_to_front(form.modal_child->native_handle);
}

template <class Form>
void Release_common_fields(Form& form) {
    form.Hint_text = Str();
    form.Key_control = Ref<C_Control>();
    form.Refocus_control = Ref<C_Control>();
    form.Refocus_timer = Ref<C_Timer>();
}

}  // namespace

// ---- C_Form_common

void C_Form_common::Init() {
    C_Form::Init();
    if (Is_null_object() || registry.Is_null()) return;
    registry->direct_boxes = 1;
}

void C_Form_common::Release_fields() {
    Release_common_fields(*this);
    C_Form::Release_fields();
}

void C_Form_common::On_activate() {
    KX_NULL_RETURN();
    Bring_modal_child_forward(*this);
}

bool C_Form_common::On_close_query() {
    KX_NULL_RETURN(false);
    if (Is_main_form()) return false;
    Hide();
    return true;
}

bool C_Form_common::On_key_down() {
    KX_NULL_RETURN(false);
    Key_control = event_sender;
    return C_Form::On_key_down();
}

bool C_Form_common::On_key_press() {
    KX_NULL_RETURN(false);
    Key_control = event_sender;
    return C_Form::On_key_press();
}

bool C_Form_common::On_key_up() {
    KX_NULL_RETURN(false);
    Key_up_clicks(Ref_of(this), Key_control);
    return C_Form::On_key_up();
}

// ---- C_Dialog_common

void C_Dialog_common::Release_fields() {
    Release_common_fields(*this);
    C_Dialog::Release_fields();
}

void C_Dialog_common::On_activate() {
    KX_NULL_RETURN();
    Bring_modal_child_forward(*this);
}

void C_Dialog_common::On_click() {
    KX_NULL_RETURN();
    Close_on_default_or_cancel(Ref_of(this));
}

bool C_Dialog_common::On_key_down() {
    KX_NULL_RETURN(false);
    Key_control = event_sender;
    return C_Dialog::On_key_down();
}

bool C_Dialog_common::On_key_press() {
    KX_NULL_RETURN(false);
    Key_control = event_sender;
    return C_Dialog::On_key_press();
}

bool C_Dialog_common::On_key_up() {
    KX_NULL_RETURN(false);
    Key_up_clicks(Ref_of(this), Key_control);
    return C_Dialog::On_key_up();
}
