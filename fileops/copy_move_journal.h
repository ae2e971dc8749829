// The copy window's side of "record, then act" (journalled_acts.h): the
// task's journal its copy jobs write each item's line to before the act,
// the lines they hand back, and the lines the window adds itself: those that
// close or settle acts already written ahead (a move's source that stayed, a
// folder that moved whole or not at all). The window's lines go through the
// gate's own writer (Write_closing_lines), in order, by a job on the
// journal's lane, so the window never waits on the journal's lock; a journal
// that refuses them marks the task's journal refused, as an act's refusal
// does. A move's folders are accounted here too, so that each ends as moved
// whole, not moved, or in part. The window calls it; nothing here shows
// anything.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/threads/job.h"
#include "base/time/date_time.h"
#include "fileops/journal_writer.h"
#include "fileops/journalled_acts.h"
#include "runtime/str.h"

// One line of the task's journal, as the window keeps it (kinds: COPY 0, MOVE 1, RENAME 2, DELETE 3).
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
    // The newest kKept lines written for the window's tasks (the jobs' and the
    // window's own). A deque: a list of this size grown or cut at its front
    // would move every line it holds on the window's thread.
    std::deque<Copy_journal_entry> Flushed;
    static constexpr size_t kKept = 100000;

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

    // A line the window adds: it closes or settles an act of the task
    // (written with the next Flush).
    void Add(Journal_kind kind, const Str& source, const Str& destination, const Str& note = Str());
    // The lines a job wrote for result `id` (on the disk before its acts),
    // taken into Flushed.
    void Take_job_lines(int64_t id);
    // A source of the task left its place: the folder it lies in (or is)
    // moved in part, or whole.
    void Note_moved(const std::string& source, bool whole);
    bool Has_folder_accounts() const { return !folder_accounts_.empty(); }
    // The closing line of each folder account: moved whole, or nothing of it
    // moved; "in part" stands as it is. Answers the target folders of those
    // not moved (one each: the window counts them as skipped).
    std::vector<std::string> Settle_folder_lines();

    // Takes the writes that have ended, and starts writing the lines added
    // since on the journal's lane (after any write still running).
    void Flush();
    // Takes the writes that have ended.
    void Take();
    bool Busy() const { return !writes_.empty() || !queue_.empty(); }
    // A write of the running task's lines was refused: why (the log and
    // why), once taken; "" when none was.
    const std::string& Refusal() const { return refusal_; }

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
    void Note_flushed(Copy_journal_entry e);
    std::vector<Copy_journal_entry> queue_;  // added, not yet handed to a write
    // The writes under way, oldest first: their lines and their job.
    struct Write {
        std::vector<Copy_journal_entry> lines;
        std::shared_ptr<kx_copy::Act_journal> acts;  // the task they belong to
        Job<Copy_journal_written> job;
    };
    std::deque<Write> writes_;
    std::string refusal_;
};
