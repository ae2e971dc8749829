#include "base/files/copy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/system/os_calls.h"

namespace {

enum class Data_way { Range, Send, Plain };

// A way that this pair of files (or the kernel) does not offer at all, as
// opposed to a failure of one of the files.
bool Not_offered(int e) {
    return e == EXDEV || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == ENOTSUP || e == EBADF ||
           e == ETXTBSY || e == EPERM;
}

bool Target_full(int e) { return e == ENOSPC || e == EDQUOT || e == EFBIG; }

// One step by reads and writes; the failing side is the one that says so.
Os_result<int64_t> Plain_copy_step(int in, int out, int64_t at, int64_t n, const std::string& src,
                              const std::string& dst) {
    static constexpr int64_t kChunk = 1 << 20;
    thread_local std::string buf;
    if (buf.size() < static_cast<size_t>(kChunk)) buf.resize(kChunk);
    const size_t want = static_cast<size_t>(std::min(n, kChunk));
    ssize_t got;
    do got = kx_os::Pread(in, buf.data(), want, at);
    while (got < 0 && errno == EINTR);
    if (got < 0) return Os_error_now("read", src);
    size_t done = 0;
    while (done < static_cast<size_t>(got)) {
        const ssize_t w = kx_os::Pwrite(out, buf.data() + done, static_cast<size_t>(got) - done,
                                        static_cast<off_t>(at + static_cast<int64_t>(done)));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return Os_error_now("write", dst);
        if (w == 0) return Os_error{ENOSPC, "write", dst};
        done += static_cast<size_t>(w);
    }
    return static_cast<int64_t>(got);
}

Os_result<int64_t> Copy_step(Data_way& way, int in, int out, int64_t at, int64_t n, const std::string& src,
                        const std::string& dst) {
    if (way == Data_way::Range) {
        for (;;) {
            off_t a = at, b = at;
            const ssize_t m = kx_os::Copy_file_range(in, &a, out, &b, static_cast<size_t>(n), 0);
            if (m >= 0) return static_cast<int64_t>(m);
            if (errno == EINTR) continue;
            if (Target_full(errno)) return Os_error_now("write", dst);
            if (Not_offered(errno)) way = Data_way::Send;
            break;
        }
        // Failed on one side: reads and writes say which.
        if (way == Data_way::Range) return Plain_copy_step(in, out, at, n, src, dst);
    }
    if (way == Data_way::Send) {
        for (;;) {
            off_t a = at;
            const ssize_t m = kx_os::Sendfile(out, at, in, &a, static_cast<size_t>(n));
            if (m >= 0) return static_cast<int64_t>(m);
            if (errno == EINTR) continue;
            if (Target_full(errno)) return Os_error_now("write", dst);
            if (Not_offered(errno)) way = Data_way::Plain;
            break;
        }
    }
    return Plain_copy_step(in, out, at, n, src, dst);
}

bool Counts_when_refused(const char* name) {
    return std::strncmp(name, "user.", 5) == 0 || std::strncmp(name, "system.posix_acl_", 17) == 0;
}

// A list or value of the size the system asks, read again while it grows.
template <class Call>
ssize_t Read_grown(std::string& buf, Call call) {
    for (int tries = 0; tries < 8; ++tries) {
        const ssize_t n = call(buf.data(), buf.size());
        if (n >= 0) return n;
        if (errno != ERANGE) return -1;
        const ssize_t need = call(nullptr, 0);
        if (need < 0) return -1;
        buf.resize(static_cast<size_t>(need) + 64);
    }
    errno = ERANGE;
    return -1;
}

// Mode bits a copy may carry: set-ID bits only where owner (group) were kept.
mode_t Mode_kept(const struct statx& src, const struct stat& now) {
    mode_t mode = src.stx_mode & 07777;
    if (now.st_uid != src.stx_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (now.st_gid != src.stx_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    return mode;
}

}  // namespace

std::string Attribute_outcome::Text() const {
    std::string names;
    for (const std::string& n : refused) {
        if (!names.empty()) names += ", ";
        names += n.empty() ? std::string("the source's attribute list") : n;
    }
    std::string why = error.Text();
    const size_t colon = why.find(": ");
    if (colon != std::string::npos) why = why.substr(colon + 2);  // the path is the problem's own line
    return names + " not kept: " + why;
}

Os_result<int64_t> Copy_file_data(int in, int out, const std::string& src, const std::string& dst,
                                  const File_copy_steps& steps) {
    int64_t at = std::max<int64_t>(steps.from, 0);
    const int64_t block = steps.block > 0 ? steps.block : int64_t{8} << 20;
    if (steps.clone && at == 0) {
        // Shared blocks: the copy takes no room and no time (btrfs, xfs).
        if (kx_os::Ficlone(out, in) == 0) {
            struct stat st {};
            if (kx_os::Fstat(out, &st) != 0) return Os_error_now("write", dst);
            if (steps.go_on && !steps.go_on(st.st_size)) return Os_error{ECANCELED, "copy", dst};
            return static_cast<int64_t>(st.st_size);
        }
        if (Target_full(errno)) return Os_error_now("write", dst);
    }
    // Written back in pieces of this size: one call per piece, and the disk
    // is kept busy from the first piece on.
    constexpr int64_t kWrite_behind = int64_t{8} << 20;
    int64_t kicked = at;
    if (steps.write_behind) (void)kx_os::Fadvise(in, at, 0, POSIX_FADV_SEQUENTIAL);  // a hint only
    Data_way way = Data_way::Range;
    for (;;) {
        Os_result<int64_t> n = Copy_step(way, in, out, at, block, src, dst);
        if (!n.Ok()) return n.Error();
        if (n.Value() == 0) return at;
        at += n.Value();
        if (steps.write_behind && at - kicked >= kWrite_behind) {
            (void)kx_os::Start_writeback(out, kicked, at - kicked);  // the final sync makes it durable
            kicked = at;
        }
        if (steps.go_on && !steps.go_on(n.Value())) return Os_error{ECANCELED, "copy", dst};
    }
}

Attribute_outcome Copy_attributes_fd(int in, int out) {
    Attribute_outcome o;
    auto refuse = [&o](const std::string& name, const Os_error& e) {
        if (o.refused.empty()) o.error = e;
        o.refused.push_back(name);
    };
    std::string names(1024, '\0');
    const ssize_t n = Read_grown(names, [in](char* b, size_t s) { return kx_os::Flistxattr(in, b, s); });
    if (n < 0) {
        // A source file system without attributes has none to keep.
        if (errno != ENOTSUP && errno != EOPNOTSUPP) refuse("", Os_error_now("listxattr", ""));
        return o;
    }
    std::string value(256, '\0');
    for (size_t at = 0; at < static_cast<size_t>(n);) {
        const char* name = names.data() + at;
        const size_t len = strnlen(name, static_cast<size_t>(n) - at);
        at += len + 1;
        if (len == 0) continue;
        const ssize_t v = Read_grown(value, [in, name](char* b, size_t s) { return kx_os::Fgetxattr(in, name, b, s); });
        if (v < 0) {
            if (errno == ENODATA) continue;  // removed meanwhile
            if (Counts_when_refused(name)) refuse(name, Os_error_now("getxattr", ""));
            continue;
        }
        if (kx_os::Fsetxattr(out, name, value.data(), static_cast<size_t>(v), 0) != 0 && Counts_when_refused(name))
            refuse(name, Os_error_now("setxattr", ""));
    }
    return o;
}

Os_status Keep_everything_fd(int in, int out, const struct statx& st, const std::string& dst,
                             Attribute_outcome& attributes) {
    // Only root may give files away: a refusal keeps us as the owner.
    const bool given = kx_os::Fchown(out, st.stx_uid, st.stx_gid) == 0;
    if (!given) (void)kx_os::Fchown(out, static_cast<uid_t>(-1), st.stx_gid);
    attributes = Copy_attributes_fd(in, out);
    // The owner it has now: the source's when it was given, else as the system left it.
    struct stat now {};
    now.st_uid = st.stx_uid;
    now.st_gid = st.stx_gid;
    if (!given && kx_os::Fstat(out, &now) != 0) return Os_error_now("stat", dst);
    if (kx_os::Fchmod(out, Mode_kept(st, now)) != 0) return Os_error_now("chmod", dst);
    const struct timespec ts[2] = {{st.stx_atime.tv_sec, st.stx_atime.tv_nsec},
                                   {st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec}};
    if (kx_os::Futimens(out, ts) != 0) return Os_error_now("utimens", dst);
    return Os_ok();
}
