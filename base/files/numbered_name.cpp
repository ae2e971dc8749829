#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"

namespace {

enum class Name_look { kFree, kTaken, kUnknown };

// The first free numbered name of `path`, each candidate's path (its folder
// part included) asked of `look`; "" when a look can't tell.
template <typename Look>
Str Free_numbered_name(const Str& path, Look look) {
    std::string_view p = path.View();
    const bool folder = !p.empty() && p.back() == '/';
    if (folder) p.remove_suffix(1);
    const size_t slash = p.rfind('/');
    const std::string_view dir = slash == std::string_view::npos ? std::string_view() : p.substr(0, slash + 1);
    std::string_view base = p.substr(dir.size());
    std::string_view ending = "/";
    if (!folder) {
        const size_t dot = base.rfind('.');
        ending = dot == std::string_view::npos ? std::string_view() : base.substr(dot);
        base = base.substr(0, base.size() - ending.size());
    }
    size_t digits = base.size();
    while (digits > 0 && base[digits - 1] >= '0' && base[digits - 1] <= '9') --digits;
    // More digits than the count can reach are part of the name, not a number.
    int64_t number = 0;
    if (base.size() - digits <= 9) {
        for (size_t i = digits; i < base.size(); ++i) number = number * 10 + (base[i] - '0');
        base = base.substr(0, digits);
    }
    const std::string stem = std::string(dir) + std::string(base);
    for (int64_t n = number + 1; n <= 1000000000; ++n) {
        const std::string name = stem + std::to_string(n);
        switch (look(name + (folder ? std::string() : std::string(ending)), dir.size())) {
            case Name_look::kFree: return Str(name + std::string(ending));
            case Name_look::kTaken: break;
            case Name_look::kUnknown: return Str();
        }
    }
    return Str();
}

}  // namespace

Str Path_free_numbered_name(const Str& path) {
    return Free_numbered_name(path, [](const std::string& candidate, size_t) {
        return Entry_exists(candidate) ? Name_look::kTaken : Name_look::kFree;
    });
}

Str Path_free_numbered_name_at(int dir_fd, const Str& path) {
    if (dir_fd < 0) return Str();
    return Free_numbered_name(path, [dir_fd](const std::string& candidate, size_t dir_size) {
        struct stat st {};
        // Anything there takes the name, a link too (not followed). A look
        // that fails otherwise than "no such entry" offers no name.
        if (kx_os::Fstatat(dir_fd, candidate.substr(dir_size), &st, AT_SYMLINK_NOFOLLOW) == 0) return Name_look::kTaken;
        return errno == ENOENT ? Name_look::kFree : Name_look::kUnknown;
    });
}
