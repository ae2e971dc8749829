// The operations journal's files and their append: "Operations.log" in the
// data folder, one text line per item, and "Operations.index", one 16-byte
// record per line (offset, length, check value, seconds since 2000), so a
// reader reaches any line by one seek. When the log has grown past 1,000,000
// bytes an append moves the pair aside to "Operations.old.log"/".old.index"
// first.
//
// Every act's line reaches the files through the one gate of recorded acts
// (fileops/journalled_acts.h), which calls Journal_append: its line before
// the act, a closing line when the act did not happen. Several processes
// meet on the same files: an append holds an exclusive flock on the log
// while it writes its lines and records, taking each line's offset from the
// log's size under it, and lets it go before it syncs; readers take no lock
// (a record's check value tells them a line not whole yet).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time/date_time.h"
#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

KX_DECLARE(C_Journal_writer)

// The kinds of operation; the names are written to the log as they stand.
enum class Journal_kind : uint8_t { COPY = 0, MOVE = 1, RENAME = 2, DELETE = 3, NEW_FILE = 4, MAKE_DIR = 5 };
inline constexpr int kJournal_kind_count = 6;

// "COPY", "MOVE", ... ; "COPY" for a value out of range.
const char* Journal_kind_name(Journal_kind kind);
// The kind a name stands for: the six names map to theirs, any other text to COPY.
Journal_kind Journal_kind_from_name(std::string_view name);

// One journal item.
struct St_journal_item__C_Journal_writer : Structure_any {
    Date_time Time;                          // local time the operation was done
    Journal_kind Kind = Journal_kind::COPY;
    Str Source;       // the path acted on; a folder ends with "/"; a deletion may join paths with ";"
    Str Destination;  // target of a copy, move or rename; for a deletion how it went (below)
    Str Note;         // a folder's MOVE that did not move it whole says so (below); a field after the destination
};

// A DELETE item's destination says how: "" to the trash, else one of these.
// A nullified file is still there, cut to length 0.
inline constexpr const char* kJournal_permanent = "PERMANENT";
inline constexpr const char* kJournal_wiped = "WIPED";
inline constexpr const char* kJournal_nullified = "NULLIFIED";
// A folder's MOVE line without a note: the folder moved whole (its source is
// gone). One marked "IN_PART" is written when the first of it lands in the
// target, and is the last word when the source keeps some of it; "NOT_MOVED"
// closes it when nothing of it left the source (what the target holds is a copy).
inline constexpr const char* kJournal_in_part = "IN_PART";
inline constexpr const char* kJournal_not_moved = "NOT_MOVED";
using St_journal_item = St_journal_item__C_Journal_writer;

// Paths of the pair: the log with ".index" (or ".old.log", ".old.index") in
// place of its ".log".
Str Journal_index_path(const Str& log_path);
Str Journal_old_log_path(const Str& log_path);

// The log line of an item, CR LF included. A field holding a double quote, CR
// or LF, beginning with "%" or ending with a blank or control byte is escaped
// (Field_encode); every other field is written byte for byte, so ordinary
// lines read as plain text.
std::string Journal_line(const St_journal_item& item);
// The item a log line stands for (its line end dropped, fields decoded, byte
// for byte); an unknown kind reads as COPY, missing fields as "".
St_journal_item Journal_parse_line(std::string_view line);
// Whole seconds from 2000-01-01 00:00:00 local time to `time`, truncated toward
// zero (negative before 2000), as the index stores it.
int64_t Journal_seconds_since_2000(Date_time time);
Date_time Journal_time_from_seconds(int64_t seconds);

// An item as plain values, for a job that writes the journal off the window's thread.
struct Journal_value {
    Date_time time;
    Journal_kind kind = Journal_kind::COPY;
    std::string source;
    std::string destination;
    std::string note;
};
// The log's full path in the data folder, which is made when missing; "" with
// `error` set when it can't be.
// Tells once that a journal file is a link, which no writer follows.
void Journal_note_link(const Str& path);
// Whether the log, its index or its pending file is a link (each one told),
// looked at without following it: the window's writer then takes none.
bool Journal_files_linked(const Str& log_path);
std::string Journal_log_path(std::string& error);
// How an append waits for the journal while another writer holds it.
struct Journal_wait {
    // Asked every few milliseconds while waiting: false ends the wait, and
    // the append answers false without writing (a cancel).
    std::function<bool()> go_on;
    // Told true when the append begins to wait for another writer past the
    // first wait, false when that wait ends.
    std::function<void(bool)> waiting;
};
// Appends the items to the pair at `log` (the switch, the lock, the repair of
// a torn tail, the pending file's lines first): one open, one lock
// and one sync per file for the whole list. True when every line is written
// (and on the disk when `sync`) in the log or the pending file; false when
// none of them counts as written, with `error` saying that the journal could
// not be written and naming the file and why ("The journal could not be
// written: open /.../Operations.log: it is a named pipe, not a file"). A
// failed rename at the switch is set only while `error` is empty. Without
// `sync` the lines are left to the kernel (they outlive a killed program,
// not a crash of the system); a synced flush, also of no items, puts every
// line before it on the disk.
// The writer opens only regular files at its paths, never through a link:
// anything else (a FIFO, a link to /dev/null, a folder) answers false, as do
// a failed write or sync and a full disk.
// A writer holds the log's lock only while it writes its lines and records
// (the page cache's work): its syncs come after the lock is let go, so a
// slow disk never holds another writer, and readers take no lock at all
// (each record's check value tells a line not whole yet). A log still
// locked after `lock_wait_ms` is held by a process that hangs or is stopped:
// the items go to the pending file beside the log (Journal_pending_path),
// which counts as written, and the next flush that gets the lock (at the
// latest the next start's) moves them into the log ahead of its own items.
// Both locked past the wait: with `wait`, the append goes on waiting for
// either until `wait->go_on` says no; without, it answers false.
// A sync that fails after another writer appended behind these lines can't
// take them back (the other's would go too): the answer is false, and
// `stayed` (when given) is set, as the lines stand in the journal, telling of
// acts the caller will not do; it closes them.
bool Journal_append(const std::string& log, const std::vector<Journal_value>& items, int64_t lock_wait_ms,
                    std::string& error, bool sync = true, const Journal_wait* wait = nullptr, bool* stayed = nullptr);
// "Operations.pending" beside the log: one record a line, each with its
// length and a check value, so that one cut short by a crash or damaged is
// never taken in as a line: such records (and the earlier format's records
// that are not whole lines) are moved to "Operations.pending.bad" (or a free
// number) and told through the data-file problems.
Str Journal_pending_path(const Str& log_path);
// Lines wait in the pending file of the log at `log_path` (a regular file).
bool Journal_pending_exists(const std::string& log_path);
// At a start, off the window's thread: tells (Data_file_problem_note) a log,
// index or pending file that is no regular file, and takes in the lines an
// earlier run left pending, unless the pending file is no regular file.
void Journal_take_in_at_start(const std::string& log_path);

// How a journal file that can't be read is told: the subject and what comes of it.
inline constexpr std::string_view kJournal_subject = "The journal";
inline constexpr std::string_view kJournal_instead = "Its records are not shown";

// A flush that crossed this many bytes of log moves the pair aside first
// (exactly this many does not).
inline constexpr int64_t kJournal_switch_size = 1000000;
inline constexpr int64_t kJournal_record_size = 16;

// The window's hold on the journal: where its log is, for the journal view.
// It writes nothing: the lines go through the gate of recorded acts.
// Belongs to one thread.
class C_Journal_writer : public QX9_object {
    KX_CLASS(C_Journal_writer)
public:
    Str Last_error;  // the last failure's text; never raised
    Str Log_path;    // computed on first use, then kept
    // Set by a window whose thread may not touch the data folder (it lies
    // behind a link onto a disk that may hang): no log.
    bool Log_refused = false;

    // The log's full path, or "" (Last_error set) when the data folder can't be made.
    Str Get_log_path();

    // The path with "." + n before its extension, for the first n from 1 on
    // that names no entry ("Operations.old.log" -> "Operations.old.1.log").
    static Str Free_name(const Str& path);
    // h = rotate-left-by-one(h) XOR byte over the bytes, within `width` bits.
    static int64_t Check_value(std::string_view bytes, int width);

    void Release_fields() override;
};
