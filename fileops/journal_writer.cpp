#include "fileops/journal_writer.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <thread>

#include "base/files/fs_helpers.h"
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

// The descriptor of the log, opened and locked exclusively, still the file at
// the log's path (a writer that switched the pair while we waited moved the
// one we locked aside). -1 when it can't be opened or stays locked;
// `held` (when given) says whether another writer's lock was the cause.
int Open_locked_log(const Str& log, int64_t wait_ms, bool* held = nullptr) {
    if (held != nullptr) *held = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = kx_os::Open(log, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) return -1;
        bool locked = false;
        for (int64_t waited = 0;; waited += 10) {
            if (kx_os::Flock(fd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            if (waited >= wait_ms) {
                if (held != nullptr) *held = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!locked) {
            kx_os::Close(fd);
            return -1;
        }
        struct stat held {}, named {};
        if (kx_os::Fstat(fd, &held) == 0 && kx_os::Fstatat(AT_FDCWD, log, &named, 0) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return fd;
        kx_os::Close(fd);  // moved aside meanwhile: take the new file at the path
    }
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

void C_Journal_writer::Release_fields() {
    Items.Clear();
    QX9_object::Release_fields();
}

void C_Journal_writer::Queue(Journal_kind kind, const Str& source, const Str& destination) {
    if (Is_null_object()) return;
    St_journal_item item;
    item.Time = Date_time_now();
    item.Kind = kind;
    item.Source = source;
    item.Destination = destination;
    Items.Append(item);
}

Str C_Journal_writer::Get_log_path() {
    if (!Log_path.Empty()) return Log_path;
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

// A line of the pending file: the index's seconds, a tab, the log line.
std::string Pending_line(const Journal_value& v) {
    return std::to_string(Journal_seconds_since_2000(v.time)) + "\t" + Journal_line(Item_of(v));
}

// Lines that found the log locked past the wait go to the pending file, under
// its own lock (held only for one append or one take-in), so none is lost
// while another process keeps the log.
bool Append_pending(const Str& log, const std::vector<Journal_value>& items, int64_t wait_ms, std::string& error,
                    bool sync) {
    const Str pending = Journal_pending_path(log);
    const int fd = Open_locked_log(pending, wait_ms);
    if (fd < 0) return false;
    const int64_t size = File_size(fd);
    std::string bytes;
    // A record torn by a crash is ended: the next one starts a line of its own.
    if (size > 0) {
        char last = '\n';
        if (kx_os::Pread(fd, &last, 1, size - 1) == 1 && last != '\n') bytes = "\n";
    }
    for (const Journal_value& v : items) bytes += Pending_line(v);
    const bool ok = size >= 0 && Pwrite_all(fd, bytes, size) && (!sync || kx_os::Fdatasync(fd) == 0);
    if (!ok) {
        error = "Can not write the journal: " + Os_error_now("write", pending.Text()).Text();
        if (size >= 0) (void)kx_os::Ftruncate(fd, size);  // best effort: a torn record is skipped when taken in
    }
    kx_os::Close(fd);
    return ok;
}

// The pending file's records, oldest first; a torn one (no line end) is left out.
std::vector<Journal_value> Parse_pending(std::string_view text) {
    std::vector<Journal_value> out;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) break;
        const std::string_view rec = text.substr(0, end + 1);
        text.remove_prefix(end + 1);
        const size_t tab = rec.find('\t');
        if (tab == std::string_view::npos || tab == 0) continue;
        char* stop = nullptr;
        const std::string seconds(rec.substr(0, tab));
        const long long s = std::strtoll(seconds.c_str(), &stop, 10);
        if (stop == nullptr || *stop != '\0') continue;
        const St_journal_item item = Journal_parse_line(rec.substr(tab + 1));
        Journal_value v = Value_of(item);
        v.time = Journal_time_from_seconds(s);
        out.push_back(std::move(v));
    }
    return out;
}

}  // namespace

Str Journal_pending_path(const Str& log_path) { return Replace_suffix(log_path, ".log", ".pending"); }

bool Journal_append(const std::string& log_path, const std::vector<Journal_value>& items, int64_t lock_wait_ms,
                    std::string& error, bool sync) {
    if (items.empty() && !sync) return true;
    const Str log(log_path);
    bool held = false;
    int log_fd = Open_locked_log(log, lock_wait_ms, &held);
    if (log_fd < 0 && held) {
        if (!items.empty()) return Append_pending(log, items, lock_wait_ms, error, sync);
        // A sync alone needs no lock: what this process wrote before is in these files.
        bool ok = true;
        for (const Str& path : {log, Journal_index_path(log), Journal_pending_path(log)}) {
            const int fd = kx_os::Open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0 && errno == ENOENT) continue;  // nothing of this process's in it
            ok = fd >= 0 && kx_os::Fdatasync(fd) == 0 && ok;
            if (fd >= 0) kx_os::Close(fd);
        }
        return ok;
    }
    if (log_fd < 0) return false;
    int64_t log_size = File_size(log_fd);
    if (log_size > kJournal_switch_size) {
        Switch_files(log, error);
        kx_os::Close(log_fd);
        log_fd = Open_locked_log(log, lock_wait_ms);
        if (log_fd < 0) return false;
        log_size = File_size(log_fd);
    }
    const Str index = Journal_index_path(log);
    const int index_fd = log_size < 0 ? -1 : kx_os::Open(index, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (index_fd < 0) {
        kx_os::Close(log_fd);
        return false;
    }
    const int64_t index_size = Repair_index(index_fd, log_size);

    // Lines left pending by a writer that found the log locked come first:
    // they are older than these. They leave the pending file only once they
    // are on the disk here (a crash in between writes them twice, never none).
    std::vector<Journal_value> taken;
    int pending_fd = -1;
    {
        const Str pending = Journal_pending_path(log);
        struct stat st {};
        if (kx_os::Fstatat(AT_FDCWD, pending, &st, 0) == 0 && st.st_size > 0 &&
            (pending_fd = Open_locked_log(pending, lock_wait_ms)) >= 0) {
            const int64_t size = File_size(pending_fd);
            std::string text(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
            if (size <= 0 || kx_os::Pread(pending_fd, text.data(), text.size(), 0) != ssize_t(text.size())) {
                kx_os::Close(pending_fd);
                pending_fd = -1;
            } else {
                taken = Parse_pending(text);
                sync = true;
            }
        }
    }

    std::string lines, records;
    // A flush that died mid-line left a partial line that no record points
    // at; end it, so every recorded line starts at a line start.
    if (log_size > 0) {
        char last = '\n';
        if (kx_os::Pread(log_fd, &last, 1, log_size - 1) == 1 && last != '\n') lines = "\r\n";
    }
    const std::vector<Journal_value>* const lists[] = {&taken, &items};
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
    // Lines first, then their records: a crash in between leaves lines no
    // record points at, never a record pointing at bytes not yet written.
    const bool ok = index_size >= 0 && Pwrite_all(log_fd, lines, log_size) &&
                    Pwrite_all(index_fd, records, index_size) &&
                    (!sync || (kx_os::Fdatasync(log_fd) == 0 && kx_os::Fdatasync(index_fd) == 0));
    if (!ok) {
        error = "Can not write the journal: " + Os_error_now("write", log_path).Text();
        // Take back what this flush wrote, so the kept queue isn't recorded twice.
        if (index_size >= 0) {
            (void)kx_os::Ftruncate(index_fd, index_size);  // best effort: the next flush repairs a tail
            (void)kx_os::Ftruncate(log_fd, log_size);
        }
    } else if (pending_fd >= 0 && kx_os::Ftruncate(pending_fd, 0) == 0) {
        (void)kx_os::Fdatasync(pending_fd);  // not on the disk: taken in once more after a crash
    }
    if (pending_fd >= 0) kx_os::Close(pending_fd);
    kx_os::Close(index_fd);
    kx_os::Close(log_fd);  // unlocks
    return ok;
}

bool Journal_pending_exists(const std::string& log_path) {
    struct stat st {};
    return kx_os::Fstatat(AT_FDCWD, Journal_pending_path(Str(log_path)), &st, 0) == 0 && st.st_size > 0;
}

bool C_Journal_writer::Flush() {
    if (Is_null_object() || Items.Count() == 0) return true;
    const Str log = Get_log_path();
    if (log.Empty()) return false;
    std::vector<Journal_value> values;
    values.reserve(static_cast<size_t>(Items.Count()));
    for (int64_t i = 0; i < Items.Count(); ++i) values.push_back(Value_of(Items.Get(i)));
    std::string error = Last_error.Text();  // a failed rename is told only when nothing else was
    const bool ok = Journal_append(log.Text(), values, Lock_wait_ms, error);
    if (error != Last_error.View()) Last_error = Str(error);
    if (ok) Items.Clear();
    return ok;
}
