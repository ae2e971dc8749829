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

    // The window's own events never count as long operations (their end would hide it).
    void Init() override;
    void Stop_tracking() { long_operation_tracking = 0; }
    // The current window, or a new one for the form when there is none yet.
    static Ref<C_Long_operation> Create_for(const Ref<C_Form>& form, const Ref<C_Long_operation>& current);
    // One step of a long loop: hides the window when shown; with pumping, the
    // pending messages are then processed once.
    virtual void Tick(bool pump);
};
