// Private to the file routines (base/files*.cpp, base/trash.cpp): not API.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "base/files/files.h"
#include "base/system/os_calls.h"

namespace kx_files {

inline bool Ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
// One trailing "/" removed, except from the root itself.
inline std::string Strip_one_slash(std::string_view p) {
    if (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return std::string(p);
}
// The empty text stays empty; any other gets one "/" at the end.
inline std::string Add_slash(std::string_view p) {
    if (p.empty() || p.back() == '/') return std::string(p);
    return std::string(p) + "/";
}
inline std::string Last_name(std::string_view p) {
    const size_t i = p.rfind('/');
    return std::string(i == std::string_view::npos ? p : p.substr(i + 1));
}
inline std::string Parent_of(std::string_view p) {
    const size_t i = p.rfind('/');
    if (i == std::string_view::npos) return std::string();
    return std::string(p.substr(0, i + 1));
}

// One entry as lstat sees it, plus the link target's kind.
struct Entry {
    struct statx st {};
    bool is_link = false;
    bool target_is_dir = false;
    bool target_is_reg = false;
    mode_t target_mode = 0;
    bool Is_folder() const { return S_ISDIR(st.stx_mode) || (is_link && target_is_dir); }
};
// lstat-like look-up relative to `dir_fd` (AT_FDCWD for a path).
// Pass a path as std::string so the seam sees a NUL byte in it.
bool Entry_stat(int dir_fd, kx_os::Path_arg path, Entry& e);

// Names listed in a folder's ".hidden" file, one per line. `whole` (when
// given) tells whether the list is all there is: false when the file exists
// but could not be read to its end.
std::string Read_hidden_list(const std::string& folder_with_slash, bool* whole = nullptr);
bool Hidden_list_has(const std::string& list, std::string_view name);

File_info_rec Info_of(const Entry& e, bool hidden);

// Removes a tree without following links; answers the first failure ("" when done).
std::string Remove_tree(const std::string& path);
std::string Errno_text(int code);

}  // namespace kx_files
