// Trashing 4,000 files of one name against a plain rename loop over the same
// files. Every item of one name needs a fresh stored name in the trash, so
// this measures the name search as well as the info file each item gets
// (written and synced before the item moves).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files/files.h"
#include "bench/paired.h"
#include "runtime/runtime.h"

namespace {

constexpr int kFiles = 4000;

kx_bench::Temp_folder& Root() {
    static kx_bench::Temp_folder root;
    return root;
}

std::string Item(int i) { return Root() / ("d" + std::to_string(i) + "/same"); }

// Fresh items, an empty trash and an empty rename target before every run.
void Prepare() {
    std::error_code ec;
    std::filesystem::remove_all(Root() / "share", ec);
    std::filesystem::remove_all(Root() / "renamed", ec);
    ::mkdir((Root() / "renamed").c_str(), 0755);
    for (int i = 0; i < kFiles; ++i) {
        ::mkdir((Root() / ("d" + std::to_string(i))).c_str(), 0755);
        kx_bench::Write_file(Item(i), "x");
    }
}

void Trash_all() {
    DynAStr items;
    for (int i = 0; i < kFiles; ++i) items.Append(Str(Item(i)));
    const Path_failures failed = Delete_to_recycle_bin(items);
    if (failed.Count() != 0) {
        std::fprintf(stderr, "trash failed: %s\n", failed[0].message.C_str());
        std::exit(1);
    }
}

void Rename_all() {
    for (int i = 0; i < kFiles; ++i) {
        const std::string to = Root() / ("renamed/same." + std::to_string(i));
        if (std::rename(Item(i).c_str(), to.c_str()) != 0) std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    setenv("XDG_DATA_HOME", (Root() / "share").c_str(), 1);
    kx_bench::Add({.name = "Trash 4,000 files of one name/rename loop",
                   .ours = Trash_all,
                   .anchor = Rename_all,
                   .pairs = 3,
                   .prepare = Prepare,
                   .warm_up = false});
    const int rc = kx_bench::Main(argc, argv);
    for (const kx_bench::Figure& f : kx_bench::Figures())
        std::printf("%s: %.1f us per file trashed, %.1f us per file renamed\n", f.name.c_str(),
                    f.ours_ms * 1e3 / kFiles, f.anchor_ms * 1e3 / kFiles);
    return rc;
}
