// The folder view's file commands: deletes handed to the delete window,
// copies and moves queued in the copy and move windows, links, renames and
// the tab highlight of the Copy-to and Move-to submenus.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/settings/config.h"
#include "base/system/volumes.h"
#include "base/text/field_escape.h"
#include "base/text/ui_text_ids.h"
#include "content/settings_root.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "panel/directory.h"
#include "panel/file_commands.h"
#include "panel/launch.h"

namespace {

constexpr int64_t kRename_limit = 1000;

// Asked over the main window; without one nothing can be confirmed.
bool Confirmed(C_Directory& d, const Str& question) {
    const Host_ref main = d.Host();
    return !main.Is_null() && main.Form()->Ask_yes_no(question);
}

DynAStr Selected_full_paths(C_Directory& d) {
    DynAStr paths;
    // Straight from the names: thousands of selected rows are not copied twice.
    paths.Kx_storage().reserve(static_cast<size_t>(d.Selected.Count()));
    for (int64_t p : d.Selected) paths.Append(kx_launch::Item_path(d.Path.View(), d.Names.Get(p).View()));
    return paths;
}

std::string With_slash(std::string_view path) {
    std::string p(path);
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

// After a delete the cursor stands on the row after the last selected one,
// or, when that was the last row, on the row before the first selected one.
// By rows, not by positions in Names: those follow the folder's listing order,
// which on most file systems is no order a person sees.
void Move_cursor_past_selection(C_Directory& d) {
    int64_t low = -1, high = -1;
    const std::vector<int64_t>& rows = d.Visible.Kx_storage();
    std::vector<bool> selected(static_cast<size_t>(d.Names.Count()), false);
    for (int64_t p : d.Selected)
        if (p >= 0 && p < d.Names.Count()) selected[static_cast<size_t>(p)] = true;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (!selected[static_cast<size_t>(rows[r])]) continue;
        if (low < 0) low = static_cast<int64_t>(r);
        high = static_cast<int64_t>(r);
    }
    if (low < 0) return;
    const int64_t row = high + 1 < static_cast<int64_t>(rows.size()) ? high + 1 : low - 1;
    if (row >= 0) d.Window_editor()->Set_current_line(row % d.Rows_per_column());
}

// A folder that a copy names is missing: go on anyway? A folder on a mount
// that may block, or reached through a link, is not looked at here; the copy
// reports it if it's gone.
bool Targets_confirmed(C_Directory& d, const DynAStr& targets) {
    for (const Str& t : targets) {
        if (t.Empty() || Folder_may_be_there_no_follow(t.Text())) continue;
        const Str q = Ui_text(Ui_id("Directory", "DiskNotPresent")) + "\r\n[" + t + "]";
        if (!Confirmed(d, q)) return false;
    }
    return true;
}

// The named targets' folders: the stored value split at its double quotes,
// each field decoded (a folder holding a quote is stored escaped).
DynAStr Named_target_folders(const char* section, std::string_view position) {
    const Ref<C_Config> config = C_Config::Open_read(Str(kSettings_root), false, Str(section));
    DynAStr names;
    config->Value_names(names);
    const Str name = names.Get(kx_file_commands::Target_index(position));
    DynAStr folders;
    if (name.Empty()) return folders;
    const std::string value = config->Read_str(name).Text();
    size_t from = 0;
    while (true) {
        const size_t quote = value.find('"', from);
        folders.Append(Str(Field_decode(std::string_view(value).substr(from, quote - from))));
        if (quote == std::string::npos) break;
        from = quote + 1;
    }
    return folders;
}

// One copy task of the sources into every target folder; a missing one is
// asked about first. Into the own folder every copy takes a new name instead
// of meeting itself.
void Copy_items_to(C_Directory& d, const DynAStr& sources, const DynAStr& targets, bool start_paused) {
    if (sources.Count() == 0 || !Targets_confirmed(d, targets)) return;
    const bool here = targets.Count() == 1 && With_slash(targets.Get(0).View()) == With_slash(d.Path.View());
    d.Host()->Queue_copy_move(Str("COPY"), sources, targets, start_paused, Str(here ? "RenameSource" : ""));
}

void Move_items_to(C_Directory& d, const DynAStr& sources, const Str& target, bool start_paused) {
    if (sources.Count() == 0) return;
    DynAStr targets;
    targets.Append(target);
    d.Host()->Queue_copy_move(Str("MOVE"), sources, targets, start_paused, Str());
}

}  // namespace

// ---- Deletes

void C_Directory::Delete_selected(const Str& mode) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Selected.Count() == 0) return;
    const DynAStr names = Selection_text();
    const Str question = kx_file_commands::Delete_question(mode.View(), names);
    if (!question.Empty() && !Confirmed(*this, question)) return;
    Host()->Delete_items(Path, names, kx_file_commands::Delete_kind(mode.View()));
    Delete_window_shown = true;
    for (int64_t p : Selected) {
        File_info_rec item = Items.Get(p);
        item.attributes |= kAttr_deleted_here;
        Items.Set(p, item);
    }
    Move_cursor_past_selection(*this);
    Last_own_change_time = Date_time_now();
    Setup_columns();
    Window_repaint(Str("EDITOR"));
}

void C_Directory::Delete_unfinished() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Confirmed(*this, Ui_text(Ui_id("Directory", "AskUnfinished")))) Delete_selected(Str("UNFINISHED"));
}

void C_Directory::Delete_empty_subdirs() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Confirmed(*this, Ui_text(Ui_id("Directory", "AskEmptySubdirs")))) Delete_selected(Str("EMPTY"));
}

// ---- Copies and moves

bool C_Directory::Ask_targets(const Str& operation, DynAStr& targets) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    return Host()->Ask_targets(operation, targets);
}

void C_Directory::Copy_selected_to(const DynAStr& targets, bool start_paused) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Copy_items_to(*this, Selected_full_paths(*this), targets, start_paused);
}

void C_Directory::Move_selected_to(const Str& target, bool start_paused) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Move_items_to(*this, Selected_full_paths(*this), target, start_paused);
}

void C_Directory::Copy_or_move_to_chosen(const Str& operation) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // What was selected at the command: while the dialog is open the folder's
    // refreshes may drop and take in rows again, and a row taken in anew is
    // not selected, so a selection read after the dialog may name fewer items.
    const DynAStr sources = Selected_full_paths(*this);
    DynAStr targets;
    if (!Ask_targets(operation, targets)) return;
    const bool paused = targets.Count() > 0 && targets.Get(targets.Count() - 1).View() == "<<PAUSED>>";
    if (paused) targets.Delete_range(targets.Index_of(Str("<<PAUSED>>")), 1);
    if (operation.View() == "COPY")
        Copy_items_to(*this, sources, targets, paused);
    else
        Move_items_to(*this, sources, targets.Get(0), paused);
}

void C_Directory::Copy_or_move_to_named(const Str& operation, std::string_view position) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const bool copy = operation.View() == "COPY";
    const DynAStr folders = Named_target_folders(copy ? "COPY_TARGETS" : "MOVE_TARGETS", position);
    if (folders.Count() == 0) return;
    if (copy) {
        DynAStr targets;
        for (const Str& f : folders)
            if (!f.Empty()) targets.Append(f);
        Copy_selected_to(targets, false);
    } else {
        Move_selected_to(folders.Get(0), false);
    }
}

// ---- Links

void C_Directory::Go_to_link_target() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Selected.Count() == 0) return;
    const Str link = kx_launch::Item_path(Path.View(), Names.Get(Selected.Get(0)).View());
    Link_target_job.Request_stop();  // an earlier command's answer is not wanted now
    Link_target_job = Host()->Start_link_target(link);
}

void C_Directory::Take_link_answers() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (!Link_make_job.Is_null() && Link_make_job.Is_ended()) {
        Os_error made{ENOTSUP, "symlink", "", "the link was not made"};
        for (Job_result<Os_error>& r : Link_make_job.Take_all()) made = r.value;
        if (Link_make_job.Failure().Failed()) made = Link_make_job.Failure();
        Link_make_job = Job<Os_error>();
        Link_made(made);
    }
    if (Link_target_job.Is_null() || !Link_target_job.Is_ended()) return;
    std::string target;
    for (Job_result<std::string>& r : Link_target_job.Take_all()) target = r.value;
    Link_target_job = Job<std::string>();
    if (!target.empty()) Open_link_target(Str(target));
}

void C_Directory::Open_link_target(const Str& target) {
    const Host_ref main = Host();
    const Str folder = Path_dir(target);
    main->Open_path_in_tab(folder, true);
    const Ref<C_Directory> shown = Ref_cast<C_Directory>(main->Current_content());
    if (With_slash(shown->Get_path().View()) != With_slash(folder.View())) return;
    DynAStr names;
    names.Append(Path_name(target));
    shown->Select_after_refresh(names);
}

void C_Directory::Make_link() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Selected.Count() == 0) return;
    const Str name = Names.Get(Selected.Get(0));
    const Str link_name = kx_file_commands::Link_name(name.View());
    const Str target = kx_launch::Item_path(Path.View(), name.View());
    std::string target_path = target.Text();
    if (target_path.size() > 1 && target_path.back() == '/') target_path.pop_back();  // the link names the folder
    const Str link = Str(With_slash(Path.View()) + link_name.Text());
    Link_make_job = Host()->Start_create_link(link, Str(target_path));
    Link_made_name = link_name;
    // Without a window that makes links, the refusal is told at once.
    if (Link_make_job.Is_null()) Link_made(Os_error{ENOTSUP, "symlink", link.Text(), ""});
}

void C_Directory::Link_made(const Os_error& made) {
    const Str link_name = Link_made_name;
    Link_made_name = Str();
    // Whatever holds the name is selected as it stands, never replaced, and
    // the user is told that no second link was made.
    if (made.code == EEXIST) {
        const Str link = Str(With_slash(Path.View()) + link_name.Text());
        Host()->Status_message(Str("No link made: the name is taken (") + link + ")", 8, Color_value(0xFF0000FF));
    } else if (made.Failed()) {
        Host()->Status_message(Str(made.Text()), 8, Color_value(0xFF0000FF));
        return;
    }
    DynAStr names;
    names.Append(link_name);
    Select_after_refresh(names);
    Last_own_change_time = Date_time_now();
}

// ---- Rename

void C_Directory::Rename_selected() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Host_ref main = Host();
    if (Selected.Count() == 0) {
        main->Show_message(Ui_text(Ui_id("Directory", "NoToRename")));
        return;
    }
    std::vector<int64_t> order = Selected.Kx_storage();
    std::sort(order.begin(), order.end());
    if (static_cast<int64_t>(order.size()) > kRename_limit) {
        if (!Confirmed(*this, Ui_text(Ui_id("Directory", "MoreThen1000")))) return;
        order.resize(kRename_limit);
    }
    DynAStr names;
    for (int64_t p : order) names.Append(Names.Get(p));
    main->Open_rename_dialog(Path, names, Names);
}

// ---- Hover over the target submenus

void C_Directory::Hover_command(const Str& name) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Host_ref main = Host();
    const std::string_view v = name.View();
    if (v == "EDITOR") {
        main->Sync_attributes_window();
        Window_repaint(Str("EDITOR"));
    }
    const Ref<C_Paint_tabs> tabs = main->Tab_strip();
    std::string target;
    if (v.starts_with("COPY ") || v.starts_with("MOVE ")) {
        // The item names a folder by its index in the window's menu paths.
        const Str folder = main->Menu_path(kx_file_commands::Target_index(v.substr(5)));
        if (!folder.Empty()) target = With_slash(folder.View());
    }
    for (int64_t k = 0; k < tabs->Item_count(); ++k) {
        const Ref<C_Directory> view = Ref_cast<C_Directory>(tabs->Objects.Get(k).Lock());
        const bool on = !target.empty() && !view.Is_null() && With_slash(view->Get_path().View()) == target;
        tabs->Marks.Set(k, on ? 1 : 0);
    }
    tabs->Invalidate();
}
