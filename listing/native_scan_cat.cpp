#include "listing/native_scan_cat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "base/files/fs_helpers.h"
#include "base/system/native_os.h"
#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/threads/job.h"

KX_DEFINE(C_NATIVE_Scan_cat)

namespace kx_search {

namespace {

// 256 KiB holds a few thousand entries: a 100,000-entry folder takes a few
// dozen getdents64 calls.
constexpr size_t kBuffer_size = 256 * 1024;

using kx_os::Dirent64;

Date_time Time_of(const struct statx_timestamp& t) { return Date_time_from_unix(t.tv_sec, t.tv_nsec); }

bool Same_stamp(const struct statx_timestamp& a, const struct statx_timestamp& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Has_write_bit(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

// A link's item once its target's mode is known (0: it leads nowhere).
void Link_kind_known(Listing_item& item, mode_t mode, bool& is_folder) {
    item.attributes &= kAttr_link | kAttr_hidden;
    is_folder = S_ISDIR(mode);
    if (is_folder) item.attributes |= kAttr_folder;
    if (S_ISREG(mode) && !Has_write_bit(mode)) item.attributes |= kAttr_read_only;
}

}  // namespace

Far_link_kinds& Far_links() {
    static Far_link_kinds* k = new Far_link_kinds();  // looks may answer until the process ends
    return *k;
}

namespace {
// A link's kind is looked at again after this long (its target may have changed).
constexpr int64_t kFar_link_fresh_ms = 10000;
}  // namespace

std::string Far_folder_key(std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    return std::string(folder);
}

namespace {
// The key of the folder holding the link at `path`.
std::string Far_parent_key(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    return Far_folder_key(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}
}  // namespace

bool Far_link_kind(const std::string& path, double link_time, uint32_t& mode) {
    Far_link_kinds& kinds = Far_links();
    bool known = false;
    std::lock_guard<std::mutex> l(kinds.lock);
    const auto k = kinds.known.find(path);
    if (k != kinds.known.end() && k->second.link_time == link_time) {
        mode = k->second.mode;
        known = true;
        if (Job_clock_ms() - k->second.at_ms <= kFar_link_fresh_ms) return true;
    }
    if (kinds.asked.count(path) != 0) return known;
    const uint64_t serial = ++kinds.serial;
    // Its own job on the lane of the mount the link reaches: a hung mount
    // holds that lane, never the local listing that asked. Started under the
    // lock, so its end finds it recorded.
    Job<int> job = Job<int>::Start(Job_lane_of_path(path), [path, link_time, serial](Job_context<int>&) {
        struct stat st {};
        const uint32_t m = kx_os::Fstatat(AT_FDCWD, path, &st, 0) == 0 ? st.st_mode : 0;
        Far_link_kinds& k = Far_links();
        Job<int> self;  // let go of outside the lock
        std::lock_guard<std::mutex> l(k.lock);
        if (k.known.size() > 4096) k.known.clear();  // a bound, not a policy
        const auto before = k.known.find(path);
        const bool news = before == k.known.end() || before->second.mode != m || before->second.link_time != link_time;
        k.known[path] = Far_link_kinds::Kind{m, link_time, Job_clock_ms()};
        const auto mine = k.asked.find(path);
        if (mine != k.asked.end() && mine->second.serial == serial) {
            self = std::move(mine->second.job);
            k.asked.erase(mine);
        }
        if (news) k.answers.fetch_add(1);
    });
    kinds.asked[path] = Far_link_kinds::Look{std::move(job), serial};
    return known;
}

void Far_links_hold(std::string_view folder) {
    Far_link_kinds& kinds = Far_links();
    std::lock_guard<std::mutex> l(kinds.lock);
    ++kinds.held[Far_folder_key(folder)];
}

void Far_links_let_go(std::string_view folder) {
    Far_link_kinds& kinds = Far_links();
    const std::string key = Far_folder_key(folder);
    std::vector<Job<int>> withdrawn;
    {
        std::lock_guard<std::mutex> l(kinds.lock);
        const auto h = kinds.held.find(key);
        if (h != kinds.held.end() && --h->second > 0) return;
        if (h != kinds.held.end()) kinds.held.erase(h);
        for (auto a = kinds.asked.begin(); a != kinds.asked.end();) {
            if (Far_parent_key(a->first) != key) {
                ++a;
                continue;
            }
            withdrawn.push_back(std::move(a->second.job));
            a = kinds.asked.erase(a);
        }
    }
    for (const Job<int>& job : withdrawn) job.Request_stop();  // a queued one ends without running
}

bool Entry_item(int dir_fd, const char* name, bool hidden_listed, Listing_item& item, bool& is_folder, bool follow_link,
                bool lean) {
    struct statx st {};
    const unsigned mask = lean ? STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME : STATX_BASIC_STATS | STATX_BTIME;
    const int flags = AT_SYMLINK_NOFOLLOW | (lean ? AT_STATX_DONT_SYNC : 0);
    if (kx_os::Statx(dir_fd, name, flags, mask, &st) != 0) {
        if (errno == ENOENT) return false;
        // Still listed, but nothing known about it: the name alone.
        item = Listing_item();
        is_folder = false;
        return true;
    }
    int64_t a = 0;
    mode_t mode = st.stx_mode;
    if (S_ISLNK(st.stx_mode)) {
        a |= kAttr_link;
        struct stat target {};
        if (!follow_link) a |= kAttr_kind_unknown;
        mode = !follow_link ? 0 : kx_os::Fstatat(dir_fd, name, &target, 0) == 0 ? target.st_mode : 0;
    }
    is_folder = S_ISDIR(mode);
    if (is_folder) a |= kAttr_folder;
    if (S_ISREG(mode) && !Has_write_bit(mode)) a |= kAttr_read_only;
    if (name[0] == '.' || hidden_listed) a |= kAttr_hidden;
    item.attributes = a;
    item.size = static_cast<double>(st.stx_size);
    item.modified = Time_of(st.stx_mtime);
    if (lean) return true;
    // A time equal to one converted already is taken from it: the conversion
    // asks the time zone's rules, and a link's birth is its modification.
    item.accessed = Same_stamp(st.stx_atime, st.stx_mtime) ? item.modified : Time_of(st.stx_atime);
    if ((st.stx_mask & STATX_BTIME) == 0 || Same_stamp(st.stx_btime, st.stx_mtime)) item.created = item.modified;
    else if (Same_stamp(st.stx_btime, st.stx_atime)) item.created = item.accessed;
    else item.created = Time_of(st.stx_btime);
    return true;
}

namespace {
// A folder's size can be anything on some file systems: a hint stays within this.
constexpr uint64_t kMost_entries_hinted = 1ull << 24;
}  // namespace

int Folder_listing::Open(std::string_view folder, bool names_first) {
    Close();
    error_ = 0;
    at_end_ = false;
    len_ = pos_ = 0;
    const std::string path = folder.empty() ? std::string(".") : std::string(folder);
    const int fd = kx_os::Open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return error_ = errno;
    fd_ = fd;
    folder_ = path;
    link_mounts_.Clear();
    folder_local_ = !May_block(path);
    blocking_mounts_ = folder_local_ ? Blocking_mount_names_in(path) : std::vector<std::string>();
    if (!buf_) buf_ = std::make_unique<char[]>(kBuffer_size);
    entries_hint_ = 0;
    hidden_.clear();
    hidden_text_.clear();
    if (!names_first) Read_folder_details();
    return 0;
}

void Folder_listing::Read_folder_details() {
    if (fd_ < 0) return;
    struct statx st {};
    if (kx_os::Statx(fd_, "", AT_EMPTY_PATH, STATX_SIZE, &st) == 0)
        entries_hint_ = static_cast<int64_t>(std::min<uint64_t>(st.stx_size / 16, kMost_entries_hinted));
    Read_hidden_list();
}

// The desktop's per-folder list of hidden names, one per line; read once per
// listing, so a lookup per entry costs a hash probe.
void Folder_listing::Read_hidden_list() {
    hidden_.clear();
    hidden_text_.clear();
    // Looked at before it is opened: opening a FIFO would release a writer waiting on it.
    struct statx st {};
    if (kx_os::Statx(fd_, ".hidden", AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE, &st) != 0) return;
    if (!S_ISREG(st.stx_mode) || st.stx_size >= (1 << 20)) return;
    const int fd = kx_os::Openat(fd_, ".hidden", O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return;
    char chunk[8192];
    ssize_t n;
    while (hidden_text_.size() < (1 << 20) && (n = kx_os::Read(fd, chunk, sizeof chunk)) > 0)
        hidden_text_.append(chunk, static_cast<size_t>(n));
    kx_os::Close(fd);
    hidden_ = Hidden_list_names(hidden_text_);
}

bool Folder_listing::Fill() {
    if (fd_ < 0 || at_end_) return false;
    for (;;) {
        const ssize_t n = kx_os::Getdents64(fd_, buf_.get(), kBuffer_size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = errno;
        if (n <= 0) {
            at_end_ = true;
            return false;
        }
        len_ = static_cast<size_t>(n);
        pos_ = 0;
        return true;
    }
}

bool Folder_listing::Next(std::string& name, Listing_item& item) {
    unsigned char type = DT_UNKNOWN;
    while (Next_name(name, type))
        if (Item_of(name, type, item)) return true;
    return false;
}

bool Folder_listing::Next_name(std::string& name, unsigned char& type) {
    if (pos_ >= len_ && !Fill()) return false;
    const auto* d = reinterpret_cast<const Dirent64*>(buf_.get() + pos_);
    pos_ += d->d_reclen;
    name.assign(d->d_name);
    type = d->d_type;
    return true;
}

bool Folder_listing::Item_of(std::string& name, unsigned char type, Listing_item& item) {
    const char* n = name.c_str();
    bool is_folder = false;
    const bool hidden = hidden_.count(std::string_view(name)) != 0;
    if (!blocking_mounts_.empty() && type == DT_DIR &&
        std::find(blocking_mounts_.begin(), blocking_mounts_.end(), name) != blocking_mounts_.end()) {
        // The mount's root: a folder, known without asking the mount.
        item = Listing_item();
        item.attributes = kAttr_folder | (n[0] == '.' || hidden ? kAttr_hidden : 0);
        name += '/';
        return true;
    }
    // A link in a local folder is never followed blindly (where it leads
    // may block): its look tells it is one, whatever the folder said.
    if (!Entry_item(fd_, n, hidden, item, is_folder, !folder_local_)) return false;
    if (folder_local_ && (item.attributes & kAttr_link) != 0) Link_kind_look(n, item, is_folder);
    uint32_t mode = 0;
    if ((item.attributes & kAttr_kind_unknown) != 0 && far_links_ &&
        Far_link_kind(folder_ + "/" + name, item.modified.value, mode))
        Link_kind_known(item, mode, is_folder);
    if (is_folder || (item.attributes == 0 && type == DT_DIR)) name += '/';
    return true;
}

// With no mount that may block, the link is followed at once: it costs its
// own look and that stat. Else its text is read, the memo walks the folder it
// leads into (once per folder, kept open) and looks at its last name there,
// which stands for the stat a follow would make: a link costs its own look,
// its reading and that look.
void Folder_listing::Link_kind_look(const char* name, Listing_item& item, bool& is_folder) {
    if (!link_mounts_.Any_may_block()) {
        struct stat st {};
        Link_kind_known(item, kx_os::Fstatat(fd_, name, &st, 0) == 0 ? st.st_mode : 0, is_folder);
        return;
    }
    char target[PATH_MAX];
    const ssize_t n = kx_os::Readlinkat(fd_, name, target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) {
        // Gone or changed since its look: it leads nowhere this pass can tell.
        Link_kind_known(item, 0, is_folder);
        return;
    }
    struct stat st {};
    bool found = false;
    if (link_mounts_.Link_may_block(folder_, std::string_view(target, static_cast<size_t>(n)), st, found)) return;
    Link_kind_known(item, found ? st.st_mode : 0, is_folder);
}

bool Folder_listing::Item_from_kind(std::string& name, unsigned char type, Listing_item& item) const {
    if (name == "." || name == "..") return false;
    item = Listing_item();
    item.attributes = kAttr_kind_only;
    if (name[0] == '.' || hidden_.count(std::string_view(name)) != 0) item.attributes |= kAttr_hidden;
    if (type == DT_LNK || type == DT_UNKNOWN) {
        item.attributes |= kAttr_kind_unknown | (type == DT_LNK ? kAttr_link : 0);
        return true;
    }
    if (type == DT_DIR) {
        item.attributes |= kAttr_folder;
        name += '/';
    }
    return true;
}

bool Folder_listing::Item_again(std::string_view listed, Listing_item& item) {
    const bool folder_name = !listed.empty() && listed.back() == '/';
    const std::string n(folder_name ? listed.substr(0, listed.size() - 1) : listed);
    if (fd_ < 0 || n.empty()) return false;
    if (std::find(blocking_mounts_.begin(), blocking_mounts_.end(), n) != blocking_mounts_.end()) return false;
    // A link is not followed (where it leads may block): one made in the
    // entry's place was seen as the entry removed and made.
    bool is_folder = false;
    if (!Entry_item(fd_, n.c_str(), hidden_.count(n) != 0, item, is_folder, false)) return false;
    return (item.attributes & kAttr_link) == 0 && is_folder == folder_name;
}

void Folder_listing::Close() {
    // A folder opened for reading has nothing to flush: a failed close loses nothing.
    if (fd_ >= 0) kx_os::Close(fd_);
    fd_ = -1;
    link_mounts_.Clear();  // the folders its links lead into, kept open, would hold their mounts busy
}

}  // namespace kx_search

// ---------------------------------------------------------------------------
// The search table

namespace {

struct Search_rec : Search_record_native {
    kx_search::Folder_listing listing;
};

// One lock over the table and every open search: a Close from one thread
// can't free a listing another is reading.
std::mutex g_table_lock;
thread_local int g_last_error = 0;

void Append(DynAStr& names, DynARec<Listing_item>& items, std::string&& name, const Listing_item& item) {
    names.Append(Str(std::move(name)));
    items.Append(item);
}

}  // namespace

int64_t C_NATIVE_Scan_cat::Open(const Str& folder, DynAStr& names, DynARec<Listing_item>& items) {
    auto rec = std::make_unique<Search_rec>();
    g_last_error = rec->listing.Open(folder.View());
    if (g_last_error != 0) return -1;
    std::string name;
    Listing_item item;
    if (!rec->listing.Next(name, item)) {
        // Every Linux folder lists "." and "..": no entry at all means it could not be read.
        g_last_error = rec->listing.Error() != 0 ? rec->listing.Error() : ENOENT;
        return -1;
    }
    std::lock_guard<std::mutex> l(g_table_lock);
    const int32_t h = Search_handle_reserve();
    Search_handle_store(h, std::move(rec));
    Append(names, items, std::move(name), item);
    return h;
}

bool C_NATIVE_Scan_cat::Read_next(DynAStr& names, DynARec<Listing_item>& items, int64_t handle) {
    if (handle < 0 || handle > INT32_MAX) return true;
    std::lock_guard<std::mutex> l(g_table_lock);
    auto* rec = static_cast<Search_rec*>(Search_handle_get(static_cast<int32_t>(handle)));
    if (rec == nullptr) return true;
    std::string name;
    Listing_item item;
    if (rec->listing.Is_open() && rec->listing.Next(name, item)) {
        Append(names, items, std::move(name), item);
        return false;
    }
    // The end, a read failure or a closed search: the slot is free for the next Open.
    g_last_error = rec->listing.Error();
    Search_handle_free(static_cast<int32_t>(handle));
    return true;
}

void C_NATIVE_Scan_cat::Close(int64_t handle) {
    if (handle < 0 || handle > INT32_MAX) return;
    std::lock_guard<std::mutex> l(g_table_lock);
    auto* rec = static_cast<Search_rec*>(Search_handle_get(static_cast<int32_t>(handle)));
    if (rec != nullptr) rec->listing.Close();
}

int C_NATIVE_Scan_cat::Last_error() { return g_last_error; }
