/*
 * Builds two modal-style forms from named controls and, for the first, keeps seven checkboxes and
 * a Preview_switches value in step. On_show copies Switches into the boxes; a change to a box or a
 * bulk button leads to Apply, which reads the boxes back and hands the result to On_apply. The
 * Shown flag separates filling from later changes, so Switches and On_apply have to be set before
 * the dialog is shown. The second form only lays out an edit field and its buttons, leaving events
 * to the base class.
 */
#include "preview/preview_config.h"

#include "base/text/ui_text_ids.h"

KX_DEFINE(C_Preview_config)
KX_DEFINE(C_Set_max_size_image)

namespace {
Str Ui_of(int64_t id) { return Ui_text(id); }
}  // namespace

void C_Preview_config::Init() {
    C_Dialog_common::Init();
    // A null object gets no controls, so the other methods return early through KX_NULL_RETURN
    // before touching a box.
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    Add_fill_column();
    Chk_texts = New_checkbox(self, "CHK_TEXTS", Ui_of(Ui_id("Preview_configurations", "Texts")));
    Chk_archives = New_checkbox(self, "CHK_ARCHIVES", Ui_of(Ui_id("Preview_configurations", "Archives")));
    Chk_video = New_checkbox(self, "CHK_VIDEO", Ui_of(Ui_id("Preview_configurations", "Videos")));
    Chk_audio = New_checkbox(self, "CHK_AUDIO", Ui_of(Ui_id("Preview_configurations", "Adio")));
    Chk_images = New_checkbox(self, "CHK_IMAGES", Ui_of(Ui_id("Preview_configurations", "Images")));
    Chk_descr = New_checkbox(self, "CHK_DESCR", Ui_of(Ui_id("Preview_configurations", "Descript_ion")));
    Chk_dir = New_checkbox(self, "CHK_DIR", Ui_of(Ui_id("Preview_configurations", "Directories")));
    All_possible = New_button(self, "ALL_POSSIBLE", Ui_of(Ui_id("Preview_configurations", "All")));
    All_possible->Make_default();
    None = New_button(self, "NONE", Ui_of(Ui_id("Preview_configurations", "Nothing")));
    B_close = New_button(self, "B_CLOSE", Ui_of(Ui_id("Preview_configurations", "OK")));
    B_close->Make_cancel();
    // Wide enough for the longest caption, "Audio (mp3,wav,mid)".
    Set_size(0, 200, 0);
    Set_caption(Ui_of(Ui_id("Preview_configurations", "Caption")));
    Fit_height();
}

void C_Preview_config::Release_fields() {
    Chk_texts = Chk_archives = Chk_video = Chk_images = Chk_descr = Chk_audio = Chk_dir = Ref<C_Checkbox>();
    All_possible = None = B_close = Ref<C_Button>();
    // Dropping the callback also frees whatever it captured; Apply tests for an empty one.
    On_apply = nullptr;
    C_Dialog_common::Release_fields();
}

void C_Preview_config::On_show() {
    KX_NULL_RETURN();
    C_Dialog_common::On_show();
    // Apply reads all the boxes at once, so it must not run half way through the filling. With
    // texts and video both false in Switches, a change event from Chk_texts would otherwise copy
    // the old state of Chk_video over Switches.video before that box is set.
    Shown = false;
    Chk_texts->Set_checked(Switches.texts);
    Chk_archives->Set_checked(Switches.archives);
    Chk_video->Set_checked(Switches.video);
    Chk_audio->Set_checked(Switches.audio);
    Chk_images->Set_checked(Switches.images);
    Chk_descr->Set_checked(Switches.descriptions);
    Chk_dir->Set_checked(Switches.folders);
    Shown = true;
}

void C_Preview_config::Apply() {
    KX_NULL_RETURN();
    Switches.texts = Chk_texts->Checked();
    Switches.archives = Chk_archives->Checked();
    Switches.video = Chk_video->Checked();
    Switches.audio = Chk_audio->Checked();
    Switches.images = Chk_images->Checked();
    Switches.descriptions = Chk_descr->Checked();
    Switches.folders = Chk_dir->Checked();
    // Calling an empty std::function throws, hence the test; Switches holds the new values either
    // way.
    if (On_apply) On_apply(Switches);
}

void C_Preview_config::On_change() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str name = Event_name();
    // Boxes set while the dialog is filled change nothing.
    if (Shown && name.View().starts_with("CHK_")) Apply();
    C_Dialog_common::On_change();
}

void C_Preview_config::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str name = Event_name();
    if (name.View() == "ALL_POSSIBLE" || name.View() == "NONE") {
        const bool on = name.View() == "ALL_POSSIBLE";
        // One application for the whole change, not one per box.
        const bool shown = Shown;
        // For "NONE" the seven boxes are cleared with Shown off, then Apply runs once with seven
        // false values.
        Shown = false;
        for (const Ref<C_Checkbox>& box : {Chk_texts, Chk_archives, Chk_video, Chk_audio, Chk_images, Chk_descr, Chk_dir})
            box->Set_checked(on);
        Shown = shown;
        Apply();
        return;
    }
    // Closing reverts nothing, because each change was applied when it was made.
    if (name.View() == "B_CLOSE") {
        Close_with(Str("OK"));
        return;
    }
    C_Dialog_common::On_click();
}

void C_Set_max_size_image::Init() {
    C_Dialog_common::Init();
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    Add_fill_column();
    Label_1 = New_control<C_Label>(self, "LABEL_1");
    Label_1->Set_text(Ui_of(Ui_id("Set_max_size_image_to_preview", "Size")));
    Value = New_edit(self, "VALUE");
    // The starting limit, 1024 KB or 1 MB, is held as text, so whoever reads it must convert it.
    Value->Set_text(Str("1024"));
    Add_column("COL_1", 4, New_sizes_col());
    Set_column_arrangement(4);
    Ok = New_button(self, "OK", Ui_of(Ui_id("Set_max_size_image_to_preview", "Ok")));
    Ok->Make_default();
    Cancel = New_button(self, "CANCEL", Ui_of(Ui_id("Set_max_size_image_to_preview", "Cancel")));
    Cancel->Make_cancel();
    Set_size(0, 200, 0);
    Set_caption(Ui_of(Ui_id("Set_max_size_image_to_preview", "Title")));
    Fit_height();
}

void C_Set_max_size_image::Release_fields() {
    Label_1 = Ref<C_Label>();
    Value = Ref<C_Edit>();
    Ok = Cancel = Ref<C_Button>();
    C_Dialog_common::Release_fields();
}
