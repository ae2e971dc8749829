// History back and forward, level up and opening a folder: each builds a new
// content for the new place, hands the old one's history over to it and puts
// it into the tab (or a new tab). A content is never changed in place.
#include <iterator>

#include "base/files/files.h"
#include "base/system/volumes.h"
#include "base/text/real_math.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "gui/edit.h"
#include "mainwin/kestrel.h"
#include "listing/path_is_dir.h"
#include "panel/computer.h"
#include "panel/directory.h"

namespace {

using Entry = St_history_entry__C_Prototype;

Ref<C_Directory> Folder_view(const Ref<C_Prototype>& content) { return Ref_cast<C_Directory>(content); }

int64_t Compact_columns_of(const Ref<C_Prototype>& content) {
    const Ref<C_Directory> view = Folder_view(content);
    return !view.Is_null() && view->Compact ? view->Compact_column_count : 0;
}

// What leaving the content records. An entry pushed towards the Computer view
// keeps no column count, so going back shows the detailed view.
Entry Entry_of(const Ref<C_Prototype>& content, int64_t first_row, bool with_columns) {
    Entry e;
    e.Path = With_delimiter(content->Get_path());
    e.First_row = first_row;
    e.Selection = content->Selection_text();
    e.Filters = content->Filters_text();
    e.Sort_order = content->Sort_order;
    e.Sort_descending = content->Sort_descending;
    e.Has_compact_columns = with_columns;
    e.Compact_columns = with_columns ? Compact_columns_of(content) : 0;
    return e;
}

History_list Without_last(const History_list& list) {
    History_list copy = list.Copy();
    if (copy.Count() > 0) copy.Delete_range(copy.Count() - 1, 1);
    return copy;
}

// The last name of the path with the folder marker: what its parent selects.
Str Folder_left(const Str& path) {
    std::string_view body = path.View();
    if (body.size() > 1 && body.back() == '/') body.remove_suffix(1);
    return Path_name(Str(body)) + "/";
}

void Set_compact(const Ref<C_Directory>& view, int64_t columns) {
    view->Compact = columns > 0;
    view->Compact_column_count = columns > 0 ? columns : 3;
}

// Where the second panel goes when the first moves from `from` to `to`: down
// into a subfolder it goes down by the same names, up it drops the same
// ending; anything else unlinks it ("").
Str Follow_target(std::string_view from, std::string_view to, std::string_view linked) {
    if (from.starts_with(to)) {
        const std::string_view ending = from.substr(to.size());
        if (!ending.empty() && linked.ends_with(ending)) linked.remove_suffix(ending.size());
        return Str(linked);
    }
    if (to.starts_with(from)) {
        std::string_view rest = to.substr(from.size());
        while (rest.starts_with('/')) rest.remove_prefix(1);
        return With_delimiter(Str(linked)) + Str(rest);
    }
    return Str();
}

}  // namespace

// ---- Steps shared by the replacements

Ref<C_Prototype> C_Kestrel::New_content_for(const Str& path) {
    KX_NULL_RETURN(Ref<C_Prototype>());
    return Is_computer_path(path) ? New_computer_view() : New_folder_content(path);
}

void C_Kestrel::Set_row_height_for(const Ref<C_Prototype>& content) {
    KX_NULL_RETURN();
    const double height = Is_computer_path(content->Get_path()) ? kx_computer::Row_height_for(Scale) : 14.0 * Scale;
    if (!Real_approx_equal(Table->Line_height(), height)) Table->Set_line_height(height);
}

void C_Kestrel::Show_first_row(int64_t row) {
    KX_NULL_RETURN();
    // Moving the current line must not select its name in the other panel.
    Set_for_now<bool> busy(Tab_event_busy, true);
    Table->Set_current_line(row);
    Table->Set_first_visible_line(row);
    Table->Invalidate();
}

void C_Kestrel::Follow_in_second_panel(const Ref<C_Prototype>& previous, const Ref<C_Prototype>& fresh,
                                       bool keep_old_link) {
    KX_NULL_RETURN();
    const Ref<C_Directory> linked = Folder_view(previous)->Other_panel.Lock();
    if (linked.Is_null()) return;
    const Ref<C_Directory> view = Folder_view(fresh);
    const Str target = Follow_target(previous->Get_path().View(), fresh->Get_path().View(), linked->Get_path().View());
    if (!target.Empty() && !view.Is_null() && !C_Path_is_dir::Path_is_dir(target)) {
        // The other side has no such folder: the second panel stays where it
        // is (in place; a new tab does not share the old tab's panel).
        if (!keep_old_link) view->Other_panel = linked;
        return;
    }
    if (!target.Empty() && !view.Is_null()) {
        const Ref<C_Prototype> second = New_folder_content(target);
        second->Table = Table_2;
        view->Other_panel = Folder_view(second);
        {
            Set_for_now<bool> updating(Updating_address, true);  // shown, not typed
            Address_edit_split->Set_text(target);
        }
        Table_2->Invalidate();
        Set_for_now<Date_time> quiet(Last_action_time, Date_time());
        second->Refresh_tick();
        second->Setup_columns();
    }
    // A new tab leaves the old one its second panel.
    if (keep_old_link) return;
    Retire_view(linked);
    DynAObj_remove_all(Contents, linked);
}

void C_Kestrel::Put_in_active_tab(const Ref<C_Prototype>& fresh) {
    KX_NULL_RETURN();
    Tabs->Set_tab(fresh->Tab_title(), fresh, Tabs->Active);
    // The next switch saves the table's view into the content now shown.
    Content_seen = fresh;
    Set_for_now<bool> updating(Updating_address, true);
    Set_address(With_delimiter(fresh->Get_path()));
}

void C_Kestrel::Refresh_new_folder(const Ref<C_Prototype>& fresh, const Entry* entry) {
    KX_NULL_RETURN();
    const Ref<C_Directory> view = Folder_view(fresh);
    if (view.Is_null()) return;
    view->Refresh_tick();
    view->Refilter_and_sort();
    if (Store_time_used) view->Touch_folder_created();
    if (entry) {
        view->Pending_top_row = entry->First_row;
        view->Select_after_refresh(entry->Selection);
        view->Pending_filters = entry->Filters.Copy();
    }
    view->Reset_use_times();
    view->Refresh_tick();
}

void C_Kestrel::Retire(const Ref<C_Prototype>& old, const Ref<C_Prototype>& fresh) {
    KX_NULL_RETURN();
    Retire_view(old);
    DynAObj_remove_all(Contents, old);
    // "Back to last" keeps working on the tab's new content.
    if (Last_content.Get() == old.Get()) Last_content = fresh;
    if (Previous_content.Get() == old.Get()) Previous_content = fresh;
}

// ---- Back and forward

void C_Kestrel::History_back() {
    KX_NULL_RETURN();
    Go_in_history(true);
}

void C_Kestrel::History_forward() {
    KX_NULL_RETURN();
    Go_in_history(false);
}

void C_Kestrel::Go_in_history(bool back) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Ref<C_Prototype> old = Current_content();
    const History_list& from = back ? old->History_back : old->History_forward;
    if (from.Count() == 0) return;
    const Entry entry = from.Get(from.Count() - 1);
    const bool computer = Is_computer_path(entry.Path);
    // A folder gone since stays in the list: nothing happens. One on a mount
    // that may block is not looked at: its listing says whether it is there.
    if (!computer && !May_block(entry.Path.View()) && !C_Path_is_dir::Path_is_dir(entry.Path)) return;
    const int64_t first_row = Table->First_visible_line();
    const Ref<C_Prototype> fresh = New_content_for(entry.Path);
    const Ref<C_Directory> view = Folder_view(fresh);
    if (back && !view.Is_null()) {
        // Going back restores how the folder was shown; going forward keeps the new view's own.
        fresh->Sort_order = entry.Sort_order;
        fresh->Sort_descending = entry.Sort_descending;
        Set_compact(view, entry.Has_compact_columns ? entry.Compact_columns : 0);
    }
    Set_row_height_for(fresh);
    fresh->History_back = back ? Without_last(old->History_back) : old->History_back.Copy();
    fresh->History_forward = back ? old->History_forward.Copy() : Without_last(old->History_forward);
    Follow_in_second_panel(old, fresh, false);
    Retire(old, fresh);
    fresh->Setup_columns();
    Show_first_row(entry.First_row);
    Put_in_active_tab(fresh);
    if (computer) {
        if (old->Kind_name() != fresh->Kind_name()) Load_column_widths(Tabs->Active);
    } else {
        Set_refresh_interval();
        Refresh_new_folder(fresh, &entry);
        // Back to a parent with nothing to select: the folder that was left.
        if (back && entry.Selection.Count() == 0 && !Is_computer_path(old->Get_path())) {
            DynAStr names;
            names.Append(Folder_left(old->Get_path()));
            view->Select_after_refresh(names);
        }
    }
    // Back to the Computer view records no column count.
    const Entry left = Entry_of(old, first_row, !(back && computer));
    (back ? fresh->History_forward : fresh->History_back).Append(left);
    Update_controls();
}

// ---- Level up

void C_Kestrel::Level_up() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Ref<C_Prototype> old = Current_content();
    const Str path = old->Get_path();
    if (Is_computer_path(path)) return;  // nothing is above the Computer view
    const Str parent = old->Parent_path();
    const bool computer = Is_computer_path(parent);
    const int64_t first_row = Table->First_visible_line();
    const Ref<C_Prototype> fresh = New_content_for(parent);
    if (!computer) {
        fresh->Sort_order = old->Sort_order;
        fresh->Sort_descending = old->Sort_descending;
        Set_compact(Folder_view(fresh), Compact_columns_of(old));
    }
    Set_row_height_for(fresh);
    fresh->History_back = old->History_back.Copy();
    fresh->History_forward = old->History_forward.Copy();
    Follow_in_second_panel(old, fresh, false);
    Retire(old, fresh);
    fresh->Setup_columns();
    Show_first_row(0);
    Put_in_active_tab(fresh);
    fresh->History_back.Append(Entry_of(old, first_row, !computer));
    DynAStr names;
    if (computer) {
        if (old->Kind_name() != fresh->Kind_name()) Load_column_widths(Tabs->Active);
        // The Computer view selects the volume of the folder left, by its mount point.
        names.Append(path);
        fresh->Set_selection_text(names);
    } else {
        Set_refresh_interval();
        Refresh_new_folder(fresh, nullptr);
        names.Append(Folder_left(path));
        Folder_view(fresh)->Select_after_refresh(names);
    }
    Update_controls();
    Save_settings();
}

// ---- Opening a folder

void C_Kestrel::Open_folder(const Str& path, bool in_new_tab, int64_t columns) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Ref<C_Prototype> old = Current_content();
    const int64_t first_row = Table->First_visible_line();
    const Ref<C_Prototype> fresh = New_folder_content(With_delimiter(path));
    fresh->Sort_order = old->Sort_order;
    fresh->Sort_descending = old->Sort_descending;
    Set_compact(Folder_view(fresh), columns);
    Set_row_height_for(fresh);
    fresh->History_back = old->History_back.Copy();
    fresh->History_forward = old->History_forward.Copy();
    Follow_in_second_panel(old, fresh, in_new_tab);
    // A new tab leaves the old content open and refreshing.
    if (!in_new_tab) Retire(old, fresh);
    fresh->Setup_columns();
    Show_first_row(0);
    fresh->History_back.Append(Entry_of(old, first_row, true));
    if (in_new_tab) {
        // In place, Refresh_new_folder stamps the folder as used.
        if (Store_time_used && !Folder_view(fresh).Is_null()) Folder_view(fresh)->Touch_folder_created();
        const int64_t index = Tabs->Active + 1;
        Tabs->Insert_tab(fresh->Tab_title(), fresh, index);
        Update_caption();
        Select_tab(index);
    } else {
        Put_in_active_tab(fresh);
        Set_refresh_interval();
        Refresh_new_folder(fresh, nullptr);
    }
    fresh->Refresh_tick();
    Update_controls();
    Table->Invalidate();
    Set_refresh_interval();
    Save_settings();
}
