// What the main window does with its folder views: opening one in place,
// the second panel of the split view and the selection kept in step
// between the two panels.
#include "base/files/files.h"
#include "draw/paint_table.h"
#include "gui/edit.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"

namespace {
Ref<C_Directory> Folder_view(const Ref<C_Prototype>& content) { return Ref_cast<C_Directory>(content); }
}  // namespace

Ref<C_Prototype> C_Kestrel::Second_content() {
    KX_NULL_RETURN(Ref<C_Prototype>());
    return Folder_view(Current_content())->Other_panel.Lock();
}

bool C_Kestrel::Split_view_on() {
    KX_NULL_RETURN(false);
    return !Second_content().Is_null();
}

Ref<C_Prototype> C_Kestrel::New_folder_content(const Str& path) {
    KX_NULL_RETURN(Ref<C_Prototype>());
    const Ref<C_Directory> view = C_Directory::Create_for_path(Ref_of(this), path);
    view->Table = Table;
    Contents.Append(view);
    return view;
}


void C_Kestrel::Retire_view(const Ref<C_Prototype>& view) {
    view->Retired = true;
    const Ref<C_Directory> d = Folder_view(view);
    // A preview shown again (by another view of the same item) starts over on its paint.
    if (!d.Is_null() && !d->Preview.Is_null()) d->Preview->Withdraw();
}

void C_Kestrel::Open_in_place(const Str& path) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (!Second_panel_active && !Is_computer_path(path)) {
        // The first panel keeps its way back, its sort order and its view.
        const Ref<C_Directory> current = Folder_view(Current_content());
        Open_folder(path, false, current->Compact ? current->Compact_column_count : 0);
        return;
    }
    const Ref<C_Prototype> old = Second_panel_active ? Second_content() : Current_content();
    // One level above "/" is the Computer view, never a folder.
    const Ref<C_Prototype> view = Is_computer_path(path) ? New_computer_view() : New_folder_content(path);
    view->Table = Table;
    view->Sort_order = old->Sort_order;
    view->Sort_descending = old->Sort_descending;
    Replace_content(view);
}

void C_Kestrel::Replace_content_in_place(const Ref<C_Prototype>& content) {
    KX_NULL_RETURN();
    const Ref<C_Directory> first = Folder_view(Current_content());
    if (Second_panel_active) {
        const Ref<C_Prototype> old = first->Other_panel.Lock();
        Retire_view(old);
        DynAObj_remove_all(Contents, old);
        content->Table = Table_2;
        first->Other_panel = Folder_view(content);
        return;
    }
    const Ref<C_Prototype> old = Current_content();
    Retire_view(old);
    DynAObj_remove_all(Contents, old);
    // The second panel goes with the folder view of the tab.
    Folder_view(content)->Other_panel = first->Other_panel;
    const int64_t active = Tabs->Active;
    Tabs->Set_tab(content->Tab_title(), content, active);
    Content_seen = content;  // the next switch saves the view into the content shown
}

void C_Kestrel::Refresh_on_select(const Ref<C_Prototype>& content) {
    KX_NULL_RETURN();
    const Ref<C_Directory> view = Folder_view(content);
    if (view.Is_null()) return;
    view->Sort_order_used = 255;  // descriptions are read again for the order shown
    view->Reset_use_times();
    view->Invalidate_listing();
}

void C_Kestrel::Toggle_split_view() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Ref<C_Directory> first = Folder_view(Current_content());
    if (Split_view_on()) {
        DynAObj_remove_all(Contents, first->Other_panel.Lock());
        first->Other_panel = Ref<C_Directory>();
    } else if (!first.Is_null()) {
        const Str path = Folder_view(Ref_cast<C_Prototype>(Tabs->Objects.Get(Tabs->Active + 1)).Lock())->Get_path();
        const Ref<C_Prototype> second = New_folder_content(path);
        second->Table = Table_2;
        Address_edit_split->Set_text(path);
        first->Other_panel = Folder_view(second);
        Set_column_height("PANEL_2", Height() / 3);
        Sync_split_columns(false);
        first->History_back.Clear();
        first->History_forward.Clear();
    }
    Relayout_pending = true;
}

void C_Kestrel::Select_in_other_panel(const Ref<C_Prototype>& from, const Ref<C_Paint_table>& from_table,
                                      const Ref<C_Prototype>& to) {
    const Ref<C_Directory> source = Folder_view(from);
    const Ref<C_Directory> target = Folder_view(to);
    if (source.Is_null() || target.Is_null()) return;
    const int64_t position = source->Visible.Get(from_table->Current_line());
    if (position < 0 || position >= source->Names.Count()) return;
    DynAStr names;
    names.Append(source->Names.Get(position));
    target->Select_after_refresh(names);
    target->Apply_pending_selection();
}

DynAReal C_Kestrel::Own_column_widths() {
    KX_NULL_RETURN(DynAReal());
    return Folder_view(Current_content())->Column_widths;
}

void C_Kestrel::Rebuild_compact_columns() {
    KX_NULL_RETURN();
    const Ref<C_Directory> view = Folder_view(Current_content());
    if (view.Is_null() || !view->Compact) return;
    // The number of name columns depends on the width: they are built afresh.
    Table->Columns.Clear();
    view->Setup_columns();
}
