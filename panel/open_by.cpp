// The open-with dialog.
#include <string>

#include "base/files/files.h"
#include "base/system/data_folder.h"
#include "base/system/sysinfo.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "dialogs/select_app.h"
#include "draw/paint_table.h"
#include "draw/paintbox.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/memo.h"
#include "panel/panel_host.h"
#include "panel/open_by.h"

// Shows the programs that open one extension, lets the user pick, add, order and edit them, and
// writes the result to the associations file. On_show has Prepare read that file into Sections and
// set Current_section, the index the later edits work on. Own_list_shown tells what the rows mean:
// the section's applications when true, Known_programs when false, so code that maps a row to an
// application checks it first. Edits go into a copy of the application list and back through
// Set_current_applications; they stay in memory until Save_sections writes all sections at once.
KX_DEFINE(C_Open_by)

namespace {

#define KX_OPEN_BY_TEXT(key) Ui_text(Ui_id("Open_by_dialog", key))

// What the limit edits hold: digits read as in the file, none give 0.
int64_t Edit_number(const Str& text) {
    const std::string_view t = text.View();
    int64_t value = 0;
    size_t i = 0;
    const bool negative = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) ++i;
    // Reading stops at the first character that is no digit: "12a" gives 12, and " 5" gives 0
    // because the blank comes first. The bound is tested before each multiplication, so value
    // stays far below INT64_MAX; of a longer number only the leading digits count, at most 18 of
    // them after leading zeros.
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9' && value < INT64_MAX / 100; ++i) value = value * 10 + (t[i] - '0');
    return negative ? -value : value;
}

}  // namespace

void C_Open_by::Read_associations(Association_sections& sections, const Str& path) {
    kx_assoc::Read_file(sections, path);
}

bool C_Open_by::Write_associations(const Association_sections& sections, const Str& path) {
    return kx_assoc::Write_file(sections, path);
}

void C_Open_by::Init() {
    C_Dialog_common::Init();
    // The base Init may leave this a null object; no control is created on it then.
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    St_sizes_col__C_Form apps = New_sizes_col();
    apps.spacing = 120;
    Add_column("COL_APPS", 0, apps);
    View = C_Paint_table::Create_in_form(self, "VIEW", "VF");
    View->Set_stretch(true);
    // The name column narrow enough that the path beside it shows too.
    View->Set_columns_text("Applications:160\r\nPath_app:500");
    // The options column: labels 150 points wide beside their edits, the
    // placeholder help as one wrapping text under the parameters.
    St_sizes_col__C_Form options = New_sizes_col();
    options.size = 330;
    options.spacing = 150;
    Add_column("COL_OPTIONS", 2, options);
    // Gives the label a name besides its text. The names matter for the two limit labels, which
    // Is_control_hidden recognises by name.
    const auto label = [&](const char* name, const Str& text) {
        const Ref<C_Label> l = New_label(self, text);
        l->name = name;
        return l;
    };
    label("L_NAME", KX_OPEN_BY_TEXT("Name"));
    Edit_name = New_edit(self, "EDIT_NAME");
    label("LABEL_1", KX_OPEN_BY_TEXT("Params"));
    Edit_param = New_edit(self, "EDIT_PARAM");
    label("LABEL_9", KX_OPEN_BY_TEXT("Use_in_params"));
    const Ref<C_Memo> help = New_memo(self, "HELP", 1 | 2 | 4);
    for (const int64_t id : {Ui_id("Open_by_dialog", "FilesPassed"), Ui_id("Open_by_dialog", "SourceDir"),
                             Ui_id("Open_by_dialog", "f_source_filename"), Ui_id("Open_by_dialog", "e_source_ext"),
                             Ui_id("Open_by_dialog", "d_current_date"), Ui_id("Open_by_dialog", "t_current_time")})
        help->Add_line(Ui_text(id));
    help->Set_height(112);
    const Ref<C_Label> max_label = label("max_files", KX_OPEN_BY_TEXT("Max_files"));
    Max_files_edit = New_edit_options(self, "MAX_FILES", "N");
    const Ref<C_Label> min_label = label("min_files", KX_OPEN_BY_TEXT("Min_files"));
    Min_files_edit = New_edit_options(self, "MIN_FILES", "N");
    // Is_control_hidden answers for these four: labels and edits of the limits are hidden together
    // unless Multiselect is set.
    for (const Ref<C_Control>& c : {Ref<C_Control>(max_label), Ref<C_Control>(Max_files_edit),
                                    Ref<C_Control>(min_label), Ref<C_Control>(Min_files_edit)})
        hide_rule_controls.Append(c);
    C_Paintbox::Create_in_form(self, "PAINTBOX_2", "")->Set_height(10);
    label("LABEL_11", KX_OPEN_BY_TEXT("OnFinishRun"));
    Edit_run_on_fin = New_edit(self, "EDIT_RUN_ON_FIN");
    C_Paintbox::Create_in_form(self, "PAINTBOX_1", "")->Set_height(10);
    Default_box = New_checkbox(self, "DEFAULT", KX_OPEN_BY_TEXT("Default_by_double_click"));
    Dont_wait_box = New_checkbox(self, "DONT_WAIT", KX_OPEN_BY_TEXT("Donotwait"));
    Delete_button = New_button(self, "DELETE", KX_OPEN_BY_TEXT("Delete"));
    For_all_button = New_button(self, "FOR_ALL", KX_OPEN_BY_TEXT("SameColor"));
    Add_column("COL_BUTTONS", 4, New_sizes_col());
    Ok_button = New_button(self, "OK", "OK [ENTER]");
    Ok_button->Make_default();
    Save_button = New_button(self, "SAVE", KX_OPEN_BY_TEXT("Save"));
    Sel_button = New_button(self, "SEL", KX_OPEN_BY_TEXT("Select_another"));
    Open_settings_button = New_button(self, "OPEN_SETTINGS_DIR", KX_OPEN_BY_TEXT("Open_settings_dir"));
    Cancel_button = New_button(self, "CANCEL", KX_OPEN_BY_TEXT("Cancel"));
    Cancel_button->Make_cancel();
    // Is_control_disabled answers for these two, from the selected row and the list's mode.
    for (const Ref<C_Control>& c : {Ref<C_Control>(Ok_button), Ref<C_Control>(Delete_button)})
        disable_rule_controls.Append(c);
    Set_size(0, 760, 500);
}

// Drops the control references, the arrays and the weak link to the main window before the base
// class releases its own fields. Code that still needs Main_window after closing has to fetch it
// first, as On_click does for the settings folder.
void C_Open_by::Release_fields() {
    Edit_name = Edit_param = Max_files_edit = Min_files_edit = Edit_run_on_fin = Ref<C_Edit>();
    Default_box = Dont_wait_box = Ref<C_Checkbox>();
    Delete_button = For_all_button = Ok_button = Save_button = Sel_button = Open_settings_button = Cancel_button =
        Ref<C_Button>();
    View = Ref<C_Paint_table>();
    Sections.Clear();
    Known_programs.Clear();
    Main_window = Weak<C_Form>();
    C_Dialog_common::Release_fields();
}

// Sets the caption, makes sure the data folder exists, reads the associations and finds the
// section for this extension and selection kind. Each early return comes before File_path is set
// here and before anything is read, and Save_sections writes nothing while File_path is empty.
void C_Open_by::Prepare() {
    KX_NULL_RETURN();
    View->Set_first_row_header(false);
    Set_caption(KX_OPEN_BY_TEXT("Open_cap") + " " + Str_upper(Extension.View()) +
                (Multiselect ? KX_OPEN_BY_TEXT("Multiselect_caption") : Str()) + " " + KX_OPEN_BY_TEXT("With_cap"));
    View->Set_line_height(16);
    // Lowered only after the caption has used it; from here on the lower-case key is what sections
    // are searched by and created with.
    Extension = Str_lower(Extension.View());
    // A folder the window may not touch (a link onto a disk that may hang)
    // is told as one it can't store in.
    const Str folder = Data_folder_for_window();
    if (folder.Empty() || kx_assoc::Associations_path().Empty()) {
        Message(KX_OPEN_BY_TEXT("Can_not_store") + Data_folder_named());
        return;
    }
    if (!Dir_exists(folder)) {
        try {
            Dir_create(folder);
        } catch (const std::exception& e) {
            Error_log_add(e);  // told below, with the folder
        }
    }
    // Asked again rather than relying on the outcome of Dir_create, so a folder that could not be
    // made ends in the same message whatever the cause.
    if (!Dir_exists(folder)) {
        Message(KX_OPEN_BY_TEXT("Can_not_store") + folder);
        return;
    }
    File_path = kx_assoc::Associations_path();
    Read_associations(Sections, File_path);
    Known_programs = kx_assoc::Known_programs(Sections);
    Current_section = static_cast<int32_t>(kx_assoc::Find_section(Sections, Extension.View(), Multiselect));
    // Without a matching section an empty one is appended and made current, so that Add_program
    // has a place to put its application. With three sections read, the new one gets index 3.
    if (Current_section < 0) {
        St_extension_app__C_Open_by s;
        s.Extension = Extension;
        s.Multiselect = Multiselect;
        Sections.Append(s);
        Current_section = static_cast<int32_t>(Sections.Count() - 1);
    }
}

// Gives an empty array when no section is current, so callers can test Count() or a row against it
// without checking Current_section themselves.
Applications_array C_Open_by::Current_applications() {
    if (Current_section < 0) return Applications_array();
    return Sections.Get(Current_section).Applications;
}

void C_Open_by::Set_current_applications(const Applications_array& apps) {
    if (Current_section < 0) return;
    // The section is taken out, changed and set back whole; its extension and Multiselect flag
    // stay as they were.
    St_extension_app__C_Open_by s = Sections.Get(Current_section);
    s.Applications = apps;
    Sections.Set(Current_section, s);
}

void C_Open_by::Fill_list() {
    View->Clear();
    const auto row = [&](const Str& program) {
        // The count before the insert is the index of the new last row, so rows follow the order
        // of the array and a row number can serve as an array index.
        const int64_t r = View->Item_count();
        View->Insert_row(kx_assoc::Program_file_name(program.View()), r);
        View->Set_cell_text(program, 1, r);
    };
    if (Own_list_shown)
        for (const St_application_assoc__C_Open_by& app : Current_applications()) row(app.Program);
    else
        for (const Str& program : Known_programs) row(program);
}

void C_Open_by::On_show() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // Make runs Init before the opener sets the key and the flag: the file is
    // read when the dialog is shown, once per "Open with" command.
    Prepare();
    C_Dialog_common::On_show();
    // A section that has applications shows them; an empty one offers the known programs instead.
    // Fill_list depends on this flag, so it is set first, and only after Prepare has chosen the
    // section.
    Own_list_shown = Current_applications().Count() > 0;
    Fill_list();
    Update_controls();
}

// The first selected row, or -1 when none is selected. This can differ from View->Current_line(),
// which Show_application and Order_applications use.
int64_t C_Open_by::Selected_row() {
    KX_NULL_RETURN(-1);
    return View->Selected_rows.Count() > 0 ? View->Selected_rows.Get(0) : -1;
}

St_application_assoc__C_Open_by C_Open_by::Selected_application() {
    KX_NULL_RETURN(St_application_assoc__C_Open_by());
    return Current_applications().Get(Selected_row());
}

void C_Open_by::Show_application() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const int64_t row = View->Current_line();
    if (!Own_list_shown || row < 0 || row >= Current_applications().Count()) return;
    const St_application_assoc__C_Open_by app = Current_applications().Get(row);
    // While Updating is set, On_change ignores the edits. Otherwise the first Set_text could make
    // Take_options store the new name together with the previous application's parameters and
    // limits. The earlier value is restored instead of plain false, so a nested call doesn't lift
    // the guard of an outer one.
    const bool was = Updating;
    Updating = true;
    Edit_name->Set_text(app.Name);
    Edit_param->Set_text(app.Parameters);
    Edit_run_on_fin->Set_text(app.Run_on_finish);
    Max_files_edit->Set_text(Str(std::to_string(app.Max_files)));
    Min_files_edit->Set_text(Str(std::to_string(app.Min_files)));
    Default_box->Set_checked(app.Is_default);
    Dont_wait_box->Set_checked(app.Dont_wait);
    Updating = was;
}

void C_Open_by::Order_applications() {
    KX_NULL_RETURN();
    // Ordering is tried on a copy. When kx_assoc::Order_applications answers false, the section,
    // the rows and the selection stay as they are; otherwise the copy is stored, the list refilled
    // and row 0 selected.
    Applications_array apps = Current_applications().Copy();
    if (!kx_assoc::Order_applications(apps, View->Current_line())) return;
    Set_current_applications(apps);
    Fill_list();
    View->Clear_selection();
    View->Set_row_selected(true, 0);
    View->Set_current_line(0);
}

// Writes the option controls into the selected application, in memory only, then lets
// Order_applications rearrange the list, since the default flag may have changed. Without a valid
// selected row nothing is taken.
void C_Open_by::Take_options() {
    const int64_t row = Selected_row();
    Applications_array apps = Current_applications().Copy();
    if (row < 0 || row >= apps.Count()) return;
    St_application_assoc__C_Open_by app = apps.Get(row);
    app.Name = Edit_name->Text();
    app.Parameters = Edit_param->Text();
    app.Is_default = Default_box->Checked();
    app.Dont_wait = Dont_wait_box->Checked();
    // The limit edits are hidden for a single file, so the stored limits are kept then instead of
    // being replaced by what the edits hold.
    if (Multiselect) {
        app.Min_files = Edit_number(Min_files_edit->Text());
        app.Max_files = Edit_number(Max_files_edit->Text());
    }
    app.Run_on_finish = Edit_run_on_fin->Text();
    apps.Set(row, app);
    Set_current_applications(apps);
    Order_applications();
    View->Invalidate();
}

void C_Open_by::On_change() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // Skipped while Show_application fills the controls, and in the known-programs mode, where a
    // row number is no index into the section's applications.
    if (Updating || !Own_list_shown) return;
    const C_Control* s = event_sender.Get();
    if (s == Edit_name.Get() || s == Edit_param.Get() || s == Default_box.Get() || s == Dont_wait_box.Get() ||
        s == Min_files_edit.Get() || s == Max_files_edit.Get() || s == Edit_run_on_fin.Get())
        Take_options();
}

void C_Open_by::On_select() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == View.Get() && View->Current_line() >= 0) Show_application();
    Update_controls();
}

// Turns a row of the known programs into the extension's first own application: a new section
// holding just that program is appended and becomes current, and the list switches to it. If
// Prepare added the empty section at index 3, this one gets index 4.
void C_Open_by::Adopt_program(int64_t row) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Own_list_shown || row < 0 || row >= Known_programs.Count()) return;
    St_extension_app__C_Open_by s;
    s.Extension = Extension;
    s.Multiselect = Multiselect;
    St_application_assoc__C_Open_by app;
    app.Program = Known_programs.Get(row);
    s.Applications.Append(app);
    // The empty section Prepare added stays: it is written as a bare header, which the reader drops.
    Sections.Append(s);
    Current_section = static_cast<int32_t>(Sections.Count() - 1);
    Own_list_shown = true;
    Fill_list();
    View->Set_first_visible_line(0);
    View->Clear_selection();
    View->Set_row_selected(true, 0);
    View->Set_current_line(0);
    // Needs Own_list_shown and the current line set above; before that it would return without
    // filling the edits.
    Show_application();
    Update_controls();
}

void C_Open_by::Add_program(const Str& program) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Current_section < 0 || program.Empty()) return;
    St_application_assoc__C_Open_by app;
    app.Program = program;
    // The two boxes are read before the selection moves to the new row, as they may be refilled
    // from another application then. Name, parameters and limits keep the defaults of the record.
    app.Is_default = Default_box->Checked();
    app.Dont_wait = Dont_wait_box->Checked();
    Applications_array apps = Current_applications().Copy();
    apps.Append(app);
    Set_current_applications(apps);
    // In the known-programs mode the list switches to the section's own
    // applications, as when a known program is picked: rows and
    // applications then correspond again.
    Own_list_shown = true;
    Fill_list();
    const int64_t last = View->Item_count() - 1;
    View->Clear_selection();
    View->Set_row_selected(true, last);
    View->Set_current_line(last);
    // The new application sits in the last row, which was just made the current line that
    // Order_applications works from. It may end up in row 0, so Show_application follows and reads
    // the current line afresh.
    Order_applications();
    Show_application();
    Update_controls();
}

void C_Open_by::Select_another() {
    const Ref<C_Select_app> picker = Make<C_Select_app>(registry);
    picker->Programs = Known_programs.Copy();
    const Str answer = picker->Run_modal(Ref_of(this));
    // The choice is copied out before the picker is disposed of; it is used only when the dialog
    // was answered with "OK".
    const Str chosen = picker->Chosen_program;
    Ref_dispose_now(picker);
    if (answer == "OK") Add_program(chosen);
}

void C_Open_by::Delete_selected() {
    const int64_t row = Selected_row();
    Applications_array apps = Current_applications().Copy();
    if (!Own_list_shown || row < 0 || row >= apps.Count()) return;
    apps.Delete_range(row, 1);
    Set_current_applications(apps);
    // The row goes from the view as well as from the array, which keeps the two aligned without a
    // refill. When the last application is deleted the list stays empty in this mode; the known
    // programs come back only when On_show decides anew.
    View->Delete_row(row);
    View->Clear_selection();
    Update_controls();
}

void C_Open_by::Save_sections() {
    if (File_path.Empty()) return;
    if (!Write_associations(Sections, File_path)) Message(KX_OPEN_BY_TEXT("Can_not_store") + File_path);
}

// Passes the application of the current line to the extension's colour group and writes the file
// at once. Other edits still pending in Sections are saved with it, and CANCEL does not take them
// back.
void C_Open_by::Apply_to_color_group() {
    KX_NULL_RETURN();
    if (Current_section < 0 || !Own_list_shown) return;
    const int64_t row = View->Current_line();
    if (row < 0 || row >= Current_applications().Count()) return;
    const Host_ref main = Host_of(Main_window);
    kx_assoc::Apply_to_color_group(Sections, Current_section, Current_applications().Get(row), Extension.View(),
                                   main->Extension_color_groups());
    Save_sections();
}

void C_Open_by::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const C_Control* s = event_sender.Get();
    if (s == For_all_button.Get()) {
        Apply_to_color_group();
    } else if (s == Save_button.Get()) {
        Save_sections();
    } else if (s == Ok_button.Get()) {
        Save_sections();
        Close_with("OK");
    } else if (s == Cancel_button.Get()) {
        Close_with("CANCEL");
    } else if (s == Sel_button.Get()) {
        Select_another();
    } else if (s == Delete_button.Get()) {
        Delete_selected();
    } else if (s == Open_settings_button.Get()) {
        // The main window and the folder are fetched before closing, because Release_fields clears
        // Main_window. The dialog closes with an empty answer, neither "OK" nor "CANCEL", and
        // unsaved edits are not written.
        const Host_ref main = Host_of(Main_window);
        const Str folder = Path_dir(File_path);
        Close_with(Str());
        if (!main.Is_null() && !folder.Empty()) main->Open_path_in_tab(folder, false);
    } else {
        C_Dialog_common::On_click();
    }
}

void C_Open_by::On_mouse_down() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() != View.Get() || Own_list_shown) return;
    const int64_t row = View->Row_at_y(View->Mouse_position().y);
    // A press outside the rows picks nothing. A press on a row adopts the program at once, so by
    // the time of a double click the list is already the section's own, and On_double_click can
    // confirm it if a row is still selected.
    if (row >= 0 && row < View->Item_count()) Adopt_program(row);
}

void C_Open_by::On_double_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == View.Get()) {
        if (Own_list_shown && Selected_row() >= 0) Ok_button->Click();
        return;
    }
    C_Dialog_common::On_double_click();
}

bool C_Open_by::Is_control_disabled() {
    KX_NULL_RETURN(false);
    const C_Control* s = event_sender.Get();
    const bool none = View->Item_count() == 0 || Selected_row() < 0;
    if (s == Ok_button.Get()) return none;
    // Deleting works on the section's own applications only, so a selected known program enables
    // OK but not this button.
    if (s == Delete_button.Get()) return none || !Own_list_shown;
    return false;
}

bool C_Open_by::Is_control_hidden() {
    KX_NULL_RETURN(false);
    // Upper-casing lets one comparison match both the labels, named "max_files" and "min_files",
    // and the edits, named "MAX_FILES" and "MIN_FILES".
    const Str name = Str_upper(event_sender->name.View());
    return !Multiselect && (name == "MIN_FILES" || name == "MAX_FILES");
}

bool C_Open_by::Is_column_hidden(const Str& name) {
    KX_NULL_RETURN(false);
    // The options describe one application of the section, so their column shows only while such a
    // row is selected.
    return name == "COL_OPTIONS" && !(Own_list_shown && Selected_row() >= 0);
}
