// Copying over existing files: 10,000 small files copied onto their older
// selves with OVERWRITE for all (each old target goes to the trash), through
// a real main window (kestrel_fileop_driver), beside cp -a --backup=numbered,
// which also keeps every old target. The driver's start (about a second for
// the window) is part of our side.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "bench/paired.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;
std::string g_root;

void Setup_once() {
    if (!g_root.empty()) return;
    char name[] = "/tmp/kx-bench-overwrite-XXXXXX";
    g_root = mkdtemp(name);
    fs::create_directories(g_root + "/S");
    for (int i = 0; i < kFiles; ++i)
        kx_bench::Write_file(g_root + "/S/f" + std::to_string(i), std::string(1024 + (i * 37) % 3072, 'n'));
}

// Untimed: every target holds an older file, and no trash is left from the last run.
void Prepare() {
    fs::remove_all(g_root + "/T");
    fs::remove_all(g_root + "/home");
    fs::create_directories(g_root + "/T/S");
    fs::create_directories(g_root + "/home");
    for (int i = 0; i < kFiles; ++i) kx_bench::Write_file(g_root + "/T/S/f" + std::to_string(i), "old");
}

}  // namespace

int main(int argc, char** argv) {
    kx_bench::Add({.name = "copy over 10,000 files, OVERWRITE for all / cp -a --backup=numbered",
                   .ours =
                       [] {
                           kx_bench::Run_program({KX_FILEOP_DRIVER, "--home", g_root + "/home", "--from", g_root,
                                                  "--to", g_root + "/T", "--files-answer", "OVERWRITE",
                                                  "--dirs-answer", "MERGE", "S"});
                       },
                   .anchor = [] { kx_bench::Run_program({"cp", "-a", "--backup=numbered", g_root + "/S", g_root + "/T/"}); },
                   .pairs = 5,
                   .prepare = Prepare,
                   .setup = Setup_once});
    const int code = kx_bench::Main(argc, argv);
    if (!g_root.empty()) fs::remove_all(g_root);
    return code;
}
