// Renaming from the folder view: the rename dialog, then the renames as a job
// (never replacing an entry that exists, also one that appeared after the
// dialog opened), each done one journalled.
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>

#include <cerrno>

#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/system/os_error.h"
#include "base/text/ui_text_ids.h"
#include "mainwin/kestrel.h"

namespace {

// rename(2) that never replaces: RENAME_NOREPLACE, or where the file system
// has no such flag, a look first (the window between the look and the rename
// is the file system's own limit).
bool Rename_no_replace(const std::string& from, const std::string& to) {
    if (kx_os::Renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (Entry_exists(to)) {
        errno = EEXIST;
        return false;
    }
    return kx_os::Rename(from, to) == 0;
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
    Rename_job = Job<Rename_done>::Start(Job_lane_of_path(base), [pairs](Job_context<Rename_done>& c) {
        for (const auto& [from_path, to_path] : pairs) {
            if (!c.Go_on()) return;
            std::string a = from_path, b = to_path;
            if (a.ends_with('/')) a.pop_back();
            if (b.ends_with('/')) b.pop_back();
            if (Rename_no_replace(a, b))
                c.Post({from_path, to_path});
            else
                c.Post({from_path, to_path}, Os_error_now("rename", a));
        }
    });
}

void C_Kestrel::Take_renames() {
    KX_NULL_RETURN();
    int64_t done = 0;
    Str failed;
    Rename_job.Drain(Job_budget(20), [&](Job_result<Rename_done>& r) {
        if (r.error.Failed()) {
            failed = Str(r.error.Text());
            return;
        }
        Journal()->Queue(Journal_kind::RENAME, Str(r.value.from), Str(r.value.to));
        ++done;
    });
    if (done > 0) Journal()->Flush();  // what can't be written now stays queued
    if (!failed.Empty())
        Status_message(Ui_text(Ui_id("Directory", "Not_renamed")) + " " + failed, 8,
                       Color_value(0xFF0000FF));
}
