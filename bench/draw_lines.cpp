// A line list of 10,000 lines on an offscreen form, scrolled page by page:
// each step moves the first line by a page and lets the panel repaint (the
// paint cycle, the form painting every visible line's number into the
// off-screen bitmap, the copy to the panel). The anchor copies a bitmap of
// the same area once per step with a bare Draw_bitmap: the floor a repaint
// can't beat. The ratio is repaint / copy.
#include <cstdlib>
#include <string>

#include "bench/line_numbers.h"
#include "bench/offscreen.h"
#include "bench/paired.h"
#include "draw/paint_lines.h"
#include "gui/form.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"

constexpr int kSteps = 20;  // pages per timed run

KX_DECLARE(C_Bench_form)
class C_Bench_form : public C_Form {
    KX_CLASS(C_Bench_form)
public:
    using C_Form::C_Form;
    int64_t painted = 0;
    void On_paint_control() override {
        KX_NULL_RETURN();
        Ref<C_Paint_lines> list = Ref_cast<C_Paint_lines>(Event_sender());
        if (list.Is_null()) return;
        ++painted;
        Paint_line_numbers(*list);
    }
};

KX_DEFINE(C_Bench_form)

namespace {

struct Scene {
    Ref<C_Screen> screen;
    Ref<C_Bench_form> form;
    Ref<C_Paint_lines> list;
    Ref<C_Bitmap> picture, target;  // the anchor's source and target, of the paint area's size
    int64_t page = 0;
};

Scene& The_scene() {
    static Scene s;
    return s;
}

void Build_scene() {
    Scene& s = The_scene();
    s.screen = Make<C_Screen>();
    s.form = Make<C_Bench_form>(s.screen);
    s.form->Set_size(2, 420, 460);
    s.form->Add_fill_column();
    s.form->Show();
    s.list = C_Paint_lines::Create_in_form(s.form, Str("L"), Str("vf"));
    C_QX9_form::Set_control_size(s.list->native_handle, 380, 400);
    s.list->Set_line_count(10000);
    s.list->Set_line_height(18);
    s.form->Process_messages();
    const int64_t w = Points_to_pixels(s.list->Paint_area_size(Str("h")));
    const int64_t h = Points_to_pixels(s.list->Paint_area_size(Str("v")));
    s.picture = C_Bitmap::Create_sized(w, h, 24);
    s.target = C_Bitmap::Create_sized(w, h, 24);
    s.target->Canvas()->Unit = PIXELS;
}

void Repaint_pages() {
    Scene& s = The_scene();
    Scroll_pages(*s.list, *s.form, s.form->painted, s.page, kSteps);
}

void Copy_pages() {
    Scene& s = The_scene();
    for (int i = 0; i < kSteps; ++i) s.picture->Draw_at(s.target->Canvas(), Point_zero());
}

}  // namespace

int main(int argc, char** argv) {
    kx_bench::Start_offscreen();
    Build_scene();
    kx_bench::Add({.name = "Line list: repaint of a page / bare bitmap copy of it",
                   .ours = Repaint_pages,
                   .anchor = Copy_pages,
                   .pairs = 15});
    const int rc = kx_bench::Main(argc, argv);
    Scene& s = The_scene();
    s.list = Ref<C_Paint_lines>();
    Ref_dispose_now(s.form);
    Ref_dispose_now(s.screen);
    return rc;
}
