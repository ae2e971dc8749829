#include "tools/search_dupes_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/files/walker.h"
#include "base/system/os_calls.h"
#include "runtime/exceptions.h"
#include "runtime/str.h"

namespace kx_dupes {

namespace {

constexpr size_t kQuick_bytes = 4096;
constexpr size_t kChunk = 1048576;

// An open file that is a regular file, never a FIFO or device (O_NONBLOCK
// keeps a FIFO from holding the open), closed on scope exit.
class Read_file {
public:
    explicit Read_file(const std::string& path) {
        fd_ = kx_os::Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        struct stat st {};
        if (kx_os::Fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            kx_os::Close(fd_);
            fd_ = -1;
            return;
        }
        size_ = st.st_size;
    }
    ~Read_file() {
        if (fd_ >= 0) kx_os::Close(fd_);
    }
    Read_file(const Read_file&) = delete;
    Read_file& operator=(const Read_file&) = delete;
    bool Ok() const { return fd_ >= 0; }
    int64_t Size() const { return size_; }
    // Reads up to n bytes, continuing where the last read ended; a short
    // answer means the end of the file or a read error.
    size_t Read(unsigned char* buf, size_t n) {
        size_t got = 0;
        while (got < n) {
            const ssize_t r = kx_os::Read(fd_, buf + got, n - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        return got;
    }

private:
    int fd_ = -1;
    int64_t size_ = 0;
};

// A 64-bit hash of the file's bytes, never 0 or 1; 1 when it can't be read whole.
uint64_t File_full_hash(const std::string& path) {
    Read_file f(path);
    if (!f.Ok()) return 1;
    const std::unique_ptr<unsigned char[]> buf(new unsigned char[std::min<int64_t>(f.Size(), kChunk) + 1]);
    uint64_t h = 0x84222325cbf29ce4ull ^ static_cast<uint64_t>(f.Size());
    for (int64_t left = f.Size(); left > 0;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, kChunk));
        if (f.Read(buf.get(), n) != n) return 1;
        size_t k = 0;
        for (; k + 8 <= n; k += 8) {
            uint64_t w;
            std::memcpy(&w, buf.get() + k, 8);
            h = ((h ^ w) * 0x9e3779b97f4a7c15ull);
            h ^= h >> 29;
        }
        for (; k < n; ++k) h = (h ^ buf[k]) * 0x100000001b3ull;
        left -= static_cast<int64_t>(n);
    }
    return h < 2 ? h + 2 : h;
}

std::string With_slash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string_view Stem_of(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::string Lower(std::string_view s) { return Str_lower(s).Text(); }

// A file's identity: the same file reached twice is taken once.
struct File_id {
    uint32_t major = 0, minor = 0;
    uint64_t inode = 0;
    bool operator<(const File_id& o) const {
        return std::tie(major, minor, inode) < std::tie(o.major, o.minor, o.inode);
    }
};

// One walk of a folder the user gave: its folders join `folders` (unless
// there already), and with `files` its regular files of size > 0 join that.
bool Walk_item(const std::string& item, std::vector<std::string>& folders, std::set<std::string>& known,
               std::vector<File>* files, std::set<File_id>& seen, const Hooks& hooks) {
    if (item.empty()) return true;
    kx_files::Walk_options o;
    o.follow_start = true;
    o.stat_all = files != nullptr;
    kx_files::Tree_walker w(item, o);
    bool first = true;
    while (w.Next()) {
        if (!hooks.go_on()) return false;
        const kx_files::Walk_entry& e = w.Entry();
        if (e.kind == kx_files::Walk_kind::Folder) {
            // The start keeps the user's writing, so the same folder in another writing is walked again.
            const std::string folder = first ? item : With_slash(w.Path());
            first = false;
            if (known.count(folder) || Is_skipped_folder(With_slash(folder), hooks.skip_folders)) {
                w.Skip();
                continue;
            }
            known.insert(folder);
            folders.push_back(folder);
            continue;
        }
        if (e.kind != kx_files::Walk_kind::Other || !files) continue;
        if (!S_ISREG(e.st.stx_mode) || e.st.stx_size == 0) continue;
        const File_id id{e.st.stx_dev_major, e.st.stx_dev_minor, e.st.stx_ino};
        if (!seen.insert(id).second) continue;
        File f;
        f.path = w.Path();
        f.size = static_cast<int64_t>(e.st.stx_size);
        files->push_back(std::move(f));
    }
    return true;
}

// The sort keys of a file, made once per file.
struct Keyed {
    std::string dir, stem, name;
    size_t index = 0;
};

// One search over the sorted candidates.
class Grouping {
public:
    Grouping(std::vector<File>& files, int mode, const Hooks& hooks) : files_(files), mode_(mode), hooks_(hooks) {
        if (mode_ == kSame_name_differ) {
            names_.reserve(files_.size());
            for (const File& f : files_) names_.push_back(Lower(Name_of(f.path)));
        }
    }

    bool Run() {
        const size_t n = files_.size();
        int64_t shown = 0;
        for (size_t i = 0; i < n; ++i) {
            if (!Pump(i, n, shown)) return false;
            if (files_[i].group != 0) continue;
            std::vector<File> group;
            const int64_t qi = Quick(i);
            same_quick_ = 0;
            for (size_t j = i + 1; j < n; ++j) {
                if (!Pump(i, n, shown)) return false;
                if (!Belongs(i, j, qi)) {
                    if (stop_loop_) break;
                    continue;
                }
                if (group.empty()) Join(group, i);
                Join(group, j);
            }
            if (group.empty()) continue;
            Sort_files(group, false);
            hooks_.group(std::move(group));
        }
        return true;
    }

private:
    bool Pump(size_t i, size_t n, int64_t& shown) {
        if (!hooks_.go_on()) return false;
        const int64_t percent = static_cast<int64_t>((i + 1) * 100 / n);
        if (percent > shown) {
            shown = percent;
            hooks_.progress(percent);
        }
        return true;
    }

    int64_t Quick(size_t k) {
        if (files_[k].quick == 0) files_[k].quick = File_quick_value(files_[k].path);
        return files_[k].quick;
    }

    // A hash of the whole file, read once: many files of one size and one
    // start (fixed-size records, images of one camera) would otherwise be
    // read again for every pair. Equal hashes are still compared byte for byte.
    uint64_t Full(size_t k) {
        if (full_.empty()) full_.assign(files_.size(), 0);
        if (full_[k] == 0) full_[k] = File_full_hash(files_[k].path);
        return full_[k];
    }

    bool Equal(size_t j, size_t i, int64_t qi) {
        if (Quick(j) != qi) return false;
        // A pair or two is compared directly: hashing first would read a true pair twice.
        if (++same_quick_ <= 2) return Same_content(files_[j].path, files_[i].path);
        const uint64_t fj = Full(j), fi = Full(i);
        // A file that could not be read (hash 1) goes to the comparison, which reports it.
        if (fj != fi && fj != 1 && fi != 1) return false;
        return Same_content(files_[j].path, files_[i].path);
    }

    // Whether j joins i's group; sets stop_loop_ when no later record can.
    bool Belongs(size_t i, size_t j, int64_t qi) {
        stop_loop_ = false;
        if (mode_ == kSame_name_differ) {
            if (names_[j] != names_[i]) return !(stop_loop_ = true);
            return !Equal(j, i, qi);
        }
        if (files_[j].size != files_[i].size) return !(stop_loop_ = true);
        if (mode_ == kSame_size_differ) return !Equal(j, i, qi);
        return Equal(j, i, qi);
    }

    void Join(std::vector<File>& group, size_t k) {
        files_[k].group = 1;
        group.push_back(files_[k]);
    }

    std::vector<File>& files_;
    int mode_;
    const Hooks& hooks_;
    std::vector<std::string> names_;  // lower-case names, mode 1 only
    std::vector<uint64_t> full_;       // whole-file hashes; 0: not read yet
    int64_t same_quick_ = 0;           // candidates of record i with its quick value so far
    bool stop_loop_ = false;
};

}  // namespace

std::string_view Name_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view Dir_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

int64_t File_quick_value(const std::string& path) {
    Read_file f(path);
    if (!f.Ok()) return -1;
    unsigned char buf[kQuick_bytes];
    const size_t want = static_cast<size_t>(std::min<int64_t>(f.Size(), kQuick_bytes));
    if (f.Read(buf, want) != want) return -1;
    uint32_t h = 0;
    for (size_t k = 0; k < want; ++k) h = ((h >> 31) | (h << 1)) ^ buf[k];
    if (h == 0) return -1;
    return static_cast<int64_t>(static_cast<int32_t>(h));
}

bool Same_content(const std::string& a, const std::string& b) {
    Read_file fa(a), fb(b);
    if (!fa.Ok() || !fb.Ok()) {
        Debug_print_line("problem reading " + (fa.Ok() ? b : a));
        return false;
    }
    if (fa.Size() != fb.Size()) return false;
    const size_t room = static_cast<size_t>(std::min<int64_t>(fb.Size(), kChunk));  // a small file needs no 1 MiB
    const std::unique_ptr<unsigned char[]> ba(new unsigned char[room]), bb(new unsigned char[room]);
    for (int64_t left = fb.Size(); left > 0;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, kChunk));
        if (fb.Read(bb.get(), n) != n) {
            Debug_print_line("problem reading " + b);
            return false;
        }
        if (fa.Read(ba.get(), n) != n) {
            Debug_print_line("problem reading " + a);
            return false;
        }
        if (std::memcmp(ba.get(), bb.get(), n) != 0) return false;
        left -= static_cast<int64_t>(n);
    }
    return true;
}

bool Is_skipped_folder(const std::string& folder, const std::vector<std::string>& skip) {
    const std::string f = With_slash(folder);
    for (const std::string& s : skip)
        if (f == With_slash(s)) return true;
    const std::string_view name = Name_of(std::string_view(f).substr(0, f.size() - 1));
    return name == ".Trash" || name.starts_with(".Trash-");
}

bool Collect_folders(std::vector<std::string>& list, const std::string& folder, const Hooks& hooks) {
    std::set<std::string> known(list.begin(), list.end());
    std::set<File_id> seen;
    return Walk_item(folder, list, known, nullptr, seen, hooks);
}

void Sort_files(std::vector<File>& files, bool by_name) {
    std::vector<Keyed> keys(files.size());
    for (size_t k = 0; k < files.size(); ++k) {
        const std::string_view name = Name_of(files[k].path);
        if (!by_name) keys[k].dir = Lower(Dir_of(files[k].path));
        keys[k].stem = Lower(Stem_of(name));
        keys[k].name = Lower(name);
        keys[k].index = k;
    }
    std::stable_sort(keys.begin(), keys.end(), [&](const Keyed& a, const Keyed& b) {
        if (!by_name) {
            const int64_t sa = files[a.index].size, sb = files[b.index].size;
            if (sa != sb) return sa < sb;
            if (a.dir != b.dir) return a.dir < b.dir;
        }
        if (a.stem != b.stem) return a.stem < b.stem;
        return a.name < b.name;
    });
    std::vector<File> sorted;
    sorted.reserve(files.size());
    for (const Keyed& k : keys) sorted.push_back(std::move(files[k.index]));
    files = std::move(sorted);
}

bool Run_search(const std::vector<std::string>& folders, int mode, const Hooks& hooks) {
    std::vector<std::string> collected;
    std::set<std::string> known;
    std::set<File_id> seen;
    std::vector<File> files;
    for (const std::string& item : folders)
        if (!Walk_item(item, collected, known, &files, seen, hooks)) return false;
    if (!hooks.go_on()) return false;
    Sort_files(files, mode == kSame_name_differ);
    return Grouping(files, mode, hooks).Run();
}

Search_outcome Search(const std::vector<std::string>& folders, int mode) {
    Search_outcome out;
    Hooks hooks;
    hooks.group = [&](std::vector<File>&& g) { out.groups.push_back(std::move(g)); };
    out.stopped = !Run_search(folders, mode, hooks);
    return out;
}

}  // namespace kx_dupes
