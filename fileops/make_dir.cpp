/*
 * Runs the window that makes a new folder or file inside a given folder. OK or Enter leads to
 * Create_item, which checks what can be judged from the name alone and starts a job; the job
 * checks the folder's own rules, writes the journal line and makes the item. A timer polls the
 * job, and its answer, a Creation, goes to Creation_done, which closes the window or shows why
 * nothing was made. creating_ holds the running job and made_ marks success; together they keep a
 * second Enter or click from starting another creation.
 */
#include "fileops/make_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/text/ui_text_ids.h"
#include "fileops/journalled_acts.h"
#include "fileops/rename_editor.h"
#include "panel/directory.h"
#include "panel/panel_host.h"

KX_DEFINE(C_Make_dir)

namespace {

#define KX_MAKE_TEXT(key) Ui_text(Ui_id("Make_directory_or_file", key))

// Null means Drive_file_system is asked. Create_item copies the pointer into the job, so a later
// change does not touch a creation already running.
C_Make_dir::File_system_of g_make_dir_file_system = nullptr;

// An empty folder stays empty, since adding a slash would turn it into the root: "/home" gives
// "/home/", while "/" and "" come back unchanged.
std::string Folder_with_slash(std::string_view folder) {
    std::string f(folder);
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
}

// The creation job's body: the characters the folder's file system refuses,
// then the item.
kx_make_dir::Creation Create_in(const std::string& folder, const std::string& full, bool as_folder,
                                C_Make_dir::File_system_of source) {
    const Str fs = source != nullptr ? source(Str(folder)) : Drive_file_system(Str(folder));
    kx_make_dir::Creation c;
    // The window has already refused "/" and NUL; the Windows characters can be judged only here,
    // once the file system is known. "a:b" passes the window and is refused at this point when the
    // rules ask for it. Returning now means no journal line is written for a name that can't be
    // used.
    c.refused = kx_make_dir::Refused_character(full, kx_rename::Rules_for_file_system(fs.View()).windows_chars);
    if (!c.refused.empty()) return c;
    return kx_make_dir::Create_recorded(Folder_with_slash(folder) + full, as_folder);
}

}  // namespace

namespace kx_make_dir {

// Cuts bytes below 33 (the space and the control characters) from both ends; a text made of
// nothing else gives an empty view. The cast matters where char is signed: the bytes of a UTF-8
// letter such as "é" would be negative there, count as below 33 and be cut off. The result points
// into `text` and must not outlive it.
std::string_view Trimmed(std::string_view text) {
    size_t from = 0, to = text.size();
    while (from < to && static_cast<unsigned char>(text[from]) < 33) ++from;
    while (to > from && static_cast<unsigned char>(text[to - 1]) < 33) --to;
    return text.substr(from, to - from);
}

// "notes" and "txt" give "notes.txt" for a file; an empty extension adds no dot, and for a folder
// the extension is ignored.
std::string Full_name(std::string_view name, std::string_view extension, bool make_file) {
    std::string full(name);
    if (make_file && !extension.empty()) {
        full += '.';
        full += extension;
    }
    return full;
}

// Answers the first character that is refused, or "" when the name may be used. NUL is spelled out
// because the answer is shown in a message. A "/" would make the name a path into another folder,
// so it is refused whatever the rules.
std::string Refused_character(std::string_view full, bool windows_chars) {
    for (const char c : full) {
        if (c == '\0') return "NUL";
        if (c == '/') return "/";
        if (windows_chars && std::string_view("<*>:?|\\\"").find(c) != std::string_view::npos) return std::string(1, c);
    }
    return std::string();
}

namespace {

// The error is kept even when the item is there as asked, so this never reads as a success; the
// flag only chooses the message.
Creation Present(const std::string& path, bool folder, Os_error error) {
    Creation c;
    c.error = std::move(error);
    // Only a file answers "present" for a file and a folder for a folder
    // (through a link too); anything else there is a failed creation.
    struct stat st {};
    // Flags of 0 follow a link to its target. A link whose target is gone fails the call, so the
    // flag is not set and the error is reported as a plain failure.
    if (kx_os::Fstatat(AT_FDCWD, path, &st, 0) == 0) c.present_as_asked = folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    return c;
}

}  // namespace

Creation Create(const std::string& path, bool folder) {
    const Os_status made = Create_new_entry(path, folder);
    if (made.Ok()) return Creation();
    // Create_recorded looks for the name first, but another program can take it between that look
    // and this call; the EEXIST then gets the same answer as a name found earlier.
    if (made.Error().code == EEXIST) return Present(path, folder, made.Error());
    Creation c;
    c.error = made.Error();
    return c;
}

Creation Create_recorded(const std::string& path, bool folder) {
    // A name that is taken gets its message without a line told and closed.
    if (Entry_exists(path)) return Present(path, folder, Os_error{EEXIST, folder ? "mkdir" : "open", path, ""});
    const Journal_value line = C_Make_dir::Journal_item(folder ? Journal_kind::MAKE_DIR : Journal_kind::NEW_FILE, path);
    // The gate gets a journal state of its own here, so a refusal stops this creation and no other
    // task. Its destructor writes the closing lines still held, which is how the NOT_MADE line
    // below reaches the journal on return.
    kx_copy::Line_gate gate;
    if (!gate.Record({line})) {
        Creation c;
        c.journal_refused = gate.Refusal();
        // The error is set along with the refusal, so a caller that looks at `error` alone does
        // not take this for a made item.
        c.error = Os_error{ECANCELED, folder ? "mkdir" : "open", path, "the journal could not be written"};
        return c;
    }
    const Creation c = Create(path, folder);
    if (c.error.Failed()) gate.Not_done(line, kx_copy::kJournal_not_made);
    return c;
}

}  // namespace kx_make_dir

void C_Make_dir::Set_file_system_source(File_system_of source) { g_make_dir_file_system = source; }

void C_Make_dir::Init() {
    C_Dialog_common::Init();
    if (Is_null_object()) return;
    Build_window();
}

void C_Make_dir::Build_window() {
    const Ref<C_Form> self = Ref_of(this);
    St_sizes_col__C_Form sizes = New_sizes_col();
    sizes.spacing = 70;
    Add_column("", 0, sizes);
    Name_label = New_control<C_Label>(self, "LABEL_NAME");
    Name_label->Set_text(KX_MAKE_TEXT("Name"));
    Name_edit = New_edit(self, "EDIT_NAME");
    Ext_label = New_control<C_Label>(self, "LABEL_EXT");
    Ext_label->Set_text(KX_MAKE_TEXT("Ext"));
    Ext_edit = New_edit(self, "EDIT_EXT");
    // Is_control_hidden has the matching case for these two: they show for a file and are hidden
    // for a folder.
    hide_rule_controls.Append(Ext_label);
    hide_rule_controls.Append(Ext_edit);
    Select_box = New_checkbox(self, "FOCUS", KX_MAKE_TEXT("SelectIt"));
    Select_box->Set_checked(true);
    Create_timer = New_timer_disabled(self, "TIMER_CREATE", 50);
    Add_column("COL_BUTTONS", 4, New_sizes_col());
    Set_column_arrangement(4);
    Ok_button = New_button(self, "OK", KX_MAKE_TEXT("CreateDir"));
    Ok_button->Make_default();
    disable_rule_controls.Append(Ok_button);
    Copy_button = New_button(self, "B_COPY_CUR", KX_MAKE_TEXT("CopyCurr"));
    Cancel_button = New_button(self, "CANCEL", KX_MAKE_TEXT("Cancel"));
    Cancel_button->Make_cancel();
    Set_size(0, 420, 100);
}

void C_Make_dir::Release_fields() {
    Name_label = Ext_label = Ref<C_Label>();
    Ok_button = Cancel_button = Copy_button = Ref<C_Button>();
    Name_edit = Ext_edit = Ref<C_Edit>();
    Select_box = Ref<C_Checkbox>();
    Create_timer = Ref<C_Timer>();
    Folder = Created_name = creating_path_ = Str();
    creating_ = Job<kx_make_dir::Creation>();  // a creation still running ends by itself
    C_Dialog_common::Release_fields();
}

// The fields are set before Run_modal because On_show builds the caption, the button text and the
// extension from them.
Str C_Make_dir::Run_for(const Str& folder, bool make_file, const Ref<C_Form>& run_owner) {
    KX_NULL_RETURN(Str());
    KX_HOLD_SELF();
    Owner = run_owner;
    Folder = folder;
    Make_file = make_file;
    return Run_modal(run_owner);
}

void C_Make_dir::On_show() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    try {
        Set_caption((Make_file ? KX_MAKE_TEXT("Create_file_in_dir") : KX_MAKE_TEXT("Create_subdir")) + " " + Folder);
        Ok_button->Set_text((Make_file ? KX_MAKE_TEXT("Create_file") : KX_MAKE_TEXT("Create_dir")));
        // An extension left from an earlier showing is kept, while the name is cleared each time.
        if (Make_file && Ext_edit->Text().Empty()) Ext_edit->Set_text(Str("txt"));
        Name_edit->Set_text(Str());
        // Without this reset a window shown again after a success would ignore OK, as Create_item
        // returns at once while made_ is set.
        made_ = false;
        Focus_control(Name_edit);
    } catch (const std::exception& e) {
        Error_log_add(e);
    }
    C_Dialog_common::On_show();
}

void C_Make_dir::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    try {
        const Str name = Event_name();
        if (name == "B_COPY_CUR") {
            Copy_current_name();
        } else if (name == "CANCEL") {
            Close_with(Str("Cancel"));
        } else if (name == "OK") {
            if (!Name_edit->Text().Empty() && !Creating()) Create_item();
        } else {
            C_Dialog_common::On_click();
        }
    } catch (const std::exception& e) {
        Error_log_add(e);
    }
}

bool C_Make_dir::On_key_down() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    try {
        if (key_info.key_code == 13) {
            // Taken here, so the default button does not create a second time.
            if (!Name_edit->Text().Empty() && !Creating()) Create_item();
            return true;
        }
        if (key_info.key_code == 27) {
            Close_with(Str("cancel"));
            return true;
        }
    } catch (const std::exception& e) {
        Error_log_add(e);
        return true;
    }
    return C_Dialog_common::On_key_down();
}

void C_Make_dir::On_change() {
    KX_NULL_RETURN();
    if (Event_name() == "EDIT_NAME") Update_controls();
    C_Dialog_common::On_change();
}

void C_Make_dir::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == Create_timer.Get()) {
        Take_creation();
        return;
    }
    C_Dialog_common::On_timer();
}

bool C_Make_dir::Is_control_hidden() {
    KX_NULL_RETURN(false);
    const QX9_object* c = event_sender.Get();
    if (c == Ext_label.Get() || c == Ext_edit.Get()) return !Make_file;
    return false;
}

// The answer depends on the name and on the running job, so Update_controls is called wherever
// either changes.
bool C_Make_dir::Is_control_disabled() {
    KX_NULL_RETURN(false);
    if (event_sender.Get() == Ok_button.Get()) return Name_edit->Text().Empty() || Creating();
    return false;
}

// Takes the first selected entry of the owner's panel and adds it to what is already typed: "new_"
// and a selected "report" give "new_report". It does nothing when the panel shows no directory or
// nothing is selected.
void C_Make_dir::Copy_current_name() {
    KX_NULL_RETURN();
    const Ref<C_Directory> view = Ref_cast<C_Directory>(Host_of(Owner)->Current_content());
    if (view.Is_null() || view->Selected.Count() == 0) return;
    std::string name(view->Names.Get(view->Selected.Get(0)).View());
    if (Is_folder_name(name)) name.pop_back();
    if (Make_file) {
        const size_t dot = name.rfind('.');
        // Only the last extension goes: "archive.tar.gz" gives "archive.tar". A name whose only
        // dot comes first, such as ".profile", becomes empty and adds nothing.
        if (dot != std::string::npos) name.resize(dot);
    }
    Name_edit->Set_text(Name_edit->Text() + Str(name));
    Update_controls();
}

void C_Make_dir::Create_item() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // Enter reaches both the form and its default button.
    if (Creating() || made_) return;
    const Str name = Name_edit->Text();
    // A hidden extension field (folder mode) is not asked about: it is not used.
    const Str ext = Make_file ? Ext_edit->Text() : Str();
    if (name.Empty()) return;
    // Trimming serves only to notice the spaces; after a yes the name is used exactly as typed.
    if ((kx_make_dir::Trimmed(name.View()) != name.View() || kx_make_dir::Trimmed(ext.View()) != ext.View()) &&
        !Ask_yes_no(Str("There are leading/trailing spaces in the name/extension . Continue ?")))
        return;
    const std::string full = kx_make_dir::Full_name(name.View(), ext.View(), Make_file);
    // Set before the outcome is known, so it names a made item only once the window has closed
    // with "ok".
    Created_name = Str(full);
    // A slash or NUL is refused on every file system, before anything is asked of the folder.
    const std::string refused = kx_make_dir::Refused_character(full, false);
    if (!refused.empty()) {
        Message(KX_MAKE_TEXT("Symbols_not_allowed") + "\" (" + Str(refused) + ")");
        return;
    }
    // "." and ".." are this folder and the one above: always present.
    if (full == "." || full == "..") {
        Message((Make_file ? KX_MAKE_TEXT("File_already_present") : KX_MAKE_TEXT("Dir_already_present")));
        return;
    }
    const std::string path = Folder_with_slash(Folder.View()) + full;
    const bool folder = !Make_file;
    // The window never waits on the folder: a job looks at its file system and
    // makes the item; the timer takes the answer.
    creating_path_ = Str(path);
    const std::string where = Folder.Text();
    // The job captures copies and not the window, so it can run on after Release_fields has let go
    // of it.
    creating_ = Job<kx_make_dir::Creation>::Start(Job_lane_of_path(path), [where, full, folder, source = g_make_dir_file_system](
                                                                           Job_context<kx_make_dir::Creation>& c) {
        c.Post(Create_in(where, full, folder, source));
    });
    Create_timer->Set_enabled(true);
    Update_controls();
}

void C_Make_dir::Take_creation() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (creating_.Is_null()) {
        Create_timer->Set_enabled(false);
        return;
    }
    bool taken = false;
    kx_make_dir::Creation result;
    creating_.Drain(Job_budget(20), [&](Job_result<kx_make_dir::Creation>& r) {
        result = r.value;
        taken = true;
    });
    // No answer yet and the job still runs: the timer stays on and the next tick looks again.
    if (!taken && !creating_.Is_finished()) return;
    if (!taken) {
        // The job ended without an answer: what ended it is the reason.
        result.error = creating_.Failure();
        // Creation_done takes a result without an error for a success, so a job that ended
        // silently must be given one.
        if (!result.error.Failed()) result.error = Os_error{ECANCELED, "mkdir", creating_path_.Text()};
    }
    // The job is dropped and the timer stopped before the outcome is told, so a tick arriving
    // while a message is open has nothing to tell a second time.
    creating_ = Job<kx_make_dir::Creation>();
    Create_timer->Set_enabled(false);
    Update_controls();
    Creation_done(result);
}

// The order of the tests matters. A refused character comes with no error set, so it must be
// tested before the success case; a journal refusal and a present item both carry an error, so
// they must come before the general failure. After any message the window stays open and the name
// can be changed and tried again.
void C_Make_dir::Creation_done(const kx_make_dir::Creation& c) {
    if (!c.refused.empty()) {
        Message(KX_MAKE_TEXT("Symbols_not_allowed") + "\" (" + Str(c.refused) + ")");
        return;
    }
    if (!c.journal_refused.empty()) {
        Message(Str(kx_copy::Journal_refused_text("made", c.journal_refused)));
        return;
    }
    if (!c.error.Failed()) {
        made_ = true;  // its line was in the journal first
        Close_with(Str("ok"));
        return;
    }
    if (c.present_as_asked) {
        Message((Make_file ? KX_MAKE_TEXT("File_already_present") : KX_MAKE_TEXT("Dir_already_present")));
        return;
    }
    const std::string reason = c.error.reason.empty() ? std::strerror(c.error.code) : c.error.reason;
    Message((Make_file ? KX_MAKE_TEXT("Could_not_create_file") : KX_MAKE_TEXT("Could_not_create_dir")) + "\r\n" + Str(reason));
}

// A folder's path ends with one "/" in the journal: "/a/b" becomes "/a/b/", and "/a/b/" stays as
// it is. The time is that of this call, which Create_recorded makes before the act.
Journal_value C_Make_dir::Journal_item(Journal_kind kind, const std::string& path) {
    const bool folder = kind == Journal_kind::MAKE_DIR;
    return Journal_value{Date_time_now(), kind, folder && !path.ends_with('/') ? path + "/" : path, "", ""};
}
