// Copies and moves beside the system's programs, the window's side as a user
// meets it in a running window: the benchmark keeps one main window (offscreen)
// for the whole run, shows the source folder in its panel and selects what
// goes (untimed), then times from the command a confirmed F5 / F6 gives
// (the target dialog's OK) to the end of the work: the copy window idle and
// hidden, its end report made and the journal written, the window's own event
// loop running meanwhile. Pairs:
//   F5 of one big file (+ sync) beside `cp` and `rsync --whole-file` (+ sync)
//   F5 of 10,000 small files in 100 folders + sync beside `cp -a` + `sync`
//   F6 of 10,000 files within one file system beside `mv` of the same names
//   F6 of the big file within one file system and onto another beside `mv`
//   File_copy beside `cp`; the one routine that copies a file with everything
//   it is (Copy_file_data, Keep_everything_fd) beside a plain read and write
//   loop with owner, mode and times for the big file, and over the 10,000
//   small files beside `cp -a`; the copy's scan of 100,000 files
//   (kestrel_fileop_driver --scan-only, its start included) beside `find -printf`.
// The window's copy syncs what it writes; the pairs that copy end both sides
// with a `sync`, so both put the same bytes on the disk. No cache is dropped:
// before each run the last run's output is removed and everything written
// back (`sync`), and each side reads sources that the untimed warm-up run of
// both sides left in the page cache, so both meet the same cache state.
// Started as root, the benchmark drops to the unprivileged user "nobody" (a
// tmpfs for the moves across is mounted first, and unmounted at the end), so
// the window runs as a user's does.
//
//   KX_BENCH_COPY_MB (default 1024): the big file's size.
//   KX_FILEOP_DRIVER: the driver for the scan (default: beside this program, else skipped).
//   KX_BENCH_OTHER_FS: a folder on another file system for the moves across
//   (default: a tmpfs mounted for the run when started as root, else skipped).
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program_start.h"
#include "base/files/copy_file.h"
#include "base/files/files.h"
#include "bench/paired.h"
#include "fileops/copy_move.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"

// Last: Qt's keyword macros (emit, slots) must not reach the headers above.
#include <QCoreApplication>
#include <QEventLoop>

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

// Before each run: what the last run wrote is on the disk, so neither side
// pays for the other's writes. No cache is dropped (that would slow every
// program on the machine and needs root): both sides read what the warm-up
// left in the page cache.
void Settled() { sync(); }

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
    Scene() {
        mkdir(src.c_str(), 0755);
        mkdir((t / "dst").c_str(), 0755);
        for (const char* sub : {"", "/.config", "/.local/share", "/.cache", "/run"}) mkdir((home + sub).c_str(), 0700);
        const char* env = std::getenv("KX_BENCH_OTHER_FS");
        if (env != nullptr && *env != '\0') other = env;
    }
    std::string Dst() const { return t / "dst"; }
};

Scene& The_scene() {
    static Scene s;
    return s;
}

// The big file, made before the first pair that reads it.
void Need_big() {
    static bool made = false;
    if (made) return;
    made = true;
    Fill(The_scene().src + "/big.bin", Size_bytes());
    sync();
}

// ---- The running window

using Clock = std::chrono::steady_clock;

// One main window for the whole run, as a user has it open.
struct Window {
    Ref<C_Screen> screen;
    Ref<C_Kestrel> k;
};

std::unique_ptr<Window>& The_window() {
    static std::unique_ptr<Window> w;
    return w;
}

void Start_window() {
    const std::string home = The_scene().home;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Runtime_init();
    Class_init_all();
    C_QX9_form::Init_application();
    auto w = std::make_unique<Window>();
    w->screen = Make<C_Screen>();
    w->screen->quiet = 1;  // a fresh home's first-start note would wait for a click
    w->k = Make<C_Kestrel>(w->screen);
    w->screen->Set_main_form(w->k);
    w->k->Show();
    w->k->Process_messages();
    The_window() = std::move(w);
}

void End_window() {
    std::unique_ptr<Window>& w = The_window();
    if (!w) return;
    w->k->Release_fields();
    w->screen->Release_fields();
    w.reset();
}

// The window's own loop (it sleeps until a timer or an event wakes it) until
// `done` answers true; false when `ms` passed first.
bool Loop_until(const std::function<bool()>& done, double ms) {
    C_Kestrel& k = *The_window()->k;
    const auto t0 = Clock::now();
    while (!done()) {
        if (std::chrono::duration<double, std::milli>(Clock::now() - t0).count() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        k.Process_messages();
    }
    return true;
}

Ref<C_Directory> Panel() { return Ref_cast<C_Directory>(The_window()->k->Current_content()); }

// The panel on `folder` (with its slash), listed whole: `rows` rows.
void Show_folder(const std::string& folder, int64_t rows) {
    const auto listed = [&] {
        const Ref<C_Directory> d = Panel();
        return !d.Is_null() && d->Get_path().Text() == folder && d->Listing_complete && d->Visible.Count() == rows;
    };
    for (int attempt = 0; attempt < 3 && !listed(); ++attempt) {
        The_window()->k->Open_folder(Str(folder), false, 0);
        if (Loop_until(listed, 60000)) return;
        The_window()->k->Open_folder(Str(The_scene().t.Path() + "/"), false, 0);  // away and back: a fresh listing
        Loop_until([] { return Panel()->Listing_complete; }, 10000);
    }
    if (!listed()) {
        std::fprintf(stderr, "copy_move: the panel never listed %lld rows in %s\n", static_cast<long long>(rows),
                     folder.c_str());
        std::exit(1);
    }
}

// Selects the named rows (folders end with "/"), or every row when none is
// named, and lets the window paint them, as a user sees the selection before
// the command: the selection's repaint is not the command's.
void Select(const std::vector<std::string>& names) {
    const Ref<C_Directory> d = Panel();
    d->Selected.Clear();
    if (names.empty()) {
        d->Select_all_shown();
    } else {
        for (const std::string& n : names) d->Select_item(d->Position_of(Str(n)));
    }
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        The_window()->k->Process_messages();
    }
}

// A copy or move of the selection to `target` (with its slash), as the
// confirmed F5 / F6 starts it, run by the window's own loop until the copy
// window has ended its work (idle and hidden, the report made, the journal
// written). Answers the seconds from the command to that end.
double Window_operation(bool move, const std::string& target) {
    const Ref<C_Directory> d = Panel();
    C_Kestrel& k = *The_window()->k;
    const auto t0 = Clock::now();
    if (move) {
        d->Move_selected_to(Str(target), false);
    } else {
        DynAStr targets;
        targets.Append(Str(target));
        d->Copy_selected_to(targets, false);
    }
    bool began = false;  // the end counts only once the work was seen under way
    const bool ended = Loop_until(
        [&] {
            const Ref<C_Copy_move> w = move ? k.Move_window : k.Copy_window;
            if (w.Is_null()) return false;
            const bool at_rest = w->Is_idle() && !w->Is_visible();
            began = began || !at_rest;
            return began && at_rest;
        },
        600000);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!ended) std::fprintf(stderr, "copy_move: the window's %s did not end within 10 minutes\n", move ? "move" : "copy");
    return seconds;
}

// Files below `root` (folders not counted).
int64_t Files_below(const std::string& root) {
    int64_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        n += it->is_regular_file();
    return n;
}

void Add_copies() {
    const auto clean = [] {
        Remove(The_scene().Dst() + "/big.bin");
        Settled();
    };
    kx_bench::Add({.name = "File_copy/cp",
                   .ours = [] { File_copy(Str(The_scene().src + "/big.bin"), Str(The_scene().Dst() + "/big.bin")); },
                   .anchor = [] {
                       (void)kx_bench::Run_program({"cp", The_scene().src + "/big.bin",
                                                    The_scene().Dst() + "/big.bin"});
                   },
                   .target = 1.09,  // 0.92 times cp's speed
                   .pairs = 5,
                   .prepare = clean,
                   .setup = Need_big});
    // F5 of the big file in the running window beside each program that is
    // there. The window's copy puts a big file on the disk before it takes
    // its name (fdatasync), so both sides end with a sync.
    const std::vector<std::vector<std::string>> anchors = {{"cp"}, {"rsync", "--whole-file"}};
    for (const std::vector<std::string>& a : anchors) {
        if (!On_path(a[0])) continue;
        std::string shown;
        for (const std::string& w : a) shown += w + " ";
        kx_bench::Add({.name = "F5 of a big file + sync/" + shown + "+ sync",
                       .anchor =
                           [a] {
                               std::vector<std::string> args = a;
                               args.push_back(The_scene().src + "/big.bin");
                               args.push_back(The_scene().Dst() + "/big.bin");
                               (void)kx_bench::Run_program(args);
                               ::sync();
                           },
                       .target = a[0] == "cp" ? 1.05 : 0,
                       .pairs = 5,
                       .prepare = clean,
                       .setup = Need_big,
                       .ours_seconds = [] {
                           Show_folder(The_scene().src + "/", 1);
                           Select({"big.bin"});
                           const double s = Window_operation(false, The_scene().Dst() + "/");
                           const auto t0 = Clock::now();
                           ::sync();
                           return s + std::chrono::duration<double>(Clock::now() - t0).count();
                       }});
    }
}

// A move there and back again: each side moves the file out, untimed back.
void Add_move(const std::string& name, std::string (*where)()) {
    kx_bench::Add({.name = name,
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
                       Settled();
                   },
                   .setup = Need_big,
                   .ours_seconds = [where] {
                       Show_folder(The_scene().src + "/", 1);
                       Select({"big.bin"});
                       return Window_operation(true, where() + "/");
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
                       Settled();
                   },
                   .setup = Need_big});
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
                       Settled();
                   }});
}

void Add_trees() {
    // F5 of the tree's folder "S" into the empty "T"; Kestrel's copy syncs
    // what it writes, so `cp -a` is followed by `sync`, and the window's side
    // by one too (which finds little left to write).
    kx_bench::Add({.name = "F5 of 10,000 small files + sync/cp -a + sync",
                   .anchor = [] {
                       (void)kx_bench::Run_program(
                           {"cp", "-a", Small_tree() + "/S", Small_tree() + "/T/"});
                       ::sync();
                   },
                   .target = 1.3,
                   .pairs = 5,
                   .prepare = [] {
                       Remove(Small_tree() + "/T");
                       std::filesystem::create_directories(Small_tree() + "/T");
                       Settled();
                   },
                   .ours_seconds = [] {
                       Show_folder(Small_tree() + "/", 2);
                       Select({"S/"});
                       double s = Window_operation(false, Small_tree() + "/T/");
                       const auto t0 = Clock::now();
                       ::sync();
                       s += std::chrono::duration<double>(Clock::now() - t0).count();
                       if (const int64_t n = Files_below(Small_tree() + "/T"); n != 10000)
                           std::fprintf(stderr, "copy_move: the window's F5 placed %lld of 10000 files\n",
                                        static_cast<long long>(n));
                       return s;
                   }});
    if (Driver().empty()) return;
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
                   .prepare = Settled});
}

// F6 of 10,000 small files within one file system, each a rename: all of
// the panel's rows selected, then the move, beside `mv` of the same names
// into the same folder (as `mv S/* T/` hands them to it). Both sides meet the
// same warm caches: a rename reads no file, and the files are moved back and
// everything synced before each run.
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
    kx_bench::Add({.name = "F6 of 10,000 files within one file system/mv",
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
                   },
                   .ours_seconds = [] {
                       Show_folder(Rename_tree() + "/S/", kRenamed);
                       Select({});
                       const double s = Window_operation(true, Rename_tree() + "/T/");
                       if (const int64_t n = Files_below(Rename_tree() + "/T"); n != kRenamed)
                           std::fprintf(stderr, "copy_move: the window's F6 moved %lld of %d files\n",
                                        static_cast<long long>(n), kRenamed);
                       return s;
                   }});
}

// Started as root: a tmpfs for the moves across (unless one is named), then
// the benchmark itself in a child that runs as "nobody"; the parent waits and
// unmounts. Answers only in the child (or when not root); the parent exits.
void Run_as_user() {
    if (geteuid() != 0) return;
    const passwd* pw = getpwnam("nobody");
    if (pw == nullptr || pw->pw_uid == 0) {
        std::fprintf(stderr, "copy_move: started as root and no user \"nobody\" to run as: run it as an ordinary user\n");
        std::exit(1);
    }
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    std::string mounted;
    const char* env = std::getenv("KX_BENCH_OTHER_FS");
    if (env == nullptr || *env == '\0') {
        std::string t = "/tmp/kestrel-bench-other-XXXXXX";
        if (mkdtemp(t.data()) != nullptr) {
            const std::string opts = "mode=0777,size=" + std::to_string(Size_bytes() * 2 + (64 << 20));
            if (mount("none", t.c_str(), "tmpfs", 0, opts.c_str()) == 0) {
                mounted = t;
                setenv("KX_BENCH_OTHER_FS", t.c_str(), 1);
            } else {
                rmdir(t.c_str());
            }
        }
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
            std::perror("copy_move: dropping to nobody");
            _exit(1);
        }
        std::printf("started as root: the pairs run as nobody (uid %u)\n", static_cast<unsigned>(uid));
        return;
    }
    int status = 1;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!mounted.empty()) {
        umount2(mounted.c_str(), MNT_DETACH);
        rmdir(mounted.c_str());
    }
    std::exit(child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

int main(int argc, char** argv) {
    Run_as_user();
    Start_window();
    Add_copies();
    Add_routine();
    Add_routine_tree();
    Add_trees();
    Add_move("F6 of a big file within a file system/mv", [] { return The_scene().Dst(); });
    if (!The_scene().other.empty())
        Add_move("F6 of a big file onto another file system/mv", [] { return The_scene().other; });
    Add_renames();
    const int rc = kx_bench::Main(argc, argv);
    End_window();
    return rc;
}
