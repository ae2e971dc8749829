/*
 * Starts the slow file system as a child process, waits until the kernel lists its mount, and
 * takes both down again in the destructor. Test and child talk through two files beside the mount
 * point: the control file carries the wait to the child, and its .calls log carries thread ids and
 * paths back. Both lie outside the mount, so reading or changing them doesn't wait on it. The log
 * is parsed afresh for each query.
 */
#include "tests/common/slow_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace {

bool Mounted_at(const std::string& point) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string id, parent, dev, root, mount;
        f >> id >> parent >> dev >> root >> mount;
        // The fifth field is the mount point and the type follows the lone dash, so a line with "-
        // fuse.sshfs" matches while one with "- ext4" doesn't.
        if (mount == point && line.find(" - fuse.") != std::string::npos) return true;
    }
    return false;
}

std::string Read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

Slow_mount::Slow_mount(const std::string& backing, const std::string& subtype, bool entry_kinds, bool writable) {
#ifndef KX_SLOW_FS
    why_ = "the slow test file system was not built";
    return;
#else
    const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
        why_ = "FUSE is not available here (/dev/fuse can't be opened)";
        return;
    }
    close(fuse);
    point_ = dir_ / "mnt";
    control_ = dir_ / "wait_ms";
    const std::string log = dir_ / "slow_fs.log";
    mkdir(point_.c_str(), 0755);
    Set_wait(0);
    const std::string mode = writable ? "rw" : "ro";
    const std::string options = subtype.empty() ? mode : mode + ",subtype=" + subtype;
    pid_ = fork();
    if (pid_ == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // Set in the child only, so the test's own environment stays as it was.
        if (!entry_kinds) setenv("KX_SLOW_FS_NO_KINDS", "1", 1);
        if (writable) setenv("KX_SLOW_FS_WRITABLE", "1", 1);
        execl(KX_SLOW_FS, KX_SLOW_FS, backing.c_str(), point_.c_str(), control_.c_str(), "-o", options.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Up to 500 looks 10 ms apart: about five seconds.
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
        if (Mounted_at(point_)) {
            mounted_ = true;
            return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Already reaped, so the destructor must not signal or wait for this pid, which the
            // system may reuse. After a timeout pid_ stays set and the destructor ends the child.
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    why_ = "the slow test file system could not be mounted: " + Read_all(log);
#endif
}

Slow_mount::~Slow_mount() {
    if (!point_.empty()) Set_wait(0);  // calls under way end
    // A lazy detach works even while files are open; fusermount3 is the way for a user who may not
    // call umount2. dir_ is destroyed after this body, so unmounting comes before its folder tree
    // is removed.
    if (mounted_ && umount2(point_.c_str(), MNT_DETACH) != 0) {
        const std::string cmd = "fusermount3 -u -z '" + point_ + "' 2>/dev/null";
        if (system(cmd.c_str()) != 0) {
            // Left mounted: the process's end below takes it down.
        }
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

void Slow_mount::Set_wait(int ms) const {
    // Written whole under another name, then renamed: the file system never
    // reads half a number.
    const std::string tmp = control_ + ".new";
    if (FILE* f = fopen(tmp.c_str(), "w")) {
        fprintf(f, "%d\n", ms);
        fclose(f);
        rename(tmp.c_str(), control_.c_str());
    }
}

namespace {

// Each call the mount noted: the calling thread's id and the path it asked about.
std::vector<std::pair<std::string, std::string>> Calls_noted(const std::string& log) {
    std::vector<std::pair<std::string, std::string>> calls;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first blank splits: "4711 /a b.txt" gives "4711" and "/a b.txt".
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        calls.emplace_back(line.substr(0, blank), line.substr(blank + 1));
    }
    return calls;
}

}  // namespace

int Slow_mount::Calls_from(pid_t tid) const {
    if (tid == 0) tid = gettid();
    const std::string want = std::to_string(tid);
    int n = 0;
    for (const auto& call : Calls_noted(control_ + ".calls")) n += call.first == want ? 1 : 0;
    return n;
}

std::vector<std::string> Slow_mount::Paths_called() const {
    std::vector<std::string> paths;
    for (auto& call : Calls_noted(control_ + ".calls")) paths.push_back(std::move(call.second));
    return paths;
}
