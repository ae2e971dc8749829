// Copies and moves of one big file beside the system's programs: File_copy
// and a copy through a real copy window (kestrel_fileop_driver, which runs the
// big-file worker) against `cp --reflink=never` and `rsync --whole-file`, and
// moves within one file system and onto another against `mv`. As root the
// caches are dropped before every run, so both sides read from the disk.
//
//   KX_BENCH_COPY_MB (default 1024): the file's size.
//   KX_FILEOP_DRIVER: the driver (default: beside this program, else skipped).
//   KX_BENCH_OTHER_FS: a folder on another file system for the moves across
//   (default: a tmpfs mounted for the run when root, else skipped).
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "bench/paired.h"

namespace {

int64_t Size_bytes() {
    const char* mb = std::getenv("KX_BENCH_COPY_MB");
    const long n = mb != nullptr ? std::atol(mb) : 1024;
    return static_cast<int64_t>(n > 0 ? n : 1024) * 1048576;
}

std::string Program_dir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string p(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return p.substr(0, p.rfind('/') + 1);
}

std::string Driver() {
    const char* env = std::getenv("KX_FILEOP_DRIVER");
    std::string p = env != nullptr && *env != '\0' ? env : Program_dir() + "kestrel_fileop_driver";
    return access(p.c_str(), X_OK) == 0 ? p : std::string();
}

bool On_path(const std::string& program) { return kx_bench::Run_program({"sh", "-c", "command -v \"$0\"", program}) == 0; }

// Cold caches where we may drop them; written-back data first either way.
void Cold() {
    sync();
    if (geteuid() == 0) std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

void Fill(const std::string& path, int64_t size) {
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 7);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int64_t done = 0; done < size; done += static_cast<int64_t>(block.size())) {
        block[0] = static_cast<char>(done >> 20);  // no two blocks alike
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

void Remove(const std::string& path) { (void)kx_bench::Run_program({"rm", "-rf", path}); }

struct Scene {
    kx_bench::Temp_folder t;
    std::string src = t / "src";
    std::string home = t / "home";
    std::string other;
    bool mounted = false;
    Scene() {
        mkdir(src.c_str(), 0755);
        mkdir(home.c_str(), 0755);
        mkdir((t / "dst").c_str(), 0755);
        Fill(src + "/big.bin", Size_bytes());
        const char* env = std::getenv("KX_BENCH_OTHER_FS");
        if (env != nullptr && *env != '\0') {
            other = env;
        } else if (geteuid() == 0) {
            other = t / "other";
            mkdir(other.c_str(), 0755);
            const std::string opts = "size=" + std::to_string(Size_bytes() * 2 + (64 << 20));
            mounted = mount("none", other.c_str(), "tmpfs", 0, opts.c_str()) == 0;
            if (!mounted) other.clear();
        }
    }
    ~Scene() {
        if (mounted) umount2(other.c_str(), MNT_DETACH);
    }
    std::string Dst() const { return t / "dst"; }
};

Scene& The_scene() {
    static Scene s;
    return s;
}

void Driver_copy(const std::string& to) {
    Scene& s = The_scene();
    (void)kx_bench::Run_program({Driver(), "--home", s.home, "--from", s.src, "--to", to, "big.bin"});
}

void Add_copies() {
    const auto clean = [] {
        Remove(The_scene().Dst() + "/big.bin");
        Cold();
    };
    kx_bench::Add({.name = "File_copy/cp --reflink=never",
                   .ours = [] { File_copy(Str(The_scene().src + "/big.bin"), Str(The_scene().Dst() + "/big.bin")); },
                   .anchor = [] {
                       (void)kx_bench::Run_program({"cp", "--reflink=never", The_scene().src + "/big.bin",
                                                    The_scene().Dst() + "/big.bin"});
                   },
                   .target = 1.09,  // 0.92 times cp's speed
                   .pairs = 5,
                   .prepare = clean});
    if (Driver().empty()) {
        std::fprintf(stderr, "kestrel_fileop_driver not found: the window's copy is not measured\n");
        return;
    }
    // The window's copy beside each program that is there.
    const std::vector<std::vector<std::string>> anchors = {{"cp", "--reflink=never"}, {"rsync", "--whole-file"}};
    for (const std::vector<std::string>& a : anchors) {
        if (!On_path(a[0])) continue;
        kx_bench::Add({.name = "Copy window/" + a[0] + " " + a[1],
                       .ours = [] { Driver_copy(The_scene().Dst()); },
                       .anchor = [a] {
                           (void)kx_bench::Run_program(
                               {a[0], a[1], The_scene().src + "/big.bin", The_scene().Dst() + "/big.bin"});
                       },
                       .pairs = 5,
                       .prepare = clean});
    }
}

// A move there and back again: each side moves the file out, untimed back.
void Add_move(const std::string& name, std::string (*where)()) {
    kx_bench::Add({.name = name,
                   .ours = [where] {
                       Scene& s = The_scene();
                       (void)kx_bench::Run_program(
                           {Driver(), "--home", s.home, "--from", s.src, "--to", where(), "--move", "big.bin"});
                   },
                   .anchor = [where] { (void)kx_bench::Run_program({"mv", The_scene().src + "/big.bin", where() + "/"}); },
                   .pairs = 5,
                   .prepare = [] {
                       // Back from wherever the last run left it: this pair's
                       // target, or the one of the benchmark before it.
                       Scene& s = The_scene();
                       for (const std::string& at : {s.Dst(), s.other}) {
                           const std::string back = at + "/big.bin";
                           if (!at.empty() && access(back.c_str(), F_OK) == 0)
                               (void)kx_bench::Run_program({"mv", back, s.src + "/"});
                       }
                       Cold();
                   }});
}

}  // namespace

int main(int argc, char** argv) {
    Add_copies();
    if (!Driver().empty()) {
        Add_move("Move within a file system/mv", [] { return The_scene().Dst(); });
        if (!The_scene().other.empty()) Add_move("Move onto another file system/mv", [] { return The_scene().other; });
    }
    return kx_bench::Main(argc, argv);
}
