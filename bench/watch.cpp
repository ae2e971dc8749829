// Setting up watches on a generated tree of 100,000 folders (100 x 1000):
// the inotify source (breadth first, on its worker, until every folder is
// watched) against `inotifywait -r` (Debian inotify-tools) until it reports
// "Watches established.", in interleaved pairs. Without inotifywait the pair
// is skipped with a message naming the package.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/program_start.h"
#include "base/files/file_events.h"
#include "bench/paired.h"

extern char** environ;

namespace {

constexpr int kTop = 100, kInner = 1000;
std::string g_root;

void Make_tree() {
    for (int a = 0; a < kTop; ++a) {
        const std::string top = g_root + "/d" + std::to_string(a);
        mkdir(top.c_str(), 0755);
        for (int b = 0; b < kInner; ++b) mkdir((top + "/s" + std::to_string(b)).c_str(), 0755);
    }
}

void Ours() {
    const int64_t before = File_events_watches_in_use();
    File_event_source s;
    File_events_options o;
    o.allow_fanotify = false;
    if (!s.Start(g_root + "/", o)) return;
    const int64_t want = before + kTop * kInner + kTop + 1;
    while (File_events_watches_in_use() < want && !s.Is_ended()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    s.Stop();
    while (File_events_watches_in_use() > before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool Have_inotifywait() { return kx_bench::Run_program({"sh", "-c", "command -v inotifywait >/dev/null"}) == 0; }

// inotifywait prints "Watches established." on stderr once every watch is set.
void Inotifywait() {
    int err[2];
    if (pipe(err) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    std::string a0 = "inotifywait", a1 = "-r", a2 = "-e", a3 = "create", a4 = g_root;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "inotifywait", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(err[1]);
    if (rc == 0) {
        std::string seen;
        char buf[256];
        ssize_t n;
        while (seen.find("Watches established") == std::string::npos && (n = read(err[0], buf, sizeof buf)) > 0)
            seen.append(buf, static_cast<size_t>(n));
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(err[0]);
}

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    kx_bench::Temp_folder tree;
    g_root = tree.Path();
    Make_tree();
    // Every folder of the tree fits the budget (the default leaves half the kernel's limit to others).
    File_events_set_watch_budget(kTop * kInner + kTop + 16);
    if (Have_inotifywait())
        kx_bench::Add({.name = "Watches on 100,000 folders / inotifywait -r", .ours = Ours, .anchor = Inotifywait,
                       .pairs = 5});
    else
        std::printf("inotifywait is missing (Debian package inotify-tools): the watch pair is skipped\n");
    return kx_bench::Main(argc, argv);
}
