// A push button; the form's default (Enter) and cancel (Escape) buttons are buttons.
#pragma once

#include "gui/control.h"

class C_Button : public C_Control {
    KX_CLASS(C_Button)
public:
    void Create_native() override;
    void Make_default();
    void Make_cancel();
};

Ref<C_Button> New_button(const Ref<C_Form>& form, const Str& name, const Str& caption);
