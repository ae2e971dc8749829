// A paste of 10,000 small files into another folder, end to end through the
// copy window (the queued task, its scan and batch jobs, the window's ticks),
// beside `cp -a` of the same files, alternated in one run.
#include <sys/stat.h>

#include <string>

#include "bench/offscreen.h"
#include "bench/paired.h"
#include "fileops/paste.h"
#include "gui/screen.h"

namespace {

constexpr int kFiles = 10000;

std::string& Root() {
    static std::string root;
    return root;
}

void Setup() {
    kx_bench::Start_offscreen();
    char tmpl[] = "/tmp/kx_bench_paste_XXXXXX";
    Root() = mkdtemp(tmpl);
    mkdir((Root() + "/src").c_str(), 0755);
    for (int i = 0; i < kFiles; ++i)
        kx_bench::Write_file(Root() + "/src/f" + std::to_string(i) + ".txt", std::string(100 + i % 400, 'p'));
}

// Each run writes into an empty target.
void Fresh_target() {
    kx_bench::Run_program({"rm", "-rf", Root() + "/dst"});
    mkdir((Root() + "/dst").c_str(), 0755);
}

void Paste() {
    static const Ref<C_Screen> screen = Make<C_Screen>();
    static const Ref<C_Form> owner = Make<C_Form>(screen);
    Ref<C_Copy_move> window;
    DynAStr sources;
    sources.Append(Str(Root() + "/src/"));
    Paste_start(window, owner, Copy_mode::Copy, sources, DynAStr(), Str(Root() + "/dst/"), false, false);
    window->Run_until_idle(600000);
    Ref_dispose_now(window);
}

void Cp() { kx_bench::Run_program({"cp", "-a", Root() + "/src", Root() + "/dst/"}); }

}  // namespace

int main(int argc, char** argv) {
    kx_bench::Add({.name = "Paste_10000_small_files/cp_a",
                   .ours = Paste,
                   .anchor = Cp,
                   .target = 3,
                   .pairs = 5,
                   .prepare = Fresh_target,
                   .setup = Setup});
    return kx_bench::Main(argc, argv);
}
