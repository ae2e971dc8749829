#include "base/system/volumes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/files/fs_helpers.h"
#include "base/files/walker.h"
#include "base/system/data_folder.h"
#include "base/system/os_calls.h"
#include "base/system/process.h"
#include "base/text/text.h"
#include "base/threads/job.h"

using namespace std::string_view_literals;
using namespace std::string_literals;

namespace {

uint8_t Volume_type_with(const Volume_info& v, bool removable);

// The kernel writes blank, tab, line end and backslash in mountinfo as \ooo.
std::string Decode_octal(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' &&
            s[i + 3] <= '7') {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// udev names in /dev/disk/by-label escape bytes as \xHH.
std::string Decode_hex(std::string_view s) {
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hex(s[i + 2]) >= 0 && hex(s[i + 3]) >= 0) {
            out += static_cast<char>(hex(s[i + 2]) * 16 + hex(s[i + 3]));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> f;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) f.push_back(line.substr(start, i - start));
    }
    return f;
}

std::string Real_path(std::string_view path) {
    std::string real;
    return kx_os::Realpath(std::string(path), real) ? real : std::string();
}

// The same for a look at the kernel's device tables on behalf of the mount table.
std::string Looked_real_path(std::string_view path) {
    std::string real;
    return kx_os::Look_realpath(std::string(path), real) ? real : std::string();
}

std::string Read_line_of(const std::string& file) {
    const std::string s = Read_small_file(file, 4096);
    return s.substr(0, s.find('\n'));
}

bool Mount_holds(std::string_view mount, std::string_view path) {
    if (mount == "/"sv) return true;
    return path.substr(0, mount.size()) == mount && (path.size() == mount.size() || path[mount.size()] == '/');
}

// File system name from statfs, for a root that mountinfo does not show.
std::string Fs_name_of(const char* path) {
    struct statfs sf {};
    if (kx_os::Statfs(path, &sf) != 0) return std::string();
    switch (static_cast<uint64_t>(sf.f_type)) {
        case 0xEF53: return "ext4";
        case 0x58465342: return "xfs";
        case 0x9123683E: return "btrfs";
        case 0x01021994: return "tmpfs";
        case 0x794C7630: return "overlay";
        case 0xF2F52010: return "f2fs";
        default: return std::string();
    }
}

// Inside a chroot the process's root is no mount of its own, so mountinfo
// lists none for "/": the root is still a volume, described from stat.
Volume_info Root_volume() {
    Volume_info v;
    struct stat st {};
    if (kx_os::Fstatat(AT_FDCWD, "/", &st, 0) == 0) {
        v.dev_major = major(st.st_dev);
        v.dev_minor = minor(st.st_dev);
    }
    v.mount_point = Str("/");
    v.fs_type = Str(Fs_name_of("/"));
    return v;
}

// The one mount table of the process: every mount of mountinfo with its
// type and whether it may block, read again only when the kernel says the
// mounts changed (mountinfo polls POLLPRI after a mount or unmount), so
// looking a path up costs one poll and no file-system call on the path.
struct Mount_row {
    Volume_info v;
    uint8_t type = kDrive_unknown;
    bool may_block = true;
};

// The answer of May_block for a path kept while someone holds it, until the
// mount table or its stalled mounts change (generation -1: not asked yet),
// walked again by a job once it is older than kRecheck_ms.
struct Kept_answer {
    int holders = 0;
    int64_t generation = -1;
    int64_t stalls = 0;
    bool may_block = true;
    std::string mount;
    int64_t checked_ms = 0;
    bool checking = false;  // a job walks the path again now
};
constexpr int64_t kRecheck_ms = 1000;

struct Mount_table {
    std::mutex lock;
    std::vector<Mount_row> rows;
    std::map<std::string, Kept_answer, std::less<>> kept;  // by path without trailing slashes
    bool read = false;
    int watch_fd = -1;      // /proc/self/mountinfo, open for polling
    std::string fixture;    // tests: mountinfo text standing for the system's
    std::string sysfs = "/sys";
    int64_t generation = 0;
    // The mounts the pool marked held in the kernel: mount point -> its
    // device then (Device_key). Every mount of a marked device may block.
    std::map<std::string, std::string, std::less<>> stalled;
    int64_t stall_serial = 0;  // moved on by each change of `stalled`
    // Moved on (under the lock) by whatever may change an answer: a new
    // reading, a stall, a fixture. A memo reads it without the lock.
    std::atomic<int64_t> changes{0};
};

Mount_table& Mounts() {
    static Mount_table* t = new Mount_table();  // used by workers until the process ends
    return *t;
}

// A device by its numbers, or a mount without any by its mount point.
std::string Device_key(const Volume_info& v) {
    if (v.dev_major == 0 && v.dev_minor == 0) return "at " + v.mount_point.Text();
    return std::to_string(v.dev_major) + ":" + std::to_string(v.dev_minor);
}

bool Device_stalled_locked(const Mount_table& t, const std::string& device) {
    for (const auto& [point, marked] : t.stalled)
        if (marked == device) return true;
    return false;
}

bool Blocks_locked(const Mount_table& t, const Mount_row& r) {
    return r.may_block || (!t.stalled.empty() && Device_stalled_locked(t, Device_key(r.v)));
}

// The row of the mount at the point; of a point mounted twice, the later
// mount, which covers the earlier.
const Mount_row* Row_at(const std::vector<Mount_row>& rows, std::string_view mount_point) {
    const Mount_row* row = nullptr;
    for (const Mount_row& r : rows)
        if (r.v.mount_point.View() == mount_point) row = &r;
    return row;
}

// What backs a mount, as far as waiting goes: local storage or memory, a
// removable disk, or something farther (a network, a FUSE program, a
// network block device). Worse ones rank higher.
enum class Backing : uint8_t { Local, Remote, Removable };
Backing Worse(Backing a, Backing b) { return a < b ? b : a; }

bool Is_network_fs(std::string_view fs);

// A network file system by its source, whatever its name: "host:/export", "//host/share".
bool Is_network_source(std::string_view source) {
    if (source.starts_with("//"sv)) return true;
    return !source.empty() && source[0] != '/' && source.find(":/"sv) != std::string_view::npos;
}

std::vector<std::string> Split(std::string_view s, char by) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= s.size();) {
        size_t end = s.find(by, at);
        if (end == std::string_view::npos) end = s.size();
        if (end > at) parts.emplace_back(s.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// The folders a stacked file system keeps its files in: overlay's layers,
// or the folder named as the source (ecryptfs).
std::vector<std::string> Layers_of(const Volume_info& v) {
    std::vector<std::string> layers;
    for (const std::string& option : Split(v.options.View(), ',')) {
        for (std::string_view key : {"lowerdir="sv, "upperdir="sv}) {
            if (!std::string_view(option).starts_with(key)) continue;
            for (std::string& layer : Split(std::string_view(option).substr(key.size()), ':'))
                if (layer[0] == '/') layers.push_back(std::move(layer));
        }
    }
    const std::string_view source = v.source.View();
    if (source.starts_with('/') && !source.starts_with("/dev/"sv)) layers.emplace_back(source);
    return layers;
}

// Judges the mounts of a table by what backs them: a block device is
// followed in sysfs (device-mapper and md through their slaves, loop to the
// mount holding its file) down to the disks; a stacked file system by the
// mounts holding its folders.
class Backing_judge {
public:
    Backing_judge(const std::vector<Mount_row>& rows, const std::string& sysfs)
        : rows_(rows), sysfs_(sysfs), sysfs_real_(Looked_real_path(sysfs)), memo_(rows.size(), kUnjudged) {}

    Backing Of_row(int i, int depth) {
        if (memo_[static_cast<size_t>(i)] == kJudging || depth > kDeepest) return Backing::Remote;  // a loop of mounts
        if (memo_[static_cast<size_t>(i)] != kUnjudged) return static_cast<Backing>(memo_[static_cast<size_t>(i)]);
        memo_[static_cast<size_t>(i)] = kJudging;
        const Backing b = Judge_row(rows_[static_cast<size_t>(i)].v, i, depth);
        memo_[static_cast<size_t>(i)] = static_cast<int8_t>(b);
        return b;
    }

private:
    static constexpr int8_t kUnjudged = -1;
    static constexpr int8_t kJudging = -2;
    static constexpr int kDeepest = 12;

    Backing Judge_row(const Volume_info& v, int i, int depth) {
        const std::string_view fs = v.fs_type.View();
        // autofs mounts on first touch, which may be a network or a slow device.
        if (fs == "autofs"sv) return Backing::Remote;
        // The kernel's own tables and memory never wait.
        if (Fs_is_pseudo(fs) || fs == "tmpfs"sv || fs == "ramfs"sv) return Backing::Local;
        // A FUSE program answers every call (fuseblk, on a device, is judged by it).
        if (fs == "fuse"sv || fs.starts_with("fuse."sv)) return Backing::Remote;
        // A CD or DVD is a medium taken out at will, whatever drive reads it.
        if (fs == "iso9660"sv || fs == "udf"sv) return Backing::Removable;
        if (Is_network_fs(fs) || Is_network_source(v.source.View())) return Backing::Remote;
        bool found = false;
        Backing b = Backing::Local;
        if (v.dev_major != 0) {
            found = true;
            b = Of_device(sysfs_ + "/dev/block/" + std::to_string(v.dev_major) + ":" + std::to_string(v.dev_minor), depth);
        } else if (v.source.View().starts_with("/dev/"sv)) {
            // An anonymous device number (btrfs, fuseblk, bcachefs): the source
            // names the devices, several joined by ':'.
            for (const std::string& part : Split(v.source.View(), ':')) {
                if (!std::string_view(part).starts_with("/dev/"sv)) continue;
                const std::string real = Looked_real_path(part);
                const std::string& node = real.empty() ? part : real;
                found = true;
                b = Worse(b, Of_device(sysfs_ + "/class/block/" + node.substr(node.rfind('/') + 1), depth));
            }
        }
        if (found) return b;
        const std::vector<std::string> layers = Layers_of(v);
        for (const std::string& layer : layers) b = Worse(b, Of_path(layer, i, depth));
        // Else a file system with storage of its own that sysfs does not
        // name (a zfs pool): local, as the disks it was made on.
        return b;
    }

    // The deepest mount holding the path by its text, as the mount it is on.
    Backing Of_path(std::string_view path, int except, int depth) {
        int best = -1;
        size_t best_size = 0;
        for (size_t j = 0; j < rows_.size(); ++j) {
            const std::string_view m = rows_[j].v.mount_point.View();
            if (static_cast<int>(j) == except || !Mount_holds(m, path) || (best >= 0 && m.size() < best_size)) continue;
            best = static_cast<int>(j);
            best_size = m.size();
        }
        return best < 0 ? Backing::Remote : Of_row(best, depth + 1);
    }

    // A block device by its sysfs entry. One that sysfs does not show counts as fixed.
    Backing Of_device(const std::string& entry, int depth) {
        if (depth > kDeepest) return Backing::Remote;
        const std::string real = Looked_real_path(entry);
        if (real.empty()) return Backing::Local;
        const std::string_view inside =
            std::string_view(real).substr(real.starts_with(sysfs_real_) ? sysfs_real_.size() : 0);
        if (inside.find("/usb"sv) != std::string_view::npos) return Backing::Removable;
        // Device-mapper (LUKS, LVM) and md: the devices below.
        std::vector<std::string> below;
        kx_files::Folder_reader slaves;
        if (slaves.Open(AT_FDCWD, (real + "/slaves").c_str(), true, real + "/slaves").Ok()) {
            const char* name = nullptr;
            unsigned char type = 0;
            for (Os_result<bool> next = slaves.Next(name, type); next.Ok() && next.Value(); next = slaves.Next(name, type))
                if (name[0] != '.') below.emplace_back(name);
        }
        if (!below.empty()) {
            Backing b = Backing::Local;
            for (const std::string& name : below) b = Worse(b, Of_device(sysfs_ + "/class/block/" + name, depth + 1));
            return b;
        }
        const std::string name = real.substr(real.rfind('/') + 1);
        if (name.starts_with("loop")) {
            const std::string file = Read_line_of(real + "/loop/backing_file");
            return file.empty() ? Backing::Local : Of_path(file, -1, depth);
        }
        if (inside.find("/devices/virtual/"sv) != std::string_view::npos) {
            // Memory disks; any other device with nothing below (nbd, rbd) is reached over a network.
            return name.starts_with("zram") || name.starts_with("ram") ? Backing::Local : Backing::Remote;
        }
        // A partition has no "removable" of its own: its disk (the parent) has.
        for (const std::string& d : {real, real.substr(0, real.rfind('/'))}) {
            const std::string r = Read_line_of(d + "/removable");
            if (!r.empty()) return r == "1" ? Backing::Removable : Backing::Local;
        }
        return Backing::Local;
    }

    const std::vector<Mount_row>& rows_;
    const std::string& sysfs_;
    const std::string sysfs_real_;
    std::vector<int8_t> memo_;
};

// Under the table's lock: reads the rows again when they are stale.
void Refresh_locked(Mount_table& t) {
    const bool fixture = !t.fixture.empty();
    if (t.read && !fixture && t.watch_fd >= 0) {
        struct pollfd p {t.watch_fd, POLLPRI, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR))) t.read = false;
    }
    if (t.read) return;
    const kx_os::No_turn_here held_lock;  // the window may wait for the table meanwhile
    if (!fixture && t.watch_fd < 0) t.watch_fd = kx_os::Open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    // A machine with thousands of mounts (containers) still fits in 16 MiB.
    const std::string text = fixture ? t.fixture : Read_small_file("/proc/self/mountinfo", 16 << 20);
    t.rows.clear();
    Volume_info v;
    bool has_root = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (Mountinfo_parse_line(std::string_view(text).substr(at, end - at), v)) {
            has_root = has_root || v.mount_point == "/";
            t.rows.push_back(Mount_row{v});
        }
        at = end + 1;
    }
    if (!has_root && !fixture) t.rows.insert(t.rows.begin(), Mount_row{Root_volume()});
    Backing_judge judge(t.rows, t.sysfs);
    for (size_t i = 0; i < t.rows.size(); ++i) {
        const Backing b = judge.Of_row(static_cast<int>(i), 0);
        t.rows[i].type = Volume_type_with(t.rows[i].v, b == Backing::Removable);
        t.rows[i].may_block = b != Backing::Local;
    }
    // A mark lasts while its mount does: the kernel hands a freed device
    // number to the next mount, which must not take the stall of the one
    // gone (nor may the pool's later unmark of the old point miss it).
    std::erase_if(t.stalled, [&](const auto& mark) {
        const Mount_row* row = Row_at(t.rows, mark.first);
        return !row || Device_key(row->v) != mark.second;
    });
    t.read = true;
    ++t.generation;
    t.changes.fetch_add(1, std::memory_order_release);
}

std::vector<Volume_info> All_mounts() {
    Mount_table& t = Mounts();
    std::lock_guard<std::mutex> l(t.lock);
    Refresh_locked(t);
    std::vector<Volume_info> all;
    all.reserve(t.rows.size());
    for (const Mount_row& r : t.rows) all.push_back(r.v);
    return all;
}

// The row of the deepest mount holding the path among `rows`, by its text
// alone; among equals the later one, which covers the earlier.
bool Row_in(const std::vector<Mount_row>& rows, std::string_view path, Mount_row& out) {
    const Mount_row* best = nullptr;
    for (const Mount_row& r : rows) {
        const std::string_view m = r.v.mount_point.View();
        const bool holds = m == "/"sv ? !path.empty() && path[0] == '/' : Mount_holds(m, path);
        if (holds && (!best || m.size() >= best->v.mount_point.View().size())) best = &r;
    }
    if (best) out = *best;
    return best != nullptr;
}

// Under the table's lock: Row_in over the table, a stalled mount counted as one that may block.
bool Row_of_locked(const Mount_table& t, std::string_view path, Mount_row& out) {
    if (!Row_in(t.rows, path, out)) return false;
    out.may_block = Blocks_locked(t, out);
    return true;
}

// Where a walk of a path's parts has come: the real path so far (no link
// in it; "" is the root), or the mount that may block it stopped at.
struct Walk_end {
    std::string done;
    bool stopped = false;
    Mount_row row;  // when stopped
    // The walk's look at the last part it came to: what is at `done`, no
    // link (a walk that ends on "." or ".." has none).
    bool looked = false;
    struct stat end {};
    bool missing = false;  // the walk came to a name that is not there (`done` is text)
};

}  // namespace

// The folders walked for a memo: by the folder's text from a real path on,
// the real path its walk came to on local mounts; valid for one mount table
// and one set of stalls, whose rows it keeps a copy of (stalls counted in),
// so its walks take no lock.
struct May_block_memo::Folders {
    std::unordered_map<std::string, std::string> ends;
    int64_t generation = -1;
    int64_t stalls = 0;
    int64_t changes = -1;  // the table's change count the copy was checked at
    int asks = 0;          // since the table was last asked for news
    std::vector<Mount_row> rows;
    bool any_blocks = true;  // some row of the copy may block

    // A folder links lead into, walked once and kept open: a link's last
    // name is looked at inside it, with no path walked per link.
    struct Link_folder {
        int fd = -1;  // -1: each link into it is walked whole (unless `blocks`)
        bool blocks = false;  // on a mount that may block, with no local one below it
        // Its names on which a mount that may block is mounted (never looked at).
        std::vector<std::string> blocking;
    };
    struct Text_hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    // By the folder's text as the links hold it, up to its last slash ("/x/"
    // from the root, "../y/" or "" from `link_base`).
    std::unordered_map<std::string, Link_folder, Text_hash, std::equal_to<>> link_folders;
    std::string link_base;
    // The entry the last link led into, by its text: the links of one folder
    // mostly lead into one folder, and a compare costs less than a hash.
    std::string last_dir;
    const Link_folder* last = nullptr;

    Folders() = default;
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;
    ~Folders() { Forget_link_folders(); }
    void Forget_link_folders() {
        for (auto& [text, f] : link_folders) kx_os::Look_close(f.fd);
        link_folders.clear();
        last = nullptr;
    }
    // The folders named from another base ("" and "../y/" texts) are not the same ones.
    void Forget_relative_link_folders() {
        last = nullptr;
        std::erase_if(link_folders, [](auto& text_folder) {
            if (text_folder.first.starts_with('/')) return false;
            kx_os::Look_close(text_folder.second.fd);
            return true;
        });
    }
};

namespace {

// A memo asks the mount table for news (a poll) once in this many asks, and
// at once when the table's change count moved (a reading, a stall, a fixture).
constexpr int kMemo_asks_per_poll = 64;

// Brings a memo's copy of the rows up to date with the table.
void Memo_fresh(May_block_memo::Folders& memo) {
    Mount_table& t = Mounts();
    if (memo.changes == t.changes.load(std::memory_order_acquire) && ++memo.asks < kMemo_asks_per_poll) return;
    memo.asks = 0;
    std::lock_guard<std::mutex> l(t.lock);
    Refresh_locked(t);
    memo.changes = t.changes.load(std::memory_order_relaxed);
    if (memo.generation == t.generation && memo.stalls == t.stall_serial) return;
    memo.ends.clear();
    memo.Forget_link_folders();
    memo.generation = t.generation;
    memo.stalls = t.stall_serial;
    memo.rows = t.rows;
    memo.any_blocks = false;
    for (Mount_row& r : memo.rows) {
        r.may_block = Blocks_locked(t, r);
        memo.any_blocks = memo.any_blocks || r.may_block;
    }
}

// The row for a path: from the memo's copy, else from the table under its lock.
bool Row_for(std::string_view path, Mount_row& out, const May_block_memo::Folders* memo) {
    if (memo) return Row_in(memo->rows, path, out);
    Mount_table& t = Mounts();
    std::lock_guard<std::mutex> l(t.lock);
    return Row_of_locked(t, path, out);
}

// Walks `path` from the root, following the symbolic links met while the
// walk stays on mounts that never block, so a link such as ~/nas lands on the
// NFS or FUSE mount it leads to. The walk stops at the first mount that may
// block, before any call there: what lies below it is that mount's. Its
// looks (lstat, readlink) go through the seam as looks, each on a path whose
// folder the walk has found on a local mount.
//
// With a memo (fresh: Memo_fresh), the folder part of what is left to walk
// (at the start, and after each link) is taken from the memo when it was
// walked before, else kept there once the walk has passed it on local mounts:
// the entries of one folder, and the folders their links lead to, then cost
// a look or two each.
void Walk(Walk_end& w, std::string_view path, May_block_memo::Folders* memo) {
    std::string rest(path);  // what is left to walk, from `at`
    size_t at = 0;
    int links = 0;
    // Folders being walked for the memo: the key, and the length of what is
    // left after the folder (its last name), which only the folder's parts
    // are taken from the front of, whatever links they meet.
    std::vector<std::pair<std::string, size_t>> walking;
    const auto take_folder = [&] {
        size_t end = rest.size();
        while (end > at && rest[end - 1] == '/') --end;
        const size_t slash = end > at ? rest.rfind('/', end - 1) : std::string::npos;
        if (slash == std::string::npos || slash < at) return;
        const std::string_view folder = std::string_view(rest).substr(at, slash - at);
        if (folder.find_first_not_of('/') == std::string_view::npos) return;
        std::string key = w.done + "/" + std::string(folder);
        const auto known = memo->ends.find(key);
        if (known == memo->ends.end()) {
            walking.emplace_back(std::move(key), rest.size() - slash - 1);
            return;
        }
        w.done = known->second;
        rest.erase(0, slash + 1);
        at = 0;
    };
    if (memo) take_folder();
    while (true) {
        while (at < rest.size() && rest[at] == '/') ++at;
        if (at >= rest.size()) return;
        w.looked = false;
        if (memo && !walking.empty()) {
            const size_t left = rest.size() - at;
            std::erase_if(walking, [&](std::pair<std::string, size_t>& f) {
                if (f.second != left) return false;
                memo->ends.emplace(std::move(f.first), w.done);
                return true;
            });
        }
        size_t end = rest.find('/', at);
        if (end == std::string::npos) end = rest.size();
        const std::string_view name = std::string_view(rest).substr(at, end - at);
        at = end;
        if (name == "."sv) continue;
        if (name == ".."sv) {
            w.done.resize(w.done.empty() ? 0 : w.done.rfind('/'));
            continue;
        }
        const bool folder_wanted = at < rest.size();  // a slash follows the name
        std::string next = w.done + "/" + std::string(name);
        Mount_row r;
        if (!Row_for(next, r, memo)) {
            w.missing = true;
            return;
        }
        if (r.may_block) {
            // A local mount deeper in the text is reached without a look
            // inside this one: mount points hold no links.
            std::string whole = next + rest.substr(at);
            Mount_row below;
            if (!Row_for(whole, below, memo)) below = r;
            const std::string_view deeper = below.v.mount_point.View();
            if (below.may_block || deeper.size() <= next.size()) {
                w.stopped = true;
                w.row = r;
                return;
            }
            w.done = std::string(deeper);
            rest = whole.substr(deeper.size());
            at = 0;
            continue;
        }
        struct stat st {};
        char target[PATH_MAX];
        ssize_t n = 0;
        const int looked = kx_os::Look_lstat_walked(next, &st);
        if (looked != 0 && errno == ELOOP) {
            // A folder passed on the way is a link now (swapped meanwhile):
            // where it leads is not looked at, and may block.
            w.stopped = true;
            w.row = r;
            w.row.may_block = true;
            return;
        }
        if (looked == 0 && !S_ISLNK(st.st_mode)) {
            if (folder_wanted && !S_ISDIR(st.st_mode)) {
                // "file/..." names nothing, as the system has it (ENOTDIR).
                w.done = next + rest.substr(at);
                w.missing = true;
                return;
            }
            w.done = std::move(next);
            w.end = st;
            w.looked = true;
            continue;
        }
        if (S_ISLNK(st.st_mode) && ++links <= 40) n = kx_os::Look_readlink_walked(next, target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target) {
            // Nothing there, a loop or an unreadable link: the rest is a name
            // yet to be made, held by the mount its text lies in.
            w.done = next + rest.substr(at);
            w.missing = true;
            return;
        }
        if (target[0] == '/') w.done.clear();
        rest = std::string(target, static_cast<size_t>(n)) + rest.substr(at);
        at = 0;
        if (memo) take_folder();
    }
}

// The row of the mount the path reaches (Walk), and the walk's end.
bool Row_of(std::string_view path, Mount_row& out, May_block_memo::Folders* memo, Walk_end& w) {
    if (memo) Memo_fresh(*memo);
    {
        Mount_table& t = Mounts();
        std::unique_lock<std::mutex> l(t.lock, std::defer_lock);
        if (!memo) {
            l.lock();
            Refresh_locked(t);
        }
        if (!(memo ? Row_in(memo->rows, path, out) : Row_of_locked(t, path, out))) return false;
    }
    if (out.may_block || path.empty() || path[0] != '/' || kx_os::Path_holds_nul(path)) return true;
    Walk(w, path, memo);
    if (w.stopped) {
        out = w.row;
        return true;
    }
    (void)Row_for(w.done.empty() ? "/"sv : std::string_view(w.done), out, memo);  // else the text's own stands
    return true;
}

bool Row_of(std::string_view path, Mount_row& out, May_block_memo::Folders* memo = nullptr) {
    Walk_end w;
    return Row_of(path, out, memo, w);
}

std::string Mount_point_name(const std::string& mount_point) {
    if (mount_point == "/") return mount_point;
    return mount_point.substr(mount_point.rfind('/') + 1);
}

Str Root_of(const Str& path) {
    Volume_info v;
    return Volume_of_path(path.View(), v) ? v.mount_point : Str();
}

}  // namespace

namespace {
// The name tables are constant arrays, not sets: a job still running when the
// process exits may ask them after static destructors have run.
template <size_t N>
bool Is_one_of(std::string_view s, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), s) != names.end();
}
}  // namespace

bool Fs_is_pseudo(std::string_view fs) {
    static constexpr auto pseudo = std::to_array<std::string_view>({
        "proc",     "sysfs",     "cgroup",     "cgroup2",  "devtmpfs",    "devpts",      "mqueue",
        "debugfs",  "tracefs",   "securityfs", "pstore",   "bpf",         "configfs",    "fusectl",
        "hugetlbfs", "autofs",   "binfmt_misc", "nsfs",    "rpc_pipefs",  "efivarfs",    "squashfs"});
    return Is_one_of(fs, pseudo);
}

bool Mountinfo_parse_line(std::string_view line, Volume_info& out) {
    const std::vector<std::string_view> f = Fields(line);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-"sv) ++dash;
    if (f.size() < 7 || dash + 2 >= f.size()) return false;
    const std::string_view dev = f[2];
    const size_t colon = dev.find(':');
    if (colon == std::string_view::npos) return false;
    out.dev_major = static_cast<uint32_t>(std::strtoul(std::string(dev.substr(0, colon)).c_str(), nullptr, 10));
    out.dev_minor = static_cast<uint32_t>(std::strtoul(std::string(dev.substr(colon + 1)).c_str(), nullptr, 10));
    out.mount_point = Str(Decode_octal(f[4]));
    out.fs_type = Str(Decode_octal(f[dash + 1]));
    out.source = Str(Decode_octal(f[dash + 2]));
    out.options = dash + 3 < f.size() ? Str(Decode_octal(f[dash + 3])) : Str();
    return true;
}

namespace {
bool Is_network_fs(std::string_view fs) {
    static constexpr auto network = std::to_array<std::string_view>({
        "nfs",       "nfs4",          "cifs",       "smb3",        "smbfs",         "fuse.sshfs", "sshfs",
        "9p",        "ceph",          "glusterfs",  "fuse.glusterfs", "davfs",      "fuse.davfs", "fuse.rclone",
        "afs",       "ncpfs",         "lustre",     "fuse.s3fs",   "fuse.smbnetfs", "vboxsf",     "virtiofs"});
    return Is_one_of(fs, network);
}

uint8_t Volume_type_with(const Volume_info& v, bool removable) {
    const std::string_view fs = v.fs_type.View();
    if (Fs_is_pseudo(fs)) return kDrive_unknown;
    if (Is_network_fs(fs) || Is_network_source(v.source.View())) return kDrive_remote;
    if (fs == "iso9660"sv || fs == "udf"sv) return kDrive_cdrom;
    if (fs == "tmpfs"sv || fs == "ramfs"sv) return kDrive_ramdisk;
    if (removable) return kDrive_removable;
    return kDrive_fixed;
}
}  // namespace

uint8_t Volume_type_of(const Volume_info& v) {
    Mount_table& t = Mounts();
    std::lock_guard<std::mutex> l(t.lock);
    Refresh_locked(t);
    // A mount of the table has its type already; another is judged alone.
    for (const Mount_row& r : t.rows) {
        if (r.v.mount_point == v.mount_point && r.v.dev_major == v.dev_major && r.v.dev_minor == v.dev_minor &&
            r.v.fs_type == v.fs_type)
            return r.type;
    }
    const kx_os::No_turn_here held_lock;
    const std::vector<Mount_row> alone{Mount_row{v}};
    return Volume_type_with(v, Backing_judge(alone, t.sysfs).Of_row(0, 0) == Backing::Removable);
}

namespace {
std::string_view Without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}
}  // namespace

namespace {
// Walks a kept path again on a worker and keeps what it finds, unless the
// mounts changed meanwhile (the next ask walks anew then).
void Recheck_kept(std::string key, int64_t generation, int64_t stalls) {
    (void)Job<int>::Start(Job_lane_local(), [key = std::move(key), generation, stalls](Job_context<int>&) {
        Mount_row r;
        const bool blocks = !Row_of(key, r) || r.may_block;
        Mount_table& t = Mounts();
        std::lock_guard<std::mutex> l(t.lock);
        const auto k = t.kept.find(key);
        if (k == t.kept.end()) return;
        k->second.checking = false;
        if (k->second.generation != generation || k->second.stalls != stalls) return;
        k->second.may_block = blocks;
        k->second.mount = r.v.mount_point.Text();
        k->second.checked_ms = Job_clock_ms();
    });
}
}  // namespace

bool May_block_where(std::string_view path, Str& mount_point) {
    mount_point = Str();
    if (path.starts_with("smb://"sv)) return true;
    // Not a file-system path ("computer:", "journal:", ""): no call reaches one.
    if (path.empty() || path[0] != '/') return false;
    Mount_table& t = Mounts();
    const std::string_view key = Without_trailing_slashes(path);
    int64_t generation = -1;
    int64_t stalls = 0;
    {
        std::unique_lock<std::mutex> l(t.lock);
        const auto k = t.kept.find(key);
        if (k != t.kept.end()) {
            Refresh_locked(t);
            Kept_answer& a = k->second;
            if (a.generation == t.generation && a.stalls == t.stall_serial) {
                const bool blocks = a.may_block;
                mount_point = Str(a.mount);
                if (a.checking || Job_clock_ms() - a.checked_ms < kRecheck_ms) return blocks;
                a.checking = true;
                std::string again(key);
                generation = t.generation;
                stalls = t.stall_serial;
                l.unlock();
                try {
                    Recheck_kept(std::move(again), generation, stalls);
                } catch (const std::bad_alloc&) {
                    l.lock();
                    const auto again_k = t.kept.find(key);
                    if (again_k != t.kept.end()) again_k->second.checking = false;  // the next ask tries again
                }
                return blocks;
            }
            generation = t.generation;
            stalls = t.stall_serial;
        }
    }
    Mount_row r;
    const bool blocks = !Row_of(path, r) || r.may_block;
    mount_point = r.v.mount_point;
    if (generation >= 0) {
        std::lock_guard<std::mutex> l(t.lock);
        const auto k = t.kept.find(key);
        if (k != t.kept.end()) {
            k->second.generation = generation;
            k->second.stalls = stalls;
            k->second.may_block = blocks;
            k->second.mount = r.v.mount_point.Text();
            k->second.checked_ms = Job_clock_ms();
        }
    }
    return blocks;
}

bool May_block(std::string_view path) {
    Str mount;
    return May_block_where(path, mount);
}

May_block_memo::May_block_memo() : folders_(std::make_unique<Folders>()) {}
May_block_memo::~May_block_memo() = default;

void May_block_memo::Clear() {
    folders_->ends.clear();
    folders_->Forget_link_folders();
    folders_->changes = -1;  // the next ask asks the table for news
}

bool May_block_memo::May_block(std::string_view path) {
    if (path.starts_with("smb://"sv)) return true;
    if (path.empty() || path[0] != '/') return false;
    Mount_row r;
    return !Row_of(path, r, folders_.get()) || r.may_block;
}

bool May_block_memo::Any_may_block() {
    Memo_fresh(*folders_);
    return folders_->any_blocks;
}

namespace {
// Open folders a memo keeps for the links of a listing at most (a bound on
// descriptors, not a policy: past it they are opened anew).
constexpr size_t kMost_link_folders = 64;

// The folder a link's text leads into (`dir`, up to its last slash), walked
// and opened once; nullptr where that text names no folder from the root.
const May_block_memo::Folders::Link_folder* Link_folder_of(May_block_memo::Folders& m, std::string_view folder,
                                                           std::string_view dir) {
    if (m.last && m.last_dir == dir) return m.last;
    const auto known = m.link_folders.find(dir);
    if (known != m.link_folders.end()) {
        m.last_dir.assign(dir);
        return m.last = &known->second;
    }
    std::string path = !dir.empty() && dir[0] == '/' ? std::string(dir) : std::string(folder) + "/" + std::string(dir);
    if (path.empty() || path[0] != '/') return nullptr;
    Mount_row r;
    Walk_end w;
    May_block_memo::Folders::Link_folder f;
    // A folder on a mount that may block is never looked into; where a local
    // mount lies below that one, or the folder is not found, each link is
    // walked whole.
    const bool walked = Row_of(path, r, &m, w);
    if (walked && r.may_block) {
        const std::string_view point = r.v.mount_point.View();
        f.blocks = std::none_of(m.rows.begin(), m.rows.end(), [&](const Mount_row& below) {
            const std::string_view p = below.v.mount_point.View();
            return !below.may_block && p.size() > point.size() && Mount_holds(point, p);
        });
    } else if (walked && !w.stopped && !w.missing) {
        const std::string real = w.done.empty() ? "/"s : w.done;
        f.fd = kx_os::Look_open_walked_folder(real);
        for (const Mount_row& row : m.rows) {
            const std::string_view point = row.v.mount_point.View();
            const size_t slash = point.rfind('/');
            if (f.fd < 0 || slash == std::string_view::npos || slash + 1 >= point.size()) continue;
            if (point.substr(0, slash == 0 ? 1 : slash) != real) continue;
            // The mount that covers that point (the later of two at one point) decides.
            Mount_row top;
            if (Row_in(m.rows, point, top) && top.may_block) f.blocking.emplace_back(point.substr(slash + 1));
        }
    }
    if (m.link_folders.size() >= kMost_link_folders) m.Forget_link_folders();
    m.last_dir.assign(dir);
    return m.last = &m.link_folders.emplace(std::string(dir), std::move(f)).first->second;
}
}  // namespace

bool May_block_memo::Link_may_block(std::string_view folder, std::string_view target, struct stat& st, bool& found) {
    found = false;
    if (target.empty()) return false;  // an empty link leads nowhere
    Folders& m = *folders_;
    Memo_fresh(m);
    const size_t slash = target.rfind('/');
    const std::string_view dir = slash == std::string_view::npos ? std::string_view() : target.substr(0, slash + 1);
    const std::string_view last = target.substr(dir.size());
    if (!last.empty() && last != "."sv && last != ".."sv && last.size() <= NAME_MAX) {
        if ((dir.empty() || dir[0] != '/') && m.link_base != folder) {
            m.Forget_relative_link_folders();
            m.link_base = std::string(folder);
        }
        const Folders::Link_folder* f = Link_folder_of(m, folder, dir);
        if (f && f->blocks) return true;
        if (f && f->fd >= 0) {
            if (std::find(f->blocking.begin(), f->blocking.end(), last) != f->blocking.end()) return true;
            char name[NAME_MAX + 1];
            std::memcpy(name, last.data(), last.size());
            name[last.size()] = '\0';
            // Nothing there (or nothing that can be told): it leads nowhere.
            if (kx_os::Look_lstat_at(f->fd, name, &st) != 0) return false;
            // Not a link: this look is what a follow would see. A link goes on
            // elsewhere: walked whole below.
            if (!S_ISLNK(st.st_mode)) {
                found = true;
                return false;
            }
            st = {};
        }
    }
    const std::string path = target[0] == '/' ? std::string(target) : std::string(folder) + "/" + std::string(target);
    // A folder not named from the root can't be walked: what can't be told may block.
    if (path[0] != '/') return true;
    Mount_row r;
    Walk_end w;
    if (!Row_of(path, r, folders_.get(), w) || r.may_block) return true;
    if (w.looked) st = w.end;
    // A walk ending on "." or ".." came to a folder it has not looked at
    // itself: a real path on a local mount, looked at now.
    const bool look = !w.looked && !w.missing;
    found = w.looked || (look && kx_os::Look_lstat_walked(w.done.empty() ? "/"s : w.done, &st) == 0);
    return false;
}

void May_block_keep(std::string_view path) {
    if (path.empty() || path[0] != '/') return;
    Mount_table& t = Mounts();
    std::lock_guard<std::mutex> l(t.lock);
    const std::string_view key = Without_trailing_slashes(path);
    auto k = t.kept.find(key);
    if (k == t.kept.end()) k = t.kept.emplace(std::string(key), Kept_answer()).first;
    ++k->second.holders;
}

void May_block_let_go(std::string_view path) {
    if (path.empty() || path[0] != '/') return;
    Mount_table& t = Mounts();
    std::lock_guard<std::mutex> l(t.lock);
    const auto k = t.kept.find(Without_trailing_slashes(path));
    if (k != t.kept.end() && --k->second.holders <= 0) t.kept.erase(k);
}

void Mount_stalled_set(std::string_view mount_point, bool stalled) {
    Mount_table& t = Mounts();
    std::lock_guard<std::mutex> l(t.lock);
    Refresh_locked(t);
    // A mark still held names a mount still there (the reading dropped the others).
    const Mount_row* row = Row_at(t.rows, mount_point);
    if (!row) return;
    const auto mark = t.stalled.find(mount_point);
    const bool changed = stalled ? mark == t.stalled.end() : mark != t.stalled.end();
    if (changed && stalled) t.stalled.emplace(std::string(mount_point), Device_key(row->v));
    if (changed && !stalled) t.stalled.erase(mark);
    // A mount that may block anyway answers the same: kept answers stand.
    if (changed && !row->may_block) {
        ++t.stall_serial;
        t.changes.fetch_add(1, std::memory_order_release);
    }
}

bool Mount_stalled(std::string_view mount_point) {
    Mount_table& t = Mounts();
    std::lock_guard<std::mutex> l(t.lock);
    Refresh_locked(t);
    const Mount_row* row = Row_at(t.rows, mount_point);
    return row && Device_stalled_locked(t, Device_key(row->v));
}

std::string Mount_at_point_identity(std::string_view mount_point) {
    Mount_table& t = Mounts();
    std::lock_guard<std::mutex> l(t.lock);
    Refresh_locked(t);
    const Mount_row* row = Row_at(t.rows, mount_point);
    return row ? Device_key(row->v) : std::string();
}

Str Mount_point_of(std::string_view path) {
    Mount_row r;
    return Row_of(path, r) ? r.v.mount_point : Str();
}

bool Blocking_mount_reached(std::string_view path, Str& mount_point) {
    mount_point = Str();
    if (path.starts_with("smb://"sv)) return true;
    // A path holding a NUL byte is refused by every call the job could make.
    if (path.empty() || path[0] != '/' || kx_os::Path_holds_nul(path)) return false;
    Mount_row r;
    if (!Row_of(path, r) || r.may_block) {
        mount_point = r.v.mount_point;
        return true;
    }
    Mount_table& t = Mounts();
    {
        // A fixture's devices are made up: the device look is the system table's only.
        std::lock_guard<std::mutex> l(t.lock);
        if (!t.fixture.empty()) return false;
    }
    // The walk saw local mounts only; the device at the end is the kernel's
    // own answer (a mount the text did not show), and a name yet to be made
    // is reached through the nearest folder that is there.
    std::string at(path);
    struct stat st {};
    while (kx_os::Look_stat(at, &st, 0) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return false;
        const size_t slash = at.find_last_of('/');
        if (slash == 0 && at.size() == 1) return false;
        at.resize(slash == 0 ? 1 : slash);
    }
    mount_point = Blocking_mount_of_device(major(st.st_dev), minor(st.st_dev));
    return !mount_point.Empty();
}

Str Blocking_mount_of_device(uint32_t dev_major, uint32_t dev_minor) {
    Mount_table& t = Mounts();
    std::lock_guard<std::mutex> l(t.lock);
    Refresh_locked(t);
    Str found;
    // Of a device mounted twice, the later mount, which covers the earlier.
    for (const Mount_row& row : t.rows) {
        if (Blocks_locked(t, row) && row.v.dev_major == dev_major && row.v.dev_minor == dev_minor) found = row.v.mount_point;
    }
    return found;
}

std::vector<std::string> Blocking_mount_points() {
    std::vector<std::string> points;
    Mount_table& t = Mounts();
    std::lock_guard<std::mutex> l(t.lock);
    Refresh_locked(t);
    for (const Mount_row& r : t.rows)
        if (r.may_block) points.push_back(r.v.mount_point.Text());
    return points;
}

std::vector<std::string> Blocking_mount_names_in(std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    std::vector<std::string> names;
    Mount_table& t = Mounts();
    std::lock_guard<std::mutex> l(t.lock);
    Refresh_locked(t);
    for (const Mount_row& r : t.rows) {
        const std::string_view m = r.v.mount_point.View();
        const size_t slash = m.rfind('/');
        if (!Blocks_locked(t, r) || slash == std::string_view::npos || slash + 1 >= m.size()) continue;
        if (m.substr(0, slash == 0 ? 1 : slash) == folder) names.emplace_back(m.substr(slash + 1));
    }
    return names;
}

uint8_t Mount_type_of(std::string_view path) {
    Mount_row r;
    return Row_of(path, r) ? r.type : kDrive_no_root_dir;
}

int64_t Mount_table_generation() {
    Mount_table& t = Mounts();
    std::lock_guard<std::mutex> l(t.lock);
    Refresh_locked(t);
    return t.generation;
}

std::vector<Volume_info> Volume_list() {
    const std::vector<Volume_info> all = All_mounts();
    std::vector<Volume_info> out;
    std::set<std::pair<uint32_t, uint32_t>> seen;
    std::vector<std::string_view> pseudo_trees;
    for (const Volume_info& v : all)
        if (Fs_is_pseudo(v.fs_type.View()) && v.mount_point.View() != "/"sv) pseudo_trees.push_back(v.mount_point.View());
    for (size_t i = 0; i < all.size(); ++i) {
        const Volume_info& v = all[i];
        const std::string_view at = v.mount_point.View();
        if (Fs_is_pseudo(v.fs_type.View())) continue;
        // A mount inside a pseudo file system's tree (/sys/fs/cgroup, /dev/shm)
        // is the system's, no place for a user's files.
        if (std::any_of(pseudo_trees.begin(), pseudo_trees.end(),
                        [&](std::string_view tree) { return at != tree && Mount_holds(tree, at); }))
            continue;
        // A stacked mount is shown once, as the one on top (the last mounted there).
        if (std::any_of(all.begin() + static_cast<std::ptrdiff_t>(i) + 1, all.end(),
                        [&](const Volume_info& later) { return later.mount_point.View() == at; }))
            continue;
        // Bind mounts and repeated mounts show one device more than once.
        if (!seen.insert({v.dev_major, v.dev_minor}).second) continue;
        out.push_back(v);
    }
    return out;
}

void Volume_fixture_set(std::string_view mountinfo) {
    // A fixture's table never decides where the program's own folders lie:
    // they are looked at on the real table first, as a start does.
    if (!mountinfo.empty()) {
        (void)Data_folder_settle();
        std::string resolved;
        (void)Config_folder_settle(Config_folder_named(), resolved);
    }
    Mount_table& t = Mounts();
    std::lock_guard<std::mutex> l(t.lock);
    t.fixture = std::string(mountinfo);
    t.read = false;
    t.changes.fetch_add(1, std::memory_order_release);
}

void Volume_sysfs_root_set(std::string_view root) {
    Mount_table& t = Mounts();
    std::lock_guard<std::mutex> l(t.lock);
    t.sysfs = root.empty() ? std::string("/sys") : std::string(root);
    t.read = false;
    t.changes.fetch_add(1, std::memory_order_release);
}

bool Volume_of_path(std::string_view path, Volume_info& out) {
    const std::string real = Real_path(path);
    if (real.empty()) return false;
    size_t best = 0;
    bool found = false;
    // The deepest mount wins; among equals the later one, which covers the earlier.
    for (const Volume_info& v : All_mounts()) {
        if (!Mount_holds(v.mount_point.View(), real) || v.mount_point.View().size() < best) continue;
        best = v.mount_point.View().size();
        out = v;
        found = true;
    }
    return found;
}

DynAStr Drive_letters() {
    DynAStr a;
    for (const Volume_info& v : Volume_list()) a.Append(v.mount_point);
    return a;
}

uint8_t Drive_type(const Str& path) {
    Volume_info v;
    if (!Volume_of_path(path.View(), v)) return kDrive_no_root_dir;
    return Volume_type_of(v);
}

Str Drive_volume_label(const Str& path) { return Volume_label_native(Root_of(path)); }
Str Drive_file_system(const Str& path) { return File_system_name_native(Root_of(path)); }
double Drive_total_size(const Str& path) { return static_cast<double>(Disk_space_native(Root_of(path), false)); }
double Drive_free_space(const Str& path) { return static_cast<double>(Disk_space_native(Root_of(path), true)); }

bool Drive_eject(const Str& path, Str* message) {
    const Str root = Root_of(path);
    if (root.Empty()) {
        if (message) *message = Str("No volume holds ") + path;
        return false;
    }
    return Drive_eject_native(root, message);
}

int64_t Disk_space_native(const Str& root, bool free_flag) {
    struct statvfs st {};
    if (root.Empty() || kx_os::Statvfs(root, &st) != 0) return 0;
    // Free space is what the user may fill: the blocks kept for root are not his.
    const uint64_t blocks = free_flag ? st.f_bavail : st.f_blocks;
    return static_cast<int64_t>(blocks * static_cast<uint64_t>(st.f_frsize));
}

Str File_system_name_native(const Str& root) {
    Volume_info v;
    if (root.Empty() || !Volume_of_path(root.View(), v)) return Str();
    return v.fs_type;
}

Str Volume_label_native(const Str& root) {
    Volume_info v;
    if (root.Empty() || !Volume_of_path(root.View(), v)) return Str();
    const std::string device = Real_path(v.source.View());
    static const std::string kLabels = "/dev/disk/by-label";
    kx_files::Folder_reader labels;
    // The labels folder is a list of links to devices; without it, the mount point names the volume.
    if (!device.empty() && labels.Open(AT_FDCWD, kLabels.c_str(), true, kLabels).Ok()) {
        std::string label;
        const char* name = nullptr;
        unsigned char type = 0;
        for (Os_result<bool> next = labels.Next(name, type); next.Ok() && next.Value(); next = labels.Next(name, type)) {
            if (name[0] == '.') continue;
            if (Real_path(kLabels + "/" + name) == device) label = Decode_hex(name);
        }
        if (!label.empty()) return Str(label);
    }
    return Str(Mount_point_name(v.mount_point.Text()));
}

bool Drive_eject_native(const Str& root, Str* message) {
    Volume_info v;
    if (root.Empty() || !Volume_of_path(root.View(), v) || v.source.View().substr(0, 5) != "/dev/"sv) {
        if (message) *message = Str("Not a device that can be ejected: ") + root;
        return false;
    }
    const Str udisksctl = Program_find("udisksctl");
    if (udisksctl.Empty()) {
        if (message) *message = "Ejecting is not available: udisksctl (package udisks2) is not installed";
        return false;
    }
    DynAStr unmount;
    for (const char* a : {"unmount", "--no-user-interaction", "--block-device"}) unmount.Append(Str(a));
    unmount.Append(v.source);
    Str said;
    const int32_t code = Run_capture_exit_code(udisksctl, unmount, said);
    if (code != 0) {
        // Still mounted (busy, not allowed): powering the drive off now would
        // cut it off under open files, so nothing more is done.
        if (message)
            *message = code < 0 ? Str("udisksctl could not be run for ") + v.source
                                : Str("Cannot unmount ") + v.source + ": " + Str_trim(said);
        return false;
    }
    DynAStr power_off = unmount.Clone();
    power_off.Set(0, Str("power-off"));
    // The volume is unmounted and safe to remove whether or not the drive
    // powers off (a card reader may refuse); the tool's reason is passed on.
    if (Run_capture_exit_code(udisksctl, power_off, said) != 0 && message)
        *message = Str("Unmounted, but the drive did not power off: ") + Str_trim(said);
    return true;
}
