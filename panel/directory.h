// C_Directory: the folder view of a tab. It never watches the file system:
// each refresh tick of the main window takes the folder cache's current
// listing, merges it into its own names and item records, drops what
// vanished, keeps the selection and rebuilds the rows it shows.
//
// Positions: `Names` and `Items` run in parallel (appended and removed
// together); `Visible` holds, per row, a position in `Names`; `Selected`
// holds positions in the order they were selected, none twice. Removing
// positions fixes both lists in one pass, so a refresh of a large folder
// stays linear.
//
// Concerns by file: directory.cpp (creation, titles, paths, selection),
// directory_refresh.cpp (the refresh tick, pending selection, scrolling),
// directory_visible.cpp (item test, letter key, visible rows),
// directory_sort.cpp (orders and descriptions), directory_columns.cpp
// (layout, row preparation, cell and size texts), directory_window.cpp (what
// the panel reads from and asks of its main window), directory_commands.cpp
// (the command table), directory_view.cpp (view modes), directory_status.cpp
// (status texts, filters as a list).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/files/descriptions.h"
#include "base/files/files.h"
#include "base/threads/job.h"
#include "base/threads/list_fits.h"
#include "listing/cached_dir.h"
#include "content/prototype.h"
#include "content/readable.h"
#include "panel/disk_command.h"
#include "panel/launch.h"
#include "panel/panel_host.h"
#include "panel/previewer.h"

KX_DECLARE(C_Directory)
class C_Paint_tabs;
struct St_application_assoc__C_Open_by;

// A folder's name ends with "/".
inline bool Is_folder_name(std::string_view name) { return !name.empty() && name.back() == '/'; }

// The extension (with its dot, any case) is a whole entry of the blank-separated
// list of unfinished-download extensions (".part .crdownload "): ".gz" is no
// entry of ".tar.gz". Every place that asks uses this one rule.
bool Is_unfinished_extension(std::string_view list, std::string_view ext);

// Where a file's name splits into the name and extension columns (npos: no
// extension column text).
size_t Column_extension_dot(std::string_view n, std::string_view unfinished);

// The description file of a folder (ending with "/") for a language code:
// "description." + the code when that file exists, else "descript.ion"
// (which may not exist either). The folder view and the previews both ask it.
Str Description_file_in(const Str& folder, const Str& language);

// The text keys a name sorts by, made once per name and kept per position
// while that position holds the same name and item. A name that
// lower-casing leaves as it is (most names) is its own keys: nothing is
// stored beside it. Other names keep their keys in one exact-sized text, so
// a folder of a million names holds at most one allocation per name for
// them. Packed to 32 bytes: a large folder holds one per name.
struct Name_sort_keys {
    // Names longer than this (no file system makes them) are keyed by their
    // first bytes, so every offset fits 16 bits; the name's own bytes still
    // decide between two such names.
    static constexpr size_t kName_limit = 8192;
    // The whole name lower-cased, which holds its key and extension as its
    // two parts; where lower-casing the parts gives other bytes (invalid
    // UTF-8 around the dot), the key and the extension follow it. Null: the
    // name itself is that text.
    std::unique_ptr<char[]> text;
    // A hash of the name, size and date they were made from; 0: not made.
    uint64_t made_from = 0;
    uint16_t lower_to = 0;    // the whole name lower-cased: [0, lower_to)
    uint16_t key_from = 0;    // the name without its extension, lower-cased
    uint16_t ext_from = 0;    // the extension with its dot, lower-cased, to text_to
    uint16_t text_to = 0;
    uint16_t bracket_from = 0, bracket_to = 0;  // within the key: what follows a leading "[...]"
    // The views take the name the keys were made from (read where they lie).
    std::string_view Text(std::string_view name) const {
        return text ? std::string_view(text.get(), text_to) : name.substr(0, std::min<size_t>(text_to, name.size()));
    }
    std::string_view Lower(std::string_view name) const { return Part(name, 0, lower_to); }
    std::string_view Key(std::string_view name) const { return Part(name, key_from, ext_from); }
    std::string_view Ext(std::string_view name) const { return Part(name, ext_from, text_to); }
    std::string_view Bracket_key(std::string_view name) const { return Part(name, bracket_from, bracket_to); }

private:
    // Clamped to the text: keys left from an earlier name never read past it.
    std::string_view Part(std::string_view name, uint32_t from, uint32_t to) const {
        const std::string_view t = Text(name);
        const size_t a = std::min<size_t>(from, t.size());
        const size_t b = std::max(a, std::min<size_t>(to, t.size()));
        return t.substr(a, b - a);
    }
};
static_assert(sizeof(Name_sort_keys) <= 32);

class C_Directory : public C_Prototype {
    KX_CLASS(C_Directory)
public:
    Weak<C_Directory> Other_panel;
    DynAStr Names;                                           // folders end with "/"
    DynARec<File_info_rec> Items = DynAObj_new_records<File_info_rec>();
    DynAInt Visible;                                         // row -> position in Names
    DynAInt Selected;                                        // positions, in selection order
    Ref<C_Cached_dir> Cached;
    Ref<C_Preview> Preview;                                  // the current previewer (set by the quick view)
    Date_time Last_refresh_time;
    bool Filter_bar_changed = false;
    Date_time Last_own_change_time;
    bool Listing_complete = false;
    bool Visible_changed = false;
    Date_time Last_scroll_time;
    DynAStr Pending_selection;                               // names to select when they appear
    bool Pending_scroll_to_selected = false;
    Date_time Pending_selection_time;
    Filter_list Pending_filters = DynAObj_new_records<St_filter_drawn__C_Directory>();
    int64_t Pending_top_row = -1;
    bool In_setup_columns = false;
    bool In_column_change = false;
    Date_time Oldest_use_time, Newest_use_time;
    // Cell painting (directory_paint.cpp).
    bool Row_striped = false;
    int64_t Row_back_color = 0;
    int64_t Row_text_color = 0;
    bool Is_file_panel = true;
    bool Row_selected = false;
    int64_t Stripe_color = 0;
    int64_t Stripe_back_color = 0;
    bool Name_hint_shown = false;     // read by the overlay: it draws the name whole
    Rect Name_hint_rect;              // the name's cell, widened to the table's right edge
    Str Name_hint_text;
    int64_t Name_hint_color = 0;
    double Active_tab_left = 0;       // points; where the strip last painted the active tab
    Rect Last_cell_rect;
    double Wave_phase = 0;            // 0 to 100
    Date_time Wave_time;
    // Filter bar.
    Filter_list Filter_buttons = DynAObj_new_records<St_filter_drawn__C_Directory>();
    Filter_list Active_filters = DynAObj_new_records<St_filter_drawn__C_Directory>();
    bool Filters_inverted = false;
    bool Filter_bar_dirty = true;
    St_point Filter_drag_start;
    bool Filter_dragging = false;
    double Filter_scroll = 0;
    double Filter_scroll_at_drag = 0;
    bool Filter_scrolled = false;                            // dragged: the bar no longer follows the mouse
    double Filter_bar_width = 0;                             // content width at the last paint
    int64_t Filter_bar_lines = 1;
    St_point Filter_bar_mouse;                               // bar coordinates
    Ref<C_Bitmap> Filter_letter_bitmap;
    bool Letter_item_is_folder = false;
    int64_t Pressed_open_with = -1;
    bool Bar_narrow = false;                                 // the bar left under 100 points of the list
    int64_t Bar_selection_count = 0;                         // selected items at the bar's last build
    Str Bar_extension;                                       // the first selected item's, lower-cased, with its dot
    double Process_box_top = -1;                             // the first process box's top; -1: none
    // Marks and the side area (directory_overlay.cpp).
    DynAStr Marker_names;                                    // marked names (folders keep their "/")
    DynAInt Marker_levels;                                   // 1 to 3, parallel to Marker_names
    Rect Preview_rect;                                       // below the open-with bar
    Str Folder_cover_path;                                   // the last cover Find_folder_cover found
    // Sorting and descriptions.
    uint8_t Sort_order_used = BY_NAME;
    bool Sort_descending_used = false;
    DynAStr Description_lines;
    DynAStr Descriptions;
    bool Keep_end_in_view = false;
    // Mouse, menu and keys.
    bool User_scrolled = false;
    bool Menu_pending = false;
    int64_t Hover_row = -1;
    Date_time Last_mouse_move_time;
    // Keys and the quick filter (directory_keys.cpp).
    int64_t Last_key_code = 0;                               // 0 after a key that moved by a whole column
    bool Moved_by_column = false;                            // set during one Key_down
    Str Typed_letters;                                       // quick-filter input, upper case, last 20 kept
    Str Typed_letters_translated;                            // the same through the window's Translate_char
    int64_t Top_row_at_open = -1;                            // the list's first row when Enter opened an item
    Date_time Last_tab_menu_time;                            // the main window's last tab-menu opening
    // Mouse gestures (directory_mouse.cpp): a press starts one, moves extend
    // a drag selection or resize a column, the release ends it.
    DynAInt Selected_before_drag;                            // Selected at the last press
    St_point Press_point;                                    // list coordinates
    int64_t Pressed_header_column = -1;                      // the column count: right of the last column
    bool Drag_selecting = false;
    int64_t Drag_last_row = -1;
    int64_t Pressed_button = 0;                              // 1 left, 2 right, 3 middle; 0: consumed
    bool Press_on_selection = false;                         // the press took its item out of a multi-selection
    Date_time Last_double_click;                             // at its start
    Date_time Last_double_click_hit;                         // after its hit test
    int64_t Menu_row = -1;                                   // the row the item menu acts on
    int64_t Resized_column = -1;
    St_point Last_mouse_point;
    // The modifier keys of the mouse event being handled: the main window's,
    // or, without one, what a test sets (with the mouse over the status line).
    struct Mouse_keys {
        bool ctrl = false, shift = false, alt = false;
        bool over_status = false;
    };
    Mouse_keys Keys_held;
    bool Delete_window_shown = false;
    // Layout.
    bool Compact = false;
    int64_t Compact_column_count = 3;
    DynAReal Column_widths;                                  // the detailed view's, kept while compact
    DynAStr Saved_column_captions;                           // their captions, same index
    // The items' animation: 0 to 100, one step per 30 ms.
    double Phase = 0;
    Date_time Phase_time;
    Panel_options Options;
    // The single selected file offered for launching (an empty Program: none).
    St_launch_process__C_Directory Launch_offer;
    KX_FIELDS(C_Prototype, Other_panel, Names, Items, Visible, Selected, Cached, Pending_selection, Description_lines,
              Descriptions, Column_widths, Saved_column_captions, Marker_names, Marker_levels)

public:
    // A folder view of the path in the main window's list "EDITOR", after
    // one refresh tick (empty until its folder cache delivers).
    static Ref<C_Directory> Create_for_path(const Ref<C_Form>& main_window, const Str& path);
    void Release_fields() override;

    // ---- Tab-content operations.
    Str Kind_name() override;                                      // null-safe
    Str Tab_title() override;                                      // null-safe
    Str Get_path() override;                                       // null-safe
    Str Parent_path() override;                                    // null-safe
    // One level up from a folder path: the Computer view from "/" and from a
    // server or network mount root; "" for a path that is no folder.
    static Str Parent_of(const Str& path);
    // The folder shown is gone (deleted, or replaced by a file). A local
    // folder is looked at by a job: the answer is what the last look at this
    // folder found, and each ask starts the next look once the last has
    // ended. One on a network or CD file system is never looked at: its
    // listing's worker reports it missing.
    bool Folder_gone();
    Job<bool> Gone_probe;
    Str Gone_probe_path;   // the folder the last look was of
    bool Gone_seen = false;  // what it found
    bool Refresh_tick() override;                                  // null-safe
    bool Awaits_first_rows() override;                             // null-safe
    bool Listing_under_way() override;                             // null-safe
    // Nothing of this view is under way: a tick finds it as the last one
    // left it, so the fast pace it asked for is not needed meanwhile.
    bool Resting();
    // The work a refresh tick aims at while a large listing comes in (ms),
    // and the cache's step budget after a tick that took tick_ms with this
    // one: the tick's work, the paint after it and a key waiting on both fit
    // in one 50 ms turn.
    static constexpr double kTick_goal_ms = 25.0;
    static double Next_step_budget(double budget, double tick_ms);
    bool Set_selection_text(const DynAStr& names) override;        // null-safe
    DynAStr Selection_text() override;                             // null-safe
    Filter_list Filters_text() override;                           // null-safe
    int64_t Shown_count() override;                                // null-safe
    bool Shows_filter_bar() override;                              // null-safe
    bool Uses_table_painting() override;                           // null-safe
    void Paint_custom(const Ref<C_Canvas>& canvas, const St_rect& area) override;  // null-safe
    void Do_command(const Str& name) override;                     // null-safe
    void Sort(int64_t count) override;                             // null-safe
    int64_t Compare(int64_t i, int64_t j) override;                // null-safe
    void Swap(int64_t i, int64_t j) override;                      // null-safe
    void Setup_columns() override;                                 // null-safe
    void Prepare_row() override;                                   // null-safe
    void Paint_cell(const Str& control_name) override;             // null-safe
    // After the table's cells: the empty-folder text, the sort arrow, marks,
    // the list's top and end, the name hint, the open-with bar and the preview.
    void Paint_overlay() override;                                 // null-safe

    // ---- Selection and refresh (directory.cpp, directory_refresh.cpp).
    void Select_after_refresh(const DynAStr& names);
    void Request_scroll_to_selected() { Pending_scroll_to_selected = true; }
    void Apply_pending_selection();
    // The pending filters and first row when no names are pending.
    void Apply_pending_view();
    void Refilter_and_sort();
    void Invalidate_listing();
    bool Is_top_level();
    void Select_item(int64_t position);
    void Scroll_to_top_row(bool force, int64_t row);
    void Scroll_to_selected();
    void Reset_use_times();
    // Options.Store_time_used changed: the folder cache lists again with or
    // without last-use times.
    void Store_time_used_changed();
    // Rows of one column: the whole list in the detailed view.
    int64_t Rows_per_column();
    // Drops the positions (any order, repeats allowed) from Names, Items,
    // Visible and Selected in one pass; the others keep their order.
    void Remove_positions(const DynAInt& positions);
    // Position of the name in Names, or -1.
    int64_t Position_of(const Str& name);

    // ---- Item test and visible rows (directory_visible.cpp).
    bool Item_passes(Date_time now, int64_t position);
    void Update_visible_items();
    Str Letter_key(const Str& name);
    Str Translate_letter(const Str& key);
    bool Show_hidden() { return Options.Show_hidden; }
    bool Show_system() { return Options.Show_system; }

    // ---- Filter bar model (directory_filters.cpp).
    // The buttons from the items in one walk; drops active filters that no
    // longer apply. Unforced, a folder of at most one item gets no buttons.
    void Rebuild_filter_bar(bool forced);
    bool Is_filter_active(const St_filter_drawn__C_Directory& filter);
    // Index of the first button of the same kind and text, or -1.
    int64_t Find_filter_button(const St_filter_drawn__C_Directory& filter);
    // A release over the bar; the point in the bar box's bounds coordinates.
    void Filter_bar_click(const St_point& point, int64_t button);
    int64_t Count_letter_items(const Str& letter);
    int64_t Count_folder_or_ext_items(const Str& text);
    int64_t Count_items_up_to_size(double bytes);
    int64_t Count_date_class_items(uint8_t kind);
    // Fills every button's Count that is 0, all in one walk over the items;
    // the numbers equal those of the four count routines.
    void Count_filter_buttons();
    // Index of the first character whose UTF-8 form starts with the smallest byte.
    static int64_t Lowest_char_index(std::string_view text);
    // The colour of a letter button: its first item's folder or extension colour.
    int64_t Letter_button_color(const Str& letter);
    Str Date_class_word(uint8_t kind);

    // ---- Filter bar painting (directory_filter_paint.cpp).
    void Paint_filter_bar() override;                              // null-safe
    // What a paint needs from the window, gathered once (tests give their own).
    struct Filter_paint_env {
        Ref<C_Canvas> canvas;
        double width = 0, height = 0;
        bool multiline = true;
        St_point cursor;            // bar coordinates
        bool cursor_in_bar = false;
        double mouse_y = 0;         // bar coordinates, picks the hovered line
        bool band = false;          // the folder-colour band under the active tab
        double tab_left = 0, tab_width = 0;
    };
    Filter_paint_env Window_filter_env();
    // Answers whether an inactive button lay under the cursor.
    bool Paint_filter_bar_with(const Filter_paint_env& env);
    void Filter_bar_mouse_down(const St_point& point);
    void Filter_bar_mouse_move(const St_point& point);

    // ---- Filter bar tally (directory_filters.cpp). The refresh tick's
    // rebuild walks only the names appended since the last walk when nothing
    // else changed; its buttons are those of Rebuild_filter_bar.
    void Update_filter_bar(bool forced);
    // The item at a walked position was replaced (the old one given): the
    // counts follow it.
    void Filter_tally_item_changed(int64_t position, const File_info_rec& before);
    // Names were removed: the next rebuild walks them all.
    void Filter_tally_drop();
    struct Filter_tally;
    Filter_tally& Tally();
    bool Filter_tally_holds(Date_time now);
    void Tally_names(int64_t from, Date_time now);
    void Rebuild_filter_bar_from_tally(bool forced, bool appended_only);
    std::shared_ptr<Filter_tally> filter_tally_;
    // The refresh tick's pace (directory_refresh.cpp): its lists sized ahead
    // of a large listing, and the tick's cost per name a step brought.
    void Reserve_ahead(int64_t room, int64_t expected);
    void Fit_lists_to_listing();
    void Rows_memo_fit();
    void Rows_memo_unkeyed();
    void Shown_totals_fit();
    double tick_ms_per_name_ = 0;
    Date_time names_brought_at_;  // the last tick that brought names from the cache
    bool busy_machine_ = false;   // the last long tick waited for a core (Steer_step_budget)

    // ---- Rows kept from tick to tick (directory_visible.cpp, directory_sort.cpp).
    // A refresh tick reports what it changed (names appended, items replaced,
    // names removed); its Update_visible_items then tests and keys only those
    // while the lists, options and filters stand as the last whole update
    // left them. Every other caller gets the whole walk.
    struct Rows_memo;
    std::shared_ptr<Rows_memo> rows_memo_;
    // ---- Totals of the rows (directory_totals.cpp): the status line's file
    // count and sizes and the extension column's distinct texts. Kept from
    // call to call and brought up to date from the rows and names added
    // since, so a growing listing is not walked whole at every tick.
    struct Shown_totals;
    std::shared_ptr<Shown_totals> shown_totals_;
    const Shown_totals& Totals();
    void Shown_totals_drop();
    void Shown_totals_item_changed(int64_t position, const File_info_rec& before);
    // How the rows grew since the totals last counted them: the rows then
    // (that list, its length and edit count), then only the rows a tick's
    // update appended, moved by nothing but whole sorts. The totals then add
    // those instead of walking every row; anything else leaves it unusable.
    struct Rows_growth {
        bool valid = false;
        const std::vector<int64_t>* list = nullptr;
        uint64_t from_edits = 0;
        size_t from_size = 0;
        uint64_t edits = 0;  // visible_edits_ as the last appends or sort left it
        std::vector<int64_t> added;
        bool Extends(const std::vector<int64_t>& rows, uint64_t edits_now, size_t size_now) const {
            return valid && list == &rows && edits == edits_now && from_size + added.size() == size_now;
        }
    };
    Rows_growth rows_growth_;
    uint64_t visible_edits_ = 0;                              // moved by every change of Visible but a tick's appends
    void Remember_row_list();
    bool tick_update_ = false;                                // inside the tick's update
    const std::vector<int64_t>* keys_to_check_ = nullptr;     // set by the tick's update for its sort
    // Once a tick has seen the folder listed whole, a tick's sort keeps the
    // cursor on its item (rows a copy made here sort in above it); during
    // the first listing the cursor keeps its line.
    bool listed_whole_ = false;
    int64_t cursor_item_ = -1;                                // the position the tick's sort keeps the cursor on
    int64_t Cursor_item_to_keep();
    void Keep_cursor_on_item();
    void Rows_memo_item_changed(int64_t position);
    void Rows_memo_drop();
    bool Update_visible_from_memo(Date_time now);
    void Remember_rows(const std::vector<uint8_t>& passes, bool time_bound);
    // Per row, in the order the last sort left, the leading part of the
    // row's order as one number (Lead_of): merging new rows in reads them
    // side by side, not at random by position.
    std::vector<uint64_t> sort_leads_;
    // The names the listing is expected to reach (Reserve_ahead); a list
    // kept per name is sized to it once instead of doubling as names come.
    size_t room_ahead_ = 0;
    template <class T>
    void Reserve_room(std::vector<T>& list) const {
        if (list.capacity() < room_ahead_) list.reserve(room_ahead_);
    }
    uint32_t leads_way_ = 0;
    bool leads_usable_ = false;
    uint64_t Lead_of(int64_t position);
    void Make_row_leads(const std::vector<int64_t>& rows, size_t end, const std::vector<uint8_t>& keyed, size_t kept);
    void Sort_rows_whole(std::vector<int64_t>& rows, size_t end);
    // An item's full name: the folder and the name joined by one "/" (an
    // empty folder adds none) (directory_refresh.cpp).
    static Str In_folder(const Str& folder, const Str& name);

    // ---- Sorting (directory_sort.cpp).
    void Set_sort_order(uint8_t order);
    void Set_sort_descending(bool descending);
    uint8_t Get_sort_order() { return Sort_order; }
    bool Get_sort_descending() { return Sort_descending; }
    static Str Name_key(const Str& name);
    static Str Skip_to_alphanumeric(const Str& text);
    static int64_t Compare_keys(const Str& a, const Str& b);
    // The description file's lines into Description_lines and one lower-cased
    // key per position into Descriptions (the name where none is given). The
    // file is read by a job (it may be a link onto a mount that hangs): the
    // text its last read brought stands until the next read answers.
    void Load_descriptions();
    // Takes the description read's answer; a changed text sorts again.
    void Take_description_text();
    Job<std::string> Descr_read_job;
    Str Descr_read_folder;         // the folder the text below is of
    std::string Descr_read_text;

    // ---- Cell painting (directory_paint.cpp). The row colour operations take
    // a position in Names (negative: no item) and work on the table's canvas.
    void Set_item_text_color(bool is_folder, int64_t item);
    void Set_item_back_color(int64_t item);
    void Set_row_colors(int64_t item);
    void Compute_last_use_highlight(int64_t item);
    void Paint_last_use_stripes(bool selected);
    // The sound wave's phase (0 to 100), moved on by 1 per 30 ms since the last call.
    double Advance_wave_phase();
    // Takes the left edge of the strip's active tab into Active_tab_left;
    // true (and the filter bar repainted) when it moved by more than 0.1 point.
    bool Track_active_tab(C_Paint_tabs& tabs);
    // The file the audio player plays for this view's previewer, "" when it
    // plays nothing; the sound wave asks it. Tests put a stand-in player here.
    static Str (*Playing_audio_file)(C_Directory& view);

    // ---- Overlay (directory_overlay.cpp).
    // Finds a file inside the folder named after it ("Album 2004/Album 2004.jpg",
    // then "Album.jpg"), keeps it in Folder_cover_path and answers whether
    // there is one. A folder on a network or CD file system is never looked into.
    // The look is a job's: the first ask of a folder starts it and answers
    // false; an ask once it has answered takes what it found.
    bool Find_folder_cover(const Str& parent, const Str& folder);
    Job<std::string> Folder_cover_job;
    std::string Folder_cover_asked;  // the parent and folder the job looks into
    std::string Folder_cover_found;  // its answer: the cover's path, "" for none (yet)
    // The same without a panel: the cover's path, or "".
    static Str Folder_cover_file(const Str& parent, const Str& folder);
    // Whether a cover candidate exists; tests count the calls with a stand-in.
    static bool (*Cover_file_exists)(const Str& path);
    // The list's visible width leaves more than 20 points right of its columns.
    bool Has_room_for_side_bar();

    // ---- Keys, quick filter, markers and opening (directory_keys.cpp).
    // Row order of the selection through the per-position flags: the first and
    // last visible rows holding a selected item; 0 when nothing is selected,
    // -1 for a last when no selected item is visible.
    int64_t First_selected_position();
    int64_t Last_selected_position();
    // The row showing the item at `position` in Names, -1 when no row does.
    int64_t Shown_row_of(int64_t position);
    // Entries of Marker_levels at the level.
    int64_t Marker_count(int64_t level);
    // Drops every marker whose name is no longer in Names.
    void Prune_markers();
    // Opens the item on the visible row: a folder through the main window (in
    // place or in a new tab), a file with its default application or as a
    // document started in the panel's folder. True when a program was started.
    bool Open_item_at(int64_t row, bool new_tab);
    void Open_folder_item(Panel_host& main, const Str& folder, bool new_tab);
    // An item whose kind is not known yet (a link whose look has not come,
    // an entry its file system gave no kind) may be a folder: a job on its
    // path's lane looks before Enter decides, and the refresh tick takes the
    // answer (a folder opens, anything else starts as a file would).
    Job<bool> Open_kind_probe;
    Str Open_kind_name;             // the item looked at
    bool Open_kind_new_tab = false;
    bool Open_kind_known = false;   // while the looked-at item is opened
    void Take_open_kind();
    // The user went on (another item opened, the view left): the look's
    // answer would act on what the user no longer asks.
    void Drop_open_kind();
    // One key event as the handlers read it (the main window's key record and
    // focus; tests give their own).
    struct Key_input {
        int64_t code = 0;              // virtual-key code
        Str text;                      // the typed character, for Key_press
        bool shift = false, ctrl = false, alt = false;
        bool list_focused = true;      // the panel's list has the focus
        bool address_focused = false;  // the address edit has it
    };
    // Movement, view keys, Enter, Delete, function and Ctrl keys; true when
    // consumed (several act and still answer false, for the window's handling).
    bool Key_down() override;                                      // null-safe
    bool Key_down_with(const Key_input& key);
    // The quick filter, the folder-filter keys and the markers.
    bool Key_press() override;                                     // null-safe
    bool Key_press_with(const Key_input& key);
    // Steps of Key_press.
    bool Quick_filter_type(const Key_input& key);
    void Quick_filter_folders();
    void Change_markers(bool raise);

    // ---- Open-with bar (directory_open_with.cpp).
    // The associations key of the selection: the first item's extension
    // without its dot (an unfinished download's inner one), "\\" for one
    // folder, "*" for items of several; also sets Bar_extension.
    Str Open_with_key();
    // The open-with dialog on the selection's key (the item menu's "Open with...").
    void Open_with_dialog();
    // Rebuilds the bar's buttons for the selection and paints them on the
    // canvas (a null canvas only lays them out); answers the far edge reached:
    // the bottom in the vertical placement, the right edge in the row.
    double Build_open_with_bar(const Ref<C_Canvas>& canvas, const Point& origin, bool draw_caption, bool vertical);
    // A text centred in the rectangle on the list's canvas, or, when wider,
    // wrapped over up to six lines clipped to it.
    void Draw_button_text(const Str& text, const Rect& r);
    // One button of the bar, raised (sunken when it is Pressed_open_with), on a
    // folder-coloured band to the list's right edge when `band`; answers its
    // bottom + 2 with the band, its right edge + 2 without.
    double Paint_open_with_button(C_Canvas& canvas, int64_t index, bool band, const Str& label, bool bold);
    // Some button starts the same name, program and parameters.
    bool Has_open_with_button(const St_application_assoc__C_Open_by& app);
    // The buttons of the last build: index + 1 is the number shown.
    int64_t Open_with_button_count();
    St_rect Open_with_button_rect(int64_t index);
    // Copies the button's application into `app`; false for no such button.
    bool Open_with_button_application(int64_t index, St_application_assoc__C_Open_by& app);
    // Shows the button pressed until the next refresh tick and starts its
    // application on the selection (a click, a digit key, or button 0 when
    // an unfinished download is opened).
    void Run_open_with_button(int64_t index, const Str& checked_item = Str());
    // The waited box's stripes, moved two pixels on each paint, and the
    // outline of a queued program's box; both on the canvas being painted.
    void Paint_process_stripes(C_Canvas& canvas, const Rect& r);
    void Paint_queued_frame(C_Canvas& canvas, const St_launch_process__C_Directory& record, const Rect& r);
    // The clipboard holds a file list without exactly this path (read from
    // the copy renewed on every clipboard change, never the clipboard itself).
    static bool Clipboard_has_files_other_than(const Str& path);
    // Without room beside the columns the open-with bar goes to the status
    // line's left; the status texts follow it: the selection count in bold
    // and the counts and sizes, or in a split view both panels' summaries.
    double Paint_status_line() override;                           // null-safe
    // The status texts from x on, at the foot of a line of that height; answers the x reached.
    double Paint_status_texts(C_Canvas& canvas, double x, double height);

    // ---- Columns and cells (directory_columns.cpp).
    void Set_line_height();
    void Set_cell_texts(int64_t position);
    // The folder text colour and its shadow on the table's canvas.
    void Apply_folder_look();
    static Str Size_text(double bytes);
    // The least size of any text the panel draws (points): below it print
    // can't be read.
    static constexpr double kLeast_size_points = kx_theme::kLeast_print_points;
    // The modification-time cell for now (leading blank included).
    static Str Date_text(Date_time t, Date_time now);

    // ---- Mouse input and selection (directory_mouse.cpp).
    // The row under a point in list coordinates (-1: none, or the header),
    // and the sum of the column widths; `y` is the point's height below the
    // header row (negative on it).
    struct Hit {
        int64_t row = -1;
        double y = 0;
        double columns_width = 0;
    };
    Hit Hit_test(const St_point& list_point);
    // The smallest and greatest rows whose items are selected; -1 when none.
    int64_t First_selected_row();
    int64_t Last_selected_row();
    // Presses, moves and releases over the list, the filter bar and the
    // status line: selection, drag selection, header sorting, column widths,
    // and what goes to the bar, the process boxes and the preview.
    void Mouse_down(const St_point& at, int64_t button) override;  // null-safe
    void Mouse_move(const St_point& at) override;                  // null-safe
    void Mouse_up(const St_point& at, int64_t button) override;    // null-safe
    bool Double_click(const St_point& at) override;                // null-safe
    void Mouse_wheel(double delta) override;                       // null-safe
    void Scrolled() override;                                      // null-safe
    // What the mouse handlers ask of the main window (directory_window.cpp).
    Mouse_keys Window_mouse_keys();
    St_rect Window_status_bounds();
    bool Window_above_status_row(const St_point& at);
    double Window_width();
    bool Window_mouse_in_status();
    void Window_sync_attributes();
    void Window_invalidate_soon();
    void Window_scroll_table_by(int64_t rows);
    void Window_keep_default_sort(uint8_t order, bool descending);

private:
    // Steps of the mouse handlers.
    bool Press_open_with_button(const St_point& tp, const St_point& at, double columns_width);
    bool Select_on_press(const St_point& tp, const St_point& at, const Hit& hit, int64_t button);
    void Status_line_menu(const St_point& at);
    void Drag_rows(int64_t row);
    void Resize_column_to(double x, int64_t row);
    bool Release_on_process_box(const St_point& tp, int64_t button, Date_time now);
    void Header_release(int64_t button, const St_point& tp);
    // The folder's listing holds a description file (of the language, or "descript.ion").
    bool Has_description_file();
    void Wheel_to_selection(double v);

public:

    // ---- Last-use stamps (directory_touch.cpp): with the option on and off
    // mounts that may wait, an opened item and a folder opened in a tab get
    // "now" as their time of last use. Where the attribute can't be written
    // the stamp is simply missing.
    void Touch_item(int64_t position);
    // The folder's stamp is written by a job (nothing comes back to the panel).
    void Touch_folder_created();
    Job<int> Folder_stamp_job;
    // The job's work: the stamp written and read back, tried three times at
    // most until it reads back within two seconds.
    static void Stamp_folder(const std::string& folder);

    // ---- Launching (directory_launch.cpp). The waited and queued programs
    // are the main window's (C_Kestrel::Process_queue).
    // Starts the application for the selected items; the job that looks up
    // its program also refuses a `checked_item` that can't be opened.
    void Launch_with_association(const St_application_assoc__C_Open_by& app, const Str& checked_item = Str());
    // The one entry of the six queue commands ("QUEUE_PROCESS" ...
    // "REMOVE_FROM_QUEUE"); false for any other id.
    bool Queue_command(const Str& id);
    // The refresh tick's poll of the waited program.
    bool Finish_check();

    // ---- Panel, process and preview menus (directory_menus.cpp): menu
    // texts, one item a line; a caption made from a name goes through
    // C_Menu::Caption_from_name, so no name adds lines of its own.
    Str Panel_menu_text();
    Str Last_messages_menu_text();  // one line, no line end
    Str Waited_process_menu_text();
    Str Queued_process_menu_text();
    Str Launch_offer_menu_text();
    Str Preview_menu_text();        // no line end after the last item
    // The folder lies on a removable or CD volume.
    bool Is_ejectable();
    // Sets Menu_pending (the refresh tick holds) and pops the text up on the
    // main window; the hold ends when the menu closes without a choice or the
    // chosen command has run. Without a main window it only sets the flag.
    void Show_menu(const Str& text);

    // ---- Commands (directory_commands.cpp). Every menu identifier of the
    // panel, unchanged: first every tab's target highlight goes and the menu
    // hold ends; then prefix commands ("OPEN ", "COPY ", "MOVE ",
    // "PERMANENT_COPY ", "PERMANENT_MOVE "), exact identifiers and the view
    // modes, compared byte for byte. Unknown identifiers do nothing more.
    void Run_command(const Str& id);
    // The name of the routine an identifier reaches ("" for none).
    static std::string_view Command_routine(std::string_view id);
    // Tests record the identifiers here instead of running them.
    static void (*Command_recorder)(C_Directory& view, const Str& id);
    void Open_not_implemented();
    // The selection commands; each repaints the list and the window's controls.
    void Select_all_shown();
    void Select_none();
    // Exactly the shown items that were not selected, in row order.
    void Invert_selection();
    // The shown items marked at the level (0: any level), then the markers of
    // names gone from the folder are dropped.
    void Select_marked(int64_t level);
    void Reset_markers();
    // Every item of the folder, shown or hidden by the filters, to the recycle bin.
    void Clear_all();
    // The folder and the first selected item's full path (item 0 when none).
    void Copy_path_to_clipboard();
    // The desktop's file manager on the folder, the first selected item selected.
    void Explore();
    void Eject();
    // ---- Clipboard, disk images, attributes and descriptions (directory_clipboard.cpp,
    // directory_descriptions.cpp).
    void Clipboard_copy_or_cut(bool cut);
    void Clipboard_paste();
    void Paste_into_selected_folder();
    // Mounting an image and ejecting run udisksctl as a job; the refresh tick
    // shows how it went.
    void Mount_iso();
    Disk_command Disk_work;
    // A copy pasted into a folder that may block: the job finds the free
    // numbered names there, the refresh tick starts the paste (in order).
    struct Paste_request {
        std::vector<std::string> sources;
        std::vector<std::string> names;  // the copies' new names ("" keeps the name)
        std::string folder;
        bool overwrite_all = false;
    };
    std::deque<Job<Paste_request>> Paste_jobs;
    void Take_paste_names();
    void Show_attributes();
    void Change_attributes();
    void Collect_descriptions();
    // The running collection (null when none); the refresh tick takes its outcome.
    Job<Descriptions_outcome> Descriptions_job;
    void Take_descriptions_outcome();
    void List_catalog();
    void Show_tree();
    // The colour groups dialog preset with the selected files' extensions.
    void Set_extension_color();
    // The selection's names to the delete window in the mode.
    void Hand_to_delete_window(const Str& mode);

    // ---- File commands (directory_file_commands.cpp).
    // The selection to the delete window in the mode ("RECYCLE", "PERMANENT_DEL",
    // "PERMANENT_DEL_NO_ASK", "WIPE", "NULLIFY", "UNFINISHED", "EMPTY"), after
    // the mode's question; the items are drawn as being deleted and the cursor
    // moves past them.
    void Delete_selected(const Str& mode);
    void Delete_unfinished();
    void Delete_empty_subdirs();
    // The target dialog: false unless closed with OK (see Panel_host::Ask_targets).
    bool Ask_targets(const Str& operation, DynAStr& targets);
    // One copy task of the selection into every target folder; a missing one
    // is asked about first. Into the own folder the copies take new names.
    void Copy_selected_to(const DynAStr& targets, bool start_paused);
    void Move_selected_to(const Str& target, bool start_paused);
    // The target dialog, then the copy or the move ("COPY" / "MOVE").
    void Copy_or_move_to_chosen(const Str& operation);
    // A named target of the dialog's (section "COPY_TARGETS" / "MOVE_TARGETS")
    // at the position the text after the command's prefix gives.
    void Copy_or_move_to_named(const Str& operation, std::string_view position);
    // Opens the folder of the first selected link's target, the target selected.
    void Go_to_link_target();
    // A link to the first selected item beside it ("name (link).ext"), never
    // replacing anything; selected after the next refresh.
    void Make_link();
    // Both are done by the window's jobs; the refresh tick takes their
    // answers (Take_link_answers) and goes on from there.
    Job<Os_error> Link_make_job;
    Str Link_made_name;  // the name the link being made takes
    Job<std::string> Link_target_job;
    void Take_link_answers();
    void Open_link_target(const Str& target);
    void Link_made(const Os_error& made);
    // The rename dialog over the selection (the lowest 1000 at most).
    void Rename_selected();
    // Highlights the tabs showing a Copy-to or Move-to folder while its menu
    // item is highlighted; any other name clears them.
    void Hover_command(const Str& name) override;                  // null-safe
    // The names of the selected items joined by the separator.
    Str Selected_names_joined(std::string_view separator);
    // The make-folder-or-file dialog on this folder; the new item is selected
    // once listed when the user asked for it, and a new folder is made in a
    // split view's other folder too (directory_make.cpp).
    void Make_dir_or_file(bool make_file);
    // A terminal in this folder; with Shift held in the window's key event a
    // root shell in it through pkexec.
    void Open_console();

    // ---- View modes (directory_view.cpp). DETAILED, COMPACT, INC_COL,
    // DEC_COL and the Alt keys (Alt+0..9, Alt+=, Alt+-) all go through these.
    // The compact view's column count, 0 in the detailed view.
    int64_t Compact_columns();
    // Rows the shown items need: in the compact view over its columns.
    int64_t Row_count();
    // Keeps the table's columns as the detailed ones, unless they are the
    // compact view's (a first column of 4 points or less, or the compact captions).
    void Remember_detailed_columns();
    // The compact view (remembering the detailed columns when leaving them);
    // the settings are saved.
    void Switch_to_compact();
    // The detailed view with the remembered widths; the settings are saved.
    void Show_detailed();
    // The compact column count by delta (never below 1), the view mode kept.
    void Change_compact_columns(int64_t delta);
    // The animation phase moved on by the time since the last call.
    double Animation_phase();
    // The first selected item's name; item 0's with nothing selected.
    Str First_selected_name();

    // ---- Status line (directory_status.cpp).
    // The short (bold) or the long status text.
    Str Status_text(bool short_text);
    // Files (not folders) among the selected or among the shown items, and their size.
    int64_t File_count(bool selected_only);
    double Files_size(bool selected_only);
    double All_files_size();
    // The shown items for the split view's status line.
    Str Split_summary();
    // Replaces the active filters by those of the list that the filter bar offers.
    void Apply_filters_text(const Filter_list& filters);

    // ---- Item menu (directory_item_menu.cpp).
    // The context menu for the selection as menu text; the keyboard form has
    // the English captions and ends with two separators and the common menu.
    Str Item_menu_text(bool keyboard);
    // Shows the item menu; the refresh tick waits (Menu_pending) until its command has run.
    void Show_item_menu(bool keyboard);
    // Whether the one selected file is a program is a look at the file, so a
    // job's: the menu opens at once with the program items hidden, and its
    // poll shows them once the answer is yes.
    Job<bool> Menu_program_probe;
    Str Menu_program_items;  // the hidden items' names, one per line
    Str Menu_poll() override;  // null-safe
    // The Copy-to and Move-to submenus: one line per folder tab (identifiers
    // "COPY " / "MOVE " + the tab's folder's index in the main window's menu
    // paths), the named targets ("PERMANENT_COPY " / "PERMANENT_MOVE " + their
    // position), then the target dialog's item.
    Str Copy_to_menu_text();
    Str Move_to_menu_text();
    // The selection counted for the submenus' headers ("Copy %to..."):
    // "2 directories and 3 files ", " 3 files "; a single file gives " ".
    Str Selection_counts_text();

    // ---- The main window (directory_window.cpp): all the panel asks of it,
    // through the host behind Main_window.
    Host_ref Host() { return Host_of(Main_window); }
    void Read_window_options();
    void Window_repaint(const Str& control_name);
    void Window_request_fast_timer();
    bool Window_timer_is_fast();
    // A copy or move of the window changes the folder shown.
    bool Window_job_changes_folder();
    // The window's filter bar shows this panel's buttons (it is the current tab's).
    bool Window_filter_bar_is_mine();
    Ref<C_Paint_table> Window_editor();
    // The bar's paint box bounds (window client coordinates); empty without a window.
    St_rect Window_filters_bounds();
    void Window_load_find_translations();
    int64_t Window_theme_back_color(int64_t color);
    int64_t Window_color_to_gray(int64_t color);
    int64_t Window_theme_fore_color(int64_t color);
    // Colour of a lower-cased extension (no dot).
    int64_t Window_extension_color(std::string_view extension);
    int64_t Window_dir_color(const Str& path);
    void Window_save_settings();
    // The theme's background colour with the grey switch off (the sort arrow keeps its colour).
    int64_t Window_theme_back_color_in_colour(int64_t color);
    // The main window's previewers: the cached one of exactly this path, or the
    // one made or reused for it in the window's cache; null when none. Tests
    // give stand-ins.
    virtual Ref<C_Preview> Window_cached_preview(const Str& path);                   // null-safe
    virtual Ref<C_Preview> Window_preview_for(const Str& path, const St_rect& rect);  // null-safe
    // The main window's waited and queued programs; with `make` false, null
    // until something was launched (a paint makes nothing). Tests give their own.
    virtual Ref<C_Process_queue> Window_process_queue(bool make);  // null-safe
    // Marks the item as one this panel deleted: it is then shown only while it
    // still exists.
    static constexpr int64_t kAttr_deleted_here = 0x8;

private:
    // Steps of the refresh tick.
    bool Throttled(Date_time now);
    bool Drop_vanished_rows();
    bool Merge_cache_listing(Date_time now);
    bool Merge_cache_name(Date_time now, int64_t cache_position);
    bool Drop_names_missing_from_cache();
    void Steer_step_budget(double tick_ms, double cpu_ms, int64_t names_brought);
    void Rebuild_name_index();
    void Setup_detailed_columns();
    void Setup_compact_columns();
    // Widens the extension column to the widest extension the rows show (the
    // folders' mark and the caption too); a wider column stays.
    void Fit_extension_column();
    void Keep_current_line_in_view();
    // Steps of cell painting.
    struct Cell;
    struct Paint_memo;
    void Paint_list_cell();
    void Paint_tab_cell();
    void Paint_compact_marks(Cell& c);
    void Paint_row_kind(Cell& c);
    void Paint_name_hint(Cell& c);
    void Paint_hover_hatch(const Cell& c);
    bool Paint_folder_fill(const Cell& c);
    void Paint_tab_bar_and_wave(C_Paint_tabs& tabs);
    bool Drag_guard_holds();
    bool Is_selected_position(int64_t item);
    int64_t Memo_dir_color();
    int64_t Memo_subfolder_color(const Str& name);
    bool Memo_network_path();
    Paint_memo& Memo();
    // Steps of the overlay.
    struct Overlay;
    Ref<C_Preview> Choose_preview();
    Ref<C_Preview> Cover_preview(int64_t item);
    void Paint_process_box(C_Canvas& canvas, const Rect& box, const St_launch_process__C_Directory& record);

    // Sorting: the keys of a position, made when missing or stale, and the
    // order of two positions whose keys are made (a total order: names equal
    // but for case go by their bytes).
    const Name_sort_keys& Sort_keys_of(int64_t position);
    // Lets go of what only sorts use (keys, leads, row flags): the next sort
    // makes them again for every row.
    void Drop_sort_keys();
    static constexpr size_t kKeys_worth_returning = 32768;  // about a megabyte of keys
    int64_t Compare_positions(int64_t pa, int64_t pb);

    Position_index name_index_;  // Names entry -> position
    List_fits list_fits_;        // the large lists Fit_lists_to_listing fits
    // Made by the filter bar's rebuild: each letter's first position in Names.
    std::unordered_map<std::string, int64_t> letter_first_;
    // By position; a deque, so a growing folder never moves the keys made.
    std::deque<Name_sort_keys> sort_keys_;
    // Keys that changed under a position already keyed (its name or its
    // item's size or date), counted: a sort trusts the order it left only
    // while none did.
    uint64_t keys_changed_ = 0;
    // Tells one list of rows from another without a copy of it.
    static uint64_t Rows_fingerprint(const int64_t* rows, size_t count);
    // Visible's first rows as the last sort left them (how many, and a 64-bit
    // fingerprint of them rather than a second copy of a large list, or the
    // edit count a tick's sort goes by), and how it sorted: the next sort with
    // the same rows in front only sorts and merges the rest.
    struct Sorted_rows {
        size_t count = 0;
        uint64_t fingerprint = 0;
        bool fingerprint_made = false;
        const std::vector<int64_t>* list = nullptr;  // null: the rows in front and their flags are not known
        uint64_t edits = 0;                          // visible_edits_ when it was through
        int64_t names = 0;                           // Names' count then
        void Clear() {
            count = 0;
            list = nullptr;
        }
        uint8_t order = 0;
        bool descending = false;
        bool brackets = false;
        uint64_t keys_changed = 0;
    };
    Sorted_rows sorted_;
    // Per position, 1 when it is one of the sorted rows: kept from sort to
    // sort, so a tick's sort only flags the rows it appended.
    std::vector<uint8_t> row_flags_;
    // Selection index: per position its place in Selected + 1, 0 when not
    // selected; made again when Selected's count or last entry differ. 32
    // bits: a Selected that outgrew them could not be held in memory anyway.
    std::vector<uint32_t> selected_at_;
    int64_t selected_count_seen_ = -1;
    int64_t selected_last_seen_ = -1;
    // The positions whose flag is set, while at most kFlagged_kept: making
    // the flags again clears only these.
    static constexpr size_t kFlagged_kept = 4096;
    std::vector<int32_t> flagged_;
    bool flagged_overflow_ = false;
    void Flagged(int64_t position);
    // selected_at_, made again when stale or asked to (directory.cpp).
    const std::vector<uint32_t>& Selection_flags(bool rebuild = false);
    // Per position its row in Visible (-1: none), so a key finds the
    // selection's row without walking the rows: extended by appended rows,
    // made again when Visible changed otherwise (directory_keys.cpp).
    struct Row_index {
        std::vector<int32_t> row_of;
        const std::vector<int64_t>* list = nullptr;
        uint64_t edits = 0;
        size_t rows = 0;
        int64_t first = -1, last = -1;  // Visible's ends then: a rewrite that kept its size shows in them
    };
    Row_index row_index_;
    void Row_index_update(bool rebuild);
    // Names the on-screen check found gone while the folder cache, which
    // notices later, still lists them: the merge must not bring them back.
    std::unordered_set<std::string, Name_hash, std::equal_to<>> vanished_;
    // The on-screen check is a job's look at the rows' names (and at the
    // vanished names the cache still lists, which may have been made again);
    // its findings are taken by a later tick.
    struct Row_look {
        std::vector<std::string> gone, back;
    };
    Job<Row_look> row_look_;
    Str row_look_path_;  // the folder the running look is of
    bool Take_row_look();
    void Start_row_look();
    // The last merge: from which cache, at which of its generations and
    // counts, leaving how many names here.
    const C_Cached_dir* merged_from_ = nullptr;
    int64_t merged_generation_ = -1;
    int64_t merged_cache_count_ = 0;
    int64_t merged_count_ = 0;
    bool whole_merge_pending_ = false;  // names the cache lacks may be here
    // What the extension column was last fitted to: measured again only when
    // the rows, their print or the listing changed.
    struct Ext_fit_key {
        double line = -1;
        int64_t names = -1, visible = -1, filters = -1, generation = -1;
        const C_Cached_dir* cache = nullptr;
        std::string font, mark;
        bool operator==(const Ext_fit_key&) const = default;
    };
    Ext_fit_key ext_fit_key_;
    double ext_fit_width_ = 0;  // the width it needs (points)
    bool drop_ran_ = false;
    bool drop_saw_error_ = false;
    // What a paint cycle asks once (folder colours, the network test, the
    // selection as a bit set), kept until the table's next cycle.
    std::shared_ptr<Paint_memo> paint_memo_;
    // What each line on screen shows, as the paint left it or a tick's
    // repaint asked for it (directory_repaint.cpp): a refresh tick repaints
    // only the lines whose content differs, or all when the frame around
    // them (scroll, columns, look) moved.
    struct Painted_lines;
    std::shared_ptr<Painted_lines> painted_lines_;
    // The filter bar's numbers lag the names taken in since it was painted.
    bool filter_counts_stale_ = true;
    Date_time filter_painted_at_;
    Painted_lines& Lines_memo();
    uint64_t Frame_signature();
    uint64_t Line_signature(int64_t line);
    void Note_painted_line(int64_t line);
    void Repaint_changed_lines();
    // The open-with bar's buttons (directory_open_with.cpp).
    struct Open_with_bar;
    std::shared_ptr<Open_with_bar> open_with_;
    Open_with_bar& Bar();
};
