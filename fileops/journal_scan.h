// The journal's records read without a lock, and what became of each act.
// Writers append a line before its index record and hold no lock that a
// reader waits for: a record whose line does not match its length and check
// value yet is a writer mid-append (or damage), and is read again later.
//
// A line written ahead of its act is closed by a later line of the same
// kind, source and destination whose note says the act did not come
// ("NOT_MOVED", "NOT_COPIED", "NOT_DELETED", any "NOT_" note); a folder's
// "IN_PART" line is settled by a later plain line (moved whole) or such a
// closing. The scan gives each record the state its act ended in, so the
// view shows one row for each act.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fileops/journal_writer.h"

namespace kx_journal {

enum class Act_state : uint8_t {
    Done,      // the act as its line says
    Not_done,  // closed by a later line: it never came (or a closing line whose own line is gone)
    In_part,   // a folder moved in part
    Hidden,    // a line that settles an earlier one: that one's row tells it
    Damaged,   // a line that never matched its record: shown as it reads
};

enum class Read_outcome { Missing, Not_whole, Past_end, Read };

// Record r of a pair through open descriptors, without a lock. Missing: the
// index does not reach it (or can't be read); Past_end: its line lies
// beyond the log's end; Not_whole: the bytes don't match its length and
// check value (`out` still gets what they read as).
Read_outcome Read_record_at(int index_fd, int log_fd, int64_t r, St_journal_item& out);

// Whether a note closes a line: the act it told of never came.
bool Is_closing_note(std::string_view note);

// What the scan of a journal learnt so far; carried from one scan to the
// next (by the job that runs it, or the repair at a start).
struct Scan_state {
    dev_t old_dev = 0, cur_dev = 0;
    ino_t old_ino = 0, cur_ino = 0;
    bool begun = false;
    int64_t old_count = 0;  // records of the old pair, numbered first
    int64_t done = 0;       // records scanned, over both pairs
    int64_t stuck_at = -1;  // a record not whole at the last scans
    int stuck_scans = 0;
    bool no_writer = false;  // no writer runs: a record not whole now never is
    std::vector<Act_state> states;
    // Lines still open, by kind, source and destination: their records.
    std::unordered_map<std::string, std::vector<int64_t>> open;
};

// What one scan changed: the states of the records it added (from `from`
// on) and the new states of earlier ones. `reset`: the pair was switched or
// cut, and the numbering began anew.
struct Scan_update {
    bool reset = false;
    int64_t from = 0;
    std::vector<Act_state> added;
    std::vector<std::pair<int64_t, Act_state>> changed;
};

// Scans the journal at `log` (its old pair first) from where `state` stopped.
Scan_update Scan_more(const std::string& log, Scan_state& state);

// The records of one pair, [from, to) numbered from `base`, into `state`.
// Stops at a record not whole yet (one that stays so for a few scans is
// taken as damaged). Answers false when it stopped so.
bool Scan_pair(int index_fd, int log_fd, int64_t from, int64_t to, int64_t base, Scan_state& state, Scan_update& u,
               std::vector<St_journal_item>* items = nullptr);

}  // namespace kx_journal
