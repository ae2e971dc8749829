#include "base/system/held_call.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "base/system/volumes.h"

namespace {

// Opens (O_PATH) what the kernel's caches alone resolve: whatever would ask
// a file system (a look not cached, an entry to check again, a link's text
// not in memory) fails with EAGAIN instead, so a hung mount can't hold the
// caller. O_PATH opens call no file system's open either.
int Open_cached(int dir, const std::string& path, int flags) {
    struct open_how how {};
    how.flags = static_cast<uint64_t>(O_PATH | O_CLOEXEC | flags);
    how.resolve = RESOLVE_CACHED | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how));
}

// The mount id of a descriptor opened here, closing it (-1 for none).
int Mount_id_closing(int fd) {
    if (fd < 0) return -1;
    const int id = kx_os::Fd_mount_id(fd);
    ::close(fd);
    return id;
}

// The mounts a held call reached, by id and by mount point, and whether it
// may have gone on past what could be told (a link whose end is unknown).
struct Reached {
    std::set<int> ids;
    std::set<std::string> points;
    std::set<int> lapsed_ids;  // mounts where the call may have passed an entry the cache holds no more
    bool beyond = false;
};

bool Has_dot_dot(std::string_view path) {
    for (size_t at = 0; at < path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (path.substr(at, end - at) == "..") return true;
        at = end + 1;
    }
    return false;
}

// The call's place by the caches: false when they don't hold the path's
// folder. A ".." is not resolved this way: a step up may end on a mount's
// root, which a network file system checks again on the server.
bool Reach_by_cache(std::string path, bool follows, Reached& r) {
    if (path.empty() || path.front() != '/' || Has_dot_dot(path)) return false;
    const size_t last = path.find_last_not_of('/');
    if (last == std::string::npos) {
        const int id = Mount_id_closing(Open_cached(AT_FDCWD, "/", O_DIRECTORY));
        if (id < 0) return false;
        r.ids.insert(id);
        return true;
    }
    if (last + 1 < path.size()) follows = true;  // "name/" is followed to a folder
    path.resize(last + 1);
    const size_t slash = path.rfind('/');
    const int dir = Open_cached(AT_FDCWD, slash == 0 ? std::string("/") : path.substr(0, slash), O_DIRECTORY);
    if (dir < 0) return false;
    const std::string name = path.substr(slash + 1);
    const int folder_id = kx_os::Fd_mount_id(dir);
    const int end = Open_cached(dir, name, O_NOFOLLOW);
    if (end < 0) {
        // The name is not cached: the call waits for its look in the folder,
        // or passed it and the entry lapsed since (then it may be past a link there).
        ::close(dir);
        r.ids.insert(folder_id);
        if (follows) r.lapsed_ids.insert(folder_id);
        return true;
    }
    const int end_id = Mount_id_closing(end);
    if (!follows) {
        // The call acts on the entry itself, in its folder (or on a mount's root there).
        r.ids.insert(folder_id);
        r.ids.insert(end_id);
    } else {
        const int target = Open_cached(dir, name, 0);
        if (target >= 0) {
            r.ids.insert(Mount_id_closing(target));
        } else if (errno == EAGAIN) {
            r.beyond = true;  // a link whose end the cache does not hold
        } else {
            r.ids.insert(end_id);  // a dangling link or a loop: the call ends at the link
        }
    }
    ::close(dir);
    return true;
}

// The call's place by the path's text and its links on local mounts (as
// May_block walks it): a mount that may block ends the walk, and what lies
// past it there is unknown.
void Reach_by_text(const std::string& path, Reached& r) {
    const Str mount = Mount_point_of(path);
    if (mount.Empty()) {
        r.beyond = true;
        return;
    }
    r.points.insert(mount.Text());
    if (May_block(mount.View())) r.beyond = true;
}

// The mount points of the mounts in /proc/self/mountinfo by their ids.
std::map<int, std::string> Mount_points_by_id() {
    std::map<int, std::string> points;
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return points;
    std::string text;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = std::string_view(text).substr(at, end - at);
        Volume_info v;
        if (Mountinfo_parse_line(line, v)) points[std::atoi(std::string(line.substr(0, line.find(' '))).c_str())] = v.mount_point.Text();
        at = end + 1;
    }
    return points;
}

}  // namespace

std::vector<std::string> Held_call_mounts(const kx_os::Call_seen& seen, const std::vector<std::string>& before) {
    Reached r;
    r.points.insert(before.begin(), before.end());
    r.ids.insert(seen.mount_ids.begin(), seen.mount_ids.end());
    for (const std::string& path : seen.paths)
        if (!Reach_by_cache(path, seen.follows, r)) Reach_by_text(path, r);
    std::set<std::string> points = r.points;
    const std::vector<std::string> blocking = Blocking_mount_points();
    const auto blocks = [&](const std::string& p) { return std::find(blocking.begin(), blocking.end(), p) != blocking.end(); };
    if (!r.ids.empty() || !r.lapsed_ids.empty()) {
        const std::map<int, std::string> by_id = Mount_points_by_id();
        for (const int id : r.ids) {
            const auto p = by_id.find(id);
            if (p != by_id.end()) points.insert(p->second);
            else r.beyond = true;  // a mount gone from the table meanwhile: unknown
        }
        // An entry lapses only where the server is asked again: a mount that may block.
        for (const int id : r.lapsed_ids) {
            const auto p = by_id.find(id);
            if (p == by_id.end() || blocks(p->second)) r.beyond = true;
        }
    }
    if (r.beyond) points.insert(blocking.begin(), blocking.end());
    // Of a call that may wait on a mount that may block or on a local one (a
    // copy from a local file onto a network mount), the local one answers.
    if (std::any_of(points.begin(), points.end(), blocks)) std::erase_if(points, [&](const std::string& p) { return !blocks(p); });
    return std::vector<std::string>(points.begin(), points.end());
}
