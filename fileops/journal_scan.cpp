/*
 * Replays the journal's index records in order and works out how each act ended, going on from
 * where the previous scan stopped. Scan_more opens both indexes, checks that the carried
 * Scan_state still belongs to them, and hands the unread records to Scan_pair, the old pair before
 * the current one. Scan_pair fetches each through Read_record_at and lets Settle match it with
 * earlier lines of the same key. A record's number is also its place in `states`, so each record
 * passed must add exactly one state.
 */
#include "fileops/journal_scan.h"

#include <sys/stat.h>

#include "base/files/data_file_problems.h"
#include "base/system/os_calls.h"

namespace kx_journal {

namespace {

// A line longer than this is no journal line: its record is damaged.
constexpr uint32_t kLongest_scanned_line = 1u << 20;
// Scans a record stays not whole for before it counts as damaged: a writer
// completes a record within one pass, long before a few scans went by.
constexpr int kStuck_scans = 3;

// Lowest byte first, as the writer's Put_u32 lays the fields down.
uint32_t Scan_u32(const unsigned char* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// NUL parts the fields because no path can hold one, so two different pairs of paths can't run
// together into the same key.
std::string Key_of(const St_journal_item& it) {
    std::string k;
    k.reserve(it.Source.View().size() + it.Destination.View().size() + 3);
    k += static_cast<char>('0' + static_cast<int>(it.Kind));
    k += '\0';
    k += it.Source.View();
    k += '\0';
    k += it.Destination.View();
    return k;
}

struct Scan_fd {
    int fd = -1;
    ~Scan_fd() {
        if (fd >= 0) kx_os::Close(fd);
    }
};

int Open_scan_file(const Str& path) {
    Os_result<int> fd = Data_file_open(path.Text(), kJournal_subject, kJournal_instead);
    return fd.Ok() ? fd.Value() : -1;
}

// The state a record takes as it is scanned; an earlier line it settles changes.
void Settle(const St_journal_item& it, int64_t number, Scan_state& s, Scan_update& u) {
    const std::string_view note = it.Note.View();
    const std::string key = Key_of(it);
    Act_state mine = Act_state::Done;
    const auto found = s.open.find(key);
    if (Is_closing_note(note) || (note.empty() && found != s.open.end())) {
        // A closing line settles the last open line of its act; a plain
        // line settles a folder's "in part" one (moved whole after all).
        int64_t settled = -1;
        if (found != s.open.end() && !found->second.empty()) {
            const int64_t last = found->second.back();
            // A plain line leaves an earlier Done one alone, since the same act may be done twice.
            // With plain moves at records 4 and 7, the key's list is {4, 7}; a NOT_MOVED at 9
            // closes 7, and 4 stays open for a further closing.
            if (!note.empty() || s.states[size_t(last)] == Act_state::In_part) settled = last;
        }
        if (settled >= 0) {
            found->second.pop_back();
            if (found->second.empty()) s.open.erase(found);
            const Act_state to = note.empty() ? Act_state::Done : Act_state::Not_done;
            s.states[size_t(settled)] = to;
            // The settled record may have been added in this same scan, with its first state in
            // `added`; apply `added` before `changed`.
            u.changed.emplace_back(settled, to);
            mine = Act_state::Hidden;
        } else if (!note.empty()) {
            mine = Act_state::Not_done;  // its own line is in a pair no longer kept
        }
    } else if (note == kJournal_in_part) {
        mine = Act_state::In_part;
    }
    if (mine == Act_state::Done || mine == Act_state::In_part) s.open[key].push_back(number);
    s.states.push_back(mine);
    u.added.push_back(mine);
}

}  // namespace

bool Is_closing_note(std::string_view note) { return note.starts_with("NOT_"); }

Read_outcome Read_record_at(int index_fd, int log_fd, int64_t r, St_journal_item& out) {
    if (r < 0 || index_fd < 0) return Read_outcome::Missing;
    unsigned char rec[kJournal_record_size];
    if (kx_os::Pread(index_fd, rec, sizeof rec, off_t(r * kJournal_record_size)) != ssize_t(sizeof rec))
        return Read_outcome::Missing;
    const uint32_t offset = Scan_u32(rec), length = Scan_u32(rec + 4), check = Scan_u32(rec + 8);
    const auto seconds = static_cast<int32_t>(Scan_u32(rec + 12));
    // The time comes from the index alone, so `out` carries it even when the line can't be read.
    out = St_journal_item();
    const Date_time time = Journal_time_from_seconds(seconds);
    out.Time = time;
    if (log_fd < 0) return Read_outcome::Missing;
    // No writer writes an empty line: such a record is one being written.
    if (length == 0 || length > kLongest_scanned_line) return Read_outcome::Not_whole;
    std::string line(length, '\0');
    const ssize_t got = kx_os::Pread(log_fd, line.data(), length, off_t(offset));
    if (got < 0) return Read_outcome::Missing;
    if (got != ssize_t(length)) return Read_outcome::Past_end;
    out = Journal_parse_line(line);
    out.Time = time;
    // The check value covers the CR LF too, so it is taken over the line as read, not as parsed.
    if (uint32_t(C_Journal_writer::Check_value(line, 32)) != check || !line.ends_with("\r\n"))
        return Read_outcome::Not_whole;
    return Read_outcome::Read;
}

bool Scan_pair(int index_fd, int log_fd, int64_t from, int64_t to, int64_t base, Scan_state& s, Scan_update& u,
               std::vector<St_journal_item>* items) {
    for (int64_t r = from; r < to; ++r) {
        St_journal_item it;
        const int64_t number = base + r;
        Read_outcome got = Read_record_at(index_fd, log_fd, r, it);
        if (got == Read_outcome::Missing) return false;
        if (got == Read_outcome::Not_whole) {
            if (s.stuck_at != number) {
                s.stuck_at = number;
                s.stuck_scans = 0;
            }
            // The first and second scans that meet the record stop here; the third falls through
            // and counts it as damaged, so that one bad record can't hold up those after it.
            if (++s.stuck_scans < kStuck_scans && !s.no_writer) return false;
        }
        s.stuck_at = -1;
        if (got == Read_outcome::Read) {
            Settle(it, number, s, u);
        } else {
            s.states.push_back(Act_state::Damaged);
            u.added.push_back(Act_state::Damaged);
        }
        if (items != nullptr) items->push_back(std::move(it));
        // Moves on only once the record has its state; after an early return the next scan begins
        // at the same record.
        s.done = number + 1;
    }
    return true;
}

Scan_update Scan_more(const std::string& log_path, Scan_state& s) {
    Scan_update u;
    const Str log(log_path);
    const Str old_log = Journal_old_log_path(log);
    Scan_fd old_index{Open_scan_file(Journal_index_path(old_log))};
    Scan_fd cur_index{Open_scan_file(Journal_index_path(log))};
    struct stat o {}, c {};
    const bool has_old = old_index.fd >= 0 && kx_os::Fstat(old_index.fd, &o) == 0;
    const bool has_cur = cur_index.fd >= 0 && kx_os::Fstat(cur_index.fd, &c) == 0;
    // The division drops a partial record at the index's end until it is complete.
    const int64_t old_count = has_old ? int64_t(o.st_size) / kJournal_record_size : 0;
    const int64_t cur_count = has_cur ? int64_t(c.st_size) / kJournal_record_size : 0;
    // A pair is known by device and inode, as a switch renames files under the same paths. The
    // last test catches a cut index: with 15 records done, 10 old and 3 current ones give 15 <=
    // 13, and the scan begins anew.
    const bool same_pair = s.begun && s.old_dev == (has_old ? o.st_dev : 0) && s.old_ino == (has_old ? o.st_ino : 0) &&
                           s.cur_dev == (has_cur ? c.st_dev : 0) && s.cur_ino == (has_cur ? c.st_ino : 0) &&
                           old_count == s.old_count && s.done <= old_count + cur_count;
    if (!same_pair) {
        s = Scan_state();
        s.begun = true;
        s.old_dev = has_old ? o.st_dev : 0;
        s.old_ino = has_old ? o.st_ino : 0;
        s.cur_dev = has_cur ? c.st_dev : 0;
        s.cur_ino = has_cur ? c.st_ino : 0;
        s.old_count = old_count;
        u.reset = true;
    }
    u.from = s.done;
    if (s.done < old_count) {
        Scan_fd old_fd{Open_scan_file(old_log)};
        // The current pair waits until the old one is done, or its numbers would leave a gap in
        // `states`.
        if (!Scan_pair(old_index.fd, old_fd.fd, s.done, old_count, 0, s, u) || s.done < old_count) return u;
    }
    // With 100 old records and 103 done, reading resumes at the current index's record 3, numbered
    // 103.
    if (s.done < old_count + cur_count) {
        Scan_fd cur_fd{Open_scan_file(log)};
        (void)Scan_pair(cur_index.fd, cur_fd.fd, s.done - old_count, cur_count, old_count, s, u);
    }
    return u;
}

}  // namespace kx_journal
