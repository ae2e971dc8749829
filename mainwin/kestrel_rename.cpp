// Renaming from the folder view: the rename dialog, then the renames as a job
// (never replacing an entry that exists, also one that appeared after the
// dialog opened) that journals each done one, the new names selected and the
// names left reported with their reasons.
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "base/system/os_error.h"
#include "base/text/ui_text_ids.h"
#include "draw/paint_table.h"
#include "fileops/journal_writer.h"
#include "fileops/journalled_acts.h"
#include "fileops/rename.h"
#include "fileops/rename_items.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"

namespace {

// The journal refused the batch's lines: posted with this step and the
// refusal as the reason; nothing more was renamed.
constexpr const char* kJournal_refused = "journal";

// A rename done on disk shows at once: the row takes the new name with its
// record, selection and cursor (a folder's keeps its "/") and sorts anew;
// the listing agrees later. Nothing when no row has the old name, or one has
// the new name already.
void Rename_row(C_Directory& view, const Str& old_name, std::string new_name) {
    const int64_t p = view.Position_of(old_name);
    if (p < 0 || new_name.empty()) return;
    if (old_name.View().back() == '/' && new_name.back() != '/') new_name += '/';
    if (view.Position_of(Str(new_name)) >= 0) return;
    const Ref<C_Paint_table> table = view.Table.Lock();
    const int64_t line = table.Is_null() || view.Compact ? -1 : table->Current_line();
    const bool cursor_here = line >= 0 && line < view.Visible.Count() && view.Visible.Get(line) == p;
    const bool selected = view.Selected.Index_of(p) >= 0;
    const File_info_rec item = view.Items.Get(p);
    DynAInt gone;
    gone.Append(p);
    view.Remove_positions(gone);
    const int64_t at = view.Names.Count();
    view.Names.Append(Str(new_name));
    view.Items.Append(item);
    if (selected) view.Select_item(at);
    view.Filter_tally_drop();
    view.Rows_memo_drop();
    view.Filter_bar_dirty = true;
    view.Visible_changed = true;
    view.Update_visible_items();
    const int64_t row = view.Visible.Index_of(at);
    if (cursor_here && row >= 0) table->Set_current_line(row);
    view.Window_repaint(Str("EDITOR"));
}

// The folder views on the batch's folder: the upper and the lower panel.
std::vector<Ref<C_Directory>> Views_on(C_Kestrel& k, const Str& folder) {
    std::vector<Ref<C_Directory>> views;
    for (const Ref<C_Prototype>& c : {k.Current_content(), k.Second_content()}) {
        const Ref<C_Directory> view = Ref_cast<C_Directory>(c);
        if (view.Is_null() || (view->Path.View() != folder.View() && view->Path.Text() + "/" != folder.Text())) continue;
        views.push_back(view);
    }
    return views;
}

}  // namespace

void C_Kestrel::Open_rename_dialog(const Str& folder, const DynAStr& names, const DynAStr& present) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (names.Count() == 0) return;
    if (Rename_dialog.Is_null()) Rename_dialog = Make<C_Rename>(registry);
    const Ref<C_Rename> dialog = Rename_dialog;
    if (!dialog->Run_for(folder, names, present, {}, Ref_of(this))) return;
    Start_renames(folder, dialog->Model.Old_names, dialog->Model.New_names);
}

void C_Kestrel::Start_renames(const Str& folder, const DynAStr& from, const DynAStr& to) {
    KX_NULL_RETURN();
    std::string base(folder.View());
    if (!base.empty() && base.back() != '/') base += '/';
    std::vector<kx_rename::Rename_pair> pairs;
    for (int64_t i = 0; i < from.Count() && i < to.Count(); ++i) {
        std::string old_name(from.Get(i).View());
        const bool is_folder = !old_name.empty() && old_name.back() == '/';
        if (is_folder) old_name.pop_back();
        const std::string new_name(to.Get(i).View());
        if (new_name == old_name || new_name.empty()) continue;
        const std::string marker = is_folder ? "/" : "";
        pairs.push_back({base + old_name + marker, base + new_name + marker});
    }
    if (pairs.empty()) return;
    // A batch still running goes on; this one queues on the same lane.
    Take_renames();
    if (!Rename_folder.Empty()) Finish_renames();
    Rename_folder = Str(base);
    // The job finds the journal in the data folder and writes each line before its rename.
    Rename_job = Job<Rename_done>::Start(Job_lane_of_path(base), [pairs](Job_context<Rename_done>& c) {
        const std::string refusal = kx_rename::Rename_batch(
            pairs, std::string(), [&c] { return c.Go_on(); },
            [&c](const kx_rename::Rename_pair& p, const Os_error& e) { c.Post({p.from, p.to}, e); });
        if (!refusal.empty()) c.Post({}, Os_error{ECANCELED, kJournal_refused, "", refusal});
    });
}

void C_Kestrel::Take_renames() {
    KX_NULL_RETURN();
    if (Rename_folder.Empty()) return;
    const size_t base = Rename_folder.View().size();
    Rename_job.Drain(Job_budget(20), [&](Job_result<Rename_done>& r) {
        if (std::string_view(r.error.operation) == kJournal_refused) {
            Rename_refusal = Str(kx_copy::Journal_refused_text("renamed (the names stay)", r.error.reason));
            return;
        }
        const std::string_view from = std::string_view(r.value.from).substr(base);
        if (r.error.Failed()) {
            Rename_failures.Append(Str(std::string(from) + ": " + r.error.Text()));
            return;
        }
        const Str to(std::string_view(r.value.to).substr(base));
        Renamed_names.Append(to);
        // The rows change their names at once; the listing agrees later.
        for (const Ref<C_Directory>& view : Views_on(*this, Rename_folder)) Rename_row(*view, Str(from), to.Text());
    });
    if (Rename_job.Is_finished()) Finish_renames();
}

// The batch ended: the journal written, the new names selected in every
// view of the folder, and a report of the names left.
void C_Kestrel::Finish_renames() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    const Str folder = Rename_folder;
    const DynAStr renamed = Renamed_names;
    const DynAStr failed = Rename_failures;
    const Str refusal = Rename_refusal;
    Rename_folder = Str();
    Renamed_names = DynAStr();
    Rename_failures = DynAStr();
    Rename_refusal = Str();
    for (const Ref<C_Directory>& view : Views_on(*this, folder)) {
        if (renamed.Count() > 0) view->Select_after_refresh(renamed);
        view->Last_own_change_time = Date_time_now();
    }
    if (!refusal.Empty()) {
        Status_message(refusal, 8, Color_value(0xFF0000FF));
        Show_message(refusal);
    }
    if (failed.Count() == 0) return;
    std::string report = Ui_text(Ui_id("Directory", "Renamed")).Text() + " " + std::to_string(renamed.Count()) +
                         "\r\n" + Ui_text(Ui_id("Directory", "Not_renamed")).Text() + " " +
                         std::to_string(failed.Count()) + "\r\n";
    for (const Str& f : failed) report += "\r\n" + f.Text();
    Status_message(Ui_text(Ui_id("Directory", "Not_renamed")) + " " + failed.Get(0), 8, Color_value(0xFF0000FF));
    Show_message(Str(report));
}
