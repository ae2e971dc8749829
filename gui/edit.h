// A one-line edit. Positions count characters.
#pragma once

#include "gui/control.h"

KX_DECLARE(C_Edit)

class C_Edit : public C_Control {
    KX_CLASS(C_Edit)
public:
    Str Options;  // "R" read-only, "N" digits only (".,+-" and backspace too)
    uint8_t Read_only = 0;

    void Create_native() override;
    Str Selected_text() override;
    void Set_selected_text(const Str& text) override;
    Str Native_option_text() override { return Options; }  // null-safe
    int64_t Selection_start();
    int64_t Selection_length();
    void Select(int64_t start, int64_t length);
    void Select_all();
};

Ref<C_Edit> New_edit(const Ref<C_Form>& form, const Str& name);
Ref<C_Edit> New_edit_options(const Ref<C_Form>& form, const Str& name, const Str& options);
Ref<C_Edit> New_edit_read_only(const Ref<C_Form>& form, const Str& name);
