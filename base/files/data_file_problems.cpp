/*
 * Keeps a process-wide record of data files that could not be used and words the messages about
 * them. Callers on different threads add notes under one mutex, and a single taker drains them.
 * Openers that fail come here with a path, which is examined afresh to find the reason, so the
 * text reflects the file's state at that moment and not the caller's errno.
 */
#include "base/files/data_file_problems.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"

namespace {

struct Notes {
    std::mutex m;
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<Data_file_problem> pending;
};

Notes& The_notes() {
    static Notes* n = new Notes();  // noted from jobs until the process ends
    return *n;
}

const char* Kind_name(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a folder";
    return "no regular file";
}

}  // namespace

void Data_file_problem_note(std::string_view file, std::string_view what) {
    Notes& n = The_notes();
    std::lock_guard<std::mutex> l(n.m);
    // `seen` outlives a take, which empties only `pending`: a pair already handed out is dropped
    // when it is noted again.
    if (!n.seen.emplace(std::string(file), std::string(what)).second) return;
    n.pending.push_back({std::string(file), std::string(what)});
}

std::vector<Data_file_problem> Data_file_problems_take() {
    Notes& n = The_notes();
    std::lock_guard<std::mutex> l(n.m);
    return std::exchange(n.pending, {});
}

std::string Data_file_problem_text(const Data_file_problem& p) { return p.file + "\n\n" + p.what; }

std::string Unreadable_reason(const std::string& file) {
    struct stat st {};
    if (kx_os::Fstatat(AT_FDCWD, file, &st, 0) != 0) {
        if (errno != ENOENT) return std::strerror(errno);
        // A dangling link is a missing file too: a save makes its target.
        return std::string();
    }
    if (!S_ISREG(st.st_mode)) {
        struct stat own {};
        // The first status followed the link, so `st` describes its target; only a second look
        // without following tells whether the path itself is a link.
        const bool link = kx_os::Fstatat(AT_FDCWD, file, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
        return std::string(link ? "it is a link to " : "it is ") + Kind_name(st.st_mode) + ", not a file";
    }
    // The path may have been replaced since the status look: O_NONBLOCK keeps a FIFO from holding
    // the open, O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = kx_os::Open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? std::string() : std::strerror(errno);
    kx_os::Close(fd);
    // The open succeeds here, so the caller's failure has no errno left to report.
    return "its content could not be read";
}

void Data_file_unreadable_note(const std::string& file, std::string_view subject, std::string_view instead) {
    const std::string why = Unreadable_reason(file);
    if (why.empty()) return;
    Data_file_problem_note(file, std::string(subject) + " can't be read (" + why + "). " + std::string(instead) +
                                     "; the file is left as it is.");
}

Os_result<int> Data_file_open(const std::string& file, std::string_view subject, std::string_view instead) {
    Os_result<int> fd = Open_regular_for_reading(file);
    // If the file vanishes before the reason is looked up, the reason is empty and nothing is
    // noted, though the caller still gets the first error.
    if (!fd.Ok() && fd.Error().code != ENOENT) Data_file_unreadable_note(file, subject, instead);
    return fd;
}

bool Data_file_oversized(const std::string& file) {
    struct stat st {};
    return kx_os::Fstatat(AT_FDCWD, file, &st, 0) == 0 && S_ISREG(st.st_mode) && st.st_size > kData_file_max_bytes;
}

bool Data_file_oversized_note(const std::string& file, std::string_view subject, std::string_view instead) {
    struct stat st {};
    if (kx_os::Fstatat(AT_FDCWD, file, &st, 0) != 0 || !S_ISREG(st.st_mode) || st.st_size <= kData_file_max_bytes)
        return false;
    // Rounded up, so a file one byte over 16 MB reads as 17 MB and not as the permitted 16.
    const int64_t mb = (static_cast<int64_t>(st.st_size) + (1 << 20) - 1) >> 20;
    Data_file_problem_note(file, std::string(subject) + " can't be read (it holds " + std::to_string(mb) +
                                     " MB, far more than Kestrel ever keeps in it). " + std::string(instead) +
                                     "; the file is left as it is.");
    return true;
}
