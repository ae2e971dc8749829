#include "fileops/journal_repair.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "base/files/files.h"
#include "base/system/os_calls.h"
#include "fileops/journal_scan.h"
#include "fileops/journal_writer.h"
#include "fileops/journalled_acts.h"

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

// What lstat tells of a path; a search refused or a read error tells nothing.
enum class Look { There, Absent, Unknown };

Look Look_at(const std::string& path, struct stat& st) {
    if (kx_os::Fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0) return Look::There;
    return errno == ENOENT || errno == ENOTDIR ? Look::Absent : Look::Unknown;
}

int64_t Ms_of(const timespec& t) { return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }

// Its data or its entry changed at `from_ms` or later.
bool Changed_since(const struct stat& st, int64_t from_ms) {
    return std::max(Ms_of(st.st_mtim), Ms_of(st.st_ctim)) >= from_ms;
}

// Folders of a tree looked at, at most, before a repair gives up on it.
constexpr size_t kTree_look_bound = 20000;

// No folder of the tree at `folder` changed since `from_ms`: a removal
// anywhere in it would have changed the folder that held the topmost entry
// removed, which stays. Another file system inside, an unreadable folder or
// a tree past the bound can't tell.
bool Tree_unchanged_since(const std::string& folder, int64_t from_ms) {
    std::vector<std::string> todo{folder};
    dev_t dev = 0;
    for (size_t looked = 0; !todo.empty(); ++looked) {
        if (looked == kTree_look_bound) return false;
        const std::string f = std::move(todo.back());
        todo.pop_back();
        struct stat st {};
        if (Look_at(f, st) != Look::There || !S_ISDIR(st.st_mode) || Changed_since(st, from_ms)) return false;
        if (looked == 0) dev = st.st_dev;
        if (st.st_dev != dev) return false;
        DIR* d = kx_os::Opendir(f);
        if (d == nullptr) return false;
        errno = 0;
        while (const dirent* e = kx_os::Readdir(d)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) todo.push_back(f + "/" + std::string(name));
        }
        const bool listed = errno == 0;
        kx_os::Closedir(d);
        if (!listed) return false;
    }
    return true;
}

// The readings of a deletion's source: the one path this program's
// writers put there, and, when it holds ";" between whole paths, the list
// an earlier writer joined. A name may hold ";" itself: the disk can't
// tell which reading the line meant, so a repair needs every reading.
std::vector<std::vector<std::string>> Deleted_paths_of(const St_journal_item& it) {
    const std::string_view paths = it.Source.View();
    std::vector<std::vector<std::string>> out{{Bare(paths)}};
    if (paths.find(';') == std::string_view::npos) return out;
    std::vector<std::string> list;
    for (size_t at = 0; at <= paths.size();) {
        const size_t end = std::min(paths.find(';', at), paths.size());
        if (end > at) list.push_back(Bare(paths.substr(at, end - at)));
        at = end + 1;
    }
    if (!list.empty() && std::all_of(list.begin(), list.end(), [](const std::string& p) { return p.starts_with('/'); }))
        out.push_back(std::move(list));
    return out;
}

// The paths a line acts on (every reading of a deletion's) and the target
// of a copy, move or rename.
std::vector<std::string> Paths_of(const St_journal_item& it) {
    std::vector<std::string> out;
    if (it.Kind == Journal_kind::DELETE) {
        for (std::vector<std::string>& reading : Deleted_paths_of(it))
            for (std::string& p : reading) out.push_back(std::move(p));
        return out;
    }
    if (!it.Source.Empty()) out.push_back(Bare(it.Source.View()));
    const bool has_target =
        it.Kind == Journal_kind::COPY || it.Kind == Journal_kind::MOVE || it.Kind == Journal_kind::RENAME;
    if (has_target && !it.Destination.Empty()) out.push_back(Bare(it.Destination.View()));
    return out;
}

// The paths acted on by the lines after the one being judged (taken from
// the last line back), each line whose act may have come: a closing line,
// or a line closed or found never to have come, acted on nothing. A path
// acted on later may be gone, or there again, for that reason alone.
class Later_acts {
public:
    void Add(const St_journal_item& it) {
        for (const std::string& p : Paths_of(it)) {
            on_.insert(p);
            for (std::string up = p; Up(up);) below_.insert(up);
        }
    }
    // A later line acted on `p` or on a folder holding it.
    bool On_or_above(const std::string& path) const {
        for (std::string p = path; !p.empty();) {
            if (on_.count(p)) return true;
            if (!Up(p)) break;
        }
        return false;
    }
    // ... or on something inside it.
    bool Around(const std::string& path) const { return On_or_above(path) || below_.count(path) > 0; }

private:
    static bool Up(std::string& p) {
        const size_t slash = p.rfind('/');
        if (slash == 0 || slash == std::string::npos) return false;
        p.erase(slash);
        return true;
    }
    std::unordered_set<std::string> on_, below_;
};

// What a repair looks at beside the disk: the acts of the later lines, the trash.
struct Evidence {
    Later_acts later;
    Trash_lookup trash;
};

const char* Move_or_copy_never_came(const St_journal_item& it, kx_journal::Act_state state, const Evidence& e) {
    const bool folder = it.Source.View().ends_with('/');
    const std::string src = Bare(it.Source.View()), dst = Bare(it.Destination.View());
    if (dst.empty() || e.later.On_or_above(dst)) return nullptr;
    struct stat s {}, d {};
    const Look src_look = Look_at(src, s), dst_look = Look_at(dst, d);
    if (src_look == Look::Unknown || dst_look == Look::Unknown) return nullptr;
    const bool src_there = src_look == Look::There, dst_there = dst_look == Look::There;
    // Both there, the source put there or rewritten since the line: the
    // act may have come and the user made the source anew.
    if (src_there && dst_there && Changed_since(s, Date_time_to_unix_ms(it.Time) + 1000)) return nullptr;
    if (it.Kind == Journal_kind::MOVE) {
        // A folder moved in part holds something in both places: that stands.
        bool never = false;
        if (folder || state == kx_journal::Act_state::In_part) never = src_there && !dst_there;
        else never = src_there && (!dst_there || s.st_dev != d.st_dev || s.st_ino != d.st_ino);
        return never ? kJournal_not_moved : nullptr;
    }
    const bool never = !dst_there || (!folder && src_there && S_ISREG(s.st_mode) && s.st_size != d.st_size);
    return never ? kx_copy::kJournal_not_copied : nullptr;
}

// Each path of a deletion is there as it was before its line: the
// deletion never came. A path acted on later, one changed since the line
// (put there anew, or a wipe begun), or one in the trash since then stands.
const char* Delete_never_came(const St_journal_item& it, Evidence& e) {
    const std::string_view how = it.Destination.View();
    const bool trash = how.empty(), wiped = how == kJournal_wiped, cut = how == kJournal_nullified;
    if (!trash && !wiped && !cut && how != kJournal_permanent) return nullptr;
    const int64_t line_ms = Date_time_to_unix_ms(it.Time);
    // Lines keep whole seconds: a change within the line's own second may
    // come before it, except a wipe's, which any change may be.
    const int64_t after_ms = wiped ? line_ms : line_ms + 1000;
    for (const std::vector<std::string>& paths : Deleted_paths_of(it)) {
        for (const std::string& p : paths) {
            struct stat st {};
            if (p.empty() || e.later.Around(p) || Look_at(p, st) != Look::There || Changed_since(st, after_ms))
                return nullptr;
            if (cut && !(S_ISREG(st.st_mode) && st.st_size > 0)) return nullptr;
            // A folder's permanent deletion goes entry by entry: one begun left its trace inside.
            if (!trash && S_ISDIR(st.st_mode) && !Tree_unchanged_since(p, line_ms)) return nullptr;
            if (trash && e.trash.Holds(p, it.Time)) return nullptr;
        }
    }
    return kx_copy::kJournal_not_deleted;
}

// The old name there as it was, the new one absent: the rename never came.
const char* Rename_never_came(const St_journal_item& it, const Evidence& e) {
    const std::string from = Bare(it.Source.View()), to = Bare(it.Destination.View());
    if (from.empty() || to.empty() || e.later.Around(from) || e.later.Around(to)) return nullptr;
    struct stat f {}, t {};
    if (Look_at(from, f) != Look::There || Look_at(to, t) != Look::Absent) return nullptr;
    return Changed_since(f, Date_time_to_unix_ms(it.Time) + 1000) ? nullptr : kx_copy::kJournal_not_renamed;
}

// Nothing at the new file's or folder's name: it was never made.
const char* Making_never_came(const St_journal_item& it, const Evidence& e) {
    const std::string made = Bare(it.Source.View());
    struct stat st {};
    if (made.empty() || e.later.Around(made) || Look_at(made, st) != Look::Absent) return nullptr;
    return kx_copy::kJournal_not_made;
}

// The note of the closing line for an open line whose act never came, or
// nullptr: it stands (what the disk can't tell stands too).
const char* Never_came(const St_journal_item& it, kx_journal::Act_state state, Evidence& e) {
    switch (it.Kind) {
        case Journal_kind::MOVE:
        case Journal_kind::COPY: return Move_or_copy_never_came(it, state, e);
        case Journal_kind::DELETE: return Delete_never_came(it, e);
        case Journal_kind::RENAME: return Rename_never_came(it, e);
        case Journal_kind::NEW_FILE:
        case Journal_kind::MAKE_DIR: return Making_never_came(it, e);
    }
    return nullptr;
}

// The lines written since `text` (a mark's) said the log stood, with what
// the scan made of them.
void Read_lines_since(const std::string& log, const std::string& text, kx_journal::Scan_state& s,
                      std::vector<St_journal_item>& items) {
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
    s.no_writer = true;
    kx_journal::Scan_update u;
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
}

// Closes the open lines written since `text` (a mark's) said the log stood
// whose acts never came. They are judged from the last line back, so that
// each knows which later lines acted on its paths.
void Close_lines_since(const std::string& log, const std::string& text) {
    kx_journal::Scan_state s;
    std::vector<St_journal_item> items;
    Read_lines_since(log, text, s, items);
    std::vector<bool> standing(items.size(), false);
    for (const auto& [key, records] : s.open)
        for (const int64_t r : records)
            if (r >= 0 && size_t(r) < items.size()) standing[size_t(r)] = true;
    Evidence e;
    std::vector<Journal_value> closing;
    for (size_t r = items.size(); r-- > 0;) {
        const St_journal_item& it = items[r];
        if (standing[r]) {
            if (const char* note = Never_came(it, s.states[r], e)) {
                closing.push_back({Date_time_now(), it.Kind, it.Source.Text(), it.Destination.Text(), note});
                continue;
            }
        }
        if (!kx_journal::Is_closing_note(it.Note.View()) && s.states[r] != kx_journal::Act_state::Not_done)
            e.later.Add(it);
    }
    std::reverse(closing.begin(), closing.end());
    // Written as any task's closing lines are: the same writer, the same rule.
    const auto journal = std::make_shared<kx_copy::Act_journal>();
    journal->log = log;
    if (!closing.empty()) (void)kx_copy::Write_closing_lines(journal, closing);
}

}  // namespace

void Journal_run_begins(const std::string& log) {
    std::lock_guard<std::mutex> g(g_mark_lock);
    const std::string folder = Folder_of_log(log);
    // Where the log stands before the repair: lines this run writes while
    // it repairs fall in this run's part, not between two marks.
    const Index_id cur = Id_of(Journal_index_path(Str(log)));
    // This run's mark is made, locked, before any repair, and stands at its
    // name after it (a gone run's mark of the same pid is repaired first). A
    // start that can't make one repairs nothing: another run's start could
    // not see it live either, and might close the lines it acts on.
    const std::string own = folder + std::string(kMark_prefix) + std::to_string(getpid());
    const std::string made = own + ".new";
    int made_fd = -1;
    if (g_mark.empty()) {
        const std::string text = std::to_string((unsigned long long)cur.dev) + " " +
                                 std::to_string((unsigned long long)cur.ino) + " " + std::to_string(cur.count) + "\n";
        (void)kx_os::Unlink(made);
        made_fd = kx_os::Open(made, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (made_fd < 0) return;
        // A mark not locked would pass for a gone run's: none is left then.
        if (kx_os::Flock(made_fd, LOCK_EX | LOCK_NB) != 0 ||
            kx_os::Pwrite(made_fd, text.data(), text.size(), 0) != ssize_t(text.size())) {
            (void)kx_os::Unlink(made);
            kx_os::Close(made_fd);
            return;
        }
    }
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
    if (made_fd < 0) return;
    if (kx_os::Rename(made, own) != 0) {
        (void)kx_os::Unlink(made);
        kx_os::Close(made_fd);
        return;
    }
    g_mark_fd = made_fd;
    g_mark = own;
}

void Journal_run_ends() {
    std::lock_guard<std::mutex> g(g_mark_lock);
    if (g_mark.empty()) return;
    (void)kx_os::Unlink(g_mark);
    if (g_mark_fd >= 0) kx_os::Close(g_mark_fd);
    g_mark_fd = -1;
    g_mark.clear();
}
