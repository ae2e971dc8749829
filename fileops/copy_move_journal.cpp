#include "fileops/copy_move_journal.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>

namespace {

std::string Account_folder(std::string_view p) {
    std::string s(p);
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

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
    for (Handed& h : records) acts_->records[h.id] = kx_copy::Act_journal::Record{std::move(h.source), h.from_folder};
}

void Copy_journal::Add(Journal_kind kind, const Str& source, const Str& destination, const Str& note) {
    Copy_journal_entry e;
    e.time = Date_time_now();
    e.kind = static_cast<int>(kind);
    e.source = source;
    e.destination = destination;
    e.note = note;
    Queue.push_back(std::move(e));
}

void Copy_journal::Landed(const std::string& source, bool from_folder, const std::string& landed, bool whole) {
    if (!acts_) return;
    std::vector<Journal_value> lines;
    std::vector<std::string> added;
    {
        std::lock_guard<std::mutex> g(acts_->lock);
        kx_copy::Landing_lines(*acts_, {source, from_folder}, landed, whole, lines, added);
    }
    Note_folder_lines(lines);
    for (const Journal_value& v : lines) Add(v.kind, Str(v.source), Str(v.destination), Str(v.note));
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
        if (!Account_folder(source).starts_with(a.source)) continue;
        a.moved_any = true;
        if (whole && Account_folder(source) == a.source) a.whole = true;
    }
}

std::vector<std::string> Copy_journal::Settle_folder_lines() {
    std::vector<std::string> emptied;
    for (const Folder_account& a : folder_accounts_) {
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

bool Copy_journal::Take_job_lines(int64_t id) {
    if (!acts_) return false;
    std::vector<Journal_value> lines;
    {
        std::lock_guard<std::mutex> g(acts_->lock);
        acts_->records.erase(id);
        const auto it = acts_->written.find(id);
        if (it == acts_->written.end()) return false;
        lines = std::move(it->second);
        acts_->written.erase(it);
    }
    // On the disk already: the job synced them before its acts (a closing
    // line, written without a sync, tells of no act).
    Note_folder_lines(lines);
    for (const Journal_value& v : lines)
        Flushed.push_back(
            Copy_journal_entry{v.time, static_cast<int>(v.kind), Str(v.source), Str(v.destination), Str(v.note)});
    return true;
}

// Every tick's lines are written as they come: a killed program leaves them
// in the journal, since the kernel holds the write. While a copy job runs
// they reach the disk every kSync_every_ms (a sync per tick cost the disk
// more than the copies did); the copy's end syncs all.
void Copy_journal::Flush_while_copying(bool copying, bool give_up_at_once, const Hand_over& hand) {
    Flush(!copying || Job_clock_ms() - sync_ms_ >= kSync_every_ms, give_up_at_once, hand);
}

void Copy_journal::Take() {
    if (job_.Is_null()) return;
    // Its answer may come a tick before the job has ended.
    job_.Drain(Job_budget(2), [&](Job_result<Copy_journal_written>& r) {
        ok_ = r.value.ok;
        if (!r.value.ok) error_ = r.value.error;
    });
    if (!job_.Is_finished()) return;
    job_ = Job<Copy_journal_written>();
    if (ok_) {
        failures_ = 0;
        for (Copy_journal_entry& e : writing_) Flushed.push_back(std::move(e));
    } else {
        ++failures_;
        unsynced_ = true;  // what came before is not known to be on the disk either
        // Back in front of what came since, written again a little later.
        writing_.insert(writing_.end(), std::make_move_iterator(Queue.begin()), std::make_move_iterator(Queue.end()));
        Queue.swap(writing_);
        failed_ = true;
        retry_ms_ = Job_clock_ms() + kRetry_ms;
    }
    writing_.clear();
}

bool Copy_journal::On_disk() {
    Take();
    return job_.Is_null() && Queue.empty() && !unsynced_ && !failed_;
}

void Copy_journal::Hand_to(const Hand_over& hand) {
    failed_ = false;
    unsynced_ = false;  // nothing more this window can put on the disk
    for (const Copy_journal_entry& e : Queue) hand(e);
    for (Copy_journal_entry& e : Queue) Flushed.push_back(std::move(e));
    Queue.clear();
}

void Copy_journal::Write_at_close() {
    Take();
    if (Queue.empty()) return;
    std::vector<Journal_value> values = Values_of(Queue);
    for (Copy_journal_entry& e : Queue) Flushed.push_back(std::move(e));
    Queue.clear();
    // The lane is serial: after any write still running.
    (void)Job<Copy_journal_written>::Start(Job_lane_named("journal"),
                                           [values = std::move(values)](Job_context<Copy_journal_written>&) {
                                               std::string error;
                                               const std::string log = Journal_log_path(error);
                                               if (!log.empty()) (void)Journal_append(log, values, 1000, error, true);
                                           });
}

void Copy_journal::Flush(bool sync, bool give_up_at_once, const Hand_over& hand) {
    Take();
    if (!job_.Is_null()) return;  // one write at a time, in order
    if (Queue.empty() && !(sync && unsynced_)) return;
    // A write that failed (a full disk; a locked log goes to the pending
    // file): a move tries again a little later, its sources waiting for the
    // lines, until it gives up (it then keeps them); a copy, which removes
    // nothing, leaves them to the main window's writer and ends.
    if (failed_ && (give_up_at_once || Given_up())) Hand_to(hand);
    if (failed_ && Job_clock_ms() < retry_ms_) return;
    failed_ = false;
    if (Queue.empty() && !(sync && unsynced_)) return;
    std::vector<Journal_value> values = Values_of(Queue);
    writing_.swap(Queue);
    Queue.clear();
    ok_ = false;
    if (sync) sync_ms_ = Job_clock_ms();
    unsynced_ = !sync;
    job_ = Job<Copy_journal_written>::Start(
        Job_lane_named("journal"), [values = std::move(values), sync](Job_context<Copy_journal_written>& c) {
            std::string error;
            const std::string log = Journal_log_path(error);
            const bool ok = !log.empty() && Journal_append(log, values, 1000, error, sync);
            // The message names the journal: the user finds what could not be written there.
            c.Post(Copy_journal_written{ok, ok ? std::string() : (log.empty() ? error : kx_copy::Journal_refusal(log, error))});
        });
    if (Flushed.size() > kKept)
        Flushed.erase(Flushed.begin(), Flushed.begin() + static_cast<std::ptrdiff_t>(Flushed.size() - kKept));
}
