// The painted table with 100,000 virtual rows in five columns on an offscreen
// form: a full repaint, a scroll by one line and a scroll by one page, each
// with the panel's repaint (the paint cycle, the row and cell hooks, the
// texts, the copy to the panel). The anchor is a line list of the same size
// whose form paints each visible line's number (as bench/draw_lines.cpp
// does), scrolled by a page per step: the cost of the plainest painted list.
#include <cstdlib>
#include <string>

#include "bench/line_numbers.h"
#include "bench/offscreen.h"
#include "bench/paired.h"
#include "draw/paint_table.h"
#include "gui/form.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"

constexpr int kSteps = 20;  // repaints per timed run
constexpr int64_t kRows = 100000;

KX_DECLARE(C_Table_bench_form)
class C_Table_bench_form : public C_Form {
    KX_CLASS(C_Table_bench_form)
public:
    using C_Form::C_Form;
    int64_t painted = 0;
    // The table's row hook: a file panel's texts for the row.
    void On_paint_table() override {
        KX_NULL_RETURN();
        Ref<C_Paint_table> t = Ref_cast<C_Paint_table>(Event_sender());
        if (t.Is_null() || t->Hook_column != -1 || t->Paint_state.Painted_row < 0) return;
        const int64_t r = t->Paint_state.Painted_row;
        t->Row_texts.Clear();
        t->Row_texts.Append(Str("photo_" + std::to_string(r) + (r % 7 == 3 ? "_with_a_longer_name_than_fits" : "")));
        t->Row_texts.Append(Str(r % 3 ? "jpg" : "png"));
        t->Row_texts.Append(Str(std::to_string(r * 37 % 900000) + " KB"));
        t->Row_texts.Append(Str("2026-12-14 10:42"));
        t->Row_texts.Append(Str("a"));
    }
    // The line list's picture: every visible line's number.
    void On_paint_control() override {
        KX_NULL_RETURN();
        Ref<C_Paint_lines> list = Ref_cast<C_Paint_lines>(Event_sender());
        if (list.Is_null() || !Ref_cast<C_Paint_table>(list).Is_null()) return;
        ++painted;
        Paint_line_numbers(*list);
    }
};

KX_DEFINE(C_Table_bench_form)

namespace {

struct Scene {
    Ref<C_Screen> screen;
    Ref<C_Table_bench_form> table_form, list_form;
    Ref<C_Paint_table> table;
    Ref<C_Paint_lines> list;
    int64_t list_page = 0;
    int64_t first_row = 50000;
};

Scene& The_scene() {
    static Scene s;
    return s;
}

Ref<C_Table_bench_form> Bench_form(const Ref<C_Screen>& screen) {
    Ref<C_Table_bench_form> f = Make<C_Table_bench_form>(screen);
    f->Set_size(2, 420, 460);
    f->Add_fill_column();
    f->Show();
    return f;
}

void Build_scene() {
    Scene& s = The_scene();
    s.screen = Make<C_Screen>();
    s.table_form = Bench_form(s.screen);
    s.table = C_Paint_table::Create_in_form(s.table_form, Str("T"), Str("vf"));
    C_QX9_form::Set_control_size(s.table->native_handle, 380, 400);
    s.table->Set_columns_text("Name:150\r\nExt:40\r\nSize:70R\r\nDate:90C\r\nAttr:30C");
    s.table->Set_virtual_rows(true);
    s.table->Set_multi_select(true);
    s.table->Set_row_count(kRows);
    for (int64_t r = 50003; r <= 50006; ++r) s.table->Set_row_selected(true, r);
    s.table->Set_first_visible_line(s.first_row);

    s.list_form = Bench_form(s.screen);
    s.list = C_Paint_lines::Create_in_form(s.list_form, Str("L"), Str("vf"));
    C_QX9_form::Set_control_size(s.list->native_handle, 380, 400);
    s.list->Set_line_count(kRows);
    s.list->Set_line_height(12);
    s.table_form->Process_messages();
}

void Repaint_table(int64_t step) {
    Scene& s = The_scene();
    const int64_t visible = s.table->Visible_line_count();
    for (int i = 0; i < kSteps; ++i) {
        if (step == 0) {
            s.table->Invalidate();
        } else {
            s.first_row += step == 1 ? 1 : visible;
            if (s.first_row > kRows - 2 * visible) s.first_row = visible;
            s.table->Set_first_visible_line(s.first_row);
        }
        s.table_form->Process_messages();
    }
}

void Repaint_list() {
    Scene& s = The_scene();
    Scroll_pages(*s.list, *s.list_form, s.list_form->painted, s.list_page, kSteps);
}

}  // namespace

int main(int argc, char** argv) {
    kx_bench::Start_offscreen();
    Build_scene();
    kx_bench::Add({.name = "Table of 100,000 rows: full repaint / line list page repaint",
                   .ours = [] { Repaint_table(0); },
                   .anchor = Repaint_list,
                   .pairs = 15});
    kx_bench::Add({.name = "Table of 100,000 rows: scroll a line / line list page repaint",
                   .ours = [] { Repaint_table(1); },
                   .anchor = Repaint_list,
                   .pairs = 15});
    kx_bench::Add({.name = "Table of 100,000 rows: scroll a page / line list page repaint",
                   .ours = [] { Repaint_table(2); },
                   .anchor = Repaint_list,
                   .pairs = 15});
    const int rc = kx_bench::Main(argc, argv);
    Scene& s = The_scene();
    s.table = Ref<C_Paint_table>();
    s.list = Ref<C_Paint_lines>();
    Ref_dispose_now(s.table_form);
    Ref_dispose_now(s.list_form);
    Ref_dispose_now(s.screen);
    return rc;
}
