#include "tools/name_session.h"

#include "base/text/ui_text_ids.h"

KX_DEFINE(C_Name_session)

void C_Name_session::Init() {
    C_Dialog_common::Init();
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    Add_fill_column();
    Edit_name = New_edit(self, "EDIT_NAME");
    Ok_button = New_button(self, "OK", Ui_text(Ui_id("Name_session", "OK")));
    Ok_button->Make_default();
    // Room for a name of a few words.
    Set_size(0, 260, 0);
    Set_caption(Ui_text(Ui_id("Name_session", "EnterName")));
    Fit_height();
}

void C_Name_session::Release_fields() {
    Edit_name = Ref<C_Edit>();
    Ok_button = Ref<C_Button>();
    C_Dialog_common::Release_fields();
}
