// The main window's menu commands: the menu event only stores the chosen
// identifier, TIMER_MENU runs it; the dispatcher recognises the identifiers
// that carry an argument, then the fixed identifiers that change the window's
// own state, and hands everything it does not consume on to the tab content.
#include "mainwin/kestrel_commands.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <unordered_map>

#include "base/sorting/sorting.h"
#include "base/text/ui_text_ids.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "draw/paintbox.h"
#include "fileops/journal.h"
#include "gui/timer.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_language.h"
#include "panel/directory.h"

namespace {

Ref<C_Directory> Folder_view(const Ref<C_Prototype>& content) { return Ref_cast<C_Directory>(content); }

// Bounds for the scale that Zoom stores. A step that would pass a bound stops on it: 3.8 * 1.1 =
// 4.18 becomes 4.0, and the next step out gives about 3.64, not 3.8 again.
constexpr double kMin_scale = 0.2;
constexpr double kMax_scale = 4.0;
constexpr double kZoom_step = 1.1;

// Runs a tab operation with Table back on the main table while a command runs for the second panel.
template <class F>
void On_main_table(C_Kestrel& k, F&& body) {
    // Command_main_table is set only while the focus is in the second panel, when Table stands for
    // Table_2; otherwise it is null and Table is set to itself. The guard ends with this function,
    // so code after the call sees the panel's table again.
    Set_for_now<Ref<C_Paint_table>> main(k.Table, k.Command_main_table.Is_null() ? k.Table : k.Command_main_table);
    body();
}

// One fixed identifier's effect; answers whether the identifier is then handed on.
using Fixed_row = bool (*)(C_Kestrel& k, const Str& name);

void Toggle_and_save(C_Kestrel& k, bool& option) {
    option = !option;
    k.Save_settings();
}

// Two flags carry three themes: coloured (false, false), grey background (false, true) and all
// grey (true, true). The table, the tabs and the filter box are each invalidated so that all three
// repaint with the new flags.
bool Set_grayscale(C_Kestrel& k, bool fore, bool back) {
    k.Grayscale_fore = fore;
    k.Grayscale_back = back;
    k.Table->Invalidate();
    k.Tabs->Invalidate();
    k.Filters_box->Invalidate();
    k.Save_settings();
    return true;
}

bool Zoom(C_Kestrel& k, double factor) {
    k.Set_scale(std::clamp(k.Scale * factor, kMin_scale, kMax_scale));
    k.Zoom_ready = false;
    k.Save_settings();
    return true;
}

// "MOVE_L" (-1), "MOVE_R" (+1): the active tab changes places with its neighbour and stays selected.
bool Move_active_tab(C_Kestrel& k, int64_t step) {
    const int64_t from = k.Tabs->Active;
    const int64_t to = from + step;
    // At either end there is no neighbour: with tab 0 active, "MOVE_L" gives -1 and nothing moves.
    // The answer is still true, so the content gets the identifier either way.
    if (to < 0 || to >= k.Tabs->Item_count()) return true;
    k.Tabs->Move_tab(from, to);
    // The moved tab now sits at the new index, so the selection has to follow it there.
    k.Select_tab_from_command(to);
    return true;
}

// "JOURNAL": an open journal tab is selected and the command ends there.
bool Show_journal(C_Kestrel& k) {
    // The cast gives null for a tab of another kind, which makes it the test for a journal tab; a
    // negative result means none is open.
    const int64_t at = k.Find_tab([](const Ref<C_Prototype>& c) { return !Ref_cast<C_Journal>(c).Is_null(); });
    if (at >= 0) {
        k.Select_tab_from_command(at);
        return false;
    }
    k.Open_tab([&] { return k.New_journal_view(); });
    return true;
}

bool Add_favorite(C_Kestrel& k) {
    const Str path = k.Current_content()->Get_path();
    // The test keeps a path from being listed twice. The "FAV_" identifiers are indexes into this
    // list, so sorting after an insertion can change which number a path has.
    if (!k.Favorites.Contains(path)) k.Favorites.Append(path);
    Sort_strings(k.Favorites);
    k.Save_settings();
    return true;
}

bool Delete_favorite(C_Kestrel& k) {
    const int64_t at = k.Favorites.Index_of(k.Current_content()->Get_path());
    if (at >= 0) k.Favorites.Delete_range(at, 1);
    k.Save_settings();
    return true;
}

// "SEPSESSION": saving gives a session without identifier a new one.
bool Separate_session(C_Kestrel& k) {
    // The identifier has to be emptied before the save, because only a session without one is
    // given a new one. If it is still empty afterwards, there is nothing to report.
    k.Session_id = Str();
    k.Save_settings();
    if (!k.Session_id.Empty())
        k.Report_message(Ui_text(Ui_id("Kestrel", "Session_changed")) + " " + k.Session_id + ")");
    return true;
}

// Built on the first call and kept from then on. The keys are views of string literals, which live
// as long as the program, so a lookup needs no string of its own. In the short rows the comma
// operator runs the effect on its left and answers with the value on its right. The closing rows
// answer false because handing on happens afterwards and would address whatever content is current
// by then.
const std::unordered_map<std::string_view, Fixed_row>& Fixed_rows() {
    static const std::unordered_map<std::string_view, Fixed_row> rows = {
        {"MULTILINE",
         [](C_Kestrel& k, const Str&) {
             k.Filters_multiline = !k.Filters_multiline;
             k.Filters_box->Invalidate();
             k.Save_settings();
             return true;
         }},
        {"CIRCLE", [](C_Kestrel& k, const Str&) { return Toggle_and_save(k, k.Circle_tabs), true; }},
        {"HIDDEN", [](C_Kestrel& k, const Str&) { return k.Toggle_listing(k.Show_hidden), true; }},
        {"SYSTEM", [](C_Kestrel& k, const Str&) { return k.Toggle_listing(k.Show_system), true; }},
        {"IGNORE_1ST_SQUARE_BRACKETS",
         [](C_Kestrel& k, const Str&) { return Toggle_and_save(k, k.Ignore_1st_square_brackets), true; }},
        {"USE_HIEROGLYPHS",
         [](C_Kestrel& k, const Str&) {
             Toggle_and_save(k, k.Use_hieroglyphs_in_filters);
             Folder_view(k.Current_content())->Rebuild_filter_bar(true);
             return true;
         }},
        {"LIGHT", [](C_Kestrel& k, const Str&) { return k.Set_dark_theme(false), k.Save_settings(), true; }},
        {"DARK", [](C_Kestrel& k, const Str&) { return k.Set_dark_theme(true), k.Save_settings(), true; }},
        {"THEME_COLORED", [](C_Kestrel& k, const Str&) { return Set_grayscale(k, false, false); }},
        {"THEME_GRAYSCALE_BACK", [](C_Kestrel& k, const Str&) { return Set_grayscale(k, false, true); }},
        {"THEME_GRAYSCALE_ALL", [](C_Kestrel& k, const Str&) { return Set_grayscale(k, true, true); }},
        {"ZOOM_IN", [](C_Kestrel& k, const Str&) { return Zoom(k, kZoom_step); }},
        {"ZOOM_OUT", [](C_Kestrel& k, const Str&) { return Zoom(k, 1 / kZoom_step); }},
        {"MOVE_L", [](C_Kestrel& k, const Str&) { return Move_active_tab(k, -1); }},
        {"MOVE_R", [](C_Kestrel& k, const Str&) { return Move_active_tab(k, +1); }},
        {"CLOSE", [](C_Kestrel& k, const Str&) { return On_main_table(k, [&] { k.Close_current_tab(); }), false; }},
        {"CLOSE_LEFT", [](C_Kestrel& k, const Str&) { return On_main_table(k, [&] { k.Close_left_tabs(); }), false; }},
        {"CLOSE_RIGHT", [](C_Kestrel& k, const Str&) { return On_main_table(k, [&] { k.Close_right_tabs(); }), false; }},
        {"DUP", [](C_Kestrel& k, const Str&) { return On_main_table(k, [&] { k.Duplicate_tab(); }), true; }},
        {"JOURNAL", [](C_Kestrel& k, const Str&) { return Show_journal(k); }},
        {"SPLITVIEW", [](C_Kestrel& k, const Str&) { return On_main_table(k, [&] { k.Toggle_split_view(); }), true; }},
        {"ADD_TO_FAV", [](C_Kestrel& k, const Str&) { return Add_favorite(k); }},
        {"DEL_FAV", [](C_Kestrel& k, const Str&) { return Delete_favorite(k); }},
        {"R_BIN", [](C_Kestrel& k, const Str& n) { return k.Special_folder_command(n); }},
        {"W_DIR", [](C_Kestrel& k, const Str& n) { return k.Special_folder_command(n); }},
        {"A_START", [](C_Kestrel& k, const Str& n) { return k.Special_folder_command(n); }},
        {"SEPSESSION", [](C_Kestrel& k, const Str&) { return Separate_session(k); }},
        {"SHOW_ATTR", [](C_Kestrel& k, const Str& n) { return k.Folder_view_command(n); }},
        {"MOUNT_ISO", [](C_Kestrel& k, const Str& n) { return k.Folder_view_command(n); }},
        {"CHG_ATTR", [](C_Kestrel& k, const Str& n) { return k.Folder_view_command(n); }},
        {"COLLECT_DESCR", [](C_Kestrel& k, const Str& n) { return k.Folder_view_command(n); }},
        {"FIND_FILES", [](C_Kestrel& k, const Str&) { return k.Open_find(), true; }},
        {"SEARCH_DUPES", [](C_Kestrel& k, const Str& n) { return k.Tool_window_command(n); }},
        {"SETUP_ZIP", [](C_Kestrel& k, const Str& n) { return k.Tool_window_command(n); }},
        {"NAMESESSION", [](C_Kestrel& k, const Str& n) { return k.Dialog_command(n); }},
        {"APPLY_LANG_FILE", [](C_Kestrel& k, const Str& n) { return k.Dialog_command(n); }},
        {"STORE_TIME", [](C_Kestrel& k, const Str& n) { return k.Dialog_command(n); }},
        {"PREVIEW", [](C_Kestrel& k, const Str& n) { return k.Dialog_command(n); }},
        {"MAX_SIZE_IMG_TO_PREVIEW", [](C_Kestrel& k, const Str& n) { return k.Dialog_command(n); }},
        {"SET_DIR_COLOR", [](C_Kestrel& k, const Str& n) { return k.Dialog_command(n); }},
        {"HANDLE_UNFINISHED_TORRENT_FILES", [](C_Kestrel& k, const Str& n) { return k.Dialog_command(n); }},
        {"SETUP_FFMPEG", [](C_Kestrel& k, const Str& n) { return k.Dialog_command(n); }},
        {"MONITOR_DISK", [](C_Kestrel& k, const Str& n) { return k.Dialog_command(n); }},
        {"ABOUT", [](C_Kestrel& k, const Str& n) { return k.Dialog_command(n); }},
        {"", [](C_Kestrel&, const Str&) { return true; }},
    };
    return rows;
}

}  // namespace

// ---- Menu path table

int64_t Menu_path_add(DynAStr& paths, const Str& path) {
    // A path already listed keeps its index, and new ones go at the end, so numbers given out
    // earlier stay good. Starting from an empty list, adding A, B and A again answers 0, 1 and 0.
    const int64_t at = paths.Index_of(path);
    if (at >= 0) return at;
    paths.Append(path);
    return paths.Count() - 1;
}

// The number after the first blank is the index: "OPENDISK 3" gives entry 3. The answer is an
// empty string without a blank ("RESTORE").
Str Menu_path_of(const DynAStr& paths, const Str& identifier) {
    const std::string_view v = identifier.View();
    const size_t blank = v.find(' ');
    if (blank == std::string_view::npos) return Str();
    const std::string_view digits = v.substr(blank + 1);
    int64_t index = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // The whole rest must be one number that isn't negative: "3x" stops before the end, a second
    // blank or an overflowing number is an error, and "-1" parses but is refused.
    if (error != std::errc() || end != digits.data() + digits.size() || index < 0) return Str();
    return paths.Get(index);
}

int64_t C_Kestrel::Add_menu_path(const Str& path) {
    KX_NULL_RETURN(-1);
    return Menu_path_add(Menu_paths, path);
}

Str C_Kestrel::Menu_path_of(const Str& identifier) {
    KX_NULL_RETURN(Str());
    // The leading :: is needed: without it the name finds this member, which takes one argument,
    // and not the free function.
    return ::Menu_path_of(Menu_paths, identifier);
}

// ---- Deferral

void C_Kestrel::On_menu() {
    KX_NULL_RETURN();
    // Nothing runs inside the menu event: a later choice before the tick replaces this one.
    Pending_command = menu_item_name;
    Copy_target_menu = false;
    Timer_menu->Set_enabled(true);
}

namespace {
// Starts the refresh timer when it goes out of scope: menus stop the timer
// while they are open, and a command that ends by an exception must not
// leave the panels frozen.
class Refresh_restart {
public:
    explicit Refresh_restart(const Ref<C_Timer>& timer) : timer_(timer) {}
    ~Refresh_restart() {
        try {
            timer_->Set_enabled(true);
        } catch (const std::exception& e) {
            Error_log_add(e);  // a destructor can't pass it on; the next command starts it again
        }
    }
    // A copy would start the timer a second time, at the end of its own scope.
    Refresh_restart(const Refresh_restart&) = delete;
    Refresh_restart& operator=(const Refresh_restart&) = delete;

private:
    // A reference of its own, so the timer is still there for the destructor even if the window's
    // field changes during the command.
    Ref<C_Timer> timer_;
};
}  // namespace

void C_Kestrel::Run_pending_command() {
    KX_NULL_RETURN();
    // Tested before the guards are made, so a nested call returns without restarting the refresh
    // timer under the running command.
    if (Command_running) return;  // started from the message pumping of a running command
    KX_HOLD_SELF();
    // Guards are undone in reverse order. Being the first, this one acts last, when Table, the
    // event fields and Command_running already have their former values back.
    const Refresh_restart restart(Timer_refresh);
    Set_for_now<bool> running(Command_running, true);
    Set_for_now<Str> item(menu_item_name, Pending_command);
    // Event_name answers the menu-item name only while no control is the sender.
    Set_for_now<Ref<C_Control>> sender(event_sender, Ref<C_Control>());
    // With no second panel and nothing focused, both pointers are null and would compare equal;
    // the second test rules that out.
    const bool second = Focused_control().Get() == Table_2.Get() && !Table_2.Is_null();
    // This must come before the next line: it keeps the main table, which Table stops naming once
    // it is switched to Table_2. On_main_table uses it to switch back for tab operations.
    Set_for_now<Ref<C_Paint_table>> main(Command_main_table, second ? Table : Ref<C_Paint_table>());
    Set_for_now<Ref<C_Paint_table>> table(Table, second ? Table_2 : Table);
    try {
        Run_menu_command();
    } catch (...) {
        // The holds end on both ways out, and here before the guards are undone, so Table still
        // names the command's panel.
        End_menu_holds();
        throw;
    }
    End_menu_holds();
}

// ---- Recognition

void C_Kestrel::Run_menu_command() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // A copy of its own: v and the pieces cut from it point into this string, and must stay good
    // if menu_item_name changes while the command runs.
    const Str name = menu_item_name;
    const std::string_view v = name.View();
    // The prefixes are tried before the table of fixed identifiers, so a new fixed identifier must
    // not begin with one of them or its row is never reached. "TAB12" selects tab 12.
    if (v.starts_with("TAB")) {
        Select_tab_from_command(Text_to_int(v.substr(3)));
        return;
    }
    if (v.starts_with("session ")) {
        // Another instance of this program on that session; this window stays.
        Start_program_instance(Restart_arguments(Str(v.substr(8))));
        return;
    }
    if (v.starts_with("FAV_")) {
        const Str path = Favorites.Get(Text_to_int(v.substr(4)));
        // A favourite that is already open in a tab is selected there; only otherwise does it get
        // a new tab.
        const int64_t at = Find_tab([&](const Ref<C_Prototype>& c) { return Folder_view(c)->Get_path() == path; });
        if (at >= 0)
            Select_tab_from_command(at);
        else
            Open_folder_tab(path);
        return;
    }
    if (v.starts_with("LANG_")) {
        // No fixed identifier starts so: the content gets it too.
        Apply_language(Str(v.substr(5)));
        Hand_on_command(name);
        return;
    }
    if (v.starts_with("OPENDISK")) {
        Open_folder_tab(Menu_path_of(name));
        return;
    }
    const auto& rows = Fixed_rows();
    if (const auto row = rows.find(v); row != rows.end()) {
        // The row has already taken effect when the content gets the identifier, so the content
        // sees the new state, such as an option already toggled.
        if (row->second(*this, name)) Hand_on_command(name);
        return;
    }
    // The blank is part of the test, so a longer word that merely begins with "RESTORE" goes on to
    // the content. Without a usable number the path is empty and the computer view opens.
    if (v == "RESTORE" || v.starts_with("RESTORE ")) {
        const Str path = Menu_path_of(name);
        if (path.Empty())
            Open_tab([&] { return New_computer_view(); });
        else
            Open_folder_tab(path);
        return;
    }
    Hand_on_command(name);
}

void C_Kestrel::Hand_on_command(const Str& name) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // True while a command runs for the second panel. Rows that went through On_main_table have
    // switched Table back to Table_2 by now, so their identifier still reaches the panel that had
    // the focus. That panel's content hangs on the current content as Other_panel.
    if (Table.Get() == Table_2.Get())
        Folder_view(Current_content())->Other_panel.Lock()->Do_command(name);
    else
        Current_content()->Do_command(name);
}

void C_Kestrel::Open_folder_tab(const Str& path) {
    KX_NULL_RETURN();
    // The lambda holds path by reference, so it may only be called before this method returns.
    Open_tab([&] { return New_folder_content(path); });
}

void C_Kestrel::Select_tab_from_command(int64_t index) {
    KX_NULL_RETURN();
    // Tabs belong to the main table, so the selection must not run while Table names the second
    // panel's.
    On_main_table(*this, [&] { Select_tab(index); });
}
