#include "tests/common/fork_child.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kx_test {

namespace {

// Takes every lock of the heap once: the heap keeps a cache of free blocks per
// size on each thread, and refills it from the shared pool under that size's
// lock only when it runs dry. So each size is asked for more blocks than its
// cache can hold (at most 256 small ones, fewer as they grow), on a scale
// fine enough to reach every size the heap tells apart, up to its largest
// pooled size; then all are freed.
void Heap_probe() {
    std::vector<void*> blocks;
    blocks.reserve(300);
    for (size_t size = 1; size <= (size_t{1} << 17) + 4096; size += std::max<size_t>(8, size / 16)) {
        const size_t cached = std::max<size_t>(1, std::min<size_t>(128, 65536 / size));
        const size_t count = 2 * cached + 2;
        for (size_t i = 0; i < count; ++i) {
            void* p = std::malloc(size);
            if (!p) break;
            static_cast<volatile char*>(p)[0] = 1;
            blocks.push_back(p);
        }
        for (void* p : blocks) std::free(p);
        blocks.clear();
    }
}

// Whether the single-threaded child `pid` waits on a lock: on a private futex
// with no time limit, or spinning on sched_yield. With no other thread in it,
// and only the heap probe running, nothing could ever let it go on.
bool Waits_on_a_lock(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    DIR* tasks = opendir((proc + "/task").c_str());
    if (!tasks) return false;
    int threads = 0;
    while (const dirent* e = readdir(tasks))
        if (e->d_name[0] != '.') ++threads;
    closedir(tasks);
    if (threads != 1) return false;
    FILE* f = std::fopen((proc + "/syscall").c_str(), "r");
    if (!f) return false;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!read) return false;
    // "nr arg1 ... arg6 sp pc" while in a call, "running" outside one.
    char* at = line;
    char* end = nullptr;
    const long nr = std::strtol(at, &end, 10);
    if (end == at) return false;
    if (nr == SYS_sched_yield) return true;
    if (nr != SYS_futex) return false;
    uint64_t args[6] = {};
    for (uint64_t& a : args) {
        at = end;
        a = std::strtoull(at, &end, 0);
        if (end == at) return false;
    }
    const uint64_t op = args[1];
    const uint64_t cmd = op & FUTEX_CMD_MASK;
    return (op & FUTEX_PRIVATE_FLAG) != 0 && (cmd == FUTEX_WAIT || cmd == FUTEX_WAIT_BITSET) && args[3] == 0;
}

}  // namespace

pid_t Fork_child() {
    for (;;) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return -1;
        const pid_t pid = fork();
        if (pid < 0) {
            close(ready[0]);
            close(ready[1]);
            return -1;
        }
        if (pid == 0) {
            close(ready[0]);
            Heap_probe();
            (void)!write(ready[1], "r", 1);
            close(ready[1]);
            return 0;
        }
        close(ready[1]);
        // The child's answer, or its wait on a lock that no thread will free.
        bool usable = false, stuck = false;
        while (!usable && !stuck) {
            pollfd p{ready[0], POLLIN, 0};
            const int n = poll(&p, 1, 10);
            if (n < 0 && errno != EINTR) break;
            if (n > 0) {
                char c = 0;
                usable = read(ready[0], &c, 1) == 1;
                if (!usable) break;  // ended in the probe: told to the caller as it is
            } else {
                // Ended in the probe, while some other child holds the pipe
                // open: told to the caller as it is, still unreaped.
                siginfo_t info{};
                if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                    break;
                stuck = Waits_on_a_lock(pid);
            }
        }
        close(ready[0]);
        if (!stuck) return pid;
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace kx_test
