// Renaming from the folder view: the rename dialog, then the renames as a job
// (never replacing an entry that exists, also one that appeared after the
// dialog opened), each done one journalled, the new names selected and the
// names left reported with their reasons.
#include "base/system/os_error.h"
#include "base/text/ui_text_ids.h"
#include "fileops/rename_items.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"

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
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int64_t i = 0; i < from.Count() && i < to.Count(); ++i) {
        std::string old_name(from.Get(i).View());
        const bool is_folder = !old_name.empty() && old_name.back() == '/';
        if (is_folder) old_name.pop_back();
        const std::string new_name(to.Get(i).View());
        if (new_name == old_name || new_name.empty()) continue;
        const std::string marker = is_folder ? "/" : "";
        pairs.emplace_back(base + old_name + marker, base + new_name + marker);
    }
    if (pairs.empty()) return;
    // A batch still running goes on; this one queues on the same lane.
    Take_renames();
    if (!Rename_folder.Empty()) Finish_renames();
    Rename_folder = Str(base);
    Rename_job = Job<Rename_done>::Start(Job_lane_of_path(base), [pairs](Job_context<Rename_done>& c) {
        for (const auto& [from_path, to_path] : pairs) {
            if (!c.Go_on()) return;
            const Os_error e = kx_rename::Rename_entry(from_path, to_path);
            if (e.Failed())
                c.Post({from_path, to_path}, e);
            else
                c.Post({from_path, to_path});
        }
    });
}

void C_Kestrel::Take_renames() {
    KX_NULL_RETURN();
    if (Rename_folder.Empty()) return;
    const size_t base = Rename_folder.View().size();
    Rename_job.Drain(Job_budget(20), [&](Job_result<Rename_done>& r) {
        const std::string_view from = std::string_view(r.value.from).substr(base);
        if (r.error.Failed()) {
            Rename_failures.Append(Str(std::string(from) + ": " + r.error.Text()));
            return;
        }
        Journal()->Queue(Journal_kind::RENAME, Str(r.value.from), Str(r.value.to));
        Renamed_names.Append(Str(std::string_view(r.value.to).substr(base)));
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
    Rename_folder = Str();
    Renamed_names = DynAStr();
    Rename_failures = DynAStr();
    (void)Journal()->Flush();  // what can't be written now stays queued
    for (const Ref<C_Prototype>& c : {Current_content(), Second_content()}) {
        const Ref<C_Directory> view = Ref_cast<C_Directory>(c);
        if (view.Is_null() || (view->Path.View() != folder.View() && view->Path.Text() + "/" != folder.Text())) continue;
        if (renamed.Count() > 0) view->Select_after_refresh(renamed);
        view->Last_own_change_time = Date_time_now();
    }
    if (failed.Count() == 0) return;
    std::string report = Ui_text(Ui_id("Directory", "Renamed")).Text() + " " + std::to_string(renamed.Count()) +
                         "\r\n" + Ui_text(Ui_id("Directory", "Not_renamed")).Text() + " " +
                         std::to_string(failed.Count()) + "\r\n";
    for (const Str& f : failed) report += "\r\n" + f.Text();
    Status_message(Ui_text(Ui_id("Directory", "Not_renamed")) + " " + failed.Get(0), 8, Color_value(0xFF0000FF));
    Show_message(Str(report));
}
