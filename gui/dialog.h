// C_Dialog: a form that runs modally over another form (its owner) and
// answers, as its result, the name given to the Close_with that ended the
// run (by convention the name of the control that closed it), or "" when it
// was closed otherwise. A dialog object is reused for many runs.
#pragma once

#include "gui/form.h"

KX_DECLARE(C_Dialog)

class C_Dialog : public C_Form {
    KX_CLASS(C_Dialog)
public:
    using C_Form::C_Form;
    uint8_t centre_over_owner = 1;

    bool Is_dialog() override { return !Is_null_object(); }  // null-safe
    void Close() override;
    // A dialog is shown only by its modal run.
    void Show() override { KX_NULL_RETURN(); }
    void Hide() override;
    void On_close() override;
    // Ends the running run with the name; only the first call of a run counts.
    void Close_with(const Str& name) override;
    // Shows the dialog modally over the owner and answers its result; "" at
    // once when the dialog has no window or the owner is closing.
    Str Run_modal(const Ref<C_Form>& run_owner) override;
    // The first form up the owner chain that is not a dialog with an owner.
    Ref<C_Form> Root_owner();

protected:
    // Places the dialog as one of `as_height` points (its own height when 0)
    // would be: a dialog that changes height per run keeps its top.
    void Centre_over(const Ref<C_Form>& run_owner, double as_height = 0);
};

// The rules the common windows share (the message box follows them too).
// A click on the form's default or cancel button ends it with that button's
// name; answers whether it did.
bool Close_on_default_or_cancel(const Ref<C_Form>& form);
// A key released on the control that took the key down: Space clicks a
// focused button, check box or vector-icon button, and so does Enter while
// the form has no default button that is shown and enabled. Answers whether
// it clicked.
bool Key_up_clicks(const Ref<C_Form>& form, const Ref<C_Control>& key_control);
