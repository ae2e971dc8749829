#include "base/files/data_file_problems.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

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

}  // namespace

void Data_file_problem_note(std::string_view file, std::string_view what) {
    Notes& n = The_notes();
    std::lock_guard<std::mutex> l(n.m);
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
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? std::string() : std::strerror(errno);
    close(fd);
    return "its content could not be read";
}
