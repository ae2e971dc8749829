// The long-operation window, as far as the event bookkeeping needs it: one per
// registry, made on first use, ticked by long loops. Its text, progress bar and
// Pause and Cancel buttons are added by the long-operation work.
#pragma once

#include "gui/form.h"


class C_Long_operation : public C_Form {
    KX_CLASS(C_Long_operation)
public:
    using C_Form::C_Form;
    Str operation_name;
    int64_t step_count = 0;

    // The current window, or a new one for the form when there is none yet.
    static Ref<C_Long_operation> Create_for(const Ref<C_Form>& form, const Ref<C_Long_operation>& current);
    // One step of a long loop: with pumping, the pending messages are processed;
    // without, the window is hidden when shown.
    virtual void Tick(bool pump);
};
