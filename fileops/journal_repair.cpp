#include "fileops/journal_repair.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "base/system/os_calls.h"
#include "fileops/journal_scan.h"
#include "fileops/journal_writer.h"

namespace {

constexpr std::string_view kMark_prefix = "Operations.run.";

std::mutex g_mark_lock;
std::string g_mark;  // this run's mark, "" none
int g_mark_fd = -1;  // holds its lock while the run lives

std::string Folder_of_log(const std::string& log) { return log.substr(0, log.rfind('/') + 1); }

std::string Bare(std::string_view p) {
    if (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
    return std::string(p);
}

// A mark's run, told by its lock alone: each run takes its mark's lock
// before the mark is at its name, so a free lock is a gone run's, whatever
// process has its pid now (a reboot hands pids out again).
enum class Mark_run { Live, Gone, None };

// Gone: `fd` holds the mark's lock, kept through its repair, so another
// start that lists it meanwhile finds it held. None: no run's mark (a link,
// a FIFO, a mark another start repaired and removed).
Mark_run Lock_mark(const std::string& mark, int& fd) {
    fd = kx_os::Open(mark, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return Mark_run::None;
    struct stat held {}, named {};
    if (kx_os::Fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
        kx_os::Close(fd);
        return Mark_run::None;
    }
    if (kx_os::Flock(fd, LOCK_EX | LOCK_NB) != 0) {
        kx_os::Close(fd);
        return Mark_run::Live;
    }
    if (kx_os::Fstatat(AT_FDCWD, mark, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
        kx_os::Close(fd);
        return Mark_run::None;
    }
    return Mark_run::Gone;
}

struct Index_id {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t count = 0;
    bool there = false;
};

Index_id Id_of(const Str& index) {
    Index_id id;
    struct stat st {};
    if (kx_os::Fstatat(AT_FDCWD, index, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return id;
    return {st.st_dev, st.st_ino, int64_t(st.st_size) / kJournal_record_size, true};
}

// The closing line of an open line whose act never came, or none.
bool Never_came(const St_journal_item& it, kx_journal::Act_state state, Journal_value& close) {
    if (it.Kind != Journal_kind::MOVE && it.Kind != Journal_kind::COPY) return false;
    const bool folder = it.Source.View().ends_with('/');
    const std::string src = Bare(it.Source.View()), dst = Bare(it.Destination.View());
    if (dst.empty()) return false;
    struct stat s {}, d {};
    const bool src_there = kx_os::Fstatat(AT_FDCWD, src, &s, AT_SYMLINK_NOFOLLOW) == 0;
    const bool dst_there = kx_os::Fstatat(AT_FDCWD, dst, &d, AT_SYMLINK_NOFOLLOW) == 0;
    bool never = false;
    if (it.Kind == Journal_kind::MOVE) {
        // A folder moved in part holds something in both places: that stands.
        if (folder || state == kx_journal::Act_state::In_part) never = src_there && !dst_there;
        else never = src_there && (!dst_there || s.st_dev != d.st_dev || s.st_ino != d.st_ino);
    } else {
        never = !dst_there || (!folder && src_there && S_ISREG(s.st_mode) && s.st_size != d.st_size);
    }
    if (!never) return false;
    close = Journal_value{Date_time_now(), it.Kind, it.Source.Text(), it.Destination.Text(),
                          it.Kind == Journal_kind::MOVE ? kJournal_not_moved : "NOT_COPIED"};
    return true;
}

// Closes the open lines written since `mark` said the log stood.
void Close_lines_since(const std::string& log, const std::string& text) {
    std::istringstream in(text);
    unsigned long long dev = 0, ino = 0;
    long long from = 0;
    if (!(in >> dev >> ino >> from) || from < 0) dev = ino = 0, from = 0;
    const Str cur_log(log), old_log = Journal_old_log_path(cur_log);
    const Index_id cur = Id_of(Journal_index_path(cur_log)), old = Id_of(Journal_index_path(old_log));
    const auto is = [&](const Index_id& id) { return id.there && id.dev == dev_t(dev) && id.ino == ino_t(ino); };
    struct Part {
        Str log;
        int64_t from, to;
    };
    std::vector<Part> parts;
    // The run's lines begin in the pair its mark names; a pair switched
    // twice since is gone, and both pairs kept are looked through.
    if (is(cur)) {
        parts.push_back({cur_log, from, cur.count});
    } else {
        if (old.there) parts.push_back({old_log, is(old) ? from : 0, old.count});
        parts.push_back({cur_log, 0, cur.count});
    }
    kx_journal::Scan_state s;
    s.no_writer = true;
    kx_journal::Scan_update u;
    std::vector<St_journal_item> items;
    int64_t base = 0;
    for (const Part& p : parts) {
        const int index_fd = kx_os::Open(Journal_index_path(p.log), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        const int log_fd = kx_os::Open(p.log, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        s.states.resize(size_t(base), kx_journal::Act_state::Hidden);
        items.resize(size_t(base));
        (void)kx_journal::Scan_pair(index_fd, log_fd, p.from, p.to, base - p.from, s, u, &items);
        if (index_fd >= 0) kx_os::Close(index_fd);
        if (log_fd >= 0) kx_os::Close(log_fd);
        base += p.to - p.from;
    }
    // The last line acting on each path (a deletion may join its paths with ";"):
    // a target renamed, moved or deleted later in the run is gone for that reason.
    std::unordered_map<std::string, int64_t> acted_on;
    for (size_t r = 0; r < items.size(); ++r) {
        std::string_view paths = items[r].Source.View();
        for (size_t at = 0; at <= paths.size();) {
            const size_t end = items[r].Kind == Journal_kind::DELETE ? std::min(paths.find(';', at), paths.size())
                                                                     : paths.size();
            if (end > at) acted_on[Bare(paths.substr(at, end - at))] = int64_t(r);
            at = end + 1;
        }
    }
    const auto acted_on_later = [&](int64_t r) {
        // The target, or a folder holding it.
        for (std::string p = Bare(items[size_t(r)].Destination.View()); !p.empty();) {
            const auto found = acted_on.find(p);
            if (found != acted_on.end() && found->second > r) return true;
            const size_t slash = p.rfind('/');
            if (slash == 0 || slash == std::string::npos) break;
            p.erase(slash);
        }
        return false;
    };
    std::vector<Journal_value> closing;
    for (const auto& [key, records] : s.open)
        for (const int64_t r : records) {
            Journal_value close;
            if (r >= 0 && size_t(r) < items.size() && !acted_on_later(r) &&
                Never_came(items[size_t(r)], s.states[size_t(r)], close))
                closing.push_back(std::move(close));
        }
    std::string error;
    if (!closing.empty()) (void)Journal_append(log, closing, 1000, error, true);
}

}  // namespace

void Journal_run_begins(const std::string& log) {
    std::lock_guard<std::mutex> g(g_mark_lock);
    const std::string folder = Folder_of_log(log);
    if (DIR* d = opendir(folder.c_str())) {
        std::vector<std::string> marks;
        while (dirent* e = readdir(d)) {
            const std::string_view name = e->d_name;
            if (!name.starts_with(kMark_prefix)) continue;
            char* end = nullptr;
            const std::string digits(name.substr(kMark_prefix.size()));
            const long pid = std::strtol(digits.c_str(), &end, 10);
            if (end == nullptr || *end != '\0' || pid <= 0) continue;
            marks.push_back(folder + std::string(name));
        }
        closedir(d);
        // Another run that lives may be between a line and its act: its
        // lines would pass for ones that never came. The repair waits for
        // a start that finds none (the marks of the gone runs stay till then).
        // Two starts at once: the one holding a gone mark's lock repairs it,
        // the other finds it held and repairs nothing.
        std::vector<std::pair<std::string, int>> gone;  // with their locks held
        bool others_live = false;
        for (const std::string& mark : marks) {
            if (mark == g_mark) continue;
            int fd = -1;
            const Mark_run run = Lock_mark(mark, fd);
            if (run == Mark_run::Gone) gone.emplace_back(mark, fd);
            else others_live = others_live || run == Mark_run::Live;
        }
        for (const auto& [mark, fd] : gone) {
            if (!others_live) {
                std::string text;
                char buf[128];
                const ssize_t n = kx_os::Pread(fd, buf, sizeof buf, 0);
                if (n > 0) text.assign(buf, size_t(n));
                Close_lines_since(log, text);
                (void)kx_os::Unlink(mark);
            }
            kx_os::Close(fd);
        }
    }
    if (!g_mark.empty()) return;
    const Index_id cur = Id_of(Journal_index_path(Str(log)));
    const std::string mark = folder + std::string(kMark_prefix) + std::to_string(getpid());
    const std::string text = std::to_string((unsigned long long)cur.dev) + " " +
                             std::to_string((unsigned long long)cur.ino) + " " + std::to_string(cur.count) + "\n";
    // Locked before it stands at its name: no start ever finds it free while this run lives.
    const std::string made = mark + ".new";
    (void)kx_os::Unlink(made);
    const int fd = kx_os::Open(made, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    // A mark not locked would pass for a gone run's: none is left then.
    if (kx_os::Flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        kx_os::Pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size()) || kx_os::Rename(made, mark) != 0) {
        (void)kx_os::Unlink(made);
        kx_os::Close(fd);
        return;
    }
    g_mark_fd = fd;
    g_mark = mark;
}

void Journal_run_ends() {
    std::lock_guard<std::mutex> g(g_mark_lock);
    if (g_mark.empty()) return;
    (void)kx_os::Unlink(g_mark);
    if (g_mark_fd >= 0) kx_os::Close(g_mark_fd);
    g_mark_fd = -1;
    g_mark.clear();
}
