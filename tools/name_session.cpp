#include "tools/name_session.h"

#include "base/text/ui_text_ids.h"

KX_DEFINE(C_Name_session)

void C_Name_session::Init() {
    C_Dialog_common::Init();
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    // The label has a row of its own above the edit, so it is never cut.
    Add_column("", 3, New_sizes_col());
    Label_name = New_control<C_Label>(self, "LABEL_NAME");
    // Sized bold: it turns bold while the edit under it has the focus.
    Label_name->Set_font_style("B");
    Label_name->Set_text("Session name:");
    Add_fill_column();
    Edit_name = New_edit(self, "EDIT_NAME");
    Add_column("COL_BUTTONS", 4, New_sizes_col());
    Set_column_arrangement(4);
    Ok_button = New_button(self, "OK", Ui_text(Ui_id("Name_session", "OK")));
    Ok_button->Make_default();
    Cancel_button = New_button(self, "CANCEL", "Cancel [ESC]");
    Cancel_button->Make_cancel();
    // Room for a name of a few words.
    Set_size(0, 260, 0);
    Set_caption(Ui_text(Ui_id("Name_session", "EnterName")));
    Fit_height();
}

void C_Name_session::Release_fields() {
    Edit_name = Ref<C_Edit>();
    Ok_button = Ref<C_Button>();
    Cancel_button = Ref<C_Button>();
    Label_name = Ref<C_Label>();
    C_Dialog_common::Release_fields();
}
