// F5 and F6 as a user gives them: 10,000 small files selected in a panel of a
// real main window (offscreen) and copied or moved by the panel's "Copy to" /
// "Move to" command, end to end (the queued task, its scan and batch jobs,
// the copy window's ticks), beside `cp -a` and `mv` of the same files into a
// folder on the same file system, alternated in one run. The window is made
// once; the selection, the command and the run until idle are timed, and for
// the copies a sync after each side (a copy is done when it is on the disk).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/offscreen.h"
#include "bench/paired.h"
#include "fileops/copy_move.h"
#include "gui/screen.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;

struct Scene {
    std::string root, src, dst;
    Ref<C_Screen> screen;
    Ref<C_Kestrel> window;
};

Scene& The_scene() {
    static Scene s;
    return s;
}

std::string Name(int i) { return "f" + std::to_string(i) + ".txt"; }

// The files' names in one folder, for the programs' argument vectors.
std::vector<std::string> Paths_in(const std::string& folder) {
    std::vector<std::string> out;
    out.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) out.push_back(folder + "/" + Name(i));
    return out;
}

void Setup() {
    Scene& s = The_scene();
    if (!s.window.Is_null()) return;
    char tmpl[] = "/tmp/kx_bench_panel_copy_XXXXXX";
    s.root = mkdtemp(tmpl);
    s.src = s.root + "/src";
    s.dst = s.root + "/dst";
    const std::string home = s.root + "/home";
    fs::create_directories(s.src);
    fs::create_directories(home);
    for (int i = 0; i < kFiles; ++i) kx_bench::Write_file(s.src + "/" + Name(i), std::string(100 + i % 400, 'p'));
    // The window's settings and trash go into a home of the run's own.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    kx_bench::Start_offscreen();
    s.screen = Make<C_Screen>();
    s.screen->quiet = 1;
    s.window = Make<C_Kestrel>(s.screen);
    s.screen->Set_main_form(s.window);
    s.window->Show();
    s.window->Process_messages();
}

// The source folder open in the panel with every file listed (untimed).
Ref<C_Directory> Source_view() {
    Scene& s = The_scene();
    s.window->Open_folder(Str(s.src + "/"), false, 0);
    Ref<C_Directory> view;
    for (int i = 0; i < 3000; ++i) {
        s.window->Refresh_tick_step();
        view = Ref_cast<C_Directory>(s.window->Current_content());
        if (!view.Is_null() && view->Listing_complete && view->Position_of(Str(Name(kFiles - 1))) >= 0) return view;
        usleep(2000);
    }
    std::fprintf(stderr, "panel_copy: the source folder did not list its files\n");
    std::exit(1);
}

// Untimed: the last run's target checked and emptied, and after a move the
// files back at their source.
void Prepare() {
    Scene& s = The_scene();
    std::error_code ec;
    int n = 0;
    for (const auto& e : fs::directory_iterator(s.dst, ec)) n += e.is_regular_file() ? 1 : 0;
    if (n != 0 && n != kFiles) std::fprintf(stderr, "panel_copy: a run left %d of %d files in the target\n", n, kFiles);
    if (fs::exists(s.dst + "/" + Name(0), ec) && !fs::exists(s.src + "/" + Name(0), ec))
        for (int i = 0; i < kFiles; ++i) fs::rename(s.dst + "/" + Name(i), s.src + "/" + Name(i), ec);
    fs::remove_all(s.dst, ec);
    fs::create_directories(s.dst);
    (void)kx_bench::Run_program({"sync"});
    if (!s.window.Is_null()) (void)Source_view();
}

// The panel's command on every file of the source folder, run until the window is idle.
void Panel(bool move) {
    Scene& s = The_scene();
    const Ref<C_Directory> view = Ref_cast<C_Directory>(s.window->Current_content());
    view->Selected.Clear();
    view->Select_all_shown();
    const int64_t target = s.window->Add_menu_path(Str(s.dst + "/"));
    s.window->Pending_command = Str(std::string(move ? "MOVE " : "COPY ") + std::to_string(target));
    s.window->Run_pending_command();
    const Ref<C_Copy_move> w = move ? s.window->Move_window : s.window->Copy_window;
    if (w.Is_null() || !w->Run_until_idle(600000)) {
        std::fprintf(stderr, "panel_copy: the %s did not end\n", move ? "move" : "copy");
        std::exit(1);
    }
}

int Program(std::vector<std::string> head) {
    std::vector<std::string> args = std::move(head);
    for (std::string& p : Paths_in(The_scene().src)) args.push_back(std::move(p));
    args.push_back(The_scene().dst + "/");
    return kx_bench::Run_program(args);
}

}  // namespace

int main(int argc, char** argv) {
    kx_bench::Add({.name = "F5 of 10,000 small files + sync/cp -a + sync",
                   .ours =
                       [] {
                           Panel(false);
                           ::sync();
                       },
                   .anchor =
                       [] {
                           (void)Program({"cp", "-a"});
                           ::sync();
                       },
                   .target = 1.2,
                   .pairs = 7,
                   .prepare = Prepare,
                   .setup = Setup});
    kx_bench::Add({.name = "F6 of 10,000 small files (one file system)/mv",
                   .ours = [] { Panel(true); },
                   .anchor = [] { (void)Program({"mv"}); },
                   .target = 1.5,
                   .pairs = 7,
                   .prepare = Prepare,
                   .setup = Setup});
    const int code = kx_bench::Main(argc, argv);
    Scene& s = The_scene();
    if (!s.window.Is_null()) {
        s.window->Release_fields();
        s.screen->Release_fields();
    }
    if (!s.root.empty()) {
        std::error_code ec;
        fs::remove_all(s.root, ec);
    }
    return code;
}
