// The copy details window over a queue of 100,000 records: one refresh after
// the first record changed (the row count checked, the first record compared,
// the table repainted through the window's row texts: four lines per record,
// the path spread over them). The anchor is the painted table's own repaint of
// 100,000 virtual rows on a plain form (as bench/paint_table.cpp), so the
// ratio is what the details window's row texts add to a repaint.
#include <string>

#include "bench/offscreen.h"
#include "bench/paired.h"
#include "draw/paint_table.h"
#include "fileops/copy_details.h"
#include "fileops/copy_move.h"
#include "gui/form.h"
#include "gui/native/qx9_form.h"
#include "gui/screen.h"

constexpr int kSteps = 20;  // refreshes per timed run
constexpr int64_t kRecords = 100000;

KX_DECLARE(C_Details_bench_form)
class C_Details_bench_form : public C_Form {
    KX_CLASS(C_Details_bench_form)
public:
    using C_Form::C_Form;
    // A file panel's texts for the row.
    void On_paint_table() override {
        KX_NULL_RETURN();
        Ref<C_Paint_table> t = Ref_cast<C_Paint_table>(Event_sender());
        if (t.Is_null() || t->Hook_column != -1 || t->Paint_state.Painted_row < 0) return;
        const int64_t r = t->Paint_state.Painted_row;
        t->Row_texts.Clear();
        t->Row_texts.Append(Str());
        t->Row_texts.Append(Str("photo_" + std::to_string(r) + ".jpg"));
        t->Row_texts.Append(Str("/backup/photos/"));
        t->Row_texts.Append(Str("..."));
        t->Row_texts.Append(Str(std::to_string(r * 37 % 900000) + " KB"));
        t->Row_texts.Append(Str("2026-12-14 10:42"));
    }
};

KX_DEFINE(C_Details_bench_form)

namespace {

struct Scene {
    Ref<C_Screen> screen;
    Ref<C_Copy_move> copy;
    Ref<C_Copy_details> details;
    Ref<C_Details_bench_form> table_form;
    Ref<C_Paint_table> table;
    int64_t flip = 0;
};

Scene& The_scene() {
    static Scene s;
    return s;
}

void Build_scene() {
    Scene& s = The_scene();
    s.screen = Make<C_Screen>();
    s.copy = Make<C_Copy_move>(s.screen);
    s.copy->Mode = Copy_mode::Copy;
    for (int64_t i = 0; i < kRecords; ++i) {
        St_copy_move_op__C_Copy_move op;
        op.Source = Str("/home/user/Pictures/2026/trip/photo_" + std::to_string(i) + ".jpg");
        op.Target_dir = Str("/media/backup/photos/2026/");
        op.Size = static_cast<double>(i * 37 % 900000) * 1024;
        op.Id = i + 1;
        op.Weight = 1;
        s.copy->Operations.Append(op);
    }
    s.copy->Show();
    s.copy->Pause();
    s.copy->Show_details();
    s.details = Ref_cast<C_Copy_details>(s.copy->Details_window);
    s.details->Set_size(2, 420, 460);
    s.details->Sync_rows();
    s.details->Process_messages();

    s.table_form = Make<C_Details_bench_form>(s.screen);
    s.table_form->Set_size(2, 420, 460);
    s.table_form->Add_fill_column();
    s.table_form->Show();
    s.table = C_Paint_table::Create_in_form(s.table_form, Str("T"), Str("vf"));
    C_QX9_form::Set_control_size(s.table->native_handle, 380, 400);
    s.table->Set_columns_text("Sel:20C\r\nPath:150\r\nTarget:150\r\nStatus:170\r\nSize:70\r\nDate:100");
    s.table->Set_virtual_rows(true);
    s.table->Set_multi_select(true);
    s.table->Set_row_count(kRecords);
    s.table_form->Process_messages();
}

void Refresh_details() {
    Scene& s = The_scene();
    for (int i = 0; i < kSteps; ++i) {
        // The record in progress changed: the refresh repaints.
        St_copy_move_op__C_Copy_move first = s.copy->Operations.Get(0);
        first.Started = (++s.flip & 1) != 0;
        s.copy->Operations.Set(0, first);
        s.details->Sync_rows();
        s.details->Process_messages();
    }
}

void Repaint_table() {
    Scene& s = The_scene();
    for (int i = 0; i < kSteps; ++i) {
        s.table->Invalidate();
        s.table_form->Process_messages();
    }
}

}  // namespace

int main(int argc, char** argv) {
    kx_bench::Start_offscreen();
    Build_scene();
    kx_bench::Add({.name = "Details window over 100,000 records: one refresh / table repaint of 100,000 rows",
                   .ours = Refresh_details,
                   .anchor = Repaint_table,
                   .pairs = 15});
    const int rc = kx_bench::Main(argc, argv);
    Scene& s = The_scene();
    s.table = Ref<C_Paint_table>();
    s.details = Ref<C_Copy_details>();
    Ref_dispose_now(s.copy);
    Ref_dispose_now(s.table_form);
    Ref_dispose_now(s.screen);
    return rc;
}
