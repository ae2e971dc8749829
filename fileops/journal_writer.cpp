#include "fileops/journal_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <thread>

#include "base/files/data_file_problems.h"
#include "base/files/fs_helpers.h"
#include "base/system/data_folder.h"
#include "base/system/os_calls.h"
#include "base/system/os_error.h"
#include "base/system/sysinfo.h"
#include "base/text/field_escape.h"

KX_DEFINE(C_Journal_writer)

namespace {

constexpr const char* kKind_names[kJournal_kind_count] = {"COPY", "MOVE", "RENAME", "DELETE", "NEW_FILE", "MAKE_DIR"};
// The bytes that split or end a log line.
constexpr std::string_view kSeparators = "\"\r\n";

Str Replace_suffix(const Str& path, std::string_view from, std::string_view to) {
    std::string_view p = path.View();
    if (p.ends_with(from)) p.remove_suffix(from.size());
    return Str(std::string(p) + std::string(to));
}

void Put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t Get_u32(const unsigned char* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Writes all of `bytes` at `at`, going on after short writes and EINTR.
bool Pwrite_all(int fd, std::string_view bytes, off_t at) {
    while (!bytes.empty()) {
        const ssize_t n = kx_os::Pwrite(fd, bytes.data(), bytes.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;  // a file that takes no more bytes is full
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
        at += n;
    }
    return true;
}

int64_t File_size(int fd) {
    struct stat st {};
    return kx_os::Fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

// What stands at a journal path in place of a file of its own: "" for a
// regular file or nothing; else the readers' wording ("it is a named pipe,
// not a file"). A link is refused even to a file: the writer never follows one.
std::string No_file_reason(const Str& path) {
    struct stat own {};
    if (kx_os::Fstatat(AT_FDCWD, path, &own, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(own.st_mode)) return std::string();
    std::string why = Unreadable_reason(path.Text());
    if (S_ISLNK(own.st_mode) && !why.starts_with("it is a link to ")) why = "it is a link, not a file";
    return why.empty() ? std::string("it is no regular file") : why;
}

Os_error Not_a_file(const Str& path, std::string why) {
    Os_error e{EINVAL, "open", path.Text()};
    e.reason = why.empty() ? std::string("it is no regular file") : std::move(why);
    return e;
}

// Opens a journal file for appending, made when missing: only a regular file
// at the path itself. Nothing else is opened (a FIFO's open would wait or
// release a writer, a device may act on it, /dev/null takes every line and
// keeps none), and a link is never followed; O_NONBLOCK keeps a FIFO put in
// its place after the look from holding the open.
Os_result<int> Open_for_writing(const Str& path) {
    std::string why = No_file_reason(path);
    if (!why.empty()) return Not_a_file(path, std::move(why));
    const int fd = kx_os::Open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return errno == ELOOP ? Not_a_file(path, No_file_reason(path)) : Os_error_now("open", path.Text());
    struct stat st {};
    const Os_error e = kx_os::Fstat(fd, &st) != 0 ? Os_error_now("fstat", path.Text())
                       : S_ISREG(st.st_mode)       ? Os_error()
                                                   : Not_a_file(path, No_file_reason(path));
    if (!e.Failed()) return fd;
    kx_os::Close(fd);
    return e;
}

// The answer of a journal that could not take its lines: says so and where.
std::string Not_written(const Os_error& e) { return "The journal could not be written: " + e.Text(); }

// The descriptor of a journal file, opened and locked exclusively, still the
// file at its path (a writer that switched the pair while we waited moved the
// one we locked aside). -1 when it can't be opened or stays locked, with
// `why` saying so; `held` (when given) says whether another writer's lock
// was the cause.
int Open_locked_log(const Str& log, int64_t wait_ms, Os_error& why, bool* held = nullptr) {
    if (held != nullptr) *held = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        Os_result<int> opened = Open_for_writing(log);
        if (!opened.Ok()) {
            why = opened.Error();
            return -1;
        }
        const int fd = opened.Value();
        bool locked = false;
        for (int64_t waited = 0;; waited += 10) {
            if (kx_os::Flock(fd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                why = Os_error_now("lock", log.Text());
                break;
            }
            if (waited >= wait_ms) {
                if (held != nullptr) *held = true;
                why = Os_error{EWOULDBLOCK, "lock", log.Text()};
                why.reason = "locked by another process";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!locked) {
            kx_os::Close(fd);
            return -1;
        }
        struct stat held_st {}, named {};
        if (kx_os::Fstat(fd, &held_st) == 0 && kx_os::Fstatat(AT_FDCWD, log, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held_st.st_dev == named.st_dev && held_st.st_ino == named.st_ino)
            return fd;
        kx_os::Close(fd);  // moved aside meanwhile: take the new file at the path
    }
    why = Os_error{EAGAIN, "lock", log.Text()};
    why.reason = "moved aside again and again while waiting for it";
    return -1;
}

// A crash between a line and its record, or mid-record, leaves a tail that
// would point the next record at the wrong bytes: drop a partial record and
// last records that point past the log's end. Answers the index's size to
// append at, or -1.
int64_t Repair_index(int index_fd, int64_t log_size) {
    const int64_t size = File_size(index_fd);
    if (size < 0) return -1;
    int64_t whole = size - size % kJournal_record_size;
    while (whole >= kJournal_record_size) {
        unsigned char rec[kJournal_record_size];
        if (kx_os::Pread(index_fd, rec, sizeof rec, whole - kJournal_record_size) != ssize_t(sizeof rec)) return -1;
        if (int64_t(Get_u32(rec)) + int64_t(Get_u32(rec + 4)) <= log_size) break;
        whole -= kJournal_record_size;
    }
    if (whole != size && kx_os::Ftruncate(index_fd, whole) != 0) return -1;
    return whole;
}

}  // namespace

const char* Journal_kind_name(Journal_kind kind) {
    const int i = static_cast<int>(kind);
    return i >= 0 && i < kJournal_kind_count ? kKind_names[i] : kKind_names[0];
}

Journal_kind Journal_kind_from_name(std::string_view name) {
    for (int i = 0; i < kJournal_kind_count; ++i)
        if (name == kKind_names[i]) return static_cast<Journal_kind>(i);
    return Journal_kind::COPY;
}

Str Journal_index_path(const Str& log_path) { return Replace_suffix(log_path, ".log", ".index"); }
Str Journal_old_log_path(const Str& log_path) { return Replace_suffix(log_path, ".log", ".old.log"); }

namespace {

// A blank or control byte ending a field is escaped too: a reader that trims
// the line's end would otherwise read back another name.
std::string Encode_field(std::string_view field) {
    if (field.empty() || static_cast<unsigned char>(field.back()) >= 33) return Field_encode(field, kSeparators);
    std::string separators(kSeparators);
    separators += field.back();
    return Field_encode(field, separators);
}

}  // namespace

std::string Journal_line(const St_journal_item& item) {
    std::string line = "'";
    line += Journal_kind_name(item.Kind);
    line += "'\"";
    line += Encode_field(item.Source.View());
    if (!item.Destination.Empty() || !item.Note.Empty()) {
        line += '"';
        line += Encode_field(item.Destination.View());
    }
    if (!item.Note.Empty()) {
        line += '"';
        line += Encode_field(item.Note.View());
    }
    line += "\r\n";
    return line;
}

St_journal_item Journal_parse_line(std::string_view line) {
    // Only the line end goes: a path's own last bytes are kept.
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view parts[4];
    for (int i = 0; i < 4; ++i) {
        const size_t q = line.find('"');
        parts[i] = line.substr(0, q);
        if (q == std::string_view::npos) break;
        line.remove_prefix(q + 1);
    }
    std::string_view kind = parts[0];
    if (kind.starts_with('\'')) kind.remove_prefix(1);
    if (kind.ends_with('\'')) kind.remove_suffix(1);
    St_journal_item item;
    item.Kind = Journal_kind_from_name(kind);
    item.Source = Str(Field_decode(parts[1]));
    item.Destination = Str(Field_decode(parts[2]));
    item.Note = Str(Field_decode(parts[3]));
    return item;
}

int64_t Journal_seconds_since_2000(Date_time time) {
    const double ms = Date_time_diff_ms(time, Date_time_from_ymd(2000, 1, 1));
    return static_cast<int64_t>(std::trunc(ms / 1000.0));
}

Date_time Journal_time_from_seconds(int64_t seconds) {
    return Date_time_from_ms(Date_time_to_ms(Date_time_from_ymd(2000, 1, 1)) + double(seconds) * 1000.0);
}

void C_Journal_writer::Release_fields() { QX9_object::Release_fields(); }

Str C_Journal_writer::Get_log_path() {
    if (!Log_path.Empty()) return Log_path;
    if (Log_refused) {
        Last_error = "Can not logging: the data folder can't be reached without waiting on its disk";
        Data_folder_save_refused("The journal of what the window did");
        return Str();
    }
    std::string error;
    const std::string path = Journal_log_path(error);
    if (path.empty()) {
        Last_error = Str(error);
        return Str();
    }
    Log_path = Str(path);
    return Log_path;
}

Str C_Journal_writer::Free_name(const Str& path) {
    const std::string p(path.View());
    const size_t dot = p.rfind('.');
    const size_t slash = p.rfind('/');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = has_ext ? p.substr(0, dot) : p;
    const std::string ext = has_ext ? p.substr(dot) : std::string();
    for (int64_t n = 1; n < 2147483647; ++n) {
        std::string candidate = stem + "." + std::to_string(n) + ext;
        if (!Entry_exists(candidate)) return Str(std::move(candidate));
    }
    return Str();
}

int64_t C_Journal_writer::Check_value(std::string_view bytes, int width) {
    if (width < 1 || width > 64) width = 32;
    const uint64_t mask = width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
    uint64_t h = 0;
    for (unsigned char b : bytes) h = (((h >> (width - 1)) | (h << 1)) & mask) ^ b;
    return static_cast<int64_t>(h);
}

namespace {

// Moves the full pair aside to ".old", setting the previous one aside under a
// free number when it can't be deleted. Runs under the log's lock.
void Switch_files(const Str& log, std::string& error) {
    const Str index = Journal_index_path(log);
    const Str old = Journal_old_log_path(log);
    const Str old_index = Journal_index_path(old);
    if (Entry_exists(std::string(old.View()))) {
        // Failures show in what is left behind, which is tested next.
        kx_os::Unlink(old);
        kx_os::Unlink(old_index);
        if (Entry_exists(std::string(old.View())) || Entry_exists(std::string(old_index.View()))) {
            const Str fresh = C_Journal_writer::Free_name(old);
            kx_os::Rename(old, fresh);
            kx_os::Rename(old_index, Journal_index_path(fresh));
        }
        if (Entry_exists(std::string(old.View()))) {
            error = "Can not switch log file: can not delete old log file (" + old.Text() + ")";
            return;
        }
    }
    // The log first: a log moved without its index leaves a current index
    // whose records all point past the fresh log's end, which the next flush
    // drops; the other order would pair the old index with the wrong log.
    kx_os::Rename(log, old);
    kx_os::Rename(index, old_index);
    if (Entry_exists(std::string(log.View())) && error.empty())
        error = "Can not switch log file: can not rename log file (" + log.Text() + ")";
}

}  // namespace

std::string Journal_log_path(std::string& error) {
    const Str folder = Program_user_data_dir();
    if (Data_folder_writes_refused()) {
        error = "Can not logging: the data folder did not answer at start or can't be used (" + folder.Text() + ")";
        return std::string();
    }
    Make_parent_folders(std::string(folder.View()) + "Operations.log", 0700).Ignore();  // tested just below
    struct stat st {};
    if (kx_os::Fstatat(AT_FDCWD, folder, &st, 0) != 0 || !S_ISDIR(st.st_mode)) {
        error = "Can not logging: could not create directory " + folder.Text();
        return std::string();
    }
    return folder.Text() + "Operations.log";
}

namespace {

Journal_value Value_of(const St_journal_item& item) {
    return Journal_value{item.Time, item.Kind, item.Source.Text(), item.Destination.Text(), item.Note.Text()};
}

St_journal_item Item_of(const Journal_value& v) {
    St_journal_item item;
    item.Time = v.time;
    item.Kind = v.kind;
    item.Source = Str(v.source);
    item.Destination = Str(v.destination);
    item.Note = Str(v.note);
    return item;
}

// FNV-1a: the pending record's check, which a cut or a changed byte fails.
uint32_t Record_check(std::string_view bytes) {
    uint32_t h = 2166136261u;
    for (unsigned char b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

std::string Hex8(uint32_t v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i, v >>= 4) out[size_t(i)] = kDigits[v & 0xF];
    return out;
}

// A record of the pending file, one a line: "#", the body's length in bytes,
// ":", its check as 8 hex digits, a tab, then the body: the index's seconds,
// a tab and the log line (CR LF). A record cut short by a crash, or damaged,
// fails its length or check and is never read as a line.
std::string Pending_record(const Journal_value& v) {
    const std::string body = std::to_string(Journal_seconds_since_2000(v.time)) + "\t" + Journal_line(Item_of(v));
    return "#" + std::to_string(body.size()) + ":" + Hex8(Record_check(body)) + "\t" + body;
}

bool All_digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

std::string_view Last_of(std::string_view path) {
    if (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view Folder_of(std::string_view path) {
    if (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    return path.substr(0, path.rfind('/') + 1);
}

// A record of the earlier, unframed format has no length nor check: a cut
// one may still end with CR LF (another record's end after it) and read as
// a line naming a path that never was. It is taken only when every field
// says it is the writer's whole line: no tab in it (a record run into the
// next one holds that one's), paths from the root, the fields its kind
// has, a note the writer writes, and a copy's or move's target named as its
// source is (a rename's in the same folder).
bool Unframed_whole(std::string_view line, const St_journal_item& item) {
    if (line.find('\t') != std::string_view::npos) return false;
    const std::string_view src = item.Source.View(), dst = item.Destination.View(), note = item.Note.View();
    if (!src.starts_with('/')) return false;
    if (!note.empty() && note != kJournal_in_part && note != kJournal_not_moved && note != "NOT_COPIED" &&
        note != "NOT_DELETED")
        return false;
    switch (item.Kind) {
        case Journal_kind::COPY:
        case Journal_kind::MOVE: return dst.starts_with('/') && Last_of(dst) == Last_of(src);
        case Journal_kind::RENAME: return dst.starts_with('/') && Folder_of(dst) == Folder_of(src);
        case Journal_kind::DELETE:
            return note.empty() && (dst.empty() || dst == kJournal_permanent || dst == kJournal_wiped ||
                                    dst == kJournal_nullified);
        case Journal_kind::NEW_FILE:
        case Journal_kind::MAKE_DIR: return dst.empty() && note.empty();
    }
    return false;
}

// The item of a record's body when it has the shape the writer gives it: the
// seconds, a tab, one of the kinds in apostrophes, its fields, CR LF. An
// unframed body (the earlier format, with no check) must also name a source.
bool Parse_body(std::string_view body, bool checked, Journal_value& out) {
    const size_t tab = body.find('\t');
    if (tab == std::string_view::npos || tab > 20) return false;
    const std::string_view seconds = body.substr(0, tab);
    if (!All_digits(seconds.starts_with('-') ? seconds.substr(1) : seconds)) return false;
    const std::string_view line = body.substr(tab + 1);
    if (!line.ends_with("\r\n") || line.substr(0, line.size() - 2).find_first_of("\r\n") != std::string_view::npos)
        return false;
    bool known = false;
    for (const char* name : kKind_names)
        known = known || line.starts_with("'" + std::string(name) + "'\"");
    if (!known || std::count(line.begin(), line.end(), '"') > 3) return false;
    const St_journal_item item = Journal_parse_line(line);
    if (!checked && !Unframed_whole(line, item)) return false;
    out = Value_of(item);
    out.time = Journal_time_from_seconds(std::strtoll(std::string(seconds).c_str(), nullptr, 10));
    return true;
}

// One record, its line end included.
bool Parse_record(std::string_view rec, Journal_value& out) {
    if (!rec.starts_with('#')) return Parse_body(rec, false, out);  // written before records were framed
    const size_t colon = rec.find(':');
    const size_t tab = rec.find('\t');
    if (colon == std::string_view::npos || tab != colon + 9) return false;
    const std::string_view length = rec.substr(1, colon - 1);
    if (!All_digits(length) || length.size() > 9) return false;
    const std::string_view body = rec.substr(tab + 1);
    return body.size() == std::stoul(std::string(length)) && rec.substr(colon + 1, 8) == Hex8(Record_check(body)) &&
           Parse_body(body, true, out);
}

struct Pending_content {
    std::vector<Journal_value> lines;  // oldest first
    std::string set_aside;             // the records that are none, byte for byte, each ending with LF
    int64_t set_aside_count = 0;
};

// The pending file's records. A torn one (no line end, or cut and then ended
// by the next append), one that fails its check, and anything that is no
// record go aside whole, never into the log.
Pending_content Parse_pending(std::string_view text) {
    Pending_content out;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view rec = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(rec.size());
        if (rec == "\n" || rec == "\r\n") continue;
        Journal_value v;
        if (rec.ends_with('\n') && Parse_record(rec, v)) {
            out.lines.push_back(std::move(v));
            continue;
        }
        out.set_aside += rec;
        if (!rec.ends_with('\n')) out.set_aside += '\n';
        ++out.set_aside_count;
    }
    return out;
}

// Puts records that are none in a side file beside the pending file
// ("Operations.pending.bad", or under a free number), on the disk before they
// leave the pending file. Answers its path.
Os_result<std::string> Set_aside(const Str& pending, std::string_view bytes) {
    Str side(pending.Text() + ".bad");
    if (Entry_exists(side.Text())) side = C_Journal_writer::Free_name(side);
    const int fd = kx_os::Open(side, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    if (fd < 0) return Os_error_now("open", side.Text());
    Os_error failed;
    if (!Pwrite_all(fd, bytes, 0))
        failed = Os_error_now("write", side.Text());
    else if (kx_os::Fdatasync(fd) != 0)
        failed = Os_error_now("fdatasync", side.Text());
    kx_os::Close(fd);
    if (!failed.Failed()) return side.Text();
    (void)kx_os::Unlink(side);  // the records stay in the pending file
    return failed;
}

void Note_pending_no_file(const Str& pending, const std::string& why) {
    Data_file_problem_note(pending.View(), "The journal's pending file can't be read (" + why +
                                               "). Its lines are not taken into the journal; the file is left as "
                                               "it is.");
}

// The most a pending file is taken in at once: far more than the lines of
// any run that found the log locked. A bigger one is no such file.
constexpr int64_t kPending_take_in_max = 64 << 20;

// The journal file an append took: the log, or the pending file while a
// hung or stopped process keeps the log.
struct Taken_file {
    int fd = -1;
    bool pending = false;
};

std::string Both_locked(const Str& log) {
    return "The journal could not be written: " + log.Text() + " and " + Journal_pending_path(log).Text() +
           " are both locked by another process";
}

// Takes the log's lock, waiting at most `wait_ms` for another writer. No
// writer holds it across a sync, so a lock held past that is a process that
// hangs or is stopped: the pending file is taken instead (waited for as
// long). Both still held: with `wait` the append waits on for either, as
// long as `wait` goes on; else it fails.
Taken_file Take_journal(const Str& log, int64_t wait_ms, const Journal_wait* wait, std::string& error) {
    Os_error why;
    bool held = false;
    Taken_file t;
    t.fd = Open_locked_log(log, wait_ms, why, &held);
    if (t.fd < 0 && held) {
        t.fd = Open_locked_log(Journal_pending_path(log), wait_ms, why, &held);
        t.pending = t.fd >= 0;
    }
    if (t.fd < 0 && held && wait != nullptr && wait->go_on) {
        if (wait->waiting) wait->waiting(true);
        while (t.fd < 0 && held && wait->go_on()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            t.fd = Open_locked_log(log, 0, why, &held);
            if (t.fd < 0 && held) {
                t.fd = Open_locked_log(Journal_pending_path(log), 0, why, &held);
                t.pending = t.fd >= 0;
            }
        }
        if (wait->waiting) wait->waiting(false);
    }
    if (t.fd < 0) error = held ? Both_locked(log) : Not_written(why);
    return t;
}

// Takes back what an append wrote at [from, to) of a file whose sync failed,
// under the lock again, as long as no other writer appended after it (its
// lines would go too): the file then holds no line that was not written.
// False when they stay.
bool Take_back(int fd, int64_t from, int64_t to, int index_fd = -1, int64_t index_from = 0, int64_t index_to = 0) {
    // Never waits long: a process that keeps the lock keeps the lines too.
    for (int tries = 0; kx_os::Flock(fd, LOCK_EX | LOCK_NB) != 0; ++tries) {
        if (tries >= 100 || (errno != EWOULDBLOCK && errno != EINTR)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool taken = false;
    if (File_size(fd) == to && (index_fd < 0 || File_size(index_fd) == index_to)) {
        // The records first: none points past the log.
        taken = (index_fd < 0 || kx_os::Ftruncate(index_fd, index_from) == 0) && kx_os::Ftruncate(fd, from) == 0;
    }
    (void)kx_os::Flock(fd, LOCK_UN);
    return taken;
}

// Lines that found the log locked past the wait go to the pending file, under
// its lock (`fd`, held only while they are written), so none is lost while
// another process keeps the log. Closes `fd`.
bool Append_pending(int fd, const Str& log, const std::vector<Journal_value>& items, std::string& error, bool sync,
                    bool* stayed) {
    const Str pending = Journal_pending_path(log);
    const int64_t size = File_size(fd);
    std::string bytes;
    // A record torn by a crash is ended: the next one starts a line of its
    // own, and the torn one fails its check.
    if (size > 0) {
        char last = '\n';
        if (kx_os::Pread(fd, &last, 1, size - 1) == 1 && last != '\n') bytes = "\n";
    }
    for (const Journal_value& v : items) bytes += Pending_record(v);
    Os_error failed;
    if (size < 0) {
        failed = Os_error_now("fstat", pending.Text());
    } else if (!Pwrite_all(fd, bytes, size)) {
        failed = Os_error_now("write", pending.Text());
        (void)kx_os::Ftruncate(fd, size);  // best effort: a torn record fails its check
    }
    (void)kx_os::Flock(fd, LOCK_UN);
    if (!failed.Failed() && sync && kx_os::Fdatasync(fd) != 0) {
        failed = Os_error_now("fdatasync", pending.Text());
        if (!Take_back(fd, size, size + int64_t(bytes.size())) && stayed != nullptr) *stayed = true;
    }
    if (failed.Failed()) error = Not_written(failed);
    kx_os::Close(fd);
    return !failed.Failed();
}

// A sync alone while another writer holds the log: what this process wrote
// before is in these files, which need no lock to be synced.
bool Sync_only(const Str& log, std::string& error) {
    for (const Str& path : {log, Journal_index_path(log), Journal_pending_path(log)}) {
        Os_result<int> fd = Open_regular_for_reading(path.Text(), nullptr, true);
        if (!fd.Ok() && fd.Error().code == ENOENT) continue;  // nothing of this process's in it
        Os_error failed = fd.Ok() ? Os_error() : fd.Error();
        if (fd.Ok()) {
            if (kx_os::Fdatasync(fd.Value()) != 0) failed = Os_error_now("fdatasync", path.Text());
            kx_os::Close(fd.Value());
        }
        if (failed.Failed()) {
            error = Not_written(failed);
            return false;
        }
    }
    return true;
}

// The lines an earlier writer left in the pending file, taken while the
// log's lock is held: the pending file's lock is tried once, never waited
// for (a writer holding it lets it go at once, and its lines come with a
// later flush). `fd` keeps that lock until they are on the disk in the log.
struct Pending_take {
    int fd = -1;
    Pending_content content;
    std::string side;  // where the records that are none went
};

Pending_take Take_pending(const Str& log) {
    const Str pending = Journal_pending_path(log);
    Pending_take t;
    struct stat st {};
    if (kx_os::Fstatat(AT_FDCWD, pending, &st, AT_SYMLINK_NOFOLLOW) != 0) return t;
    if (!S_ISREG(st.st_mode)) {
        Note_pending_no_file(pending, No_file_reason(pending));
        return t;
    }
    Os_error ignored;
    if (st.st_size <= 0 || (t.fd = Open_locked_log(pending, 0, ignored)) < 0) return t;
    const int64_t size = File_size(t.fd);
    Os_result<std::string> aside = std::string();
    std::string text;
    if (size > kPending_take_in_max) {
        // Read whole, a file this big (or a sparse one) would exhaust the memory at every start.
        Os_error big{EFBIG, "read", pending.Text()};
        big.reason = "it holds " + std::to_string(size) + " bytes, more than the journal takes in";
        aside = big;
    } else {
        text.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
        if (size <= 0 || kx_os::Pread(t.fd, text.data(), text.size(), 0) != ssize_t(text.size())) {
            aside = Os_error_now("read", pending.Text());
        } else {
            t.content = Parse_pending(text);
            if (t.content.set_aside_count > 0) aside = Set_aside(pending, t.content.set_aside);
        }
    }
    if (!aside.Ok()) {
        // Kept whole where it is, and tried again by the next flush.
        Data_file_problem_note(pending.View(), "The journal's pending file can't be taken in (" + aside.Error().Text() +
                                                   "). Its lines wait in it; the file is left as it is.");
        kx_os::Close(t.fd);
        return Pending_take();
    }
    t.side = aside.Value();
    return t;
}

// The lines are in the log: the pending file is emptied (and its lock let go).
void Pending_taken(Pending_take& t, const Str& log, bool ok) {
    if (t.fd < 0) return;
    const Str pending = Journal_pending_path(log);
    if (!ok) {
        if (!t.side.empty()) (void)kx_os::Unlink(t.side);  // its records are still in the pending file
    } else if (kx_os::Ftruncate(t.fd, 0) == 0) {
        (void)kx_os::Fdatasync(t.fd);  // not on the disk: taken in once more after a crash
        if (t.content.set_aside_count > 0)
            Data_file_problem_note(pending.View(),
                                   std::to_string(t.content.set_aside_count) +
                                       (t.content.set_aside_count == 1 ? " record" : " records") +
                                       " of the journal's pending file could not be taken in: cut short by a crash, "
                                       "or damaged. They are kept in " +
                                       t.side + "; the others went into the journal.");
    }
    kx_os::Close(t.fd);
    t.fd = -1;
}

// The lines and index records of `lists`, the first line at `log_size`; a
// partial line a flush that died left at the log's end is ended first, so
// every recorded line starts at a line start.
void Lines_and_records(int log_fd, int64_t log_size, const std::vector<const std::vector<Journal_value>*>& lists,
                       std::string& lines, std::string& records) {
    if (log_size > 0) {
        char last = '\n';
        if (kx_os::Pread(log_fd, &last, 1, log_size - 1) == 1 && last != '\n') lines = "\r\n";
    }
    for (const std::vector<Journal_value>* list : lists) {
        for (const Journal_value& v : *list) {
            const St_journal_item item = Item_of(v);
            const std::string line = Journal_line(item);
            Put_u32(records, static_cast<uint32_t>(log_size + int64_t(lines.size())));
            Put_u32(records, static_cast<uint32_t>(line.size()));
            Put_u32(records, static_cast<uint32_t>(C_Journal_writer::Check_value(line, 32)));
            Put_u32(records, static_cast<uint32_t>(Journal_seconds_since_2000(item.Time)));
            lines += line;
        }
    }
}

// The log, locked, and its size, past a switch of the pair when it has grown
// too big; or the pending file while the log stays held.
Taken_file Take_log(const Str& log, int64_t wait_ms, const Journal_wait* wait, bool to_pending, std::string& error,
                    int64_t& log_size) {
    for (int switches = 0;; ++switches) {
        Taken_file t;
        if (to_pending) {
            t = Take_journal(log, wait_ms, wait, error);
        } else {
            // A sync alone never waits: Sync_only needs no lock.
            Os_error why;
            bool held = false;
            t.fd = Open_locked_log(log, wait_ms, why, &held);
            if (t.fd < 0) error = held ? std::string() : Not_written(why);
            if (t.fd < 0 && held) t.pending = true;  // told to the caller: sync alone
        }
        if (t.fd < 0 || t.pending) return t;
        log_size = File_size(t.fd);
        if (log_size <= kJournal_switch_size || switches > 0) return t;
        Switch_files(log, error);
        kx_os::Close(t.fd);
    }
}

}  // namespace

Str Journal_pending_path(const Str& log_path) { return Replace_suffix(log_path, ".log", ".pending"); }

bool Journal_append(const std::string& log_path, const std::vector<Journal_value>& items, int64_t lock_wait_ms,
                    std::string& error, bool sync, const Journal_wait* wait, bool* stayed) {
    if (stayed != nullptr) *stayed = false;
    if (items.empty() && !sync) return true;
    const Str log(log_path);
    int64_t log_size = -1;
    const Taken_file taken = Take_log(log, lock_wait_ms, wait, !items.empty(), error, log_size);
    if (taken.fd < 0 && taken.pending) return Sync_only(log, error);
    if (taken.fd < 0) return false;
    if (taken.pending) return Append_pending(taken.fd, log, items, error, sync, stayed);
    const int log_fd = taken.fd;
    const Str index = Journal_index_path(log);
    Os_result<int> index_open = log_size < 0 ? Os_result<int>(Os_error_now("fstat", log_path)) : Open_for_writing(index);
    if (!index_open.Ok()) {
        error = Not_written(index_open.Error());
        kx_os::Close(log_fd);
        return false;
    }
    const int index_fd = index_open.Value();
    const int64_t index_size = Repair_index(index_fd, log_size);
    Os_error failed;
    if (index_size < 0) failed = Os_error_now("read", index.Text());

    // Lines left pending by a writer that found the log locked come first:
    // they are older than these. They leave the pending file only once they
    // are on the disk here (a crash in between writes them twice, never none).
    Pending_take pending;
    if (!failed.Failed()) pending = Take_pending(log);
    if (pending.fd >= 0) sync = true;
    std::string lines, records;
    Lines_and_records(log_fd, log_size, {&pending.content.lines, &items}, lines, records);
    // Lines first, then their records: a crash in between leaves lines no
    // record points at, never a record pointing at bytes not yet written.
    // Readers take no lock: a record they find points at its whole line.
    if (failed.Failed()) {
    } else if (!Pwrite_all(log_fd, lines, log_size)) {
        failed = Os_error_now("write", log_path);
    } else if (!Pwrite_all(index_fd, records, index_size)) {
        failed = Os_error_now("write", index.Text());
    }
    if (failed.Failed() && index_size >= 0) {
        // Take back what this flush wrote, so the kept queue isn't recorded twice.
        (void)kx_os::Ftruncate(index_fd, index_size);  // best effort: the next flush repairs a tail
        (void)kx_os::Ftruncate(log_fd, log_size);
    }
    // The syncs come after the lock is let go: another writer appends
    // meanwhile, and a sync puts its lines on the disk too.
    (void)kx_os::Flock(log_fd, LOCK_UN);
    if (!failed.Failed() && sync) {
        if (kx_os::Fdatasync(log_fd) != 0)
            failed = Os_error_now("fdatasync", log_path);
        else if (kx_os::Fdatasync(index_fd) != 0)
            failed = Os_error_now("fdatasync", index.Text());
        if (failed.Failed() && !Take_back(log_fd, log_size, log_size + int64_t(lines.size()), index_fd, index_size,
                                          index_size + int64_t(records.size())) && stayed != nullptr)
            *stayed = true;
    }
    if (failed.Failed()) error = Not_written(failed);
    Pending_taken(pending, log, !failed.Failed());
    kx_os::Close(index_fd);
    kx_os::Close(log_fd);
    return !failed.Failed();
}

bool Journal_pending_exists(const std::string& log_path) {
    struct stat st {};
    return kx_os::Fstatat(AT_FDCWD, Journal_pending_path(Str(log_path)), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && st.st_size > 0;
}

void Journal_note_link(const Str& path) {
    Data_file_problem_note(path.View(), std::string(kJournal_subject) +
                                            " can't be written (it is a link, not a file). Nothing is written to it; "
                                            "the file is left as it is.");
}

bool Journal_files_linked(const Str& log_path) {
    bool linked = false;
    for (const Str& path : {log_path, Journal_index_path(log_path), Journal_pending_path(log_path)}) {
        struct stat st {};
        if (kx_os::Fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) continue;
        // The pending file's own note comes from the start's take-in.
        if (path != Journal_pending_path(log_path)) Journal_note_link(path);
        linked = true;
    }
    return linked;
}

void Journal_take_in_at_start(const std::string& log_path) {
    const Str log(log_path);
    for (const Str& path : {log, Journal_index_path(log)}) {
        struct stat own {};
        // A link is told as the window tells it, without following it (it may lead onto a mount that hangs).
        if (kx_os::Fstatat(AT_FDCWD, path, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode)) {
            Journal_note_link(path);
            continue;
        }
        const std::string why = No_file_reason(path);
        if (why.empty()) continue;
        else  // worded as the view tells it, so that the two make one message
            Data_file_unreadable_note(path.Text(), kJournal_subject, kJournal_instead);
    }
    const Str pending = Journal_pending_path(log);
    const std::string why = No_file_reason(pending);
    if (!why.empty()) return Note_pending_no_file(pending, why);
    std::string error;
    if (Journal_pending_exists(log_path)) (void)Journal_append(log_path, {}, 1000, error, true);
}
