// Record, then act: the journal of the copy/move window is written ahead of
// what it tells. Before a file is placed, renamed, moved or an old target is
// trashed or moved aside, its line is in the journal and on the disk; the
// lines of the next few items go together in one synced append, so an item
// costs no journal open, lock or sync of its own. An item whose act then did
// not happen gets a closing line that says so. A journal that can't take the
// lines stops the acts: nothing more is done, and the window says where the
// journal is.
//
// The acts run inside a copy job (or the big-file worker), which sets its
// gate for the thread (Act_gate_scope); each act asks Act_before first.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fileops/copy_move_work.h"
#include "fileops/journal_writer.h"

namespace kx_copy {

// A copy that did not land after its line was written (a move's says
// kJournal_not_moved, as a folder's does).
inline constexpr const char* kJournal_not_copied = "NOT_COPIED";
// An old target's DELETE (an overwrite's) that did not stand: it is back in
// its place, or never left it.
inline constexpr const char* kJournal_not_deleted = "NOT_DELETED";

// How many items' lines are written ahead at most: a kill loses no line, and
// at most this many lines tell of acts that never came. A batch holds about
// a tenth of a second's work at its pace, so the window is that short too;
// only quick acts (renames go by thousands) reach this bound.
inline constexpr size_t kRecord_batch = 1024;
// How long an append waits for another writer's lock before it takes the
// pending file: no writer holds the lock across a sync, so a lock held this
// long is a process that hangs or is stopped. Both held: the append waits on
// (Act_journal::waiting says so) until the task is stopped.
inline constexpr int64_t kRecord_lock_wait_ms = 200;

// A task's journal, shared by the window and the task's copy jobs, under `lock`.
struct Act_journal {
    std::mutex lock;
    Journal_kind kind = Journal_kind::COPY;
    struct Record {
        std::string source;
        bool from_folder = false;
    };
    std::unordered_map<int64_t, Record> records;  // by request id, from when it is handed out
    std::vector<std::string> tops;                 // the task's folders, each ending with "/"
    std::unordered_set<std::string> tops_written;  // top + "\n" + target: a folder's line, once a target
    std::unordered_map<int64_t, std::vector<Journal_value>> written;  // by request id: its lines, for the window
    std::string log;                               // found by the first append
    // An append failed: nothing more is done in the task. Set under `lock`;
    // read without it by the acts' quick checks.
    std::atomic<bool> refused{false};
    std::string refusal;                           // the log and why
    // Set by the window when the task is stopped: an append waiting for
    // another writer's journal lock gives up (and refuses its lines).
    std::atomic<bool> stopped{false};
    // An append waits for another writer past the first wait (the window says so).
    std::atomic<int> waiting{0};
};
// The wait of the task's appends: while it is not stopped, noted in `waiting`.
Journal_wait Act_wait(const std::shared_ptr<Act_journal>& journal);

// The lines record `rec`'s item landing at `landed` gives, under the lock: a
// file's own; a folder's (or an item inside one) its task folder's, once per
// target; a move's folder is "in part" unless `whole` (moved by one rename)
// is said of the record itself. `added` gets the folder keys taken. The
// lines are dated `at` (a batch's share one time), or now.
void Landing_lines(Act_journal& lj, const Act_journal::Record& rec, std::string landed, bool whole,
                   std::vector<Journal_value>& out, std::vector<std::string>& added, Date_time at = Date_time());

// The acts of one job (a batch, the batches fed to it, or one big file).
class Act_gate {
public:
    // The lines of the requests a write covers are kept by request: room for
    // two writes' worth from the start, so the table never grows while acts wait.
    explicit Act_gate(std::shared_ptr<Act_journal> journal) : journal_(std::move(journal)) {
        lines_.reserve(2 * kRecord_batch);
    }
    ~Act_gate() { (void)Settle_ahead(); }
    Act_gate(const Act_gate&) = delete;
    Act_gate& operator=(const Act_gate&) = delete;
    // Before request `i` of `batch` is taken up: its lines and those of the
    // next kRecord_batch - 1 requests, when not written yet, in one synced
    // append. False when the journal refused them. While the acts go on, the
    // lines of the requests after the covered ones are written ahead on a
    // thread of the gate's own (never more than kRecord_batch requests past
    // the one taken up); a request waits for them only when it comes to them.
    bool Cover(const std::vector<Copy_request>& batch, size_t i);
    // A new batch begins (a batch fed to the job may stand where the last one did).
    void Begin_batch() {
        (void)Settle_ahead();
        batch_ = nullptr;
        covered_ = 0;
    }
    // Right before an act that puts `q`'s item at `landed` (a folder's ends
    // with "/"): the lines in `first` (a DELETE, a RENAME the act brings),
    // then the item's, each written unless it is already. False: the act
    // must not happen (the journal refused; `r` gets the problem).
    bool Before(const Copy_request& q, const std::string& landed, Copy_result& r,
                const std::vector<Journal_value>& first = {});
    // Before(q, made) for a folder made on the way (`made` ends with "/")
    // for source folder `folder` ("" when none): one of the task's folders
    // gets a line of its own, named as made; one inside such a folder none
    // (the task folder's line stands for it).
    bool Before_folder(const Copy_request& q, const std::string& folder, const std::string& made, Copy_result& r);
    // Task folder `folder` was to be made at `asked` and was tried at `made`
    // (both ending with "/"): the line of the name that is not there is
    // closed, `made`'s when the try failed (`ok` false), else `asked`'s.
    void Folder_tried(const Copy_request& q, const std::string& folder, const std::string& asked,
                      const std::string& made, bool ok);
    // The request ended with `r`: a line that told of an item that did not
    // land, or of an old target's trashing that did not stand, is closed;
    // the request's lines go to the window.
    void After(const Copy_request& q, Copy_result& r);
    // The batch stopped before request `from` (a cancel, a refusal): the
    // lines already written for the requests not taken up are closed, so
    // none tells of an act that never came.
    void Not_taken_up(const std::vector<Copy_request>& batch, size_t from);
    // Writes the closing lines still held (without a sync: they tell of no act).
    void Finish();
    // The batch that waits behind this one: its first `most` requests (none
    // when none waits). Once the rest of the running batch is written, their
    // lines go ahead too, within the same bound, so the next batch starts
    // on lines already on the disk instead of a write of its own.
    using Next_batch = std::function<std::vector<Copy_request>(size_t most)>;
    void Set_next(Next_batch next) { next_ = std::move(next); }
    // The job ends: lines written ahead for a waiting batch that it did not
    // take up (withdrawn, or the job stopped) are closed.
    void Close_next();
    bool Refused() const;
    std::string Refusal() const;  // the log and why

private:
    bool Append(std::vector<Journal_value>& lines, bool sync);
    // Lines [from, end) that a failed write left in the journal: their acts
    // won't come, so each is closed (Finish writes the closings).
    void Close_stayed(const std::vector<Journal_value>& lines, size_t from);
    bool Before_as(const Copy_request& q, const std::string& folder, const std::string& landed, Copy_result& r,
                   const std::vector<Journal_value>& first);
    // The act's only line is the request's own, already on the disk.
    bool Own_line_written(const Copy_request& q, const std::string& folder, const std::string& landed,
                          const std::vector<Journal_value>& first);
    // Requests [from, end) of `batch`: their lines (taken under the journal's
    // lock), the folder keys taken, and each request's lines' end in `lines`.
    bool Lines_of(const std::vector<Copy_request>& batch, size_t from, size_t end, std::vector<Journal_value>& lines,
                  std::vector<std::string>& added, std::vector<std::pair<int64_t, size_t>>& owners);
    // The lines are on the disk: each request's are noted as written.
    void Note_written(std::vector<Journal_value>& lines, size_t first,
                      const std::vector<std::pair<int64_t, size_t>>& owners);
    // A line of a file's own (its request's lines hold it: no key is kept).
    bool Own_file_line(const Journal_value& v) const;
    // `v` was written by this gate (for request `id`, when it is a file's own).
    bool Recorded(int64_t id, const Journal_value& v) const;
    // A write of lines that failed: nothing more is done, and the folder keys go back.
    void Note_refused(const std::string& log, const std::string& error, const std::vector<std::string>& added);
    // The lines written ahead, once the write has ended; false when the journal refused them.
    void Start_ahead(const std::vector<Copy_request>& batch, size_t i);
    void Start_next_ahead(const std::vector<Copy_request>& batch, size_t i);
    bool Settle_ahead();
    // A batch begins: the requests of its start written ahead as the waiting
    // one's are taken as covered (answers how many); any other such lines
    // are closed.
    size_t Adopt_next(const std::vector<Copy_request>& batch);
    void Close_next_lines();
    struct Ahead {
        std::vector<Journal_value> lines;  // the closing lines held, then the requests'
        size_t closing = 0;
        std::vector<std::string> added;
        std::vector<std::pair<int64_t, size_t>> owners;
        size_t from = 0;    // the first request of the batch they cover
        bool next = false;  // they cover the waiting batch
        std::string log, error;
        bool ok = false;
        bool stayed = false;  // not ok, yet its lines stand in the journal
        std::atomic<bool> done{false};  // the write has ended (set by the writer last, then woken)
    };
    std::shared_ptr<Ahead> ahead_;  // shared with the writer until its write has ended
    void Launch_ahead(std::shared_ptr<Ahead> a);
    Next_batch next_;
    std::vector<Copy_request> next_covered_;  // the waiting batch's first requests, their lines written ahead
    std::shared_ptr<Act_journal> journal_;
    std::unordered_set<std::string> recorded_;  // keys of the lines written by this gate
    std::unordered_map<int64_t, std::vector<Journal_value>> lines_;  // by request id
    std::vector<Journal_value> closing_;
    size_t covered_ = 0;  // requests of the batch covered so far
    const std::vector<Copy_request>* batch_ = nullptr;
};

// The gate of the acts on this thread while it lives.
class Act_gate_scope {
public:
    explicit Act_gate_scope(Act_gate* gate);
    ~Act_gate_scope();
    Act_gate_scope(const Act_gate_scope&) = delete;
    Act_gate_scope& operator=(const Act_gate_scope&) = delete;

private:
    Act_gate* before_;
};

// Asked right before each act (see Act_gate::Before): true where no gate is
// set (a routine called on its own, as tests do).
bool Act_before(const Copy_request& q, const std::string& landed, Copy_result& r,
                const std::vector<Journal_value>& first = {});

// ---- A move's removals: the last acts of a move across file systems. Each
// source's line went into the journal before its copy was placed, so a
// removal needs none of its own; one that fails closes that line
// (Not_moved_line) and the source is counted as staying.

struct Removal {
    std::string source, target;
    int64_t size = 0, mtime_ns = 0;
    bool own_line = false;  // the journal has its own line (else its folder's stands for it)
};
struct Removal_result {
    std::string source;
    std::string failure;  // "" when the source is gone
};
// Files before folders: an answered problem may have put a folder's files
// after the folder's own record.
void Removal_order(std::vector<Removal>& pairs);
// Removes each source once its copy is whole (Path_delete_moved), posting one result each.
void Remove_moved_sources(const std::vector<Removal>& pairs, Job_context<Removal_result>& c);

// The request whose acts run on this thread while it lives, for the acts
// whose name is found only as they happen (a shorter name the file system
// takes in place of one too long).
class Act_request_scope {
public:
    Act_request_scope(const Copy_request& q, Copy_result& r);
    ~Act_request_scope();
    Act_request_scope(const Act_request_scope&) = delete;
    Act_request_scope& operator=(const Act_request_scope&) = delete;

private:
    const Copy_request* q_before_;
    Copy_result* r_before_;
};
// Act_before for the request in scope (true where none is): the line of an
// act at `landed` before it happens.
bool Act_before_name(const std::string& landed);
// For the request in scope: source folder `folder` ("" when none) is made
// in a target at `made`, a name found at the act in place of the planned
// `asked` (both without a trailing "/"). Its line (Act_gate::Before_folder)
// comes before `make`; after it, the line of the name not made is closed.
// Answers `make`'s errno, or ECANCELED when the journal refused the line.
int Act_make_folder(const std::string& folder, const std::string& asked, const std::string& made,
                    const std::function<int(const std::string&)>& make);
// For the request in scope: source folder `folder` could not be made at
// `asked` (without a trailing "/") under any name: the line written for it
// there is closed, as nothing of it landed.
void Act_folder_not_made(const std::string& folder, const std::string& asked);

// Why the journal `log` ("" when not found) took no line, from the writer's
// `error`: said once, to follow a message that says the journal refused.
std::string Journal_refusal(const std::string& log, const std::string& error);
// The problem of an act the journal refused.
Work_problem Journal_refused_problem(const std::string& refusal);
// What a refusal says: "The journal could not be written, so nothing more is
// " + `stopped` + ": " + the refusal (the log and why).
std::string Journal_refused_text(std::string_view stopped, const std::string& refusal);

// ---- Record, then act, for the acts whose line is known before them (a
// delete, a rename, a new file or folder): the same appends, refusal and
// closing lines as the gate of the copies, without their landings. The
// lines of many items go in one synced append; an item whose act did not
// happen gets its line again with a closing note; once the journal refused
// lines, nothing more is done. Used on a job's thread.
inline constexpr const char* kJournal_not_renamed = "NOT_RENAMED";
inline constexpr const char* kJournal_not_made = "NOT_MADE";

class Line_gate {
public:
    explicit Line_gate(std::shared_ptr<Act_journal> journal = std::make_shared<Act_journal>());
    ~Line_gate() { Finish(); }
    Line_gate(const Line_gate&) = delete;
    Line_gate& operator=(const Line_gate&) = delete;
    // Before the acts the lines tell of: all of them on the disk in one
    // synced append (with the closing lines held). False: the journal
    // refused them, and none of those acts may happen.
    bool Record(const std::vector<Journal_value>& lines);
    // Before item `i` of `count` (taken up in order): unless written already,
    // its line (`line_of(i)`) and those of the next kRecord_batch - 1 go in
    // one Record. False: refused.
    bool Cover(size_t i, size_t count, const std::function<Journal_value(size_t)>& line_of);
    // A recorded line's act did not happen: the line again with `note`,
    // written with the next append or by Finish.
    void Not_done(const Journal_value& v, const char* note);
    // Items from `from` on were covered and never taken up: each is closed.
    void Not_taken_up(size_t from, const std::function<Journal_value(size_t)>& line_of, const char* note);
    // Writes the closing lines held (without a sync: they tell of no act).
    void Finish();
    bool Refused() const;
    std::string Refusal() const;  // the log and why

private:
    std::shared_ptr<Act_journal> journal_;
    std::vector<Journal_value> closing_;
    size_t covered_ = 0;  // items of the run covered so far
};

// Lines that close or settle acts of `journal`'s task written ahead (an act
// that did not happen, a folder's last word): the gate's closing lines,
// written with its writer and under its rule (no sync, as they tell of no
// act; tried once more after a refusal). False when the journal did not take
// them. An append that failed, even one the second try made good, leaves
// `journal` refused: nothing more is done in its task.
bool Write_closing_lines(const std::shared_ptr<Act_journal>& journal, const std::vector<Journal_value>& lines);

// A move's sources whose removal failed: the closing line of each that has a
// line of its own (its folder's stands for an item inside one).
Journal_value Not_moved_line(const std::string& source, const std::string& target);

}  // namespace kx_copy
