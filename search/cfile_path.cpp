#include "search/cfile_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/time/date_time.h"
#include "listing/native_scan_cat.h"

KX_DEFINE(C_CFile_path)

namespace kx_find {

namespace {

// The folder's ".hidden" list (the desktop convention), at most 64 KiB read.
std::string Read_hidden_text(int dir_fd) {
    const int fd = kx_os::Openat(dir_fd, ".hidden", O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::string();
    struct stat st {};
    std::string text;
    if (kx_os::Fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[4096];
        while (text.size() < 65536) {
            const ssize_t n = kx_os::Read(fd, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
    }
    kx_os::Close(fd);  // read only: nothing to lose
    return text;
}

}  // namespace

bool Entry_lookup(int dir_fd, Entry& e, bool follow_link) {
    std::string bare = e.name;
    if (!bare.empty() && bare.back() == '/') bare.pop_back();
    // Only what an entry keeps is asked for, and a network mount answers
    // from its cache: a search looks up every hit.
    Listing_item item;
    bool is_folder = false;
    if (!kx_search::Entry_item(dir_fd, bare.c_str(), e.hidden, item, is_folder, follow_link, true)) return false;
    e.attributes = item.attributes;
    e.size = item.size;
    e.modified_ms = Date_time_to_ms(item.modified);
    e.link = (item.attributes & kAttr_link) != 0;
    e.far = e.link && !follow_link;
    e.link_time = item.modified.value;
    e.have_info = true;
    if (is_folder != e.folder) {
        e.folder = is_folder;
        if (is_folder) e.name = bare + "/";
        else e.name = bare;
    }
    return true;
}

namespace {

using kx_os::Dirent64;

// The room one getdents64 call fills; kept per thread, since a search reads
// folder after folder and each fresh buffer would be taken and given back.
constexpr size_t kDents_buffer = 32 * 1024;

char* Dents_buffer() {
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer) buffer = std::make_unique<char[]>(kDents_buffer);
    return buffer.get();
}

bool Is_dot_name(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// The whole listing first, then the entries that need it are looked up: the
// folder's ".hidden" is read only when the listing holds one (most folders
// have none, and a probe for it would cost every folder a failed open).
// `far_of`, for a folder that never blocks: the path of each link, to ask
// whether it leads onto a mount that may block.
int Read_entries(int dir_fd, const std::string* far_of, bool with_info, const Entry_wanted* wanted,
                 std::vector<Entry>& out) {
    int error = 0;
    bool hidden_listed = false;
    std::vector<unsigned char> types;
    char* const buf = Dents_buffer();
    for (;;) {
        const ssize_t n = kx_os::Getdents64(dir_fd, buf, kDents_buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno != 0 ? errno : EIO;
        if (n <= 0) break;
        for (size_t pos = 0; pos < static_cast<size_t>(n);) {
            const auto* d = reinterpret_cast<const Dirent64*>(buf + pos);
            pos += d->d_reclen;
            if (Is_dot_name(d->d_name)) continue;
            if (!hidden_listed && std::strcmp(d->d_name, ".hidden") == 0) hidden_listed = true;
            Entry& e = out.emplace_back();
            e.name = d->d_name;
            e.folder = d->d_type == DT_DIR;
            e.link = d->d_type == DT_LNK;
            e.regular = d->d_type == DT_REG;
            e.hidden = d->d_name[0] == '.';
            if (e.folder) e.name += '/';
            types.push_back(d->d_type);
        }
    }
    std::unordered_set<std::string_view> hidden;
    const std::string hidden_text = hidden_listed ? Read_hidden_text(dir_fd) : std::string();
    for (size_t from = 0; from < hidden_text.size();) {
        size_t end = hidden_text.find('\n', from);
        if (end == std::string::npos) end = hidden_text.size();
        if (end > from) hidden.insert(std::string_view(hidden_text).substr(from, end - from));
        from = end + 1;
    }
    size_t kept = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        Entry& e = out[i];
        if (!hidden.empty() && !e.hidden) {
            const std::string_view bare = e.folder ? std::string_view(e.name).substr(0, e.name.size() - 1) : e.name;
            e.hidden = hidden.count(bare) != 0;
        }
        // Without the kind in the listing, or for a link (it may name a
        // folder), the entry is looked up; else only when asked.
        const unsigned char type = types[i];
        if (with_info || type == DT_UNKNOWN || type == DT_LNK || (wanted && (*wanted)(e))) {
            const bool follow = !far_of || type != DT_LNK || !May_block(*far_of + "/" + e.name);
            if (!Entry_lookup(dir_fd, e, follow)) continue;  // vanished meanwhile
        }
        if (kept != i) out[kept] = std::move(e);
        ++kept;
    }
    out.resize(kept);
    return error;
}

}  // namespace

int List_folder(const std::string& path, bool with_info, std::vector<Entry>& out, uint64_t* dev, uint64_t* ino,
                int* dir_fd, const Entry_wanted* wanted) {
    out.clear();
    if (dir_fd) *dir_fd = -1;
    const int fd = kx_os::Openat(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno != 0 ? errno : EIO;
    struct stat sb {};
    if (kx_os::Fstat(fd, &sb) != 0) {
        const int error = errno;
        kx_os::Close(fd);  // a folder read only
        return error;
    }
    if (dev) *dev = sb.st_dev;
    if (ino) *ino = sb.st_ino;
    std::string bare = path;
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    const bool local = !May_block(bare);
    const int error = Read_entries(fd, local ? &bare : nullptr, with_info, wanted, out);
    // The descriptor read serves the caller's lookups by name as it is.
    if (dir_fd) *dir_fd = fd;
    else kx_os::Close(fd);  // a folder read only
    return error;
}

}  // namespace kx_find

void C_CFile_path::List_names(const Str& folder, DynAStr& names) {
    names.Clear();
    std::vector<kx_find::Entry> entries;
    kx_find::List_folder(folder.Text(), false, entries);
    for (const kx_find::Entry& e : entries) names.Append(Str(e.name));
}

void C_CFile_path::List_with_info(const Str& folder, DynAStr& names, DynARec<Listing_item>& items) {
    names.Clear();
    items.Clear();
    std::vector<kx_find::Entry> entries;
    kx_find::List_folder(folder.Text(), true, entries);
    for (const kx_find::Entry& e : entries) {
        names.Append(Str(e.name));
        Listing_item item;
        item.attributes = e.attributes;
        item.size = e.size;
        item.modified = Date_time_from_ms(e.modified_ms);
        items.Append(item);
    }
}
