// The "Name this session" dialog: one edit holding the session's name and an
// OK button that Enter presses. The caller fills "EDIT_NAME", runs the dialog
// and reads the edit back only when the result is "OK"; the close box ends
// the run with "", so the old name stays.
#pragma once

#include "dialogs/form_common.h"
#include "gui/button.h"
#include "gui/edit.h"

KX_DECLARE(C_Name_session)

class C_Name_session : public C_Dialog_common {
    KX_CLASS(C_Name_session)
public:
    using C_Dialog_common::C_Dialog_common;

    Ref<C_Edit> Edit_name;    // "EDIT_NAME"
    Ref<C_Button> Ok_button;  // "OK", the default button

    void Init() override;
    void Release_fields() override;
};

