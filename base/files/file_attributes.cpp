// Setting the attributes that Linux can express: read-only (the w bits) and
// hidden (the folder's ".hidden" list; a dot name is always hidden).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/files/files.h"
#include "base/files/files_p.h"
#include "base/files/fs_helpers.h"
#include "base/files/replace_file.h"
#include "base/system/os_calls.h"

using namespace kx_files;

namespace {

// The ".hidden" list with `name` added or removed; the list is replaced
// whole (Replace_file), and removed when it becomes empty.
void Update_hidden_list(const std::string& folder, const std::string& name, bool hide) {
    // A line can't hold a line feed, and a CR at its end is read as a line end.
    if (name.empty() || name.find('\n') != std::string::npos || name.back() == '\r') return;
    bool whole = false;
    const std::string list = Read_hidden_list(folder, &whole);
    if (!whole) return;  // rewriting a list we could not read would drop its other names
    if (Hidden_list_has(list, name) == hide) return;
    std::string out;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(at, end - at);
        std::string bare = line;
        if (!bare.empty() && bare.back() == '\r') bare.pop_back();
        if (!bare.empty() && bare != name) out += line + "\n";
        at = end + 1;
    }
    if (hide) out += name + "\n";
    const std::string dir = folder.empty() ? std::string("./") : folder;
    const std::string target = dir + ".hidden";
    // The routine reports nothing; a refused change leaves the list as it was.
    if (out.empty()) {
        (void)kx_os::Unlink(target);
        return;
    }
    Replace_file(target, out).Ignore();
}

void Set_read_only(const std::string& path, bool read_only) {
    struct stat st;
    // A link has no mode of its own to change, and chmod would change its target's.
    if (kx_os::Fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
    const mode_t w = S_IWUSR | S_IWGRP | S_IWOTH;
    mode_t mode = st.st_mode & 07777;
    if (read_only) {
        mode &= ~w;
    } else {
        if (mode & w) return;  // already writable: leave the owner's choice alone
        const mode_t mask = Current_umask();
        mode |= S_IWUSR | (w & ~mask & (S_IWGRP | S_IWOTH));
    }
    if (mode != (st.st_mode & 07777)) (void)kx_os::Chmod(path, mode);  // refused: the mode stays
}

}  // namespace

void File_set_attributes(const Str& path, const Str& letters) {
    const std::string_view p = path.View();
    const bool folder = !p.empty() && p.back() == '/';
    const std::string target = Strip_one_slash(p);
    // A link, to a folder too, is changed as the entry it is (its own name).
    if (folder ? !Dir_exists(path) : !Entry_exists(target)) return;
    const std::string l(letters.View());
    // "S" (system) and archive have no Linux form and are never set.
    Set_read_only(target, !folder && l.find('R') != std::string::npos);
    Update_hidden_list(Parent_of(target), Last_name(target), l.find('H') != std::string::npos);
}
