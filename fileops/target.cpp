/*
 * Lets the user choose the folders a copy or move goes to, and keeps such choices as named targets
 * in the settings. Init builds the controls once; On_show sets them back for each run according to
 * Mode. OK goes through Ok_pressed, which either accepts at once or starts a look in a job; the
 * timer then polls Take_look until the job has ended. Both ways end in Accept, which saves the
 * named target if asked and closes the dialog. The job, its path and its row belong together:
 * Ok_pressed sets them and Stop_look clears them.
 */
#include "fileops/target.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/settings/config.h"
#include "base/text/field_escape.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "content/settings_root.h"
#include "draw/paint_tabs.h"
#include "gui/menu.h"
#include "listing/path_is_dir.h"
#include "panel/computer.h"
#include "panel/directory.h"
#include "panel/panel_host.h"

KX_DEFINE(C_Target)

namespace {

const Str& Text(int64_t id) { return Ui_text(id); }

// The names of a section's values, sorted byte by byte.
std::vector<std::string> Sorted_names(const Ref<C_Config>& section) {
    // Delete_menu_text numbers its lines by this order and On_menu finds the name by that number,
    // so both must take their names from here.
    DynAStr names;
    section->Value_names(names);
    std::vector<std::string> out;
    for (int64_t i = 0; i < names.Count(); ++i) out.emplace_back(names.Get(i).View());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

namespace {

// A folder whose name begins or ends with a blank or a control character is
// escaped whole, so the trim of the stored value can't shorten it.
std::string Target_field(std::string_view folder) {
    // The cast matters where char is signed: a byte of a UTF-8 character would be negative, hence
    // below 33, and "é" at an edge would pass for a control character.
    const auto edge = [](char c) { return static_cast<unsigned char>(c) < 33; };
    if (!folder.empty() && (edge(folder.front()) || edge(folder.back()))) return "%" + Percent_encode(folder);
    return Field_encode(folder, "\"");
}

}  // namespace

Str Named_target_value(const Str& target_1, const Str& target_2, const Str& target_3) {
    // Both quotes are written even for empty rows, so that each folder keeps its place: "/a", ""
    // and "/c" give `/a""/c`.
    const std::string whole = Target_field(target_1.View()) + "\"" + Target_field(target_2.View()) + "\"" +
                              Target_field(target_3.View());
    return Str_trim(whole);
}

DynAStr Named_target_folders(const Str& value) {
    DynAStr out;
    std::string_view rest = value.View();
    for (int i = 0; i < 3; ++i) {
        // The third field takes all that is left, further quotes included. When a quote is
        // missing, `rest` becomes empty, so a value of just `/a` still gives three entries, the
        // last two read from an empty text.
        const size_t quote = i < 2 ? rest.find('"') : std::string_view::npos;
        const std::string_view field = rest.substr(0, quote);
        out.Append(Str(Field_decode(field)));
        rest = quote == std::string_view::npos ? std::string_view() : rest.substr(quote + 1);
    }
    return out;
}

void C_Target::Init() {
    C_Dialog_common::Init();
    if (Is_null_object()) return;
    const Ref<C_Form> self = Ref_of(this);
    Add_column("COL_1A", 3, New_sizes_col());
    Dir_dialog = New_dir_dialog(self, "DIALOG_DIR");
    Permanent_box = New_checkbox(self, "CREATE_PERMANENT", Text(Ui_id("Targets_select", "MakePermanent")));
    Name_label = New_control<C_Label>(self, "LABEL_NAME");
    Permanent_box->Set_width(340);
    Name_label->Set_text(Text(Ui_id("Targets_select", "Name")));
    Name_label->Set_width(40);
    Name_edit = New_edit(self, "EDIT_NAME");
    Name_edit->Set_width(150);
    const int64_t labels[] = {Ui_id("Targets_select", "Target_1"), Ui_id("Targets_select", "Target_2"),
                              Ui_id("Targets_select", "Target_3")};
    const int64_t browse[] = {Ui_id("Targets_select", "Browse1"), Ui_id("Targets_select", "Browse2"),
                              Ui_id("Targets_select", "Browse3")};
    // Pointers to the members let one loop fill the separately named fields; the order of each
    // array is the row order.
    Ref<C_Label>* label_fields[] = {&Target_label_1, &Target_label_2, &Target_label_3};
    Ref<C_Combo>* box_fields[] = {&Target_box_1, &Target_box_2, &Target_box_3};
    Ref<C_Button>* browse_fields[] = {&Browse_button_1, &Browse_button_2, &Browse_button_3};
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        // Is_column_hidden knows the second and third of these columns by name, so the names must
        // change in both places.
        Add_column(Str("COL_TARGET_" + n), 3, New_sizes_col());
        *label_fields[i] = New_control<C_Label>(self, Str("LABEL_TARGET_" + n));
        (*label_fields[i])->Set_text(Text(labels[i]));
        *box_fields[i] = New_combo(self, Str("TARGET_" + n), Str());
        (*box_fields[i])->Set_width(250);
        (*box_fields[i])->Set_editable(true);
        *browse_fields[i] = New_button(self, Str("BROWSE_" + n), Text(browse[i]));
    }
    Add_column("COL_BOTTOM", 4, New_sizes_col());
    Ok_button = New_button(self, "OK", Text(Ui_id("Rename_files_directories", "OK")));
    Ok_button->Make_default();
    Cancel_button = New_button(self, "CANCEL", Text(Ui_id("Rename_files_directories", "Cancel")));
    Cancel_button->Make_cancel();
    Delete_button = New_button(self, "DELETE_TARGET", Text(Ui_id("Targets_select", "Delete")));
    Add_column("COL_1", 4, New_sizes_col());
    Start_paused_box = New_checkbox(self, "START_PAUSED", Text(Ui_id("Targets_select", "Start_paused")));
    Skip_temp_box = New_checkbox(self, "SKIP_TEMP", Text(Ui_id("Copy_move_operations", "Skip_temp_files")));
    Add_column("COL_WAIT", 4, New_sizes_col());
    Wait_label = New_control<C_Label>(self, "LABEL_WAIT");
    Wait_label->Set_width(520);
    // Starts disabled: Ok_pressed enables it when an OK has to wait, and Stop_look disables it
    // again.
    Wait_timer = New_timer_disabled(self, "TIMER_WAIT", 20);
    Set_size(0, 560, 0);
    Set_caption(Text(Ui_id("Targets_select", "Copy_files_caption")));
    Fit_height();
    // Measured here already, because a move run does not update it: when the first run is a move,
    // On_show still has a height to place the dialog by.
    Copy_height = Bounds().height;
}

void C_Target::Release_fields() {
    // The job is told to stop before its handle is dropped, since it can't be reached afterwards.
    // The base class's fields go last, the reverse of Init.
    Ok_look.Request_stop();
    Ok_look = Job<bool>();
    Wait_timer = Ref<C_Timer>();
    Target_label_1 = Target_label_2 = Target_label_3 = Name_label = Wait_label = Ref<C_Label>();
    Browse_button_1 = Browse_button_2 = Browse_button_3 = Ok_button = Cancel_button = Delete_button = Ref<C_Button>();
    Permanent_box = Start_paused_box = Skip_temp_box = Ref<C_Checkbox>();
    Name_edit = Ref<C_Edit>();
    Target_box_1 = Target_box_2 = Target_box_3 = Ref<C_Combo>();
    Dir_dialog = Ref<C_Dialog_dir>();
    Main_window = Weak<C_Form>();
    C_Dialog_common::Release_fields();
}

// Rows count from 1. Any other number gives an empty reference, which Browse tests for.
Ref<C_Combo> C_Target::Box(int64_t row) {
    switch (row) {
    case 1: return Target_box_1;
    case 2: return Target_box_2;
    case 3: return Target_box_3;
    default: return Ref<C_Combo>();
    }
}

Str C_Target::Section_name() {
    KX_NULL_RETURN(Str());
    // Copies and moves keep separate lists, so Mode must be set before a target is saved, listed
    // or deleted.
    return Str(Mode.Text() + "_TARGETS");
}

DynAStr C_Target::Tab_folders() {
    KX_NULL_RETURN(DynAStr());
    DynAStr folders;
    const Host_ref host = Host_of(Main_window);
    if (host.Is_null()) return folders;
    const Ref<C_Paint_tabs> tabs = host->Tab_strip();
    if (tabs.Is_null()) return folders;
    for (int64_t i = 0; i < tabs->Objects.Count(); ++i) {
        // The tab strip's object is locked for the time of use; a tab whose object is gone or is
        // no folder view gives nothing. Two tabs on one folder append it twice.
        const Ref<C_Directory> view = Ref_cast<C_Directory>(tabs->Objects.Get(i)).Lock();
        // The Computer view lists volumes: nothing goes into it.
        if (view.Is_null() || !Ref_cast<C_Computer>(view).Is_null()) continue;
        folders.Append(view->Get_path());
    }
    return folders;
}

void C_Target::On_show() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const bool move = Mode.View() == "MOVE";
    Set_caption(Text(move ? Ui_id("Targets_select", "Move_files_caption") : Ui_id("Targets_select", "Copy_files_caption")));
    Target_label_1->Set_text(Text(move ? Ui_id("Targets_select", "Target_move") : Ui_id("Targets_select", "Target_1")));
    // Labels size to their text: one width keeps the boxes in line.
    for (const Ref<C_Label>& label : {Target_label_1, Target_label_2, Target_label_3}) label->Set_width(60);
    // The controls live on from run to run, so what must not carry over is reset here.
    // Start_paused_box is left as it was.
    Permanent_box->Set_checked(false);
    Name_edit->Set_text(Str());
    // A look left from a run that was closed while waiting must not accept this one.
    Stop_look();
    Wait_label->Set_text(Str());
    const DynAStr folders = Tab_folders();
    for (int64_t row = 1; row <= 3; ++row) {
        Box(row)->Set_items(folders);
        Box(row)->Set_item_index(-1);
    }
    C_Dialog_common::On_show();
    Update_controls();
    Fit_height();  // a move hides two rows
    if (!move) Copy_height = Bounds().height;
    // Placed by the copy layout's height in both modes, the first target box
    // stays where the last run had it, and it takes the typing whatever held
    // the focus when the last run ended.
    if (centre_over_owner && !owner.Is_null()) Centre_over(owner, Copy_height);
    Focus_control(Target_box_1);
}

bool C_Target::Is_column_hidden(const Str& name) {
    KX_NULL_RETURN(false);
    // The label's text is the only state of the wait row: empty means hidden. Whoever changes it
    // must have the layout worked out again, as Say_wait does.
    if (name == "COL_WAIT") return Wait_label->Text().Empty();
    return Mode.View() == "MOVE" && (name == "COL_TARGET_2" || name == "COL_TARGET_3");
}

bool C_Target::Ok_enabled() {
    KX_NULL_RETURN(false);
    for (int64_t row = 1; row <= 3; ++row) {
        // A selected entry counts without a look at the disk. Typed text must be a full path:
        // "docs" does not enable OK, "/home/docs" does if it is a folder.
        if (Box(row)->Item_index() >= 0) return true;
        // A folder typed in counts once it names an existing folder (the
        // check never waits on a slow mount).
        const Str typed = Box(row)->Read_text();
        if (typed.View().starts_with("/") && C_Path_is_dir::Path_is_dir(typed)) return true;
    }
    return false;
}

bool C_Target::Is_control_disabled() {
    KX_NULL_RETURN(false);
    // The sender is the control being asked about, not one that was clicked.
    const QX9_object* c = event_sender.Get();
    if (c == Name_label.Get() || c == Name_edit.Get()) return !Permanent_box->Checked();
    // A typed folder whose look has not answered keeps OK: it waits for the look.
    if (c == Ok_button.Get()) return !Ok_enabled() && Look_row() == 0;
    return false;
}

Str C_Target::Target_text(int64_t row) {
    KX_NULL_RETURN(Str());
    return Box(row)->Read_text();
}

bool C_Target::Start_paused() {
    KX_NULL_RETURN(false);
    return Start_paused_box->Checked();
}

DynAStr C_Target::Chosen_targets() {
    KX_NULL_RETURN(DynAStr());
    DynAStr out;
    // Empty rows are dropped, so a position in the result is not a row number: "/a", "" and "/c"
    // give two entries, "/c" being the second.
    const int64_t rows = Mode.View() == "MOVE" ? 1 : 3;
    for (int64_t row = 1; row <= rows; ++row)
        if (!Target_text(row).Empty()) out.Append(Target_text(row));
    return out;
}

bool C_Target::Save_named_target() {
    KX_NULL_RETURN(false);
    const Str typed = Name_edit->Text();
    // Checked before the section is opened, so a refused name leaves the settings untouched.
    if (typed.View().find('\\') != std::string_view::npos) {
        Message(Text(Ui_id("Targets_select", "Backslash_can_not")));
        return false;
    }
    const Ref<C_Config> section = C_Config::Open_write(Str(kSettings_root), false, Section_name());
    DynAStr names;
    section->Value_names(names);
    // A name of blanks alone is empty after the trim and gets a number like one left out.
    Str name = Str_trim(typed.View());
    if (name.Empty()) {
        std::vector<std::string> taken;
        for (int64_t i = 0; i < names.Count(); ++i) taken.emplace_back(names.Get(i).View());
        // The lowest number not in use: with "0", "1" and "3" stored, the new target is called
        // "2".
        int64_t n = 0;
        while (std::find(taken.begin(), taken.end(), std::to_string(n)) != taken.end()) ++n;
        name = Str(std::to_string(n));
    }
    section->Write_str(name, Named_target_value(Target_text(1), Target_text(2), Target_text(3)));
    section->Close();
    return true;
}

Str C_Target::Delete_menu_text() {
    KX_NULL_RETURN(Str());
    const Ref<C_Config> section = C_Config::Open_read(Str(kSettings_root), false, Section_name());
    const std::vector<std::string> names = Sorted_names(section);
    std::string text;
    // Names and values may hold anything: each shows as one caption line.
    for (size_t i = 0; i < names.size(); ++i)
        text += std::to_string(i) + ":" +
                C_Menu::Caption_from_name(names[i] + ": " + section->Read_str(Str(names[i])).Text()).Text() + "\r\n";
    section->Close();
    // The other item names are digits only, so "ALL" can't clash with them: a target that is
    // itself called "ALL" is still deleted by its number.
    text += "-\r\nALL:" + Text(Ui_id("Targets_select", "Crear_all")).Text() + " " +
            Text(Mode.View() == "COPY" ? Ui_id("Targets_select", "Copy_operation") : Ui_id("Targets_select", "Move_operation"))
                .Text();
    return Str(text);
}

void C_Target::On_menu() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str item = menu_item_name;  // the sender may still be the button that opened the menu
    const Ref<C_Config> section = C_Config::Open_write(Str(kSettings_root), false, Section_name());
    // Read and sorted again, as the menu carries only positions. An item that matches no position
    // deletes nothing.
    const std::vector<std::string> names = Sorted_names(section);
    if (item.View() == "ALL") {
        for (const std::string& n : names) section->Delete_value(Str(n));
    } else {
        for (size_t i = 0; i < names.size(); ++i)
            if (item.View() == std::to_string(i)) section->Delete_value(Str(names[i]));
    }
    section->Close();
}

void C_Target::Browse(int64_t row) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Ref<C_Combo> box = Box(row);
    if (box.Is_null()) return;
    Dir_dialog->Start_folder = box->Read_text();
    if (!Dir_dialog->Execute()) return;
    const Str folder = Dir_dialog->Chosen_folder;
    // A folder already in the list is selected rather than added a second time. Selecting by index
    // is what makes Ok_enabled count the row without a check.
    int64_t index = box->Index_of(folder);
    if (index < 0) index = box->Add(folder);
    box->Set_item_index(index);
}

void C_Target::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str event = Event_name();
    const std::string_view name = event.View();
    if (name == "CANCEL") {
        // A look an OK waited for is not wanted now: nothing is copied.
        Stop_look();
        Say_wait(Str());
        Close_with(Str("CANCEL"));
    } else if (name == "OK") {
        Ok_pressed();
    } else if (name == "BROWSE_1" || name == "BROWSE_2" || name == "BROWSE_3") {
        // The last character is the row: "BROWSE_2" gives '2' - '0' = 2.
        Browse(name.back() - '0');
    } else if (name == "DELETE_TARGET") {
        Popup_menu(Delete_menu_text());
    } else {
        C_Dialog_common::On_click();
    }
}

void C_Target::Accept() {
    // When the name is refused, the dialog stays open so that it can be corrected. The box is read
    // now, so after a wait its present state counts, not the one when OK was pressed.
    if (Permanent_box->Checked() && !Save_named_target()) return;
    Close_with(Str("OK"));
}

void C_Target::Say_wait(const Str& text) {
    // The timer and the buttons may come here with nothing to change; the layout is then left
    // alone.
    if (Wait_label->Text() == text) return;
    Wait_label->Set_text(text);
    Update_controls();
    Fit_height();
}

void C_Target::Stop_look() {
    // Also called when no look is running. Dropping the handle is what ends Ok_waiting, so a late
    // answer finds nobody to act on it.
    Ok_look.Request_stop();
    Ok_look = Job<bool>();
    Ok_look_path = Str();
    Ok_look_row = 0;
    Wait_timer->Set_enabled(false);
}

void C_Target::Ok_pressed() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Ok_waiting()) return;  // the OK given before still waits: it acts once the look answers
    if (Ok_enabled()) {
        Say_wait(Str());
        Accept();
        return;
    }
    // A typed folder whose look has not answered: the OK waits for it.
    const int64_t row = Look_row();
    // The path and row are kept as they are at the press, for Take_look to compare with the box
    // later. With row 0 there is nothing to wait for and the press does nothing.
    if (row != 0) {
        const Str typed = Box(row)->Read_text();
        Ok_look_path = typed;
        Ok_look_row = row;
        Ok_look = C_Path_is_dir::Look_in_job(typed);
        Say_wait(Str("Waiting for " + typed.Text() + " to answer..."));
        Wait_timer->Set_enabled(true);
        return;
    }
}

int64_t C_Target::Look_row() {
    const int64_t rows = Mode.View() == "MOVE" ? 1 : 3;
    for (int64_t row = 1; row <= rows; ++row) {
        const Str typed = Box(row)->Read_text();
        // What the answer is does not matter here, only whether it is known already. The first
        // such row is returned, so one look runs at a time.
        bool is_dir = false;
        if (typed.View().starts_with("/") && !C_Path_is_dir::Known_now(typed, is_dir)) return row;
    }
    return 0;
}

void C_Target::Take_look() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (!Ok_waiting() || !Ok_look.Is_ended()) return;
    // Stays false when the job ended without a result, which is then reported as not a folder.
    bool is_dir = false;
    for (const Job_result<bool>& r : Ok_look.Take_all()) is_dir = r.value;
    // Path and comparison are taken before Stop_look, which clears both the path and the row.
    const Str path = Ok_look_path;
    const bool same = Box(Ok_look_row)->Read_text() == path;
    Stop_look();
    // Typed anew while it ran: the answer is not the target's now, and the
    // OK given for the old one is not given for it.
    if (!same) {
        Say_wait(Str());
        return;
    }
    if (!is_dir) {
        Say_wait(Str("Not a folder: " + path.Text()));
        return;
    }
    Say_wait(Str());
    Accept();
}

void C_Target::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // Other timers' events belong to the base class and are passed on.
    if (event_sender.Get() == Wait_timer.Get()) {
        Take_look();
        return;
    }
    C_Dialog_common::On_timer();
}
