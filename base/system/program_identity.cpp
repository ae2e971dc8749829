/*
 * Follows a program word to the file it starts, gathers the name borne at each symbolic link on
 * the way, and tests those names against /etc/shells. Both entry points search through
 * Program_file. Paths pass Lookable before they are examined, and a refusal ends the whole lookup,
 * because going on could settle on a different program than exec would start.
 */
#include "base/system/program_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/system/volumes.h"

namespace {

std::string_view Last_name(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// Whether the path may be touched here.
bool Lookable(const std::string& path, bool may_wait) { return may_wait || !May_block(path); }

// The program's file as exec finds it: a path as written, else the first
// executable of that name along PATH. "" when none; `unseen` when a folder
// that may block came before it.
std::string Program_file(std::string_view program, bool may_wait, bool& unseen) {
    // Existence is not checked here: for a missing path the link walk stops at once and only the
    // written name remains.
    if (program.find('/') != std::string_view::npos) return std::string(program);
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // An empty PATH entry means the current folder, so "/bin::/opt" tries "./name" second.
        const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + std::string(program);
        if (!Lookable(candidate, may_wait)) {
            unseen = true;
            return std::string();
        }
        if (File_is_executable(Str(candidate))) return candidate;
        if (colon == std::string_view::npos) return std::string();
        dirs = dirs.substr(colon + 1);
    }
}

}  // namespace

Program_identity Identify_program(std::string_view program, bool may_wait) {
    Program_identity id;
    id.names.emplace_back(Last_name(program));
    std::string path = Program_file(program, may_wait, id.unseen);
    if (id.unseen || path.empty()) return id;
    // Each link leads on to a file that may bear another name.
    for (int hops = 0; hops < 40; ++hops) {
        if (!Lookable(path, may_wait)) {
            id.unseen = true;
            return id;
        }
        struct stat st {};
        if (kx_os::Fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) break;
        char target[4096];
        const ssize_t n = kx_os::Readlink(path, target, sizeof target);
        // readlink adds no terminator and cuts silently, so a completely filled buffer may hold
        // half a target and ends the walk.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target) break;
        const std::string to(target, static_cast<size_t>(n));
        // A relative target counts from the link's own folder: /usr/bin/vi leading to "vim.basic"
        // becomes /usr/bin/vim.basic.
        path = to.starts_with('/') ? to : path.substr(0, path.rfind('/') + 1) + to;
        id.names.emplace_back(Last_name(path));
    }
    const std::string shells = "/etc/shells";
    if (!Lookable(shells, may_wait)) {
        id.unseen = true;
        return id;
    }
    const std::string listed = Read_small_file(shells);
    for (size_t at = 0; at < listed.size();) {
        size_t end = listed.find('\n', at);
        if (end == std::string::npos) end = listed.size();
        std::string_view line = std::string_view(listed).substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
        // Comments and blank lines in the list fall out here, as only absolute paths count.
        if (line.empty() || line[0] != '/') continue;
        for (const std::string& name : id.names)
            if (Last_name(line) == name) id.listed_shell = true;
    }
    return id;
}

std::string Find_program_of(const std::vector<std::string>& candidates, bool may_wait) {
    for (const std::string& c : candidates) {
        bool unseen = false;
        const std::string found = Program_file(c, may_wait, unseen);
        // A later candidate must not win while an earlier, preferred one might exist in the folder
        // not looked at.
        if (unseen) return std::string();
        if (!found.empty()) return found;
    }
    return std::string();
}
