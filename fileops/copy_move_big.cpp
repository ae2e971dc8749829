// The copy window's side of a big file's copy: the worker is started for the
// record, steered through its handle on every tick (pause, stop) and its
// result taken like a batch's once it has ended. Nothing here touches the
// files: the worker decides about a ".part" and reports; the question about
// one that can't be resumed is asked here.
#include <algorithm>

#include "base/text/ui_text_ids.h"
#include "fileops/copy_move.h"

namespace {

void Merge_result(kx_copy::Copy_result& into, kx_copy::Copy_result&& r) {
    into.id = r.id;
    into.written += r.written;
    into.bytes += r.bytes;
    for (std::string& w : r.written_to) into.written_to.push_back(std::move(w));
    for (auto& p : r.renamed) into.renamed.push_back(std::move(p));
    for (auto& p : r.trashed) into.trashed.push_back(std::move(p));
    for (kx_copy::Work_problem& p : r.problems) into.problems.push_back(std::move(p));
    into.skipped = into.skipped || r.skipped;
    into.skipped_by_answer = into.skipped_by_answer || r.skipped_by_answer;
    into.cancel = into.cancel || r.cancel;
    into.moved = into.moved || r.moved;
    into.journal_refused = into.journal_refused || r.journal_refused;
    if (r.source_size != 0 || r.source_mtime_ns != 0) {
        into.source_size = r.source_size;
        into.source_mtime_ns = r.source_mtime_ns;
    }
}

}  // namespace

void C_Copy_move::Start_big_copy(const kx_copy::Copy_request& q, bool restart) {
    Copy_thread = Make<C_Copy_in_thread>();
    Copy_thread->Request = q;
    Copy_thread->Restart = restart;
    Copy_thread->Journal = Journal_lines.Acts();
    copy_bytes_ = q.size * static_cast<int64_t>(q.targets.size());
    File_percent = 0;
    Worker_handle = Copy_thread->Start();
    if (Worker_handle.Is_null()) {
        kx_copy::Copy_result r;
        r.id = q.id;
        kx_copy::Work_problem p;
        p.kind = COULD_NOT_WRITE;
        p.text_id = Ui_find("Copy_move_operations", "Could_not_copy");
        p.reason = "no thread could be started";
        r.problems.push_back(p);
        Copy_thread = Ref<C_Copy_in_thread>();
        big_result_ = std::move(r);
        return;  // the next tick takes it as a result
    }
    if (Paused) Worker_handle->Request_pause(true);
}

void C_Copy_move::Take_big_copy() {
    if (Worker_handle.Is_null() && big_result_.id == 0) return;
    if (!Worker_handle.Is_null()) {
        Worker_handle->Request_pause(Paused);
        const int64_t total = Worker_handle->Progress(1);
        const int64_t in_target = Worker_handle->Progress(0);
        if (total > 0)
            File_percent = std::min(100.0, 100.0 * static_cast<double>(Worker_handle->Progress(0)) / static_cast<double>(total));
        if (!Worker_handle->Is_finished()) return;
        Worker_handle = Ref<C_Thread>();
        const Ref<C_Copy_in_thread> w = Copy_thread;
        Copy_thread = Ref<C_Copy_in_thread>();
        if (Cancel_requested) {
            big_result_ = kx_copy::Copy_result();
            return;
        }
        // Stopped or failed, the worker keeps what it wrote for a later resume.
        if (!w->Succeeded && !w->Resume_refused && in_target > 0 && w->Part_named && !w->Target_path.Empty() &&
            !w->Target_path.View().ends_with(".part") && !w->Source_path.View().ends_with(".part"))
            parts_left_.push_back(w->Target_path.Text() + ".part");
        Merge_result(big_result_, std::move(w->Result));
        if (w->Resume_refused) {
            const Str text = Str(
                "In the destination directory a file was found looking like the destination file copy unfinished. "
                "But the operation can not be continued. Discard the target file (" + w->Target_path.Text() +
                ".part) and copy from the start? (Otherwise, operation will be cancel)");
            if (Ask_yes_no(text)) {
                kx_copy::Copy_request q = w->Request;
                q.targets.erase(q.targets.begin(),
                                q.targets.begin() + static_cast<std::ptrdiff_t>(std::min(w->Refused_target, q.targets.size())));
                Start_big_copy(q, true);
                return;
            }
            big_result_ = kx_copy::Copy_result();
            Cancel();
            return;
        }
    }
    kx_copy::Copy_result r = std::move(big_result_);
    big_result_ = kx_copy::Copy_result();
    copy_bytes_ = 0;
    Apply_copy_result(r);
    // The record is done with, as a batch's are.
    const int64_t i = Index_of_id(r.id);
    if (i >= 0 && Operations.Get(i).Counted) {
        Operations.Delete_range(i, 1);
        ++Removed_count;
    }
}

void C_Copy_move::Stop_big_copy(bool let_go) {
    if (Worker_handle.Is_null()) return;
    Worker_handle->Request_stop();  // seen before its next block; the ".part" stays
    if (!let_go && !Worker_handle->Is_finished()) return;  // kept until it has ended (within a block)
    // Let go: the worker holds only its own request and result, and its
    // object is released on its own thread once its block returns, which on
    // a hung mount may be never; nothing waits for it here.
    Worker_handle = Ref<C_Thread>();
    Copy_thread = Ref<C_Copy_in_thread>();
    big_result_ = kx_copy::Copy_result();
}
