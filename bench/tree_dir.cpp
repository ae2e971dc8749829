// Folder tree totals over a generated tree of 100,000 files (100 folders of 10
// sub-folders of 100 files), walked by C_Tree_dir on a worker thread, beside
// `du -sb` on the same tree. du also counts the folders' own sizes, so its byte
// total is larger; the file counts agree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/program_start.h"
#include "base/files/tree_dir.h"
#include "runtime/runtime.h"

extern char** environ;

namespace {

std::string g_root;

void Write_file(const std::string& path, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    const std::string bytes(size, 'k');
    if (write(fd, bytes.data(), bytes.size()) < 0) perror(path.c_str());
    close(fd);
}

void Make_tree() {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::exit(1);
    g_root = tmpl;
    for (int a = 0; a < 100; ++a) {
        const std::string top = g_root + "/d" + std::to_string(a);
        mkdir(top.c_str(), 0755);
        for (int b = 0; b < 10; ++b) {
            const std::string sub = top + "/s" + std::to_string(b);
            mkdir(sub.c_str(), 0755);
            for (int f = 0; f < 100; ++f) Write_file(sub + "/f" + std::to_string(f), static_cast<size_t>((a + b + f) % 97));
        }
    }
}

void Walk(benchmark::State& state, bool list_files) {
    double files = 0, bytes = 0;
    for (auto _ : state) {
        Ref<C_Tree_dir> w = Make<C_Tree_dir>();
        w->Path = Str(g_root);
        w->List_files = list_files;
        w->Collect_info = true;
        w->Sort_listing = true;
        w->Sort_by_size = true;
        w->Depth = 1000;
        DynAObj<C_Thread> handles;
        handles.Append(w->Start());
        C_Thread::Wait_all(handles);
        files = static_cast<double>(w->File_total);
        bytes = w->Size_total;
    }
    state.counters["files"] = files;
    state.counters["bytes"] = bytes;
}

void BM_tree_dir_files_and_info(benchmark::State& state) { Walk(state, true); }
void BM_tree_dir_folders_only(benchmark::State& state) { Walk(state, false); }

// du -sb, started from an argument vector with its output discarded.
void BM_du_sb(benchmark::State& state) {
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::string root = g_root;
        char* argv[] = {const_cast<char*>("du"), const_cast<char*>("-sb"), root.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "du", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("du could not be started");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
    }
}

BENCHMARK(BM_tree_dir_files_and_info)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tree_dir_folders_only)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_du_sb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    Class_init_all();
    Make_tree();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return 0;
}
