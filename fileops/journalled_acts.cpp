#include "fileops/journalled_acts.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <system_error>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "fileops/copy_move_records.h"
#include "fileops/shorten_names.h"

namespace kx_copy {

namespace {

thread_local Act_gate* g_gate = nullptr;
thread_local const Copy_request* g_request = nullptr;
thread_local Copy_result* g_result = nullptr;

std::string Key_of_line(const Journal_value& v) {
    std::string k;
    k.reserve(v.source.size() + v.destination.size() + v.note.size() + 4);
    k += static_cast<char>('0' + static_cast<int>(v.kind));
    k += '\0';
    k += v.source;
    k += '\0';
    k += v.destination;
    k += '\0';
    k += v.note;
    return k;
}

std::string Bare(std::string p) {
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Where a request's item lands in target folder `t` when nothing is in its
// way. Made for each request a write covers: one string, built in place.
std::string Planned_landing(const Copy_request& q, const std::string& t) {
    const auto bare = [](std::string_view p) {
        if (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
        return p;
    };
    const bool folder = q.source.ends_with('/');
    std::string_view name = q.target_name;
    if (name.empty()) {
        name = bare(q.source);
        const size_t slash = name.rfind('/');
        if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    } else if (folder) {
        name = bare(name);
    }
    const bool slash = !t.empty() && t.back() != '/';
    std::string out;
    out.reserve(t.size() + name.size() + 2);
    out += t;
    if (slash) out += '/';
    out += name;
    if (folder) out += '/';
    return out;
}

// The answers whose landing is known before the act: the others (a free
// name, a target moved aside, a skip) write their lines at the act.
bool Landing_foreseen(Copy_answer answer) {
    return answer == Copy_answer::None || answer == Copy_answer::Ignore || answer == Copy_answer::Merge ||
           answer == Copy_answer::Overwrite;
}

// Where source folder `folder` stands in the task whose record is `rec`.
enum class Folder_place { Apart, Task_folder, Inside_one };
Folder_place Place_of_folder(const Act_journal& lj, const Act_journal::Record& rec, const std::string& folder) {
    // The record itself (its own lines and closings are the request's), or a folder it is not in.
    if (folder.empty() || folder == rec.source || !rec.source.starts_with(folder)) return Folder_place::Apart;
    if (std::find(lj.tops.begin(), lj.tops.end(), folder) != lj.tops.end()) return Folder_place::Task_folder;
    for (const std::string& t : lj.tops)
        if (folder.starts_with(t)) return Folder_place::Inside_one;
    return Folder_place::Apart;
}

// The writer of the lines written ahead: one thread for the program, made
// on first use and kept, rather than one per write; not a job, since a job
// of the pool waiting on another could hold the last worker that one needs.
// Writes run in the order they came.
class Ahead_writer {
public:
    // False when no thread could be had: the caller writes them itself.
    static bool Post(std::function<void()> write) {
        static Ahead_writer* const writer = Make();
        if (writer == nullptr) return false;
        {
            std::lock_guard<std::mutex> g(writer->m_);
            writer->q_.push_back(std::move(write));
        }
        writer->cv_.notify_one();
        return true;
    }

private:
    static Ahead_writer* Make() {
        auto* w = new Ahead_writer;  // kept for the program's life
        try {
            std::thread([w] { w->Run(); }).detach();
        } catch (const std::system_error&) {
            delete w;
            return nullptr;
        }
        return w;
    }
    [[noreturn]] void Run() {
        for (;;) {
            std::function<void()> write;
            {
                std::unique_lock<std::mutex> l(m_);
                cv_.wait(l, [this] { return !q_.empty(); });
                write = std::move(q_.front());
                q_.pop_front();
            }
            write();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> q_;
};

Act_journal::Record Record_of(const Act_journal& lj, const Copy_request& q) {
    const auto it = lj.records.find(q.id);
    return it != lj.records.end() ? it->second : Act_journal::Record{q.source, false};
}

}  // namespace

Journal_wait Act_wait(const std::shared_ptr<Act_journal>& journal) {
    Journal_wait w;
    w.go_on = [journal] { return !journal->stopped.load(); };
    w.waiting = [journal](bool on) { journal->waiting.fetch_add(on ? 1 : -1); };
    return w;
}

void Landing_lines(Act_journal& lj, const Act_journal::Record& rec, std::string landed, bool whole,
                   std::vector<Journal_value>& out, std::vector<std::string>& added, Date_time at) {
    const auto line = [&](const std::string& source, std::string target) {
        const bool part = lj.kind == Journal_kind::MOVE && source.ends_with('/') && !(whole && source == rec.source);
        out.push_back(Journal_value{at.value != 0 ? at : Date_time_now(), lj.kind, source, std::move(target),
                                    part ? kJournal_in_part : ""});
    };
    if (!rec.from_folder) {
        // A file's own line, the most of them: its landing is taken, not copied.
        if (!rec.source.ends_with('/')) return line(rec.source, std::move(landed));
        std::string key = rec.source + "\n" + landed;
        if (lj.tops_written.insert(key).second) {
            added.push_back(std::move(key));
            line(rec.source, landed);
        }
        return;
    }
    const std::string* top = nullptr;
    for (const std::string& t : lj.tops)
        if (rec.source.starts_with(t) && (top == nullptr || t.size() > top->size())) top = &t;
    if (top == nullptr) return line(rec.source, landed);
    // The task's folder in the target: the landed path's folder without the
    // record's own folders below the task's folder.
    std::string_view rel = rec.source;
    rel.remove_prefix(top->size());
    const std::string_view rel_dir = Folder_holding(rel);
    std::string_view dir = Folder_holding(landed);
    if (!dir.ends_with(rel_dir)) return line(rec.source, landed);  // under a folder made with a shorter name
    dir.remove_suffix(rel_dir.size());
    const std::string target(dir);
    std::string key = *top + "\n" + target;
    if (lj.tops_written.insert(key).second) {
        added.push_back(std::move(key));
        line(*top, target);
    }
}

namespace {

// Lines that stand in the journal though their write failed (taking them back
// would take another writer's too): each gets its closing line, as no act
// followed them.
void Close_stayed_into(Journal_kind task, const std::vector<Journal_value>& lines, size_t from,
                       std::vector<Journal_value>& closing) {
    for (size_t k = from; k < lines.size(); ++k) {
        if (lines[k].note.starts_with("NOT_")) continue;  // a closing itself
        Journal_value close = lines[k];
        close.time = Date_time_now();
        switch (close.kind) {
            case Journal_kind::DELETE: close.note = kJournal_not_deleted; break;
            case Journal_kind::RENAME: close.note = kJournal_not_renamed; break;
            case Journal_kind::MAKE_DIR:
            case Journal_kind::NEW_FILE: close.note = kJournal_not_made; break;
            default: close.note = task == Journal_kind::MOVE ? kJournal_not_moved : kJournal_not_copied; break;
        }
        closing.push_back(std::move(close));
    }
}

bool Append_lines(const std::shared_ptr<Act_journal>& journal, std::vector<Journal_value>& closing, const std::vector<Journal_value>& lines,
                  bool sync) {
    Act_journal& lj = *journal;
    std::string log;
    {
        std::lock_guard<std::mutex> g(lj.lock);
        if (lj.refused) return false;
        log = lj.log;
    }
    std::vector<Journal_value> all;
    all.reserve(closing.size() + lines.size());
    all.insert(all.end(), closing.begin(), closing.end());
    all.insert(all.end(), lines.begin(), lines.end());
    if (all.empty()) return true;
    std::string error;
    if (log.empty()) log = Journal_log_path(error);
    const Journal_wait wait = Act_wait(journal);
    bool stayed = false;
    const bool ok = !log.empty() && Journal_append(log, all, kRecord_lock_wait_ms, error, sync, &wait, &stayed);
    if (stayed) {
        closing.clear();  // in the journal with them
        Close_stayed_into(lj.kind, lines, 0, closing);
    }
    std::lock_guard<std::mutex> g(lj.lock);
    if (!log.empty()) lj.log = log;
    if (!ok) {
        lj.refused = true;
        lj.refusal = Journal_refusal(log, error);
        return false;
    }
    closing.clear();
    return true;
}

void Append_closing(const std::shared_ptr<Act_journal>& journal, std::vector<Journal_value>& closing) {
    Act_journal& lj = *journal;
    if (closing.empty()) return;
    if (Append_lines(journal, closing, {}, false)) return;  // without a sync: a closing line lost tells of an act that never came
    // Tried once more even after a refusal (this write's or an earlier one):
    // they tell of no act, and a journal that failed once may take them, so
    // no line written ahead stands for an item the refusal stopped.
    std::string log, error;
    {
        std::lock_guard<std::mutex> g(lj.lock);
        log = lj.log;
    }
    const Journal_wait wait = Act_wait(journal);
    if (!log.empty() && Journal_append(log, closing, kRecord_lock_wait_ms, error, false, &wait)) closing.clear();
}

}  // namespace

bool Act_gate::Append(std::vector<Journal_value>& lines, bool sync) { return Append_lines(journal_, closing_, lines, sync); }

void Act_gate::Close_stayed(const std::vector<Journal_value>& lines, size_t from) {
    Close_stayed_into(journal_->kind, lines, from, closing_);
}

bool Act_gate::Refused() const { return journal_->refused.load(); }

std::string Act_gate::Refusal() const {
    std::lock_guard<std::mutex> g(journal_->lock);
    return journal_->refusal;
}

bool Act_gate::Lines_of(const std::vector<Copy_request>& batch, size_t from, size_t end, std::vector<Journal_value>& lines,
                        std::vector<std::string>& added, std::vector<std::pair<int64_t, size_t>>& owners) {
    // Where each lands, and whether an old file an "Overwrite" replaces is
    // there, looked at before the lock: the window takes it too, and a look
    // on a slow disk must never hold it. One list for all the requests
    // (`ends`: each one's end in it), so a request costs no list of its own.
    struct Landing {
        std::string at;
        bool replaces = false;
    };
    std::vector<Landing> landings;
    std::vector<size_t> ends;
    landings.reserve(end - from);
    ends.reserve(end - from);
    // The requests mostly share their targets: each is mapped once.
    const Shortened_folders* mapped_by = nullptr;
    std::string mapped_in, mapped_out;
    for (size_t k = from; k < end; ++k) {
        const Copy_request& q = batch[k];
        if (!q.delete_source && Landing_foreseen(q.answer)) {
            for (const std::string& t : q.targets) {
                if (q.shorten && (mapped_by != q.shorten.get() || mapped_in != t)) {
                    mapped_by = q.shorten.get();
                    mapped_in = t;
                    mapped_out = q.shorten->Map(t);
                }
                // A folder made under a shorter name earlier in the task is where it lands.
                Landing l{q.shorten ? Planned_landing(q, mapped_out) : Planned_landing(q, t)};
                l.replaces = q.answer == Copy_answer::Overwrite && !q.source.ends_with('/') && Entry_exists(l.at);
                landings.push_back(std::move(l));
            }
        }
        ends.push_back(landings.size());
    }
    const Date_time now = Date_time_now();  // one write's lines share their time
    lines.reserve(lines.size() + landings.size());
    owners.reserve(owners.size() + (end - from));
    std::lock_guard<std::mutex> g(journal_->lock);
    if (journal_->refused) return false;
    for (size_t k = from; k < end; ++k) {
        const Copy_request& q = batch[k];
        if (q.delete_source || !Landing_foreseen(q.answer)) continue;
        const auto it = journal_->records.find(q.id);
        if (it == journal_->records.end()) continue;
        for (size_t l = k == from ? 0 : ends[k - from - 1]; l < ends[k - from]; ++l) {
            // An old file an "Overwrite" replaces leaves before its copy comes.
            if (landings[l].replaces) lines.push_back(Journal_value{now, Journal_kind::DELETE, landings[l].at, "", ""});
            Landing_lines(*journal_, it->second, std::move(landings[l].at), false, lines, added, now);
        }
        owners.emplace_back(q.id, lines.size());
    }
    return true;
}

bool Act_gate::Own_file_line(const Journal_value& v) const {
    return v.kind == journal_->kind && v.note.empty() && !v.source.ends_with('/');
}

bool Act_gate::Recorded(int64_t id, const Journal_value& v) const {
    if (recorded_.count(Key_of_line(v))) return true;
    if (!Own_file_line(v)) return false;
    const auto mine = lines_.find(id);
    if (mine == lines_.end()) return false;
    return std::any_of(mine->second.begin(), mine->second.end(), [&](const Journal_value& w) {
        return w.kind == v.kind && w.note == v.note && w.source == v.source && w.destination == v.destination;
    });
}

void Act_gate::Note_written(std::vector<Journal_value>& lines, size_t first,
                            const std::vector<std::pair<int64_t, size_t>>& owners) {
    size_t from = first;
    for (const auto& [id, to] : owners) {
        std::vector<Journal_value>& mine = lines_[id];
        for (size_t k = from; k < to; ++k) {
            // A file's own line is found among its request's lines (Recorded):
            // the key of every one cost each item a string and a hashed insert.
            if (!Own_file_line(lines[k])) recorded_.insert(Key_of_line(lines[k]));
            mine.push_back(std::move(lines[k]));
        }
        from = to;
    }
}

void Act_gate::Note_refused(const std::string& log, const std::string& error, const std::vector<std::string>& added) {
    std::lock_guard<std::mutex> g(journal_->lock);
    if (!log.empty()) journal_->log = log;
    for (const std::string& k : added) journal_->tops_written.erase(k);
    if (journal_->refused) return;
    journal_->refused = true;
    journal_->refusal = Journal_refusal(log, error);
}

void Act_gate::Start_ahead(const std::vector<Copy_request>& batch, size_t i) {
    // Each write carries at least half a record batch: it starts once that
    // much of what is written is taken up, so a slow sync leaves the acts
    // the other half to go on with. (Each sync also commits the file
    // system's own journal, which holds up the renames meanwhile: fewer,
    // larger writes cost them less.)
    if (ahead_) return;
    if (covered_ >= batch.size()) return Start_next_ahead(batch, i);
    if (covered_ + kRecord_batch / 2 > i + kRecord_batch) return;
    const size_t end = std::min(batch.size(), i + kRecord_batch);
    if (end <= covered_) return;
    auto a = std::make_shared<Ahead>();
    a->from = covered_;
    a->lines = closing_;
    a->closing = closing_.size();
    if (!Lines_of(batch, covered_, end, a->lines, a->added, a->owners)) return;  // refused: the next Cover says so
    covered_ = end;
    Launch_ahead(std::move(a));
}

void Act_gate::Start_next_ahead(const std::vector<Copy_request>& batch, size_t i) {
    // Half a record batch or less of this one left to take up: the waiting
    // batch's first requests fill the bound.
    if (!next_ || !next_covered_.empty() || i + kRecord_batch / 2 < batch.size() || Refused()) return;
    std::vector<Copy_request> next = next_(kRecord_batch - (batch.size() - i));
    if (next.empty()) return;
    auto a = std::make_shared<Ahead>();
    a->next = true;
    a->lines = closing_;
    a->closing = closing_.size();
    if (!Lines_of(next, 0, next.size(), a->lines, a->added, a->owners)) return;
    next_covered_ = std::move(next);
    Launch_ahead(std::move(a));
}

void Act_gate::Launch_ahead(std::shared_ptr<Ahead> a) {
    {
        std::lock_guard<std::mutex> g(journal_->lock);
        a->log = journal_->log;
    }
    closing_.clear();
    ahead_ = std::move(a);
    const auto write = [a = ahead_, wait = Act_wait(journal_)] {
        if (a->log.empty()) a->log = Journal_log_path(a->error);
        a->ok = !a->log.empty() &&
                Journal_append(a->log, a->lines, kRecord_lock_wait_ms, a->error, true, &wait, &a->stayed);
        a->done.store(true, std::memory_order_release);
        a->done.notify_all();
    };
    if (!Ahead_writer::Post(write)) write();  // no thread to be had: written here
}

bool Act_gate::Settle_ahead() {
    if (!ahead_) return true;
    ahead_->done.wait(false, std::memory_order_acquire);
    const std::shared_ptr<Ahead> a = std::move(ahead_);
    if (!a->ok) {
        // The closing lines it carried are still owed (Finish tries them),
        // unless they stand in the journal with the lines they came with.
        if (a->stayed)
            Close_stayed(a->lines, a->closing);
        else
            closing_.insert(closing_.begin(), a->lines.begin(), a->lines.begin() + static_cast<ptrdiff_t>(a->closing));
        if (a->next) next_covered_.clear();  // none of their lines was written: none to close
        Note_refused(a->log, a->error, a->added);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(journal_->lock);
        journal_->log = a->log;
    }
    Note_written(a->lines, a->closing, a->owners);
    return true;
}

size_t Act_gate::Adopt_next(const std::vector<Copy_request>& batch) {
    const size_t n = next_covered_.size();
    if (n == 0) return 0;
    bool same = batch.size() >= n;
    for (size_t k = 0; same && k < n; ++k) same = batch[k].id == next_covered_[k].id;
    if (same) {
        next_covered_.clear();
        return n;
    }
    Close_next_lines();
    return 0;
}

void Act_gate::Close_next_lines() {
    // As for the requests of a batch not taken up: none of their lines tells
    // of an act that never came.
    std::vector<Copy_request> left = std::move(next_covered_);
    next_covered_.clear();
    for (const Copy_request& q : left) {
        if (!lines_.count(q.id)) continue;
        Copy_result none;
        none.id = q.id;
        After(q, none);
    }
}

void Act_gate::Close_next() {
    (void)Settle_ahead();
    if (next_covered_.empty()) return;
    Close_next_lines();
    Finish();
}

bool Act_gate::Cover(const std::vector<Copy_request>& batch, size_t i) {
    if (batch_ != &batch) {
        if (!Settle_ahead()) return false;
        batch_ = &batch;
        covered_ = Adopt_next(batch);
    }
    // The lines written ahead are on the disk before their requests are taken
    // up. A write that has ended is taken in at once, so the next one starts
    // while the acts go on instead of when they reach it. The waiting batch's
    // are settled when it begins.
    if (ahead_ && ((!ahead_->next && i >= ahead_->from) || ahead_->done.load(std::memory_order_acquire)) &&
        !Settle_ahead())
        return false;
    if (i < covered_) {
        if (Refused()) return false;
        Start_ahead(batch, i);
        return true;
    }
    const size_t end = std::min(batch.size(), i + kRecord_batch);
    std::vector<Journal_value> lines;
    std::vector<std::string> added;
    std::vector<std::pair<int64_t, size_t>> owners;  // request id, its lines' end in `lines`
    if (!Lines_of(batch, i, end, lines, added, owners)) return false;
    covered_ = end;
    if (!Append(lines, true)) {
        std::lock_guard<std::mutex> g(journal_->lock);
        for (const std::string& k : added) journal_->tops_written.erase(k);
        return false;
    }
    Note_written(lines, 0, owners);
    return true;
}

bool Act_gate::Before(const Copy_request& q, const std::string& landed, Copy_result& r,
                      const std::vector<Journal_value>& first) {
    return Before_as(q, std::string(), landed, r, first);
}

bool Act_gate::Before_folder(const Copy_request& q, const std::string& folder, const std::string& made,
                             Copy_result& r) {
    return Before_as(q, folder, made, r, {});
}

bool Act_gate::Own_line_written(const Copy_request& q, const std::string& folder, const std::string& landed,
                                const std::vector<Journal_value>& first) {
    // Mostly a file of its own, covered with its batch, landing where its
    // line said: nothing more is written, and the full look below (a line
    // made and hashed for each act) is spared. Anything else takes it.
    if (!first.empty() || !folder.empty() || landed.ends_with('/') || q.source.ends_with('/')) return false;
    const auto mine = lines_.find(q.id);
    if (mine == lines_.end()) return false;
    const auto same = [&](const Journal_value& v) {
        return v.kind == journal_->kind && v.note.empty() && v.destination == landed && v.source == q.source;
    };
    // Such a line is only ever the record's own (a folder's line names the
    // folder), and lines_ holds only what reached the disk: no look at the
    // shared records, so the window's hold of their lock never holds an act.
    if (std::none_of(mine->second.begin(), mine->second.end(), same)) return false;
    return !journal_->refused.load();  // a refusal is said by the full look
}

bool Act_gate::Before_as(const Copy_request& q, const std::string& folder, const std::string& landed, Copy_result& r,
                         const std::vector<Journal_value>& first) {
    // A folder's line taken by the lines written ahead stands for this act
    // too: it is on the disk first.
    if (ahead_ && !ahead_->added.empty()) (void)Settle_ahead();
    if (Own_line_written(q, folder, landed, first)) return true;
    std::vector<Journal_value> lines;
    std::vector<Journal_value> reopened;  // own lines closed and written again (their closings lead `lines`)
    std::vector<std::string> added;
    bool refused = false;
    std::string refusal;
    {
        std::lock_guard<std::mutex> g(journal_->lock);
        refused = journal_->refused;
        refusal = journal_->refusal;
        if (!refused) {
            for (const Journal_value& v : first)
                if (!Recorded(q.id, v)) lines.push_back(v);
            Act_journal::Record rec = Record_of(*journal_, q);
            const Folder_place place = Place_of_folder(*journal_, rec, folder);
            // A task folder made for an item inside it: the folder's line names it as made.
            if (place == Folder_place::Task_folder) rec = Act_journal::Record{folder, false};
            std::vector<Journal_value> own;
            if (place != Folder_place::Inside_one) Landing_lines(*journal_, rec, landed, false, own, added);
            // An act this one brings first (an old target moved aside or
            // trashed) found after the item's own line was written (a try
            // before the conflict was found, or ahead): that line told of no
            // act then, so it is closed and written again after the new one.
            const bool brought = !lines.empty();
            for (Journal_value& v : own) {
                if (!Recorded(q.id, v)) {
                    lines.push_back(std::move(v));
                } else if (brought && Own_file_line(v)) {
                    Journal_value close = v;
                    close.time = Date_time_now();
                    close.note = journal_->kind == Journal_kind::MOVE ? kJournal_not_moved : kJournal_not_copied;
                    lines.insert(lines.begin(), std::move(close));
                    reopened.push_back(v);
                    lines.push_back(std::move(v));
                }
            }
        }
    }
    if (!refused && !lines.empty()) {
        (void)Settle_ahead();  // the lines go in the order of their acts (a refusal: Append says so)
        if (Append(lines, true)) {
            std::vector<Journal_value>& mine = lines_[q.id];
            // A line written again stands once among the request's: its first
            // writing and its closing are on the disk and told of no act.
            for (const Journal_value& o : reopened)
                mine.erase(std::remove_if(mine.begin(), mine.end(), [&](const Journal_value& w) {
                    return w.kind == o.kind && w.note.empty() && w.source == o.source && w.destination == o.destination;
                }), mine.end());
            for (size_t k = reopened.size(); k < lines.size(); ++k) {
                const Journal_value& v = lines[k];
                if (!Own_file_line(v)) recorded_.insert(Key_of_line(v));
                mine.push_back(v);
            }
        } else {
            std::lock_guard<std::mutex> g(journal_->lock);
            for (const std::string& k : added) journal_->tops_written.erase(k);
            refused = true;
            refusal = journal_->refusal;
        }
    }
    if (!refused) return true;
    if (!r.journal_refused) r.problems.push_back(Journal_refused_problem(refusal));
    r.journal_refused = true;
    return false;
}

void Act_gate::Folder_tried(const Copy_request& q, const std::string& folder, const std::string& asked,
                            const std::string& made, bool ok) {
    if (ok && asked == made) return;
    const bool move = journal_->kind == Journal_kind::MOVE;
    Journal_value v{Date_time_now(), journal_->kind, folder, ok ? asked : made, move ? kJournal_in_part : ""};
    {
        std::lock_guard<std::mutex> g(journal_->lock);
        if (Place_of_folder(*journal_, Record_of(*journal_, q), folder) != Folder_place::Task_folder) return;
        // A try that failed closes only the line it wrote; the planned name's
        // line may be another request's (written ahead with its batch).
        if (!ok && !recorded_.count(Key_of_line(v))) return;
        // Not written (an answer that writes its lines at the act): nothing to close.
        if (journal_->tops_written.erase(folder + "\n" + v.destination) == 0) return;
    }
    recorded_.erase(Key_of_line(v));
    v.note = move ? kJournal_not_moved : kJournal_not_copied;
    closing_.push_back(v);
    lines_[q.id].push_back(std::move(v));
}

void Act_gate::After(const Copy_request& q, Copy_result& r) {
    auto it = lines_.find(q.id);
    std::vector<Journal_value> mine;
    if (it != lines_.end()) {
        mine = std::move(it->second);
        lines_.erase(it);
    }
    const bool move = journal_->kind == Journal_kind::MOVE;
    const size_t own = mine.size();
    for (size_t k = 0; k < own; ++k) {
        const Journal_value& v = mine[k];
        if (v.source != q.source || v.kind != journal_->kind) continue;
        const auto landed = [&](const std::string& at) {
            return std::find(r.written_to.begin(), r.written_to.end(), at) != r.written_to.end() ||
                   std::find(r.made_folders.begin(), r.made_folders.end(), at) != r.made_folders.end();
        };
        if (landed(v.destination)) continue;
        recorded_.erase(Key_of_line(v));  // a later try of the item writes its line again
        Journal_value close = v;
        close.time = Date_time_now();
        close.note = move ? kJournal_not_moved : kJournal_not_copied;
        closing_.push_back(close);
        mine.push_back(std::move(close));
    }
    // An overwrite's old target (a DELETE to the trash) not in the trash now:
    // put back, or it never left. One that stays there keeps its line.
    for (size_t k = 0; k < own; ++k) {
        const Journal_value& v = mine[k];
        if (v.kind != Journal_kind::DELETE || !v.note.empty()) continue;
        const auto stays = [&](const std::pair<std::string, std::string>& t) { return t.first == v.source; };
        if (std::any_of(r.trashed.begin(), r.trashed.end(), stays)) continue;
        recorded_.erase(Key_of_line(v));
        Journal_value close = v;
        close.time = Date_time_now();
        close.note = kJournal_not_deleted;
        closing_.push_back(close);
        mine.push_back(std::move(close));
    }
    std::lock_guard<std::mutex> g(journal_->lock);
    // A folder's line closed: a later try (an answer that merges) writes it again.
    for (size_t k = own; k < mine.size(); ++k)
        if (mine[k].source.ends_with('/')) journal_->tops_written.erase(mine[k].source + "\n" + mine[k].destination);
    std::vector<Journal_value>& handed = journal_->written[q.id];  // a big file's later run adds to its first
    if (handed.empty())
        handed = std::move(mine);
    else
        handed.insert(handed.end(), std::make_move_iterator(mine.begin()), std::make_move_iterator(mine.end()));
}

void Act_gate::Not_taken_up(const std::vector<Copy_request>& batch, size_t from) {
    (void)Settle_ahead();  // the lines in flight are among them
    for (size_t k = from; k < batch.size(); ++k) {
        if (!lines_.count(batch[k].id)) continue;
        Copy_result none;
        none.id = batch[k].id;
        After(batch[k], none);
    }
}

void Act_gate::Finish() {
    (void)Settle_ahead();
    Append_closing(journal_, closing_);
}

Act_gate_scope::Act_gate_scope(Act_gate* gate) : before_(g_gate) { g_gate = gate; }
Act_gate_scope::~Act_gate_scope() { g_gate = before_; }

bool Act_before(const Copy_request& q, const std::string& landed, Copy_result& r, const std::vector<Journal_value>& first) {
    return g_gate == nullptr || g_gate->Before(q, landed, r, first);
}

Act_request_scope::Act_request_scope(const Copy_request& q, Copy_result& r) : q_before_(g_request), r_before_(g_result) {
    g_request = &q;
    g_result = &r;
}
Act_request_scope::~Act_request_scope() {
    g_request = q_before_;
    g_result = r_before_;
}

bool Act_before_name(const std::string& landed) {
    return g_request == nullptr || Act_before(*g_request, landed, *g_result);
}

int Act_make_folder(const std::string& folder, const std::string& asked, const std::string& made,
                    const std::function<int(const std::string&)>& make) {
    if (g_request == nullptr || g_gate == nullptr) return make(made);
    if (!g_gate->Before_folder(*g_request, folder, made + "/", *g_result)) return ECANCELED;
    const int e = make(made);
    g_gate->Folder_tried(*g_request, folder, asked + "/", made + "/", e == 0);
    return e;
}

void Act_folder_not_made(const std::string& folder, const std::string& asked) {
    // A move's folder lines are settled by the window, by what left the source.
    if (g_request == nullptr || g_gate == nullptr || g_request->move || folder.empty()) return;
    g_gate->Folder_tried(*g_request, folder, asked + "/", asked + "/", false);
}

std::string Journal_refusal(const std::string& log, const std::string& error) {
    static constexpr std::string_view kLead = "The journal could not be written: ";
    std::string why = error.empty() ? std::string("the lines did not reach the disk") : error;
    // The message that carries it says so already.
    if (why.starts_with(kLead)) why.erase(0, kLead.size());
    // Mostly the reason names the journal itself (its write, both files locked).
    if (!log.empty() && why.find(log) != std::string::npos) return why;
    return (log.empty() ? std::string("the data folder") : log) + ": " + why;
}

Work_problem Journal_refused_problem(const std::string& refusal) {
    Work_problem p;
    p.kind = COULD_NOT_WRITE;
    p.text = Journal_refused_text("copied or moved (the sources stay)", refusal);
    p.no_retry = true;
    return p;
}

std::string Journal_refused_text(std::string_view stopped, const std::string& refusal) {
    return "The journal could not be written, so nothing more is " + std::string(stopped) + ": " + refusal;
}

// ---- Line_gate

Line_gate::Line_gate(std::shared_ptr<Act_journal> journal) : journal_(std::move(journal)) {}

bool Line_gate::Record(const std::vector<Journal_value>& lines) { return Append_lines(journal_, closing_, lines, true); }

bool Line_gate::Cover(size_t i, size_t count, const std::function<Journal_value(size_t)>& line_of) {
    if (i < covered_) return !Refused();
    const size_t end = std::min(count, i + kRecord_batch);
    std::vector<Journal_value> lines;
    lines.reserve(end - i);
    const Date_time now = Date_time_now();  // one write's lines share their time
    for (size_t k = i; k < end; ++k) {
        lines.push_back(line_of(k));
        lines.back().time = now;
    }
    if (!Record(lines)) return false;
    covered_ = end;
    return true;
}

void Line_gate::Not_done(const Journal_value& v, const char* note) {
    Journal_value close = v;
    close.time = Date_time_now();
    close.note = note;
    closing_.push_back(std::move(close));
}

void Line_gate::Not_taken_up(size_t from, const std::function<Journal_value(size_t)>& line_of, const char* note) {
    for (size_t k = from; k < covered_; ++k) Not_done(line_of(k), note);
    covered_ = std::min(covered_, from);
}

void Line_gate::Finish() { Append_closing(journal_, closing_); }

bool Write_closing_lines(const std::shared_ptr<Act_journal>& journal, const std::vector<Journal_value>& lines) {
    std::vector<Journal_value> closing = lines;
    Append_closing(journal, closing);  // a failed append marks the journal refused
    return closing.empty();
}

bool Line_gate::Refused() const { return journal_->refused.load(); }

std::string Line_gate::Refusal() const {
    std::lock_guard<std::mutex> g(journal_->lock);
    return journal_->refusal;
}

void Removal_order(std::vector<Removal>& pairs) {
    std::stable_partition(pairs.begin(), pairs.end(), [](const Removal& p) { return !p.source.ends_with('/'); });
}

void Remove_moved_sources(const std::vector<Removal>& pairs, Job_context<Removal_result>& c) {
    for (const Removal& p : pairs) {
        if (!c.Go_on()) return;
        Removal_result r;
        r.source = p.source;
        r.failure = Path_delete_moved(Bare(p.source), Bare(p.target), p.size, p.mtime_ns);
        c.Post(std::move(r));
    }
}

Journal_value Not_moved_line(const std::string& source, const std::string& target) {
    return Journal_value{Date_time_now(), Journal_kind::MOVE, source, target, kJournal_not_moved};
}

}  // namespace kx_copy
