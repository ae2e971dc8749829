// C_Kestrel: the program's one main window. It owns the tab strip with one
// tab content per tab, the address rows, the two file tables (the second one
// for the split view), the status line, the timers and the settings of the
// running session. It never paints a file list itself: every painted area is
// handed to the tab content that owns it.
//
// The operations live in kestrel_*.cpp by concern; each concern has one block
// below, so that the issues that add their own operations touch one block.
#pragma once

#include <cstdint>
#include <string>

#include "base/threads/job.h"
#include "base/time/date_time.h"
#include "content/colors.h"
#include "content/prototype.h"
#include "content/theme.h"
#include "dialogs/form_common.h"
#include "dialogs/show_last_messages.h"  // St_log_reports__C_Kestrel, the log it shows
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "fileops/prompt_host.h"
#include "monitor/monitor_host.h"
#include "preview/archivers.h"
#include "preview/player_host.h"
#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/set_for_now.h"
#include "runtime/str.h"
#include "tools/tool_host.h"

// Held by handle only: a file that works with one includes its header.
class C_Ask_error;
class C_Ask_merge;
class C_Ask_overwrite;
class C_Attributes;
class C_Button;
class C_Cached_dir;
class C_Catalog_to_text;
class C_Config;
class C_Copy_move;
class C_Delete;
class C_Dialog_file;
class C_Edit;
class C_Find;
class C_Journal_writer;
class C_Make_dir;
class C_Monitor_files_changing;
class C_Paint_turtle;
class C_Preview;
class C_Process_queue;
class C_Random_soft;
class C_Rename;
class C_Run;
class C_Search_dupes;
class C_Select_age;
class C_Separator;
class C_Setup_zip;
class C_Show_tree;
class C_Target;
class C_Timer;

KX_DECLARE(C_Kestrel)

class C_Kestrel : public C_Form_common, public Tool_host, public Player_host, public Archive_host, public Monitor_host,
                  public Prompt_host {
    KX_CLASS(C_Kestrel)
public:
    // Out of line: making and ending the window needs the complete classes
    // of its handles, which this header only names.
    explicit C_Kestrel(const Ref<C_Screen>& screen = Ref<C_Screen>());
    ~C_Kestrel() override;

    // ---- Settings of the program.
    int64_t Max_image_to_preview = 2048;  // kilobytes
    bool Dark_theme = false;
    bool Grayscale_fore = false;
    bool Grayscale_back = false;
    bool Store_time_used = false;
    int64_t Highlight_percents = 30;
    bool Ignore_1st_square_brackets = false;
    bool Use_hieroglyphs_in_filters = true;
    // Extensions of unfinished downloads, each followed by a blank.
    Str Unfinished_extensions = ".part .!qb .!bt .bt! .!bc .bc! .!ut .xlx .crdownload ";
    double Scale = 1.0;  // zoom of the whole window
    Ref<C_Random_soft> Random;
    bool Skip_temp_files = true;       // copy and move skip temporary files (SKIPTEMP)
    bool Ignore_descriptions = false;  // previews leave description files out (IGNORE_ION)

    // ---- Controls, made by Init.
    Ref<C_Paint_tabs> Tabs;
    Ref<C_Edit> Address_edit_2;  // "ADDRESS" of the narrow layout's second row
    // The main file table; for one operation at a time it may stand for Table_2
    // (Table_standing_for_second below).
    Ref<C_Paint_table> Table;
    Ref<C_Paint_turtle> History_back_button;
    Ref<C_Paint_turtle> Level_up_button;
    Ref<C_Paint_turtle> History_forward_button;
    Ref<C_Timer> Timer_refresh;
    Ref<C_Paintbox> Filters_box;
    Ref<C_Button> Address_caption;
    Ref<C_Paintbox> Sizer_box;
    Ref<C_Paintbox> Status_box;
    Ref<C_Timer> Timer_menu;
    Ref<C_Dialog_file> Language_file_dialog;
    Ref<C_Edit> Address_edit;  // "ADDRESS" of the first address row
    Ref<C_Paint_turtle> Tab_add_close_button;
    Ref<C_Paint_turtle> Address_label_button;
    Ref<C_Paint_turtle> Status_button;
    Ref<C_Paint_turtle> Favorites_button;
    Ref<C_Timer> Timer_hint;
    Ref<C_Timer> Timer_invalidate;
    Ref<C_Paint_turtle> Back_to_last_button;
    Ref<C_Timer> Timer_check_preview;
    Ref<C_Paint_table> Table_2;
    Ref<C_Edit> Address_edit_split;  // "ADDRESS_2" of the second panel
    Ref<C_Paint_turtle> Link_to_monitor_button;
    Ref<C_Paint_turtle> Stop_player_button;
    Ref<C_Separator> Split_separator;  // "SEPARATOR_SPLIT_PANELS"

    // ---- Working state.
    Str Language_code = "EN";
    DynAObj<C_Prototype> Contents;          // one per tab, plus the second-panel contents
    DynAObj<C_Prototype> Visited_contents;  // in the order they were selected, at most 100
    int32_t Tab_index_seen = -1;
    int64_t Tab_index_before = -1;
    bool Tab_event_busy = false;  // one table's selection is being copied to the other
    DynAByte Mouse_buttons_down = Five_zero_bytes();
    St_point Mouse_down_point;
    Date_time Mouse_down_time;
    Date_time Last_action_time;
    bool Preview_texts = true;
    bool Preview_images = true;
    bool Preview_audio = true;
    bool Preview_video = true;
    bool Preview_archives = true;
    bool Preview_descript_ion = true;
    bool Preview_dir = true;
    DynAStr Session_names;
    DynAStr Session_times;
    int64_t Hint_ticks = 0;
    Date_time Hint_time;
    bool Hint_scrolls = false;
    Str Status_text;
    Date_time Status_time;
    int64_t Status_color = 0;
    int64_t Status_seconds = 5;
    bool Log_status = false;
    DynARec<St_log_reports__C_Kestrel> Log_reports;
    bool Zoom_ready = true;
    Str Pending_command;
    bool Command_running = false;
    Ref<C_Dialog_file> Ffmpeg_dialog;
    bool Show_hidden = false;
    bool Show_system = false;
    DynAStr Closed_tab_paths;  // at most 10
    Ref<C_Prototype> Last_content;
    Ref<C_Prototype> Previous_content;
    DynAStr Favorites;
    // Favorites holds what the file held (or there was no data folder, so no
    // file to keep): only then may a save write or remove the file.
    bool Favorites_read = false;
    // A data folder the window may not touch (a link onto a disk that may
    // hang): the favourites are read and saved by jobs on its lane, and the
    // menu shows what the window holds until the read answers.
    bool Favorites_by_job = false;
    Job<std::string> Favorites_job;
    std::string Favorites_saved_text;  // what the last save by a job wrote
    uint8_t Default_sort = 0;  // the sort order of folder tabs opened by path (BY_NAME)
    bool Default_descending = false;
    DynAObj<C_Cached_dir> Cached_dirs;
    bool Geometry_pending = false;
    bool Circle_tabs = false;
    Date_time Circle_time;
    DynAStr Temp_files;
    // The circling's file work: made, deleted and retried by a job on the
    // folder's lane; it answers the names it could not delete.
    Job<std::string> Circle_job;
    Str Session_id;
    Str Session_name;
    bool Store_columns = false;
    bool Loading_settings = false;
    bool Telling_data_file_problems = false;  // a message about a data file is up
    bool Updating_address = false;     // the address edits are being filled from a content
    bool Second_panel_active = false;  // text typed into the second panel's address is handled
    bool Address_busy = false;         // guard of Address_typed
    Ref<C_Cached_dir> Cached_dir;      // made on first use
    DynARec<St_color_set__C_Kestrel> Color_sets;
    // The colour scheme's folder look, read by the file panel.
    int64_t Scheme_dir_color = static_cast<int64_t>(0xFFFFFFFFFF5050A0ull);
    bool Scheme_dir_bold = true;
    Str Scheme_dir_text = "<>";
    Str Scheme_font;
    bool Scheme_all_bold = false;
    bool Geometry_changed = false;
    bool Relayout_pending = false;
    double Previews_size = 0.0;
    Str Descr_file_path;
    Date_time Descr_file_time;
    DynAStr Descr_lines;
    bool Descr_lookup_off = false;
    DynAInt Named_colors;
    bool Translations_loaded = false;
    DynAStr Translations;
    Player_shared Player;  // the audio players' volume, continue, shuffle, history and copy
    Str Tag_file;
    Str Tag_text;
    bool Filters_multiline = true;

    // ---- Creation (kestrel.cpp).
    // The program's entry: the registry, the window, its message loop.
    static void Main();
    void Init() override;
    void Release_fields() override;
    void Repaint_status() override;
    // Asks the window's own Is_control_hidden about one control.
    bool Control_hidden(const Ref<C_Control>& control);
    void Copy_colors_to(const Ref<C_Form>& window);
    void Apply_colors_to(const Ref<C_Form>& window) { Copy_colors_to(window); }
    // The current content (the active tab's) and its second-panel content.
    Ref<C_Prototype> Current_content() override;
    Ref<C_Prototype> Second_content() override;
    static DynAByte Five_zero_bytes();

    // ---- Start-up, tabs, address, closing (kestrel_tabs.cpp).
    void Start();
    void Update_caption();
    Ref<C_Prototype> New_computer_view();
    void Add_tab(const Ref<C_Prototype>& content);
    void Select_tab(int64_t index);
    void Replace_content(const Ref<C_Prototype>& content);
    void Set_address(const Str& path);
    void Address_typed(bool force);
    // The address edit (the second panel's while it stands for it) shows the
    // folder its panel lists, and the tab its title: after Enter a text that
    // named no folder (or that typing left half way) gives way to them.
    void Show_listed_address();
    // A shown panel whose folder is gone says so and moves to the nearest
    // folder above it that exists (a refresh tick's last step).
    void Leave_vanished_folders();
    void Set_refresh_interval();
    bool On_close_query() override;
    void On_close() override;
    void On_change() override;
    void On_focus_enter() override;
    void On_focus_exit() override;
    void On_scroll() override;
    // The close query's questions to the windows of the file operations and
    // searches (none exist yet: no copy runs, nothing to stop).
    virtual bool Copy_or_move_visible();
    // ---- Copies and moves (kestrel_copy.cpp): the two windows, made on first use.
    Ref<C_Copy_move> Copy_window;
    Ref<C_Copy_move> Move_window;
    double Copy_window_width = 0;
    double Move_window_width = 0;
    // The copy and move windows' prompts, made on first use (kestrel_prompts.cpp).
    Ref<C_Ask_overwrite> Ask_overwrite_window;
    Ref<C_Ask_overwrite> Ask_overwrite_empty_window;  // an empty file over a non-empty one
    Ref<C_Ask_merge> Ask_merge_window;
    Ref<C_Ask_error> Ask_error_window;
    void Dispose_copy_prompts();
    bool Keeps_prompts() override { return !Is_null_object(); }
    Ref<C_Form> Copy_prompt(int slot) override;
    void Keep_copy_prompt(int slot, const Ref<C_Form>& prompt) override;
    int64_t Prompt_preview(const Str& path, const St_rect& rect, DynAObj<C_Preview>& list) override;
    void Color_prompt(const Ref<C_Form>& prompt, int64_t background) override;
    void Log_report(const Str& text) override { Add_log_report(text); }
    bool Is_video_file(const Str& extension) override;
    bool Is_text_preview(const Ref<C_Preview>& preview) override;
    DynAStr Preview_text_lines(std::string_view bytes) override;
    void Select_to_end(const Ref<C_Preview>& preview, int64_t line, int64_t column, int64_t end_line,
                       int64_t first_line) override;
    void Paint_marked(const Ref<C_Preview>& preview, const Ref<C_Canvas>& canvas, const St_rect& area) override;
    void Drag_marked(const Ref<C_Preview>& preview, const St_point& at, int64_t button) override;
    // Set_window_colors and Session_section answer the file-operation windows too.
    Str Status_line_text() override { return Status_text; }
    Str Menu_path(int64_t index) override;
    void Start_copy_move(const Str& mode, const DynAStr& sources, const DynAStr& targets) override;
    // ---- Pastes and attributes (kestrel_attributes.cpp).
    void Start_paste(const Str& mode, const DynAStr& sources, const DynAStr& names, const Str& folder,
                     bool overwrite_all) override;
    void Show_attributes_window(const Str& path) override;
    void Open_change_attributes(const DynAStr& paths) override;
    // The folder view's file commands (kestrel_file_commands.cpp).
    bool Copy_target_menu = false;  // the Copy-to submenu is open
    void Queue_copy_move(const Str& mode, const DynAStr& sources, const DynAStr& targets, bool paused,
                         const Str& answer) override;
    bool Ask_targets(const Str& mode, DynAStr& targets) override;
    void Set_copy_target_menu(bool open) override;
    Job<Os_error> Start_create_link(const Str& link, const Str& target) override;
    Job<std::string> Start_link_target(const Str& link) override;
    // An item of an open popup menu is highlighted: the panel that opened the menu hears of it.
    void On_menu_hover(const Str& name) override;
    // An open popup menu asks for items an answer now offers: the panel that opened it answers.
    Str On_menu_poll() override;
    // The target dialog of copies and moves, made on first use (kestrel_target.cpp).
    Ref<C_Target> Target_window;
    // Target_window, made and coloured as this window on first use; the
    // caller sets its Mode and runs it modally over this window.
    Ref<C_Target> Target_dialog();
    virtual void Stop_searches();
    // Opens a folder view for the path in the active tab (or the second
    // panel while it is being typed into), keeping the sort order.
    void Open_in_place(const Str& path);
    // The active tab (or, while the second panel's address is typed into, the
    // second panel) gets the content in place of the one it shows.
    void Replace_content_in_place(const Ref<C_Prototype>& content);
    // A folder view for the path, drawing into Table, in Contents.
    Ref<C_Prototype> New_folder_content(const Str& path);
    // Start-up without a session: the one Computer tab.
    void Open_start_tabs();
    // The folder view's steps of a tab becoming active: a fresh reading.
    void Refresh_on_select(const Ref<C_Prototype>& content);
    // Selects the name on `from`'s current line in the other panel's content.
    void Select_in_other_panel(const Ref<C_Prototype>& from, const Ref<C_Paint_table>& from_table,
                               const Ref<C_Prototype>& to);
    // A compact view's name columns, built again for the window's new width.
    void Rebuild_compact_columns();
    // The current folder view's own column widths (empty: none).
    DynAReal Own_column_widths();

    // ---- Tab handling (kestrel_tabs.cpp).
    // The content the last tab switch made current: it keeps the table's view
    // when it is left, even after a move has changed its index.
    Weak<C_Prototype> Content_seen;
    bool Closing_tabs = false;  // tabs are being deleted: their select events switch nothing
    // The tab strip's select event: the content left keeps the table's view,
    // the content shown gets its own back.
    void Tab_switch();
    // The three closes record the closed tabs' paths for the restore menu.
    void Close_current_tab();
    void Close_left_tabs();
    void Close_right_tabs();
    void Duplicate_tab();
    // Makes current the first tab carrying the content; nothing when none does.
    void Select_tab_of_content(const Ref<C_Prototype>& content);
    // The tab strip's context menu (menu-text format).
    Str Tab_menu_text();
    void Show_tab_menu();
    // Moves the path to the end of Closed_tab_paths, which keeps the newest ten.
    void Record_closed_path(const Str& path);
    // Runs `body`, which deletes tabs, with the strip's select events switching nothing.
    template <class F>
    void Delete_tabs(F&& body) {
        Set_for_now<bool> closing(Closing_tabs, true);
        body();
    }

    // ---- History, level up and opening folders (kestrel_history.cpp).
    void History_back();
    void History_forward();
    void Level_up();
    // Opens a folder view in the active tab or in a new tab right of it;
    // columns > 0 shows the compact view with that many columns.
    void Open_folder(const Str& path, bool in_new_tab, int64_t columns) override;
    // Steps of the replacements above.
    void Go_in_history(bool back);
    // A Computer view for its path, else a folder view; in Contents either way.
    Ref<C_Prototype> New_content_for(const Str& path);
    void Set_row_height_for(const Ref<C_Prototype>& content);
    void Show_first_row(int64_t row);
    // The second panel follows the first from `previous` to `fresh` or is unlinked.
    void Follow_in_second_panel(const Ref<C_Prototype>& previous, const Ref<C_Prototype>& fresh, bool keep_old_link);
    void Put_in_active_tab(const Ref<C_Prototype>& fresh);
    // A new folder view's first readings; `entry` (may be null) gives its first row, selection and filters.
    void Refresh_new_folder(const Ref<C_Prototype>& fresh, const St_history_entry__C_Prototype* entry);
    // The old content is closed and leaves Contents; what pointed at it points at `fresh`.
    void Retire(const Ref<C_Prototype>& old, const Ref<C_Prototype>& fresh);
    // A view let go is marked retired, and the preview it showed (kept in the
    // window's cache) stops its looks and lets go of what only that view needed.
    static void Retire_view(const Ref<C_Prototype>& view);

    // ---- Layout and split view (kestrel_layout.cpp).
    bool Is_control_hidden() override;
    bool Is_column_hidden(const Str& name) override;
    bool Is_control_disabled() override;
    void Update_controls() override;
    void On_resize() override;
    void On_paint_control() override;
    void On_paint_item() override;
    void On_paint_table() override;  // the painted tables' row hook
    void On_select() override;
    void Place_address_row();
    // The current content shows its filter bar.
    bool Filters_shown();
    // Setup_columns of the current content, then of its second panel.
    void Setup_content_columns();
    bool Split_view_on();
    void Sync_split_columns(bool from_second);
    void Scroll_to_row(int64_t row) override;
    void Scroll_table_by(int64_t rows) override;
    void Set_window_colors(const Ref<C_Form>& window, int64_t base) override;
    // The windows Set_window_colors coloured, with the base each was given: a
    // theme switch colours those still there again.
    DynAObj_weak<C_Form> Tinted_windows;
    DynAInt Tinted_bases;
    // After a theme switch, every painted part is drawn afresh and every
    // other window of the program (open, hidden or kept for later) takes its
    // colours again as a new one would;
    // `old_text` is the system's text colour before the switch.
    void Recolor_other_windows(int64_t old_text);
    // The split view on or off (the "SPLITVIEW" command's effect).
    void Toggle_split_view();
    // Runs `body` with Table standing for Table_2 (put back also on an exception).
    template <class F>
    void With_second_table(F&& body);


    // ---- Commands of the menus (kestrel_commands.cpp).
    // Paths that menu items name. An identifier never carries a path (a name may
    // hold any character of the menu text's format): "OPENDISK " + k,
    // "RESTORE " + k and the panel's "COPY " + k / "MOVE " + k carry the index k
    // of the path here. One table for the window, so a menu built by one panel
    // and hovered or chosen on the other still finds its folder.
    DynAStr Menu_paths;
    // While a command runs for the second panel (Table stands for Table_2):
    // the main table, which tabs opened or selected by the command draw into.
    Ref<C_Paint_table> Command_main_table;
    // Adds the path of a menu item being built; answers its index (a path
    // already in the table keeps its index, so the table grows only by paths).
    int64_t Add_menu_path(const Str& path) override;
    // The path whose index follows the first blank of the identifier; "" when
    // there is no blank or the index names no path.
    Str Menu_path_of(const Str& identifier);
    // The menu event: stores the chosen identifier and starts TIMER_MENU.
    void On_menu() override;
    // TIMER_MENU's work: runs the stored identifier once, for the second panel
    // when its table has the focus; the window's state is put back and the
    // refresh timer started again however the command ends.
    void Run_pending_command();
    // The folder views' menus are closed: none holds its refresh any longer.
    void End_menu_holds();
    // Runs the identifier that is the form's current menu-item name.
    void Run_menu_command();
    // The identifier to the content it is for: the second panel's while Table
    // stands for Table_2, else the current content.
    void Hand_on_command(const Str& name);
    // A new folder tab for the path, after the selected one.
    void Open_folder_tab(const Str& path);
    // A new tab for a content made by `make` (appended to Contents), after the
    // selected one, drawing into the main table.
    template <class F>
    void Open_tab(F&& make);
    // Selects the tab with the main table in place (see Command_main_table).
    void Select_tab_from_command(int64_t index);
    // The first tab (lowest index) whose content passes `test`; -1 when none does.
    template <class F>
    int64_t Find_tab(F&& test);

    // ---- Rows of the dispatcher whose operations are built elsewhere
    // (kestrel_command_rows.cpp). Each answers whether the identifier is then
    // handed on to the content; the work that builds a row replaces its body.
    bool Special_folder_command(const Str& name);  // R_BIN, W_DIR, A_START
    bool Folder_view_command(const Str& name);     // SHOW_ATTR, MOUNT_ISO, CHG_ATTR, COLLECT_DESCR
    bool Tool_window_command(const Str& name);     // SEARCH_DUPES, SETUP_ZIP
    // NAMESESSION, APPLY_LANG_FILE, STORE_TIME, PREVIEW, MAX_SIZE_IMG_TO_PREVIEW,
    // SET_DIR_COLOR, HANDLE_UNFINISHED_TORRENT_FILES, SETUP_FFMPEG, MONITOR_DISK, ABOUT
    bool Dialog_command(const Str& name);

    // ---- Status line, messages and hints (kestrel_status.cpp).
    St_rect Launch_hint;    // launched-process button, relative to Table's top-left (set by the panel)
    St_rect Launch_hint_2;  // queued-process button, the same way
    Ref<C_Show_last_messages> Last_messages;  // made on first use
    // A status message for `seconds` in `color` (logged too while Log_status is on).
    // The program waited for and the one queued, shared by all panels; made on first use.
    Ref<C_Process_queue> Processes;
    Ref<C_Process_queue> Process_queue() override;
    void Status_message(const Str& text, int64_t seconds, int64_t color) override;
    // Appends (now, text) to Log_reports.
    void Add_log_report(const Str& text);
    // Logs the text, then shows it in a message box.
    void Report_message(const Str& text);
    // The last-messages window on the log.
    void Show_last_messages();
    // Status message of the status line, or the hint, painted from x on.
    void Paint_status_text(double x);
    void On_mouse_move() override;
    // The hint for a point of the window's client area ("" for none).
    Str Hint_for_point(const St_point& p);
    // The current folder view's launch button and open-with buttons, relative
    // to Table's top-left (empty until the panel paints them).
    virtual St_rect Launch_button_rect();
    virtual DynARec<St_rect> Open_with_button_rects();

    // ---- Timers (kestrel_timers.cpp). Every tick of any timer first expires
    // the status message and circles the tabs when that is due.
    bool Filter_hover_shown = false;  // a filter-bar button is drawn highlighted under the pointer
    void On_timer() override;
    // On_timer's work; an exception ends only that tick (On_timer logs it).
    void Timer_tick();
    void Expire_status_message();
    // One circling step to the next tab; false when its folder is missing
    // (the tick ends there and the next one steps on).
    bool Circle_to_next_tab();
    // The folder's access time renewed by a file made and deleted at once
    // (by a job where the folder may block).
    void Renew_folder_access_time(const Str& folder);
    // Deletes the circling's files that could not be deleted before (by a
    // job for those on mounts that may block).
    void Remove_temp_files();
    // The window's last enter/leave event was a leave.
    bool Pointer_outside();
    void Hint_tick();
    // Tells the user of each data file found damaged or unreadable since the last call.
    void Tell_data_file_problems();
    // The current folder view's path joined with the first (or last) selected name; "" when none.
    Str Selected_item_path(bool last);
    // An image preview's picture still to come: stops once it is there, or at
    // once when the cached previewer is no image previewer.
    void Check_preview_tick();
    // The refresh tick's previewer work: every cached previewer's tick, and the
    // audio player's rectangle repainted.
    void Tick_previews();
    // The refresh tick's closing step: the contents refresh, the timer starts again (in every case).
    void Refresh_tick_step();

    // ---- Keys (kestrel_keys.cpp). The content being worked in sees each key
    // first; the window's own shortcuts come after it.
    bool On_key_down() override;
    bool On_key_press() override;
    // The key handling proper; true when handled. Exceptions are logged and answer false.
    bool Handle_key();
    // The window's own shortcut table; answers whether handling stops there
    // (`handled` then tells the result).
    bool Own_key(int64_t code, bool& handled);
    // Marks the current content as the one being worked in (Last_content),
    // moving the one before into Previous_content.
    void Mark_last_content();
    // One zoom step (factor 1.1 or 1 / 1.1) when the table has painted since the last one.
    void Zoom_step(bool zoom_in);
    // Ctrl+H / Ctrl+S and the HIDDEN / SYSTEM commands: both panels list again.
    void Toggle_listing(bool& option);
    // Alt+letter: a tab for the first mounted volume whose label begins with the letter.
    void Open_volume_by_letter(char letter);
    // The second panel takes a copy of the current folder view's filters.
    void Copy_filters_to_second();
    // Runs `body` for the first panel, or for the second with Table, the
    // address edit and Second_panel_active standing for it.
    template <class F>
    void Run_for_panel(bool second, F&& body);

    // ---- Mouse and wheel (kestrel_mouse.cpp).
    void On_mouse_down() override;
    void On_mouse_up() override;
    void On_double_click() override;
    bool On_mouse_wheel() override;
    // A release's work after the tab-strip click test.
    void Mouse_up_action();
    // The wheel turned by delta (0.25 a notch, positive away from the user); true when handled.
    bool Wheel(double delta);
    // The control's bounds hold the point, edges included.
    static bool Point_in(const Ref<C_Control>& control, const St_point& p);

    // ---- Menus: the common menu and its sessions submenu (kestrel_menus.cpp).
    Str Common_menu_text() override;
    Str Sessions_menu_text();
    // The caption of one stored session; "" when it has no tabs.
    Str Session_caption(const Str& identifier);

    // ---- Favourites, drives menu and button clicks (kestrel_favorites.cpp).
    void On_click() override;
    Str Favorites_menu_text();
    Str Drives_menu_text();
    // The favourites file in the data folder.
    static Str Favorites_file();
    // Reads the file into Favorites when the data folder exists; one that
    // can't be read is told and left as it is.
    void Load_favorites();
    // Writes the sorted list when it differs from the file; an empty list
    // removes the file. Nothing before the file was read.
    void Save_favorites();
    // Takes the favourites' read job's answer when it came (never waits).
    void Take_favorites_answer();

    // ---- Settings and sessions (kestrel_sessions.cpp).
    // Writes the options and the running session in one store transaction, so
    // that a crash leaves the old session or the new one; makes the session's
    // identifier on the first save. Nothing while loading or initialising.
    void Save_settings() override;
    void Save_registry_settings();
    // Loads the session into the window, replacing all tabs.
    void Load_settings(const Str& identifier);
    // Loads the newest properly closed session, if any.
    void Load_last_session();
    // Re-reads every tab's stored column widths; the given tab's go to Table.
    void Load_column_widths(int64_t index);
    // Starts an instance for every other named session closed within 30 s of `time`.
    void Restart_companions(Date_time time);
    // Steps of saving and loading.
    void Save_common_options();
    void Save_session_options(const Ref<C_Config>& section);
    void Save_previewer_switches(const Ref<C_Config>& section);
    void Save_tabs(const Ref<C_Config>& section);
    void Save_column_widths(const Ref<C_Config>& section, int64_t tab, const Ref<C_Prototype>& content);
    Str New_session_id();
    void Load_common_options();
    void Load_session_options(const Ref<C_Config>& section);
    void Remove_all_tabs();
    void Load_tabs(const Ref<C_Config>& section);
    // The width of the monitor holding the window's top-left corner (else the first).
    double Window_monitor_width();

    // ---- Language files (kestrel_language.cpp).
    // Called first by Init: writes the default language file, reads the
    // chosen code ("Language" of the settings root) and loads that language.
    void Start_language();
    // The settings root that names this program's settings: "Kestrel".
    static Str Settings_root_name();
    // The language submenu: one "LANG_" + code item per language file.
    Str Language_menu_text();
    // Loads the language, stores its code and, when the user agrees, saves
    // the settings, closes the window and starts the program again on this
    // session (only once the close has run).
    void Apply_language(const Str& code);

    // ---- Theme, zoom and colours (kestrel_theme.cpp, kestrel_colors.cpp).
    Ref<C_Find> Find_window;  // made on first use
    // The platform tests other windows ask.
    static bool Is_windows() { return false; }
    static bool Is_linux() { return true; }
    static bool Is_android() { return false; }
    void Set_dark_theme(bool on);
    // Theme_back_color and Theme_fore_color come with the panel's host.
    // Applies a zoom factor (callers clamp it to 0.2 .. 4); the same factor again does nothing.
    void Set_scale(double factor) override;
    // A folder's colour as shown: the stored choice, else one generated from the path.
    int64_t Dir_color(const Str& path) override;
    // Stores (index >= 0) or removes (-1) the colour of the current tab's folder.
    void Set_dir_color(bool subdirs, int64_t index);
    void Load_find_translations();
    Str Translate_char(const Str& c) override;
    // Pauses the audio previewers of other files (a null previewer: all of them).
    void Stop_other_audio(const Ref<QX9_object>& previewer);
    // ---- The audio player's host (kestrel_player.cpp).
    Player_shared& Player_state() override;
    void Pause_other_audio(const Ref<QX9_object>& previewer) override;
    void Player_state_changed() override;
    void Player_progress_mark(int64_t percent) override;
    void Save_play_state(const Str& path, double position) override;
    bool Media_key_pressed(int64_t code) override;
    // Some cached player plays.
    bool Audio_playing();
    // Plays the session's saved file again at its saved position.
    void Resume_player();
    int64_t Extension_color(const Str& extension);
    // The same for painting, from a map made again when the colour groups change.
    int64_t Extension_color_of(std::string_view extension) override;
    // Loads the groups; whoever changes Color_sets in place calls Extension_colors.Forget().
    void Load_color_groups();
    // Reads a colour-scheme file into the scheme (folder look, font, groups);
    // false when it is no scheme or holds no extension (see color_scheme.h).
    bool Read_color_scheme(const Str& path) override;
    kx_colors::Extension_color_map Extension_colors;
    void Open_find() override;
    // The window's three theme switches, for the colour rules.
    kx_theme::Switches Theme_switches() const override { return {Dark_theme, Grayscale_fore, Grayscale_back}; }

    // ---- Previewer choice and the preview cache (kestrel_previews.cpp).
    DynAObj<C_Preview> Previews;  // the window's cache, newest last
    // The index in `list` of the previewer for the path (a folder's ends with
    // "/"), made or reused; -1 when the path gets no preview.
    int64_t Get_preview(const Str& path, const St_rect& rect, DynAObj<C_Preview>& list);
    // The newest cached previewer of exactly this path; the null previewer
    // when none, or when its file changed by more than 2 seconds since.
    Ref<C_Preview> Find_cached_preview(const Str& path) override;
    void Stop_players_of(const Str& path) override;
    // Drops one previewer, never the newest (see kestrel_previews.cpp).
    void Trim_preview_cache();
    // The description file for an item path, in the item's folder, by the
    // folder view's rule (Description_file_in).
    Str Description_file_of(const Str& path);
    void Load_descriptions(const Str& file);
    // The first entry line of the name (compared byte for byte), or -1.
    int64_t Find_description(const Str& name);
    void Description_lines(DynAStr& target, int64_t index);

    // ---- Archivers and the tool windows (kestrel_tools.cpp). The windows are
    // made on first use and kept.
    DynARec<St_archiver_setup__C_Setup_zip> Archivers;  // zip, 7z, rar, tar once loaded
    Ref<C_Setup_zip> Setup_zip_window;
    Ref<C_Search_dupes> Dupes_window;
    Ref<C_Catalog_to_text> Catalog_window;
    Ref<C_Show_tree> Tree_window;
    Ref<C_Attributes> Attributes_window;  // made by the attributes command
    void Load_archiver_settings() override;
    void Save_archiver_settings() override;
    // The list index of the type (loading the settings first), or -1.
    int64_t Archiver_index(const Str& type);
    // The program to run for the type: the stored one, or the type's default
    // ("unzip", "7z", "unrar") when none is stored or it begins with a double
    // quote. `quote` encloses a program holding a blank in double quotes, for
    // texts shown or stored; programs are started from argument vectors, unquoted.
    Str Archiver_program(const Str& type, bool quote) override;
    Str Archiver_open_choice(const Str& type) override;
    // Changes the list only (Save_archiver_settings stores it); an unknown type changes nothing.
    void Set_archiver(const Str& type, const Str& program, const Str& open_with) override;
    // Runs the archiver setup, then drops the cached archive listings.
    void Open_archiver_setup() override;
    void Open_dupes();
    // The export window on the folder and the names in it (one name: a list of one).
    void Open_catalog_to_text(const Str& folder, const DynAStr& names) override;
    void Open_tree_view(const Str& folder) override;
    // The attributes window, when shown, follows the single selected item.
    void Sync_attributes_window() override;

    // ---- Commands that open dialogs (kestrel_dialog_commands.cpp). Each
    // answers whether the identifier then goes on to the current content.
    Ref<C_Monitor_files_changing> Monitor_window;  // made on first use; null again once closed
    // The session started with the monitor window open.
    bool Show_monitor_at_start = false;
    // Makes the monitor window on first use and shows it.
    void Open_monitor();
    // ---- Monitor_host.
    Str Session_section() override { return Session_id; }
    int64_t Sound_volume() override { return static_cast<int64_t>(Player.Volume); }
    void Monitor_closed() override;
    void Bring_to_front() override;
    // The dispatcher's Dialog_command (kestrel_dialog_commands.cpp) and
    // Tool_window_command (kestrel_tools.cpp) rows live with these.
    // Copies a chosen language file into the data folder (the old one to the Trash).
    bool Apply_language_file();
    bool Name_session();
    bool Choose_previews();
    bool Set_image_size_limit();
    bool Choose_dir_color();
    // A dialog's text and background: black on white through the theme.
    void Set_dialog_colors(const Ref<C_Form>& dialog);
    // STORE_TIME: the switch inverted, then the highlight dialog over this window.
    void Adjust_highlight();
    // The colour groups dialog, modal over this window; the extensions
    // (joined by ",") get a row of their own. The panel's extension-colour
    // command opens it through here.
    void Open_color_groups(const Str& initial_extensions) override;
    bool Edit_unfinished_extensions();
    bool Setup_ffmpeg();

    // ---- Folder walks: the delete-by-age dialog (kestrel_walks.cpp).
    Ref<C_Delete> Delete_window;     // made on first use by a feeder
    Ref<C_Select_age> Age_dialog;    // made on first use
    // Runs the delete-by-age dialog modally over this window on the paths
    // (full paths; folders end with "/").
    void Open_age_dialog(const DynAStr& paths) override;
    Ref<C_Run> Run_window;           // made on first use
    // The run dialog (parameters, working folder) for the file; `folder` is
    // its first working folder.
    void Open_run_dialog(const Str& file, const Str& folder) override;
    Ref<C_Make_dir> Make_dir_window;  // made on first use
    // The make-folder-or-file dialog (kestrel_make_dir.cpp).
    bool Run_make_dir_dialog(const Str& folder, bool make_file, Str& created_name, bool& select_it) override;
    // A new Computer tab right of the active one.
    void Open_computer_tab() override;

    // ---- Special folders, tabs by path, the popup menu (kestrel_folders.cpp).
    // Each selects the first tab showing its folder, else opens a folder tab
    // for it. The desktop folder falls back to home where there is none; the
    // recycle bin is the home trash's files folder.
    void Open_desktop_folder() override;
    void Open_documents_folder() override;
    void Open_autostart() override;
    void Open_recycle_bin() override;
    // "" (a folder this system lacks) opens nothing.
    void Open_special_folder(const Str& folder);
    // Selects the first tab showing exactly the path (a folder given without
    // its "/" included). Else, with `near_tabs`, a tab on the parent folder
    // shows the path in place, or a tab on a direct subfolder goes one level
    // up to it; else a new folder tab with the default sort order.
    void Open_path_in_tab(const Str& path, bool near_tabs) override;
    // The near-tabs steps of Open_path_in_tab; false when no tab is near.
    bool Open_near_tab(const Str& path);
    // Shows the menu with the refresh timer stopped; the chosen command
    // starts it again, and so does a menu closed without a choice.
    void Popup_menu(const Str& menu_text) override;

    // ---- What the panel's contents ask of the window (kestrel_host.cpp;
    // the rest of Panel_host is answered by the operations above).
    void Fill_panel_options(Panel_options& options) override;
    Panel_menu_switches Menu_switches() override;
    double Zoom_scale() override { return Scale; }
    DynARec<St_color_set__C_Kestrel> Extension_color_groups() override { return Color_sets; }
    DynAStr Find_translations() override;
    void Drop_find_translations() override { Translations_loaded = false; }
    DynAStr Tab_paths() override;
    void Keep_default_sort(uint8_t order, bool descending) override;
    Ref<C_Paint_table> Main_table() override { return Table; }
    Ref<C_Paint_tabs> Tab_strip() override { return Tabs; }
    Ref<C_Paintbox> Filters_paintbox() override { return Filters_box; }
    Ref<C_Paintbox> Status_paintbox() override { return Status_box; }
    void Repaint_filters() override;
    void Invalidate_soon() override;
    void Set_filter_hover_shown(bool shown) override { Filter_hover_shown = shown; }
    bool Filter_bar_multiline() override { return Filters_multiline; }
    void Request_fast_refresh() override;
    bool Refresh_is_fast() override;
    bool Job_changes_folder(const Str& folder) override;
    void Open_in_second_panel(const Str& path) override;
    bool Menu_command_pending() override;
    Ref<C_Process_queue> Launched_processes() override { return Processes; }
    Ref<C_Preview> Preview_for(const Str& path, const St_rect& rect) override;
    // The folder view's commands that reach the window (kestrel_host.cpp).
    void Show_message(const Str& text) override { Message(text); }
    void Show_new_last_messages() override;
    // The desktop's file manager on a folder, or with the file selected when one is given.
    void Show_in_file_manager(const Str& folder, const Str& file) override;
    void Toggle_ignore_descriptions() override;
    void Toggle_skip_temp_files() override;
    void Drop_folder_previews_under(const Str& path) override;
    void Delete_items(const Str& folder, const DynAStr& names, const Str& mode) override;

    // ---- What the tool windows ask of it besides (kestrel_host.cpp).
    Str Ui_language() override { return Language_code; }
    Ref<C_Paint_table> Split_table() override { return Table_2; }
    bool Time_used_stored() override { return Store_time_used; }
    void Set_time_used_stored(bool on) override { Store_time_used = on; }
    int64_t Highlight_percent() override { return Highlight_percents; }
    void Set_highlight_percent(int64_t percent) override { Highlight_percents = percent; }
    kx_scheme::Scheme Color_scheme() override;
    void Apply_color_scheme(const kx_scheme::Scheme& scheme) override;
    Ref<C_Delete> Feeder_delete_window(bool make) override;
    DynAStr Stored_session_names() override { return Session_names; }
    DynAStr Stored_session_times() override { return Session_times; }

    // ---- The operations journal (kestrel_host.cpp): where its log is, for
    // the window's life, found on first use. Its lines are written by the
    // jobs of the acts, each before its act (fileops/journalled_acts.h).
    Ref<C_Journal_writer> Journal_writer;
    Ref<C_Journal_writer> Journal();
    Str Journal_log_path() override;
    void Make_folder_recorded(const Str& path) override;
    // Those folders' jobs, answering why the journal refused a line ("" when
    // it took it); the refresh tick takes them and says a refusal.
    std::vector<Job<std::string>> Folders_recorded;
    void Take_folders_recorded();
    // A journal view of this window, in its contents (not yet in a tab).
    Ref<C_Prototype> New_journal_view();

    // ---- Renaming (kestrel_rename.cpp): the dialog, made on first use, and
    // the renames it gave, run as a job on the folder's lane; the job writes
    // each one's journal line before it, and the refresh tick renames its row.
    struct Rename_done {
        std::string from, to;  // full paths; a folder's end with "/"
    };
    Ref<C_Rename> Rename_dialog;
    Job<Rename_done> Rename_job;
    // The batch the job works on: its folder, the new names done so far and
    // each name left with the reason.
    Str Rename_folder;
    DynAStr Renamed_names;
    DynAStr Rename_failures;
    Str Rename_refusal;  // the journal refused the lines: why (nothing more was renamed)
    void Open_rename_dialog(const Str& folder, const DynAStr& names, const DynAStr& present) override;
    // Renames `from` to `to` (names of `folder`, folders ending with "/") in a job.
    void Start_renames(const Str& folder, const DynAStr& from, const DynAStr& to);
    void Take_renames();
    void Finish_renames();
};


template <class F>
void C_Kestrel::Open_tab(F&& make) {
    Set_for_now<Ref<C_Paint_table>> main(Table, Command_main_table.Is_null() ? Table : Command_main_table);
    const Ref<C_Prototype> content = make();
    content->Table = Table;
    Add_tab(content);
}

template <class F>
int64_t C_Kestrel::Find_tab(F&& test) {
    for (int64_t i = 0; i < Tabs->Item_count(); ++i)
        if (test(Ref_cast<C_Prototype>(Tabs->Objects.Get(i)).Lock())) return i;
    return -1;
}

template <class F>
void C_Kestrel::With_second_table(F&& body) {
    Set_for_now<Ref<C_Paint_table>> table(Table, Table_2);
    body();
}

template <class F>
void C_Kestrel::Run_for_panel(bool second, F&& body) {
    if (!second) {
        body();
        return;
    }
    Set_for_now<Ref<C_Edit>> edit(Address_edit, Address_edit_split);
    Set_for_now<bool> active(Second_panel_active, true);
    With_second_table(body);
}
