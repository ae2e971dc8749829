// One repaint of a 100,000-node tree scrolled to its middle (100 expanded
// folders of 999 entries each, icons and connectors drawn), beside the
// repaint of a line list of as many lines whose form paints each visible
// line's text: what the tree's node arithmetic, connectors and triangles
// cost over painting the same lines' texts. The ratio is tree / list.
#include <cstdlib>
#include <string>

#include "bench/offscreen.h"
#include "bench/paired.h"
#include "draw/paint_lines.h"
#include "draw/paint_tree.h"
#include "gui/form.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"

constexpr int kRepaints = 10;  // per timed run
constexpr int64_t kFolders = 100, kEntries = 999;

KX_DECLARE(C_Tree_bench_form)
class C_Tree_bench_form : public C_Form {
    KX_CLASS(C_Tree_bench_form)
public:
    using C_Form::C_Form;
    int64_t painted = 0;
    // Paints the line list's visible lines as texts, as a table of names would.
    void On_paint_control() override {
        KX_NULL_RETURN();
        ++painted;
        Ref<C_Paint_lines> list = Ref_cast<C_Paint_lines>(Event_sender());
        if (list.Is_null() || !Ref_cast<C_Paint_tree>(Event_sender()).Is_null()) return;
        const Ref<C_Canvas> c = list->Canvas;
        c->Fill_color = -1;
        c->Clear();
        const double h = list->Line_height();
        const int64_t first = list->First_visible_line();
        for (int64_t i = 0; i < list->Visible_line_count(); ++i)
            c->Text_out(Point_make(40, static_cast<double>(i) * h), Str("entry " + std::to_string(first + i)));
    }
};
KX_DEFINE(C_Tree_bench_form)

namespace {

struct Scene {
    Ref<C_Screen> screen;
    Ref<C_Tree_bench_form> form;
    Ref<C_Paint_tree> tree;
    Ref<C_Paint_lines> list;
};

Scene& The_scene() {
    static Scene s;
    return s;
}

void Build_scene() {
    Scene& s = The_scene();
    s.screen = Make<C_Screen>();
    s.form = Make<C_Tree_bench_form>(s.screen);
    s.form->Set_size(2, 840, 460);
    s.form->Add_column(Str("LEFT"), 1, C_Form::New_sizes_col());
    s.tree = C_Paint_tree::Create_in_form(s.form, Str("T"), Str("v"));
    s.tree->Icon_programs.Append(Str());
    s.tree->Icon_programs.Append(Str("10L DF80RR60RR80RR60"));
    for (int64_t f = 0; f < kFolders; ++f) {
        const int64_t folder = s.tree->Add_node(Str("folder " + std::to_string(f)), -1, -1);
        for (int64_t e = 0; e < kEntries; ++e) s.tree->Add_node(Str("entry " + std::to_string(e)), -1, folder);
    }
    for (int64_t n = 1; n < s.tree->Nodes.Count(); ++n) s.tree->Nodes.Raw_data()[n].Icon = 1;
    s.tree->Expand_all();
    s.form->Add_fill_column();
    s.list = C_Paint_lines::Create_in_form(s.form, Str("L"), Str("v"));
    s.list->Set_line_height(12);
    s.list->Set_line_count(kFolders * (kEntries + 1));
    s.form->Show();
    C_QX9_form::Set_control_size(s.tree->native_handle, 400, 400);
    C_QX9_form::Set_control_size(s.list->native_handle, 400, 400);
    s.form->Process_messages();
    const int64_t middle = s.tree->Line_count() / 2;
    s.tree->Set_first_visible_line(middle);
    s.list->Set_first_visible_line(middle);
    s.form->Process_messages();
    if (s.tree->Line_count() != kFolders * (kEntries + 1)) std::abort();
}

void Repaint(C_Paintbox& box) {
    Scene& s = The_scene();
    const int64_t before = s.form->painted;
    for (int i = 0; i < kRepaints; ++i) {
        box.Invalidate();
        s.form->Process_messages();
    }
    if (s.form->painted - before != kRepaints) std::abort();  // every step must really repaint
}

}  // namespace

int main(int argc, char** argv) {
    kx_bench::Start_offscreen();
    Build_scene();
    kx_bench::Add({.name = "Tree of 100,000 nodes: repaint at its middle / line list repaint of as many lines",
                   .ours = [] { Repaint(*The_scene().tree); },
                   .anchor = [] { Repaint(*The_scene().list); },
                   .pairs = 15});
    const int rc = kx_bench::Main(argc, argv);
    Scene& s = The_scene();
    s.tree = Ref<C_Paint_tree>();
    s.list = Ref<C_Paint_lines>();
    Ref_dispose_now(s.form);
    Ref_dispose_now(s.screen);
    return rc;
}
