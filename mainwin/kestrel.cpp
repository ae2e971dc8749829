// The main window: its creation, its controls and the release of its fields.
#include "mainwin/kestrel.h"

#include "base/settings/config.h"
#include "base/system/data_folder.h"
#include "base/system/sysinfo.h"
#include "base/text/ui_text_ids.h"
#include "base/time/random_soft.h"
#include "dialogs/dialog_file.h"
#include "draw/colors.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "draw/paint_turtle.h"
#include "draw/paintbox.h"
#include "draw/separator.h"
#include "fileops/ask_merge_error.h"
#include "fileops/ask_overwrite.h"
#include "fileops/attributes.h"
#include "fileops/copy_move.h"
#include "fileops/delete.h"
#include "fileops/journal_repair.h"
#include "fileops/journal_writer.h"
#include "fileops/make_dir.h"
#include "fileops/rename.h"
#include "fileops/target.h"
#include "gui/button.h"
#include "gui/edit.h"
#include "gui/screen.h"
#include "gui/timer.h"
#include "listing/cached_dir.h"
#include "monitor/monitor_files_changing.h"
#include "panel/launch.h"
#include "preview/preview.h"
#include "preview/setup_zip.h"
#include "search/find.h"
#include "tools/catalog_to_text.h"
#include "tools/run.h"
#include "tools/search_dupes.h"
#include "tools/select_age.h"
#include "tools/show_tree.h"

// Builds the main window with its controls, runs the program around it and takes it apart again.
// Main() makes the screen and the window, hands control to the screen's Run() and, once that
// returns, has both release their fields. Init() works downwards through the layout: a row is
// opened first, then the controls made next fill it, and the fields they are kept in are what the
// other methods use. Start() therefore comes after the last control. Release_fields() disposes the
// windows the main window owns before it empties its own fields.
KX_DEFINE(C_Kestrel)

C_Kestrel::C_Kestrel(const Ref<C_Screen>& screen) : C_Form_common(screen) {}

// Does no teardown of its own: the owned windows are disposed in Release_fields(), which Main()
// calls while the window is still held.
C_Kestrel::~C_Kestrel() = default;

DynAByte C_Kestrel::Five_zero_bytes() {
    DynAByte bytes;
    for (int i = 0; i < 5; ++i) bytes.Append(0);
    return bytes;
}

// Both objects are held by local references until this method returns, so each is still there when
// its fields are released. The window was made on the screen and goes first; the screen's fields
// stay usable while the window lets go of its own.
void C_Kestrel::Main() {
    C_QX9_form::Init_application();
    const Ref<C_Screen> screen = Make<C_Screen>();
    const Ref<C_Kestrel> window = Make<C_Kestrel>(screen);
    screen->Set_main_form(window);
    screen->Run(window);
    window->Release_fields();
    screen->Release_fields();
}

namespace {

// A top or bottom row of the column layout; `arrangement` 0 leaves the form's default.
void Add_row(C_Form& form, const char* name, int kind, double height, int64_t arrangement) {
    // Starts from the form's own defaults and changes only the size, so a layout value that a row
    // needs beyond this must be set by calling Add_column directly, as "PANEL1" does.
    St_sizes_col__C_Form sizes = C_Form::New_sizes_col();
    sizes.size = height;
    form.Add_column(Str(name), kind, sizes);
    // A row is made 28 pixels high whatever its size asks.
    if (height > 0) form.Set_current_column_height(height);
    if (arrangement != 0) form.Set_column_arrangement(arrangement);
}

// Makes a control that draws itself from a program string. The name need not be unique in the
// form: "LABEL_ADDRESS" is given both to a turtle and to a button, and "STATUS" to a turtle and a
// paintbox, so a name alone does not tell which control is meant.
Ref<C_Paint_turtle> Turtle(const Ref<C_Form>& form, const char* name, const char* program, double w, double h) {
    Ref<C_Paint_turtle> t = C_Paint_turtle::Create_in_form(form, Str(name), Str(program));
    t->Set_size(w, h);
    return t;
}

// Shared by the address label and the status button: a change to the drawing shows in both.
const char* const kAddress_icon = "20L8DF18S (RR30RR18)2 U4D F RR30B30RR18RR30RR18NB18RR30RR40RR60";

}  // namespace

void C_Kestrel::Init() {
    C_Form_common::Init();
    // Leaves before `creating` is raised, so this early return cannot leave the counter up.
    if (Is_null_object()) return;
    KX_HOLD_SELF();
    const Ref<C_Form> self = Ref_of<C_Form>(this);
    ++creating;  // settings are not saved while the window is half built
    User_dirs_look();  // read meanwhile, for the special folders
    // The data folder's one look, before any data file is read: a folder
    // that does not answer in time leaves the start with its defaults.
    Data_folder_settle();
    // Stands ahead of the controls because the address caption below takes its text from Ui_text()
    // when it is made.
    Start_language();

    Add_row(*this, "COL_TABS", 3, 24, 4);
    Back_to_last_button = Turtle(self, "BACK_TO_LAST",
                                 "10L35BL5DF35LL35BR20FRR20FRR20BR35LL35BR20RR20NRR20 UB20F30LL40", 26, 18);
    Back_to_last_button->Set_fill_color(Color_value(0xFFFF0000));
    // Init() sorts controls into two rule lists by appending them: the four navigation buttons go
    // here, while the address edit, the filter bar, the player's stop button and the monitor link
    // go into `hide_rule_controls`. A new control joins neither unless it is appended.
    disable_rule_controls.Append(Back_to_last_button);
    Language_file_dialog = New_open_file_dialog(self, "LANGUAGE_FILE");
    Language_file_dialog->Filter = "Language files|*.lng";
    Language_file_dialog->Default_extension = "lng";
    Timer_menu = New_timer_disabled(self, "TIMER_MENU", 10);
    Tabs = C_Paint_tabs::Create_in_form(self, "TABS");
    Tabs->Can_stretch = 1;  // the strip takes the row between its two buttons
    Tabs->Set_stretch(true);
    Tab_add_close_button = Turtle(self, "TAB_ADD_CLOSE",
                                  "20R30LLD30SLL30GRR30     G30U40 LL30BLD30S30 GLL30GRR30", 36, 18);
    // One control carries two named parts, separated by a comma, so adding and closing a tab share
    // one field and one drawing.
    Tab_add_close_button->Set_parts("PLUS_TAB,CLOSE_TAB");
    Tab_add_close_button->Set_size(36, 18);
    Tab_add_close_button->Set_font_name("Courier New");
    Tab_add_close_button->Set_font_size(14);

    Add_row(*this, "COL_ADDRESS", 3, 23, 4);
    // The one timer here not made disabled. The menu, preview, hint and invalidate timers stay
    // idle until something enables them.
    Timer_refresh = New_timer(self, "TIMER_REFRESH", 1000);
    Timer_check_preview = New_timer_disabled(self, "TIMER_CHECK_PREVIEW", 100);
    Timer_hint = New_timer_disabled(self, "TIMER_HINT", 300);  // runs while a hint is shown
    History_back_button = Turtle(self, "HISTORY_BACK", "20L40 BLD30F LL30L20 BR30 RR30BR20", 18, 18);
    disable_rule_controls.Append(History_back_button);
    Level_up_button = Turtle(self, "LEVEL_UP", "20R30 LL60RR BLD30F LL30L20 BR30 RR30BR20", 18, 18);
    disable_rule_controls.Append(Level_up_button);
    History_forward_button = Turtle(self, "HISTORY_FORWARD", "20L20RR60 LL10L D30F LL30 L20 BR30 RR30BR20", 18, 18);
    disable_rule_controls.Append(History_forward_button);
    Address_label_button = Turtle(self, "LABEL_ADDRESS", kAddress_icon, 12, 16);
    Address_label_button->Set_fill_color(Color_value(0xFF008000));
    Address_caption = New_button(self, "LABEL_ADDRESS", Ui_text(Ui_id("Kestrel", "Address")));
    Address_edit = New_edit(self, "ADDRESS");
    hide_rule_controls.Append(Address_edit);
    Sizer_box = C_Paintbox::Create_in_form(self, "SIZER", "");
    Sizer_box->Set_size(1, 7);
    Favorites_button = Turtle(self, "FAVORITES", "20R25LD30F LL30 L20 BR30 RR30BR20", 18, 18);

    // With 0 for both height and arrangement, Add_row() makes neither of its follow-up calls, so
    // this row stays as Add_column made it, 28 pixels high. "COL_STATUS" with 17 and 0 is cut to
    // 17 and keeps the default arrangement.
    Add_row(*this, "COL_ADDRESS2", 3, 0, 0);
    Address_edit_2 = New_edit(self, "ADDRESS");
    Address_edit_2->Set_stretch(true);

    {
        // Goes past Add_row() because the panel needs a spacing and leaves its size to the
        // defaults.
        St_sizes_col__C_Form sizes = New_sizes_col();
        sizes.spacing = 60;
        Add_column("PANEL1", 0, sizes);
    }
    Filters_box = C_Paintbox::Create_in_form(self, "FILTERS", "");
    Filters_box->Set_size(-1, 20);
    hide_rule_controls.Append(Filters_box);
    Table = C_Paint_table::Create_in_form(self, "EDITOR", "VF");
    Table->Set_multi_select(true);
    Table->Can_stretch = 1;  // the file table takes the height the filter bar leaves
    Table->Set_stretch(true);
    Timer_invalidate = New_timer_disabled(self, "TIMER_INVALIDATE", 100);

    Add_row(*this, "COL_STATUS", 4, 17, 0);
    Stop_player_button = Turtle(self, "STOP_PLAYER", "15L15(DF10RR70RR10RR70RRUN 30)2", 16, 16);
    Stop_player_button->Set_icon_color(Color_value(0xFF000000));
    // The icon has the same colour enabled and disabled; only the fill, 0xFF0000FF against
    // 0xFFC0C0C0, tells the two states apart.
    Stop_player_button->Set_disabled_icon_color(Color_value(0xFF000000));
    Stop_player_button->Set_fill_color(Color_value(0xFF0000FF));
    Stop_player_button->Set_disabled_fill_color(Color_value(0xFFC0C0C0));
    Stop_player_button->Set_back_color(Color_value(0xFF00FFFF));
    hide_rule_controls.Append(Stop_player_button);
    Link_to_monitor_button = Turtle(self, "LINK_TO_MON", "20L20DF20R10R30L20BL80BL20L30R10", 12, 16);
    Link_to_monitor_button->Set_icon_color(Color_value(0xFF00FFFF));
    Link_to_monitor_button->Set_fill_color(Color_value(0xFF008080));
    hide_rule_controls.Append(Link_to_monitor_button);
    Status_button = Turtle(self, "STATUS", kAddress_icon, 10, 16);
    Status_button->Set_fill_color(Color_value(0xFF008000));
    Status_box = C_Paintbox::Create_in_form(self, "STATUS", "");

    Add_row(*this, "PANEL_2", 4, 0, 5);
    // The second panel's edit and table are made at once with the rest, whether or not the panels
    // are split, so both fields are filled before Start().
    Address_edit_split = New_edit(self, "ADDRESS_2");
    Table_2 = C_Paint_table::Create_in_form(self, "EDITOR_2", "VF");
    Table_2->Set_multi_select(true);
    Table_2->Can_stretch = 1;
    Table_2->Set_stretch(true);

    // Raised for the split bar's row alone and lowered right after it, so that no column added
    // later takes the same style.
    Set_column_style_flag(true);
    Add_row(*this, "SPLIT_PANELS", 4, 10, 0);
    Set_column_style_flag(false);
    Split_separator = C_Separator::Create_in_form(self, "SEPARATOR_SPLIT_PANELS", 0);
    Split_separator->Can_stretch = 1;  // the bar spans the window
    Split_separator->Set_stretch(true);

    Set_size(0, 600, 400);
    // Runs once every control above exists; a control created below this call would still be null
    // for whatever Start() reaches.
    Start();
    // Lowered only after Start(), so settings touched during the start are not saved either. It is
    // a counter, so each raise needs its own lowering.
    --creating;
    // Journal lines an earlier run left pending (the log was locked when it
    // ended) go into the log now, off this thread; a journal file that is no
    // file is told.
    (void)Job<bool>::Start(Job_lane_named("journal"), [](Job_context<bool>&) {
        // The lambda captures nothing, neither the window nor a local, so the job does not depend
        // on how long this window lives.
        std::string error;
        const std::string log = ::Journal_log_path(error);
        // An empty path means there is no log to work on, and both steps below are skipped.
        if (log.empty()) return;
        // Comes before Journal_run_begins(): the earlier run's pending lines have to be in the log
        // before that run is closed and this one marked.
        Journal_take_in_at_start(log);
        // Lines an earlier run wrote ahead of acts that never came (it
        // ended uncleanly) are closed, and this run is marked.
        Journal_run_begins(log);
    });
}

// Called by Main() after the screen's loop has ended. Windows made on first use are null if they
// were never opened, hence the test before each disposal. Owned windows are disposed outright,
// while the main window's own controls are only let go, by assigning an empty reference. A new
// owned window needs a line among the disposals.
void C_Kestrel::Release_fields() {
    C_Form_common::Release_fields();
    // The program's palette is the main window's theme: it goes with it.
    if (Dark_theme) Set_dark_windows(false);
    if (!Processes.Is_null()) Ref_dispose_now(Processes);  // its hooks name this window
    // Windows made on first use go with their main window (their owner).
    if (!Run_window.Is_null()) Ref_dispose_now(Run_window);
    if (!Age_dialog.Is_null()) Ref_dispose_now(Age_dialog);
    if (!Setup_zip_window.Is_null()) Ref_dispose_now(Setup_zip_window);
    if (!Copy_window.Is_null()) Ref_dispose_now(Copy_window);
    if (!Move_window.Is_null()) Ref_dispose_now(Move_window);
    Dispose_copy_prompts();
    if (!Delete_window.Is_null()) Ref_dispose_now(Delete_window);
    if (!Target_window.Is_null()) Ref_dispose_now(Target_window);
    if (!Rename_dialog.Is_null()) Ref_dispose_now(Rename_dialog);
    if (!Make_dir_window.Is_null()) Ref_dispose_now(Make_dir_window);
    if (!Find_window.Is_null()) Ref_dispose_now(Find_window);
    if (!Dupes_window.Is_null()) Ref_dispose_now(Dupes_window);
    if (!Catalog_window.Is_null()) Ref_dispose_now(Catalog_window);
    if (!Attributes_window.Is_null()) Ref_dispose_now(Attributes_window);
    Unfinished_extensions = Str();
    Random = Ref<C_Random_soft>();
    Tabs = Ref<C_Paint_tabs>();
    // A chain passes one empty reference from right to left, so it can only join fields of the
    // same type.
    Address_edit_2 = Address_edit = Address_edit_split = Ref<C_Edit>();
    Table = Table_2 = Ref<C_Paint_table>();
    History_back_button = Level_up_button = History_forward_button = Tab_add_close_button = Address_label_button =
        Status_button = Favorites_button = Back_to_last_button = Link_to_monitor_button = Stop_player_button =
            Ref<C_Paint_turtle>();
    Timer_refresh = Timer_menu = Timer_hint = Timer_invalidate = Timer_check_preview = Ref<C_Timer>();
    Filters_box = Sizer_box = Status_box = Ref<C_Paintbox>();
    Address_caption = Ref<C_Button>();
    Language_file_dialog = Ffmpeg_dialog = Ref<C_Dialog_file>();
    Split_separator = Ref<C_Separator>();
    Language_code = Str();
    Contents = DynAObj<C_Prototype>();
    Visited_contents = DynAObj<C_Prototype>();
    Mouse_buttons_down = DynAByte();
    Session_names = Session_times = Closed_tab_paths = Favorites = Temp_files = Descr_lines = Translations =
        Player.Play_history = DynAStr();
    Status_text = Pending_command = Session_id = Session_name = Scheme_dir_text = Scheme_font = Descr_file_path =
        Tag_file = Tag_text = Str();
    Log_reports = DynARec<St_log_reports__C_Kestrel>();
    Color_sets = DynARec<St_color_set__C_Kestrel>();
    Previews = DynAObj<C_Preview>();
    Archivers = DynARec<St_archiver_setup__C_Setup_zip>();
    // These four windows were disposed above; here their fields are emptied as well.
    Attributes_window = Ref<C_Attributes>();
    Dupes_window = Ref<C_Search_dupes>();
    Catalog_window = Ref<C_Catalog_to_text>();
    Setup_zip_window = Ref<C_Setup_zip>();
    if (!Monitor_window.Is_null()) Ref_dispose_now(Monitor_window);  // its watchers and timer go with it
    Tree_window = Ref<C_Show_tree>();
    Last_content = Previous_content = Ref<C_Prototype>();
    Cached_dirs = DynAObj<C_Cached_dir>();
    // A folder cache held by this field stays alive until it too is emptied, whatever happens to
    // the list.
    Cached_dir = Ref<C_Cached_dir>();
    Named_colors = DynAInt();
}

// Status_box is set by Init() and emptied by Release_fields(), so this belongs between the two.
void C_Kestrel::Repaint_status() { Status_box->Invalidate(); }

// Is_control_hidden() takes no argument and judges the control in `event_sender`, so the control
// is put there for the length of the call. The guard must stay a named local: an unnamed one would
// end, and put the former sender back, before the question is asked.
bool C_Kestrel::Control_hidden(const Ref<C_Control>& control) {
    Set_for_now<Ref<C_Control>> sender(event_sender, control);
    return Is_control_hidden();
}

void C_Kestrel::Copy_colors_to(const Ref<C_Form>& window) { window->Set_colors(foreground_color, background_color); }
