// The file work of the delete window, run as jobs (base/threads/job.h) so the
// window never waits on a file system: one job per group of delete entries,
// and the routines that change one file (wipe, nullify, the forced delete).
// Plain values only cross between the window and the job.
//
// A delete entry is a kind character followed by the full path; a folder's
// path ends with "/". Kinds: " " to the trash, "*" permanently, "#" wiped,
// "-" nullified, "@" only an unfinished download, "?" only an empty folder.
// lstat throughout: no link is ever followed. A folder entry that is a link is
// the link itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/system/os_error.h"
#include "base/threads/job.h"

namespace kx_delete {

constexpr int64_t kWipe_block = 1048576;
constexpr size_t kRecycle_join_limit = 10000;     // bytes of a trash group
constexpr size_t kPermanent_join_limit = 100000;  // bytes of a permanent group

// The name ends with one of the unfinished-download extensions (any case).
bool Is_unfinished_extension(std::string_view path);
// The finished file an unfinished download belongs to: the path (without a
// folder's "/") cut before the last "." of its last name; "" when it has none.
std::string Finished_name(std::string_view path);

// Overwrites every block of the file that holds data with random bytes, then
// zeros, each pass flushed to the disk (fdatasync). `go_on` is called with the
// percent done before each written block and answers false to cancel. A link,
// a file that is not regular and a file with other hard links are not wiped
// (their data lives on under other names).
struct Wipe_outcome {
    enum End { Done, Cancelled, Open_failed, Io_failed };
    End end = Done;
    bool something_written = false;
    Os_error error;
};
Wipe_outcome Wipe_file(const std::string& path, const std::function<bool(double)>& go_on);
// Cuts the file to length 0. A link, a folder and a file with other hard links
// stay as they are (the error says why).
Os_error Nullify_file(const std::string& path);
// Deletes one file or one empty folder (a folder's path ends with "/"): moved
// to the first free numbered name of its folder, deleted there, and renamed
// back when it could not be deleted. No result: the caller looks at the disk.
void Delete_item_forced(const std::string& path);

// What the job reports to the window, in order.
struct Event {
    enum Kind {
        Step,      // entry `index` of `count` (`path`: the entry, kind included) is taken
        Journal,   // `path` went as `how` says: "" to the trash, else a kJournal_* word (fileops/journal_writer.h);
                   // its line was in the journal before it went
        Refused,   // the journal could not take the lines (`reason`: the log and why): nothing more is deleted
        Requeue,   // `entries` go to the end of the delete list
        Returned,  // paused: the untreated `entries` go back to the end of the list
        Failed,    // `path` could not be deleted (`reason`); the batch had one entry
        Message,   // a wipe message: `text` 0 "could not wipe", 1 "sorry", 2 "error wiping"
        Done       // the batch ended: `count` empty folders deleted, `last_kind` the last entry's
    };
    Kind kind = Step;
    int64_t index = 0;
    int64_t count = 0;
    std::vector<std::string> entries;
    std::string path;
    std::string reason;
    std::string how;
    int text = 0;
    char last_kind = 0;
};

// The question a failed entry of a larger batch asks (paths[0] the path, text
// the reason): answered 1 to go on, else the job ends.
constexpr int kQuestion_go_on = 1;

struct Batch {
    std::vector<std::string> empty_folders;  // the "?" entries, in list order
    std::vector<std::string> entries;        // the "@" entries, then the "#" (or one other kind)
};
// The job's progress counters: the wipe's percent x 10, and the entry taken.
constexpr int kProgress_wipe = 0;
constexpr int kProgress_entry = 1;

void Run_batch(const Batch& batch, Job_context<Event>& c);

}  // namespace kx_delete
