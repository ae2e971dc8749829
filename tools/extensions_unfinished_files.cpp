#include "tools/extensions_unfinished_files.h"

#include <string>

#include "base/text/text.h"

KX_DEFINE(C_Extensions_unfinished_files)

void C_Extensions_unfinished_files::Init() {
    C_Dialog_common::Init();
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    // The label has a row of its own above the edit: in one column with
    // it, the label would be cut at the column's label width.
    Add_column("", 3, New_sizes_col());
    Label_title = New_control<C_Label>(self, "LABEL_1");
    // Sized bold: it turns bold while the edit under it has the focus.
    Label_title->Set_font_style("B");
    Label_title->Set_text("Extensions of unfinished downloads (ignored: the one before them counts):");
    Add_fill_column();
    Edit_extensions = New_edit(self, "EXTENSIONS");
    Add_column("COL_1", 4, New_sizes_col());
    Set_column_arrangement(4);
    Button_reset = New_button(self, "B_RESET", "Reset to default");
    Button_ok = New_button(self, "OK", "OK [ENTER]");
    Button_ok->Make_default();
    // Wide enough for the label on one line and the whole default list.
    Set_size(0, 470, 0);
    Set_caption("Setup extensions for unfinished files");
    Fit_height();
}

void C_Extensions_unfinished_files::Release_fields() {
    Label_title = Ref<C_Label>();
    Edit_extensions = Ref<C_Edit>();
    Button_reset = Ref<C_Button>();
    Button_ok = Ref<C_Button>();
    C_Dialog_common::Release_fields();
}

void C_Extensions_unfinished_files::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str event = Event_name();
    const std::string_view name = event.View();
    if (name == "B_RESET") {
        // Shown without the final blank; closing normalises it back.
        Edit_extensions->Set_text(Str_trim(kDefault_unfinished_extensions));
        return;
    }
    if (name == "OK") {
        Close_with("OK");
        return;
    }
    C_Dialog_common::On_click();
}

Str Normalized_unfinished_extensions(std::string_view text) {
    std::string collapsed;
    collapsed.reserve(text.size());
    for (const char c : text) {
        if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
        collapsed.push_back(c);
    }
    return Str(Str_trim(collapsed).Text() + " ");
}
