// The application picker: a small modal dialog in which the user picks a
// program, either one the opener already knows (its program list, shown as
// "name <path>") or an executable file of a folder. It answers the program's
// full path. The opener sets Programs before running it.
#pragma once

#include <string>
#include <vector>

#include "base/threads/job.h"
#include "dialogs/dialog_dir.h"
#include "dialogs/form_common.h"
#include "gui/button.h"
#include "gui/edit.h"
#include "gui/listbox.h"
#include "gui/timer.h"

KX_DECLARE(C_Select_app)

class C_Select_app : public C_Dialog_common {
    KX_CLASS(C_Select_app)
public:
    using C_Dialog_common::C_Dialog_common;
    Ref<C_Edit> Folder_edit;            // "EDIT_DIR"
    Ref<C_Listbox> Program_list;        // "LIST_FILES"
    Ref<C_Button> Select_button;        // "OK"
    Ref<C_Button> Cancel_button;        // "CANCEL"
    Ref<C_Dialog_dir> Folder_chooser;   // "DIALOG_DIR"
    Ref<C_Button> Browse_button;        // "BROWSE_DIR"
    Ref<C_Timer> List_timer;            // "TIMER_LIST": takes the folder's listing when it comes
    // Listing the folder's programs (null when none runs): a job, since the
    // folder may be anywhere; a newer folder cancels it.
    Job<std::vector<std::string>> Listing;
    DynAStr Programs;                   // full paths the opener knows, listed when shown
    // Beside the list, one per entry: a known program's full path, "" for a
    // program of the folder (its path is the folder and the entry). Paths are
    // never read back out of the shown text: names may hold "<".
    DynAStr Entry_paths;
    Str Chosen_program;                 // the answer

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    void On_click() override;
    void On_double_click() override;
    void On_change() override;
    void On_timer() override;
    bool Is_control_disabled() override;

    // Lists the programs of the folder (none when it does not exist): the
    // list empties at once, the folder's programs come with Take_listing.
    void List_folder(const Str& folder);
    // The listing's answer into the list, once it has come; answers whether it came.
    bool Take_listing();
    // The full path of the entry at `index` ("" past the ends reads as an
    // empty entry of the folder).
    Str Entry_program(int64_t index);

private:
    void Add_entry(const Str& text, const Str& path);
    void Browse();
};

// The names of the programs in a folder (executable regular files), ordered
// without regard to case; none when it is no folder.
DynAStr Programs_in_folder(const Str& folder);
