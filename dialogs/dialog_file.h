// The file chooser: a control without a widget through which a window asks
// for a file to open or to save. The window sets the texts, calls Execute and
// reads File_name.
#pragma once

#include "gui/control.h"

KX_DECLARE(C_Dialog_file)

class C_Dialog_file : public C_Control {
    KX_CLASS(C_Dialog_file)
public:
    uint8_t Save = 0;
    Str Title;
    Str Initial_folder;
    Str Default_extension;  // added to a typed name without one (save)
    Str Filter;             // "description|*.a;*.b|description|*.c"
    Str File_name;          // proposed on the way in, chosen on the way out

    void Create_native() override;
    bool Is_visual() override { return false; }  // null-safe
    St_rect Bounds() override { return St_rect(); }  // null-safe
    void Release_fields() override;
    // Shows the open or save dialog over the form (a save asks before it
    // overwrites). Confirmed: File_name := the chosen full path, true.
    // Cancelled: false, File_name unchanged. Initial_folder is tidied first.
    bool Execute();
};

Ref<C_Dialog_file> New_open_file_dialog(const Ref<C_Form>& form, const Str& name);
Ref<C_Dialog_file> New_save_file_dialog(const Ref<C_Form>& form, const Str& name);
// "/a//b////c" -> "/a/b/c/"; "" stays "".
Str Chooser_folder_text(const Str& folder);
