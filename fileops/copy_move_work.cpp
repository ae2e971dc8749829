#include "fileops/copy_move_work.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "base/files/copy_file.h"
#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/files/walker.h"
#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/text/ui_text_ids.h"
#include "fileops/copy_move_records.h"
#include "fileops/copy_move_rules.h"
#include "fileops/journalled_acts.h"

namespace kx_copy {

namespace {


int64_t Ns_of(const struct statx_timestamp& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }
int64_t Ns_of(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

std::string Without_slash(const std::string& p) {
    return p.size() > 1 && p.back() == '/' ? p.substr(0, p.size() - 1) : p;
}
std::string With_slash(const std::string& p) { return p.empty() || p.back() == '/' ? p : p + "/"; }
// Looked at for each file of a batch: views, so only the answer is a new string.
std::string_view Without_slash_view(std::string_view p) {
    if (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
}
std::string Name_of(const std::string& p) {
    const std::string_view s = Without_slash_view(p);
    const size_t i = s.rfind('/');
    return std::string(i == std::string_view::npos ? s : s.substr(i + 1));
}
std::string Folder_of(const std::string& p) {
    const std::string_view s = Without_slash_view(p);
    const size_t i = s.rfind('/');
    return i == std::string_view::npos ? std::string() : std::string(s.substr(0, i + 1));
}

Work_problem Problem(uint8_t kind, int64_t text_id, std::string reason, std::string target, std::string dir = {}) {
    Work_problem p;
    p.kind = kind;
    p.text_id = text_id;
    p.reason = std::move(reason);
    p.target = std::move(target);
    p.target_dir = std::move(dir);
    return p;
}

constexpr const char* kNo_free_name = "No free name is left for the copy";

// A problem no retry can help, with a fixed text.
Work_problem Final_problem(uint8_t kind, std::string text, std::string target, std::string dir = {}) {
    Work_problem p;
    p.kind = kind;
    p.text = std::move(text);
    p.target = std::move(target);
    p.target_dir = std::move(dir);
    p.no_retry = true;
    return p;
}

Work_problem Read_problem(std::string reason, std::string target, std::string dir = {}) {
    return Problem(COULD_NOT_READ, Ui_find("Copy_move_operations", "Could_not_read_source"), std::move(reason),
                   std::move(target), std::move(dir));
}

// A folder mounted again below itself (a bind mount) would be copied without
// end; the walk stops there and says so.
constexpr const char* kMounted_in_itself = "Not copied: the folder is mounted again inside itself";

// What a FIFO, socket or device is called where it is named as left in the source.
const char* Special_file_kind(mode_t m) {
    if (S_ISFIFO(m)) return "a named pipe";
    if (S_ISSOCK(m)) return "a socket";
    return "a device";
}

bool Is_mount_root_entry(const struct statx& st, unsigned holder_major, unsigned holder_minor) {
    if (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return st.stx_dev_major != holder_major || st.stx_dev_minor != holder_minor;
}

// ---- Scan

bool Same_device(const std::string& a, const std::string& b) {
    struct stat x, y;
    return kx_os::Fstatat(AT_FDCWD, a, &x, AT_SYMLINK_NOFOLLOW) == 0 && kx_os::Fstatat(AT_FDCWD, b, &y, 0) == 0 &&
           x.st_dev == y.st_dev;
}

class Scanner {
public:
    Scanner(const Scan_options& o, Job_context<Scan_found>& c, int64_t sources) : o_(o), c_(c), sources_(sources) {}

    void Source(int top, const Scan_source& s) {
        top_ = top;
        const std::string path = Without_slash(s.source);
        struct stat st;
        if (kx_os::Fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return Skip();
            Scan_found f = Base(s, path);
            f.kind = Scan_found::Problem;
            f.problem = Read_problem(Os_error_now("stat", path).Text(), path);
            return c_.Post(std::move(f));
        }
        if (o_.move) {
            for (const std::string& t : s.targets) {
                if (!Same_folder(Folder_of(path), Without_slash(t))) continue;
                Scan_found f = Base(s, S_ISDIR(st.st_mode) ? path + "/" : path);
                f.kind = Scan_found::Problem;
                f.problem = Problem(CANNOT_MOVE, Ui_find("Copy_move_operations", "MoveSame1"), "", t, t);
                f.problem.no_retry = true;
                return c_.Post(std::move(f));
            }
        }
        if (!S_ISDIR(st.st_mode)) return Item(s, path, st);
        if (s.source.back() != '/') {
            // A folder named without its "/": one record, entered when it is dispatched.
            Scan_found f = Base(s, path + "/");
            f.mtime_ns = Ns_of(st.st_mtim);
            return c_.Post(std::move(f));
        }
        if (o_.skip_temp && !o_.move && Is_ignored(Name_of(path) + "/", o_.masks)) return Skip(path + "/");
        for (const std::string& t : s.targets) {
            if (Is_inside_folder(t, path)) {
                Scan_found f = Base(s, path + "/");
                f.kind = Scan_found::Problem;
                f.problem.kind = o_.move ? CANNOT_MOVE : OTHER_PROBLEM;
                f.problem.text = "Cannot copy a folder into itself";
                f.problem.no_retry = true;
                f.problem.target = t;
                return c_.Post(std::move(f));
            }
        }
        if (o_.move && s.targets.size() == 1 && Same_device(path, s.targets[0])) {
            // Renamed whole when it is its turn; entered only if that can't be.
            Scan_found f = Base(s, path + "/");
            f.mtime_ns = Ns_of(st.st_mtim);
            return c_.Post(std::move(f));
        }
        Walk(s, path);
    }

private:
    struct Frame {
        std::string rel;  // below the source folder, ending with "/" ("" for the source itself)
        bool has_child = false;
        int64_t list_index = 0, list_count = 1;  // where it stands in its parent's listing
        unsigned dev_major = 0, dev_minor = 0;
        std::unordered_map<std::string, std::pair<int64_t, int64_t>> folders;  // its subfolders' places
    };

    // Sources given together mostly share one folder: the last pair's answer is kept.
    bool Same_folder(const std::string& folder, const std::string& target) {
        if (!same_folder_known_ || folder != same_folder_[0] || target != same_folder_[1]) {
            same_folder_known_ = true;
            same_folder_[0] = folder;
            same_folder_[1] = target;
            same_folder_answer_ = Is_same_file(folder, target);
        }
        return same_folder_answer_;
    }
    std::string same_folder_[2];
    bool same_folder_known_ = false, same_folder_answer_ = false;

    Scan_found Base(const Scan_source& s, const std::string& source) {
        Scan_found f;
        f.top = top_;
        f.source = source;
        f.targets = s.targets;
        f.target_name = s.target_name;
        f.answer = s.answer;
        f.list_index = top_;
        f.list_count = sources_;
        return f;
    }
    // `temporary`: the path "Skip temporary files" left out (said at the end).
    void Skip(std::string temporary = {}) {
        Scan_found f;
        f.kind = Scan_found::Skipped;
        f.top = top_;
        f.source = std::move(temporary);
        c_.Post(std::move(f));
    }
    // A FIFO, socket or device is never opened: it stays in the source, named at the end.
    void Skip_special(const std::string& path, mode_t m) {
        Scan_found f;
        f.kind = Scan_found::Skipped;
        f.top = top_;
        f.source = path;
        f.special = Special_file_kind(m);
        c_.Post(std::move(f));
    }
    // A file, link or other entry given as a source itself.
    void Item(const Scan_source& s, const std::string& path, const struct stat& st) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return Skip_special(path, st.st_mode);
        // A move takes everything: the option only thins out copies.
        if (o_.skip_temp && !o_.move && S_ISREG(st.st_mode) && st.st_size <= 0) return Skip(path);
        Scan_found f = Base(s, path);
        f.size = S_ISREG(st.st_mode) ? st.st_size : 0;
        f.mtime_ns = Ns_of(st.st_mtim);
        f.is_link = S_ISLNK(st.st_mode);
        c_.Post(std::move(f));
    }
    std::vector<std::string> Targets_below(const std::string& rel) const {
        std::vector<std::string> out;
        for (const std::string& d : dests_) out.push_back(d + rel);
        return out;
    }
    void Walk(const Scan_source& s, const std::string& path) {
        const std::string own = s.target_name.empty() ? Name_of(path) : Without_slash(s.target_name);
        dests_.clear();
        for (const std::string& t : s.targets) {
            std::string d = With_slash(t) + own;
            // A folder copied into the folder that holds it: the copy gets a free name.
            if (Is_same_file(d, path))
                d = Free_folder_name(d, [](const std::string& p) { return Entry_exists(p); });
            dests_.push_back(d + "/");
        }
        kx_files::Walk_options wo;
        wo.enter_mounts = !o_.move;  // a copy enters a mount as cp -r does; a move leaves it whole
        wo.listing = true;           // a folder's own entries first, then its folders, each in name order
        kx_files::Tree_walker w(path, wo);
        std::vector<Frame> frames;
        while (w.Next()) {
            if (!c_.Go_on()) return;
            const kx_files::Walk_entry& e = w.Entry();
            switch (e.kind) {
                case kx_files::Walk_kind::Folder: {
                    Frame f;
                    f.list_index = top_;
                    f.list_count = sources_;
                    f.dev_major = e.st.stx_dev_major;
                    f.dev_minor = e.st.stx_dev_minor;
                    if (e.depth > 0) {
                        Frame& parent = frames.back();
                        f.rel = parent.rel + e.name + "/";
                        const auto at = parent.folders.find(e.name);
                        if (at != parent.folders.end()) std::tie(f.list_index, f.list_count) = at->second;
                    }
                    frames.push_back(std::move(f));
                    break;
                }
                case kx_files::Walk_kind::Listing: Listing(s, path, w, frames.back()); break;
                case kx_files::Walk_kind::Folder_done: {
                    const Frame f = frames.back();
                    frames.pop_back();
                    if (o_.move || !f.has_child) Folder_record(s, path, f);
                    break;
                }
                case kx_files::Walk_kind::Error: {
                    if (!frames.empty()) frames.back().has_child = true;  // a move keeps what it could not read
                    Scan_found r = Base(s, w.Path());
                    r.kind = Scan_found::Problem;
                    r.problem = Read_problem(e.error.Text(), w.Path());
                    c_.Post(std::move(r));
                    break;
                }
                case kx_files::Walk_kind::Other:
                case kx_files::Walk_kind::Mount_point: break;  // listing mode gives them in Listing
            }
        }
    }

    // A folder's entries: its files now; its folders are walked after, in
    // the order left in the listing.
    void Listing(const Scan_source& s, const std::string& path, kx_files::Tree_walker& w, Frame& frame) {
        std::vector<kx_files::Listed_entry>& list = w.Listing();
        std::sort(list.begin(), list.end(),
                  [](const kx_files::Listed_entry& a, const kx_files::Listed_entry& b) { return a.name < b.name; });
        std::vector<kx_files::Listed_entry> folders;
        const int64_t count = static_cast<int64_t>(list.size());
        for (int64_t k = 0; k < count; ++k) {
            kx_files::Listed_entry& l = list[static_cast<size_t>(k)];
            const mode_t m = l.st.stx_mode;
            const std::string at = path + "/" + frame.rel + l.name;
            if (l.kind == kx_files::Walk_kind::Error) {
                frame.has_child = true;
                Scan_found r = Base(s, at);
                r.kind = Scan_found::Problem;
                r.problem = Read_problem(l.error.Text(), at);
                c_.Post(std::move(r));
                continue;
            }
            if (l.kind == kx_files::Walk_kind::Mount_point) {
                frame.has_child = true;  // the folders above it stay
                Scan_found r = Base(s, at + "/");
                r.kind = Scan_found::Problem;
                r.problem.kind = CANNOT_MOVE;
                r.problem.text = "A mounted file system is not moved";
                r.problem.no_retry = true;
                c_.Post(std::move(r));
                continue;
            }
            if (l.kind == kx_files::Walk_kind::Folder) {
                if (o_.skip_temp && !o_.move && Is_ignored(l.name + "/", o_.masks)) {
                    Skip(at + "/");
                    continue;
                }
                if (Is_mount_root_entry(l.st, frame.dev_major, frame.dev_minor) &&
                    Path_is_inside(Without_slash(path + "/" + frame.rel), at)) {
                    frame.has_child = true;
                    Scan_found r = Base(s, at + "/");
                    r.kind = Scan_found::Problem;
                    r.problem.kind = o_.move ? CANNOT_MOVE : OTHER_PROBLEM;
                    r.problem.text = kMounted_in_itself;
                    r.problem.no_retry = true;
                    r.problem.target = at;
                    c_.Post(std::move(r));
                    continue;
                }
                frame.has_child = true;
                frame.folders[l.name] = {k, count};
                folders.push_back(std::move(l));
                continue;
            }
            if (!S_ISREG(m) && !S_ISLNK(m)) {
                Skip_special(at, m);
                continue;
            }
            if (o_.skip_temp && !o_.move && ((S_ISREG(m) && l.st.stx_size == 0) || Is_ignored(l.name, o_.masks))) {
                Skip(at);
                continue;
            }
            frame.has_child = true;
            Scan_found r = Base(s, at);
            r.targets = Targets_below(frame.rel);
            r.target_name.clear();
            r.from_folder = true;
            r.size = S_ISREG(m) ? static_cast<int64_t>(l.st.stx_size) : 0;
            r.mtime_ns = Ns_of(l.st.stx_mtime);
            r.is_link = S_ISLNK(m);
            r.list_index = k;
            r.list_count = count;
            c_.Post(std::move(r));
        }
        list = std::move(folders);
    }

    // An empty folder of a copy (made at the target), or any folder of a move
    // after its content (removes the emptied source).
    void Folder_record(const Scan_source& s, const std::string& path, const Frame& f) {
        Scan_found r = Base(s, path + "/" + f.rel);
        if (!f.rel.empty()) r.target_name.clear();
        r.from_folder = !f.rel.empty();  // the moved folder itself is journalled
        r.delete_source = o_.move;
        r.list_index = f.list_index;
        r.list_count = f.list_count;
        if (o_.move) {
            r.keeps_weight = true;
            r.weight = f.rel.empty() ? s.weight : 0;
        }
        if (f.rel.empty()) {
            r.targets.clear();
            for (const std::string& t : s.targets) r.targets.push_back(With_slash(t));
        } else {
            r.targets = Targets_below(Folder_of(f.rel));
        }
        c_.Post(std::move(r));
    }

    const Scan_options& o_;
    Job_context<Scan_found>& c_;
    int64_t sources_ = 1;
    int top_ = 0;
    std::vector<std::string> dests_;
};

// ---- Copy

Disk_facts_fn g_disk_facts = nullptr;

Disk_facts System_disk_facts(const std::string& folder, const std::string& source) {
    Disk_facts f;
    struct stat s, t;
    f.same_device = kx_os::Fstatat(AT_FDCWD, source, &s, AT_SYMLINK_NOFOLLOW) != 0 ||
                    kx_os::Fstatat(AT_FDCWD, folder, &t, 0) != 0 || s.st_dev == t.st_dev;
    if (f.same_device) return f;  // the copy frees what it takes
    f.remote = Mount_type_of(folder) == kDrive_remote;
    if (f.remote) return f;  // a hung server is never asked
    // The folder's own file system; one that counts no blocks at all (ramfs)
    // doesn't know its room, which is not a full one.
    struct statvfs vfs {};
    if (kx_os::Statvfs(folder, &vfs) == 0) {
        f.read_only = (vfs.f_flag & ST_RDONLY) != 0;
        if (vfs.f_blocks > 0) f.free_bytes = static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize);
    }
    f.file_system = Drive_file_system(Str(folder)).Text();
    return f;
}

bool Is_no_space(int e) { return e == ENOSPC || e == EDQUOT; }

Work_problem Write_problem(const Os_error& e, const std::string& target, const std::string& dir) {
    if (Is_no_space(e.code))
        return Problem(NO_SPACE_ON_DISK, Ui_find("Copy_move_operations", "Error_writing"), e.Text(), target, dir);
    return Problem(COULD_NOT_WRITE, Ui_find("Copy_move_operations", "Error_writing"), e.Text(), target, dir);
}

}  // namespace

Work_problem Attributes_problem(const Attribute_outcome& a, const std::string& target, const std::string& dir) {
    Work_problem p;
    p.kind = COULD_NOT_WRITE;
    p.text = "The target does not keep the file's extended attributes or ACLs";
    p.reason = a.Text();
    p.target = target;
    p.target_dir = dir;
    p.ignore_goes_on = true;  // moved without them
    return p;
}

namespace {

// Both files hold the same bytes (equal sizes checked by the caller).
bool Same_content(const std::string& a, const std::string& b, const std::function<bool()>& go_on) {
    Os_result<int> fa = Open_regular_for_reading(a, nullptr, true);
    if (!fa.Ok()) return false;
    Os_result<int> fb = Open_regular_for_reading(b, nullptr, true);
    if (!fb.Ok()) {
        kx_os::Close(fa.Value());
        return false;
    }
    static constexpr size_t kBlock = 1 << 20;
    std::string x(kBlock, '\0'), y(kBlock, '\0');
    bool same = true;
    bool going = true;
    while (same && (going = go_on())) {
        const ssize_t n = kx_os::Read(fa.Value(), x.data(), kBlock);
        const ssize_t m = kx_os::Read(fb.Value(), y.data(), kBlock);
        if (n < 0 || m < 0 || n != m) same = false;
        else if (n == 0) break;
        else same = std::memcmp(x.data(), y.data(), static_cast<size_t>(n)) == 0;
    }
    kx_os::Close(fa.Value());
    kx_os::Close(fb.Value());
    return same && going;
}

}  // namespace

bool Open_unplaced(const std::string& dir, Unplaced_file& f) {
    f.temp.clear();
    f.keep = false;
    f.fd = kx_os::Openat(AT_FDCWD, dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (f.fd >= 0) return true;
    static std::atomic<uint64_t> counter{0};
    f.temp = dir + ".kestrel-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++counter) + ".tmp";
    f.fd = kx_os::Open(f.temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f.fd < 0) f.temp.clear();
    return f.fd >= 0;
}

int Place_unplaced(const Unplaced_file& f, const std::string& dst) {
    if (!f.temp.empty()) return Path_rename_no_replace(f.temp, dst);
    const std::string fd_path = "/proc/self/fd/" + std::to_string(f.fd);
    return kx_os::Linkat(AT_FDCWD, fd_path, AT_FDCWD, dst, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

Work_problem Name_too_long_problem(const std::string& dst, const std::string& dir) {
    return Problem(COULD_NOT_WRITE, Ui_find("Copy_move_operations", "Could_not_copy_file"),
                   Os_error{ENAMETOOLONG, "create", dst}.Text(), dst, dir);
}

Work_problem Placing_problem(int e, const std::string& dst, const std::string& dir) {
    if (e == ENAMETOOLONG) return Name_too_long_problem(dst, dir);
    // Someone made the name meanwhile, or a second source of this task has it: it stays whole.
    if (e == EEXIST) return Problem(FILE_EXISTS, Ui_find("Copy_move_operations", "File_already_exists"), "", dst, dir);
    return Write_problem(Os_error{e, "link", dst}, dst, dir);
}

void Drop_unplaced(Unplaced_file& f) {
    if (f.fd >= 0) kx_os::Close(f.fd);
    f.fd = -1;
    if (!f.temp.empty() && !f.keep) (void)kx_os::Unlink(f.temp);
}

bool Changed_while_copied(int in, const struct stat& st, int64_t copied) {
    struct stat now;
    return kx_os::Fstat(in, &now) != 0 || now.st_size != copied || now.st_size != st.st_size ||
           Ns_of(now.st_mtim) != Ns_of(st.st_mtim);
}

namespace {

// One regular file into `dst`, never visible there half-written: the bytes go
// into an unplaced file that is put in, never over an existing entry, once
// complete. With `attributes_required` (a move that deletes its source) a
// target that refuses the extended attributes or ACLs gets no copy: the
// problem says so and the source stays.
// With `links` (the task's), another name of a file already copied in the
// task is linked to that copy instead, and a copy made is noted for the
// file's other names: the status read at the open serves both. With
// `shorten`, a name refused as too long is placed under a shorter one.
void Copy_regular(const std::string& src, const std::string& dir, std::string dst, bool attributes_required,
                  Link_copies* links, bool shorten, Copy_result& r, Job_context<Copy_result>& c) {
    // The kernel reads the source's path from this thread's own buffer: the
    // request's text lies on pages the window's thread filled, and where the
    // host shadows page tables the kernel's first touch of each such page
    // costs a fault (a tenth of the time a copy of many small files takes).
    thread_local std::string path;
    path.assign(src);
    struct stat st;
    Os_result<int> in = Open_regular_for_reading(path, &st, true);
    if (!in.Ok()) {
        // A name that can't be read may still be linked to the copy of its file.
        struct stat named;
        if (links != nullptr && kx_os::Fstatat(AT_FDCWD, path, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            links->Link_to_copy(named, dst)) {
            r.written += 1;
            r.written_to.push_back(dst);
            r.source_size = named.st_size;
            r.source_mtime_ns = Ns_of(named.st_mtim);
            return;
        }
        r.problems.push_back(Read_problem(in.Error().Text(), dst, dir));
        return;
    }
    if (links != nullptr && links->Link_to_copy(st, dst)) {
        kx_os::Close(in.Value());
        r.written += 1;
        r.written_to.push_back(dst);
        r.source_size = st.st_size;
        r.source_mtime_ns = Ns_of(st.st_mtim);
        return;
    }
    // What the attributes keep, from the status the open read: no second look.
    struct statx sx {};
    sx.stx_mode = static_cast<uint16_t>(st.st_mode);
    sx.stx_uid = st.st_uid;
    sx.stx_gid = st.st_gid;
    sx.stx_atime = {st.st_atim.tv_sec, static_cast<uint32_t>(st.st_atim.tv_nsec), 0};
    sx.stx_mtime = {st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec), 0};
    Unplaced_file out;
    if (!Open_unplaced(dir, out)) {
        r.problems.push_back(Write_problem(Os_error_now("create", dst), dst, dir));
        kx_os::Close(in.Value());
        return;
    }
    auto fail = [&](Work_problem p) {
        r.problems.push_back(std::move(p));
        Drop_unplaced(out);
        kx_os::Close(in.Value());
    };
    File_copy_steps steps;
    steps.go_on = [&c](int64_t moved) {
        c.Progress_add(0, moved);
        return c.Go_on();
    };
    Os_result<int64_t> n = c.Go_on() ? Copy_file_data(in.Value(), out.fd, src, dst, steps)
                                     : Os_result<int64_t>(Os_error{ECANCELED, "copy", dst});
    if (!n.Ok()) {
        if (n.Error().code == ECANCELED) return fail(Work_problem{});
        if (std::strcmp(n.Error().operation, "read") == 0) return fail(Read_problem(n.Error().Text(), dst, dir));
        return fail(Write_problem(n.Error(), dst, dir));
    }
    if (Changed_while_copied(in.Value(), st, n.Value())) {
        Work_problem p = Read_problem("", dst, dir);
        p.reason = "the file changed while it was copied";
        return fail(p);
    }
    Attribute_outcome attributes;
    Os_status meta = Keep_everything_fd(in.Value(), out.fd, sx, dst, attributes);
    if (!meta.Ok()) return fail(Write_problem(meta.Error(), dst, dir));
    if (!attributes.Ok() && attributes_required) return fail(Attributes_problem(attributes, dst, dir));
    const int placed = Shorten_refused(Place_unplaced(out, dst), dst, false, shorten, [&out](const std::string& name) {
        return Act_before_name(name) ? Place_unplaced(out, name) : ECANCELED;
    });
    if (placed == ECANCELED && r.journal_refused) return fail(Work_problem{});
    if (placed != 0) return fail(Placing_problem(placed, dst, dir));
    if (kx_os::Close(out.fd) != 0) {
        // The data may be lost, and the name is in place: take it away again.
        const Os_error e = Os_error_now("close", dst);
        (void)kx_os::Unlink(dst);
        r.problems.push_back(Write_problem(e, dst, dir));
        kx_os::Close(in.Value());
        return;
    }
    kx_os::Close(in.Value());
    r.written += 1;
    r.bytes += n.Value();
    r.written_to.push_back(dst);
    r.source_size = n.Value();
    r.source_mtime_ns = Ns_of(st.st_mtim);
    if (links != nullptr) links->Made(st, dst);
}

void Copy_link(const std::string& src, const std::string& dir, std::string dst, bool shorten, Copy_result& r) {
    std::string target(4096, '\0');
    const ssize_t n = kx_os::Readlink(src, target.data(), target.size());
    if (n < 0) {
        r.problems.push_back(Read_problem(Os_error_now("readlink", src).Text(), dst, dir));
        return;
    }
    target.resize(static_cast<size_t>(n));
    struct stat st;
    if (kx_os::Fstatat(AT_FDCWD, src, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
        r.problems.push_back(Read_problem("the link changed", dst, dir));
        return;
    }
    const auto make = [&target](const std::string& name) { return kx_os::Symlink(target, name) == 0 ? 0 : errno; };
    const auto make_shorter = [&make](const std::string& name) { return Act_before_name(name) ? make(name) : ECANCELED; };
    if (const int made = Shorten_refused(make(dst), dst, false, shorten, make_shorter); made != 0) {  // never replaces an entry
        if (made == ECANCELED && r.journal_refused) return;
        errno = made;
        if (errno == ENAMETOOLONG)
            r.problems.push_back(Name_too_long_problem(dst, dir));
        else if (errno == EEXIST)
            r.problems.push_back(Problem(FILE_EXISTS, Ui_find("Copy_move_operations", "File_already_exists"), "", dst, dir));
        else
            r.problems.push_back(Write_problem(Os_error_now("symlink", dst), dst, dir));
        return;
    }
    const struct timespec ts[2] = {st.st_atim, st.st_mtim};
    (void)kx_os::Utimensat(AT_FDCWD, dst, ts, AT_SYMLINK_NOFOLLOW);  // a link's times are a courtesy
    r.written += 1;
    r.written_to.push_back(dst);
    r.source_mtime_ns = Ns_of(st.st_mtim);
}

// `path` itself when it is a folder, else the nearest folder above it ("" when none).
std::string Nearest_existing_folder(const std::string& path) {
    std::string p = Without_slash(path);
    for (int guard = 0; guard < 4096 && !p.empty(); ++guard) {
        if (Dir_exists(Str(p))) return p;
        if (p == "/") break;
        const size_t i = p.rfind('/');
        if (i == std::string::npos) break;
        p = i == 0 ? std::string("/") : p.substr(0, i);
    }
    return std::string();
}

// Syncs the folder holding each folder made between `had` (which was there)
// and `folder`, so that their entries are on the disk.
Os_status Sync_new_folders(const std::string& had, const std::string& folder) {
    std::string p = Without_slash(folder);
    for (int guard = 0; guard < 4096 && p != had && p.size() > had.size(); ++guard) {
        const std::string parent = Without_slash(Folder_of(p));
        if (parent.empty()) break;
        const int fd = kx_os::Open(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return Os_error_now("open", parent);
        const bool ok = kx_os::Fsync(fd) == 0;
        const Os_error e = ok ? Os_error() : Os_error_now("fsync", parent);
        kx_os::Close(fd);
        if (!ok) return e;
        p = parent;
    }
    return Os_ok();
}

// A name ending with ".part" (any case): the big-file worker writes it as a small file.
bool Ends_with_part(const std::string& p) {
    if (p.size() < 5) return false;
    std::string tail = p.substr(p.size() - 5);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".part";
}

// The bytes of the source a ".part" left at the target already holds for the
// big-file worker, which takes it over (resumed, or truncated and written
// again): the room it takes is the copy's own.
int64_t Part_bytes_kept(const Copy_request& q, const std::string& dst) {
    if (!q.resumes_part || Ends_with_part(q.source) || Ends_with_part(dst)) return 0;
    struct stat st;
    if (kx_os::Fstatat(AT_FDCWD, dst + ".part", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return 0;
    return std::min<int64_t>(st.st_size, q.size);
}

bool Disk_refuses(const Copy_request& q, const std::string& dir, const std::string& dst, Copy_result& r,
                  Batch_memo* memo) {
    if (q.size <= 0 || q.is_link) return false;
    // Files of one folder lie on its device: a pair found on one device is not asked again.
    const bool memo_used = memo != nullptr && g_disk_facts == nullptr;
    std::pair<std::string, std::string> pair;
    if (memo_used) {
        pair = {dir, Folder_of(q.source)};
        if (memo->same_device.count(pair) != 0) return false;
    }
    const Disk_facts f = g_disk_facts ? g_disk_facts(dir, q.source) : System_disk_facts(dir, q.source);
    if (memo_used && f.same_device) memo->same_device.insert(std::move(pair));
    if (f.remote || f.same_device) return false;
    const double need = static_cast<double>(q.size - Part_bytes_kept(q, dst));
    // The window puts the disk in front ("Target disk /media/x ..."); `text`
    // carries the free space's size for its "disk space available:".
    const std::string file = Name_of(q.source) + " [" + Size_text(need).Text() + "]";
    if (f.read_only) {
        // Nothing can be written there, whatever room it has: said as the system says it.
        r.problems.push_back(Write_problem(Os_error{EROFS, "write", dir + Name_of(q.source)}, dir + Name_of(q.source), dir));
        return true;
    }
    if (f.free_bytes >= 0 && f.free_bytes < need) {
        Work_problem p = Problem(NO_SPACE_ON_DISK, Ui_find("Copy_move_operations", "Nodisk_space"), file,
                                 dir + Name_of(q.source), dir);
        p.text = Size_text(f.free_bytes).Text();
        p.ignore_goes_on = true;
        r.problems.push_back(std::move(p));
        return true;
    }
    if ((f.file_system == "vfat" || f.file_system == "msdos") && static_cast<double>(q.size) >= 4096.0 * 1048576.0) {
        Work_problem p = Problem(NO_SPACE_ON_DISK, Ui_find("Copy_move_operations", "not_allow_4GB"), file,
                                 dir + Name_of(q.source), dir);
        p.ignore_goes_on = true;
        r.problems.push_back(std::move(p));
        return true;
    }
    return false;
}

}  // namespace

std::string Prepare_file_target(const Copy_request& q, const std::string& dir_in, Copy_result& r,
                                const std::function<bool()>& go_on, Batch_memo* memo) {
    const std::string name = q.target_name.empty() ? Name_of(q.source) : q.target_name;
    // The target path is made once, in one piece; its folder (with its
    // slash) is taken from it only where the short way below does not do.
    std::string dst;
    {
        std::string mapped;
        const std::string* at = &dir_in;
        if (q.shorten && q.move && memo != nullptr && memo->mapped_by == q.shorten.get() && memo->mapped_in == dir_in) {
            at = &memo->mapped_out;
        } else if (q.shorten) {
            mapped = q.shorten->Map(dir_in);
            at = &mapped;
            if (q.move && memo != nullptr) {
                memo->mapped_by = q.shorten.get();
                memo->mapped_in = dir_in;
                memo->mapped_out = mapped;
            }
        }
        const std::string& in = *at;
        const bool slash = !in.empty() && in.back() != '/';
        dst.reserve(in.size() + (slash ? 1 : 0) + name.size());
        dst += in;
        if (slash) dst += '/';
        dst += name;
    }
    // A move within one file system mostly meets a free name in a folder that
    // is there: the rename alone settles it, as with `mv`. It never replaces
    // what appeared meanwhile; a name taken or a folder missing goes the long
    // way below, which settles that and renames again. Any other failure is
    // the answer the long way's own rename would have had.
    int tried = -1;
    bool space_checked = false;
    if (q.move) {
        if (!Act_before(q, dst, r)) return "";
        tried = Path_rename_no_replace(q.source, dst);
        if (tried == 0) {
            r.written += 1;
            r.moved = true;
            r.written_to.push_back(std::move(dst));
            return "";
        }
        if (tried == EEXIST || tried == ENOENT || tried == ENOTDIR) tried = -1;
    }
    if (memo != nullptr) memo->mapped_by = nullptr;  // a folder made below may take a shorter name
    std::string dir = dst.substr(0, dst.size() - name.size());
    // A copy's files mostly share their folder: once there, it is not looked at again within the batch.
    const bool folder_known = !q.move && memo != nullptr && memo->folder_there == dir;
    const std::string had = q.move ? Nearest_existing_folder(dir) : std::string();
    const int refused = folder_known ? 0 : Make_target_folders(dst, q.source, &r.new_folders, q.shorten.get());
    if (q.shorten && !folder_known) {
        // A folder on the way was made under a shorter name: the file goes there.
        std::string made = With_slash(q.shorten->Map(dir));
        if (made != dir) {
            dir = std::move(made);
            dst = dir + name;
            tried = -1;
        }
    }
    if (!folder_known && !Dir_exists(Str(dir))) {
        struct stat st;
        const bool there = kx_os::Fstatat(AT_FDCWD, Without_slash(dir), &st, 0) == 0;
        r.problems.push_back(Problem(CANNOT_CREATE_DIR, Ui_find("Copy_move_operations", "Dir_can_not_create"),
                                     there ? "not a folder" : Os_error{refused != 0 ? refused : ENOENT, "mkdir", dir}.Text(),
                                     dir, dir));
        return "";
    }
    if (!q.move && memo != nullptr) memo->folder_there = dir;
    if (q.move) {
        // The folders a move makes are on the disk before its source can go.
        const Os_status synced = Sync_new_folders(had, dir);
        if (!synced.Ok()) {
            r.problems.push_back(Write_problem(synced.Error(), dir, dir));
            return "";
        }
    }
    if (Entry_exists(dst)) {
        tried = -1;  // settled below: the rename is tried again
        // A copy into its own folder meets itself; "RenameSource" gives it a
        // free name there instead.
        if (q.answer != Copy_answer::Rename_source && Is_same_file(q.source, dst)) {
            r.problems.push_back(Final_problem(COULD_NOT_WRITE, "Source and target are the same file", dst, dir));
            return "";
        }
        struct stat s, t;
        const bool s_ok = kx_os::Fstatat(AT_FDCWD, q.source, &s, AT_SYMLINK_NOFOLLOW) == 0;
        const bool t_ok = kx_os::Fstatat(AT_FDCWD, dst, &t, AT_SYMLINK_NOFOLLOW) == 0;
        if (q.compare_first && q.answer == Copy_answer::None && s_ok && t_ok && S_ISREG(s.st_mode) &&
            S_ISREG(t.st_mode) && s.st_size == t.st_size && s.st_size < 1000000000 &&
            Same_content(q.source, dst, go_on)) {
            r.skipped = true;  // already there
            return "";
        }
        const Copy_answer a = q.answer;
        auto exists_fn = [](const std::string& p) { return Entry_exists(p); };
        if (a == Copy_answer::Cancel) {
            r.cancel = true;
            return "";
        }
        if (a == Copy_answer::Skip) {
            r.skipped = r.skipped_by_answer = true;
            return "";
        }
        if (a == Copy_answer::Overwrite) {
            // The old file leaves its place only when the new one can take it.
            if (Disk_refuses(q, dir, dst, r, memo)) return "";
            space_checked = true;
            // To the trash: the line's destination is "", never the trash's path.
            if (!Act_before(q, dst, r, {Journal_value{Date_time_now(), Journal_kind::DELETE, dst, "", ""}})) return "";
            Trashed_item at;
            const std::string why = Trash_one(dst, at);
            if (!why.empty() || Entry_exists(dst)) {
                // Something else took the name meanwhile: the old file goes back
                // where it can; one that stays in the trash is journalled there.
                if (why.empty() && !Trash_put_back(at, dst).empty()) r.trashed.emplace_back(dst, at.stored);
                r.problems.push_back(Problem(COULD_NOT_WRITE,
                                             Ui_find("Copy_move_operations", "File_to_overwrite_not_deleted"), why,
                                             dst, dir));
                return "";
            }
            r.overwritten = dst;
            r.overwritten_at = at;
        } else if (a == Copy_answer::Rename_source) {
            dst = Free_file_name(dst, exists_fn);
            if (dst.empty()) {
                r.problems.push_back(Final_problem(COULD_NOT_WRITE, kNo_free_name, dir + Name_of(q.source), dir));
                return "";
            }
        } else if (a == Copy_answer::Rename_dest) {
            std::string aside = Free_file_name(dst, exists_fn);
            const auto aside_line = [&] {
                return std::vector<Journal_value>{Journal_value{Date_time_now(), Journal_kind::RENAME, dst, aside, ""}};
            };
            if (!aside.empty() && !Act_before(q, dst, r, aside_line())) return "";
            int e = aside.empty() ? EEXIST : Path_rename_no_replace(dst, aside);
            // A name taken after its check: the next free one (never a replace).
            for (int tries = 0; e == EEXIST && !aside.empty() && tries < 100; ++tries) {
                aside = Free_file_name(dst, exists_fn);
                if (!aside.empty() && !Act_before(q, dst, r, aside_line())) return "";
                e = aside.empty() ? EEXIST : Path_rename_no_replace(dst, aside);
            }
            // The numbered name may be one too long: a shorter one is the old file's.
            e = Shorten_refused(e, aside, false, q.shorten != nullptr, [&dst, &q, &r](const std::string& c) {
                const std::vector<Journal_value> line{Journal_value{Date_time_now(), Journal_kind::RENAME, dst, c, ""}};
                return Act_before(q, dst, r, line) ? Path_rename_no_replace(dst, c) : ECANCELED;
            });
            if (e == ECANCELED && r.journal_refused) return "";
            if (e != 0) {
                r.problems.push_back(Problem(COULD_NOT_WRITE, Ui_find("Copy_move_operations", "File_can_not_rename"),
                                             Os_error{e, "rename", dst}.Text(), dst, dir));
                return "";
            }
            r.renamed.emplace_back(dst, aside);
        } else {
            const bool zero = s_ok && s.st_size <= 0 && t_ok && t.st_size > 0;
            r.problems.push_back(Problem(zero ? REPLACE_BY_0SIZE_FILE : FILE_EXISTS,
                                         Ui_find("Copy_move_operations", "File_already_exists"), "", dst, dir));
            return "";
        }
    }
    if (q.move) {
        // One file system: the entry itself changes folder, whole or not at all.
        // (EXDEV for a shorter name: another file system, the copy below shortens the name it places.)
        if (tried < 0 && !Act_before(q, dst, r)) return "";
        const int e = Shorten_refused(tried >= 0 ? tried : Path_rename_no_replace(q.source, dst), dst, false,
                                      q.shorten != nullptr, [&q, &r](const std::string& c) {
                                          return Act_before(q, c, r) ? Path_rename_no_replace(q.source, c) : ECANCELED;
                                      });
        if (e == ECANCELED && r.journal_refused) return "";
        if (e == ENAMETOOLONG) {
            r.problems.push_back(Name_too_long_problem(dst, dir));
            return "";
        }
        if (e == 0) {
            r.written += 1;
            r.moved = true;
            r.written_to.push_back(dst);
            return "";
        }
        if (e == EEXIST) {
            r.problems.push_back(
                Problem(FILE_EXISTS, Ui_find("Copy_move_operations", "File_already_exists"), "", dst, dir));
            return "";
        }
        if (e != EXDEV) {
            r.problems.push_back(Problem(COULD_NOT_WRITE, Ui_find("Copy_move_operations", "Error_moving"),
                                         Os_error{e, "rename", q.source}.Text(), dst, dir));
            return "";
        }
        // Another file system: copied here, its source deleted once the copy is safe.
    }
    if (!space_checked && q.answer != Copy_answer::Ignore && Disk_refuses(q, dir, dst, r, memo)) return "";
    return dst;
}

void Settle_overwritten(Copy_result& r) {
    if (r.overwritten.empty()) return;
    const std::string place = std::move(r.overwritten);
    r.overwritten.clear();
    if (std::find(r.written_to.begin(), r.written_to.end(), place) != r.written_to.end()) {
        r.trashed.emplace_back(place, r.overwritten_at.stored);
        return;
    }
    // No copy came: the old file goes back, and the problem that stopped the copy says so.
    const std::string why = Trash_put_back(r.overwritten_at, place);
    Work_problem* told = r.problems.empty() ? nullptr : &r.problems.back();
    if (why.empty()) {
        if (told != nullptr && told->kind != 0)
            told->reason += std::string(told->reason.empty() ? "" : "; ") + "the file it was to replace is back in its place";
        return;
    }
    r.trashed.emplace_back(place, r.overwritten_at.stored);
    r.problems.push_back(Final_problem(COULD_NOT_WRITE, "The file to be replaced stays in the trash: " + why, place,
                                       Folder_of(place)));
}

namespace {

// One target folder of a file request.
void Copy_file_to(const Copy_request& q, const std::string& dir, Copy_result& r, Job_context<Copy_result>& c,
                  Batch_memo& memo) {
    const Act_request_scope acts(q, r);
    const std::string dst = Prepare_file_target(q, dir, r, [&c] { return c.Go_on(); }, &memo);
    // The folder it goes to, as made (a shorter name's, when it had to be).
    const std::string at(Folder_holding(dst));
    if (dst.empty()) {
        // A move's rename may have taken the place of an old target, or failed to.
    } else if (!Act_before(q, dst, r)) {
        // The journal refused its line: nothing is placed.
    } else if (q.is_link) {
        Copy_link(q.source, at, dst, q.shorten != nullptr, r);
    } else {
        Copy_regular(q.source, at, dst, q.move && q.answer != Copy_answer::Ignore, q.links.get(), q.shorten != nullptr,
                     r, c);
    }
    Settle_overwritten(r);
}

size_t Common_length(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

}  // namespace

namespace {

// A move's folder record: the folder renamed into `dir` whole when nothing
// is at its name there (or under a free name, "RenameSource"). Anything at
// the name is a conflict, settled by the answer; `merge` comes back set when
// the folder is to be made (or is there) and its entries moved one by one
// ("MERGE" or "OVERWRITE" onto a folder, another file system). False when the record ends here.
bool Move_whole_folder(const Copy_request& q, const std::string& src, const std::string& dir, std::string& made,
                       Copy_result& r, bool& merge) {
    auto exists_fn = [](const std::string& p) { return Entry_exists(p); };
    if (Entry_exists(made) && !Is_same_file(made, src)) {
        struct stat st;
        const bool folder = kx_os::Fstatat(AT_FDCWD, made, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        if (q.answer == Copy_answer::Cancel) {
            r.cancel = true;
            return false;
        }
        if (q.answer == Copy_answer::Skip) {
            r.skipped = r.skipped_by_answer = true;
            return false;
        }
        if (q.answer == Copy_answer::Rename_source) {
            made = Free_folder_name(made, exists_fn);
            if (made.empty()) {
                r.problems.push_back(Final_problem(CANNOT_MOVE, kNo_free_name, dir + Name_of(src), dir));
                return false;
            }
        } else if ((q.answer == Copy_answer::Merge || q.answer == Copy_answer::Overwrite) && folder) {
            merge = true;
            return true;
        } else if (!folder && q.answer != Copy_answer::None) {
            // A file is never replaced by a folder; asking again would only
            // bring the same answer back.
            Work_problem p = Problem(CANNOT_CREATE_DIR, Ui_find("Copy_move_operations", "Could_not_make_subdir"),
                                     Os_error{EEXIST, "mkdir", made}.Text(), made, dir);
            p.no_retry = true;
            r.problems.push_back(std::move(p));
            return false;
        } else {
            // Never replaced: a file there stays whole, a folder waits for an answer.
            r.problems.push_back(folder ? Problem(DIR_EXISTS, Ui_find("Copy_move_operations", "Target_dir_exists"), "",
                                                  made, dir)
                                        : Problem(FILE_EXISTS, Ui_find("Copy_move_operations", "File_already_exists"),
                                                  "", made, dir));
            return false;
        }
    }
    if (!Act_before(q, made + "/", r)) return false;
    Make_target_folders(made, q.source, nullptr, q.shorten.get());
    if (q.shorten) made = q.shorten->Map(made);
    if (!Act_before(q, made + "/", r)) return false;  // under a shorter folder: a line of its own
    const std::string asked = made;
    const int e = Shorten_refused(Path_rename_no_replace(src, made), made, true, q.shorten != nullptr,
                                  [&src, &q, &r](const std::string& c) {
                                      return Act_before(q, c + "/", r) ? Path_rename_no_replace(src, c) : ECANCELED;
                                  });
    if (e == ECANCELED && r.journal_refused) return false;
    if (made != asked) q.shorten->Add(asked, made);
    if (e == 0) {
        r.written += 1;
        r.moved = true;
        r.written_to.push_back(made + "/");
        return false;
    }
    if (e == EXDEV) {
        merge = true;  // made below, its entries moved one by one
        return true;
    }
    if (e == EEXIST || e == ENOTEMPTY) {
        r.problems.push_back(Problem(DIR_EXISTS, Ui_find("Copy_move_operations", "Target_dir_exists"), "", made, dir));
        return false;
    }
    r.problems.push_back(Problem(COULD_NOT_WRITE, Ui_find("Copy_move_operations", "Error_moving_dir"),
                                 Os_error{e, "rename", src}.Text(), made, dir));
    return false;
}

// A folder record: its folder made in each target, its entries listed for the
// window to queue behind it (one level; sorted byte-wise).
void Copy_folder(const Copy_request& q, Copy_result& r) {
    const Act_request_scope acts(q, r);
    const std::string src = Without_slash(q.source);
    auto exists_fn = [](const std::string& p) { return Entry_exists(p); };
    for (const std::string& t : q.targets) {
        const std::string dir = With_slash(q.shorten ? q.shorten->Map(t) : t);
        std::string name = q.target_name.empty() ? Name_of(src) : Without_slash(q.target_name);
        if (!q.empty_folder && !q.delete_source && Is_inside_folder(dir, src)) {
            r.problems.push_back(
                Final_problem(q.move ? CANNOT_MOVE : OTHER_PROBLEM, "Cannot copy a folder into itself", dir, dir));
            continue;
        }
        std::string made = dir + name;
        if (q.move && !q.delete_source) {
            bool merge = false;
            if (!Move_whole_folder(q, src, dir, made, r, merge)) return;
            if (!merge) continue;
            name = Name_of(made);
        }
        const bool beside_itself = !q.delete_source && Dir_exists(Str(made)) && Is_same_file(made, src);
        if (beside_itself || (!q.empty_folder && !q.delete_source && q.answer == Copy_answer::Rename_source &&
                              Dir_exists(Str(made)))) {
            const std::string free = Free_folder_name(made, exists_fn);
            if (free.empty()) {
                r.problems.push_back(Final_problem(OTHER_PROBLEM, kNo_free_name, made, dir));
                continue;
            }
            name = Name_of(free);
        } else if (!q.empty_folder && !q.delete_source && Dir_exists(Str(made))) {
            if (q.answer == Copy_answer::None) {
                r.problems.push_back(Problem(DIR_EXISTS, Ui_find("Copy_move_operations", "Target_dir_exists"), "",
                                             made, dir));
                continue;
            } else if (q.answer == Copy_answer::Cancel) {
                r.cancel = true;
                return;
            } else if (q.answer == Copy_answer::Skip) {
                r.skipped = r.skipped_by_answer = true;
                return;
            }
        }
        std::string folder = dir + name + "/";
        if (!q.delete_source && !Act_before(q, folder, r)) return;
        const std::string had = q.move ? Nearest_existing_folder(folder) : std::string();
        const int refused = Make_target_folders(folder, q.source, &r.new_folders, q.shorten.get());
        if (q.shorten) folder = q.shorten->Map(folder);  // made under a shorter name
        if (!q.delete_source && !Act_before(q, folder, r)) return;
        if (!Dir_exists(Str(folder))) {
            const int e = Entry_exists(Without_slash(folder)) ? EEXIST : refused != 0 ? refused : ENOENT;
            r.problems.push_back(Problem(CANNOT_CREATE_DIR, Ui_find("Copy_move_operations", "Could_not_make_subdir"),
                                         Os_error{e, "mkdir", folder}.Text(), folder, dir));
            continue;
        }
        if (q.move) {
            // The sources go as their copies are synced; a crash then must not
            // lose the new folder's own entry, so its parent is synced first.
            const Os_status synced = Sync_new_folders(had, folder);
            if (!synced.Ok()) {
                r.problems.push_back(Write_problem(synced.Error(), folder, dir));
                continue;
            }
        }
        r.written += 1;
        r.made_folders.push_back(folder);
    }
    if (q.empty_folder || q.delete_source || r.made_folders.empty()) return;
    kx_files::Walk_options wo;
    wo.listing = true;
    wo.max_depth = 1;
    kx_files::Tree_walker w(src, wo);
    while (w.Next()) {
        const kx_files::Walk_entry& e = w.Entry();
        if (e.kind == kx_files::Walk_kind::Error) {
            r.problems.push_back(Read_problem(e.error.Text(), q.source));
            r.made_folders.clear();  // nothing queued from a folder read in part
            return;
        }
        if (e.kind != kx_files::Walk_kind::Listing) continue;
        for (const kx_files::Listed_entry& l : w.Listing()) {
            const mode_t m = l.st.stx_mode;
            Listed_entry_value v;
            if (S_ISDIR(m) && l.kind == kx_files::Walk_kind::Mount_point) {
                const std::string at = src + "/" + l.name;
                if (Path_is_inside(src, at)) {
                    r.problems.push_back(Final_problem(q.move ? CANNOT_MOVE : OTHER_PROBLEM, kMounted_in_itself, at));
                    continue;
                }
                if (q.move) {
                    r.problems.push_back(Final_problem(CANNOT_MOVE, "A mounted file system is not moved", at));
                    continue;
                }
                v.name = l.name + "/";  // a copy enters it, as cp -r does
            } else if (S_ISDIR(m)) {
                v.name = l.name + "/";
            } else if (S_ISREG(m) || S_ISLNK(m)) {
                v.name = l.name;
                v.size = S_ISREG(m) ? static_cast<int64_t>(l.st.stx_size) : 0;
                v.is_link = S_ISLNK(m);
            } else {
                r.left_special.emplace_back(src + "/" + l.name, Special_file_kind(m));
                continue;
            }
            v.mtime_ns = Ns_of(l.st.stx_mtime);
            r.entries.push_back(std::move(v));
        }
        break;
    }
    std::sort(r.entries.begin(), r.entries.end(),
              [](const Listed_entry_value& a, const Listed_entry_value& b) { return a.name < b.name; });
}

}  // namespace

bool Link_copies::Link_to_copy(const struct stat& st, const std::string& dst) {
    if (!S_ISREG(st.st_mode) || st.st_nlink < 2) return false;
    struct stat folder;
    if (kx_os::Fstatat(AT_FDCWD, Folder_of(dst), &folder, 0) != 0) return false;
    Copy best;
    {
        std::lock_guard<std::mutex> g(lock_);
        const auto it = copies_.find({st.st_dev, st.st_ino, folder.st_dev});
        if (it == copies_.end()) return false;
        // Several targets on one file system: the copy in the same target
        // shares the longest leading part of its path with `dst`.
        size_t longest = 0;
        for (const Copy& c : it->second) {
            const size_t n = Common_length(c.path, dst);
            if (best.path.empty() || n > longest) {
                best = c;
                longest = n;
            }
        }
    }
    struct stat now;
    if (kx_os::Fstatat(AT_FDCWD, best.path, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != best.dev ||
        now.st_ino != best.ino)
        return false;  // not our copy any more
    return kx_os::Linkat(AT_FDCWD, best.path, AT_FDCWD, dst, 0) == 0;
}

void Link_copies::Made(const struct stat& st, const std::string& dst) {
    if (!S_ISREG(st.st_mode) || st.st_nlink < 2) return;
    struct stat made;
    if (kx_os::Fstatat(AT_FDCWD, dst, &made, AT_SYMLINK_NOFOLLOW) != 0) return;
    std::lock_guard<std::mutex> g(lock_);
    copies_[{st.st_dev, st.st_ino, made.st_dev}].push_back({dst, made.st_dev, made.st_ino});
}

bool Link_to_earlier_copy(const Copy_request& q, const std::string& dst, Copy_result& r) {
    if (!q.links || q.is_link) return false;
    struct stat st;
    if (kx_os::Fstatat(AT_FDCWD, q.source, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!q.links->Link_to_copy(st, dst)) return false;
    r.written += 1;
    r.written_to.push_back(dst);
    r.source_size = st.st_size;
    r.source_mtime_ns = Ns_of(st.st_mtim);
    return true;
}

void Note_copy(const Copy_request& q, const std::string& dst) {
    if (!q.links || q.is_link) return;
    struct stat st;
    if (kx_os::Fstatat(AT_FDCWD, q.source, &st, AT_SYMLINK_NOFOLLOW) == 0) q.links->Made(st, dst);
}

bool Is_inside_folder(const std::string& folder, const std::string& source) {
    return Path_is_inside(Without_slash(folder), Without_slash(source));
}

void Check_ahead(const std::vector<Ahead_check>& checks, Job_context<Ahead_found>& c) {
    for (const Ahead_check& k : checks) {
        if (!c.Go_on()) return;
        struct stat t;
        if (kx_os::Fstatat(AT_FDCWD, k.target, &t, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (Is_same_file(k.source, k.target)) continue;
        Ahead_found f;
        f.id = k.id;
        f.target = k.target;
        if (k.folder) {
            if (!S_ISDIR(t.st_mode)) continue;  // a file there: the copy reports it
            f.kind = DIR_EXISTS;
            c.Post(std::move(f));
            continue;
        }
        if (!k.same_size_asks && S_ISREG(t.st_mode) && t.st_size == k.size) continue;
        f.kind = t.st_size > 0 && k.size <= 0 ? REPLACE_BY_0SIZE_FILE : FILE_EXISTS;
        c.Post(std::move(f));
    }
}

void Scan_sources(const std::vector<Scan_source>& sources, const Scan_options& options, Job_context<Scan_found>& c) {
    Scan_sources(sources.size(), [&sources](size_t i) { return sources[i]; }, options, c);
}

void Scan_sources(size_t count, const std::function<Scan_source(size_t)>& source_at, const Scan_options& options,
                  Job_context<Scan_found>& c) {
    Scanner scanner(options, c, static_cast<int64_t>(count));
    for (size_t i = 0; i < count; ++i) {
        if (!c.Go_on()) return;
        scanner.Source(static_cast<int>(i), source_at(i));
        c.Progress_add(0, 1);
    }
}

bool Moves_into_own_folder(const Copy_request& q, Copy_result& r,
                           const std::function<bool(const std::string&, const std::string&)>& same) {
    if (!q.move || q.delete_source || q.source.empty()) return false;
    const std::string parent = Folder_of(q.source);
    if (parent.empty()) return false;
    for (const std::string& t : q.targets) {
        if (!same(Without_slash(parent), Without_slash(t))) continue;
        Work_problem p;
        p.kind = CANNOT_MOVE;
        p.text_id = Ui_find("Copy_move_operations", "MoveSame1");
        p.no_retry = true;
        r.problems.push_back(std::move(p));
        return true;
    }
    return false;
}

void Copy_batch(const std::vector<Copy_request>& batch, Job_context<Copy_result>& c, Act_gate* gate) {
    const Act_gate_scope scope(gate);
    if (gate != nullptr) gate->Begin_batch();
    // The records of a batch mostly share their folders: each pair is looked at once.
    std::map<std::pair<std::string, std::string>, bool> same_folder;
    Batch_memo memo;
    const auto same = [&same_folder](const std::string& a, const std::string& b) {
        const auto [at, made] = same_folder.try_emplace({a, b}, false);
        if (made) at->second = Is_same_file(a, b);
        return at->second;
    };
    // A move's files of one folder into the same targets pass the look at
    // the folders alike: it is made once for them (a refusal is each one's own).
    const Copy_request* passed = nullptr;
    size_t i = 0;
    for (; i < batch.size(); ++i) {
        const Copy_request& q = batch[i];
        if (!c.Go_on()) break;
        Copy_result r;
        r.id = q.id;
        if (gate != nullptr && !gate->Cover(batch, i)) {
            // The journal took none of its lines: it is not acted on, nor is anything after it.
            r.problems.push_back(Journal_refused_problem(gate->Refusal()));
            r.journal_refused = true;
            c.Post(std::move(r));
            break;
        }
        const bool like_passed = passed != nullptr && q.move && !q.delete_source &&
                                 Folder_holding(q.source) == Folder_holding(passed->source) && q.targets == passed->targets;
        if (!like_passed && Moves_into_own_folder(q, r, same)) {
            // Nothing moved: the record is skipped with its problem.
        } else if (q.source.back() == '/') {
            if (q.move && !q.delete_source) passed = &q;
            Copy_folder(q, r);
        } else {
            if (q.move && !q.delete_source) passed = &q;
            // A size the window does not know (a record put back by an
            // answer) is looked up here, for the disk checks.
            Copy_request sized;
            if (q.size <= 0 && !q.is_link && q.answer != Copy_answer::None) {
                struct stat st {};
                if (kx_os::Fstatat(AT_FDCWD, q.source, &st, 0) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
                    sized = q;
                    sized.size = st.st_size;
                }
            }
            const Copy_request& one = sized.size > 0 ? sized : q;
            for (const std::string& t : q.targets) {
                if (!c.Go_on()) break;
                Copy_file_to(one, t, r, c, memo);
                if (r.cancel || (r.skipped && q.answer == Copy_answer::Skip)) break;
            }
        }
        if (gate != nullptr) gate->After(q, r);
        c.Post(std::move(r));
        if (gate != nullptr && gate->Refused()) {
            ++i;
            break;
        }
    }
    if (gate != nullptr) {
        gate->Not_taken_up(batch, i);
        gate->Finish();
    }
}

void Copy_batches(const std::vector<Copy_request>& first, Batch_feed& feed, int64_t quick_ms,
                  Job_context<Copy_result>& c) {
    std::vector<Copy_request> batch;
    const std::vector<Copy_request>* next = &first;
    std::optional<Act_gate> gate;
    if (feed.journal) gate.emplace(feed.journal);
    if (gate)
        gate->Set_next([&feed](size_t most) {
            std::lock_guard<std::mutex> g(feed.lock);
            std::vector<Copy_request> out;
            if (!feed.waiting.empty()) {
                const std::vector<Copy_request>& w = feed.waiting.front();
                out.assign(w.begin(), w.begin() + static_cast<ptrdiff_t>(std::min(most, w.size())));
            }
            return out;
        });
    // The next batch when one waits and the job goes on; false otherwise.
    const auto take_next = [&] {
        if (feed.waiting.empty() || c.Stop_requested() || (gate && gate->Refused())) return false;  // a pause waits in the batch, never here
        batch = std::move(feed.waiting.front());
        feed.waiting.erase(feed.waiting.begin());
        next = &batch;
        return true;
    };
    for (;;) {
        const int64_t started = Job_clock_ms();
        Copy_batch(*next, c, gate ? &*gate : nullptr);
        const int64_t took = Job_clock_ms() - started;
        {
            std::lock_guard<std::mutex> g(feed.lock);
            if (took >= quick_ms) {
                feed.slow = true;
                feed.slow_files = static_cast<int64_t>(next->size());
                feed.slow_ms = took;
            }
            if (take_next()) continue;
        }
        // Lines written ahead for a waiting batch that was withdrawn are
        // closed before the window may give its records to another job,
        // and outside the lock, which the window takes too.
        if (gate) gate->Close_next();
        std::lock_guard<std::mutex> g(feed.lock);
        if (take_next()) continue;  // handed on meanwhile
        // Under the lock: the window sees it before it hands on another.
        feed.closed = true;
        return;
    }
}

void Disk_facts_set(Disk_facts_fn fn) { g_disk_facts = fn; }

int Make_target_folders(const std::string& target, const std::string& source,
                        std::vector<std::pair<std::string, std::string>>* made, Shortened_folders* shorten) {
    std::string t = target, s = source;
    if (t.empty()) return 0;
    if (t.back() != '/') {
        t = Folder_of(t);
        s = s.empty() ? s : Folder_of(s);
    }
    std::string f = Without_slash(shorten != nullptr ? shorten->Map(t) : t);
    if (f.empty() || f == "/" || Name_of(f).empty()) return 0;
    struct stat st;
    if (kx_os::Fstatat(AT_FDCWD, f, &st, 0) == 0) return 0;  // there already (a file there fails the caller's test)
    if (const int e = Make_target_folders(Folder_of(f), s.empty() ? s : Folder_of(s), made, shorten); e != 0)
        return e;
    if (shorten != nullptr) f = shorten->Map(f);  // its folder may have been made under a shorter name
    const std::string asked = f;
    const auto make = [](const std::string& c) { return kx_os::Mkdir(c, 0777) == 0 ? 0 : errno; };
    const auto make_shorter = [&](const std::string& c) { return Act_make_folder(s, asked, c, make); };
    if (const int e = Shorten_refused(make(f), f, true, shorten != nullptr, make_shorter); e != 0) {
        Act_folder_not_made(s, asked);
        return e;  // the caller says why
    }
    if (f != asked) shorten->Add(asked, f);
    if (made != nullptr && !s.empty()) made->emplace_back(Without_slash(s), f);
    if (!s.empty() && (File_info(Str(Without_slash(s))).attributes & kAttr_hidden) != 0 && Name_of(f)[0] != '.')
        File_set_attributes(Str(f), Str("H"));
    return 0;
}

void Finish_folders(const std::vector<Folder_made>& folders, bool move, Job_context<Folder_finished>& c) {
    for (const Folder_made& f : folders) {
        if (!c.Go_on()) return;
        Folder_finished r;
        r.source = f.source;
        const int in = kx_os::Open(f.source, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int out = kx_os::Open(f.target, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct statx st {};
        Os_status done = Os_ok();
        Attribute_outcome attributes;
        if (in < 0 || kx_os::Statx(in, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &st) != 0)
            done = Os_error_now("open", f.source);
        else if (out < 0)
            done = Os_error_now("open", f.target);
        else
            done = Keep_everything_fd(in, out, st, f.target, attributes);
        if (in >= 0) kx_os::Close(in);
        if (out >= 0) kx_os::Close(out);
        if (!done.Ok()) {
            // A folder that went meanwhile (moved away, renamed) has nothing to keep.
            if (done.Error().code != ENOENT) r.problem = Write_problem(done.Error(), f.target, Folder_of(f.target));
        } else if (move && !attributes.Ok()) {
            r.problem = Attributes_problem(attributes, f.target, Folder_of(f.target));
            r.keep_source = true;
        }
        r.problem.no_retry = true;  // the folder's entries are in place: only its metadata is missing
        c.Post(std::move(r));
    }
}

}  // namespace kx_copy
