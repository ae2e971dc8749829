// A check box; check boxes of one form with the same non-zero group behave as radio buttons.
#pragma once

#include "gui/control.h"

KX_DECLARE(C_Checkbox)

class C_Checkbox : public C_Control {
    KX_CLASS(C_Checkbox)
public:
    int64_t Group = 0;

    void Create_native() override;
    bool Checked();
    // Raises the change event when the state changes.
    void Set_checked(bool on) override;
    void Set_group(int64_t group) { Group = group; }
    // A checked box of a group unchecks the other checked boxes of its group on its form.
    static void Uncheck_group(const Ref<C_Checkbox>& box);
    void Native_before_change() override;
};

Ref<C_Checkbox> New_checkbox(const Ref<C_Form>& form, const Str& name, const Str& caption);
