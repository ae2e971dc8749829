// Folder tree totals over a generated tree of 100,000 files (100 folders of 10
// sub-folders of 100 files), made once at run time in a temporary folder.
//
// BM_totals_against_du_sb runs the walks and `du -sb` on the same tree in turn,
// several rounds, and reports the median of the per-round time ratios (walk /
// du): a ratio taken within one run is steadier than two separate timings on
// a shared machine. du also counts the folders' own sizes, so its byte total
// is larger; the file counts agree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program_start.h"
#include "base/files/tree_dir.h"
#include "base/files/walker.h"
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

struct Totals {
    double files = 0, bytes = 0;
};

Totals Tree_dir_totals(bool list_files) {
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
    return {static_cast<double>(w->File_total), w->Size_total};
}

// The bare walker summing sizes, as du does.
Totals Walker_totals() {
    Totals t;
    kx_files::Tree_walker w(g_root);
    while (w.Next()) {
        if (w.Entry().kind != kx_files::Walk_kind::Other) continue;
        t.files += 1;
        t.bytes += static_cast<double>(w.Entry().st.stx_size);
    }
    return t;
}

// du -sb, started from an argument vector with its output discarded.
bool Run_du() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string root = g_root;
    char* argv[] = {const_cast<char*>("du"), const_cast<char*>("-sb"), root.data(), nullptr};
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, "du", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <class F>
double Seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_totals_against_du_sb(benchmark::State& state) {
    std::vector<double> tree_dir, walker, files_only;
    Totals last;
    for (auto _ : state) {
        double du = 0;
        const double w = Seconds([&] { last = Walker_totals(); });
        du = Seconds([&] {
            if (!Run_du()) state.SkipWithError("du could not be run");
        });
        const double t = Seconds([&] { Tree_dir_totals(true); });
        const double f = Seconds([&] { Tree_dir_totals(false); });
        walker.push_back(w / du);
        tree_dir.push_back(t / du);
        files_only.push_back(f / du);
        state.SetIterationTime(du);
    }
    state.counters["walker/du"] = Median(walker);
    state.counters["tree_dir/du"] = Median(tree_dir);
    state.counters["tree_dir_folders/du"] = Median(files_only);
    state.counters["files"] = last.files;
}

BENCHMARK(BM_totals_against_du_sb)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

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
