// The file work of the copy/move window, run as jobs (base/threads/job.h) so
// the window never waits on a file system: the scan of a task's sources, the
// copy of a batch of records, and the deletion of a move's sources. Plain
// values only cross between the window and these bodies.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/files/copy_file.h"
#include "base/files/files.h"
#include "base/threads/job.h"
#include "fileops/copy_move_records.h"
#include "fileops/shorten_names.h"

namespace kx_copy {

struct Act_journal;
class Act_gate;

// The folder holding an item, with its slash ("" for a bare name); a
// folder's own path ends with "/", which is not its parent's.
inline std::string_view Folder_holding(std::string_view path) {
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// A problem as a job reports it; the window makes its problem record.
struct Work_problem {
    uint8_t kind = 0;           // Problem_kind
    int64_t text_id = -1;       // the translatable text of the message (Ui_id), or
    std::string text;           // a fixed text where none is translatable
    std::string reason;         // the system's reason, appended to the message
    std::string target;         // the path in the destination it concerns
    std::string target_dir;     // the one target folder it concerns ("" for all)
    bool no_retry = false;
    // "IGNORE" carries the file on past a check (the free space, attributes
    // a move would lose); for any other problem it skips the file.
    bool ignore_goes_on = false;
};

// A move's copy whose target refused extended attributes or ACLs (the
// answer "IGNORE" moves it without them).
Work_problem Attributes_problem(const Attribute_outcome& a, const std::string& target, const std::string& dir);

// ---- The scan

// One record of a task as the panel made it.
struct Scan_source {
    std::string source;                // a folder's ends with "/"
    std::vector<std::string> targets;  // target folders, each ending with "/"
    std::string target_name;           // "" keeps the source's name
    Copy_answer answer = Copy_answer::None;
    double weight = 0;
};

struct Scan_options {
    bool move = false;
    bool skip_temp = false;
    std::vector<std::string> masks;  // the ignore list, with skip_temp
};

// What the scan finds, in the order the operation list takes it.
struct Scan_found {
    enum Kind { Record, Skipped, Problem };
    Kind kind = Record;
    int top = 0;  // index of the task's record it comes from
    std::string source;  // a folder record's ends with "/"; a Skipped one's: the path
                         // "Skip temporary files" left out, or the special file ("" for another skip)
    std::string special;  // a Skipped FIFO, socket or device: what it is ("a named pipe" ...)
    std::vector<std::string> targets;
    std::string target_name;
    Copy_answer answer = Copy_answer::None;
    int64_t size = 0;
    int64_t mtime_ns = 0;
    bool is_link = false;
    bool delete_source = false;  // a move's trailing folder record
    bool from_folder = false;
    Work_problem problem;
    // Where the record stands for its progress weight: its index in the list
    // it was found in (the task's records, or a folder's listing) and that
    // list's length. A move's trailing folder record keeps the weight it
    // came with instead (the task's record's for a source folder, else 0).
    int64_t list_index = 0;
    int64_t list_count = 1;
    bool keeps_weight = false;
    double weight = 0;
};

// Lists each source depth first (the walker reads every folder: no link is
// followed, a file system mounted below is entered by a copy and left whole
// by a move). A folder that can't be read is a problem, never an empty
// folder; FIFOs, sockets and devices are skipped unopened (and named); an empty folder
// is one record (a copy makes it); a move adds each folder after its content.
void Scan_sources(const std::vector<Scan_source>& sources, const Scan_options& options, Job_context<Scan_found>& c);
// The same for `count` sources, each made when its turn comes (`source_at(i)`):
// a task of thousands of records is read where it is, not copied first.
void Scan_sources(size_t count, const std::function<Scan_source(size_t)>& source_at, const Scan_options& options,
                  Job_context<Scan_found>& c);

// True when `folder` is `source` or lies below it (links and bind mounts count).
bool Is_inside_folder(const std::string& folder, const std::string& source);

// ---- Copying

// The copies made, within one task, of files that have several names: a
// later name of such a file is linked to the copy made of it in the same
// target, so names of one file stay one file (as cp -a keeps them). A name
// of the file outside the task's sources changes nothing: each name in the
// task is one copy, or a link to it. Shared by the task's copy jobs.
class Link_copies {
public:
    // Links `dst` to the copy already made of the source (its status `st`) in the
    // target `dst` lies in; false when there is none (or it changed, or the
    // file system refuses the link): then the file is copied.
    bool Link_to_copy(const struct stat& st, const std::string& dst);
    // Notes `dst` as the copy of `src` just made, when `src` has other names.
    void Made(const struct stat& st, const std::string& dst);

private:
    struct Copy {
        std::string path;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    std::mutex lock_;
    std::map<std::tuple<dev_t, ino_t, dev_t>, std::vector<Copy>> copies_;  // source dev, ino; the copy's dev
};

struct Copy_request {
    int64_t id = 0;          // the record's identity in the window's list
    std::string source;      // a folder's ends with "/"
    std::vector<std::string> targets;
    std::string target_name;
    Copy_answer answer = Copy_answer::None;  // None: a conflict is a problem, asked
    bool move = false;
    bool is_link = false;
    bool delete_source = false;  // only make the target folder; the window queues the removal
    bool empty_folder = false;   // a folder found empty by the scan: make it
    bool compare_first = false;  // skip a target whose content is the same
    int64_t size = 0;            // as the scan read it
    std::shared_ptr<Link_copies> links;  // the task's; none: every name is copied
    bool resumes_part = false;   // the big-file worker's: a "<target>.part" there is taken over
    // The task's, while "Shorten too long file names" is on: a target name
    // refused as too long is made shorter. None: that name is a problem.
    std::shared_ptr<Shortened_folders> shorten;
};

// A listed entry of a folder record's source (a copy enters it one level at a time).
struct Listed_entry_value {
    std::string name;  // a folder's ends with "/"
    int64_t size = 0;
    int64_t mtime_ns = 0;
    bool is_link = false;
};

struct Copy_result {
    int64_t id = 0;
    int written = 0;                      // targets written (or made, for folders)
    int64_t bytes = 0;
    std::vector<std::string> written_to;  // the paths now in place
    std::vector<std::pair<std::string, std::string>> renamed;  // an old target moved aside (RENAME)
    std::vector<std::pair<std::string, std::string>> trashed;  // an old target replaced: its place, where in the trash (DELETE)
    // An old target taken out for "OVERWRITE" while its copy is made (its
    // place, and where it waits in the trash); Settle_overwritten decides.
    std::string overwritten;
    Trashed_item overwritten_at;
    std::vector<Work_problem> problems;
    bool skipped = false;                 // nothing to do (SKIP, identical content)
    bool skipped_by_answer = false;       // the answer SKIP passed it over: counted as skipped
    bool cancel = false;                  // the answer was CANCEL
    bool moved = false;                   // a move done by rename: the source is gone already
    bool journal_refused = false;         // the journal took no line for an act: nothing more is done
    int64_t source_size = 0;              // what was copied, for the move's deletion
    int64_t source_mtime_ns = 0;
    // A folder record: the made target folders and the entries to queue behind it.
    std::vector<std::string> made_folders;
    // Folders this record made (not there before), each with its source folder.
    std::vector<std::pair<std::string, std::string>> new_folders;
    std::vector<Listed_entry_value> entries;
    // FIFOs, sockets and devices its listing left in the source: path, what it is.
    std::vector<std::pair<std::string, std::string>> left_special;
};

// The steps before a file's bytes go into the target folder `dir`: the
// folders made, a conflict settled by the request's answer, a move done by a
// rename where one file system holds both (Path_rename_no_replace: nothing is
// ever replaced), the disk checks. Answers the path to write, or "" when the
// request ends here (its problem, skip, cancel or rename is in `r`). `go_on`
// is asked between blocks of a content compare (false: stop).
// `memo` (a batch's) keeps what one file's steps found that the next ones
// need not look at again: a copy's target folder there, a target folder and
// source folder on one device.
struct Batch_memo {
    std::string folder_there;
    std::set<std::pair<std::string, std::string>> same_device;
    // A move's target folder as its task's shorter names map it, kept while
    // the moves go the short way (the long way may make a shorter folder).
    const Shortened_folders* mapped_by = nullptr;
    std::string mapped_in, mapped_out;
};
std::string Prepare_file_target(const Copy_request& q, const std::string& dir, Copy_result& r,
                                const std::function<bool()>& go_on, Batch_memo* memo = nullptr);

// After a file request's steps for one target: an old target trashed for
// "OVERWRITE" stays in the trash once its copy is in place (noted in
// `trashed`), and goes back to its place when none came (said with the
// problem that stopped it).
void Settle_overwritten(Copy_result& r);

// ---- Placing a copied file: one way for small and big files alike.

// A file written for its target, unseen under the target's name until
// placed: an unnamed file (O_TMPFILE) linked in through /proc, or, where the
// file system has none, a hidden temporary name renamed in; or a big file's
// named ".part", renamed in.
struct Unplaced_file {
    int fd = -1;
    std::string temp;   // the name it is written under ("" for an unnamed file)
    bool keep = false;  // a ".part": stays when the copy fails, for a resume
};
// Opens one in the folder `dir` (ending with "/"); false, errno set, when it can't.
bool Open_unplaced(const std::string& dir, Unplaced_file& f);
// Puts it at `dst`, never over an entry there: 0, or the errno (EEXIST: the name is taken).
int Place_unplaced(const Unplaced_file& f, const std::string& dst);
// The problem of a failed Place_unplaced.
Work_problem Placing_problem(int e, const std::string& dst, const std::string& dir);
// A target name the file system refuses as too long ("Could not copy file.").
Work_problem Name_too_long_problem(const std::string& dst, const std::string& dir);
// Closes it; a temporary name (never a kept ".part") goes with it.
void Drop_unplaced(Unplaced_file& f);
// The source (open as `in`, `st` read when it was opened) changed while it
// was copied, or less than all of it (`copied` bytes) came.
bool Changed_while_copied(int in, const struct stat& st, int64_t copied);

// A file request's target `dst` made as a link to the copy of the same file
// made earlier in the task (names of one file stay one file); true when it
// was (`r` says so), false when the file is to be copied.
bool Link_to_earlier_copy(const Copy_request& q, const std::string& dst, Copy_result& r);
// After a file request's copy to `dst`: notes it for the source's other names.
void Note_copy(const Copy_request& q, const std::string& dst);

// A move into the folder that already holds its source has nothing to do:
// true, with the problem that says so in `r`, when a target of a move's
// request (not its trailing folder record) is that folder. `same` tells
// whether two paths name one entry (links and bind mounts count).
bool Moves_into_own_folder(const Copy_request& q, Copy_result& r,
                           const std::function<bool(const std::string&, const std::string&)>& same);

// Copies each request in turn (a batch), posting one result per request.
// Counter 0: bytes written so far. With `gate` (fileops/journalled_acts.h)
// each act waits until its journal line is on the disk, and a journal that
// refuses a line ends the batch.
void Copy_batch(const std::vector<Copy_request>& batch, Job_context<Copy_result>& c, Act_gate* gate = nullptr);

// The batches the window hands to a running copy job: the next one waits
// here while the job copies, so the worker goes on without waiting for the
// window's tick. Shared by the window and the job, under `lock`.
struct Batch_feed {
    std::mutex lock;
    std::vector<std::vector<Copy_request>> waiting;  // in order
    bool closed = false;  // the job found none waiting and ended: a batch needs a new job
    bool slow = false;    // a batch took quick_ms or longer
    int64_t slow_files = 0, slow_ms = 0;  // the last such batch: its requests and how long it took
    std::shared_ptr<Act_journal> journal;  // the task's; set before the job starts
};
// Copies `first`, then each batch that waits in `feed` when it is done, in
// order, until none waits (or the job is stopped). A batch that takes
// `quick_ms` (Job_clock_ms) or longer sets the feed's `slow`.
void Copy_batches(const std::vector<Copy_request>& first, Batch_feed& feed, int64_t quick_ms,
                  Job_context<Copy_result>& c);

// The disk checks' view of a target folder; tests set their own.
struct Disk_facts {
    bool same_device = false;  // as the source: no check
    bool remote = false;
    double free_bytes = -1;   // below 0: not known
    std::string file_system;  // "vfat", "ext4" ...
    bool read_only = false;   // mounted read-only: nothing is written there
};
using Disk_facts_fn = Disk_facts (*)(const std::string& folder, const std::string& source);
void Disk_facts_set(Disk_facts_fn fn);  // nullptr: the system's answers

// Creates the folders `target` needs (a file path: those of its folder), the
// new ones getting the hidden mark of the source's matching folders. Answers
// 0, or the system's reason (errno) for the first folder it could not make.
// Each folder made is added to `made` (when given) with its source's folder.
// With `shorten`, a folder whose name is refused as too long is made under a
// shorter one (kept there; `shorten->Map` gives the path made).
int Make_target_folders(const std::string& target, const std::string& source,
                        std::vector<std::pair<std::string, std::string>>* made = nullptr,
                        Shortened_folders* shorten = nullptr);

// ---- The look-ahead: targets of the next records that exist already, found
// while the current ones are copied, so their questions come early.

struct Ahead_check {
    int64_t id = 0;       // the record's identity in the window's list
    bool folder = false;  // the record makes a folder (else a file or link)
    std::string source;   // a folder's without its "/"
    std::string target;   // the path it would take: target folder + name
    int64_t size = 0;     // the source's, as the scan read it
    bool same_size_asks = true;  // false: an equal size is left to the copy's content compare
};
struct Ahead_found {
    int64_t id = 0;
    uint8_t kind = 0;  // DIR_EXISTS, FILE_EXISTS or REPLACE_BY_0SIZE_FILE
    std::string target;
};
// Posts one finding per check whose target exists: a folder that is there as
// a folder; for a file, any entry at its name (found by a path whose every
// folder exists, so a missing chain is never a conflict). The source itself at the target (a folder copied into
// its own folder, a hard link) is left to the copy, which never asks about it.
void Check_ahead(const std::vector<Ahead_check>& checks, Job_context<Ahead_found>& c);

// ---- Folders made by a task, finished once everything is written into
// them: owner, extended attributes, mode and times of their source folders
// (a folder's time is that of its source, as cp -a keeps it).

struct Folder_made {
    std::string source, target;  // without a trailing "/"
};
struct Folder_finished {
    std::string source;
    bool keep_source = false;  // a move: the source folder's attributes did not land
    Work_problem problem;      // kind 0: none
};
void Finish_folders(const std::vector<Folder_made>& folders, bool move, Job_context<Folder_finished>& c);

}  // namespace kx_copy
