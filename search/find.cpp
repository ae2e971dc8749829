/*
 * Builds the file-search window, sizes it to the current zoom and turns its events into actions.
 * Init creates the controls row by row and then fills in their texts; On_show measures them again
 * through Apply_zoom before the window is used. Clicks, changes and timer ticks are told apart by
 * comparing event_sender with the control fields, and the rules for disabled and hidden controls
 * are asked the same way. The OK click just arms Timer_start, whose ticks start the search and
 * then carry it on while Searching is set. Closing stops a running search and hides the window, so
 * the object and its criteria last until the next show.
 */
#include "search/find.h"

#include <algorithm>

#include "base/settings/config.h"
#include "base/system/volumes.h"
#include "gui/native/qx9_form.h"
#include "listing/path_is_dir.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "base/text/ui_texts.h"
#include "draw/colors.h"
#include "panel/panel_host.h"
#include "search/options_find.h"

KX_DEFINE(C_Find)

namespace {

constexpr const char* kSwitch_icon = "10D80UBR80BRD80";

// Every key used through this macro is looked up in the "Find_files" group of the interface texts.
#define FIND_TEXT(key) Ui_text(Ui_id("Find_files", key))

// A folder on a mount that may wait is looked at again this often while the
// window asks (its last answer stands meanwhile).
constexpr int64_t kFolder_look_again_ms = 3000;

// The width of the widest caption the label may show, in its print now.
double Widest_caption(const Ref<C_Label>& label, std::initializer_list<const char*> keys) {
    // Measuring needs the captions really set on the label, so the shown one is kept here and put
    // back at the end; an early return in between would leave a wrong caption.
    const Str shown = label->Read_text();
    double widest = 0;
    for (const char* key : keys) {
        label->Set_text(Ui_text("Find_files", key));
        widest = std::max(widest, C_QX9_form::Control_text_width(label->native_handle));
    }
    label->Set_text(shown);
    return widest;
}

// What a row column's controls need side by side: their widths and the gaps.
double Row_width_needed(C_Form& form, const char* column) {
    const Column_id h = form.Column_handle(column);
    // Starts from a margin of 2 and adds 4 after each control. A row with a 150 wide combo and a
    // stretching edit needs 2 + 154 + 64 = 220.
    double w = 2;
    for (int64_t k = 0; k < C_QX9_form::Column_control_count(h); ++k) {
        const Ref<C_Control> c = Ref_cast<C_Control>(C_QX9_form::Column_control(h, k));
        // Hidden controls take no room, so the answer depends on what is shown at the time of the
        // call.
        if (c.Is_null() || !c->Is_visual() || C_QX9_form::Is_control_hidden(c->native_handle)) continue;
        w += (c->Can_stretch && c->Stretch ? 60.0 : c->Width()) + 4;  // one that stretches takes what is left
    }
    return w;
}

}  // namespace

// The order matters: Set_texts writes to labels, combos and the table without testing them, so all
// four build steps must have run before it.
void C_Find::Init() {
    C_Form_common::Init();
    // The base Init can leave the object null; building controls on it must not go on then.
    if (Is_null_object()) return;
    Build_where();
    Build_what();
    Build_when_and_found();
    Build_buttons();
    Set_texts();
    Set_search_running(false);
}

// None of the control calls names a row, so their order after each Add_column matters; moving a
// line can move its control to another row.
void C_Find::Build_where() {
    const Ref<C_Form> self = Ref_of<C_Form>(this);
    Add_column("COL_WHERE", 3, New_sizes_col());
    // The dash is a placeholder: Set_texts replaces the items of this combo, of Date_from and of
    // Direction with translated ones.
    Search_in = New_combo(self, "SEARCH_IN", "-");
    Search_in->Set_width(150);
    Browse_button = New_button(self, "BROWSE", "Browse");
    Path_search_in = New_edit(self, "PATH_SEARCH_IN");
    Path_search_in->Set_stretch(true);
    St_sizes_col__C_Form rec = New_sizes_col();
    rec.size = 23;
    Add_column("COL_RECURSIVE", 3, rec);
    Subdirs = New_checkbox(self, "SUBDIRS", FIND_TEXT("Subdirs"));
    Subdirs->Set_width(200);
    Subdirs->Set_checked(true);
    Files_only = New_checkbox(self, "FILES_ONLY", FIND_TEXT("Files_only"));
    Files_only->Set_width(140);
    Files_only->Set_checked(true);
    // On_change keeps the two boxes of this group from being checked together, yet lets both be
    // unchecked, which then asks for neither kind alone.
    Files_only->Set_group(1);
    Dirs_only = New_checkbox(self, "DIRS_ONLY", FIND_TEXT("DirsOnly"));
    Dirs_only->Set_width(140);
    Dirs_only->Set_group(1);
    for (const Ref<C_Checkbox>& b : {Subdirs, Files_only, Dirs_only}) b->Set_font_size(9);
}

void C_Find::Build_what() {
    const Ref<C_Form> self = Ref_of<C_Form>(this);
    St_sizes_col__C_Form what = New_sizes_col();
    what.spacing = 180;
    what.flag1 = 1;
    Add_column("COL_WHAT", 3, what);
    Set_column_arrangement(5);
    Label_file_like = New_control<C_Label>(self, "LABEL_FILE_LIKE");
    File_name_pattern = New_edit(self, "FILE_NAME_PATTERN");
    // Created disabled; Show_switch enables it when a criterion turns back to its positive form,
    // and On_timer turns it off again on its first tick.
    Timer_enter = New_timer_disabled(self, "TIMER_ENTER", 10);
    Switch_like = C_Paint_turtle::Create_in_form(self, "SWITCH_LIKE_UNLIKE", kSwitch_icon);
    Label_path_mask = New_control<C_Label>(self, "LABEL_PATH_MASK");
    Label_path_mask->Set_text(FIND_TEXT("and_path_mask_is"));
    Path_mask = New_edit(self, "PATH_MASK");
    Switch_path = C_Paint_turtle::Create_in_form(self, "SWITCH_PATH_MASK", kSwitch_icon);
    Label_3 = New_control<C_Label>(self, "LABEL_3");
    Label_3->Set_text(FIND_TEXT("AndNotPresentInDir"));
    Dir_check_present = New_edit(self, "DIR_CHECK_PRESENT");
    Browse_check = C_Paint_turtle::Create_in_form(self, "BROWSE_DIR_TO_CHECK", "27R33(D 5LL5LL5LL5  B U20RR)3");
    Hints_box = C_Paintbox::Create_in_form(self, "P_HINTS", "");
    Hints_box->Set_height(16);
    St_sizes_col__C_Form color = New_sizes_col();
    color.size = 60;
    // Nested in COL_WHAT, so the colour box shares the height that Apply_zoom gives to the
    // criteria rows.
    color.parent = "COL_WHAT";
    Add_column("COL_COLOR", 1, color);
    Color_box = C_Paintbox::Create_in_form(self, "PAINTBOX_COLOR", "");
    Color_box->Set_stretch(true);
}

void C_Find::Build_when_and_found() {
    const Ref<C_Form> self = Ref_of<C_Form>(this);
    St_sizes_col__C_Form row = New_sizes_col();
    row.size = 28;
    Add_column("COL_CONTAINING", 3, row);
    Containing_text = New_checkbox(self, "CONTAINING_TEXT", FIND_TEXT("Containing_text"));
    Containing_text->Set_width(140);
    Text_pattern = New_edit(self, "TEXT_PATTERN");
    Text_pattern->Set_stretch(true);
    Add_column("COL_WHEN", 3, row);
    And_date = New_checkbox(self, "AND_DATE", FIND_TEXT("And_date_is_from"));
    And_date->Set_width(140);
    Date_from = New_combo(self, "DATE_FROM", "-");
    Year_select = New_control<C_Date>(self, "YEAR_SELECT");
    Spacer = C_Paintbox::Create_in_form(self, "PAINTBOX_1", "");
    Spacer->Set_size(10, 1);
    And_size = New_checkbox(self, "AND_SIZE", FIND_TEXT("andSize"));
    Combo_sign = New_combo(self, "COMBO_SIGN", " >\r\n <");
    Combo_sign->Set_width(30);
    Size_to_check = New_combo(self, "SIZE_TO_CHECK",
                              "1 KB\r\n10 KB\r\n100 KB\r\n1 MB\r\n10 MB\r\n100MB\r\n1 GB\r\n10 GB\r\n100 GB\r\n1 TB\r\n"
                              "10 TB\r\n100 TB");
    Add_column("COL_FOUND", 0, New_sizes_col());
    Found_table = C_Paint_table::Create_in_form(self, "PAINT_FOUND", "VHF");
    Found_table->Set_stretch(true);
    Dialog_dir = New_dir_dialog(self, "DIALOG_DIR");
}

void C_Find::Build_buttons() {
    const Ref<C_Form> self = Ref_of<C_Form>(this);
    St_sizes_col__C_Form row = New_sizes_col();
    row.size = 28;
    Add_column("COL_BUTTONS", 4, row);
    Set_column_arrangement(4);
    Ok_button = New_button(self, "OK", FIND_TEXT("Find"));
    Set_default_button(Ok_button);
    // Armed by the OK click. On_timer uses this one timer both to start the search and to drive
    // it, choosing by Searching.
    Timer_start = New_timer_disabled(self, "TIMER_START", 20);
    Cancel_button = New_button(self, "CANCEL", FIND_TEXT("Stop"));
    Reset_button = New_button(self, "RESET", FIND_TEXT("Reset"));
    Direction_label = New_label(self, FIND_TEXT("Search_dir"));
    Direction = New_combo(self, "DIRECTION", "-");
    Direction->Set_width(120);
    Progress = New_progress(self, "PROGRESS");
    Progress->Set_max(100);
    Progress->Set_stretch(true);
    Options = C_Paint_turtle::Create_in_form(self, "OPTIONS", "25 45A 30 D(5 RR10 75A 5 75A 10RR)12");
    Options->Set_size(18, 18);
    // The same nine controls that have a rule in Is_control_disabled; a control given a rule there
    // belongs in this list too.
    for (const Ref<C_Control>& c : std::initializer_list<Ref<C_Control>>{
             Browse_button, Path_search_in, Text_pattern, Date_from, Combo_sign, Size_to_check, Ok_button,
             Cancel_button, Reset_button})
        disable_rule_controls.Append(c);
    // Likewise the three controls that Is_control_hidden has a rule for.
    for (const Ref<C_Control>& c : std::initializer_list<Ref<C_Control>>{Browse_button, Path_search_in, Year_select})
        hide_rule_controls.Append(c);
}

// Running work is asked to stop before its handles are dropped, and the control references go
// before the base class releases its own fields.
void C_Find::Release_fields() {
    job_.Request_stop();
    job_ = Job<Find_record>();
    folder_look_.Request_stop();
    folder_look_ = Job<bool>();
    Search_in = Date_from = Combo_sign = Size_to_check = Direction = Ref<C_Combo>();
    Browse_button = Ok_button = Cancel_button = Reset_button = Ref<C_Button>();
    Path_search_in = File_name_pattern = Path_mask = Dir_check_present = Text_pattern = Ref<C_Edit>();
    Subdirs = Files_only = Dirs_only = Containing_text = And_date = And_size = Ref<C_Checkbox>();
    Label_file_like = Label_path_mask = Label_3 = Direction_label = Ref<C_Label>();
    Timer_enter = Timer_start = Ref<C_Timer>();
    Switch_like = Switch_path = Browse_check = Options = Ref<C_Paint_turtle>();
    Hints_box = Color_box = Spacer = Ref<C_Paintbox>();
    Year_select = Ref<C_Date>();
    Found_table = Ref<C_Paint_table>();
    Dialog_dir = Ref<C_Dialog_dir>();
    Progress = Ref<C_Progress>();
    Rows.Clear();
    Failed_archives.Clear();
    Failed_archive_programs.Clear();
    C_Form_common::Release_fields();
}

void C_Find::Set_texts() {
    KX_NULL_RETURN();
    const Ref<C_Form> main = Main_window.Lock();
    if (!main.Is_null()) {
        const St_rect r = main->Bounds();
        // Placed from the middle of the main window and a third of its height above its top, but
        // not above 0. A main window at x 100, y 600, 1000 wide and 900 high gives 600, 300; with
        // y 200 the result of -100 becomes 0.
        Set_position(0, r.x + r.width / 2, std::max(0.0, r.y - r.height / 3));
    }
    Set_caption(FIND_TEXT("Find_files_caption"));
    Label_file_like->Set_text(FIND_TEXT("Where_file_name_like"));
    // The position in this list is the meaning: index 0 is the search in a given folder, and the
    // rules for hiding the path and for disabling OK test for it.
    DynAStr scopes;
    scopes.Append(FIND_TEXT("Search_in"));
    scopes.Append(FIND_TEXT("Search_any_tab"));
    scopes.Append(FIND_TEXT("Search_all_disks"));  // the mounted volumes
    Search_in->Set_items(scopes);
    // The order counts here as well: Is_control_hidden compares the chosen index with
    // kPeriod_select_year to show the year control.
    DynAStr periods;
    for (const char* k : {"Any_time", "Today", "Yesterday", "Last_week", "This_month", "This_year", "Sel_year"})
        periods.Append(Ui_text("Find_files", k));
    Date_from->Set_items(periods);
    DynAStr orders;
    for (const char* k : {"Newer_1st", "Elder_1st", "ABC", "ZYX", "Shorter_1st", "Longer_1st", "Random"})
        orders.Append(Ui_text("Find_files", k));
    Direction->Set_items(orders);
    // Emptied first, so that a further call does not add the four columns a second time.
    Found_table->Columns.Clear();
    Found_table->Add_column(FIND_TEXT("Filename"), 0, 200);
    Found_table->Add_column(FIND_TEXT("Directory"), 0, 250);
    Found_table->Add_column(FIND_TEXT("Modify_date"), 0, 100);
    Found_table->Add_column(FIND_TEXT("Size"), 2, 70);
    Found_table->Set_virtual_rows(true);
    Combo_sign->Set_item_index(0);
    Size_to_check->Set_item_index(0);
}

// Works in a fixed order: fonts first, then heights and widths measured in those fonts, then the
// window size summed from the results. A measurement moved ahead of the font loop would still
// describe the old print.
void C_Find::Apply_zoom() {
    KX_NULL_RETURN();
    const double z = Host_of(Main_window)->Zoom_scale();
    Found_table->Set_line_height(16 * z);
    Found_table->Set_font_name("Arial");
    Found_table->Set_font_size(10 * z);
    // The columns grow and shrink with the print, keeping the widths the user gave them.
    if (z > 0 && z != Columns_zoom) {
        // Scales by the ratio of the new zoom to the one last applied. From zoom 1 to 1.5 a 200
        // wide column becomes 300, and one the user drew out to 240 becomes 360.
        for (int64_t k = 0; k < Found_table->Columns.Count(); ++k)
            Found_table->Set_column_width(Found_table->Columns.Get(k).Width * z / Columns_zoom, k);
        // Remembered as the base of the next ratio; without it each show would scale the columns
        // again.
        Columns_zoom = z;
    }
    for (int64_t i = 0; i < controls.Count(); ++i) {
        const Ref<C_Control> c = controls.Get(i);
        // The table has its own font size and line height from above.
        if (c.Get() == Found_table.Get()) continue;
        // The cast gives null for anything but a check box, so check boxes get the smaller print
        // of 8 and the rest 10, times the zoom.
        c->Set_font_size(Ref_cast<C_Checkbox>(c).Is_null() ? 10 * z : 8 * z);
    }
    // Three rows of criteria and the hint line; a row as high as its print needs.
    double row = 0;
    for (const Ref<C_Control>& c : std::initializer_list<Ref<C_Control>>{Label_file_like, Label_path_mask, Label_3,
                                                                        File_name_pattern, Path_mask, Dir_check_present})
        row = std::max(row, C_QX9_form::Control_fit_height(c->native_handle));
    // All six take the height of the tallest, so that each label stays level with its edit.
    for (const Ref<C_Control>& c : std::initializer_list<Ref<C_Control>>{Label_file_like, Label_path_mask, Label_3,
                                                                        File_name_pattern, Path_mask, Dir_check_present})
        c->Set_height(row);
    // The largest of three estimates wins: a fixed minimum of 102, one by zoom, and one by the
    // measured row. At zoom 1.5 with a row of 30 these are 102, 108 and 3 * 32 + 24 = 120, so the
    // column gets 120.
    Set_column_height("COL_WHAT", std::max({3 * 26.0 + 16 + 8, 72 * z, 3 * (row + 2) + 16 + 8}));
    for (const Ref<C_Button>& b : {Ok_button, Cancel_button, Reset_button, Browse_button})
        b->Set_width(1.2 * C_QX9_form::Control_text_width(b->native_handle) + 10);
    // The label keeps the width of its first print: a larger one would cut its text.
    Direction_label->Set_width(C_QX9_form::Control_text_width(Direction_label->native_handle) + 4);
    // A larger print needs taller rows, wider check boxes and a wider label
    // slot beside the criteria, or their captions are cut.
    const double rows = std::max(1.0, z);
    for (const auto& [column, height] : {std::pair<const char*, double>{"COL_WHERE", 28}, {"COL_RECURSIVE", 23},
                                         {"COL_CONTAINING", 28}, {"COL_WHEN", 28}, {"COL_BUTTONS", 28}})
        Set_column_height(column, height * rows);
    const std::pair<Ref<C_Checkbox>, double> boxes[] = {{Subdirs, 200},        {Files_only, 140}, {Dirs_only, 140},
                                                        {Containing_text, 140}, {And_date, 140},  {And_size, 0}};
    // The listed number is the least width; a 0, as for And_size, leaves the measured width alone
    // to decide.
    for (const auto& [box, least] : boxes) box->Set_width(std::max(least, C_QX9_form::Control_fit_width(box->native_handle)));
    const std::pair<Ref<C_Combo>, double> combos[] = {
        {Search_in, 150}, {Combo_sign, 30}, {Direction, 120}, {Date_from, 0}, {Size_to_check, 0}};
    for (const auto& [combo, least] : combos)
        combo->Set_width(std::max(least, C_QX9_form::Control_fit_width(combo->native_handle)));
    // The first two labels change caption when their switch is clicked, so room is kept for the
    // longer form and a click needs no new layout. Label_3 has one caption and is measured as it
    // stands.
    const double labels = std::max({Widest_caption(Label_file_like, {"Where_file_name_like", "Where_file_name_unlike"}),
                                    Widest_caption(Label_path_mask, {"and_path_mask_is", "and_path_mask_is_not"}),
                                    C_QX9_form::Control_text_width(Label_3->native_handle)});
    Set_column_spacing("COL_WHAT", std::max(180.0, labels + 6));
    // The window widens to the widest row (never narrows: the user's size stands).
    double needed = 0;
    // COL_WHAT is left out because its labels and edits stand in a spaced arrangement, not side by
    // side; its width is worked out separately below. The control widths set above must already be
    // in place.
    for (const char* column : {"COL_WHERE", "COL_RECURSIVE", "COL_CONTAINING", "COL_WHEN", "COL_BUTTONS"})
        needed = std::max(needed, Row_width_needed(*this, column));
    // With labels of 174 or less this comes to 60 + 180 + 60 + 30 = 330.
    needed = std::max(needed, 60 + std::max(180.0, labels + 6) + 60 + 30);  // colour box, labels, an edit, its button
    // And to the rows' heights, with room for a few found rows.
    double high = 40 + 6 * 16 * z;
    for (const char* column : {"COL_WHERE", "COL_RECURSIVE", "COL_WHAT", "COL_CONTAINING", "COL_WHEN", "COL_BUTTONS"})
        high += Column_height(column) + 4;
    // One dimension that is too small is enough to resize; the maximum then keeps the other as the
    // user left it.
    if (Client_width() < needed || Client_height() < high)
        Set_client_size(0, std::max(Client_width(), needed), std::max(Client_height(), high));
}

// Runs on each show of the same object, so the zoom, the folder colour and the settings are taken
// afresh, since they may have changed while the window was hidden.
void C_Find::On_show() {
    KX_NULL_RETURN();
    Status_text = Str();
    // A scope chosen earlier is kept; the first one is set only when nothing is selected.
    if (Search_in->Item_index() < 0) Search_in->Set_item_index(0);
    Focus_control(File_name_pattern);
    File_name_pattern->Select_all();
    Apply_zoom();
    Show_folder_color();
    const Ref<C_Config> cfg = C_Config::Open_read("Kestrel", false, "Find");
    Translations = Str_trim(cfg->Read_str("Translations").View());
    Use_translations = cfg->Read_bool("Use_translations");
    Translations_in_files = cfg->Read_bool("Translations_in_files");
    C_Form_common::On_show();
}

void C_Find::On_theme_changed() {
    KX_NULL_RETURN();
    C_Form_common::On_theme_changed();
    // Colours the window sets itself come after the base class has applied the theme, so they are
    // not overwritten by it.
    Show_folder_color();
    Update_criteria_labels();
}

// A message box over the window wears the main window's colours, as the
// main window's own boxes do; the form is asked directly (colours are any
// form's business). A main window that never took colours leaves the box's own.
void C_Find::Prepare_message_box(const Ref<C_Form>& message_form) {
    KX_NULL_RETURN();
    const Ref<C_Form> main = Main_window.Lock();
    if (main.Is_null() || !main->colors_set) return;
    message_form->Set_colors(main->foreground_color, main->background_color);
}

void C_Find::Save_settings() {
    KX_NULL_RETURN();
    const Ref<C_Config> cfg = C_Config::Open_write("Kestrel", false, "Find");
    // The field itself is changed too, so the window goes on with the same upper-case text that is
    // stored.
    Translations = Str_upper(Translations.View());
    cfg->Write_str("Translations", Translations);
    cfg->Write_bool("Use_translations", Use_translations);
    cfg->Write_bool("Translations_in_files", Translations_in_files);
    // The main window's typed-letter translation reads them again on its next use.
    Host_of(Main_window)->Drop_find_translations();
}

// Answers for the control in event_sender, not for the window. A control without a rule here
// counts as enabled.
bool C_Find::Is_control_disabled() {
    KX_NULL_RETURN(false);
    const C_Control* c = event_sender.Get();
    if (c == Browse_button.Get() || c == Path_search_in.Get() || c == Reset_button.Get()) return Searching;
    if (c == Cancel_button.Get()) return !Searching;
    if (c == Combo_sign.Get() || c == Size_to_check.Get()) return !And_size->Checked();
    if (c == Date_from.Get()) return !And_date->Checked();
    if (c == Text_pattern.Get()) return !Containing_text->Checked();
    if (c == Ok_button.Get()) {
        if (Searching) return true;
        // A text to look for that is more than blanks is enough by itself, so OK is enabled before
        // the folder and the name pattern are considered. The order of these tests is therefore
        // part of the rule.
        if (Containing_text->Checked() && !Str_trim(Text_pattern->Read_text().View()).Empty()) return false;
        // Only the first scope uses the typed folder; the others go on to the name test without
        // looking at it.
        if (Search_in->Item_index() == 0 && Search_folder_missing()) return true;
        if (File_name_pattern->Read_text().Empty()) return true;
        // Reached with an empty or all-blank text. Empty disables OK, while blanks pass here,
        // since this test does not trim.
        if (Containing_text->Checked() && Text_pattern->Read_text().Empty()) return true;
        return false;
    }
    return false;
}

// Called while deciding whether OK is enabled, so it must not wait on a slow mount. There the look
// runs in a job, and the answer comes from folder_known_: -1 not known yet, 0 missing, 1 present.
bool C_Find::Search_folder_missing() {
    const Str path = Path_search_in->Read_text();
    if (path.Empty()) return true;
    // A local folder (or a server root, known by its text) is looked at at once.
    if (!May_block(path.View()) || path.View().starts_with("smb://")) return !C_Path_is_dir::Path_is_dir(path);
    const int64_t now = Job_clock_ms();
    if (path != folder_looked_) {
        folder_look_.Request_stop();  // a look still queued ends at once
        folder_look_ = Job<bool>();
        folder_looked_ = path;
        folder_known_ = -1;
        // Set back by the full interval so that a new path is looked at in this very call: with
        // now at 10000 the start becomes 7000, and the test below finds 3000 passed.
        folder_look_started_ms_ = now - kFolder_look_again_ms;
    }
    // While a job exists no second one is started. Its result is collected by a later call, and
    // the finished job is dropped so that another look can follow.
    if (!folder_look_.Is_null()) {
        Job_budget budget(1);
        folder_look_.Drain(budget, [&](Job_result<bool>& r) { folder_known_ = r.value ? 1 : 0; });
        if (folder_look_.Is_finished()) folder_look_ = Job<bool>();
    } else if (now - folder_look_started_ms_ >= kFolder_look_again_ms) {
        // The interval counts from the start of the last look, not from its answer; until the new
        // answer arrives folder_known_ keeps the old one.
        folder_look_ = C_Path_is_dir::Look_in_job(path);
        folder_look_started_ms_ = now;
    }
    // Not known yet counts as not missing, so OK is not held back by a folder whose look is still
    // under way.
    return folder_known_ == 0;
}

bool C_Find::Is_control_hidden() {
    KX_NULL_RETURN(false);
    const C_Control* c = event_sender.Get();
    // The path and its button belong to the first scope alone.
    if (c == Browse_button.Get() || c == Path_search_in.Get()) return Search_in->Item_index() != 0;
    if (c == Year_select.Get()) return Date_from->Item_index() != kPeriod_select_year;
    return false;
}

// Shows one criterion's state: a true flag means the plain form, false the negated one, which gets
// its own colour on both label and icon so that it stands out. The last argument picks which pair
// of captions is used.
void C_Find::Show_switch(bool flag, const Ref<C_Label>& label, const Ref<C_Paint_turtle>& sw, bool name_switch) {
    const Host_ref host = Host_of(Main_window);
    const int64_t color = flag ? System_color(5) : host->Theme_fore_color(Color_value(0xff0000ff));
    label->Set_text_color(color);
    sw->Set_icon_color(color);
    Str caption;
    if (name_switch) caption = Ui_text("Find_files", flag ? "Where_file_name_like" : "Where_file_name_unlike");
    else caption = Ui_text("Find_files", flag ? "and_path_mask_is" : "and_path_mask_is_not");
    if (label->Read_text() != caption) label->Set_text(caption);
    // Going back to the plain form also arms Timer_enter, whose tick calls Update_criteria_labels
    // after this click has been handled.
    if (flag) Timer_enter->Set_enabled(true);
}

void C_Find::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const C_Control* c = event_sender.Get();
    if (c == Ok_button.Get()) {
        // The search is not started inside the click: the timer's tick calls Start_search once
        // this handler has returned.
        Timer_start->Set_enabled(true);
    } else if (c == Cancel_button.Get()) {
        Stop_search();
    } else if (c == Reset_button.Get()) {
        Reset_clicked();
    } else if (c == Browse_button.Get()) {
        Browse_into(Path_search_in);
        Show_folder_color();
    } else if (c == Browse_check.Get()) {
        Browse_into(Dir_check_present);
    } else if (c == Switch_like.Get()) {
        Name_like = !Name_like;
        Show_switch(Name_like, Label_file_like, Switch_like, true);
    } else if (c == Switch_path.Get()) {
        Path_mask_is = !Path_mask_is;
        Show_switch(Path_mask_is, Label_path_mask, Switch_path, false);
    } else if (c == Options.Get()) {
        Open_options();
    } else {
        // A click on any other control is the base class's business, and Update_controls is
        // skipped for it; the branches above all fall through to that call.
        C_Form_common::On_click();
        return;
    }
    Update_controls();
}

void C_Find::Browse_into(const Ref<C_Edit>& edit) {
    Dialog_dir->Start_folder = edit->Read_text();
    // A cancelled dialog leaves the edit's text as it was.
    if (Dialog_dir->Execute()) edit->Set_text(Dialog_dir->Chosen_folder);
}

void C_Find::Open_options() {
    const Ref<C_Options_find> d = Make<C_Options_find>(registry);
    // Owner and owner are two different fields, and both are set before the dialog runs.
    d->Owner = Ref_of(this);
    d->owner = Ref_of<C_Form>(this);
    d->Run_modal(Ref_of<C_Form>(this));
    // Run_modal returns when the dialog is closed, so it can be disposed of here; each opening
    // makes a new one.
    Ref_dispose_now(d);
}

// Is_control_disabled disables Reset during a search, so the results cleared here are not being
// filled at the same time. The typed folder and the text to look for are not touched.
void C_Find::Reset_clicked() {
    Search_in->Set_item_index(0);
    Subdirs->Set_checked(true);
    And_date->Set_checked(false);
    Containing_text->Set_checked(false);
    Status_text = Str();
    Clear_results();
    File_name_pattern->Set_text(Str());
    Path_mask->Set_text(Str());
    Dir_check_present->Set_text(Str());
    Level_count = 0;
    Show_status();
}

void C_Find::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const C_Control* c = event_sender.Get();
    if (c == Timer_enter.Get()) {
        // Turned off first, which makes it a single delayed call rather than a repeating one.
        Timer_enter->Set_enabled(false);
        Update_criteria_labels();
        return;
    }
    if (c == Timer_start.Get()) {
        // The same timer has two roles: a tick outside a search starts one, a tick during a search
        // advances it.
        if (Searching) Search_tick();
        else Start_search();
        return;
    }
    C_Form_common::On_timer();
}

bool C_Find::On_close_query() {
    KX_NULL_RETURN(true);
    // Stopped before hiding, so that no search goes on behind a window the user has closed.
    if (Searching) Stop_search();
    Hide();
    return false;  // the window object stays for the next use
}

void C_Find::On_change() {
    KX_NULL_RETURN();
    const C_Control* c = event_sender.Get();
    if (c == Path_search_in.Get()) Show_folder_color();
    // A check-box group: checking one unchecks the others (both may be unchecked).
    if (c == Files_only.Get() && Files_only->Checked()) Dirs_only->Set_checked(false);
    // Unchecking the other box may bring a change event of its own, but that box is then unchecked
    // and fails its test, so the two cannot keep switching each other.
    if (c == Dirs_only.Get() && Dirs_only->Checked()) Files_only->Set_checked(false);
    // The boxes for size, date and text decide which fields are enabled, and the scope and period
    // combos which are shown, so the rules are applied again after each change.
    Update_controls();
}
