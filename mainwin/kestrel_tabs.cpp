// The main window's start-up, caption, tabs, address row and closing.
#include "base/settings/config.h"
#include "base/system/sysinfo.h"
#include "base/text/ui_text_ids.h"
#include "base/threads/global_var.h"
#include "base/time/random_soft.h"
#include "content/colors.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "draw/paint_turtle.h"
#include "fileops/journal_repair.h"
#include "fileops/journal_writer.h"
#include "gui/edit.h"
#include "monitor/monitor_files_changing.h"
#include "panel/directory.h"
#include "gui/menu.h"
#include "base/system/volumes.h"
#include "panel/computer.h"
#include "mainwin/kestrel.h"
#include "gui/screen.h"
#include "listing/path_is_dir.h"
#include "search/find.h"

void C_Kestrel::Start() {
    KX_NULL_RETURN();
    Random = Make<C_Random_soft>();
    Set_caption("Kestrel");
    Table->Set_caret_width(-1);
    Table_2->Set_caret_width(-1);
    for (int64_t i = 1; i < Param_count(); ++i) {
        const Str p = Param_str(i);
        if (!p.View().starts_with("/session:")) continue;
        Load_settings(Str(p.View().substr(9)));
        break;
    }
    Link_to_monitor_button->Set_back_color(Color_value(0xFF000000));
    Tabs->Max_tab_width = 200;
    if (Tabs->Item_count() == 0) {
        Load_last_session();
        Geometry_pending = true;
    }
    if (Tabs->Item_count() == 0) Open_start_tabs();
    // Read at every start, not only with a session: a start without one
    // (after a crash) must neither lose the favourites at its first save nor
    // leave a damaged data file untold until a folder wants its colours.
    if (!Favorites_read) Load_favorites();
    if (Color_sets.Count() == 0) Load_color_groups();
    const Ref<C_Prototype> content = Current_content();
    if (!content.Is_null()) {
        Set_for_now<bool> updating(Updating_address, true);
        Set_address(content->Get_path());
    }
    for (const auto& b : {History_back_button, History_forward_button, Level_up_button, Favorites_button})
        b->Fill_color = Color_value(0xFF008000);  // stored only: the first paint shows it
    Place_address_row();
    if (Show_monitor_at_start) Open_monitor();
}

void C_Kestrel::Open_monitor() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // A closed monitor is only hidden: a new one starts with empty logs.
    if (!Monitor_window.Is_null() && !Monitor_window->Is_visible()) Ref_dispose_now(Monitor_window);
    if (Monitor_window.Is_null()) {
        Monitor_window = Make<C_Monitor_files_changing>(registry, Ref_of<C_Form>(this));
    }
    Monitor_window->Show();
    Update_controls();  // the status bar's button that shows it again
}

void C_Kestrel::Monitor_closed() { Monitor_window = Ref<C_Monitor_files_changing>(); }

void C_Kestrel::Bring_to_front() {
    KX_NULL_RETURN();
    registry->Bring_to_front(Ref_of<C_Form>(this));
}

void C_Kestrel::Update_caption() {
    KX_NULL_RETURN();
    Set_caption(Str("Kestrel [") + Ui_text(Ui_id("Kestrel", "Tabs_cnt")) + " " +
                std::to_string(Tabs->Item_count()) + "] " + Session_name);
}


void C_Kestrel::Stop_searches() {
    if (!Find_window.Is_null()) Find_window->Stop_search();
}

bool C_Kestrel::On_close_query() {
    KX_NULL_RETURN(false);
    try {
        bool refused = false;
        if (Copy_or_move_visible()) {
            if (!Ask_yes_no(Ui_text(Ui_id("Kestrel", "Please_wait_copy_move")))) return false;
            refused = true;
        }
        Stop_searches();
        return refused;
    } catch (const std::exception& e) {
        Error_log_add(e);
        return false;
    }
}

void C_Kestrel::On_close() {
    KX_NULL_RETURN();
    try {
        // A window closed before anything saved it (a fresh start, left as
        // it came) is saved now, so that the next start comes back on it.
        if (Session_id.Empty()) Save_settings();
        // Without a session there is no section: "Closed" and "Time" in the
        // settings root would pass for a session of their own.
        if (!Session_id.Empty()) {
            const Ref<C_Config> section = C_Config::Open_write(Settings_root_name(), false, Session_id);
            section->Write_int("Closed", 1);
            section->Write_str("Time", Date_time_format(Date_time_now(), "[YYYY-MM-DD HH:mm:ss]"));
        }
    } catch (const std::exception& e) {
        // Settings that can't be stored (their database unusable, and told
        // at the start) never hold the window open.
        Error_log_add(e);
    }
    C_Global_var::Set_int("App_closed", 1);
    Journal_run_ends();  // a clean end: nothing written ahead is left open
    C_Form_common::On_close();
}

Ref<C_Prototype> C_Kestrel::Current_content() {
    KX_NULL_RETURN(Ref<C_Prototype>());
    return Ref_cast<C_Prototype>(Tabs->Objects.Get(Tabs->Active)).Lock();
}

void C_Kestrel::Open_start_tabs() {
    KX_NULL_RETURN();
    Add_tab(New_computer_view());
    Select_tab(0);
    Update_caption();
}

Ref<C_Prototype> C_Kestrel::New_computer_view() {
    KX_NULL_RETURN(Ref<C_Prototype>());
    const Ref<C_Prototype> view = C_Computer::Create(Ref_of(this), Table);
    Contents.Append(view);
    return view;
}

void C_Kestrel::Add_tab(const Ref<C_Prototype>& content) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const int64_t index = Tabs->Item_count() == 0 ? 0 : Tabs->Active + 1;
    Tabs->Insert_tab(content->Tab_title(), content, index);
    {
        Set_for_now<bool> updating(Updating_address, true);
        const Str path = content->Get_path();
        // A tab's path is a folder's: only a local one is asked whether it names a file.
        const bool file = !May_block(path.View()) && kx_colors::Path_exists(path.View()) && !path.View().ends_with('/');
        Set_address(file ? path : With_delimiter(path));
    }
    Update_caption();
    Select_tab(index);
}

void C_Kestrel::Select_tab(int64_t index) {
    KX_NULL_RETURN();
    if (index < 0 || index >= Tabs->Item_count()) return;
    // The tab already active and shown: nothing to do (no save, no refresh).
    if (index == Tabs->Active && index == Tab_index_seen) return;
    // The strip's select event runs the switch (On_select).
    Tabs->Set_active_tab(index);
}

void C_Kestrel::Replace_content(const Ref<C_Prototype>& content) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Replace_content_in_place(content);
    {
        Set_for_now<bool> updating(Updating_address, true);
        Set_address(With_delimiter(content->Get_path()));
    }
    Tabs->Invalidate();
    Table->Invalidate();
    Set_refresh_interval();
    Save_settings();
    Current_content()->Mouse_wheel(0);
}

void C_Kestrel::Set_address(const Str& path) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str text = Is_computer_path(path) ? Str(kComputer_path) : path;
    Address_edit->Set_text(text);
    // The narrow row's edit shows the first panel's path, never the second's.
    if (!Second_panel_active && Address_edit_2.Get() != Address_edit.Get() && !Address_edit_2.Is_null())
        Address_edit_2->Set_text(text);
    // A folder on a mount that may hang is not looked at here: its listing
    // job says whether it is there.
    if (!Is_computer_path(text) && !May_block(text.View()) && !C_Path_is_dir::Path_is_dir(text)) Address_typed(true);
}

void C_Kestrel::Show_listed_address() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Ref<C_Prototype> listed = Second_panel_active ? Second_content() : Current_content();
    if (listed.Is_null()) return;
    const Str path = Is_computer_path(listed->Get_path()) ? Str(kComputer_path) : With_delimiter(listed->Get_path());
    if (Address_edit->Text() != path) {
        Set_for_now<bool> updating(Updating_address, true);
        Address_edit->Set_text(path);
        if (!Second_panel_active && Address_edit_2.Get() != Address_edit.Get() && !Address_edit_2.Is_null())
            Address_edit_2->Set_text(path);
    }
    if (!Second_panel_active && Tabs->Captions.Get(Tabs->Active) != listed->Tab_title()) {
        Tabs->Captions.Set(Tabs->Active, listed->Tab_title());
        Tabs->Invalidate();
    }
}

void C_Kestrel::Address_typed(bool force) {
    KX_NULL_RETURN();
    if (Address_busy) return;
    KX_HOLD_SELF();
    Set_for_now<bool> busy(Address_busy, true);
    {
        const Ref<C_Edit> edit = Address_edit;
        const Str shown = edit->Text();
        const Str typed = Clean_path(shown);
        const int64_t caret = edit->Selection_start();
        const int64_t length = edit->Selection_length();
        // While the second panel's address is typed into, its own folder is the one shown.
        const Str current = (Second_panel_active ? Second_content() : Current_content())->Get_path();
        if (!force && typed == current) return;
        if (Cached_dir.Is_null()) Cached_dir = Make<C_Cached_dir>();
        const std::string_view t = typed.View();
        if (typed == kComputer_path) {
            // Only Enter opens it: typing passes through "computer:" on the way to nothing else.
            if (force && !Is_computer_path(current)) Open_in_place(typed);
        } else if (t.starts_with("smb://")) {
            if (C_Cached_dir::Is_network_root(typed) && With_delimiter(typed) != With_delimiter(current))
                Open_in_place(With_delimiter(typed));
        } else if (t.starts_with('/')) {
            // A path that may block is opened on Enter without a look: its
            // listing says whether it is a folder, and a missing one leads back.
            const bool opens = force && May_block(t) ? true : C_Path_is_dir::Path_is_dir(typed);
            if (With_delimiter(typed) != With_delimiter(current) && opens) Open_in_place(With_delimiter(typed));
        }
        // A folder opened while the user types opens behind the field: its
        // text stays as typed (no "/" put in after "out" on the way to
        // "out_all/"); Enter shows the listed folder.
        if (!force && edit->Text() != shown) {
            Set_for_now<bool> updating(Updating_address, true);
            edit->Set_text(shown);
            if (!Second_panel_active && Address_edit_2.Get() != edit.Get() && !Address_edit_2.Is_null())
                Address_edit_2->Set_text(shown);
        }
        // A partly typed, relative or missing path does nothing; the caret stays where the user left it.
        if (With_delimiter(edit->Text()) == With_delimiter(shown) &&
            (edit->Selection_start() != caret || edit->Selection_length() != length))
            edit->Select(caret, length);
        if (Focused_control().Get() != edit.Get()) Focus_control(edit);
    }
}

namespace {
// While a shown folder's listing has brought nothing yet (see Awaits_first_rows).
constexpr int64_t kFirst_rows_refresh_ms = 15;
// While a shown folder's listing is coming in (see Listing_under_way): its
// ticks are held short (C_Directory::kTick_goal_ms), so they come often to
// take the listing in at pace; a key waits for one tick at most.
constexpr int64_t kListing_refresh_ms = 30;
}  // namespace

void C_Kestrel::Set_refresh_interval() {
    KX_NULL_RETURN();
    // A content that asked for the fast pace has it until it rests.
    const auto wants_fast = [](const Ref<C_Prototype>& c) {
        return c->Fast_timer_requested && !Ref_cast<C_Directory>(c)->Resting();
    };
    const bool fast = wants_fast(Current_content()) || wants_fast(Second_content()) ||
                      !Ref_cast<C_Directory>(Current_content())->Preview->Playing_file().Empty();
    const bool awaiting = Current_content()->Awaits_first_rows() || Second_content()->Awaits_first_rows();
    const bool coming = Current_content()->Listing_under_way() || Second_content()->Listing_under_way();
    Timer_refresh->Set_interval(awaiting ? kFirst_rows_refresh_ms : coming ? kListing_refresh_ms : fast ? 100 : 300);
}

void C_Kestrel::On_change() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const std::string_view name = event_sender->name.View();
    if (name == "ADDRESS") {
        if (!Updating_address) Address_typed(false);
        const Ref<C_Prototype> content = Current_content();
        const int64_t active = Tabs->Active;
        if (!content.Is_null() && Tabs->Captions.Get(active) != content->Tab_title()) {
            Tabs->Captions.Set(active, content->Tab_title());
            Tabs->Invalidate();
        }
    } else if (name == "ADDRESS_2") {
        if (!Updating_address) Run_for_panel(true, [&] { Address_typed(false); });
        Tabs->Invalidate();
    }
}

void C_Kestrel::On_focus_enter() {
    KX_NULL_RETURN();
    C_Form_common::On_focus_enter();
    Table->Invalidate();
}

void C_Kestrel::On_focus_exit() {
    KX_NULL_RETURN();
    C_Form_common::On_focus_exit();
    Table->Invalidate();
}

void C_Kestrel::On_scroll() {
    KX_NULL_RETURN();
    const std::string_view name = event_sender->name.View();
    if (name == "EDITOR")
        Current_content()->Scrolled();
    else if (name == "EDITOR_2")
        Second_content()->Scrolled();
    else
        C_Form_common::On_scroll();
}

// ---- Tab switch

namespace {

Ref<C_Prototype> Tab_content(const Ref<C_Paint_tabs>& tabs, int64_t index) {
    return Ref_cast<C_Prototype>(tabs->Objects.Get(index)).Lock();
}

// The table's view into the content's record, kept while another tab is current.
void Save_view(const Ref<C_Prototype>& content, const Ref<C_Paint_table>& table) {
    St_view_state__C_Prototype v;
    v.Valid = 1;
    v.First_row = table->First_visible_line();
    v.Current_row = table->Current_line();
    v.Content_width = table->Content_width;
    v.Content_height = table->Content_height;
    v.Caret_x = table->Caret_x;
    v.Sort_order = content->Sort_order;
    v.Sort_descending = content->Sort_descending ? 1 : 0;
    content->View_state = v;
}

// The content's saved view back on the table; a content never left keeps the table as it is.
void Restore_view(const Ref<C_Prototype>& content, const Ref<C_Paint_table>& table) {
    const St_view_state__C_Prototype& v = content->View_state;
    if (v.Valid == 0) return;
    content->Sort_order = v.Sort_order;
    content->Sort_descending = v.Sort_descending != 0;
    table->Set_content_size(v.Content_width, v.Content_height);
    table->Set_row_count(content->Shown_count());
    table->Set_current_line(v.Current_row);
    table->Set_first_visible_line(v.First_row);
    table->Set_caret_x(v.Caret_x);
}

}  // namespace

void C_Kestrel::Tab_switch() {
    KX_NULL_RETURN();
    if (Closing_tabs) return;
    KX_HOLD_SELF();
    const int64_t active = Tabs->Active;
    const int64_t seen = Tab_index_seen;
    const Ref<C_Prototype> left = seen >= 0 ? Content_seen.Lock() : Ref<C_Prototype>();
    const Ref<C_Prototype> shown = Tab_content(Tabs, active);
    Tab_index_before = seen;
    {
        // The restored current line must not select its name in the other panel.
        Set_for_now<bool> busy(Tab_event_busy, true);
        if (!left.Is_null()) {
            const int64_t last = Visited_contents.Count() - 1;
            if (last < 0 || Visited_contents.Get(last).Get() != left.Get()) Visited_contents.Append(left);
            if (Visited_contents.Count() >= 100) Visited_contents.Delete_range(0, 1);
            Save_view(left, Table);
        }
        Restore_view(shown, Table);
    }
    const Str kind = shown->Kind_name();
    // Two folder tabs share the widths on screen; another kind, a journal or the same tab loads them.
    if (kind != left->Kind_name() || active == seen || kind == "Journal") Load_column_widths(active);
    Tab_index_seen = static_cast<int32_t>(active);
    Content_seen = shown;
    if (active != seen) {
        // The tab left ticks no more: an Enter's look there would act when it
        // is shown again, long after the user went on.
        if (const Ref<C_Directory> was = Ref_cast<C_Directory>(left); !was.Is_null() && left.Get() != shown.Get()) {
            if (const Ref<C_Directory> second = was->Other_panel.Lock(); !second.Is_null()) second->Drop_open_kind();
            was->Drop_open_kind();
        }
        // A fresh reading of a folder shown again.
        Refresh_on_select(shown);
        shown->Refresh_tick();
    }
    if (kind != "Journal") Table->Columns.Clear();
    shown->Setup_columns();
    if (kind != "Journal") Table_2->Columns.Clear();
    Second_content()->Setup_columns();
    {
        Set_for_now<bool> updating(Updating_address, true);
        Set_address(shown->Get_path());
        if (Split_view_on()) {
            Set_for_now<Ref<C_Edit>> edit(Address_edit, Address_edit_split);
            Set_for_now<bool> second(Second_panel_active, true);
            With_second_table([&] { Set_address(Second_content()->Get_path()); });
        }
    }
    Set_refresh_interval();
    Save_settings();
    Filters_box->Invalidate();
    Table->Invalidate();
    Table_2->Invalidate();
    Tabs->Invalidate();
    if (Tab_index_seen != Tab_index_before && shown.Get() == Previous_content.Get()) {
        const Ref<C_Prototype> last = Last_content.Is_null() ? shown : Last_content;
        Last_content = shown;
        Previous_content = last;
    }
    Update_controls();
    Repaint_status();
}

// ---- Closing, duplicating, finding tabs

void C_Kestrel::Record_closed_path(const Str& path) {
    KX_NULL_RETURN();
    const int64_t at = Closed_tab_paths.Index_of(path);
    if (at >= 0) Closed_tab_paths.Delete_range(at, 1);
    Closed_tab_paths.Append(path);
    if (Closed_tab_paths.Count() > 10) Closed_tab_paths.Delete_range(0, 1);
}

void C_Kestrel::Close_current_tab() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Tabs->Item_count() <= 1) return;  // the window always keeps one tab
    const int64_t active = Tabs->Active;
    const Ref<C_Prototype> closed = Tab_content(Tabs, active);
    Record_closed_path(closed->Get_path());
    // The closed content's view is not saved; the next switch restores the next one's.
    Tab_index_seen = -1;
    DynAObj_remove_all(Visited_contents, closed);
    Delete_tabs([&] { Tabs->Delete_tab(active); });
    Update_caption();
    Select_tab(std::min<int64_t>(active, Tabs->Item_count() - 1));
}

void C_Kestrel::Close_left_tabs() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // The view on screen goes to its own content now: no deletion may save it into another.
    if (!Content_seen.Is_null()) Save_view(Content_seen.Lock(), Table);
    Tab_index_seen = -1;
    Delete_tabs([&] {
        for (int64_t i = Tabs->Active - 1; i >= 0; --i) {
            Record_closed_path(Tab_content(Tabs, i)->Get_path());
            Tabs->Delete_tab(i);
        }
    });
    Update_caption();
    Select_tab(0);
}

void C_Kestrel::Close_right_tabs() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const int64_t active = Tabs->Active;
    // Deleting the last tab makes the one before it active: the last
    // deletion leaves the active tab active again, and current all along.
    Delete_tabs([&] {
        while (active + 1 < Tabs->Item_count()) {
            Record_closed_path(Tab_content(Tabs, active + 1)->Get_path());
            Tabs->Delete_tab(active + 1);
        }
    });
    Update_caption();
    Save_settings();
}

void C_Kestrel::Duplicate_tab() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Ref<C_Prototype> current = Current_content();
    if (current->Kind_name() != "Directory") return;  // a journal is not duplicated
    if (Is_computer_path(current->Get_path())) {
        Add_tab(New_computer_view());
        return;
    }
    const Ref<C_Prototype> copy = New_folder_content(current->Get_path());
    copy->Sort_order = current->Sort_order;
    copy->Sort_descending = current->Sort_descending;
    Add_tab(copy);
}

void C_Kestrel::Select_tab_of_content(const Ref<C_Prototype>& content) {
    KX_NULL_RETURN();
    for (int64_t i = 0; i < Tabs->Item_count(); ++i) {
        if (Tab_content(Tabs, i).Get() == content.Get()) {
            Select_tab(i);
            return;
        }
    }
}

// ---- Tab menu

namespace {

// "NAME" + ",disabled" when off + ":" + caption [+ tab + shortcut], CR LF.
Str Menu_line(std::string_view name, bool disabled, const Str& caption, std::string_view shortcut) {
    Str line = Str(name) + (disabled ? ",disabled" : "") + ":" + caption;
    if (!shortcut.empty()) line = line + "\t" + Str(shortcut);
    return line + "\r\n";
}

}  // namespace

Str C_Kestrel::Tab_menu_text() {
    KX_NULL_RETURN(Str());
    const int64_t active = Tabs->Active;
    const int64_t count = Tabs->Item_count();
    const bool first = active == 0, last = active == count - 1;
    Str text;
    if (Current_content()->Kind_name() == "Directory") text = text + Menu_line("DUP", false, Ui_text(Ui_id("Kestrel", "Duplicate_tab")), "");
    text = text + Menu_line("MOVE_L", first, Ui_text(Ui_id("Kestrel", "MoveL")), "Ctrl+[");
    text = text + Menu_line("MOVE_R", last, Ui_text(Ui_id("Kestrel", "MoveR")), "Ctrl+]");
    text = text + "-\r\n";
    text = text + Menu_line("CLOSE", count <= 1, Ui_text(Ui_id("Kestrel", "Close_tab")), "Ctrl-F4");
    text = text + Ui_text(Ui_id("Kestrel", "Close_other")) + "\r\n(\r\n";
    text = text + Menu_line("CLOSE_LEFT", first, Ui_text(Ui_id("Kestrel", "Close_tabs_left")), "Ctrl-Alt-L");
    text = text + Menu_line("CLOSE_RIGHT", last, Ui_text(Ui_id("Kestrel", "Close_tabs_right")), "Ctrl-Alt-R");
    text = text + ")\r\n";
    if (Closed_tab_paths.Count() > 0) {
        text = text + "RESTORE:" + Ui_text(Ui_id("Kestrel", "Restore_closed")) + "\r\n(\r\n";
        // A path travels as its index in the menu path table: a name may hold ":" or a line break.
        for (const Str& path : Closed_tab_paths) {
            if (Is_computer_path(path)) {
                text = text + "RESTORE:" + Ui_text(Ui_id("Kestrel", "Computer")) + "\r\n";
                continue;
            }
            std::string_view shown = path.View();
            if (shown.size() > 1 && shown.ends_with('/')) shown.remove_suffix(1);
            text = text + "RESTORE " + std::to_string(Add_menu_path(path)) + ":" + C_Menu::Caption_from_name(shown) +
                   "\r\n";
        }
        text = text + ")\r\n";
    }
    if (count > 1) {
        text = text + "-\r\n";
        for (int64_t k = 0; k < count; ++k) {
            const Ref<C_Prototype> content = Tab_content(Tabs, k);
            if (content->Kind_name() != "Directory") continue;
            text = text + "TAB" + std::to_string(k) + ":" + C_Menu::Caption_from_name(content->Get_path().View()) +
                   "\r\n";
        }
    }
    return text;
}

void C_Kestrel::Show_tab_menu() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str text = Tab_menu_text();
    // Running the chosen command starts the refresh timer again.
    Timer_refresh->Set_enabled(false);
    Popup_menu(text);
}
