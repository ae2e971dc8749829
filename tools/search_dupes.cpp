/*
 * Searches the chosen folders for files that belong together as duplicates and lists them in a
 * table from which they can be shown, opened, renamed or deleted. The search, the file checks, the
 * rename and the program lookup run as jobs; their answers are drained in timer ticks, where the
 * rows and controls are changed. Results holds one flat list: each group is a separator record
 * without a path followed by its files, all with the same Group_id, and painting, removal and
 * selection rely on that layout. Results_view, Finished and Paused together decide which columns
 * and buttons show. One timer starts and polls the search, the other serves the row actions.
 */
#include "tools/search_dupes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/files/files.h"
#include "base/system/os_calls.h"
#include "base/text/ui_text_ids.h"
#include "draw/canvas.h"
#include "draw/colors.h"
#include "fileops/delete.h"
#include "fileops/journalled_acts.h"
#include "panel/directory.h"
#include "fileops/rename.h"
#include "tools/tool_host.h"

KX_DEFINE(C_Search_dupes)

namespace {

const Str& Text(const char* key) { return Ui_text(Ui_find("Search_dupes_dialog", key)); }

std::string_view Name_part(std::string_view path) { return kx_dupes::Name_of(path); }
std::string_view Folder_part(std::string_view path) { return kx_dupes::Dir_of(path); }

// The lower-case extension without its dot ("" when none).
std::string Extension_of(std::string_view path) {
    // Only the last dot counts and the result is lower case, so "a.TAR.GZ" gives "gz". A leading
    // dot counts too: ".profile" gives "profile".
    const std::string_view name = Name_part(path);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : Str_lower(name.substr(dot + 1)).Text();
}

// Two paths of one folder whose names differ only in letter case.
bool Same_but_letter_case(std::string_view a, std::string_view b) {
    // The folders must match byte for byte and only the names are folded: "/a/X.txt" and
    // "/a/x.TXT" match, "/A/x" and "/a/x" do not. Two identical paths match as well.
    return Folder_part(a) == Folder_part(b) && Str_lower(Name_part(a)) == Str_lower(Name_part(b));
}

// True when the folder holds an entry of exactly this name (letter case counts).
bool Name_listed(const std::string& folder, std::string_view name) {
    // Reads the real directory entries, because a stat would also succeed for a differently cased
    // name where the file system ignores case. An empty folder means the current one, and a folder
    // that can't be opened counts as not holding the name.
    DIR* d = kx_os::Opendir(folder.empty() ? std::string(".") : folder);
    if (d == nullptr) return false;
    bool found = false;
    while (const struct dirent* e = kx_os::Readdir(d))
        if (name == e->d_name) {
            found = true;
            break;
        }
    kx_os::Closedir(d);
    return found;
}

// The kind character the delete window takes for a delete mode.
Str Delete_kind(std::string_view mode) {
    // RECYCLE has no case of its own: it falls through to the empty kind, as does a mode unknown
    // here.
    if (mode == "PERMANENTLY") return Str("*");
    if (mode == "WIPE") return Str("#");
    if (mode == "NULL") return Str("-");
    return Str();
}

constexpr int64_t kDelete_key = 46;
constexpr int64_t kF2_key = 113;
// Used twice: as the timer's interval once a search runs, and as the shortest time between two
// updates of the table's row count.
constexpr int64_t kRows_update_ms = 100;

}  // namespace

// ---- Rows without a window.

int64_t Dupes_group_start(const Dupes_rows& rows, int64_t r) {
    // Works because the rows of a group lie next to each other. The row found is the group's
    // separator, and r must be a valid row.
    const int64_t group = rows.Get(r).Group_id;
    while (r > 0 && rows.Get(r - 1).Group_id == group) --r;
    return r;
}

// The row returned is the last one of the group itself, not the one after it, so a group has end -
// start + 1 rows.
int64_t Dupes_group_end(const Dupes_rows& rows, int64_t r) {
    const int64_t group = rows.Get(r).Group_id;
    while (r + 1 < rows.Count() && rows.Get(r + 1).Group_id == group) ++r;
    return r;
}

void Dupes_remove_row(Dupes_rows& rows, int64_t r) {
    if (r < 0 || r >= rows.Count()) return;
    // With a separator at row 4 and files at 5 to 7, e - s is 3 and only row r goes. With files at
    // 5 and 6 it is 2, so rows 4 to 6 all go, since a single file left is no duplicate.
    const int64_t s = Dupes_group_start(rows, r), e = Dupes_group_end(rows, r);
    // The separator and at least two files must stay, or the group goes whole.
    if (e - s > 2)
        rows.Delete_range(r, 1);
    else
        rows.Delete_range(s, e - s + 1);
}

// Builds one menu entry per delete mode and marks the current one with ",checked". The ids come
// back in On_menu as the chosen item's name, and the mode strings are the ones Delete_kind
// compares, so a change here must be made in those places too.
Str Dupes_delete_menu_text(const Str& mode) {
    struct Item {
        const char* id;
        const char* mode;
        const char* key;
    };
    static constexpr Item kItems[] = {{"TO_RECYCLE", "RECYCLE", "Del_to_recycle_bin"},
                                      {"DEL_PERMAN", "PERMANENTLY", "Del_permanently"},
                                      {"DEL_WIPE", "WIPE", "Del_wipe_perm"},
                                      {"DEL_NULL", "NULL", "Del_nullify"}};
    std::string text;
    for (const Item& i : kItems) {
        if (!text.empty()) text += "\r\n\r\n";
        text += i.id;
        if (mode.View() == i.mode) text += ",checked";
        text += ":" + Text(i.key).Text();
    }
    return Str(text + "\r\n");
}

// The texts must stay in the order of the columns set in Apply_texts: number, name, size, path.
// Numbers start at 1 and count separators too, so the first file of the first group shows 2. A
// size of 0 is left blank.
DynAStr Dupes_row_texts(const Dupes_rows& rows, int64_t r) {
    const St_file__C_Sorted_files& f = rows.Get(r);
    DynAStr out;
    out.Append(Str(std::to_string(r + 1)));
    out.Append(Str(Name_part(f.Path.View())));
    out.Append(f.Size == 0 ? Str() : Str(std::to_string(f.Size)));
    out.Append(Str(Folder_part(f.Path.View())));
    return out;
}

// ---- The window.

void C_Search_dupes::Init() {
    C_Form_common::Init();
    if (Is_null_object()) return;
    // The controls must exist before Apply_texts, which fills the option list and the table's
    // columns.
    Build_window();
    Apply_texts();
}

void C_Search_dupes::Build_window() {
    Build_folder_column();
    Build_button_column();
    Build_result_column();
    Set_caption(Text("SearchDupes"));
    Set_size(0, 700, 600);
}

void C_Search_dupes::Build_folder_column() {
    const Ref<C_Form> self = Ref_of(this);
    Add_column("COL_DIRS", 0, New_sizes_col());
    Dirs_label = New_control<C_Label>(self, "LABEL_1");
    Dirs_label->Set_text(Text("ListDirs"));
    Add_button = New_button(self, "B_ADD", Text("Add"));
    Dir_dialog = New_dir_dialog(self, "DIALOG_DIR");
    Directories = New_listbox(self, "DIRECTORIES", false);
    Directories->Set_stretch(true);
    Search_options = New_combo(self, "SEARCH_OPTIONS", Str());
    disable_rule_controls.Append(Search_options);
}

void C_Search_dupes::Build_button_column() {
    const Ref<C_Form> self = Ref_of(this);
    Add_column("COL_BUTTONS", 4, New_sizes_col());
    Start_button = New_button(self, "B_START", Text("Start"));
    Pause_button = New_button(self, "B_PAUSE", Text("Pause"));
    Run_button = New_button(self, "B_RUN", Text("Run"));
    Options_button = C_Paint_turtle::Create_in_form(self, "OPTIONS", "25 45A 30 D(5 RR10 75A 5 75A 10RR)12");
    Options_button->Set_size(20, 20);
    Hints = C_Paintbox::Create_in_form(self, "P_HINTS", "");
    Hints->Set_stretch(true);
    Close_button = New_button(self, "B_CLOSE", Text("Close"));
    Cancel_button = New_button(self, "CANCEL", Text("Cancel"));
    Cancel_button->Make_cancel();
    // These lists go with Is_control_hidden and Is_control_disabled, which decide by comparing the
    // sender with these controls. Cancel has no case in the disabling rule, so that rule leaves it
    // enabled.
    for (const Ref<C_Control>& c : {Ref<C_Control>(Start_button), Ref<C_Control>(Pause_button),
                                    Ref<C_Control>(Run_button), Ref<C_Control>(Cancel_button)}) {
        disable_rule_controls.Append(c);
        hide_rule_controls.Append(c);
    }
    hide_rule_controls.Append(Close_button);
    hide_rule_controls.Append(Hints);
}

void C_Search_dupes::Build_result_column() {
    const Ref<C_Form> self = Ref_of(this);
    Add_column("COL_RESULTS", 0, New_sizes_col());
    // Both timers are created switched off. The first is turned on by Start_clicked and drives the
    // search; the second is turned on when a delete, rename or open leaves an answer to wait for.
    Timer_running = New_timer_disabled(self, "TIMER_RUNNING", 10);
    Check_timer = New_timer_disabled(self, "TIMER_CHECK", 250);
    Found_label = New_control<C_Label>(self, "LABEL_3");
    Found_label->Set_text(Text("ListFound"));
    Table_found = C_Paint_table::Create_in_form(self, "TABLE_FOUND", "VHF");
    Table_found->Set_stretch(true);
    Progress = New_progress(self, "PROGRESS");
    hide_rule_controls.Append(Progress);
}

void C_Search_dupes::Release_fields() {
    // The search and the check ask Go_on while they work, so a stop request ends them early. The
    // rename and open jobs have no such test: their handles are just let go.
    search_.Request_stop();
    check_.Request_stop();
    search_ = Job<std::vector<kx_dupes::File>>();
    check_ = Job<Checked>();
    rename_ = Job<Renamed>();
    open_ = Job<Opened>();
    Dirs_label = Ref<C_Label>();
    Add_button = Start_button = Pause_button = Run_button = Close_button = Cancel_button = Ref<C_Button>();
    Dir_dialog = Ref<C_Dialog_dir>();
    Directories = Ref<C_Listbox>();
    Search_options = Ref<C_Combo>();
    Options_button = Ref<C_Paint_turtle>();
    Hints = Ref<C_Paintbox>();
    Timer_running = Check_timer = Ref<C_Timer>();
    Found_label = Ref<C_Label>();
    Table_found = Ref<C_Paint_table>();
    Progress = Ref<C_Progress>();
    Results.Clear();
    C_Form_common::Release_fields();
}

void C_Search_dupes::On_theme_changed() {
    KX_NULL_RETURN();
    C_Form_common::On_theme_changed();
    Take_colors();
}

void C_Search_dupes::Take_colors() {
    const Tool_host_ref host = Tool_host_of(Main_window);
    Set_colors(host->Theme_fore_color(Color_value(0xff000000)),
               host->Theme_back_color(Color_average(Color_value(0xff404040), Color_value(0xff00ffff))));
}

void C_Search_dupes::Apply_texts() {
    KX_NULL_RETURN();
    Take_colors();
    // The position of an option is the search mode: Start_clicked takes the selected index as
    // Mode, 0 to 2. Items added or moved here change what a choice means to the search.
    Search_options->Set_items_text(Text("Option1") + "\r\n" + Text("Option2") + "\r\n" + Text("Option3"));
    Table_found->Set_columns_text(Text("NN") + ":30R\r\n" + Text("Name") + ":200\r\n" + Text("Size") + "\r\n" +
                                  Text("Path") + ":400");
    Search_options->Set_item_index(0);
    // The table holds no texts of its own: On_paint_table supplies them for the row being painted,
    // so a change in Results needs just a new row count and a repaint.
    Table_found->Set_virtual_rows(true);
    Apply_zoom();
    const Ref<C_Form> main = Main_window.Lock();
    // The left edge goes to the middle of the main window: with Left 100 and Width 800 that is
    // 500. The tops are aligned.
    if (!main.Is_null()) Set_position(0, main->Left() + main->Width() / 2, main->Top());
}

void C_Search_dupes::Apply_zoom() {
    KX_NULL_RETURN();
    // Computed from the base size of 10 each time, not from the present font size, so repeated
    // activations don't add up. A scale of 1.5 gives 15.
    const double size = 10 * Tool_host_of(Main_window)->Zoom_scale();
    for (const Ref<C_Control>& c : controls) c->Set_font_size(size);
}

void C_Search_dupes::On_activate() {
    KX_NULL_RETURN();
    C_Form_common::On_activate();
    // Picks up a zoom that was changed in the main window while this one was in the background.
    Apply_zoom();
}

void C_Search_dupes::On_show() {
    KX_NULL_RETURN();
    C_Form_common::On_show();
    // Goes back to the folder list, which also makes Start usable again after a finished search.
    // The records stay in Results until Run_search clears them; here the table is just told to
    // show no rows.
    Results_view = false;
    Table_found->Set_row_count(0);
    Update_controls();
}

bool C_Search_dupes::On_close_query() {
    KX_NULL_RETURN(false);
    Results_view = false;
    Finished = false;
    Stop_requested = true;
    search_.Request_stop();
    Hide();
    return true;  // handled here: the window and its folder list stay
}

// ---- Which controls show.

bool C_Search_dupes::Is_column_hidden(const Str& name) {
    KX_NULL_RETURN(false);
    // The folder column and the result column take turns, so the window shows one of them at a
    // time beside the buttons.
    if (name.View() == "COL_DIRS") return Results_view;
    if (name.View() == "COL_RESULTS") return !Results_view;
    return C_Form_common::Is_column_hidden(name);
}

bool C_Search_dupes::Is_control_hidden() {
    KX_NULL_RETURN(false);
    // The sender is the control being asked about. While a search runs, Pause, Run and Cancel take
    // the place of Start and Close; before and after it the exchange is reversed.
    const C_Control* c = event_sender.Get();
    const bool running = Results_view && !Finished;
    if (c == Start_button.Get() || c == Close_button.Get()) return running;
    if (c == Pause_button.Get() || c == Run_button.Get() || c == Cancel_button.Get()) return !running;
    if (c == Progress.Get()) return Finished;
    if (c == Hints.Get()) return !Results_view;
    return false;
}

bool C_Search_dupes::Is_control_disabled() {
    KX_NULL_RETURN(false);
    const C_Control* c = event_sender.Get();
    const bool running = Results_view && !Finished;
    if (c == Search_options.Get()) return running;
    // Start needs at least one folder. It also stays disabled after a search has finished, because
    // Results_view remains set until the window is shown anew.
    if (c == Start_button.Get()) return Directories->Item_count() == 0 || Results_view;
    if (c == Pause_button.Get()) return !Results_view || Paused || Finished;
    // During a search Run means "go on", so it is enabled just while paused, the opposite of
    // Pause.
    if (c == Run_button.Get()) return Results_view && !Paused;
    return false;
}

// ---- Events.

void C_Search_dupes::On_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str event = Event_name();
    const std::string_view name = event.View();
    if (name == "OPTIONS") {
        Popup_menu(Dupes_delete_menu_text(Delete_mode));
    } else if (name == "B_ADD") {
        // With exactly one folder listed the picker opens there. Otherwise it opens at the folder
        // chosen last, which is stored below after each successful choice.
        if (Directories->Item_count() == 1) Dir_dialog->Start_folder = Directories->Item(0, 0);
        if (Dir_dialog->Execute()) {
            Add_folder(Dir_dialog->Chosen_folder);
            Dir_dialog->Start_folder = Dir_dialog->Chosen_folder;
        }
    } else if (name == "B_START" || name == "B_RUN") {
        // Run shares the start's path: Start_clicked lifts the pause, and with the results already
        // showing it begins no new search.
        Start_clicked();
    } else if (name == "B_PAUSE") {
        Paused = true;
        search_.Request_pause(true);
        Update_controls();
    } else if (name == "CANCEL") {
        // This is a request: the run ends when Poll_search sees the job finished. Stop_requested
        // then suppresses the closing message, and the groups found so far stay in the table.
        Stop_requested = true;
        search_.Request_stop();
    } else if (name == "B_CLOSE") {
        if (!Finished) {
            Stop_requested = true;
            search_.Request_stop();
        }
        Hide();
    }
    C_Form_common::On_click();
}

void C_Search_dupes::Start_clicked() {
    Paused = false;
    Stop_requested = false;
    search_.Request_pause(false);
    // An index of -1, no choice, becomes mode 0. The value matters to a new search alone: one that
    // is merely resumed keeps the mode that Run_search copied into its job.
    Mode = std::clamp<int64_t>(Search_options->Item_index(), 0, 2);
    Update_controls();
    if (!Results_view) Timer_running->Set_interval(10);  // the search starts at the next tick
    Timer_running->Set_enabled(true);
}

void C_Search_dupes::On_menu() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // One handler for the three menus of this window. Choosing a delete mode deletes nothing; it
    // is stored and used by the next Delete_selected.
    const std::string_view item = menu_item_name.View();
    if (item == "EXCLUDE_DIR") Exclude_folder();
    else if (item == "DEL") Delete_selected();
    else if (item == "REN") Rename_selected();
    else if (item == "TO_RECYCLE") Delete_mode = "RECYCLE";
    else if (item == "DEL_PERMAN") Delete_mode = "PERMANENTLY";
    else if (item == "DEL_WIPE") Delete_mode = "WIPE";
    else if (item == "DEL_NULL") Delete_mode = "NULL";
}

void C_Search_dupes::On_mouse_up() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    C_Form_common::On_mouse_up();
    if (Mouse_button() != 2) return;
    if (event_sender.Get() == Directories.Get() && Directories->First_selected() >= 0)
        Popup_menu("EXCLUDE_DIR:" + Text("Exclude"));
    else if (event_sender.Get() == Table_found.Get() && Selected_row() >= 0)
        Popup_menu("DEL:" + Text("Del_file") + "\tDELETE\r\nREN:" + Text("Ren_file") + "\tF2\r\n");
}

bool C_Search_dupes::On_key_down() {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    const int64_t key = key_info.key_code;
    // A separator row can be selected and passes the test on Selected_row below. It is
    // Delete_selected and Rename_selected that turn it away, since it has no path. The base class
    // gets the key in either case.
    if (event_sender.Get() == Directories.Get() && key == kDelete_key && Directories->First_selected() >= 0)
        Exclude_folder();
    else if (event_sender.Get() == Table_found.Get() && Selected_row() >= 0) {
        if (key == kDelete_key) Delete_selected();
        if (key == kF2_key) Rename_selected();
    }
    return C_Form_common::On_key_down();
}

void C_Search_dupes::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == Timer_running.Get()) {
        Timer_tick();
        return;
    }
    if (event_sender.Get() == Check_timer.Get()) {
        Check_pending();
        Take_renames();
        Take_open();
        return;
    }
    C_Form_common::On_timer();
}

void C_Search_dupes::On_select() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    C_Form_common::On_select();
    if (event_sender.Get() != Table_found.Get()) return;
    // With nothing selected the index is -1, and the code counts on Get answering a record with an
    // empty path for it. A separator is skipped by the same test.
    const Str path = Results.Get(Selected_row()).Path;
    if (!path.Empty()) Show_in_main_window(path);
}

void C_Search_dupes::On_double_click() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    C_Form_common::On_double_click();
    if (event_sender.Get() == Table_found.Get()) Open_row_file();
}

void C_Search_dupes::On_paint_table() {
    KX_NULL_RETURN();
    C_Form_common::On_paint_table();
    if (event_sender.Get() != Table_found.Get()) return;
    const int64_t row = Table_found->Paint_state.Painted_row;
    // A negative row has no record in Results to take texts from.
    if (row < 0) return;
    Table_found->Row_texts = Dupes_row_texts(Results, row);
    Paint_row_colors();
}

// Rows with a file take the main window's folder and extension colours.
void C_Search_dupes::Paint_row_colors() {
    C_Paint_table& t = *Table_found;
    if (t.Canvas.Is_null()) return;
    C_Canvas& cv = *t.Canvas;
    const int64_t row = t.Paint_state.Painted_row;
    const St_file__C_Sorted_files& f = Results.Get(row);
    if (f.Path.Empty()) return;
    const Tool_host_ref host = Tool_host_of(Main_window);
    // The name and path cells get the ground of the file's folder, so files of one folder can be
    // told at a glance within and across groups.
    cv.Fill_color = host->Dir_color(Str(Folder_part(f.Path.View())));
    cv.Pen_color = f.Path.View().back() == '/' ? host->Dir_color(f.Path)
                                               : host->Extension_color_of(Extension_of(f.Path.View()));
    // Written for selected and unselected rows alike, so that bold set for one row can't carry
    // over to the next.
    cv.Font->Bold = t.Is_row_selected(row) ? 1 : 0;
}

void C_Search_dupes::On_paint_item() {
    KX_NULL_RETURN();
    C_Form_common::On_paint_item();
    if (event_sender.Get() != Table_found.Get()) return;
    C_Paint_table& t = *Table_found;
    const int64_t row = t.Paint_state.Painted_row;
    const St_file__C_Sorted_files& f = Results.Get(row);
    // The text pass, over each cell's fill: a bar along the top of a group's separator.
    if (t.Canvas.Is_null() || t.Paint_state.Paint_pass || row < 0 || !f.Path.Empty()) return;
    // The separator is the first row of its group, so the row above it belongs to another group. A
    // row that has its own group above it is not the group's top and gets no bar.
    if (row > 0 && Results.Get(row - 1).Group_id == f.Group_id) return;
    C_Canvas& cv = *t.Canvas;
    // The pen colour is put back afterwards, since the canvas is shared with the rest of the
    // painting.
    const int64_t pen = cv.Pen_color;
    cv.Pen_color = Color_value(0xff800000);
    Rect bar = t.Paint_state.Cell_rect;
    bar.height = 4;
    cv.Rectangle(bar);
    cv.Pen_color = pen;
}

// ---- The search.

void C_Search_dupes::Add_folder(const Str& folder) {
    KX_NULL_RETURN();
    if (folder.Empty()) return;
    Directories->Add(folder);
    // Start depends on the number of folders, so the controls must be looked at again after each
    // change of the list; Exclude_folder does the same.
    Update_controls();
}

DynAStr C_Search_dupes::Folders() {
    KX_NULL_RETURN(DynAStr());
    DynAStr out;
    for (int64_t i = 0; i < Directories->Item_count(); ++i) out.Append(Directories->Item(i, 0));
    return out;
}

void C_Search_dupes::Exclude_folder() {
    const int64_t i = Directories->First_selected();
    if (i >= 0) Directories->Delete(i);
    Update_controls();
}

void C_Search_dupes::Timer_tick() {
    // The first tick after Start switches to the results and starts the job, with the timer off
    // until that is done; it then goes on at the slower polling pace. Later ticks poll, and the
    // timer stops itself once the search is over.
    if (!Results_view) {
        Timer_running->Set_enabled(false);
        Results_view = true;
        Finished = false;
        Progress->Set_position(0);
        Update_controls();
        Run_search();
        Timer_running->Set_interval(kRows_update_ms);
        Timer_running->Set_enabled(true);
        return;
    }
    Poll_search();
    if (!Searching()) Timer_running->Set_enabled(false);
}

void C_Search_dupes::Run_search() {
    KX_NULL_RETURN();
    // An earlier job is told to stop before its handle is replaced. Its rows go, and with them the
    // pending deletes, whose group numbers refer to those rows.
    search_.Request_stop();
    Results.Clear();
    pending_.clear();
    Last_message = Str();
    Set_row_count();
    std::vector<std::string> folders;
    // The folders and the mode are copied into plain values for the job to capture, so it never
    // reads the window's controls.
    for (const Str& f : Folders()) folders.push_back(f.Text());
    const int mode = static_cast<int>(Mode);
    const std::string lane_path = folders.empty() ? std::string() : folders[0];
    search_ = Job<std::vector<kx_dupes::File>>::Start(
        Job_lane_of_path(lane_path), [folders, mode](Job_context<std::vector<kx_dupes::File>>& c) {
            kx_dupes::Hooks hooks;
            // The home trash (the folder that holds "files/") is left out like a volume's.
            const std::string trash = Trash_files_folder().Text();
            // Cuts the 6 characters of "files/": "/x/Trash/files/" has 15 and becomes "/x/Trash/".
            // The size test keeps the subtraction from wrapping round on a shorter text.
            if (trash.size() > 6) hooks.skip_folders.push_back(trash.substr(0, trash.size() - 6));
            // The hooks hold the job's context by reference, which is valid because they live and
            // are used within this job body. Go_on carries a stop to the search, and each group is
            // posted whole for Poll_search to take.
            hooks.go_on = [&c] { return c.Go_on(); };
            hooks.progress = [&c](int64_t percent) { c.Progress_set(0, percent); };
            hooks.group = [&c](std::vector<kx_dupes::File>&& g) { c.Post(std::move(g)); };
            kx_dupes::Run_search(folders, mode, hooks);
        });
    // A new job knows nothing of the Paused flag, so a pause already set is passed on to it.
    if (Paused) search_.Request_pause(true);
    last_rows_ms_ = Job_clock_ms();
}

void C_Search_dupes::Poll_search() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (search_.Is_null()) return;
    // The budget limits the work of one tick so that many groups can't hold up the window; what is
    // left is taken at a later tick.
    Job_budget budget(20);
    search_.Drain(budget, [&](Job_result<std::vector<kx_dupes::File>>& r) {
        // Counted up before use, so the separator and its files share a number that differs from
        // the neighbouring groups'. A group of 3 files adds 4 rows.
        ++Group_counter;
        St_file__C_Sorted_files separator;
        separator.Group_id = Group_counter;
        Results.Append(separator);
        for (const kx_dupes::File& f : r.value) {
            St_file__C_Sorted_files rec;
            rec.Path = Str(f.path);
            rec.Size = f.size;
            rec.Quick_hash = f.quick;
            rec.Group_id = Group_counter;
            Results.Append(rec);
        }
    });
    const double percent = static_cast<double>(search_.Progress(0));
    // A lower value is ignored, so the bar never runs backwards during a search.
    if (percent > Progress->Position()) Progress->Set_position(percent);
    // Records are already in Results, but the table learns of them at most every 100 ms, which
    // saves repaints when groups come quickly.
    if (Job_clock_ms() - last_rows_ms_ >= kRows_update_ms) {
        last_rows_ms_ = Job_clock_ms();
        Set_row_count();
    }
    if (search_.Is_finished()) Finish_search_run(search_.Stop_requested() || Stop_requested);
}

void C_Search_dupes::Finish_search_run(bool stopped) {
    // Dropped here, after Drain has returned, and before the message. An empty search_ is also
    // what ends the loop in Finish_search.
    search_ = Job<std::vector<kx_dupes::File>>();
    Finished = true;
    // Done regardless of the 100 ms limit in Poll_search, or the last groups might not show.
    Set_row_count();
    Update_controls();
    if (stopped) return;  // a cancel ends without the closing message
    int64_t files = 0;
    // Separators are not counted: groups of 3 and 2 files make 7 rows but 5 files.
    for (const St_file__C_Sorted_files& f : Results)
        if (!f.Path.Empty()) ++files;
    Last_message = files > 0 ? Text("ThereWere") + " " + Str(std::to_string(files)) + " " + Text("FilesFound")
                             : Text("NotFound");
    Message(Last_message);
}

void C_Search_dupes::Finish_search() {
    KX_NULL_RETURN();
    // Blocks the caller until the search has been taken over completely. Several rounds may be
    // needed, since one Poll_search stops at its budget; the round limit keeps the loop finite.
    // Zeroing last_rows_ms_ makes each round update the row count.
    for (int i = 0; i < 1000 && !search_.Is_null(); ++i) {
        search_.Wait_ended(60000);
        last_rows_ms_ = 0;
        Poll_search();
    }
}

void C_Search_dupes::Set_row_count() {
    Table_found->Set_row_count(Results.Count());
    Table_found->Invalidate();
}

int64_t C_Search_dupes::Selected_row() {
    // Just the first selected row counts for the actions; -1 stands for no selection.
    const int64_t r = Table_found->Selected_rows.Get(0);
    return Table_found->Selected_rows.Count() > 0 ? r : -1;
}

// ---- Actions on a row.

void C_Search_dupes::Delete_selected() {
    KX_NULL_RETURN();
    const int64_t r = Selected_row();
    const St_file__C_Sorted_files f = Results.Get(r);
    if (r < 0 || f.Path.Empty()) return;
    const Ref<C_Delete> w = Tool_host_of(Main_window)->Feeder_delete_window(true);
    DynAStr items;
    items.Append(f.Path);
    w->Add_items(Str(), items, Delete_kind(Delete_mode.View()));
    if (!w->Is_visible()) w->Show();
    // The row is not removed yet: the delete window does its work on its own, and the row goes
    // when a check finds the file gone. The nullify mark is taken now because the delete mode may
    // be changed before that.
    pending_.push_back({f.Path.Text(), f.Group_id, Delete_mode.View() == "NULL"});
    Check_timer->Set_enabled(true);
}

void C_Search_dupes::Check_pending() {
    KX_NULL_RETURN();
    Take_checks();
    // One check job at a time. The next one starts when the last has been taken and requests are
    // still open, and it works on its own copy of the list.
    if (!check_.Is_null() || pending_.empty()) return;
    std::vector<Pending> look = pending_;
    check_ = Job<Checked>::Start(Job_lane_of_path(look[0].path), [look](Job_context<Checked>& c) {
        for (const Pending& p : look) {
            if (!c.Go_on()) return;
            struct stat st {};
            // Looks at the entry itself, so a link whose target is missing still counts as
            // present. Of the errors, only ENOENT makes a file gone; errno is read just after the
            // failed call.
            const bool gone = kx_os::Fstatat(AT_FDCWD, p.path, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
            // A nullified file keeps its name, so for it a size of 0 is the sign that the work is
            // done.
            c.Post({p.path, gone || (p.nullify && !gone && st.st_size == 0)});
        }
    });
}

void C_Search_dupes::Take_checks() {
    if (check_.Is_null()) return;
    Job_budget budget(20);
    check_.Drain(budget, [&](Job_result<Checked>& r) {
        // A request not yet carried out stays in pending_ and is asked about again by a later
        // check.
        if (!r.value.done) return;
        for (size_t k = 0; k < pending_.size(); ++k) {
            // An answer whose path is no longer pending, as after a new search cleared the list,
            // matches nothing and has no effect.
            if (pending_[k].path != r.value.path) continue;
            const int64_t group = pending_[k].group;
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(k));
            for (int64_t row = 0; row < Results.Count(); ++row) {
                const St_file__C_Sorted_files& f = Results.Get(row);
                if (f.Group_id == group && f.Path.View() == r.value.path) {
                    // The loop must end here: the removal shifts or deletes rows, and f refers
                    // into them. The row is looked up by group and path because its index may have
                    // changed since the request.
                    Remove_row(row);
                    break;
                }
            }
            break;
        }
    });
    if (check_.Is_finished()) check_ = Job<Checked>();
    // The same timer serves renames and opens, so it may be switched off only when none of them is
    // still waiting.
    if (pending_.empty() && check_.Is_null() && rename_.Is_null() && open_.Is_null()) Check_timer->Set_enabled(false);
}

void C_Search_dupes::Remove_row(int64_t r) {
    const int64_t selected = Selected_row();
    Dupes_remove_row(Results, r);
    Table_found->Set_row_count(Results.Count());
    // The selection keeps its index unless that now lies past the end. With 6 rows, row 5 selected
    // and rows 3 to 5 removed, 3 rows remain and row 2 is selected. The select event then lets the
    // main window follow.
    if (selected >= Results.Count()) {
        Table_found->Clear_selection();
        if (Results.Count() > 0) {
            Table_found->Set_row_selected(true, Results.Count() - 1);
            Table_found->Set_current_line(Results.Count() - 1);
        }
        Fire_select(Ref_of(this));
    }
    Table_found->Invalidate();
}

void C_Search_dupes::Rename_selected() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const int64_t r = Selected_row();
    const Str path = Results.Get(r).Path;
    if (r < 0 || path.Empty()) return;
    // The rename dialog on this one name, owned by the main window, run over this window.
    const Ref<C_Rename> d = Make<C_Rename>(registry);
    d->Owner = Main_window;
    DynAStr names;
    names.Append(Str(Name_part(path.View())));
    const bool ok = d->Run_for(Str(Folder_part(path.View())), names, names, {}, Ref_of(this));
    // The name is read before the dialog is disposed of, since it lives in the dialog's model.
    const Str name = d->Model.New_names.Get(0);
    Ref_dispose_now(d);
    if (ok) Rename_row_to(r, name);
}

// Runs on the rename's job. Record, then act (fileops/journalled_acts.h):
// the RENAME line is in the journal before the rename, and closed when the
// rename did not happen; a journal that refuses the line stops it.
C_Search_dupes::Renamed C_Search_dupes::Rename_recorded(const std::string& old_path, const std::string& new_path) {
    Renamed out{old_path, new_path, false, std::string(), std::string()};
    struct stat st {};
    struct stat self {};
    // The same inode on the same device means both names lead to one file. If either look fails,
    // the names are treated as different files and the rename below refuses to replace an existing
    // one.
    const bool same = kx_os::Fstatat(AT_FDCWD, new_path, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      kx_os::Fstatat(AT_FDCWD, old_path, &self, AT_SYMLINK_NOFOLLOW) == 0 &&
                      self.st_ino == st.st_ino && self.st_dev == st.st_dev;
    // A name that differs only in letter case is the file's own entry where
    // the file system ignores case; listed as it stands, it is another link.
    if (same && (!Same_but_letter_case(old_path, new_path) ||
                 Name_listed(std::string(Folder_part(new_path)), Name_part(new_path)))) {
        // Another hard link of this file: rename(2) would answer success and change nothing.
        out.why = "another name of the same file: nothing changed";
        return out;
    }
    const Journal_value line{Date_time_now(), Journal_kind::RENAME, old_path, new_path, ""};
    kx_copy::Line_gate gate;  // its end writes the closing line held
    if (!gate.Record({line})) {
        out.journal_refused = gate.Refusal();
        return out;
    }
    if (same) {
        // Only the letter case changes, on a file system that ignores it: the name is the file's own.
        out.done = kx_os::Rename(old_path, new_path) == 0;
    } else {
        // Another file of the new name is never replaced, even one made after a look.
        const int e = Path_rename_no_replace(old_path, new_path);
        out.done = e == 0;
        if (e == EEXIST) out.why = "exists";
        else if (e != 0) out.why = std::strerror(e);
    }
    // Must come before the gate goes out of scope, because the closing line is written at its end.
    if (!out.done) gate.Not_done(line, kx_copy::kJournal_not_renamed);
    return out;
}

void C_Search_dupes::Rename_row_to(int64_t r, const Str& new_name) {
    KX_NULL_RETURN();
    const Str path = Results.Get(r).Path;
    const std::string_view name = new_name.View();
    // A slash would move the file to another folder, and "." and ".." name folders, so such names
    // are dropped without a message.
    if (path.Empty() || name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
        return;
    const std::string old_path = path.Text();
    // The folder part keeps its closing slash, so "/x/a.txt" with the name "b.txt" gives
    // "/x/b.txt".
    const std::string new_path = std::string(Folder_part(old_path)) + std::string(name);
    if (new_path == old_path) return;
    rename_ = Job<Renamed>::Start(Job_lane_of_path(old_path), [old_path, new_path](Job_context<Renamed>& c) {
        c.Post(Rename_recorded(old_path, new_path));
    });
    Check_timer->Set_enabled(true);
}

void C_Search_dupes::Take_renames() {
    if (rename_.Is_null()) return;
    Job_budget budget(20);
    rename_.Drain(budget, [&](Job_result<Renamed>& r) {
        if (!r.value.journal_refused.empty()) {
            Message(Str(kx_copy::Journal_refused_text("renamed (the name stays)", r.value.journal_refused)));
            return;
        }
        if (!r.value.done) {
            if (!r.value.why.empty()) Message(Str(r.value.new_path) + " : " + Str(r.value.why));
            return;
        }
        // Goes through all rows without stopping at the first match, so a path listed more than
        // once is changed everywhere. The row keeps its place and group.
        for (int64_t row = 0; row < Results.Count(); ++row) {
            St_file__C_Sorted_files f = Results.Get(row);
            if (f.Path.View() != r.value.old_path) continue;
            f.Path = Str(r.value.new_path);
            Results.Set(row, f);
        }
        Table_found->Invalidate();
    });
    if (rename_.Is_finished()) rename_ = Job<Renamed>();
}

void C_Search_dupes::Finish_checks() {
    KX_NULL_RETURN();
    // Several rounds, because a single take may stop at its budget. It waits for jobs already
    // started and starts no new check for requests still pending.
    for (int i = 0; i < 4; ++i) {
        check_.Wait_ended(60000);
        rename_.Wait_ended(60000);
        open_.Wait_ended(60000);
        Take_checks();
        Take_renames();
        Take_open();
    }
}

void C_Search_dupes::Show_in_main_window(const Str& path) {
    const Tool_host_ref host = Tool_host_of(Main_window);
    const Str folder(Folder_part(path.View()));
    const Str name(Name_part(path.View()));
    Ref<C_Directory> view = Ref_cast<C_Directory>(host->Current_content());
    // A tab is opened only if the current content is no folder view or shows another folder, so
    // stepping through files of one folder stays in the same tab.
    if (view.Is_null() || view->Get_path() != folder) {
        host->Open_path_in_tab(folder, true);
        view = Ref_cast<C_Directory>(host->Current_content());
    }
    if (view.Is_null()) return;
    DynAStr names;
    names.Append(name);
    const int64_t position = view->Position_of(name);
    if (position < 0) {
        // Not listed yet: selected when the next refresh brings it.
        view->Select_after_refresh(names);
        view->Request_scroll_to_selected();
        return;
    }
    // The file is listed but filtered out. The filters are cleared first, as a hidden entry
    // couldn't be shown as selected.
    if (!view->Visible.Contains(position)) {
        view->Active_filters.Clear();
        view->Refilter_and_sort();
    }
    view->Set_selection_text(names);
    host->Invalidate_soon();
}

void C_Search_dupes::Open_row_file() {
    Str path = Results.Get(Selected_row()).Path;
    if (path.Empty()) return;
    Panel_options options;
    Tool_host_of(Main_window)->Fill_panel_options(options);
    // A download still under way opens as the file it will become.
    const std::string_view name = Name_part(path.View());
    const size_t dot = name.rfind('.');
    // If ".part" is among the unfinished extensions, "film.mkv.part" loses its last 5 characters
    // and "film.mkv" is opened. The extension is compared with its dot.
    if (dot != std::string_view::npos && Is_unfinished_extension(options.Unfinished_extensions.View(), name.substr(dot)))
        path = Str(path.View().substr(0, path.View().size() - (name.size() - dot)));
    const std::string file = path.Text();
    const std::string folder(Folder_part(file));
    // Finding out how to start the file needs looks at the disk, so it is done in a job; Take_open
    // does the start itself on a later tick.
    open_ = Job<Opened>::Start(Job_lane_of_path(file), [file, folder](Job_context<Opened>& c) {
        c.Post({kx_launch::Resolve_program(file), file, folder});
    });
    Check_timer->Set_enabled(true);
}

void C_Search_dupes::Take_open() {
    if (open_.Is_null()) return;
    Job_budget budget(20);
    open_.Drain(budget, [&](Job_result<Opened>& r) {
        bool waitable = false;
        Str status;
        // Starts without arguments, with the file's own folder passed along. Only a status text
        // that is not empty is shown; whether the program can be waited for is not used here.
        kx_launch::Start_resolved(r.value.program, Str(r.value.file), DynAStr(), Str(r.value.folder), waitable, status);
        if (!status.Empty()) Message(status);
    });
    if (open_.Is_finished()) open_ = Job<Opened>();
}
