/*
 * Names a file's owner and group, tells whether this process may change ownership or access, and
 * makes those changes. The two refusal functions answer an empty text for "allowed" and otherwise
 * a message; they only predict, so the functions that act report their own result. Paths lose one
 * trailing slash first, because "link/" would make the kernel follow the link despite
 * AT_SYMLINK_NOFOLLOW.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"

namespace {

constexpr int kCap_chown = 0;
constexpr int kCap_fowner = 3;

// The effective capability set holds the bit (read from /proc/self/status,
// so no libcap is needed).
bool Has_capability(int bit) {
    const std::string status = Read_small_file("/proc/self/status", 1 << 16);
    const size_t at = status.find("CapEff:");
    if (at == std::string::npos) return geteuid() == 0;
    // The 7 steps past "CapEff:", and strtoull skips the blank before the hex digits. A mask
    // ending in 9 (binary 1001) holds both bit 0 and bit 3.
    const unsigned long long caps = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (caps >> bit) & 1u;
}

std::string Strip_slash(const Str& path) {
    std::string p = path.Text();
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string User_name(uid_t uid) {
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // An unknown uid also returns 0 but leaves `found` null, so both are tested before the number
    // is used instead.
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) return found->pw_name;
    return std::to_string(uid);
}

std::string Group_name(gid_t gid) {
    std::vector<char> buf(16384);
    struct group gr {};
    struct group* found = nullptr;
    if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found != nullptr) return found->gr_name;
    return std::to_string(gid);
}

}  // namespace

Str File_owner_text(const Str& path) {
    struct stat st {};
    if (path.Empty() || kx_os::Fstatat(AT_FDCWD, Strip_slash(path), &st, AT_SYMLINK_NOFOLLOW) != 0) return Str();
    return Str(User_name(st.st_uid) + ":" + Group_name(st.st_gid));
}

Str Owner_change_refusal() {
    if (Has_capability(kCap_chown)) return Str();
    return Str("Only an administrator may take over files (CAP_CHOWN)");
}

Str Access_grant_refusal(const Str& path) {
    struct stat st {};
    if (path.Empty() || kx_os::Fstatat(AT_FDCWD, Strip_slash(path), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Str("The item is gone");
    if (st.st_uid == geteuid() || Has_capability(kCap_fowner)) return Str();
    return Str("Only the owner of an item may grant access to it");
}

bool File_become_owner(const Str& path) {
    if (path.Empty()) return false;
    return kx_os::Fchownat(AT_FDCWD, Strip_slash(path), geteuid(), getegid(), AT_SYMLINK_NOFOLLOW) == 0;
}

bool File_grant_owner_access(const Str& path) {
    struct stat st {};
    const std::string p = Strip_slash(path);
    // Chmod takes no flag against following links, so a link is refused here.
    if (p.empty() || kx_os::Fstatat(AT_FDCWD, p, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) return false;
    // Bits are only added: a 0040 file becomes 0640, a 0040 folder 0740.
    mode_t mode = (st.st_mode & 07777) | S_IRUSR | S_IWUSR;
    if (S_ISDIR(st.st_mode)) mode |= S_IXUSR;
    return mode == (st.st_mode & 07777) || kx_os::Chmod(p, mode) == 0;
}
