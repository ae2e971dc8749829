// Tabs for special folders and for any path, and the popup menu service that
// other windows and the main window's own handlers share.
#include "base/files/files.h"
#include "base/system/sysinfo.h"
#include "base/text/text.h"
#include "draw/paint_tabs.h"
#include "gui/timer.h"
#include "listing/path_is_dir.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"

namespace {

Ref<C_Directory> Folder_view(const Ref<C_Prototype>& content) { return Ref_cast<C_Directory>(content); }

}  // namespace

// ---- Special folders

void C_Kestrel::Open_special_folder(const Str& folder) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (folder.Empty()) return;  // no such folder on this system
    const Str path = With_delimiter(folder);
    const int64_t at = Find_tab([&](const Ref<C_Prototype>& c) { return c->Get_path() == path; });
    if (at >= 0)
        Select_tab_from_command(at);
    else
        Open_folder_tab(path);
}

void C_Kestrel::Open_desktop_folder() {
    KX_NULL_RETURN();
    // Many Linux accounts have no desktop folder: home is the work folder then.
    // A desktop that is a link (to a share, say) is looked at by a job.
    Str folder = Special_folder(kCsidl_desktop_directory);
    if (!C_Path_is_dir::Path_is_dir(folder)) folder = Special_folder(kCsidl_profile);
    Open_special_folder(folder);
}

void C_Kestrel::Open_documents_folder() {
    KX_NULL_RETURN();
    Open_special_folder(Special_folder(kCsidl_personal));
}

void C_Kestrel::Open_autostart() {
    KX_NULL_RETURN();
    Open_special_folder(Special_folder(kCsidl_startup));
}

void C_Kestrel::Open_recycle_bin() {
    KX_NULL_RETURN();
    Open_special_folder(Trash_files_folder());
}

bool C_Kestrel::Special_folder_command(const Str& name) {
    KX_NULL_RETURN(false);
    if (name == "R_BIN")
        Open_recycle_bin();
    else if (name == "W_DIR")
        Open_desktop_folder();
    else if (name == "A_START")
        Open_autostart();
    return true;
}

// ---- Tabs by path

void C_Kestrel::Open_path_in_tab(const Str& given, bool near_tabs) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // Tabs opened or selected here draw into the main table, also when a
    // command for the second panel asked.
    Set_for_now<Ref<C_Paint_table>> main(Table, Command_main_table.Is_null() ? Table : Command_main_table);
    Set_for_now<bool> first_panel(Second_panel_active, false);
    // Folder paths end with "/" everywhere; a caller's "/a/b" for a folder
    // must find the tab showing "/a/b/".
    const Str path = !given.View().ends_with('/') && C_Path_is_dir::Path_is_dir(given) ? given + "/" : given;
    const int64_t exact = Find_tab([&](const Ref<C_Prototype>& c) { return c->Get_path() == path; });
    if (exact >= 0) {
        Select_tab(exact);
        return;
    }
    if (Is_computer_path(path)) {
        Add_tab(New_computer_view());
        return;
    }
    if (near_tabs && Open_near_tab(path)) return;
    const Ref<C_Prototype> view = New_folder_content(path);
    view->Table = Table;
    Folder_view(view)->Set_sort_order(Default_sort);
    Folder_view(view)->Set_sort_descending(Default_descending);
    Add_tab(view);
}

bool C_Kestrel::Open_near_tab(const Str& path) {
    KX_NULL_RETURN(false);
    const Str parent = Path_add_backslash(Path_dir(Str_remove_suffix(path.View(), "/")).View());
    // A tab on the parent folder shows the path in place.
    const int64_t at_parent = Find_tab([&](const Ref<C_Prototype>& c) {
        const Ref<C_Directory> view = Folder_view(c);
        if (view.Is_null()) return false;
        view->Set_sort_order(Default_sort);
        view->Set_sort_descending(Default_descending);
        return !parent.Empty() && view->Get_path() == parent;
    });
    if (at_parent >= 0) {
        Select_tab(at_parent);
        const Ref<C_Directory> view = Folder_view(Current_content());
        Open_folder(path, false, view->Compact ? view->Compact_column_count : 0);
        return true;
    }
    // A tab on a direct subfolder goes one level up to the path.
    const int64_t at_child = Find_tab([&](const Ref<C_Prototype>& c) {
        return !Folder_view(c).Is_null() && Path_dir(Str_remove_suffix(c->Get_path().View(), "/")) == path;
    });
    if (at_child < 0) return false;
    Select_tab(at_child);
    Level_up();
    return true;
}

// ---- Popup menu service

void C_Kestrel::Popup_menu(const Str& menu_text) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Timer_refresh->Set_enabled(false);
    C_Form::Popup_menu(menu_text);
    // A choice starts TIMER_MENU, whose command starts the refresh again; a
    // menu closed without one must not leave the panels frozen.
    if (!Timer_menu->Enabled()) Timer_refresh->Set_enabled(true);
}
