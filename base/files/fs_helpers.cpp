#include "base/files/fs_helpers.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/text/text_lines.h"

Os_status Write_all(int fd, std::string_view bytes, const std::string& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = kx_os::Write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Os_error_now("write", path);
        if (n == 0) return Os_error{ENOSPC, "write", path};  // a write that moves nothing would loop forever
        done += static_cast<size_t>(n);
    }
    return Os_ok();
}

Os_status Make_parent_folders(const std::string& path, mode_t mode) {
    const size_t last = path.find_last_not_of('/');
    if (last == std::string::npos) return Os_ok();
    const size_t end = path.rfind('/', last);
    if (end == std::string::npos || end == 0) return Os_ok();
    // Each prefix ending before a "/" is one folder of the chain.
    for (size_t at = path.find('/', 1); at != std::string::npos && at <= end; at = path.find('/', at + 1)) {
        if (path[at - 1] == '/') continue;  // "a//b"
        const std::string folder = path.substr(0, at);
        if (kx_os::Mkdir(folder, mode) == 0) continue;
        const Os_error err = Os_error_now("mkdir", folder);
        struct stat st;
        if (err.code == EEXIST && kx_os::Fstatat(AT_FDCWD, folder, &st, 0) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            return Os_error{ENOTDIR, "mkdir", folder};
        }
        return err;
    }
    return Os_ok();
}

Os_status Create_new_entry(const std::string& path, bool folder) {
    if (folder) {
        if (kx_os::Mkdir(path, 0777) != 0) return Os_error_now("mkdir", path);
        return Os_ok();
    }
    const int fd = kx_os::Open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return Os_error_now("open", path);
    // The file is made and empty: a failing close loses no data.
    kx_os::Close(fd);
    return Os_ok();
}

bool Is_same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (kx_os::Fstatat(AT_FDCWD, a, &sa, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (kx_os::Fstatat(AT_FDCWD, b, &sb, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool Entry_exists(const std::string& path) {
    struct stat st;
    return !path.empty() && kx_os::Fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

std::string Without_trailing_slashes(const std::string& path) {
    const size_t last = path.find_last_not_of('/');
    return last == std::string::npos ? std::string("/") : path.substr(0, last + 1);
}

// The walk where the kernel has no openat2: from "/", each folder held open
// while the next name is opened below it, none of them a link.
int Open_no_follow_by_parts(const std::string& path, int flags, mode_t mode) {
    int dir = kx_os::Open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    size_t at = path.find_first_not_of('/');
    if (at == std::string::npos) {
        // "/" itself, opened again as the caller asks.
        const int fd = kx_os::Openat(dir, ".", flags | O_CLOEXEC, mode);
        const int e = errno;
        kx_os::Close(dir);
        errno = e;
        return fd;
    }
    while (true) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string name = path.substr(at, end - at);
        const size_t next = path.find_first_not_of('/', end);
        if (next == std::string::npos) {
            const int fd = kx_os::Openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
            const int e = errno;
            kx_os::Close(dir);
            errno = e;
            return fd;
        }
        const int part = kx_os::Openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        const int e = errno;
        kx_os::Close(dir);
        if (part < 0) {
            errno = e;
            return -1;
        }
        struct stat st {};
        int refused = 0;
        if (kx_os::Fstat(part, &st) != 0) refused = errno;
        else if (S_ISLNK(st.st_mode)) refused = ELOOP;
        else if (!S_ISDIR(st.st_mode)) refused = ENOTDIR;
        if (refused != 0) {
            kx_os::Close(part);
            errno = refused;
            return -1;
        }
        dir = part;
        at = next;
    }
}

}  // namespace

int Open_no_follow(const std::string& path, int flags, mode_t mode) {
    if (path.empty() || path[0] != '/') {
        errno = ENOENT;
        return -1;
    }
    const std::string p = Without_trailing_slashes(path);
    // A rename elsewhere during the walk may make the kernel ask for another try.
    for (int tries = 0; tries < 8; ++tries) {
        const int fd = kx_os::Openat2(AT_FDCWD, p, flags | O_NOFOLLOW | O_CLOEXEC, mode,
                                      RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
        if (fd >= 0 || errno != EAGAIN) {
            // ENOSYS: a kernel without it; EPERM: a sandbox's call filter
            // older than it. A real refusal comes again from the walk by parts.
            if (fd < 0 && (errno == ENOSYS || errno == EPERM)) break;
            return fd;
        }
    }
    if (errno == EAGAIN) return -1;
    return Open_no_follow_by_parts(p, flags, mode);
}

int Open_parent_no_follow(const std::string& path, std::string& name) {
    const std::string p = path.empty() || path[0] != '/' ? std::string() : Without_trailing_slashes(path);
    const size_t slash = p.rfind('/');
    name = slash == std::string::npos ? std::string() : p.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    const int fd = Open_no_follow(slash == 0 ? std::string("/") : p.substr(0, slash), O_PATH);
    if (fd < 0) return -1;
    // The folder itself a link is a link on the way to the name.
    struct stat st {};
    const int refused = kx_os::Fstat(fd, &st) != 0 ? errno : S_ISLNK(st.st_mode) ? ELOOP : !S_ISDIR(st.st_mode) ? ENOTDIR : 0;
    if (refused == 0) return fd;
    kx_os::Close(fd);
    errno = refused;
    return -1;
}

Os_status Create_new_entry_no_follow(const std::string& path, bool folder) {
    std::string name;
    const int dir = Open_parent_no_follow(path, name);
    if (dir < 0) return Os_error_now("open", path);
    Os_status made = Os_ok();
    if (folder) {
        if (kx_os::Mkdirat(dir, name, 0777) != 0) made = Os_error_now("mkdir", path);
    } else {
        const int fd =
            kx_os::Openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) made = Os_error_now("open", path);
        else kx_os::Close(fd);  // made and empty: a failing close loses no data
    }
    kx_os::Close(dir);
    return made;
}

Entry_walk Entry_walk_no_follow(const std::string& path, struct stat* out) {
    if (path.empty() || path[0] != '/') return Entry_walk::kMissing;
    // One open that the kernel walks whole: what it answers lay on the path
    // at one moment, never beyond a link swapped in between two looks.
    const int fd = Open_no_follow(path, O_PATH);
    if (fd < 0) return errno == ELOOP ? Entry_walk::kLink_on_path : Entry_walk::kMissing;
    struct stat st {};
    const bool seen = kx_os::Fstat(fd, &st) == 0;
    kx_os::Close(fd);
    if (!seen) return Entry_walk::kMissing;
    if (out) *out = st;
    return Entry_walk::kFound;
}

Walked_fd::~Walked_fd() {
    if (fd_ >= 0) kx_os::Close(fd_);  // an O_PATH descriptor: nothing to flush
}

mode_t Walked_fd::Kind() const {
    struct stat st {};
    return fd_ >= 0 && kx_os::Fstat(fd_, &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

Walked_fd Folder_walked_no_follow(const std::string& path) {
    if (May_block(path)) return Walked_fd(-1);
    // O_DIRECTORY refuses a link at the end too: O_PATH | O_NOFOLLOW opens
    // the link itself, which is no folder.
    return Walked_fd(Open_no_follow(path, O_PATH | O_DIRECTORY));
}

bool Folder_may_be_there_no_follow(const std::string& path) {
    if (May_block(path)) return true;
    struct stat st {};
    switch (Entry_walk_no_follow(path, &st)) {
        case Entry_walk::kMissing: return false;
        case Entry_walk::kLink_on_path: return true;
        case Entry_walk::kFound: break;
    }
    return S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
}

bool Folder_reached_no_follow(const std::string& folder) { return Folder_walked_no_follow(folder).Ok(); }

Os_result<int> Open_regular_for_reading(const std::string& path, struct stat* out, bool no_follow) {
    auto not_regular = [&] {
        Os_error e{EINVAL, "open", path};
        e.reason = "not a regular file";
        return e;
    };
    struct stat before;
    if (kx_os::Fstatat(AT_FDCWD, path, &before, no_follow ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        return Os_error_now("open", path);
    if (!S_ISREG(before.st_mode)) return not_regular();
    // O_NONBLOCK has no effect on a regular file; it keeps the open from
    // hanging should a FIFO be put in its place between the look and the open.
    const int fd = kx_os::Open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (no_follow ? O_NOFOLLOW : 0));
    if (fd < 0) return Os_error_now("open", path);
    struct stat now;
    if (kx_os::Fstat(fd, &now) != 0) {
        const Os_error e = Os_error_now("fstat", path);
        kx_os::Close(fd);
        return e;
    }
    if (!S_ISREG(now.st_mode) || now.st_dev != before.st_dev || now.st_ino != before.st_ino) {
        kx_os::Close(fd);
        return not_regular();
    }
    if (out) *out = now;
    return fd;
}

std::string Read_small_file(const std::string& path, size_t limit) {
    const int fd = kx_os::Open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::string();
    std::string out = Read_fd_up_to(fd, limit);
    kx_os::Close(fd);
    return out;
}

std::string Read_fd_up_to(int fd, size_t limit) {
    std::string out;
    char buf[65536];
    while (out.size() < limit) {
        const ssize_t n = kx_os::Read(fd, buf, std::min(sizeof buf, limit - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.clear();  // part of a file would pass for the whole
            break;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

mode_t Current_umask() {
    const std::string status = Read_small_file("/proc/self/status", 1 << 16);
    const size_t at = status.find("Umask:");
    if (at == std::string::npos) return 022;
    return static_cast<mode_t>(std::strtol(status.c_str() + at + 6, nullptr, 8) & 0777);
}

std::unordered_set<std::string_view> Hidden_list_names(std::string_view list) {
    std::unordered_set<std::string_view> names;
    size_t at = 0;
    std::string_view line;
    while (Next_line(list, at, line))
        if (!line.empty()) names.insert(line);
    return names;
}
