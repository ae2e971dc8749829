// The copy window's side of "record, then act" (journalled_acts.h): the
// task's journal its copy jobs write each item's line to before the act,
// the lines they hand back, and the lines the window adds itself (what a
// stopped job still placed, an old target renamed or trashed, a move's
// closing lines). Those are written in order by a job on the journal's lane,
// so the window never waits on the journal's lock or its syncs; a write that
// fails is tried again, and then handed to the main window's writer. A
// move's folders are accounted here too, so that each ends as moved whole,
// not moved, or in part. The window calls it; nothing here shows anything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/threads/job.h"
#include "base/time/date_time.h"
#include "fileops/journal_writer.h"
#include "fileops/journalled_acts.h"
#include "runtime/str.h"

// One queued item of the operations journal (kinds: COPY 0, MOVE 1, RENAME 2).
struct Copy_journal_entry {
    Date_time time;
    int kind = 0;
    Str source;
    Str destination;
    Str note;  // a folder move's outcome (kJournal_in_part, kJournal_not_moved)
};

// What a job writing the copy window's journal entries answers.
struct Copy_journal_written {
    bool ok = false;
    std::string error;  // why not
};

class Copy_journal {
public:
    // Lines queued for the next write, and the newest kKept written.
    std::vector<Copy_journal_entry> Queue;
    std::vector<Copy_journal_entry> Flushed;
    static constexpr size_t kKept = 100000;
    // While a copy job runs, the queued lines reach the disk this often.
    static constexpr int64_t kSync_every_ms = 100;
    static constexpr int64_t kRetry_ms = 500;  // a failed write is tried again after
    static constexpr int64_t kTries = 3;       // failed writes in a row: then a move keeps its sources

    // A task begins: a new journal of its acts, shared with its copy jobs.
    void Begin_task(Journal_kind kind);
    const std::shared_ptr<kx_copy::Act_journal>& Acts() const { return acts_; }
    // One of the task's own folders (ending with "/"), before any job runs.
    void Add_top(const std::string& folder);
    // Records handed to a copy job: the lines of their acts name them. A
    // batch's go in at once, under one hold of the lock the job takes too.
    struct Handed {
        int64_t id = 0;
        std::string source;
        bool from_folder = false;
    };
    void Hand_out(std::vector<Handed>& records);

    // Queues a line the window writes itself.
    void Add(Journal_kind kind, const Str& source, const Str& destination, const Str& note = Str());
    // Journals the task's record (`source`) that `landed` (now in a target)
    // belongs to: a file at once, a folder the first time anything of it
    // lands there. `whole`: the record moved by one rename.
    void Landed(const std::string& source, bool from_folder, const std::string& landed, bool whole = false);
    // The lines a job wrote for result `id`, taken into Flushed: true when
    // it wrote them (the window then writes none).
    bool Take_job_lines(int64_t id);
    // A source of the task left its place: the folder it lies in (or is)
    // moved in part, or whole.
    void Note_moved(const std::string& source, bool whole);
    bool Has_folder_accounts() const { return !folder_accounts_.empty(); }
    // The closing line of each folder account: moved whole, or nothing of it
    // moved; "in part" stands as it is. Answers the target folders of those
    // not moved (one each: the window counts them as skipped).
    std::vector<std::string> Settle_folder_lines();

    // Takes the last write's outcome and starts writing what is queued;
    // `sync` also puts them (and every line written before) on the disk. A
    // failed write is handed to `hand` at once when `give_up_at_once` (a
    // copy, which removes nothing), else after kTries.
    using Hand_over = std::function<void(const Copy_journal_entry&)>;
    void Flush(bool sync, bool give_up_at_once, const Hand_over& hand);
    // The same, syncing every kSync_every_ms while `copying`.
    void Flush_while_copying(bool copying, bool give_up_at_once, const Hand_over& hand);
    // Takes the running write's outcome once it has ended.
    void Take();
    // The queued lines go to the main window's writer (`hand`), which keeps
    // them for its next flush.
    void Hand_to(const Hand_over& hand);
    // Every queued line is written and on the disk.
    bool On_disk();
    bool Busy() const { return !job_.Is_null() || !Queue.empty(); }
    bool Failed() const { return failed_; }
    bool Unsynced() const { return unsynced_; }  // a write left its lines to the kernel alone
    bool Given_up() const { return failures_ >= kTries; }
    const std::string& Error() const { return error_; }
    // Closing: every queued line goes to the journal's lane, which the
    // program's end waits for.
    void Write_at_close();

private:
    std::shared_ptr<kx_copy::Act_journal> acts_;
    // A move's folders journalled "in part" as they landed: what left their
    // sources, so that the end says how each went.
    struct Folder_account {
        std::string source, target;  // each ending with "/"
        bool moved_any = false;      // something of it left the source
        bool whole = false;          // the source folder itself is gone
    };
    std::vector<Folder_account> folder_accounts_;
    void Note_folder_lines(const std::vector<Journal_value>& lines);
    // One write at a time, in order.
    Job<Copy_journal_written> job_;
    std::vector<Copy_journal_entry> writing_;  // what the running job writes
    bool ok_ = false;                          // the running write's answer, once taken
    bool failed_ = false;
    int64_t retry_ms_ = 0;   // Job_clock_ms from which a failed write is tried again
    int64_t failures_ = 0;   // writes failed in a row
    std::string error_;      // the last failed write's reason
    int64_t sync_ms_ = 0;    // Job_clock_ms when the last synced write started
    bool unsynced_ = false;  // a write since then left its lines to the kernel alone
};
