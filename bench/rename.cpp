// The rename dialog over 1,000 rows: the state of "OK" after one typed key
// (the edit in every row, numbering every row, and testing every final name
// against the present names and every other row) beside one repaint of the
// editor, which the same key costs anyway.
#include <string>

#include "bench/offscreen.h"
#include "bench/paired.h"
#include "fileops/rename.h"

namespace {

constexpr int kRows = 1000;

Ref<C_Rename>& Dialog() {
    static Ref<C_Rename> d;
    return d;
}

void Setup() {
    kx_bench::Start_offscreen();
    static const Ref<C_Screen> screen = Make<C_Screen>();
    Dialog() = Make<C_Rename>(screen);
    C_Rename& d = *Dialog();
    d.Model.Folder = Str("/data/");
    for (int i = 0; i < kRows; ++i) {
        const Str name("IMG_" + std::to_string(10000 + i) + ".jpg");
        d.Model.Old_names.Append(name);
        d.Model.Present_names.Append(name);
    }
    d.Show();
    d.Process_messages();
    d.Model.Key(35, false, false, Str(), nullptr);  // End: the caret after every name
}

bool g_typed = false;

void Ok_state_after_a_key() {
    C_Rename& d = *Dialog();
    // Type a placeholder, then take it back, so every run starts alike.
    d.Model.Typed(Str(g_typed ? "\b" : "#"), false);
    g_typed = !g_typed;
    benchmark::DoNotOptimize(d.Ok_enabled());
}

void Repaint_editor() {
    Dialog()->Editor->Invalidate();
    Dialog()->Process_messages();
}

}  // namespace

int main(int argc, char** argv) {
    kx_bench::Add({.name = "Rename_ok_state_1000_rows/editor_repaint",
                   .ours = Ok_state_after_a_key,
                   .anchor = Repaint_editor,
                   .setup = Setup});
    const int rc = kx_bench::Main(argc, argv);
    if (!Dialog().Is_null()) Ref_dispose_now(Dialog());
    return rc;
}
