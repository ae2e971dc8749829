/*
 * Turns kernel notifications about one folder tree into File_event records, posted by a worker job
 * and taken by the owner through Drain. Start makes the descriptors and launches the worker; the
 * worker tries a fanotify mark and falls back to an inotify walk with one watch per folder. Both
 * watchers read raw events, work out full paths, merge repeated changes and hand the result to one
 * Events_poster, which keeps the queue bounded. Owner and worker meet in Shared, whose pending
 * count rises with a post and falls with a drain. Inotify watchers also share two process-wide
 * counters, the budget and the watches in use. Stop raises the stop request first and then signals
 * wake_fd, so a sleeping worker sees the request as soon as it wakes.
 */
#include "base/files/file_events.h"

#include <fcntl.h>
#include <poll.h>
#include <linux/capability.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/files/walker.h"
#include "base/system/os_calls.h"

namespace {

// A negative value means no explicit budget: File_events_watch_budget then derives one from the
// system limit.
std::atomic<int64_t> g_events_budget{-1};
// Raised and lowered by the inotify watchers on their own workers, hence atomic; each watcher
// gives back its remaining share when destroyed.
std::atomic<int64_t> g_events_in_use{0};

// These numbers are the values of File_event::op and must stay in step with the list there.
constexpr uint8_t kEvent_added = 0, kEvent_changed = 1, kEvent_deleted = 2, kEvent_renamed = 3, kEvent_too_many = 4;

// The closing slash makes prefix tests respect name boundaries: "/a" becomes "/a/", which "/ab/"
// does not start with. An empty string becomes "/".
std::string Events_with_slash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// Posting with the queue's bound: at the limit records are dropped and one
// TOO_MANY says so, until the owner has taken some.
class Events_poster {
public:
    Events_poster(Job_context<File_event>& c, File_event_source::Shared& s, std::string root, int64_t limit)
        : c_(c), s_(s), root_(std::move(root)), limit_(limit) {}
    void Post(uint8_t op, std::string path, bool is_dir, std::string old_path = {}) {
        // With a limit of 3 and three records waiting, the fourth call posts TOO_MANY (pending is
        // then 4) and the fifth is dropped silently. Once the owner has drained two, pending is 2,
        // the next record goes through and dropping_ is cleared, so a later overflow is announced
        // again.
        if (s_.pending.load() >= limit_) {
            if (!dropping_) Too_many();
            dropping_ = true;
            return;
        }
        dropping_ = false;
        // Counted before it is posted: the owner may drain the record at once, and its subtraction
        // must not come before this addition.
        s_.pending.fetch_add(1);
        c_.Post(File_event{op, std::move(path), std::move(old_path), is_dir});
    }
    // Skips the limit check, since the notice must get through when the queue is full; pending can
    // therefore go above the limit.
    void Too_many() {
        s_.pending.fetch_add(1);
        c_.Post(File_event{kEvent_too_many, root_, {}, true});
    }
    const std::string& Root() const { return root_; }

private:
    Job_context<File_event>& c_;
    File_event_source::Shared& s_;
    std::string root_;
    int64_t limit_;
    bool dropping_ = false;
};

// Waits for the notification descriptor or the wake-up; false when stopping.
bool Events_wait(Job_context<File_event>& c, const File_event_source::Shared& s, int timeout_ms) {
    // poll ignores a negative descriptor, so a missing wake_fd only means that a stop is noticed
    // at the timeout. The result of poll is not needed: callers read a non-blocking descriptor and
    // find it empty after a timeout or an interruption.
    pollfd p[2] = {{s.notify_fd, POLLIN, 0}, {s.wake_fd, POLLIN, 0}};
    (void)poll(p, 2, timeout_ms);
    if (p[1].revents & POLLIN) {
        // Reading an eventfd resets its counter; left unread, it would make every later poll
        // return at once.
        uint64_t v = 0;
        (void)!read(s.wake_fd, &v, sizeof v);
    }
    return !c.Stop_requested();
}

// ---- inotify

class Inotify_watcher {
public:
    Inotify_watcher(Job_context<File_event>& c, File_event_source::Shared& s, Events_poster& post,
                    std::vector<std::string> first = {})
        : c_(c), s_(s), post_(post), first_(std::move(first)) {}
    // Watches that still exist at the end go away with the descriptor, and no IN_IGNORED is read
    // for them, so their count is returned here.
    ~Inotify_watcher() { g_events_in_use.fetch_sub(watches_); }

    void Run() {
        struct stat st {};
        // The root is statted with links followed, so a root that is a link gives the device of
        // the folder it leads to.
        if (kx_os::Fstatat(AT_FDCWD, post_.Root(), &st, 0) == 0) dev_ = st.st_dev;
        for (const std::string& f : first_) {
            const std::string dir = Events_with_slash(f);
            struct stat fs {};
            // A first folder must lie strictly below the root and on its device; others are
            // skipped. They are queued ahead of the root, so their own watches come first.
            if (dir != post_.Root() && dir.starts_with(post_.Root()) && kx_os::Fstatat(AT_FDCWD, dir, &fs, 0) == 0 &&
                S_ISDIR(fs.st_mode) && fs.st_dev == dev_)
                queue_.push_back({dir, false});
        }
        queue_.push_back({post_.Root(), false});
        while (!c_.Stop_requested()) {
            // At most 64 folders are set up before events are read again, so a long walk does not
            // leave the kernel's event queue to fill. While folders remain the wait is 0 ms; with
            // none left it is up to 500 ms.
            for (int k = 0; k < 64 && !queue_.empty() && !c_.Stop_requested(); ++k) Set_up_next();
            if (!Events_wait(c_, s_, queue_.empty() ? 500 : 0)) break;
            Read_events();
        }
    }

private:
    struct Pending {
        std::string dir;  // ends with "/"
        bool report;      // its entries appeared before its watch: report them as added
    };
    static constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

    // The watch is added before the folder is listed. An entry made in between then shows up in
    // the listing, as an event, or in both; with the order reversed it could be missed altogether.
    void Set_up_next() {
        Pending p = std::move(queue_.front());
        queue_.pop_front();
        // Once the budget is spent no further folder is set up, but watches already held keep
        // delivering events.
        if (over_budget_) return;
        // A first folder comes round again in the walk: its subtree is set up once.
        if (!first_.empty() && !p.report && !set_up_.insert(p.dir).second) return;
        if (g_events_in_use.load() >= File_events_watch_budget()) return Budget_spent();
        const int wd = kx_os::Inotify_add_watch(s_.notify_fd, p.dir, kMask);
        if (wd < 0) {
            // ENOSPC is the kernel's own per-user watch limit, which can be reached before the
            // budget here; both are handled alike.
            if (errno == ENOSPC) Budget_spent();
            return;  // gone, or not a folder any more
        }
        // The kernel returns the same descriptor for a folder that is already watched. Such a
        // folder only has its path refreshed; counting it again would inflate the total, as a
        // single IN_IGNORED takes it off.
        if (paths_.find(wd) == paths_.end()) {
            ++watches_;
            g_events_in_use.fetch_add(1);
        }
        paths_[wd] = p.dir;
        kx_files::Folder_reader reader;
        // A folder that can't be listed keeps its watch; only its present entries are passed over.
        if (!reader.Open(AT_FDCWD, p.dir.c_str(), false, p.dir).Ok()) return;
        const char* name = nullptr;
        unsigned char type = 0;
        for (Os_result<bool> n = reader.Next(name, type); n.Ok() && n.Value(); n = reader.Next(name, type)) {
            if (c_.Stop_requested()) return;
            const std::string path = p.dir + name;
            bool dir = type == DT_DIR;
            // Some file systems don't give the type in the listing, so the entry itself is asked,
            // without following a link.
            if (type == DT_UNKNOWN) {
                struct stat st {};
                dir = kx_os::Fstatat(reader.Fd(), std::string(name), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (p.report) post_.Post(kEvent_added, dir ? path + "/" : path, dir);
            // Appending at the back makes the walk breadth first. The report flag is inherited, so
            // everything found below a newly appeared folder is reported too, while the initial
            // walk stays silent.
            if (dir && Same_volume(reader.Fd(), name)) queue_.push_back({path + "/", p.report});
        }
    }

    // A folder mounted from another file system belongs to another watcher.
    bool Same_volume(int dir_fd, const char* name) {
        // The entry is examined without following links, so a link to a folder is never descended
        // into and can't lead the walk in circles.
        struct stat st {};
        if (kx_os::Fstatat(dir_fd, std::string(name), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        return S_ISDIR(st.st_mode) && st.st_dev == dev_;
    }

    // May be reached more than once, but over_budget_ lets only the first call post the notice.
    // Clearing the queue also lets Run go back to its long wait.
    void Budget_spent() {
        if (!over_budget_) post_.Too_many();
        over_budget_ = true;
        queue_.clear();
    }

    // Reads until the non-blocking descriptor has nothing more. The collected pointers lead into
    // buf, so Handle must be done with them before the next read overwrites it.
    void Read_events() {
        alignas(inotify_event) char buf[64 * 1024];
        while (!c_.Stop_requested()) {
            const ssize_t n = kx_os::Read(s_.notify_fd, buf, sizeof buf);
            if (n <= 0) return;
            std::vector<const inotify_event*> events;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                events.push_back(e);
                // The length of the name field includes its zero padding: an event whose len is 16
                // takes 16 + 16 = 32 bytes, and the next one starts there.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
            Handle(events);
        }
    }

    // Works on a whole read at once, because the two halves of a rename arrive as separate events
    // and are matched by looking ahead.
    void Handle(const std::vector<const inotify_event*>& events) {
        std::unordered_set<std::string> changed;  // repeats within one read are merged
        std::vector<bool> consumed(events.size(), false);
        for (size_t i = 0; i < events.size(); ++i) {
            const inotify_event& e = *events[i];
            if (consumed[i]) continue;
            // An overflow event belongs to no watch, so it must be handled before the lookup by
            // descriptor.
            if (e.mask & IN_Q_OVERFLOW) {
                post_.Too_many();
                continue;
            }
            const auto at = paths_.find(e.wd);
            // The kernel sends this when a watch ends, whether the folder was deleted or the watch
            // removed by Drop_watches. While running, this is the one place where a watch is
            // uncounted, so none is subtracted twice.
            if (e.mask & IN_IGNORED) {
                if (at != paths_.end()) {
                    paths_.erase(at);
                    --watches_;
                    g_events_in_use.fetch_sub(1);
                }
                continue;
            }
            if (at == paths_.end()) continue;
            const std::string dir = at->second;
            const bool is_dir = (e.mask & IN_ISDIR) != 0;
            // An event without a name is about the watched folder itself; its path then keeps the
            // closing slash.
            const std::string path = e.len > 0 ? dir + e.name : dir;
            if (e.mask & IN_CREATE) {
                post_.Post(kEvent_added, path, is_dir);
                // New folders go to the front, ahead of the remaining walk, to shorten the time in
                // which they are unwatched. Entries made before the watch are found by the listing
                // and reported.
                if (is_dir) queue_.push_front({path + "/", true});
            } else if (e.mask & IN_DELETE) {
                post_.Post(kEvent_deleted, path, is_dir);
            } else if (e.mask & (IN_MODIFY | IN_ATTRIB)) {
                if (changed.insert(path).second) post_.Post(kEvent_changed, path, is_dir || e.len == 0);
            } else if (e.mask & IN_MOVED_FROM) {
                // Both halves of a rename carry the same cookie. If the first is event 2 and its
                // partner event 3, one rename is posted and event 3 is marked consumed. A partner
                // outside this read is not found: the move then becomes a deletion here, and an
                // addition if the second half arrives later.
                size_t j = i + 1;
                while (j < events.size() && !((events[j]->mask & IN_MOVED_TO) && events[j]->cookie == e.cookie)) ++j;
                // A target whose watch is unknown counts as moved out of the tree, just like a
                // missing partner.
                const auto to_dir = j < events.size() ? paths_.find(events[j]->wd) : paths_.end();
                if (to_dir != paths_.end()) {
                    consumed[j] = true;
                    const std::string to = to_dir->second + events[j]->name;
                    post_.Post(kEvent_renamed, to, is_dir, path);
                    if (is_dir) Move_watches(path + "/", to + "/");
                } else {
                    post_.Post(kEvent_deleted, path, is_dir);
                    if (is_dir) Drop_watches(path + "/");
                }
            } else if (e.mask & IN_MOVED_TO) {
                post_.Post(kEvent_added, path, is_dir);
                if (is_dir) queue_.push_front({path + "/", true});
            }
        }
    }

    // A folder moved within the tree keeps its watches under its new path.
    void Move_watches(const std::string& from, const std::string& to) {
        // A watch is tied to the folder, not to its name, so only the stored text changes: moving
        // "/r/a/" to "/r/b/" turns "/r/a/x/" into "/r/b/x/". The slash in the prefix leaves
        // "/r/ab/" alone.
        for (auto& [wd, p] : paths_)
            if (p.starts_with(from)) p = to + p.substr(from.size());
    }

    // A folder moved out: its watches go (the kernel confirms with IN_IGNORED).
    void Drop_watches(const std::string& prefix) {
        // Entries are not erased here: Handle does that on IN_IGNORED, which keeps the count right
        // and this iteration valid.
        for (const auto& [wd, p] : paths_)
            if (p.starts_with(prefix)) inotify_rm_watch(s_.notify_fd, wd);
    }

    Job_context<File_event>& c_;
    File_event_source::Shared& s_;
    Events_poster& post_;
    // Watch descriptor to folder path; each path ends with "/", so a name can be appended
    // directly.
    std::unordered_map<int, std::string> paths_;
    std::deque<Pending> queue_;
    std::vector<std::string> first_;
    std::unordered_set<std::string> set_up_;  // folders set up, while first folders are in play
    dev_t dev_ = 0;
    // This watcher's share of g_events_in_use, changed together with it.
    int64_t watches_ = 0;
    bool over_budget_ = false;
};

// ---- fanotify

class Fanotify_watcher {
public:
    Fanotify_watcher(Job_context<File_event>& c, File_event_source::Shared& s, Events_poster& post)
        : c_(c), s_(s), post_(post) {}
    ~Fanotify_watcher() {
        if (mount_fd_ >= 0) kx_os::Close(mount_fd_);
    }

    // False when the volume refuses the mark.
    bool Mark() {
        // FAN_ONDIR is what brings in events about folders as well as files. The mark covers the
        // whole file system, so Handle has to filter by root.
        const uint64_t mask = FAN_CREATE | FAN_DELETE | FAN_MODIFY | FAN_ATTRIB | FAN_RENAME | FAN_ONDIR;
        if (fanotify_mark(s_.notify_fd, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, mask, AT_FDCWD, post_.Root().c_str()) != 0)
            return false;
        // open_by_handle_at needs a descriptor on the same file system to resolve handles. Without
        // one no path can be found, so failure here counts as a refused mark.
        mount_fd_ = kx_os::Openat(AT_FDCWD, post_.Root(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return mount_fd_ >= 0;
    }

    void Run() {
        while (Events_wait(c_, s_, 500)) Read_events();
    }

private:
    void Read_events() {
        alignas(fanotify_event_metadata) char buf[64 * 1024];
        while (!c_.Stop_requested()) {
            const ssize_t n = kx_os::Read(s_.notify_fd, buf, sizeof buf);
            if (n <= 0) return;
            changed_.clear();
            // Records with names are not padded to the metadata's alignment: each is copied out.
            for (size_t at = 0; at + sizeof(fanotify_event_metadata) <= static_cast<size_t>(n);) {
                fanotify_event_metadata m;
                std::memcpy(&m, buf + at, sizeof m);
                // A length shorter than the header would stop the loop from advancing properly,
                // and one past the data would read beyond it; either ends this buffer.
                if (m.event_len < sizeof m || at + m.event_len > static_cast<size_t>(n)) break;
                if (m.fd >= 0) close(m.fd);
                if (m.mask & FAN_Q_OVERFLOW)
                    post_.Too_many();
                else
                    Handle(m, buf + at);
                at += m.event_len;
            }
        }
    }

    // Walks the information records between metadata_len and event_len. A rename can carry an old
    // and a new folder with name; other events fill only path.
    void Handle(const fanotify_event_metadata& m, const char* event) {
        std::string path, old_path;
        const char* p = event + m.metadata_len;
        const char* end = event + m.event_len;
        while (p + sizeof(fanotify_event_info_header) <= end) {
            fanotify_event_info_header h;
            std::memcpy(&h, p, sizeof h);
            // A zero length would keep the loop on the same record forever.
            if (h.len == 0 || p + h.len > end) break;
            const uint8_t t = h.info_type;
            if (t == FAN_EVENT_INFO_TYPE_DFID_NAME || t == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME ||
                t == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME || t == FAN_EVENT_INFO_TYPE_DFID) {
                // header, fsid, then a file_handle and, for the NAME kinds, the name after its bytes
                const char* fh = p + sizeof(fanotify_event_info_header) + sizeof(__kernel_fsid_t);
                file_handle head;
                std::memcpy(&head, fh, sizeof head);
                const char* handle_bytes = fh + sizeof(file_handle);
                if (handle_bytes + head.handle_bytes > end) break;
                std::string full = Resolve(head, handle_bytes);
                if (t != FAN_EVENT_INFO_TYPE_DFID) {
                    const char* name = handle_bytes + head.handle_bytes;
                    // The search for the terminating zero is bounded by the record's end, as
                    // padding may follow the name.
                    const std::string n(name, strnlen(name, static_cast<size_t>(p + h.len - name)));
                    // The name "." means the event is about the folder itself, so its path stands
                    // without an addition. Otherwise "/data" and "a.txt" give "/data/a.txt".
                    if (!full.empty() && !n.empty() && n != ".") full = Events_with_slash(full) + n;
                }
                (t == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME ? old_path : path) = full;
            }
            p += h.len;
        }
        const bool is_dir = (m.mask & FAN_ONDIR) != 0;
        const std::string& root = post_.Root();
        // With root "/data/w/", the path "/data/w" counts as inside and "/data/work" does not. An
        // unresolved, empty path counts as outside.
        const auto inside = [&](const std::string& s) { return !s.empty() && Events_with_slash(s).starts_with(root); };
        if (m.mask & FAN_RENAME) {
            // Done before the root filter, because known_ holds folders from the whole volume, and
            // one outside the root may be moved in later.
            if (is_dir && !old_path.empty() && !path.empty()) Known_moved(old_path, path);
            // What the owner sees depends on which ends lie in the tree: both make a rename, only
            // the new one an addition, only the old one a deletion.
            if (inside(path) && inside(old_path))
                post_.Post(kEvent_renamed, path, is_dir, old_path);
            else if (inside(path))
                post_.Post(kEvent_added, path, is_dir);
            else if (inside(old_path))
                post_.Post(kEvent_deleted, old_path, is_dir);
            return;
        }
        if (!inside(path)) return;
        if (m.mask & FAN_CREATE)
            post_.Post(kEvent_added, path, is_dir);
        else if (m.mask & FAN_DELETE)
            post_.Post(kEvent_deleted, path, is_dir);
        else if ((m.mask & (FAN_MODIFY | FAN_ATTRIB)) && changed_.insert(path).second)
            post_.Post(kEvent_changed, path, is_dir);
    }

    // The folder's path by its handle ("" when it is gone and was never seen).
    // Events are read after they happen: a folder deleted by then can't be
    // opened by its handle, so the paths of handles seen are kept.
    std::string Resolve(const file_handle& head, const char* bytes) {
        // The key is the raw bytes of the handle type followed by the handle itself, since handle
        // bytes are only comparable within one type.
        std::string key(reinterpret_cast<const char*>(&head.handle_type), sizeof head.handle_type);
        key.append(bytes, head.handle_bytes);
        std::string path = Open_handle(head, bytes);
        // Linux appends " (deleted)" to the link text of a removed folder; that text is no usable
        // path, so the last known one is taken instead.
        if (path.empty() || path.ends_with(" (deleted)")) {
            const auto at = known_.find(key);
            return at == known_.end() ? std::string() : at->second;
        }
        // Bounds the memory by starting afresh. Folders that still exist are learned again at
        // their next event; for those already gone the path is lost.
        if (known_.size() > 200000) known_.clear();
        known_[key] = path;
        return path;
    }

    // A renamed folder's known handles follow it.
    void Known_moved(const std::string& from, const std::string& to) {
        const std::string prefix = Events_with_slash(from);
        // The folder itself matches exactly and its descendants by prefix: for "/v/a" renamed to
        // "/v/b", "/v/a/x" becomes "/v/b/x" and "/v/ab" stays.
        for (auto& [key, p] : known_) {
            if (p == from)
                p = to;
            else if (p.starts_with(prefix))
                p = Events_with_slash(to) + p.substr(prefix.size());
        }
    }

    std::string Open_handle(const file_handle& head, const char* bytes) {
        // file_handle ends in an array of variable length, so the storage is sized for header plus
        // bytes; the struct assignment copies the header alone.
        std::vector<unsigned char> storage(sizeof(file_handle) + head.handle_bytes);
        auto* handle = reinterpret_cast<file_handle*>(storage.data());
        *handle = head;
        std::memcpy(handle->f_handle, bytes, head.handle_bytes);
        const int fd = open_by_handle_at(mount_fd_, handle, O_PATH | O_CLOEXEC);
        if (fd < 0) return {};
        char link[4096];
        // The kernel's link for an open descriptor gives its current path. readlink adds no
        // terminating zero, so the returned length sets the end of the string.
        const ssize_t n = kx_os::Readlink("/proc/self/fd/" + std::to_string(fd), link, sizeof link);
        close(fd);
        return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
    }

    Job_context<File_event>& c_;
    File_event_source::Shared& s_;
    Events_poster& post_;
    int mount_fd_ = -1;
    std::unordered_map<std::string, std::string> known_;  // folder handle -> its path
    std::unordered_set<std::string> changed_;  // repeats within one read are merged
};

// File-system marks need CAP_SYS_ADMIN in the effective set (an unprivileged
// fanotify descriptor can be made, but it can't mark a whole volume).
bool Events_has_sys_admin() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // Version 3 splits the capabilities over two 32-bit words. CAP_SYS_ADMIN is 21, so word 21 /
    // 32 = 0 and bit 21 are tested.
    return (data[CAP_SYS_ADMIN / 32].effective & (1u << (CAP_SYS_ADMIN % 32))) != 0;
}

}  // namespace

void File_events_set_watch_budget(int64_t watches) { g_events_budget.store(watches); }

int64_t File_events_watch_budget() {
    const int64_t b = g_events_budget.load();
    if (b >= 0) return b;
    // Read once, at the first call without an explicit budget, and kept for the life of the
    // process. A limit of 65536 gives 32768; an unreadable file parses as 0 and gives 4096.
    static const int64_t half = [] {
        const std::string text = Read_small_file("/proc/sys/fs/inotify/max_user_watches", 64);
        const long long v = std::atoll(text.c_str());
        return v > 0 ? static_cast<int64_t>(v / 2) : int64_t(4096);
    }();
    return half;
}

int64_t File_events_watches_in_use() { return g_events_in_use.load(); }

// Runs when the last holder lets go. The worker holds a reference of its own, so the descriptors
// stay open while it may still poll or read them.
File_event_source::Shared::~Shared() {
    if (notify_fd >= 0) close(notify_fd);
    if (wake_fd >= 0) close(wake_fd);
}

bool File_event_source::Start(const std::string& root, const File_events_options& options) {
    // Starting again replaces a running watch, with a fresh Shared so that the old worker's counts
    // and descriptors don't mix with the new ones.
    Stop();
    auto shared = std::make_shared<Shared>();
    message_.clear();
    fanotify_ = false;
    if (options.allow_fanotify && !Events_has_sys_admin()) {
        message_ = "File changes are watched through inotify: fanotify needs the CAP_SYS_ADMIN capability";
    } else if (options.allow_fanotify) {
        shared->notify_fd = fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_DFID_NAME,
                                          O_RDONLY | O_LARGEFILE);
        if (shared->notify_fd >= 0)
            fanotify_ = shared->fanotify = true;
        else
            message_ = "File changes are watched through inotify: fanotify was refused (" +
                       std::string(std::strerror(errno)) + ")";
    }
    if (shared->notify_fd < 0) shared->notify_fd = kx_os::Inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (shared->notify_fd < 0) {
        message_ = "File changes can't be watched: " + std::string(std::strerror(errno));
        return false;
    }
    shared->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    shared_ = shared;
    const std::string dir = Events_with_slash(root);
    const bool fan = fanotify_;
    const int64_t limit = options.queue_limit;
    std::vector<std::string> first = options.first_folders;
    // Everything is captured by value, the shared state through its pointer, because the worker
    // may outlive this object.
    job_ = Job<File_event>::Start(Job_lane_named("watch " + dir), [shared, dir, fan, limit, first](Job_context<File_event>& c) {
        Events_poster post(c, *shared, dir, limit);
        if (fan) {
            Fanotify_watcher f(c, *shared, post);
            if (f.Mark()) return f.Run();
            // The volume refuses the mark: inotify watches it.
            shared->fanotify = false;
            // The inotify descriptor takes the place of the fanotify one in Shared, so waiting,
            // reading and the final close go on through the same field.
            close(shared->notify_fd);
            shared->notify_fd = kx_os::Inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (shared->notify_fd < 0) return;
        }
        Inotify_watcher(c, *shared, post, first).Run();
    });
    return true;
}

void File_event_source::Stop() {
    if (job_.Is_null()) return;
    job_.Request_stop();
    if (shared_ && shared_->wake_fd >= 0) {
        // An eventfd takes writes of exactly eight bytes, hence the 64-bit value.
        const uint64_t one = 1;
        (void)!write(shared_->wake_fd, &one, sizeof one);
    }
    job_ = Job<File_event>();
    shared_.reset();
}
