#include "base/files/fs_helpers.h"

#include <fcntl.h>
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

Entry_walk Entry_walk_no_follow(const std::string& path, struct stat* out) {
    if (path.empty() || path[0] != '/') return Entry_walk::kMissing;
    struct stat st {};
    if (kx_os::Fstatat(AT_FDCWD, "/", &st, AT_SYMLINK_NOFOLLOW) != 0) return Entry_walk::kMissing;
    for (size_t at = 1; at < path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) {
            // The entry before this one was a link: a name below it lies where the link leads.
            if (S_ISLNK(st.st_mode)) return Entry_walk::kLink_on_path;
            if (!S_ISDIR(st.st_mode)) return Entry_walk::kMissing;
            if (kx_os::Fstatat(AT_FDCWD, path.substr(0, end), &st, AT_SYMLINK_NOFOLLOW) != 0) return Entry_walk::kMissing;
        }
        at = end + 1;
    }
    if (out) *out = st;
    return Entry_walk::kFound;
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

bool Folder_reached_no_follow(const std::string& folder) {
    if (May_block(folder)) return false;
    struct stat st {};
    return Entry_walk_no_follow(folder, &st) == Entry_walk::kFound && S_ISDIR(st.st_mode);
}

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
