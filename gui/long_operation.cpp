#include "gui/long_operation.h"

#include "gui/screen.h"

KX_DEFINE(C_Long_operation)

Ref<C_Long_operation> C_Long_operation::Create_for(const Ref<C_Form>& form,
                                                   const Ref<C_Long_operation>& current) {
    if (!current.Is_null()) return current;
    Ref<C_Long_operation> w = Make<C_Long_operation>(form->registry);
    w->operation_name = form->long_operation_event_name;
    return w;
}

void C_Long_operation::Init() {
    C_Form::Init();
    Stop_tracking();
}

void C_Long_operation::Tick(bool pump) {
    KX_NULL_RETURN();
    step_count = step_count >= 999999 ? 0 : step_count + 1;
    if (Is_visible()) Hide();
    if (pump) C_QX9_form::Process_messages();
}
