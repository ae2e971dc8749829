// Folder tree totals over a generated tree of 100,000 files (100 folders of 10
// sub-folders of 100 files), made once at run time in a temporary folder.
//
// Each walk and `du -sb` run on the same tree in interleaved pairs, and the
// median of the per-pair ratios (walk / du) is printed: totals alone as a
// window asks for them, the tree of every file, and the bare walker. du also
// counts the folders' own sizes, so its byte total is larger; the file
// counts agree.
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
#include "bench/paired.h"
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

// The walk as a window asks for it: totals alone, or the tree of every file
// with its sizes sorted as the tree window shows them.
Totals Tree_dir_totals(bool tree) {
    Ref<C_Tree_dir> w = Make<C_Tree_dir>();
    w->Path = Str(g_root);
    w->Totals_only = !tree;
    w->List_files = tree;
    w->Collect_info = true;
    w->Sort_listing = tree;
    w->Sort_by_size = tree;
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

void Run_du() {
    if (kx_bench::Run_program({"du", "-sb", g_root}) != 0) std::fprintf(stderr, "du could not be run\n");
}

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    Class_init_all();
    Make_tree();
    kx_bench::Add({.name = "Folder totals / du -sb", .ours = [] { Tree_dir_totals(false); }, .anchor = Run_du,
                   .target = 1.2});
    kx_bench::Add({.name = "Folder tree of every file / du -sb", .ours = [] { Tree_dir_totals(true); },
                   .anchor = Run_du});
    kx_bench::Add({.name = "Bare walker / du -sb", .ours = [] { Walker_totals(); }, .anchor = Run_du});
    const int rc = kx_bench::Main(argc, argv);
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return rc;
}
