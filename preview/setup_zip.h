// The archiver setup dialog: per archive type, which program lists and
// extracts it (its default, one at a path the user gives, 7-Zip or RAR), with
// a test of whether a program can be found. Every close stores the settings.
#pragma once

#include "dialogs/dialog_file.h"
#include "dialogs/form_common.h"
#include "gui/button.h"
#include "gui/combo.h"
#include "gui/edit.h"
#include "gui/label.h"

KX_DECLARE(C_Setup_zip)

class C_Setup_zip : public C_Dialog_common {
    KX_CLASS(C_Setup_zip)
public:
    using C_Dialog_common::C_Dialog_common;
    Weak<C_Form> Main_window;  // its Archive_host
    Ref<C_Combo> Open_zip_with, Open_7z_with, Open_rar_with, Open_tar_with;
    Ref<C_Edit> Path_unzip, Path_7z, Path_rar;
    Ref<C_Button> Browse_zip, Browse_7z, Browse_rar, Test_unzip, Test_7z, Test_unrar, Cancel_button;
    Ref<C_Label> Label_error;
    Ref<C_Dialog_file> Dialog_sel;
    Str Last_message;  // what the last test said (tests read it)

    void Init() override;
    void Release_fields() override;
    void Apply_texts();
    void On_show() override;
    void On_select() override;
    void On_click() override;
    bool On_close_query() override;
    bool Is_control_disabled() override;
    bool Is_control_hidden() override;
    bool Settings_incorrect();
    void Store_settings();
    void Test_archiver(const Str& name);
    // Tests: shows the message boxes or only keeps their texts.
    bool Quiet = false;

private:
    void Build_window();
    void Selection_rule();
};

// The part at a 0-based position of a text split at "/" ("" when there is none).
Str Str_part_at(const Str& text, int64_t index);
