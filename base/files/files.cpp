// Existence, information, listing, times and attributes of files and folders.
#include "base/files/files.h"

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "base/files/files_p.h"
#include "base/files/fs_helpers.h"
#include "base/files/walker.h"
#include "base/text/text_lines.h"
#include "base/system/os_calls.h"
#include "runtime/exceptions.h"

using namespace kx_files;

namespace {

bool Is_dot_name(std::string_view n) { return n == std::string_view(".") || n == std::string_view(".."); }

bool Has_wildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }


// The first match (lowest by bytes, as a sorted folder answers) of a pattern
// in the last name; "*.*" matches every name as the pattern convention says.
bool First_match(const std::string& path, std::string& match) {
    const std::string dir = Parent_of(path);
    std::string pattern = Last_name(path);
    if (pattern == "*.*") pattern = "*";
    const std::string folder = dir.empty() ? std::string(".") : dir;
    if (kx_os::Path_holds_nul(folder)) return false;
    // The folder itself may be reached through a link, as any path may.
    kx_files::Folder_reader reader;
    if (!reader.Open(AT_FDCWD, folder.c_str(), true, folder).Ok()) return false;
    bool found = false;
    std::string best;
    for (;;) {
        const char* name = nullptr;
        unsigned char type = 0;
        const Os_result<bool> next = reader.Next(name, type);
        if (!next.Ok()) {
            // A folder read only in part can't say which match comes first.
            Os_error e = next.Error();
            e.path = folder;
            Error_log_add(Os_exception(e));
            return false;
        }
        if (!next.Value()) break;
        const std::string_view n = name;
        if (Is_dot_name(n)) continue;
        if (fnmatch(pattern.c_str(), name, 0) != 0) continue;
        if (!found || n < best) best = n;
        found = true;
    }
    if (found) match = dir + best;
    return found;
}

// The entry that a search for `path` finds: the literal name first, then the
// first wildcard match. A path ending in "/" finds nothing.
bool Find_entry(const std::string& path, Entry& e, std::string& found_path) {
    if (path.empty() || path.back() == '/') return false;
    if (Entry_stat(AT_FDCWD, path, e)) {
        found_path = path;
        return true;
    }
    if (!Has_wildcards(Last_name(path))) return false;
    return First_match(path, found_path) && Entry_stat(AT_FDCWD, found_path, e);
}

bool Is_hidden(const std::string& path) {
    const std::string name = Last_name(path);
    if (!name.empty() && name[0] == '.') return true;
    return Hidden_list_has(Read_hidden_list(Parent_of(path)), name);
}

File_info_rec Info_of_path(const std::string& path) {
    Entry e;
    std::string found;
    if (!Find_entry(path, e, found)) return File_info_rec();
    return Info_of(e, Is_hidden(found));
}

}  // namespace

namespace kx_files {

std::string Errno_text(int code) { return std::strerror(code); }

bool Entry_stat(int dir_fd, kx_os::Path_arg path, Entry& e) {
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    if (kx_os::Statx(dir_fd, path, AT_SYMLINK_NOFOLLOW, mask, &e.st) != 0) return false;
    e.is_link = S_ISLNK(e.st.stx_mode);
    if (e.is_link) {
        struct stat t;
        if (kx_os::Fstatat(dir_fd, path, &t, 0) == 0) {
            e.target_is_dir = S_ISDIR(t.st_mode);
            e.target_is_reg = S_ISREG(t.st_mode);
            e.target_mode = t.st_mode;
        }
    }
    return true;
}

std::string Read_hidden_list(const std::string& folder_with_slash, bool* whole) {
    const std::string p = (folder_with_slash.empty() ? std::string("./") : folder_with_slash) + ".hidden";
    const int fd = kx_os::Open(p, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (whole) *whole = fd >= 0 || errno == ENOENT;
    if (fd < 0) return std::string();
    std::string out;
    struct stat st;
    bool all = false;
    if (kx_os::Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 20)) {
        char buf[8192];
        ssize_t n;
        while ((n = kx_os::Read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        all = n == 0;
    }
    kx_os::Close(fd);
    if (whole) *whole = all;
    return out;
}

bool Hidden_list_has(const std::string& list, std::string_view name) {
    size_t at = 0;
    std::string_view line;
    while (Next_line(list, at, line))
        if (!line.empty() && line == name) return true;
    return false;
}

File_info_rec Info_of(const Entry& e, bool hidden) {
    File_info_rec r;
    const mode_t mode = e.is_link ? e.target_mode : e.st.stx_mode;
    const bool regular = e.is_link ? e.target_is_reg : S_ISREG(e.st.stx_mode);
    int64_t a = 0;
    if (e.Is_folder()) a |= kAttr_folder;
    if (e.is_link) a |= kAttr_link;
    if (regular && (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) a |= kAttr_read_only;
    if (hidden) a |= kAttr_hidden;
    r.attributes = a == 0 ? kAttr_normal : a;
    r.size = static_cast<double>(e.st.stx_size);
    r.modified = Date_time_from_unix(e.st.stx_mtime.tv_sec, e.st.stx_mtime.tv_nsec);
    r.accessed = Date_time_from_unix(e.st.stx_atime.tv_sec, e.st.stx_atime.tv_nsec);
    r.created = (e.st.stx_mask & STATX_BTIME) ? Date_time_from_unix(e.st.stx_btime.tv_sec, e.st.stx_btime.tv_nsec)
                                              : r.modified;
    return r;
}

}  // namespace kx_files

// ---------------------------------------------------------------------------
// Existence and information

bool File_exists(const Str& path) {
    Entry e;
    std::string found;
    return Find_entry(path.Text(), e, found) && !e.Is_folder();
}

bool File_exists_literal(const Str& path) {
    Entry e;
    const std::string p = path.Text();
    return !p.empty() && p.back() != '/' && Entry_stat(AT_FDCWD, p, e) && !e.Is_folder();
}

bool File_is_executable(const Str& path) {
    struct stat st {};
    if (path.Empty() || kx_os::Fstatat(AT_FDCWD, path, &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
    // access(2) weighs the x bits against this process's ids (and root's rule
    // that any x bit will do); the seam has no call for it.
    if (access(path.C_str(), X_OK) != 0) return false;
    const int fd = kx_os::Open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == EACCES;  // execute-only: the system decides when it starts
    unsigned char head[4] = {};
    ssize_t n;
    while ((n = kx_os::Read(fd, head, sizeof head)) < 0 && errno == EINTR) {
    }
    kx_os::Close(fd);
    if (n >= 2 && head[0] == '#' && head[1] == '!') return true;
    return n == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

bool Dir_exists(const Str& path) {
    if (path.Empty()) return false;
    struct stat st;
    // The trailing "/" makes the system follow a link to a folder.
    return kx_os::Fstatat(AT_FDCWD, Add_slash(path.View()), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

File_info_rec File_info(const Str& path) {
    if (path.Empty()) return File_info_rec();
    return Info_of_path(Strip_one_slash(path.View()));
}

File_info_rec File_info_no_follow(const Str& path) {
    if (path.Empty()) return File_info_rec();
    Entry e;
    const std::string p = Strip_one_slash(path.View());
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    if (kx_os::Statx(AT_FDCWD, p, AT_SYMLINK_NOFOLLOW, mask, &e.st) != 0) return File_info_rec();
    e.is_link = S_ISLNK(e.st.stx_mode);
    return Info_of(e, false);
}

File_info_rec File_info_at_no_follow(int dir_fd, const std::string& name) {
    if (dir_fd < 0) return File_info_rec();
    Entry e;
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    const int flags = AT_SYMLINK_NOFOLLOW | (name.empty() ? AT_EMPTY_PATH : 0);
    if (kx_os::Statx(dir_fd, name, flags, mask, &e.st) != 0) return File_info_rec();
    e.is_link = S_ISLNK(e.st.stx_mode);
    return Info_of(e, false);
}

double File_find_info(const Str& path, DynAInt& attributes, DynAReal& times) {
    const File_info_rec r = Info_of_path(path.Text());
    if (r.attributes == 0) return 0;
    // Grown by length, not Append: g++ 12 warns falsely on the inlined vector insert.
    const int64_t a = attributes.Count(), t = times.Count();
    attributes.Set_length(a + 1);
    attributes.Set(a, r.attributes);
    times.Set_length(t + 3);
    times.Set(t, r.created.value);
    times.Set(t + 1, r.modified.value);
    times.Set(t + 2, r.accessed.value);
    return r.size;
}

// ---------------------------------------------------------------------------
// Listing

namespace {

// Calls `each` with every entry of one folder. The listing routines answer
// names alone, so a folder that can't be read to its end is recorded in the
// recent-errors list rather than passed off as a shorter folder in silence.
template <class F>
void List_one_folder(const std::string& folder, bool stat_all, F&& each) {
    Walk_options o;
    o.follow_start = true;
    o.max_depth = 1;
    o.stat_all = stat_all;
    Tree_walker w(folder, o);
    while (w.Next()) {
        const Walk_entry& e = w.Entry();
        if (e.kind == Walk_kind::Error) {
            Error_log_add(Os_exception(e.error));
            continue;
        }
        if (e.depth == 1) each(e);
    }
}

// A listed entry as lstat saw it, plus the kind of a link's target.
Entry Entry_of(const Walk_entry& w) {
    Entry e;
    e.st = w.st;
    e.is_link = S_ISLNK(w.st.stx_mode);
    struct stat t;
    if (e.is_link && kx_os::Fstatat(w.dir_fd, w.name, &t, 0) == 0) {
        e.target_is_dir = S_ISDIR(t.st_mode);
        e.target_is_reg = S_ISREG(t.st_mode);
        e.target_mode = t.st_mode;
    }
    return e;
}

}  // namespace

void Dir_list_into(const Str& folder, DynAStr& names) {
    names.Clear();
    const std::string p = Add_slash(folder.View());
    if (!Dir_exists(Str(p))) return;
    List_one_folder(p, false, [&](const Walk_entry& e) {
        bool folder_entry = e.kind == Walk_kind::Folder || e.kind == Walk_kind::Mount_point;
        if (S_ISLNK(e.st.stx_mode)) folder_entry = Entry_of(e).Is_folder();  // a link to a folder lists as one
        names.Append(folder_entry ? Str(std::string(e.name) + "/") : Str(e.name));
    });
}

void Dir_list(DynAStr& names, const Str& folder) { Dir_list_into(folder, names); }

void Dir_list_with_info(const Str& folder, DynAStr& names, DynARec<File_info_rec>& infos) {
    names.Clear();
    infos.Clear();
    const std::string p = Add_slash(folder.View());
    if (!Dir_exists(Str(p))) return;
    const std::string list = Read_hidden_list(p);
    const std::unordered_set<std::string_view> hidden = Hidden_list_names(list);
    List_one_folder(p, true, [&](const Walk_entry& w) {
        const Entry e = Entry_of(w);
        const std::string_view n = w.name;
        names.Append(e.Is_folder() ? Str(std::string(n) + "/") : Str(n));
        infos.Append(Info_of(e, n[0] == '.' || hidden.count(n) != 0));
    });
}

// ---------------------------------------------------------------------------
// Folders

void Dir_make_one(const Str& path) {
    if (path.Empty()) throw File_io_error("Cannot create a folder with an empty name", path, ENOENT);
    if (kx_os::Mkdir(path, 0777) != 0) {
        const int code = errno;
        throw File_io_error("Cannot create the folder", path, code);
    }
}

void Dir_create(const Str& path) {
    if (Dir_exists(path)) return;
    const std::string p = Strip_one_slash(path.View());
    // A relative name would land in whatever folder the process stands in.
    if (p.empty() || p[0] != '/') throw File_io_error("Cannot create a folder with a relative name", path, ENOENT);
    const Os_status parents = Make_parent_folders(p);
    if (!parents.Ok()) {
        // The level that failed, named as a folder.
        const Os_error& e = parents.Error();
        throw File_io_error("Cannot create the folder", Str(e.path + "/"), e.code);
    }
    try {
        Dir_make_one(Str(p));
    } catch (const File_io_error& e) {
        // Another process may have made it between the test and the call.
        if (e.Error_code() != EEXIST || !Dir_exists(path)) throw;
    }
}

// ---------------------------------------------------------------------------
// Times

namespace {

void Set_one_time(const Str& given, Date_time d, bool modified) {
    // A folder's path may end with "/"; a link to a folder is set as the link.
    const std::string path = Strip_one_slash(given.View());
    Entry e;
    if (path.empty() || !kx_files::Entry_stat(AT_FDCWD, path, e)) return;
    int64_t ms = Date_time_to_unix_ms(d);
    int64_t s = ms / 1000, rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        --s;
    }
    struct timespec ts[2];
    ts[0].tv_nsec = ts[1].tv_nsec = UTIME_OMIT;
    struct timespec& slot = modified ? ts[1] : ts[0];
    slot.tv_sec = static_cast<time_t>(s);
    slot.tv_nsec = static_cast<long>(rest * 1000000);
    // A refused change leaves the file as it was; the routine reports nothing.
    // A link gets its own time: its target may be anyone's file.
    (void)kx_os::Utimensat(AT_FDCWD, path, ts, AT_SYMLINK_NOFOLLOW);
}

constexpr const char* kUsed_attr = "user.kestrel.used";

}  // namespace

void File_set_modified_time(const Str& path, Date_time d) { Set_one_time(path, d, true); }
void File_set_accessed_time(const Str& path, Date_time d) { Set_one_time(path, d, false); }

bool File_set_created_time(const Str& /*path*/, Date_time /*d*/) {
    return false;  // no Linux file system lets a program set the birth time
}

bool File_set_used_time(const Str& path, Date_time d) {
    const std::string v = std::to_string(Date_time_to_unix_ms(d));
    return kx_os::Setxattr(path, kUsed_attr, v.data(), v.size(), 0) == 0;
}

bool File_set_used_time_no_follow(const Str& path, Date_time d) {
    // Written to the entry the one walk opened (no link on the way, none at
    // the end), never to the path again: a folder on the way swapped for a
    // link meanwhile can't send it elsewhere. An O_PATH descriptor takes no
    // fsetxattr; its /proc name leads to the very entry it holds.
    const int fd = Open_no_follow(path.Text(), O_PATH);
    if (fd < 0) return false;
    struct stat st {};
    bool written = false;
    if (kx_os::Fstat(fd, &st) == 0 && !S_ISLNK(st.st_mode)) {
        const std::string v = std::to_string(Date_time_to_unix_ms(d));
        written = kx_os::Setxattr("/proc/self/fd/" + std::to_string(fd), kUsed_attr, v.data(), v.size(), 0) == 0;
    }
    kx_os::Close(fd);
    return written;
}

Date_time File_used_time(const Str& path) {
    char buf[32];
    const ssize_t n = kx_os::Getxattr(path, kUsed_attr, buf, sizeof buf - 1);
    if (n <= 0) return Date_time{};
    buf[n] = 0;
    char* end = nullptr;
    errno = 0;
    const long long ms = std::strtoll(buf, &end, 10);
    if (errno != 0 || end == buf) return Date_time{};
    return Date_time_from_unix_ms(ms);
}

// ---------------------------------------------------------------------------
// Whole-file read

Str File_read_all(const Str& path) { return File_read_all(path, std::function<bool()>()); }

Str File_read_all(const Str& path, const std::function<bool()>& go_on) {
    // A piece read alone when someone may stop the read between pieces.
    constexpr size_t kPiece = 64 * 1024;
    if (go_on && !go_on()) return Str();
    if (!File_exists_literal(path)) return Str();
    struct stat st;
    // Only a regular file is opened: a FIFO's writer or a device would be
    // disturbed by the open alone.
    Os_result<int> opened = Open_regular_for_reading(path.Text(), &st);
    if (!opened.Ok()) throw File_io_error(opened.Error());
    const int fd = opened.Value();
    std::string out;
    // A size of 0 may be a file the system makes as it is read (/proc): read
    // to its end all the same.
    if (st.st_size <= kFile_read_all_limit) {
        // Room for the size it has, and one byte to see it grow; a file that
        // grows (or reads as 0) gets more room as it comes, up to the limit.
        const size_t most = static_cast<size_t>(kFile_read_all_limit) + 1;
        out.resize(std::min(most, st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : size_t{65536}));
        size_t got = 0;
        ssize_t n;
        while (got < out.size() &&
               (n = kx_os::Read(fd, out.data() + got, go_on ? std::min(kPiece, out.size() - got) : out.size() - got)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // Part of a file is no answer: the caller would take it for the whole.
                const Os_error e = Os_error_now("read", path.Text());
                kx_os::Close(fd);
                throw File_io_error(e);
            }
            got += static_cast<size_t>(n);
            if (got == out.size() && out.size() < most) out.resize(std::min(most, out.size() * 2));
            if (go_on && !go_on()) {
                kx_os::Close(fd);  // read only: nothing to lose
                return Str();
            }
        }
        out.resize(got > static_cast<size_t>(kFile_read_all_limit) ? 0 : got);  // grew past the limit
    }
    kx_os::Close(fd);
    return Str(std::move(out));
}

Str File_read_bytes(const Str& path) { return File_read_all(path); }

// ---------------------------------------------------------------------------

File_io_error::File_io_error(const char* what, const Str& path, int error_code)
    : Os_exception(Os_error{error_code, what, path.Text()}), path_(path) {}

File_io_error::File_io_error(Os_error error) : Os_exception(error), path_(Str(error.path)) {}
