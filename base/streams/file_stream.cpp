#include "base/streams/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "runtime/exceptions.h"

KX_DEFINE(C_File_stream)

struct File_entry {
    int fd = -1;
    int64_t pos = 0;
    bool seekable = true;  // pread/pwrite work (not a pipe or a tty)
    // A file whose size reads 0 though it holds bytes (/proc, /sys): its
    // content as read at the open, served from here.
    bool from_snapshot = false;
    std::string snapshot;
    // A read-only stream (others may not write meanwhile) reads ahead in
    // blocks: the bytes of the file at [cache_at, cache_at + cache.size()).
    // Small reads (a line reader's look-ahead) then cost no system call each.
    bool cached_reads = false;
    std::string cache;
    int64_t cache_at = 0;
    ~File_entry() {
        if (fd >= 0) kx_os::Close(fd);
    }
};

namespace {

constexpr const char* kError_class = "File_stream_error";

// The per-thread file table: slot 0 holds a placeholder so handles start at 1.
struct File_stream_table {
    int64_t id = 0;
    std::vector<std::unique_ptr<File_entry>> slots;
};

std::atomic<int64_t> g_next_table_id{1};
thread_local std::unique_ptr<File_stream_table> t_table;

File_stream_table& Table() {
    if (!t_table) {
        t_table = std::make_unique<File_stream_table>();
        t_table->id = g_next_table_id.fetch_add(1);
    }
    if (t_table->slots.empty()) t_table->slots.push_back(std::make_unique<File_entry>());
    return *t_table;
}

int64_t Take_slot(File_stream_table& t, std::unique_ptr<File_entry> entry) {
    for (size_t i = 1; i < t.slots.size(); ++i) {
        if (!t.slots[i]) {
            t.slots[i] = std::move(entry);
            return static_cast<int64_t>(i);
        }
    }
    t.slots.push_back(std::move(entry));
    return static_cast<int64_t>(t.slots.size() - 1);
}

// Sharing, kept as read locks on two bytes far past any data: one held by
// every opener with write access, one by every opener that refuses to share
// writing. Open file description locks are per open, so two streams of this
// process see each other as two Windows handles would.
constexpr off_t kLock_has_write = INT64_MAX - 1;
constexpr off_t kLock_denies_write = INT64_MAX - 2;

struct flock One_byte_lock(short type, off_t at) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return fl;
}

bool Lock_held_elsewhere(int fd, off_t at) {
    struct flock fl = One_byte_lock(F_WRLCK, at);
    // A file system without locks answers an error: then nothing is shared.
    if (kx_os::Fcntl_lock(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

void Lock_shared(int fd, off_t at) {
    struct flock fl = One_byte_lock(F_RDLCK, at);
    (void)kx_os::Fcntl_lock(fd, F_OFD_SETLK, &fl);  // unsupported: the open goes on unshared
}

// Held while an opener looks at the others' locks and takes its own, so that
// two openers can't both look before either has locked.
constexpr off_t kLock_gate = INT64_MAX - 3;

class Share_gate {
public:
    explicit Share_gate(int fd) : fd_(fd) {
        struct flock fl = One_byte_lock(F_WRLCK, kLock_gate);
        int r;
        while ((r = kx_os::Fcntl_lock(fd_, F_OFD_SETLKW, &fl)) != 0 && errno == EINTR) {
        }
        held_ = r == 0;  // a file system without locks: nothing to keep apart
    }
    ~Share_gate() {
        if (!held_) return;
        struct flock fl = One_byte_lock(F_UNLCK, kLock_gate);
        (void)kx_os::Fcntl_lock(fd_, F_OFD_SETLK, &fl);  // closing the file releases it too
    }
    Share_gate(const Share_gate&) = delete;
    Share_gate& operator=(const Share_gate&) = delete;

private:
    int fd_;
    bool held_ = false;
};

// Claims the share mode of the kind; false on a sharing violation. The look
// and the claim are one step under the gate.
bool Claim_share(int fd, int32_t kind) {
    const bool writes = kind == C_File_stream::kCreate || kind == C_File_stream::kUpdate;
    const bool denies_write = kind != C_File_stream::kRead_shared;
    Share_gate gate(fd);
    if (denies_write && Lock_held_elsewhere(fd, kLock_has_write)) return false;
    if (writes && Lock_held_elsewhere(fd, kLock_denies_write)) return false;
    if (writes) Lock_shared(fd, kLock_has_write);
    if (denies_write) Lock_shared(fd, kLock_denies_write);
    return true;
}

void Log_open_error(std::string_view path, std::string_view reason) {
    std::string msg = "Cannot open file \"";
    msg.append(path).append("\": ").append(reason);
    Error_log_add_line(kError_class, msg);
}

bool Is_write_kind(int32_t kind) { return kind == C_File_stream::kCreate || kind == C_File_stream::kUpdate; }

// The read kinds open only a regular file that exists; the write kinds
// create a missing one.
int Open_fd(const std::string& path, int32_t kind, std::string& reason) {
    if (!Is_write_kind(kind)) {
        Os_result<int> fd = Open_regular_for_reading(path);
        if (!fd.Ok()) reason = fd.Error().reason.empty() ? std::strerror(fd.Error().code) : fd.Error().reason;
        return fd.Ok() ? fd.Value() : -1;
    }
    // Non-blocking only for the open itself, so a FIFO cannot hang it.
    const int fd = kx_os::Open(path, O_CREAT | O_RDWR | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// A size of 0 from a regular file that still yields bytes: a file the system
// makes as it is read. It is read whole now, so that size and end are known.
bool Take_snapshot(File_entry& e, std::string& reason) {
    char probe;
    ssize_t n;
    while ((n = kx_os::Pread(e.fd, &probe, 1, 0)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return true;  // truly empty (or unreadable: the reads will say so)
    char buf[65536];
    for (off_t at = 0;;) {
        n = kx_os::Pread(e.fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        e.snapshot.append(buf, static_cast<size_t>(n));
        at += n;
    }
    e.from_snapshot = true;
    return true;
}

// Opens path with the kind's access and sharing; answers the handle or 0.
int64_t File_stream_open(std::string_view path, int32_t kind) {
    File_stream_table& table = Table();
    const std::string p(path);
    auto entry = std::make_unique<File_entry>();
    std::string reason;
    entry->fd = Open_fd(p, kind, reason);
    if (entry->fd < 0) {
        Log_open_error(path, reason);
        return 0;
    }
    if (!Claim_share(entry->fd, kind)) {
        Log_open_error(path, "the file is being used by another process");
        return 0;
    }
    struct stat st;
    const bool regular = kx_os::Fstat(entry->fd, &st) == 0 && S_ISREG(st.st_mode);
    // Truncated only once sharing allows it, so a refused open changes nothing;
    // an empty file is left alone (cutting it would only cost a write-back).
    if (kind == C_File_stream::kCreate && regular && st.st_size > 0 && kx_os::Ftruncate(entry->fd, 0) != 0) {
        Log_open_error(path, std::strerror(errno));
        return 0;
    }
    if (!Is_write_kind(kind) && st.st_size == 0 && !Take_snapshot(*entry, reason)) {
        Log_open_error(path, reason);
        return 0;
    }
    entry->seekable = ::lseek(entry->fd, 0, SEEK_CUR) >= 0;
    entry->cached_reads = kind == C_File_stream::kRead && regular;
    return Take_slot(table, std::move(entry));
}

int64_t File_size_of(const File_entry& e) {
    if (e.from_snapshot) return static_cast<int64_t>(e.snapshot.size());
    struct stat st;
    if (kx_os::Fstat(e.fd, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

Ref<C_File_stream> Open_kind(std::string_view path, int32_t kind) {
    auto s = Make<C_File_stream>();
    s->file_name = Str(path);
    s->kind = kind;
    s->created = kind == C_File_stream::kCreate;
    s->handle = File_stream_open(path, kind);
    s->owner_table = s->handle > 0 ? Table().id : 0;
    return s;
}

}  // namespace

int64_t File_stream_table_size() { return t_table ? static_cast<int64_t>(t_table->slots.size()) : 0; }

Ref<C_File_stream> C_File_stream::Open_read(std::string_view path) { return Open_kind(path, kRead); }
Ref<C_File_stream> C_File_stream::Open_read_shared(std::string_view path) { return Open_kind(path, kRead_shared); }
Ref<C_File_stream> C_File_stream::Open_write(std::string_view path, bool update) {
    return Open_kind(path, update ? kUpdate : kCreate);
}

// The entry only in the thread that opened the file: a handle means nothing
// in another thread's table.
File_entry* C_File_stream::Entry() {
    if (handle <= 0 || !t_table || t_table->id != owner_table) return nullptr;
    if (static_cast<uint64_t>(handle) >= t_table->slots.size()) return nullptr;
    return t_table->slots[static_cast<size_t>(handle)].get();
}

bool C_File_stream::Is_open() { return !Is_null_object() && !closed && Entry() != nullptr; }

void C_File_stream::Fail(std::string_view what, int error) {
    io_error = true;
    std::string msg(what);
    msg.append(" \"").append(file_name.View()).append("\": ").append(std::strerror(error));
    Error_log_add_line(kError_class, msg);
}

int64_t C_File_stream::Size() {
    KX_NULL_RETURN(0);
    File_entry* e = Entry();
    if (!e) return 0;
    return created ? e->pos : File_size_of(*e);
}

int64_t C_File_stream::Position() {
    KX_NULL_RETURN(0);
    File_entry* e = Entry();
    return e ? e->pos : 0;
}

void C_File_stream::Seek(int64_t position, int32_t origin) {
    KX_NULL_RETURN();
    C_Stream::Seek(position, origin);
    File_entry* e = Entry();
    if (closed || !e) return;
    const int64_t size = File_size_of(*e);
    const double base = origin == 1 ? static_cast<double>(e->pos) : origin == 2 ? static_cast<double>(size) : 0.0;
    const double target = base + static_cast<double>(position);
    // Reads and writes go through pread/pwrite at this position.
    e->pos = target <= 0 ? 0 : target >= static_cast<double>(size) ? size : static_cast<int64_t>(target);
}

bool C_File_stream::End_of_text() {
    KX_NULL_RETURN(true);
    if (closed || !Entry()) return true;
    return C_Stream::End_of_text();
}

void C_File_stream::Close() {
    KX_NULL_RETURN();
    if (!closed && Entry()) t_table->slots[static_cast<size_t>(handle)].reset();
    closed = true;
}

bool C_File_stream::Is_closed() {
    KX_NULL_RETURN(true);
    return closed || Position() < 0;
}

bool C_File_stream::Read_bytes(DynAByte& bytes, int64_t count) {
    KX_NULL_RETURN(false);
    File_entry* e = Entry();
    if (count <= 0 || !e || kind == kCreate || closed) return false;
    // A huge count must not allocate more than the file can deliver.
    const int64_t left = File_size_of(*e) - e->pos;
    count = std::min(count, std::max<int64_t>(left, 65536));
    bytes.Set_length(count);
    const int64_t got = Read_into(bytes);
    bytes.Set_length(got);
    return got >= 1;
}

namespace {

constexpr int64_t kRead_ahead = 65536;

// Up to `want` bytes at the entry's position from its read-ahead block,
// refilled when it doesn't hold them; answers the count, 0 at the end, -1 on
// a failed read (errno set).
int64_t Read_cached(File_entry& e, uint8_t* out, int64_t want) {
    const auto available = [&e] {
        const int64_t end = e.cache_at + static_cast<int64_t>(e.cache.size());
        return e.pos >= e.cache_at && e.pos < end ? end - e.pos : 0;
    };
    if (available() < want) {
        e.cache.resize(static_cast<size_t>(kRead_ahead));
        ssize_t r;
        while ((r = kx_os::Pread(e.fd, e.cache.data(), e.cache.size(), static_cast<off_t>(e.pos))) < 0 && errno == EINTR) {
        }
        if (r < 0) {
            const int saved = errno;
            e.cache.clear();
            errno = saved;
            return -1;
        }
        e.cache.resize(static_cast<size_t>(r));
        e.cache_at = e.pos;
    }
    const int64_t n = std::min(want, available());
    if (n > 0) std::memcpy(out, e.cache.data() + (e.pos - e.cache_at), static_cast<size_t>(n));
    return n;
}

}  // namespace

int64_t C_File_stream::Read_into(DynAByte target) {
    KX_NULL_RETURN(0);
    File_entry* e = Entry();
    const int64_t want = target.Count();
    if (closed || !e || want <= 0) return 0;
    uint8_t* out = target.Raw_data();
    int64_t got = 0;
    if (e->from_snapshot) {
        const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(e->snapshot.size()) - e->pos);
        got = std::min(want, left);
        if (got > 0) std::memcpy(out, e->snapshot.data() + e->pos, static_cast<size_t>(got));
        e->pos += got;
    }
    // A large read goes straight to the file; a small one through the read-ahead block.
    const bool cached = e->cached_reads && e->seekable && want < kRead_ahead;
    while (got < want && !e->from_snapshot) {
        const size_t n = static_cast<size_t>(want - got);
        const int64_t r = cached        ? Read_cached(*e, out + got, want - got)
                          : e->seekable ? kx_os::Pread(e->fd, out + got, n, static_cast<off_t>(e->pos))
                                        : kx_os::Read(e->fd, out + got, n);
        if (r < 0 && errno == EINTR && !cached) continue;
        if (r < 0) {
            Fail("Cannot read", errno);
            break;
        }
        if (r == 0) break;
        got += r;
        e->pos += r;
    }
    if (got < want) std::memset(out + got, 0, static_cast<size_t>(want - got));
    return got;
}

int64_t C_File_stream::Write_bytes(const DynAByte& bytes) {
    KX_NULL_RETURN(0);
    File_entry* e = Entry();
    const int64_t want = bytes.Count();
    if (closed || !e || want <= 0) return 0;
    const uint8_t* in = bytes.Raw_data();
    int64_t done = 0;
    while (done < want) {
        const size_t n = static_cast<size_t>(want - done);
        const ssize_t r = e->seekable ? kx_os::Pwrite(e->fd, in + done, n, static_cast<off_t>(e->pos))
                                      : kx_os::Write(e->fd, in + done, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            Fail("Cannot write", r < 0 ? errno : ENOSPC);
            break;
        }
        done += r;
        e->pos += r;
    }
    return done;
}

bool C_File_stream::Set_size(int64_t size) {
    if (Is_null_object()) return false;
    File_entry* e = Entry();
    if (closed || !e) return false;
    if (size < 0) size = 0;
    if (kx_os::Ftruncate(e->fd, static_cast<off_t>(size)) != 0) {
        Fail("Cannot set the size of", errno);
        return false;
    }
    e->pos = std::min(e->pos, size);
    return true;
}

void C_File_stream::Release_fields() {
    Close();
    handle = 0;
    file_name = Str();
    C_Stream::Release_fields();
}

// The same bytes as the buffered copy of the base (from the source's position
// to the end of the count or of the source), without passing them through
// this process. copy_file_range refuses some pairs (another file system on
// old kernels, special files, overlapping ranges of one file): the rest then
// goes through the buffered copy, which also reports a real failure.
void C_File_stream::Copy(const Ref<C_Stream>& source, int64_t count) {
    KX_NULL_RETURN();
    const Ref<C_File_stream> from = Ref_cast<C_File_stream>(source);
    File_entry* in = from.Is_null() ? nullptr : from->Entry();
    File_entry* out = Entry();
    if (count < 1 || !in || !out || closed || from->closed || !in->seekable || !out->seekable || in->from_snapshot) {
        C_Stream::Copy(source, count);
        return;
    }
    const int64_t start = from->Position(), size = from->Size();
    int64_t left = count < size - start ? count : size - start;
    while (left > 0) {
        off_t in_at = static_cast<off_t>(in->pos), out_at = static_cast<off_t>(out->pos);
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(left, int64_t{1} << 30));
        const ssize_t r = kx_os::Copy_file_range(in->fd, &in_at, out->fd, &out_at, chunk, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        in->pos += r;
        out->pos += r;
        left -= r;
    }
    if (left > 0) C_Stream::Copy(source, left);
}

int64_t C_File_stream::Peek_into(DynAByte target) {
    KX_NULL_RETURN(-1);
    File_entry* e = Entry();
    if (closed || !e || !e->seekable || kind == kCreate) return -1;
    const int64_t pos = e->pos;
    const int64_t got = Read_into(target);
    e->pos = pos;
    return got;
}

void C_File_stream::Skip_peeked(int64_t n) {
    KX_NULL_RETURN();
    if (File_entry* e = Entry(); e && !closed && n > 0) e->pos += n;
}
