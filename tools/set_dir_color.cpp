/*
 * Builds a form on which a palette colour is picked for a folder, and closes it with the name of
 * the button pressed. Init makes the controls; Set_palette supplies the colours. The combo's item
 * index is the only link between a name and its colour: On_select and On_paint_control both look
 * it up in Palette, so the two lists must keep the same order and length.
 */
#include "tools/set_dir_color.h"

#include "base/text/ui_text_ids.h"
#include "draw/canvas.h"

KX_DEFINE(C_Set_dir_color)

namespace {

const Str& Text(int64_t id) { return Ui_text(id); }

}  // namespace

void C_Set_dir_color::Init() {
    C_Dialog_common::Init();
    // The base Init can leave this object null, and then no controls are made.
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    St_sizes_col__C_Form sizes = New_sizes_col();
    sizes.size = 150;
    Add_column("", 0, sizes);
    Label_title = New_control<C_Label>(self, "LABEL_1");
    Label_title->Set_text(Text(Ui_id("Set_dir_color", "CustomColorForDir")));
    Edit_path = New_edit_read_only(self, "DIRECTORY_PATH");
    Label_select = New_control<C_Label>(self, "LABEL_2");
    Label_select->Set_text(Text(Ui_id("Set_dir_color", "SelectColor")));
    Combo_colors = New_combo(self, "SELECT_COLOR", Str());
    Check_subdirs = New_checkbox(self, "SAME_FOR_SUBDIR", Text(Ui_id("Set_dir_color", "UseSame")));
    Swatch = C_Paintbox::Create_in_form(self, "PAINTBOX_COLOR", "");
    Swatch->Set_height(40);
    Add_column("COL_BUTTONS", 4, New_sizes_col());
    Set_column_arrangement(4);
    Button_ok = New_button(self, "OK", Text(Ui_id("Set_dir_color", "OK")));
    Button_ok->Make_default();
    Button_remove = New_button(self, "REMOVE", Text(Ui_id("Set_dir_color", "Remove")));
    Button_cancel = New_button(self, "CANCEL", Text(Ui_id("Set_dir_color", "Close")));
    Button_cancel->Make_cancel();
    Set_caption("Select special color for directory");
    Set_size(0, 370, 0);
    // Comes after the last control is added, so that the height is fitted to all of them.
    Fit_height();
}

void C_Set_dir_color::Release_fields() {
    Label_title = Ref<C_Label>();
    Label_select = Ref<C_Label>();
    Combo_colors = Ref<C_Combo>();
    Edit_path = Ref<C_Edit>();
    Check_subdirs = Ref<C_Checkbox>();
    Swatch = Ref<C_Paintbox>();
    Button_ok = Ref<C_Button>();
    Button_remove = Ref<C_Button>();
    Button_cancel = Ref<C_Button>();
    Palette.Clear();
    C_Dialog_common::Release_fields();
}

void C_Set_dir_color::Set_palette(const DynAInt& colors) {
    KX_NULL_RETURN();
    // A second call adds behind the first one's colours, so low indices would still find the old
    // ones.
    for (const int64_t c : colors) Palette.Append(c);
}

void C_Set_dir_color::On_select() {
    KX_NULL_RETURN();
    if (event_sender.Get() == Combo_colors.Get()) {
        const int64_t i = Combo_colors->Item_index();
        // With no item chosen the index is negative and must not reach Palette.
        Swatch->Set_back_color(i >= 0 ? Palette.Get(i) : 0);
        return;
    }
    C_Dialog_common::On_select();
}

void C_Set_dir_color::On_paint_control() {
    KX_NULL_RETURN();
    if (event_sender.Get() != Swatch.Get()) {
        C_Dialog_common::On_paint_control();
        return;
    }
    // Before a choice the swatch shows the form's own background.
    const int64_t i = Combo_colors->Item_index();
    const Ref<C_Canvas> canvas = Swatch->Canvas;
    // Set before Clear, which paints with it.
    canvas->Fill_color = i >= 0 ? Palette.Get(i) : background_color;
    canvas->Clear();
}

void C_Set_dir_color::On_click() {
    KX_NULL_RETURN();
    const Str name = Event_name();
    if (name == "OK" || name == "REMOVE" || name == "CANCEL") {
        // The button's name is itself the dialog's answer.
        Close_with(name);
        return;
    }
    C_Dialog_common::On_click();
}
