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
#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "base/files/fs_helpers.h"
#include "base/files/walker.h"
#include "base/system/os_calls.h"
#include "base/system/process.h"
#include "base/text/text.h"

using namespace std::string_view_literals;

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

std::string Read_line_of(const std::string& file) {
    const std::string s = Read_small_file(file, 4096);
    return s.substr(0, s.find('\n'));
}

bool Is_removable_device(uint32_t major, uint32_t minor) {
    const std::string dev =
        Real_path("/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
    if (dev.empty()) return false;
    if (dev.find("/usb") != std::string::npos) return true;
    // A partition has no "removable" of its own: its disk (the parent) has.
    for (const std::string& d : {dev, dev.substr(0, dev.rfind('/'))}) {
        const std::string r = Read_line_of(d + "/removable");
        if (!r.empty()) return r == "1";
    }
    return false;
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
// mount table changes (generation -1: not asked yet).
struct Kept_answer {
    int holders = 0;
    int64_t generation = -1;
    bool may_block = true;
};

struct Mount_table {
    std::mutex lock;
    std::vector<Mount_row> rows;
    std::map<std::string, Kept_answer, std::less<>> kept;  // by path without trailing slashes
    bool read = false;
    int watch_fd = -1;      // /proc/self/mountinfo, open for polling
    std::string fixture;    // tests: mountinfo text standing for the system's
    int64_t generation = 0;
};

Mount_table& Mounts() {
    static Mount_table* t = new Mount_table();  // used by workers until the process ends
    return *t;
}

bool Removable_of(const Volume_info& v) { return v.dev_major != 0 && Is_removable_device(v.dev_major, v.dev_minor); }

// Under the table's lock: reads the rows again when they are stale.
void Refresh_locked(Mount_table& t) {
    const bool fixture = !t.fixture.empty();
    if (t.read && !fixture && t.watch_fd >= 0) {
        struct pollfd p {t.watch_fd, POLLPRI, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR))) t.read = false;
    }
    if (t.read) return;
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
    for (Mount_row& r : t.rows) {
        const bool removable = Removable_of(r.v);
        r.type = Volume_type_with(r.v, removable);
        r.may_block = Fs_may_block(r.v.fs_type.View(), removable);
    }
    t.read = true;
    ++t.generation;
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

// Under the table's lock: the row of the deepest mount holding the path, by
// its text alone; among equals the later one, which covers the earlier.
bool Row_of_locked(const Mount_table& t, std::string_view path, Mount_row& out) {
    size_t best = 0;
    bool found = false;
    for (const Mount_row& r : t.rows) {
        const std::string_view m = r.v.mount_point.View();
        const bool holds = m == "/"sv ? !path.empty() && path[0] == '/' : Mount_holds(m, path);
        if (!holds || (found && m.size() < best)) continue;
        best = m.size();
        out = r;
        found = true;
    }
    return found;
}

// The row of the mount the path reaches: its symbolic links are followed
// while the walk stays on mounts that never block, so a link such as ~/nas
// lands on the NFS or FUSE mount it leads to. The walk stops at the first
// mount that may block, before any call there: what lies below it is that
// mount's. The looks (lstat, readlink) go past the seam: they read local
// storage for the mount table's answer and are no file call of the caller's.
bool Row_of(std::string_view path, Mount_row& out) {
    Mount_table& t = Mounts();
    {
        std::lock_guard<std::mutex> l(t.lock);
        Refresh_locked(t);
        if (!Row_of_locked(t, path, out)) return false;
    }
    if (out.may_block || path.empty() || path[0] != '/' || kx_os::Path_holds_nul(path)) return true;
    std::string done;              // the walk so far, without links ("" is the root)
    std::string rest(path);        // what is left to walk, from `at`
    size_t at = 0;
    int links = 0;
    while (true) {
        while (at < rest.size() && rest[at] == '/') ++at;
        if (at >= rest.size()) break;
        size_t end = rest.find('/', at);
        if (end == std::string::npos) end = rest.size();
        const std::string_view name = std::string_view(rest).substr(at, end - at);
        at = end;
        if (name == "."sv) continue;
        if (name == ".."sv) {
            done.resize(done.empty() ? 0 : done.rfind('/'));
            continue;
        }
        std::string next = done + "/" + std::string(name);
        Mount_row r;
        Mount_row below;
        std::string whole = next + rest.substr(at);
        {
            std::lock_guard<std::mutex> l(t.lock);
            if (!Row_of_locked(t, next, r)) break;
            if (r.may_block && !Row_of_locked(t, whole, below)) below = r;
        }
        if (r.may_block) {
            // A local mount deeper in the text is reached without a look
            // inside this one: mount points hold no links.
            const std::string_view deeper = below.v.mount_point.View();
            if (below.may_block || deeper.size() <= next.size()) {
                out = r;
                return true;
            }
            done = std::string(deeper);
            rest = whole.substr(deeper.size());
            at = 0;
            continue;
        }
        struct stat st {};
        char target[PATH_MAX];
        ssize_t n = 0;
        if (::fstatat(AT_FDCWD, next.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode)) {
            done = std::move(next);
            continue;
        }
        if (S_ISLNK(st.st_mode) && ++links <= 40) n = ::readlink(next.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target) {
            // Nothing there, a loop or an unreadable link: the rest is a name
            // yet to be made, held by the mount its text lies in.
            done = next + rest.substr(at);
            break;
        }
        if (target[0] == '/') done.clear();
        rest = std::string(target, static_cast<size_t>(n)) + rest.substr(at);
        at = 0;
    }
    std::lock_guard<std::mutex> l(t.lock);
    (void)Row_of_locked(t, done.empty() ? "/"sv : std::string_view(done), out);  // else the text's own stands
    return true;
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
    return true;
}

namespace {
uint8_t Volume_type_with(const Volume_info& v, bool removable) {
    static constexpr auto network = std::to_array<std::string_view>({
        "nfs",       "nfs4",          "cifs",       "smb3",        "smbfs",         "fuse.sshfs", "sshfs",
        "9p",        "ceph",          "glusterfs",  "fuse.glusterfs", "davfs",      "fuse.davfs", "fuse.rclone",
        "afs",       "ncpfs",         "lustre",     "fuse.s3fs",   "fuse.smbnetfs"});
    const std::string_view fs = v.fs_type.View();
    if (Fs_is_pseudo(fs)) return kDrive_unknown;
    if (Is_one_of(fs, network)) return kDrive_remote;
    if (fs == "iso9660"sv || fs == "udf"sv) return kDrive_cdrom;
    if (fs == "tmpfs"sv || fs == "ramfs"sv) return kDrive_ramdisk;
    if (removable) return kDrive_removable;
    return kDrive_fixed;
}
}  // namespace

uint8_t Volume_type_of(const Volume_info& v) { return Volume_type_with(v, Removable_of(v)); }

bool Fs_may_block(std::string_view fs, bool removable) {
    // Kernel file systems on local storage answer from memory or a local
    // disk. overlay stands here too: it is the root of most containers, and
    // its layers are local folders.
    static constexpr auto local = std::to_array<std::string_view>({"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs",
                                                              "tmpfs", "ramfs", "overlay"});
    static constexpr auto local_unless_removable = std::to_array<std::string_view>({"vfat", "exfat", "ntfs3"});
    if (removable) return true;
    if (Is_one_of(fs, local) || Is_one_of(fs, local_unless_removable)) return false;
    // The kernel's own tables (proc, sysfs ...) never wait; autofs mounts on
    // first touch, which may be a network or a slow device.
    return fs == "autofs"sv || !Fs_is_pseudo(fs);
}

namespace {
std::string_view Without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}
}  // namespace

bool May_block(std::string_view path) {
    if (path.starts_with("smb://"sv)) return true;
    // Not a file-system path ("computer:", "journal:", ""): no call reaches one.
    if (path.empty() || path[0] != '/') return false;
    Mount_table& t = Mounts();
    const std::string_view key = Without_trailing_slashes(path);
    int64_t generation = -1;
    {
        std::lock_guard<std::mutex> l(t.lock);
        const auto k = t.kept.find(key);
        if (k != t.kept.end()) {
            Refresh_locked(t);
            if (k->second.generation == t.generation) return k->second.may_block;
            generation = t.generation;
        }
    }
    Mount_row r;
    const bool blocks = !Row_of(path, r) || r.may_block;
    if (generation >= 0) {
        std::lock_guard<std::mutex> l(t.lock);
        const auto k = t.kept.find(key);
        if (k != t.kept.end()) {
            k->second.generation = generation;
            k->second.may_block = blocks;
        }
    }
    return blocks;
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
    // is reached through the nearest folder that is there. Past the seam, as
    // the walk's looks: they are the pool's, no file call of the job's.
    std::string at(path);
    struct stat st {};
    while (::stat(at.c_str(), &st) != 0) {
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
        if (row.may_block && row.v.dev_major == dev_major && row.v.dev_minor == dev_minor) found = row.v.mount_point;
    }
    return found;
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
        if (!r.may_block || slash == std::string_view::npos || slash + 1 >= m.size()) continue;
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
    Mount_table& t = Mounts();
    std::lock_guard<std::mutex> l(t.lock);
    t.fixture = std::string(mountinfo);
    t.read = false;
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
