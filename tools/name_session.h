// The "Name this session" dialog: a label, one edit holding the session's
// name, an OK button that Enter presses and a Cancel button that Escape
// presses. The caller fills "EDIT_NAME", runs the dialog and reads the edit
// back only when the result is "OK"; Cancel and the close box keep the old name.
#pragma once

#include "dialogs/form_common.h"
#include "gui/button.h"
#include "gui/edit.h"
#include "gui/label.h"

KX_DECLARE(C_Name_session)

class C_Name_session : public C_Dialog_common {
    KX_CLASS(C_Name_session)
public:
    using C_Dialog_common::C_Dialog_common;

    Ref<C_Edit> Edit_name;    // "EDIT_NAME"
    Ref<C_Button> Ok_button;  // "OK", the default button
    Ref<C_Button> Cancel_button;  // "CANCEL", the cancel button
    Ref<C_Label> Label_name;      // "LABEL_NAME"

    void Init() override;
    void Release_fields() override;
};

