// C_Make_dir: the modal dialog that makes one new folder, or one new empty
// file, in a given folder. It asks for the name (and a file's extension),
// refuses names the folder's file system can't hold, writes its journal
// line, creates the item without ever touching one that is there already,
// and closes with "ok"; "Cancel" (the button) and "cancel" (Escape) close
// it without a creation. A refused name or a failed creation leaves it open
// with the texts as typed.
//
// The main window keeps one instance: the name is emptied at every show,
// the extension and the check box keep what the last use left. On a folder
// that may block (network, FUSE, removable) the creation runs as a job that
// the dialog's timer looks at; the dialog stays live meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/system/os_error.h"
#include "base/threads/job.h"
#include "dialogs/form_common.h"
#include "fileops/journal_writer.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/timer.h"

namespace kx_make_dir {

// The text without its leading and trailing characters below 33.
std::string_view Trimmed(std::string_view text);
// The name to make: the name, with "." and the extension in file mode when
// the extension is not empty.
std::string Full_name(std::string_view name, std::string_view extension, bool make_file);
// Why the name can't be made ("" when it can): "/" and NUL everywhere, and
// < * > : ? | \ " where `windows_chars` (vfat, exfat, NTFS) holds. Answers
// the refused character as a text ("NUL" for the NUL byte).
std::string Refused_character(std::string_view full, bool windows_chars);

// What a creation came to: the error (code 0 when made) and, on EEXIST,
// whether what is there is of the kind asked for (a file for a file, a
// folder for a folder), which gets the "present already" message.
struct Creation {
    Os_error error;
    bool present_as_asked = false;
    std::string refused;  // a character the folder's file system can't hold; nothing was made
    std::string journal_refused;  // the journal could not take the item's line (the log and why); nothing was made
};
// Creates the item at `path` (Create_new_entry) and looks at a refusal.
Creation Create(const std::string& path, bool folder);
// Record, then act (fileops/journalled_acts.h): the item's NEW_FILE or
// MAKE_DIR line is in the journal before Create makes it, and closed
// (kJournal_not_made) when it was not made. An entry there already is
// answered without a line. Runs in a job.
Creation Create_recorded(const std::string& path, bool folder);

}  // namespace kx_make_dir

KX_DECLARE(C_Make_dir)

class C_Make_dir : public C_Dialog_common {
    KX_CLASS(C_Make_dir)
public:
    using C_Dialog_common::C_Dialog_common;

    Weak<C_Form> Owner;              // the main window: its journal and its current tab
    Ref<C_Label> Name_label;         // "LABEL_NAME"
    Ref<C_Label> Ext_label;          // "LABEL_EXT"
    Ref<C_Button> Ok_button;         // "OK"
    Ref<C_Button> Cancel_button;     // "CANCEL"
    bool Make_file = false;          // true: a file; false: a folder
    Str Folder;                      // where the item is made
    Ref<C_Edit> Ext_edit;            // "EDIT_EXT"
    Ref<C_Edit> Name_edit;           // "EDIT_NAME"
    Str Created_name;                // the name tried last (a folder's without "/")
    Ref<C_Button> Copy_button;       // "B_COPY_CUR"
    Ref<C_Checkbox> Select_box;      // "FOCUS"
    Ref<C_Timer> Create_timer;       // "TIMER_CREATE": looks at a creation job

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    void On_click() override;
    bool On_key_down() override;
    void On_change() override;
    void On_timer() override;
    bool Is_control_disabled() override;
    bool Is_control_hidden() override;

    // The caller's entry: a modal run over `run_owner` for `folder`; answers
    // the closing name ("ok" after a creation).
    Str Run_for(const Str& folder, bool make_file, const Ref<C_Form>& run_owner);
    // Checks the input, creates the item, journals it and closes with "ok".
    void Create_item();
    // The item's journal line, written before it is made (a folder's path ends with "/").
    static Journal_value Journal_item(Journal_kind kind, const std::string& path);
    // Appends the current tab's first selected name (a file's without its
    // extension in file mode) to the name field.
    void Copy_current_name();
    // A creation job runs (on a folder that may block).
    bool Creating() const { return !creating_.Is_null(); }
    // Takes a finished creation job's answer; tests call it, the timer does.
    void Take_creation();

    // Tests answer the folder's file system type here; null asks the system.
    using File_system_of = Str (*)(const Str& folder);
    static void Set_file_system_source(File_system_of source);

private:
    void Build_window();
    void Creation_done(const kx_make_dir::Creation& c);
    Job<kx_make_dir::Creation> creating_;
    Str creating_path_;
    bool made_ = false;  // this run has made its item: a second Enter or click answers nothing
};
