#include "search/find.h"

KX_DEFINE(C_Find)

void C_Find::Init() {
    C_Form_common::Init();
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of<C_Form>(this);
    Add_fill_column();
    Search_in = New_combo(self, "SEARCH_IN", "In the folder\r\nIn the marked items\r\nOn every volume");
    Search_in->Set_item_index(0);
    Path_search_in = New_edit(self, "PATH_SEARCH_IN");
    File_name_pattern = New_edit(self, "FILE_NAME_PATTERN");
    Ok_button = New_button(self, "OK", "Find [ENTER]");
    Cancel_button = New_button(self, "CANCEL", "Stop [ESC]");
    Found_table = C_Paint_table::Create_in_form(self, "PAINT_FOUND", "VF");
    Found_table->Set_stretch(true);
    Set_search_running(false);
    Set_caption("Find");
}

void C_Find::Release_fields() {
    Search_in = Ref<C_Combo>();
    Path_search_in = File_name_pattern = Ref<C_Edit>();
    Ok_button = Cancel_button = Ref<C_Button>();
    Found_table = Ref<C_Paint_table>();
    C_Form_common::Release_fields();
}

void C_Find::Clear_results() {
    Found_table->Clear();
    Sort_column = -1;
    Sort_descending = false;
    ++Results_cleared;
}

void C_Find::Set_search_running(bool running) {
    Ok_button->Set_disabled(running);
    Cancel_button->Set_disabled(!running);
}
