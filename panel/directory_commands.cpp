// The folder view's command dispatcher: one table of every identifier its
// menus and keys send, matched as prefix commands first, then as exact
// identifiers, then as view modes, all byte for byte. A row without a body
// names a routine of the file operations that is still to come; it does
// nothing until that routine lands and takes the row.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "base/system/disk_images.h"
#include "base/text/ui_text_ids.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "gui/native/clipboard.h"
#include "panel/directory.h"
#include "panel/filter_classes.h"

// Turns an identifier from a menu or key into a call on the folder view or on its host window, and
// implements the shorter of those commands here. Run_command is the entry: a set recorder takes
// the command instead of running it, otherwise the matching row's body is called with the view and
// the whole identifier. Bodies that need a number or a mode cut it out of that identifier
// themselves. The selection commands share Selected, which holds positions in Names, while Visible
// lists the positions of the rows on show. Each of them rewrites that state first and refreshes
// the list and controls last.
void (*C_Directory::Command_recorder)(C_Directory& view, const Str& id) = nullptr;

namespace {

using Command_body = void (*)(C_Directory& d, const Str& id);

// One dispatch entry. The rows are constexpr and hold only views of string literals and plain
// function pointers, so a pointer to a row or a copy of its views stays valid for the whole run.
struct Command_row {
    // In the prefix table this includes the trailing blank, which keeps "COPY 3" apart from
    // "COPY", "COPYPATH" and "COPY_TO_SEL". In the exact table it is the complete identifier.
    std::string_view id;
    // What Command_routine reports. Dispatch never reads it, so several rows may carry the same
    // name, as the four delete modes do.
    std::string_view routine;
    Command_body body;  // nullptr: the routine is not built yet
};

// The selection's full paths (folders keep their "/").
DynAStr Command_selected_paths(C_Directory& d) {
    DynAStr paths;
    for (const Str& name : d.Selection_text()) paths.Append(kx_launch::Item_path(d.Path.View(), name.View()));
    return paths;
}

// The row the item menu was built for; none (below 0 or past the list) opens nothing.
void Command_open_in_new_tab(C_Directory& d) { d.Open_item_at(d.Menu_row, true); }

// The dialog gets one item, the first of the selection, together with the folder it lies in. With
// no paths it stays closed.
void Command_run_dialog(C_Directory& d) {
    const DynAStr paths = Command_selected_paths(d);
    if (paths.Count() > 0) d.Host()->Open_run_dialog(paths.Get(0), d.Path);
}

void Command_open_with(C_Directory& d) {
    if (d.Selected.Count() > 0) d.Open_with_dialog();
}

// Unlike the run dialog, this one receives the whole list of selected paths.
void Command_delete_by_age(C_Directory& d) {
    const DynAStr paths = Command_selected_paths(d);
    if (paths.Count() > 0) d.Host()->Open_age_dialog(paths);
}

// "COPY " / "MOVE " + the index of a tab's folder in the window's menu paths.
void Command_copy_move_to_folder(C_Directory& d, const Str& id) {
    const std::string_view v = id.View();
    // Both prefixes are five characters long, so the index starts at 5: "MOVE 12" gives 12. The
    // part is copied into a std::string because atoll needs a terminating zero, which a
    // string_view does not promise.
    const Str target = d.Host()->Menu_path(std::atoll(std::string(v.substr(5)).c_str()));
    if (target.Empty()) return;
    // Tested on the identifier itself, since the COPY and MOVE rows share this body. A copy takes
    // a list of targets, so the one folder is wrapped in a list; a move takes a single folder. The
    // false in both calls means the task is not started paused.
    if (v.starts_with("COPY")) {
        DynAStr targets;
        targets.Append(target);
        d.Copy_selected_to(targets, false);
    } else {
        d.Move_selected_to(target, false);
    }
}

// "PERMANENT_COPY " / "PERMANENT_MOVE " + a named target's position.
void Command_copy_move_to_named(C_Directory& d, const Str& id) {
    const std::string_view v = id.View();
    // "PERMANENT_" is 10 characters, so the four from 10 are the operation and the position begins
    // at 15, after the blank. "PERMANENT_COPY 2" becomes "COPY" and "2". The prefix match
    // guarantees at least 15 characters, so neither substr can start past the end.
    d.Copy_or_move_to_named(Str(v.substr(10, 4)), v.substr(15));
}

// Six rows share this body; the identifier is passed on because it alone tells them apart.
void Command_queue(C_Directory& d, const Str& id) { d.Queue_command(id); }
// The identifier doubles as the delete mode, so renaming one of these rows also changes the mode
// text that Delete_selected works with.
void Command_delete_mode(C_Directory& d, const Str& id) { d.Hand_to_delete_window(id); }

// Prefix commands carry a folder (an index of the window's menu paths) or a
// named target's position after the blank.
constexpr Command_row kPrefix_rows[] = {
    {"OPEN ", "Open_not_implemented", [](C_Directory& d, const Str&) { d.Open_not_implemented(); }},
    {"COPY ", "Copy_to_folder", Command_copy_move_to_folder},
    {"MOVE ", "Move_to_folder", Command_copy_move_to_folder},
    {"PERMANENT_COPY ", "Copy_to_target", Command_copy_move_to_named},
    {"PERMANENT_MOVE ", "Move_to_target", Command_copy_move_to_named},
};

// Whole identifiers are compared here, so the order of the rows does not affect which one matches
// as long as no identifier occurs twice.
constexpr Command_row kExact_rows[] = {
    {"IGNORE_ION", "Toggle_ignore_descriptions", [](C_Directory& d, const Str&) { d.Host()->Toggle_ignore_descriptions(); }},
    {"OPEN_NEW", "Open_item_at", [](C_Directory& d, const Str&) { Command_open_in_new_tab(d); }},
    {"SHOW_TREE", "Show_tree", [](C_Directory& d, const Str&) { d.Show_tree(); }},
    {"OPENWITH", "Open_with_dialog", [](C_Directory& d, const Str&) { Command_open_with(d); }},
    {"RUN", "Open_run_dialog", [](C_Directory& d, const Str&) { Command_run_dialog(d); }},
    {"LISTCAT", "List_catalog", [](C_Directory& d, const Str&) { d.List_catalog(); }},
    {"COPYPATH", "Copy_path_to_clipboard", [](C_Directory& d, const Str&) { d.Copy_path_to_clipboard(); }},
    {"COPY", "Clipboard_copy_or_cut", [](C_Directory& d, const Str&) { d.Clipboard_copy_or_cut(false); }},
    {"CUT", "Clipboard_copy_or_cut", [](C_Directory& d, const Str&) { d.Clipboard_copy_or_cut(true); }},
    {"PASTE", "Clipboard_paste", [](C_Directory& d, const Str&) { d.Clipboard_paste(); }},
    {"MOVE_CLIPBOARD_INTO", "Paste_into_selected_folder", [](C_Directory& d, const Str&) { d.Paste_into_selected_folder(); }},
    {"SHOW_ATTR", "Show_attributes", [](C_Directory& d, const Str&) { d.Show_attributes(); }},
    {"CHG_ATTR", "Change_attributes", [](C_Directory& d, const Str&) { d.Change_attributes(); }},
    {"MOUNT_ISO", "Mount_iso", [](C_Directory& d, const Str&) { d.Mount_iso(); }},
    {"COLLECT_DESCR", "Collect_descriptions", [](C_Directory& d, const Str&) { d.Collect_descriptions(); }},
    {"MKDIR", "Make_dir_or_file", [](C_Directory& d, const Str&) { d.Make_dir_or_file(false); }},
    {"MKFILE", "Make_dir_or_file", [](C_Directory& d, const Str&) { d.Make_dir_or_file(true); }},
    {"MYCOMP", "Open_computer_tab", [](C_Directory& d, const Str&) { d.Host()->Open_computer_tab(); }},
    {"CONSOLE", "Open_console", [](C_Directory& d, const Str&) { d.Open_console(); }},
    {"EXPLORE", "Explore", [](C_Directory& d, const Str&) { d.Explore(); }},
    {"RECYCLE", "Hand_to_delete_window", Command_delete_mode},
    {"PERMANENT_DEL", "Hand_to_delete_window", Command_delete_mode},
    {"WIPE", "Hand_to_delete_window", Command_delete_mode},
    {"NULLIFY", "Hand_to_delete_window", Command_delete_mode},
    {"DEL_OLD", "Open_age_dialog", [](C_Directory& d, const Str&) { Command_delete_by_age(d); }},
    {"DEL_UNFINISHED", "Delete_unfinished", [](C_Directory& d, const Str&) { d.Delete_unfinished(); }},
    {"DEL_EMPTY_SUBIRS", "Delete_empty_subdirs", [](C_Directory& d, const Str&) { d.Delete_empty_subdirs(); }},
    {"GOTO_LINK", "Go_to_link_target", [](C_Directory& d, const Str&) { d.Go_to_link_target(); }},
    {"MAKE_LINK", "Make_link", [](C_Directory& d, const Str&) { d.Make_link(); }},
    {"MARK", "Show_message", [](C_Directory& d, const Str&) { d.Host()->Show_message(Ui_text(Ui_id("Directory", "UsePlusMinus"))); }},
    {"SETCOLOR", "Set_extension_color", [](C_Directory& d, const Str&) { d.Set_extension_color(); }},
    {"FIND", "Open_find", [](C_Directory& d, const Str&) { d.Host()->Open_find(); }},
    {"RENAME", "Rename_selected", [](C_Directory& d, const Str&) { d.Rename_selected(); }},
    {"SELALL", "Select_all_shown", [](C_Directory& d, const Str&) { d.Select_all_shown(); }},
    {"SEL_NO", "Select_none", [](C_Directory& d, const Str&) { d.Select_none(); }},
    {"SELINV", "Invert_selection", [](C_Directory& d, const Str&) { d.Invert_selection(); }},
    {"SELALLMARKERED", "Select_marked", [](C_Directory& d, const Str&) { d.Select_marked(0); }},
    {"SEL1MARKERED", "Select_marked", [](C_Directory& d, const Str&) { d.Select_marked(1); }},
    {"SEL2MARKERED", "Select_marked", [](C_Directory& d, const Str&) { d.Select_marked(2); }},
    {"SEL3MARKERED", "Select_marked", [](C_Directory& d, const Str&) { d.Select_marked(3); }},
    {"RESETMARKED", "Reset_markers", [](C_Directory& d, const Str&) { d.Reset_markers(); }},
    {"CLEARALL", "Clear_all", [](C_Directory& d, const Str&) { d.Clear_all(); }},
    {"SHOW_LOG_MESSAGES", "Show_new_last_messages", [](C_Directory& d, const Str&) { d.Host()->Show_new_last_messages(); }},
    {"EJECT", "Eject", [](C_Directory& d, const Str&) { d.Eject(); }},
    {"SKIPTEMP", "Toggle_skip_temp_files", [](C_Directory& d, const Str&) { d.Host()->Toggle_skip_temp_files(); }},
    {"PROCESS_TERMINATE", "Queue_command", Command_queue},
    {"REMOVE_FROM_QUEUE", "Queue_command", Command_queue},
    {"LAUNCH_QUEUED", "Queue_command", Command_queue},
    {"PROCESS_STOP_WAITING", "Queue_command", Command_queue},
    {"LAUNCH_PROCESS", "Queue_command", Command_queue},
    {"QUEUE_PROCESS", "Queue_command", Command_queue},
    {"COPY_TO_SEL", "Copy_to_selected_target", [](C_Directory& d, const Str&) { d.Copy_or_move_to_chosen(Str("COPY")); }},
    {"MOVE_TO_SEL", "Move_to_selected_target", [](C_Directory& d, const Str&) { d.Copy_or_move_to_chosen(Str("MOVE")); }},
    // The view modes, after every other identifier.
    {"DETAILED", "Show_detailed", [](C_Directory& d, const Str&) { d.Show_detailed(); }},
    {"COMPACT", "Switch_to_compact", [](C_Directory& d, const Str&) { d.Switch_to_compact(); }},
    {"INC_COL", "Change_compact_columns", [](C_Directory& d, const Str&) { d.Change_compact_columns(+1); }},
    {"DEC_COL", "Change_compact_columns", [](C_Directory& d, const Str&) { d.Change_compact_columns(-1); }},
};

// The first match wins, and null means that neither table knows the identifier. "MOVE 4" stops at
// the prefix row; "MOVE_TO_SEL" has no blank after MOVE and goes on to the exact rows.
const Command_row* Find_command_row(std::string_view id) {
    for (const Command_row& row : kPrefix_rows)
        if (id.starts_with(row.id)) return &row;
    for (const Command_row& row : kExact_rows)
        if (id == row.id) return &row;
    return nullptr;
}

}  // namespace

// Looks a command up without running it or touching the view. An empty result means the identifier
// is unknown.
std::string_view C_Directory::Command_routine(std::string_view id) {
    const Command_row* row = Find_command_row(id);
    return row == nullptr ? std::string_view() : row->routine;
}

void C_Directory::Run_command(const Str& id) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // Checked before anything changes, so a recorded command leaves the tab marks and Menu_pending
    // as they were.
    if (Command_recorder != nullptr) {
        Command_recorder(*this, id);
        return;
    }
    // A target submenu may have left a tab highlighted; any command ends that,
    // and the refresh tick reads the folder again.
    const Ref<C_Paint_tabs> tabs = Host()->Tab_strip();
    for (int64_t k = 0; k < tabs->Marks.Count(); ++k) tabs->Marks.Set(k, 0);
    tabs->Invalidate();
    Menu_pending = false;
    const Command_row* row = Find_command_row(id.View());
    // An unknown identifier ends here quietly, but the tab marks and Menu_pending have been reset
    // by then all the same.
    if (row != nullptr && row->body != nullptr) row->body(*this, id);
}

void C_Directory::Open_not_implemented() {
    KX_NULL_RETURN();
    Host()->Show_message(Str("Not yet implemented!"));
}

// ---- Selection and markers

namespace {

// The list and the window's controls show the new selection.
void Command_selection_changed(C_Directory& d) {
    d.Window_repaint(Str("EDITOR"));
    d.Window_repaint(Str("STATUS"));
    // The host can be null here, in which case only the two repaints are asked for.
    const Host_ref main = d.Host();
    if (!main.Is_null()) main.Form()->Update_controls();
}

}  // namespace

// Goes by Visible and not by Names, so items that are not on show stay unselected. Clearing first
// also drops earlier selected items that have no visible row.
void C_Directory::Select_all_shown() {
    KX_NULL_RETURN();
    Selected.Clear();
    for (int64_t row = 0; row < Visible.Count(); ++row) Select_item(Visible.Get(row));
    Command_selection_changed(*this);
}

void C_Directory::Select_none() {
    KX_NULL_RETURN();
    Selected.Clear();
    Command_selection_changed(*this);
}

void C_Directory::Invert_selection() {
    KX_NULL_RETURN();
    // A copy, taken before Selected is cleared, because the loop below must test against the old
    // selection while it builds the new one.
    const std::vector<int64_t> before = Selected.Kx_storage();
    const std::set<int64_t> was(before.begin(), before.end());
    Selected.Clear();
    // Only visible rows can become selected. With Visible {3, 0, 2} and {0, 5} selected before,
    // the result is {3, 2}: 0 is turned off, and 5, which has no visible row, is dropped.
    for (int64_t row = 0; row < Visible.Count(); ++row)
        if (!was.count(Visible.Get(row))) Select_item(Visible.Get(row));
    Command_selection_changed(*this);
}

// Level 0 takes visible items with a marker of any level, other values only those whose marker has
// exactly that level. The former selection is replaced, not extended.
void C_Directory::Select_marked(int64_t level) {
    KX_NULL_RETURN();
    Selected.Clear();
    for (int64_t row = 0; row < Visible.Count(); ++row) {
        const int64_t position = Visible.Get(row);
        // Marker_names and Marker_levels run in parallel: the index found by name picks the level.
        // A negative index means the item has no marker, and is tested first so that Marker_levels
        // is not read with it.
        const int64_t at = Marker_names.Index_of(Names.Get(position));
        if (at >= 0 && (level == 0 || Marker_levels.Get(at) == level)) Select_item(position);
    }
    // Placed after the loop, so no index looked up in the marker lists is used across this call.
    Prune_markers();
    Command_selection_changed(*this);
}

// Both lists are emptied together to keep their indices paired. The selection stays; the shared
// refresh is called for its repaint.
void C_Directory::Reset_markers() {
    KX_NULL_RETURN();
    Marker_names.Clear();
    Marker_levels.Clear();
    Command_selection_changed(*this);
}

// ---- Commands on the folder and its items

Str C_Directory::Selected_names_joined(std::string_view separator) {
    KX_NULL_RETURN(Str());
    std::string joined;
    for (int64_t k = 0; k < Selected.Count(); ++k) {
        if (k > 0) joined += separator;
        joined += Names.Get(Selected.Get(k)).View();
    }
    return Str(joined);
}

// Delete_selected does the work: it returns at once for an empty selection, asks when the mode has
// a question, then passes the names to the host and flags the items as deleted here.
void C_Directory::Hand_to_delete_window(const Str& mode) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Delete_selected(mode);
}

void C_Directory::Clear_all() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Selected.Clear();
    // Runs over Names, not Visible, so items that are not on show are included. The selection has
    // to be complete before the hand-over, because the delete takes its names from it.
    for (int64_t p = 0; p < Names.Count(); ++p) Select_item(p);
    Hand_to_delete_window(Str("RECYCLE"));
    Host()->Drop_folder_previews_under(Path);
    // Delete_selected returns before its own repaint when its question is declined; this one shows
    // the new selection in that case too.
    Window_repaint(Str("EDITOR"));
}

// An empty selection reads as item 0, as the menus' commands do.
void C_Directory::Copy_path_to_clipboard() {
    KX_NULL_RETURN();
    Clipboard_set_text(kx_launch::Item_path(Path.View(), Names.Get(Selected.Get(0)).View()));
}

void C_Directory::Explore() {
    KX_NULL_RETURN();
    // With nothing selected the file stays empty and only the folder is passed on. Otherwise the
    // first selected item goes along as a full path.
    const Str file = Selected.Count() == 0 ? Str() : kx_launch::Item_path(Path.View(), Names.Get(Selected.Get(0)).View());
    Host()->Show_in_file_manager(Path, file);
}

// The task captures the folder's text by value and not the view, so it does not read the view's
// Path while it works.
void C_Directory::Eject() {
    KX_NULL_RETURN();
    (void)Disk_work.Start([folder = Path.Text()] {
        // A disk image mounted here is dismounted and its loop device deleted:
        // there is no drive to eject, whether that worked or not.
        Str message;
        // The call comes first in the condition because it fills message, which the second half
        // reads. Success or any message ends the task with a report, whose last field is true when
        // there is a message. False without a message leads on to Eject_volume.
        if (Disk_image_dismount(Str(folder), &message) || !message.Empty())
            return Disk_report{message.Text(), false, !message.Empty()};
        return Eject_volume(folder);
    });
}

void C_Directory::List_catalog() {
    KX_NULL_RETURN();
    Host()->Open_catalog_to_text(Path, Selection_text());
}

void C_Directory::Show_tree() {
    KX_NULL_RETURN();
    // The item added to Selected last is the one shown; an empty selection falls back to position
    // 0.
    const int64_t last = Selected.Count() == 0 ? 0 : Selected.Get(Selected.Count() - 1);
    Host()->Open_tree_view(kx_launch::Item_path(Path.View(), Names.Get(last).View()));
}

// Passes the distinct extensions of the selected files, comma-separated in the order first met.
// Extensions txt, png, txt give "txt,png". Without any, the colour groups still open, with an
// empty text.
void C_Directory::Set_extension_color() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    std::vector<std::string> seen;
    std::string joined;
    for (int64_t p : Selected) {
        const std::string_view name = Names.Get(p).View();
        if (Is_folder_name(name)) continue;
        const std::string ext = kx_filters::Ext_lower(name).Text();
        // Names without an extension are skipped. That also keeps joined non-empty after the first
        // entry, which the comma test below relies on.
        if (ext.empty() || std::find(seen.begin(), seen.end(), ext) != seen.end()) continue;
        seen.push_back(ext);
        if (!joined.empty()) joined += ',';
        joined += ext;
    }
    Host()->Open_color_groups(Str(joined));
}
