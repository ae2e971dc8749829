// Folder tree totals over a generated tree of 100,000 files (100 folders of 10
// sub-folders of 100 files), walked by C_Tree_dir on a worker thread, each
// beside the program doing the same work on the same tree: the totals with
// files and their information beside `du -sb` (du also counts the folders' own
// sizes, so its byte total is larger; the file counts agree), and the walk of
// folders alone beside `find -type d`. A fresh process's totals are compared
// by bench/anchors.sh.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/program_start.h"
#include "bench/paired.h"
#include "base/files/tree_dir.h"
#include "runtime/runtime.h"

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

double g_files = 0, g_bytes = 0;

void Walk(bool list_files) {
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
    g_files = static_cast<double>(w->File_total);
    g_bytes = w->Size_total;
}

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    Class_init_all();
    Make_tree();
    kx_bench::Add({.name = "C_Tree_dir totals, files and info / du -sb",
                   .ours = [] { Walk(true); },
                   .anchor = [] { kx_bench::Run_program({"du", "-sb", g_root}); },
                   .target = 1.2,
                   .pairs = 9});
    kx_bench::Add({.name = "C_Tree_dir folders only / find -type d",
                   .ours = [] { Walk(false); },
                   .anchor = [] { kx_bench::Run_program({"find", g_root, "-type", "d"}); },
                   .pairs = 9});
    const int rc = kx_bench::Main(argc, argv);
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return rc;
}
