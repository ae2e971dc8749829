// Copies and moves of one big file beside the system's programs: File_copy
// and a copy through a real copy window (kestrel_fileop_driver, which runs the
// big-file worker) against `cp` and `rsync --whole-file`, and
// moves within one file system and onto another against `mv`; 10,000 small
// files through the copy window beside `cp -a`, each followed by a sync, F6
// of 10,000 small files within one file system beside `mv`, and
// the copy's scan of 100,000 files beside `find -printf`. The one routine that
// copies a file with everything it is (Copy_file_data, Keep_everything_fd)
// beside a plain read and write loop with owner, mode and times (the way the
// copy loops went before it) for the big file, and over the 10,000 small
// files beside `cp -a`. As root the caches are dropped before every run, so
// both sides read from the disk (the renames excepted).
//
//   KX_BENCH_COPY_MB (default 1024): the file's size.
//   KX_FILEOP_DRIVER: the driver (default: beside this program, else skipped).
//   KX_BENCH_OTHER_FS: a folder on another file system for the moves across
//   (default: a tmpfs mounted for the run when root, else skipped).
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/files/copy_file.h"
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

// The driver's own time of the copy, from the command to the window's end
// (the program's start left out: a user's Kestrel is running already), and a
// sync after it; in seconds.
double Driver_copy_seconds(const std::string& to) {
    Scene& s = The_scene();
    const std::string report = s.t / "driver.out";
    (void)kx_bench::Run_program({Driver(), "--home", s.home, "--from", s.src, "--to", to, "big.bin"}, report.c_str());
    double ms = 0;
    if (FILE* f = std::fopen(report.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "copy_ms %lf", &ms) == 1) break;
        std::fclose(f);
    }
    const auto t0 = std::chrono::steady_clock::now();
    ::sync();
    return ms / 1e3 + std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Add_copies() {
    const auto clean = [] {
        Remove(The_scene().Dst() + "/big.bin");
        Cold();
    };
    kx_bench::Add({.name = "File_copy/cp",
                   .ours = [] { File_copy(Str(The_scene().src + "/big.bin"), Str(The_scene().Dst() + "/big.bin")); },
                   .anchor = [] {
                       (void)kx_bench::Run_program({"cp", The_scene().src + "/big.bin",
                                                    The_scene().Dst() + "/big.bin"});
                   },
                   .target = 1.09,  // 0.92 times cp's speed
                   .pairs = 5,
                   .prepare = clean});
    if (Driver().empty()) {
        std::fprintf(stderr, "kestrel_fileop_driver not found: the window's copy is not measured\n");
        return;
    }
    // The window's copy beside each program that is there. The window's copy
    // puts a big file on the disk before it takes its name (fdatasync), so
    // both sides end with a sync.
    const std::vector<std::vector<std::string>> anchors = {{"cp"}, {"rsync", "--whole-file"}};
    for (const std::vector<std::string>& a : anchors) {
        if (!On_path(a[0])) continue;
        std::string shown;
        for (const std::string& w : a) shown += w + " ";
        kx_bench::Add({.name = "Copy window + sync/" + shown + "+ sync",
                       .ours =
                           [] {
                               Driver_copy(The_scene().Dst());
                               ::sync();
                           },
                       .anchor =
                           [a] {
                               std::vector<std::string> args = a;
                               args.push_back(The_scene().src + "/big.bin");
                               args.push_back(The_scene().Dst() + "/big.bin");
                               (void)kx_bench::Run_program(args);
                               ::sync();
                           },
                       .pairs = 5,
                       .prepare = clean});
    }
    // The same copy without the driver's start, which a running Kestrel does
    // not pay: the target's figure.
    kx_bench::Add({.name = "Copy window's copy + sync/cp + sync",
                   .anchor =
                       [] {
                           (void)kx_bench::Run_program({"cp", The_scene().src + "/big.bin",
                                                        The_scene().Dst() + "/big.bin"});
                           ::sync();
                       },
                   .target = 1.05,
                   .pairs = 5,
                   .prepare = clean,
                   .ours_seconds = [] { return Driver_copy_seconds(The_scene().Dst()); }});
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
                   .target = 1.5,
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

// One file copied by the routine: bytes, owner, attributes, mode, times.
void Routine_copy(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    struct statx st {};
    if (in >= 0 && out >= 0 && statx(in, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &st) == 0 &&
        Copy_file_data(in, out, from, to).Ok()) {
        Attribute_outcome attributes;
        Keep_everything_fd(in, out, st, to, attributes).Ignore();  // measured, not checked
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
}

// The same the way the loops went before: 1 MiB reads and writes, then owner, mode and times.
void Plain_copy(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    struct stat st {};
    if (in >= 0 && out >= 0 && fstat(in, &st) == 0) {
        std::vector<char> buf(1 << 20);
        ssize_t n;
        while ((n = read(in, buf.data(), buf.size())) > 0)
            if (write(out, buf.data(), static_cast<size_t>(n)) != n) break;
        (void)fchown(out, st.st_uid, st.st_gid);
        (void)fchmod(out, st.st_mode & 07777);
        const struct timespec ts[2] = {st.st_atim, st.st_mtim};
        (void)futimens(out, ts);
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
}

void Add_routine() {
    kx_bench::Add({.name = "One file's copy routine/read and write loop (before)",
                   .ours = [] { Routine_copy(The_scene().src + "/big.bin", The_scene().Dst() + "/big.bin"); },
                   .anchor = [] { Plain_copy(The_scene().src + "/big.bin", The_scene().Dst() + "/big.bin"); },
                   .target = 1.0,
                   .pairs = 5,
                   .prepare = [] {
                       Remove(The_scene().Dst() + "/big.bin");
                       Cold();
                   }});
}

}  // namespace

// Trees made once, beside the big file: 10,000 files of 1-64 KiB in 100
// folders, and 100,000 empty files in 1,000 folders for the scan.
std::string Small_tree() {
    static const std::string root = [] {
        const std::string r = The_scene().t / "small";
        std::string bytes(64 << 10, 'x');
        for (int i = 0; i < 10000; ++i) {
            const std::string dir = r + "/S/d" + std::to_string(i / 100);
            if (i % 100 == 0) std::filesystem::create_directories(dir);
            for (size_t k = 0; k < 64; ++k) bytes[k * 1024] = static_cast<char>(i + k);  // no two files alike
            std::ofstream(dir + "/f" + std::to_string(i), std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(1024 + (i * 7919) % (63 << 10)));
        }
        return r;
    }();
    return root;
}

std::string Scan_tree() {
    static const std::string root = [] {
        const std::string r = The_scene().t / "scan";
        for (int i = 0; i < 100000; ++i) {
            const std::string dir = r + "/S/d" + std::to_string(i / 100);
            if (i % 100 == 0) std::filesystem::create_directories(dir);
            std::ofstream(dir + "/f" + std::to_string(i));
        }
        return r;
    }();
    return root;
}

// Each file of the small tree by the routine, the folders made as it goes.
void Routine_tree(const std::string& from, const std::string& to) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(from)) {
        const std::string rel = e.path().string().substr(from.size());
        if (e.is_directory()) mkdir((to + rel).c_str(), 0755);
        else Routine_copy(e.path().string(), to + rel);
    }
}

void Add_routine_tree() {
    kx_bench::Add({.name = "Copy routine, 10,000 small files/cp -a",
                   .ours = [] {
                       mkdir((Small_tree() + "/T/S").c_str(), 0755);
                       Routine_tree(Small_tree() + "/S", Small_tree() + "/T/S");
                   },
                   .anchor = [] {
                       (void)kx_bench::Run_program(
                           {"cp", "-a", Small_tree() + "/S", Small_tree() + "/T/"});
                   },
                   .target = 1.0,
                   .pairs = 5,
                   .prepare = [] {
                       Remove(Small_tree() + "/T");
                       std::filesystem::create_directories(Small_tree() + "/T");
                       Cold();
                   }});
}

void Add_trees() {
    kx_bench::Add({.name = "Copy window, 10,000 small files + sync/cp -a + sync",
                   .ours = [] {
                       const Scene& s = The_scene();
                       (void)kx_bench::Run_program(
                           {Driver(), "--home", s.home, "--from", Small_tree(), "--to", Small_tree() + "/T", "S"});
                       ::sync();  // a copy is done when it is on the disk
                   },
                   .anchor = [] {
                       (void)kx_bench::Run_program(
                           {"cp", "-a", Small_tree() + "/S", Small_tree() + "/T/"});
                       ::sync();
                   },
                   .target = 1.2,
                   .pairs = 5,
                   .prepare = [] {
                       Remove(Small_tree() + "/T");
                       std::filesystem::create_directories(Small_tree() + "/T");
                       Cold();
                   }});
    kx_bench::Add({.name = "Scan of 100,000 files (driver --scan-only)/find -printf",
                   .ours = [] {
                       const Scene& s = The_scene();
                       (void)kx_bench::Run_program({Driver(), "--home", s.home, "--from", Scan_tree(), "--to",
                                                    The_scene().Dst(), "--scan-only", "S"});
                   },
                   .anchor = [] {
                       (void)kx_bench::Run_program({"sh", "-c", "find \"$0\" -printf '%s\\n' >/dev/null",
                                                    Scan_tree() + "/S"});
                   },
                   .pairs = 5,
                   .prepare = [] { Cold(); }});
}

// F6 of 10,000 small files within one file system, each a rename: the
// driver (the window's start, its listing of the folder and the selection
// included) beside `mv` of the same names. The caches stay warm: a rename
// reads no file, and a cold start would time the loading of the libraries.
constexpr int kRenamed = 10000;

std::string Rename_tree() {
    static const std::string root = [] {
        const std::string r = The_scene().t / "renames";
        std::filesystem::create_directories(r + "/S");
        std::filesystem::create_directories(r + "/T");
        for (int i = 0; i < kRenamed; ++i)
            std::ofstream(r + "/S/f" + std::to_string(i) + ".txt") << std::string(100 + i % 400, 'r');
        return r;
    }();
    return root;
}

std::vector<std::string> Renamed_names(const std::string& folder) {
    std::vector<std::string> out;
    for (int i = 0; i < kRenamed; ++i) out.push_back(folder + "f" + std::to_string(i) + ".txt");
    return out;
}

void Add_renames() {
    kx_bench::Add({.name = "F6 of 10,000 small files, renames (driver)/mv",
                   .ours = [] {
                       const Scene& s = The_scene();
                       std::vector<std::string> args = {Driver(), "--home", s.home, "--from", Rename_tree() + "/S",
                                                        "--to", Rename_tree() + "/T", "--move"};
                       for (std::string& n : Renamed_names("")) args.push_back(std::move(n));
                       (void)kx_bench::Run_program(args);
                   },
                   .anchor = [] {
                       std::vector<std::string> args = Renamed_names(Rename_tree() + "/S/");
                       args.insert(args.begin(), "mv");
                       args.push_back(Rename_tree() + "/T/");
                       (void)kx_bench::Run_program(args);
                   },
                   .target = 1.5,
                   .pairs = 7,
                   .prepare = [] {
                       // Back where they came from; a run that left some behind is said.
                       int back = 0;
                       for (int i = 0; i < kRenamed; ++i) {
                           const std::string n = "/f" + std::to_string(i) + ".txt";
                           back += rename((Rename_tree() + "/T" + n).c_str(), (Rename_tree() + "/S" + n).c_str()) == 0;
                       }
                       if (back != 0 && back != kRenamed)
                           std::fprintf(stderr, "copy_move: a move left %d of %d files in the target\n", back, kRenamed);
                       sync();
                   }});
}

int main(int argc, char** argv) {
    Add_copies();
    Add_routine();
    Add_routine_tree();
    if (!Driver().empty()) Add_trees();
    if (!Driver().empty()) {
        Add_move("Move within a file system/mv", [] { return The_scene().Dst(); });
        if (!The_scene().other.empty()) Add_move("Move onto another file system/mv", [] { return The_scene().other; });
        Add_renames();
    }
    return kx_bench::Main(argc, argv);
}
