#include "search/cfile_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <unordered_set>

#include "base/files/walker.h"
#include "base/system/os_calls.h"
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

bool Entry_lookup(int dir_fd, Entry& e) {
    std::string bare = e.name;
    if (!bare.empty() && bare.back() == '/') bare.pop_back();
    // Only what an entry keeps is asked for, and a network mount answers
    // from its cache: a search looks up every hit.
    Listing_item item;
    bool is_folder = false;
    if (!kx_search::Entry_item(dir_fd, bare.c_str(), e.hidden, item, is_folder, true, true)) return false;
    e.attributes = item.attributes;
    e.size = item.size;
    e.modified_ms = Date_time_to_ms(item.modified);
    e.link = (item.attributes & kAttr_link) != 0;
    e.have_info = true;
    if (is_folder != e.folder) {
        e.folder = is_folder;
        if (is_folder) e.name = bare + "/";
        else e.name = bare;
    }
    return true;
}

namespace {

int Read_entries(kx_files::Folder_reader& reader, bool with_info, const Entry_wanted* wanted,
                 std::vector<Entry>& out) {
    const int dir_fd = reader.Fd();
    const std::string hidden_text = Read_hidden_text(dir_fd);
    std::unordered_set<std::string_view> hidden;
    for (size_t from = 0; from < hidden_text.size();) {
        size_t end = hidden_text.find('\n', from);
        if (end == std::string::npos) end = hidden_text.size();
        if (end > from) hidden.insert(std::string_view(hidden_text).substr(from, end - from));
        from = end + 1;
    }
    for (;;) {
        const char* name = nullptr;
        unsigned char type = DT_UNKNOWN;
        const Os_result<bool> r = reader.Next(name, type);
        if (!r.Ok()) return r.Error().code != 0 ? static_cast<int>(r.Error().code) : EIO;
        if (!r.Value()) break;
        Entry e;
        e.name = name;
        e.hidden = name[0] == '.' || (!hidden.empty() && hidden.count(std::string_view(name)) != 0);
        e.folder = type == DT_DIR;
        e.link = type == DT_LNK;
        if (e.folder) e.name += '/';
        // Without the kind in the listing, or for a link (it may name a
        // folder), the entry is looked up; else only when asked.
        if (with_info || type == DT_UNKNOWN || type == DT_LNK || (wanted && (*wanted)(e))) {
            if (!Entry_lookup(reader.Fd(), e)) continue;  // vanished meanwhile
        }
        out.push_back(std::move(e));
    }
    return 0;
}

}  // namespace

int List_folder(const std::string& path, bool with_info, std::vector<Entry>& out, uint64_t* dev, uint64_t* ino,
                int* dir_fd, const Entry_wanted* wanted) {
    out.clear();
    if (dir_fd) *dir_fd = -1;
    kx_files::Folder_reader reader;
    const Os_status st = reader.Open(AT_FDCWD, path.c_str(), true, path);
    if (!st.Ok()) return st.Error().code != 0 ? static_cast<int>(st.Error().code) : EIO;
    struct stat sb {};
    if (kx_os::Fstat(reader.Fd(), &sb) != 0) return errno;
    if (dev) *dev = sb.st_dev;
    if (ino) *ino = sb.st_ino;
    // "." of the open folder: no walk of the path again.
    if (dir_fd) *dir_fd = kx_os::Openat(reader.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return Read_entries(reader, with_info, wanted, out);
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
