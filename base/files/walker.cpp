#include "base/files/walker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/system/os_calls.h"

namespace kx_files {

namespace {

constexpr unsigned kMask = STATX_BASIC_STATS | STATX_BTIME;

bool Is_dot_name(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// statx of an open descriptor: device and inode, to check it is what was looked up.
bool Same_entry(int fd, const struct statx& known) {
    struct statx st {};
    if (kx_os::Statx(fd, "", AT_EMPTY_PATH, STATX_INO, &st) != 0) return false;
    return st.stx_ino == known.stx_ino && st.stx_dev_major == known.stx_dev_major &&
           st.stx_dev_minor == known.stx_dev_minor;
}

std::string Child_path(std::string folder, const std::string& name) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + name;
}

Os_error Changed_error(std::string path) {
    Os_error e;
    e.code = ESTALE;  // the folder is no longer the one that was looked up
    e.operation = "walk";
    e.path = std::move(path);
    return e;
}

}  // namespace

// ---- Folder_reader

Folder_reader::Folder_reader(Folder_reader&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), dir_(std::exchange(o.dir_, nullptr)) {}

Folder_reader& Folder_reader::operator=(Folder_reader&& o) noexcept {
    if (this != &o) {
        Close();
        fd_ = std::exchange(o.fd_, -1);
        dir_ = std::exchange(o.dir_, nullptr);
    }
    return *this;
}

Os_status Folder_reader::Open(int dir_fd, const char* name, bool follow_link, const std::string& path) {
    Close();
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (follow_link ? 0 : O_NOFOLLOW);
    const int fd = kx_os::Openat(dir_fd, name, flags);
    if (fd < 0) return Os_error_now("open", path);
    fd_ = fd;
    return Os_ok();
}

void Folder_reader::Adopt(int fd) {
    Close();
    fd_ = fd;
}

Os_result<bool> Folder_reader::Next(const char*& name, unsigned char& type) {
    if (fd_ < 0) {
        errno = EBADF;
        return Os_error_now("readdir", {});
    }
    if (dir_ == nullptr) {
        dir_ = kx_os::Fdopendir(fd_);
        if (dir_ == nullptr) return Os_error_now("fdopendir", {});
    }
    for (;;) {
        // readdir answers nullptr both at the end and on failure; errno tells them apart.
        const dirent* d = kx_os::Readdir(dir_);
        if (d == nullptr) {
            if (errno != 0) return Os_error_now("readdir", {});
            return false;
        }
        if (Is_dot_name(d->d_name)) continue;
        name = d->d_name;
        type = d->d_type;
        return true;
    }
}

void Folder_reader::Close() {
    // A folder opened only for reading has nothing to flush: a failed close loses nothing.
    if (dir_ != nullptr) kx_os::Closedir(dir_);
    else if (fd_ >= 0) kx_os::Close(fd_);
    dir_ = nullptr;
    fd_ = -1;
}

// ---- Tree_walker

struct Tree_walker::Frame {
    Folder_reader reader;
    std::vector<Listed_entry> buffer;  // names read ahead (or the whole listing)
    size_t next = 0;
    bool buffered = false;  // entries come from `buffer`, not from the reader
    bool finished = false;  // nothing more to read (an error was reported)
    Os_error pending_error; // a read failure met while reading ahead, reported in turn
    std::string name;       // as opened in its parent (the start: its path)
    size_t path_len = 0;    // its path is path_'s first path_len bytes
    struct statx st {};
    int depth = 0;
};

Tree_walker::Tree_walker(std::string start, Walk_options options)
    : start_(std::move(start)), options_(options) {
    if (options_.open_folders < 2) options_.open_folders = 2;
    while (start_.size() > 1 && start_.back() == '/') start_.pop_back();
}

Tree_walker::~Tree_walker() = default;

std::vector<Listed_entry>& Tree_walker::Listing() {
    static thread_local std::vector<Listed_entry> none;
    if (frames_.empty() || entry_.kind != Walk_kind::Listing) {
        none.clear();
        return none;
    }
    return frames_.back().buffer;
}

std::string Tree_walker::Folder_path(const Frame& f) const { return path_.substr(0, f.path_len); }

bool Tree_walker::Emit_error(Os_error err, int depth, int dir_fd, const char* name) {
    entry_ = Walk_entry();
    entry_.kind = Walk_kind::Error;
    entry_.depth = depth;
    entry_.dir_fd = dir_fd;
    entry_name_ = name;
    entry_.name = entry_name_.c_str();
    if (err.path.empty()) err.path = path_;
    entry_.error = std::move(err);
    had_error_ = true;
    return true;
}

bool Tree_walker::Next() {
    if (done_) return false;
    if (end_after_) {
        done_ = true;
        return false;
    }
    if (!started_) return Visit_start();
    if (pop_pending_) {
        pop_pending_ = false;
        spare_buffer_ = std::move(frames_.back().buffer);
        frames_.pop_back();
        if (frames_.empty()) {
            done_ = true;
            return false;
        }
    }
    if (enter_pending_) {
        enter_pending_ = false;
        if (Enter()) return true;
    }
    if (frames_.empty()) {  // the start was skipped
        done_ = true;
        return false;
    }
    return Step();
}

bool Tree_walker::Visit_start() {
    started_ = true;
    path_ = start_;
    entry_ = Walk_entry();
    entry_name_ = start_;
    entry_.name = entry_name_.c_str();
    entry_.dir_fd = AT_FDCWD;
    const int flags = AT_NO_AUTOMOUNT | (options_.follow_start ? 0 : AT_SYMLINK_NOFOLLOW);
    if (kx_os::Statx(AT_FDCWD, start_, flags, kMask, &entry_.st) != 0) {
        end_after_ = true;
        return Emit_error(Os_error_now("stat", start_), 0, AT_FDCWD, start_.c_str());
    }
    root_major_ = entry_.st.stx_dev_major;
    root_minor_ = entry_.st.stx_dev_minor;
    if (!S_ISDIR(entry_.st.stx_mode)) {
        entry_.kind = Walk_kind::Other;
        end_after_ = true;
        return true;
    }
    entry_.kind = Walk_kind::Folder;
    enter_pending_ = May_enter_at(0);
    if (!enter_pending_) end_after_ = true;
    return true;
}

// Opens the folder of the last Folder visit and makes it the deepest frame.
// True when that produced a visit of its own (an error, or a listing).
bool Tree_walker::Enter() {
    const int parent_fd = frames_.empty() ? AT_FDCWD : frames_.back().reader.Fd();
    Frame f;
    f.buffer = std::move(spare_buffer_);  // reused: no regrowing for every folder
    f.buffer.clear();
    f.name = entry_name_;
    f.path_len = path_.size();
    f.st = entry_.st;
    f.depth = entry_.depth;
    const bool follow = frames_.empty() && options_.follow_start;
    frames_.push_back(std::move(f));
    Frame& top = frames_.back();
    Os_status opened = top.reader.Open(parent_fd, top.name.c_str(), follow, path_);
    if (opened.Ok() && !Same_entry(top.reader.Fd(), top.st)) opened = Changed_error(path_);
    if (!opened.Ok()) {
        top.reader.Close();
        top.finished = true;
        return Emit_error(opened.Error(), top.depth, -1, top.name.c_str());
    }
    Hold_open_bounded();
    if (!options_.listing) return false;
    Read_listing(frames_.back());
    entry_ = Walk_entry();
    entry_.kind = Walk_kind::Listing;
    entry_.depth = frames_.back().depth;
    entry_.dir_fd = frames_.back().reader.Fd();
    entry_.name = frames_.back().name.c_str();
    entry_.st = frames_.back().st;
    return true;
}

// Closes the folder `open_folders` levels above the deepest, after reading
// the rest of its names ahead: descriptors stay bounded however deep the tree.
void Tree_walker::Hold_open_bounded() {
    const size_t keep = static_cast<size_t>(options_.open_folders);
    if (frames_.size() <= keep) return;
    Frame& far = frames_[frames_.size() - 1 - keep];
    if (!far.reader.Is_open()) return;
    if (!far.buffered) Read_ahead(far);
    far.reader.Close();
}

// Entries already taken leave the buffer first; the rest are read straight
// into it (each entry holds a whole status record: it is moved no more than needed).
void Tree_walker::Read_ahead(Frame& f) {
    f.buffer.erase(f.buffer.begin(), f.buffer.begin() + static_cast<std::ptrdiff_t>(f.next));
    f.next = 0;
    for (;;) {
        const char* name = nullptr;
        unsigned char type = DT_UNKNOWN;
        Os_result<bool> r = f.reader.Next(name, type);
        if (!r.Ok()) {
            f.pending_error = r.Error();
            f.pending_error.path = Folder_path(f);
            break;
        }
        if (!r.Value()) break;
        Listed_entry& e = f.buffer.emplace_back();
        e.name = name;
        e.type = type;
    }
    f.buffered = true;
}

// Looks every entry up, dropping in place those gone since they were listed.
void Tree_walker::Read_listing(Frame& f) {
    Read_ahead(f);
    const int fd = f.reader.Fd();
    size_t kept = 0;
    for (size_t i = 0; i < f.buffer.size(); ++i) {
        Listed_entry& e = f.buffer[i];
        Look_up(fd, e.name.c_str(), e.type, f.depth + 1, e);
        if (e.kind == Walk_kind::Error && e.error.code == ENOENT) continue;  // gone since it was listed
        if (e.kind == Walk_kind::Error) {
            e.error.path = Child_path(Folder_path(f), e.name);
            had_error_ = true;
        }
        if (kept != i) f.buffer[kept] = std::move(e);
        ++kept;
    }
    f.buffer.resize(kept);
}

// Sets out.kind and out.st for the entry `name` of the folder `dir_fd`.
void Tree_walker::Look_up(int dir_fd, const char* name, unsigned char type, int depth, Listed_entry& out) {
    const bool enterable = May_enter_at(depth);
    const bool need = options_.stat_all || type == DT_UNKNOWN || (type == DT_DIR && enterable);
    if (!need) {
        out.st = {};
        out.st.stx_mode = static_cast<uint16_t>(DTTOIF(type));
        out.kind = type == DT_DIR ? Walk_kind::Folder : Walk_kind::Other;
        return;
    }
    // statx writes the whole record: no need to clear it first.
    if (kx_os::Statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kMask, &out.st) != 0) {
        out.st = {};
        out.kind = Walk_kind::Error;
        out.error = Os_error_now("stat", {});
        return;
    }
    if (!S_ISDIR(out.st.stx_mode)) {
        out.kind = Walk_kind::Other;
        return;
    }
    // Another device, or the root of a mount of this one (a bind mount).
    const bool mount = out.st.stx_dev_major != root_major_ || out.st.stx_dev_minor != root_minor_ ||
                       ((out.st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                        (out.st.stx_attributes & STATX_ATTR_MOUNT_ROOT));
    out.kind = mount && !options_.enter_mounts ? Walk_kind::Mount_point : Walk_kind::Folder;
}

Tree_walker::Item Tree_walker::Take(Frame& f, Listed_entry*& from_buffer, const char*& name, unsigned char& type,
                                    Os_error& err) {
    from_buffer = nullptr;
    if (f.finished) return Item::End;
    if (f.buffered) {
        if (f.next < f.buffer.size()) {
            from_buffer = &f.buffer[f.next++];
            name = from_buffer->name.c_str();
            type = from_buffer->type;
            return Item::Entry;
        }
        if (!f.pending_error.Failed()) return Item::End;
        err = std::move(f.pending_error);
        f.pending_error = Os_error();
        f.finished = true;
        return Item::Error;
    }
    Os_result<bool> r = f.reader.Next(name, type);
    if (!r.Ok()) {
        err = r.Error();
        err.path = Folder_path(f);
        f.finished = true;
        return Item::Error;
    }
    return r.Value() ? Item::Entry : Item::End;
}

bool Tree_walker::Step() {
    for (;;) {
        Frame& f = frames_.back();
        Listed_entry* listed = nullptr;
        const char* name = nullptr;
        unsigned char type = DT_UNKNOWN;
        Os_error err;
        const Item item = Take(f, listed, name, type, err);
        if (item == Item::End) return Visit_done();
        path_.resize(f.path_len);
        if (item == Item::Error) return Emit_error(std::move(err), f.depth, -1, f.name.c_str());
        if (options_.listing && listed->kind != Walk_kind::Folder) continue;  // shown in the listing
        if (path_.empty() || path_.back() != '/') path_ += '/';
        path_ += name;
        entry_ = Walk_entry();
        entry_name_ = name;
        entry_.name = entry_name_.c_str();
        entry_.dir_fd = f.reader.Fd();
        entry_.depth = f.depth + 1;
        if (listed != nullptr && (options_.listing || listed->st.stx_mask != 0)) {
            entry_.kind = listed->kind;
            entry_.st = listed->st;
        } else {
            Listed_entry looked;
            Look_up(f.reader.Fd(), name, type, entry_.depth, looked);
            if (looked.kind == Walk_kind::Error && looked.error.code == ENOENT) continue;  // gone meanwhile
            if (looked.kind == Walk_kind::Error)
                return Emit_error(std::move(looked.error), entry_.depth, f.reader.Fd(), entry_name_.c_str());
            entry_.kind = looked.kind;
            entry_.st = looked.st;
        }
        if (entry_.kind == Walk_kind::Folder) enter_pending_ = May_enter_at(entry_.depth);
        return true;
    }
}

// The deepest folder is read: make sure its parent is open again, then report it done.
bool Tree_walker::Visit_done() {
    if (!Reopen_parent_of_top()) {
        end_after_ = true;
        return true;  // Reopen_parent_of_top made the error visit
    }
    Frame& f = frames_.back();
    f.reader.Close();
    path_.resize(f.path_len);
    entry_ = Walk_entry();
    entry_.kind = Walk_kind::Folder_done;
    entry_.dir_fd = frames_.size() >= 2 ? frames_[frames_.size() - 2].reader.Fd() : AT_FDCWD;
    entry_.name = f.name.c_str();
    entry_.depth = f.depth;
    entry_.st = f.st;
    pop_pending_ = true;
    return true;
}

// A parent closed to bound the descriptors is reopened through "..", and must
// be the folder it was: otherwise the tree moved under the walk, which ends.
bool Tree_walker::Reopen_parent_of_top() {
    if (frames_.size() < 2) return true;
    Frame& parent = frames_[frames_.size() - 2];
    if (parent.reader.Is_open()) return true;
    Frame& top = frames_.back();
    const int fd = top.reader.Is_open()
                       ? kx_os::Openat(top.reader.Fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                       : -1;
    if (fd < 0 || !Same_entry(fd, parent.st)) {
        if (fd >= 0) kx_os::Close(fd);
        path_.resize(parent.path_len);
        Emit_error(Changed_error(path_), parent.depth, -1, parent.name.c_str());
        return false;
    }
    parent.reader.Adopt(fd);
    return true;
}

}  // namespace kx_files
