/*
 * Lets the user pick a program from the opener's list or from a folder, and leaves its full path
 * in Chosen_program. On_show lists the known programs; a change of the folder edit, typed or set
 * by Browse, replaces them through List_folder, which starts a job and the timer that collects its
 * answer in Take_listing. Program_list and Entry_paths are filled and emptied together, since
 * Entry_program finds an entry's path by its index.
 */
#include "dialogs/select_app.h"

#include "base/files/files.h"
#include "base/sorting/array_str.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"

KX_DEFINE(C_Select_app)

DynAStr Programs_in_folder(const Str& folder) {
    // Called inside the listing job, so it works on files alone and must not touch the dialog.
    DynAStr programs;
    const Str dir = Path_add_backslash(folder.View());
    if (dir.Empty()) return programs;
    DynAStr names;
    Dir_list(names, dir);  // none when it is no folder
    for (const Str& name : names)
        if (!name.View().ends_with('/') && File_is_executable(dir + name)) programs.Append(name);
    C_Array_str::From_str_array(programs)->Sort_case_insensitive();
    return programs;
}

void C_Select_app::Init() {
    C_Dialog_common::Init();
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    Set_caption("Select application");
    Add_column("COL_FOLDER", 3, New_sizes_col());
    Browse_button = New_button(self, "BROWSE_DIR", Ui_text(Ui_id("Select_application_dialog", "Browse")));
    Folder_chooser = New_dir_dialog(self, "DIALOG_DIR");
    Folder_edit = New_edit(self, "EDIT_DIR");
    Folder_edit->Set_stretch(true);
    Add_column("COL_1", 0, New_sizes_col());
    Program_list = New_listbox(self, "LIST_FILES", false);
    Program_list->Set_stretch(true);
    Add_column("COL_BUTTONS", 4, New_sizes_col());
    Set_column_arrangement(2);
    Select_button = New_button(self, "OK", Ui_text(Ui_id("Select_application_dialog", "Select")));
    // Puts the button under the rule in Is_control_disabled, which turns it off while no entry is
    // selected.
    disable_rule_controls.Append(Select_button);
    Select_button->Make_default();
    Cancel_button = New_button(self, "CANCEL", Ui_text(Ui_id("Select_application_dialog", "Cancel")));
    Cancel_button->Make_cancel();
    // Starts disabled: there is nothing to collect until List_folder has started a job.
    List_timer = New_timer_disabled(self, "TIMER_LIST", 20);
    Set_size(2, 420, 320);
}

void C_Select_app::Release_fields() {
    Folder_edit = Ref<C_Edit>();
    Program_list = Ref<C_Listbox>();
    Select_button = Ref<C_Button>();
    Cancel_button = Ref<C_Button>();
    Folder_chooser = Ref<C_Dialog_dir>();
    Browse_button = Ref<C_Button>();
    List_timer = Ref<C_Timer>();
    // A listing still running is asked to stop before its handle is dropped, as its answer has no
    // list to go to.
    Listing.Request_stop();
    Listing = Job<std::vector<std::string>>();
    Programs.Clear();
    Entry_paths.Clear();
    Chosen_program = Str();
    C_Dialog_common::Release_fields();
}

// Text and path are added as a pair; adding to the list alone would shift the index of each later
// entry against its path.
void C_Select_app::Add_entry(const Str& text, const Str& path) {
    Program_list->Add(text);
    Entry_paths.Append(path);
}

void C_Select_app::On_show() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Program_list->Clear();
    Entry_paths.Clear();
    // A known program "C:\Tools\edit.exe" is shown as "edit.exe <C:\Tools\edit.exe>", with the
    // full path kept beside it.
    for (const Str& path : Programs)
        if (!path.Empty()) Add_entry(Path_name(path) + " <" + path + ">", path);
    C_Dialog_common::On_show();
}

void C_Select_app::List_folder(const Str& folder) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Program_list->Clear();
    Entry_paths.Clear();
    Listing.Request_stop();  // an earlier folder's answer is no longer wanted
    const std::string dir = folder.Text();
    // The job has its own copy of the folder and posts plain strings, so it uses no control and
    // nothing of the dialog while it runs. Assigning the new job also drops the earlier handle, so
    // Take_listing drains only the latest folder's answer.
    Listing = Job<std::vector<std::string>>::Start(Job_lane_of_path(dir), [dir](Job_context<std::vector<std::string>>& c) {
        std::vector<std::string> names;
        for (const Str& name : Programs_in_folder(Str(dir))) names.emplace_back(name.View());
        c.Post(std::move(names));
    });
    List_timer->Set_enabled(true);
}

bool C_Select_app::Take_listing() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    bool came = false;
    Job_budget budget(20);
    Listing.Drain(budget, [&](Job_result<std::vector<std::string>>& r) {
        // Set even when the folder holds no programs: an empty answer is still an answer.
        came = true;
        for (const std::string& name : r.value)
            if (!Str_trim(name).Empty()) Add_entry(Str(name), Str());
    });
    // Once the job is done the timer rests until the next List_folder; before that, later ticks
    // drain again.
    if (Listing.Is_finished()) {
        Listing = Job<std::vector<std::string>>();
        List_timer->Set_enabled(false);
    }
    return came;
}

void C_Select_app::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == List_timer.Get()) {
        Take_listing();
        return;
    }
    C_Dialog_common::On_timer();
}

Str C_Select_app::Entry_program(int64_t index) {
    KX_NULL_RETURN(Str());
    // A known program's path wins whatever the folder edit holds. Otherwise folder and entry are
    // joined: "C:\Tools" and "edit.exe" give "C:\Tools\edit.exe". The edit's present text can be
    // used because On_change empties the list whenever that text changes.
    const Str known = Entry_paths.Get(index);
    if (!known.Empty()) return known;
    const Str entry = index >= 0 ? Program_list->Item(index, 0) : Str();
    return Path_add_backslash(Folder_edit->Text().View()) + entry;
}

void C_Select_app::Browse() {
    // The start is the first of these that is not empty: the edit's folder, the last answer, the
    // folder of the selected known program. With none, the chooser's Start_folder is left as it
    // was.
    Str start = Folder_edit->Text();
    // A program's path is no folder: the chooser drops it and keeps to its own start.
    if (start.Empty()) start = Chosen_program;
    if (start.Empty()) start = Path_dir(Entry_paths.Get(Program_list->Selected_index()));
    if (!start.Empty()) Folder_chooser->Start_folder = start;
    // Setting the edit's text raises its change, which lists the folder.
    if (Folder_chooser->Execute()) Folder_edit->Set_text(Folder_chooser->Chosen_folder);
}

void C_Select_app::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Ref<C_Control> sender = event_sender;
    if (sender.Get() == Browse_button.Get()) {
        Browse();
    } else if (sender.Get() == Select_button.Get() || sender.Get() == Cancel_button.Get()) {
        // Stored on cancel as well, so the opener must go by the dialog's result, the button's
        // name, and not by whether a path is there.
        Chosen_program = Entry_program(Program_list->Selected_index());
        Close_with(sender->name);
    } else {
        C_Dialog_common::On_click();
    }
}

void C_Select_app::On_double_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == Program_list.Get() && Program_list->Selected_index() >= 0) {
        // Goes through the button so that a double click ends in On_click, with the same answer
        // and result as Select.
        Select_button->Click();
        return;
    }
    C_Dialog_common::On_double_click();
}

void C_Select_app::On_change() {
    KX_NULL_RETURN();
    // Each edit of the text lists anew, so typing a path restarts the listing at each change and
    // also removes the opener's known programs from the list.
    if (event_sender.Get() == Folder_edit.Get()) List_folder(Folder_edit->Text());
}

bool C_Select_app::Is_control_disabled() {
    KX_NULL_RETURN(false);
    // Without this rule, Select with nothing selected would answer the bare folder, as
    // Entry_program joins it with an empty entry.
    if (event_sender.Get() == Select_button.Get()) return Program_list->Selected_index() < 0;
    return false;
}
