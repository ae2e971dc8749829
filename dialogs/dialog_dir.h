// The folder chooser: a control without a widget through which a window asks
// for a folder. The window sets Start_folder, calls Execute and reads
// Chosen_folder.
#pragma once

#include "gui/control.h"

KX_DECLARE(C_Dialog_dir)

class C_Dialog_dir : public C_Control {
    KX_CLASS(C_Dialog_dir)
public:
    Str Start_folder;   // used when it exists
    Str Chosen_folder;  // empty after a cancel

    void Create_native() override;
    bool Is_visual() override { return false; }  // null-safe
    St_rect Bounds() override { return St_rect(); }  // null-safe
    void Release_fields() override;
    // Runs the folder picker over the form; true when a folder was chosen.
    // False, and Chosen_folder empty, after a cancel or on a form without a
    // native window.
    bool Execute();
};

Ref<C_Dialog_dir> New_dir_dialog(const Ref<C_Form>& form, const Str& name);
