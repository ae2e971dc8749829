/*
 * Keeps the window's half of a task's journal: lines pass from a queue to a writing job and then
 * into the bounded Flushed list. Copy jobs share the task's Act_journal, so its tops, records,
 * written lines and refusal text are touched only under its lock; the queue, the writes and the
 * folder accounts have no lock and belong to the calling thread. Lines a job wrote open or drop
 * folder accounts, moved sources mark them, and settling turns them into queued closing lines,
 * which need a later Flush to be written.
 */
#include "fileops/copy_move_journal.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

// The closing slash makes prefix tests stop at a whole name: "/a/b/" does not match "/a/bc/". An
// empty path becomes "/".
std::string Account_folder(std::string_view p) {
    std::string s(p);
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// Copies to plain values, so the job has its own lines while the Write keeps the originals for
// Flushed.
std::vector<Journal_value> Values_of(const std::vector<Copy_journal_entry>& entries) {
    std::vector<Journal_value> values;
    values.reserve(entries.size());
    for (const Copy_journal_entry& e : entries)
        values.push_back(Journal_value{e.time, static_cast<Journal_kind>(e.kind), e.source.Text(), e.destination.Text(),
                                       e.note.Text()});
    return values;
}

}  // namespace

void Copy_journal::Begin_task(Journal_kind kind) {
    Flush();  // the last task's lines go with its journal
    refusal_.clear();
    // A new object, not a cleared one: writes still running hold the old journal through their own
    // pointer.
    acts_ = std::make_shared<kx_copy::Act_journal>();
    acts_->kind = kind;
}

void Copy_journal::Add_top(const std::string& folder) {
    if (!acts_) return;
    std::lock_guard<std::mutex> g(acts_->lock);
    acts_->tops.push_back(folder);
}

void Copy_journal::Hand_out(std::vector<Handed>& records) {
    if (!acts_ || records.empty()) return;
    std::lock_guard<std::mutex> g(acts_->lock);
    // Moves each source out of the caller's records; an id handed out twice keeps the later
    // record.
    for (Handed& h : records) acts_->records[h.id] = kx_copy::Act_journal::Record{std::move(h.source), h.from_folder};
}

void Copy_journal::Add(Journal_kind kind, const Str& source, const Str& destination, const Str& note) {
    queue_.push_back(Copy_journal_entry{Date_time_now(), static_cast<int>(kind), source, destination, note});
}

void Copy_journal::Note_folder_lines(const std::vector<Journal_value>& lines) {
    for (const Journal_value& v : lines) {
        if (v.note == kJournal_in_part) folder_accounts_.push_back({v.source, Account_folder(v.destination)});
        // Closed already: nothing of it left its place.
        if (v.note == kJournal_not_moved && v.source.ends_with('/'))
            std::erase_if(folder_accounts_, [&](const Folder_account& a) {
                return a.source == v.source && a.target == Account_folder(v.destination) && !a.moved_any;
            });
    }
}

void Copy_journal::Note_moved(const std::string& source, bool whole) {
    for (Folder_account& a : folder_accounts_) {
        // With an account "/a/b/", the source "/a/b/c.txt" marks it moved, and so does "/a/b"
        // itself. Nested accounts are all marked, but only the exact folder can become whole.
        if (!Account_folder(source).starts_with(a.source)) continue;
        a.moved_any = true;
        if (whole && Account_folder(source) == a.source) a.whole = true;
    }
}

std::vector<std::string> Copy_journal::Settle_folder_lines() {
    std::vector<std::string> emptied;
    for (const Folder_account& a : folder_accounts_) {
        // An account moved in part matches neither branch and gets no further line.
        if (a.whole) {
            Add(Journal_kind::MOVE, Str(a.source), Str(a.target));
        } else if (!a.moved_any) {
            Add(Journal_kind::MOVE, Str(a.source), Str(a.target), Str(kJournal_not_moved));
            emptied.push_back(a.target);
        }
    }
    folder_accounts_.clear();
    return emptied;
}

void Copy_journal::Note_flushed(Copy_journal_entry e) {
    Flushed.push_back(std::move(e));
    while (Flushed.size() > kKept) Flushed.pop_front();
}

void Copy_journal::Take_job_lines(int64_t id) {
    if (!acts_) return;
    std::vector<Journal_value> lines;
    {
        std::lock_guard<std::mutex> g(acts_->lock);
        // The record goes even when the job wrote no lines for this id.
        acts_->records.erase(id);
        const auto it = acts_->written.find(id);
        if (it == acts_->written.end()) return;
        lines = std::move(it->second);
        acts_->written.erase(it);
    }
    Note_folder_lines(lines);
    for (Journal_value& v : lines)
        Note_flushed(Copy_journal_entry{v.time, static_cast<int>(v.kind), Str(std::move(v.source)),
                                        Str(std::move(v.destination)), Str(std::move(v.note))});
}

void Copy_journal::Take() {
    // Stops at the first write still running, so lines reach Flushed in the order they were
    // queued.
    while (!writes_.empty() && writes_.front().job.Is_ended()) {
        Write w = std::move(writes_.front());
        writes_.pop_front();
        bool ok = false;
        std::string error;
        w.job.Drain(Job_budget(2), [&](Job_result<Copy_journal_written>& r) {
            ok = r.value.ok;
            error = r.value.error;
        });
        // A journal that refused them (though a second try took them) does
        // nothing more in the task; an ended task's refusal stops nothing more.
        const bool refused = !ok || !error.empty();
        // The first refusal is kept. A job that ended without posting a result leaves both ok and
        // error unset, so its own failure supplies the text.
        if (refused && w.acts == acts_ && refusal_.empty())
            refusal_ = error.empty() ? kx_copy::Journal_refusal("", w.job.Failure().Text()) : error;
        if (ok)
            for (Copy_journal_entry& e : w.lines) Note_flushed(std::move(e));
    }
}

void Copy_journal::Flush() {
    Take();
    if (queue_.empty()) return;
    // Lines added before the task began go with the journal they close; a
    // window with no task yet has none to write them to.
    if (!acts_) {
        queue_.clear();
        return;
    }
    Write w;
    w.lines.swap(queue_);
    w.acts = acts_;
    // The lane is serial: after any write still running, as the program's end waits for it.
    w.job = Job<Copy_journal_written>::Start(
        Job_lane_named("journal"), [acts = acts_, values = Values_of(w.lines)](Job_context<Copy_journal_written>& c) {
            Copy_journal_written out;
            out.ok = kx_copy::Write_closing_lines(acts, values);
            // The refusal text is shared with the copy jobs, hence the lock to copy it.
            if (acts->refused.load()) {
                std::lock_guard<std::mutex> g(acts->lock);
                out.error = acts->refusal;
            }
            c.Post(std::move(out));
        });
    writes_.push_back(std::move(w));
}
