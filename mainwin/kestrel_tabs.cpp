// The main window's start-up, caption, tabs, address row and closing.
#include "base/settings/config.h"
#include "base/system/sysinfo.h"
#include "base/text/ui_text_ids.h"
#include "base/threads/global_var.h"
#include "base/time/random_soft.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "draw/paint_turtle.h"
#include "gui/edit.h"
#include "mainwin/kestrel.h"
#include "mainwin/path_is_dir.h"

void C_Kestrel::Start() {
    KX_NULL_RETURN();
    Random = Make<C_Random_soft>();
    Set_caption("Kestrel");
    Table->Set_caret_width(-1);
    Table_2->Set_caret_width(-1);
    for (int64_t i = 1; i < Param_count(); ++i) {
        const Str p = Param_str(i);
        if (!p.View().starts_with("/session:")) continue;
        Session_id = Str(p.View().substr(9));
        Load_settings();
        break;
    }
    Link_to_monitor_button->Set_back_color(Color_value(0xFF000000));
    Tabs->Max_tab_width = 200;
    if (Tabs->Item_count() == 0) {
        Load_last_session();
        Geometry_pending = true;
    }
    if (Tabs->Item_count() == 0) Open_start_tabs();
    const Ref<C_Prototype> content = Current_content();
    if (!content.Is_null()) {
        Set_for_now<bool> updating(Updating_address, true);
        Set_address(content->Get_path());
    }
    for (const auto& b : {History_back_button, History_forward_button, Level_up_button, Favorites_button})
        b->Fill_color = Color_value(0xFF008000);  // stored only: the first paint shows it
    Place_address_row();
    // Both panels list folders from the start.
    Toggle_split_view();
}

void C_Kestrel::Update_caption() {
    KX_NULL_RETURN();
    Set_caption(Str("Kestrel [") + Ui_text(Ui_id("Kestrel", "Tabs_cnt")) + " " +
                std::to_string(Tabs->Item_count()) + "] " + Session_name);
}

bool C_Kestrel::Copy_or_move_visible() { return false; }

void C_Kestrel::Stop_searches() {}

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
    // Without a session there is no section: "Closed" and "Time" in the
    // settings root would pass for a session of their own.
    if (!Session_id.Empty()) {
        const Ref<C_Config> section = C_Config::Open_write(Settings_root_name(), false, Session_id);
        section->Write_int("Closed", 1);
        section->Write_str("Time", Date_time_format(Date_time_now(), "[YYYY-MM-DD HH:mm:ss]"));
    }
    C_Global_var::Set_int("App_closed", 1);
    C_Form_common::On_close();
}

Ref<C_Prototype> C_Kestrel::Current_content() {
    KX_NULL_RETURN(Ref<C_Prototype>());
    return Ref_cast<C_Prototype>(Tabs->Objects.Get(Tabs->Active)).Lock();
}

namespace {

// Folders end with "/"; the Computer view's path stays as it is.
Str With_delimiter(const Str& path) {
    return path.View().ends_with('/') || Is_computer_path(path) ? path : path + "/";
}
}  // namespace

Ref<C_Prototype> C_Kestrel::New_computer_view() {
    KX_NULL_RETURN(Ref<C_Prototype>());
    const Ref<C_Prototype> view = New_computer_view_content();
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
        Set_address(Path_exists(path) && !path.View().ends_with('/') ? path : With_delimiter(path));
    }
    Update_caption();
    Select_tab(index);
}

void C_Kestrel::Select_tab(int64_t index) {
    KX_NULL_RETURN();
    if (index < 0 || index >= Tabs->Item_count()) return;
    Tabs->Active = static_cast<int32_t>(index);
    Tabs->Bring_into_view = 1;
    Tabs->Invalidate();
    // The tab already active and shown: nothing to do (no save, no refresh).
    Show_active_tab_if_new();
}

void C_Kestrel::Show_active_tab_if_new() {
    KX_NULL_RETURN();
    const Ref<C_Prototype> content = Current_content();
    if (Visited_contents.Count() > 0 && Visited_contents.Get(Visited_contents.Count() - 1).Get() == content.Get())
        return;
    Show_active_tab();
}

void C_Kestrel::Show_active_tab() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Ref<C_Prototype> content = Current_content();
    DynAObj_remove_all(Visited_contents, content);
    Visited_contents.Append(content);
    while (Visited_contents.Count() > 100) Visited_contents.Delete_range(0, 1);
    {
        Set_for_now<bool> updating(Updating_address, true);
        Set_address(content->Get_path());
    }
    Refresh_on_select(content);
    content->Refresh_tick();
    content->Setup_columns();
    Second_content()->Setup_columns();
    Table->Invalidate();
    Table_2->Invalidate();
    Set_refresh_interval();
    Save_settings();
    Update_controls();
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
    if (!Is_computer_path(text) && !Dir_exists(text)) Address_typed(true);
}

void C_Kestrel::Address_typed(bool force) {
    KX_NULL_RETURN();
    if (Address_busy) return;
    KX_HOLD_SELF();
    Set_for_now<bool> busy(Address_busy, true);
    {
        const Ref<C_Edit> edit = Address_edit;
        const Str typed = edit->Text();
        const int64_t caret = edit->Selection_start();
        const int64_t length = edit->Selection_length();
        // While the second panel's address is typed into, its own folder is the one shown.
        const Str current = (Second_panel_active ? Second_content() : Current_content())->Get_path();
        if (!force && typed == current) return;
        if (Cached_dir.Is_null()) Cached_dir = Make<C_Cached_dir>();
        const std::string_view t = typed.View();
        if (t.starts_with("smb://")) {
            if (C_Cached_dir::Is_network_root(typed) && With_delimiter(typed) != With_delimiter(current))
                Open_in_place(With_delimiter(typed));
        } else if (t.starts_with('/')) {
            if (With_delimiter(typed) != With_delimiter(current) && C_Path_is_dir::Path_is_dir(typed))
                Open_in_place(With_delimiter(typed));
        }
        // A partly typed, relative or missing path does nothing; the caret stays where the user left it.
        if (With_delimiter(edit->Text()) == With_delimiter(typed) &&
            (edit->Selection_start() != caret || edit->Selection_length() != length))
            edit->Select(caret, length);
        if (Focused_control().Get() != edit.Get()) Focus_control(edit);
    }
}

void C_Kestrel::Set_refresh_interval() {
    KX_NULL_RETURN();
    const bool fast = Current_content()->Fast_timer_requested || Second_content()->Fast_timer_requested;
    Timer_refresh->Set_interval(fast ? 100 : 300);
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

void C_Kestrel::On_timer() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (event_sender.Get() == Timer_refresh.Get())
        Refresh_tick_step();
    else
        C_Form_common::On_timer();
}

void C_Kestrel::Refresh_tick_step() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Timer_refresh->Set_enabled(false);
    bool changed = Current_content()->Refresh_tick();
    if (Second_content()->Refresh_tick()) changed = true;
    if (changed) Repaint_status();
    if (Filter_button_hovered) Filters_box->Invalidate();
    Set_refresh_interval();
    Timer_refresh->Set_enabled(true);
    if (Geometry_changed && Window_state() == 0) {
        Geometry_changed = false;
        // The placement is stored by the sessions; nothing keeps it yet.
    }
    if (Relayout_pending) {
        Relayout_pending = false;
        Update_controls();
    }
}
