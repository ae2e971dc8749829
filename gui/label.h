// A caption that sizes itself to its text.
#pragma once

#include "gui/control.h"

KX_DECLARE(C_Label)

class C_Label : public C_Control {
    KX_CLASS(C_Label)
public:
    void Create_native() override;
    // Hands the text to the widget without re-evaluating the form.
    void Set_text(const Str& text) override;
};

// The label's name is its text.
Ref<C_Label> New_label(const Ref<C_Form>& form, const Str& text);
