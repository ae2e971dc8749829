// The delete engine against the system's own tools on the same data: 10,000
// small files deleted permanently (rm -rf) and moved to the trash (gio trash,
// skipped where it is missing), and a 1 GiB file wiped (shred -n 1 -z). The
// engine runs its groups as the window does, one job per group. Every run
// starts on fresh files after a sync, so neither side pays the other's writes.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/threads/job.h"
#include "bench/paired.h"
#include "fileops/delete_work.h"
#include "runtime/runtime.h"

namespace {

constexpr int kFiles = 10000;
constexpr int64_t kBig = int64_t(1) << 30;

kx_bench::Temp_folder& Root() {
    static kx_bench::Temp_folder root;
    return root;
}

std::string Folder() { return Root() / "items"; }
std::string File_path(int i) { return Folder() + "/file" + std::to_string(i) + ".txt"; }

void Fresh_files() {
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    std::filesystem::remove_all(Root() / "share", ec);
    ::mkdir(Folder().c_str(), 0755);
    for (int i = 0; i < kFiles; ++i) kx_bench::Write_file(File_path(i), "a small file\n");
    kx_bench::Run_program({"sync"});
}

void Run_engine(char kind) {
    kx_delete::Batch batch;
    for (int i = 0; i < kFiles; ++i) batch.entries.push_back(std::string(1, kind) + File_path(i));
    Job<kx_delete::Event> job = Job<kx_delete::Event>::Start(
        Job_lane_local(), [batch](Job_context<kx_delete::Event>& c) { kx_delete::Run_batch(batch, c); });
    job.Wait_ended(600000);
    for (const Job_result<kx_delete::Event>& r : job.Take_all())
        if (r.value.kind == kx_delete::Event::Failed) {
            std::fprintf(stderr, "delete failed: %s\n", r.value.reason.c_str());
            std::exit(1);
        }
}

std::vector<std::string> All_files() {
    std::vector<std::string> v;
    for (int i = 0; i < kFiles; ++i) v.push_back(File_path(i));
    return v;
}

std::string Big() { return Root() / "big"; }

void Fresh_big() {
    const std::string block(1 << 20, 'k');
    const int fd = ::open(Big().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int64_t at = 0; at < kBig; at += static_cast<int64_t>(block.size()))
        if (::pwrite(fd, block.data(), block.size(), at) != static_cast<ssize_t>(block.size())) std::exit(1);
    ::close(fd);
    kx_bench::Run_program({"sync"});
}

}  // namespace

int main(int argc, char** argv) {
    Runtime_init();
    setenv("XDG_DATA_HOME", (Root() / "share").c_str(), 1);
    kx_bench::Add({.name = "Delete 10,000 files permanently/rm -rf",
                   .ours = [] { Run_engine('*'); },
                   .anchor = [] { kx_bench::Run_program({"rm", "-rf", Folder()}); },
                   .pairs = 5,
                   .prepare = Fresh_files,
                   .warm_up = false});
    if (kx_bench::Run_program({"gio", "--version"}) == 0) {
        // gio trash goes through the session bus's file system daemon where
        // one runs, and trashes in-process otherwise: its pace differs.
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        std::printf("gio trash runs %s\n", bus && *bus ? "with a session bus (DBUS_SESSION_BUS_ADDRESS set)"
                                                        : "without a session bus (DBUS_SESSION_BUS_ADDRESS unset)");
        kx_bench::Add({.name = "Trash 10,000 files/gio trash",
                       .ours = [] { Run_engine(' '); },
                       .anchor =
                           [] {
                               std::vector<std::string> args{"gio", "trash"};
                               for (const std::string& f : All_files()) args.push_back(f);
                               kx_bench::Run_program(args);
                           },
                       .target = 3,
                       .pairs = 5,
                       .prepare = Fresh_files,
                       .warm_up = false});
    } else {
        std::printf("Trash 10,000 files/gio trash: skipped, gio is not installed\n");
    }
    kx_bench::Add({.name = "Wipe a 1 GiB file/shred -n 1 -z",
                   .ours = [] { (void)kx_delete::Wipe_file(Big(), [](double) { return true; }); },
                   .anchor = [] { kx_bench::Run_program({"shred", "-n", "1", "-z", Big()}); },
                   .pairs = 3,
                   .prepare = Fresh_big,
                   .warm_up = false});
    return kx_bench::Main(argc, argv);
}
