// The separator on a form's column layout: its thickness, the column a drag
// resizes and by how much, the limits of a drag, and presses it leaves to the form.
#include <gtest/gtest.h>

#include "draw/separator.h"
#include "draw/separator_column.h"
#include "gui/native/testing/drawing_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "tests/draw/paint_form.h"

KX_DECLARE(Separator_form)

class Separator_form : public Paint_form {
    KX_CLASS(Separator_form)
public:
    using Paint_form::Paint_form;
    int downs = 0, resizes = 0;
    void On_mouse_down() override {
        KX_NULL_RETURN();
        ++downs;
    }
    void On_resize() override {
        KX_NULL_RETURN();
        ++resizes;
    }
};
KX_DEFINE(Separator_form)

namespace {

class Separator : public ::testing::Test {
protected:
    void SetUp() override {
        screen = Make<C_Screen>();
        form = Make<Separator_form>(screen);
        form->Set_size(2, 300, 400);
    }
    void TearDown() override {
        Ref_dispose_now(form);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    void Column(const char* name, int kind, double size = 0) {
        St_sizes_col__C_Form sizes = C_Form::New_sizes_col();
        sizes.size = size;
        form->Add_column(Str(name), kind, sizes);
    }
    // The bar in a row of its own as thick as the bar, as windows make it.
    Ref<C_Separator> Bar(const char* column, int kind, int32_t style = 0, double margin = 2) {
        Column(column, kind);
        const Ref<C_Separator> s = C_Separator::Create_in_form(form, Str("SEP"), 0, [&](C_Separator& b) {
            b.Style = style;
            b.Margin = margin;
        });
        form->Set_column_padding(Str(column), false);
        form->Set_current_column_height(s->Requested_height);
        return s;
    }
    // The height a column was given: the form sets and reads back the same (inner) height.
    double Height_of(const char* column) { return form->Column_height(Str(column)); }
    void Show() {
        form->Show();
        form->Process_messages();
    }
    // A left drag of the bar by dy points, the cursor moving on the screen.
    void Drag(const Ref<C_Separator>& s, double dy, int button = 1) {
        const St_rect b = s->Bounds();
        const St_rect f = form->Bounds();
        const double x = f.x + 50, y = f.y + b.y + 2;  // somewhere over the bar
        Testing_set_cursor_screen_position(x, y);
        Input_mouse(form->native_handle, s->native_handle, kInput_down, 50, 2, button);
        Testing_set_cursor_screen_position(x, y + dy);
        Input_mouse(form->native_handle, s->native_handle, kInput_move, 50, 2 + dy, 0);
        Input_mouse(form->native_handle, s->native_handle, kInput_up, 50, 2 + dy, button);
        form->Process_messages();
    }
    Ref<C_Screen> screen;
    Ref<Separator_form> form;
};

}  // namespace

TEST_F(Separator, ThicknessFollowsMarginAndStyle) {
    const Ref<C_Separator> plain = Bar("A", COLUMN_TOP, 0, 3);
    const Ref<C_Separator> relief = Bar("B", COLUMN_TOP, 1, 3);
    // The height each bar asks of the layout (a row gives it that, less its border).
    EXPECT_EQ(plain->Requested_height, 7);
    EXPECT_EQ(relief->Requested_height, 8);
    const Ref<C_Separator> upright = C_Separator::Create_in_form(form, Str("V"), 1, [](C_Separator& s) { s.Style = 2; });
    EXPECT_NEAR(upright->Get_width(), 2, 0.5);
    EXPECT_EQ(upright->Content_width, 11);
    EXPECT_EQ(upright->Content_height, 19);
    EXPECT_EQ(relief->Content_height, 11);
    EXPECT_TRUE(plain->Is_separator());
}

TEST_F(Separator, DragResizesTheColumnBeforeOrAfter) {
    Column("P1", COLUMN_TOP, 100);
    const Ref<C_Separator> s = Bar("SPLIT", COLUMN_TOP);
    Column("P2", COLUMN_CENTER);
    Show();
    EXPECT_EQ(s->Column_to_size(), "P1");
    const double before = form->Column_height(Str("P1"));
    Drag(s, 40);
    EXPECT_NEAR(Height_of("P1"), before + 40, 1);  // above the bar: grows
    EXPECT_TRUE(s->Drag_column.Empty());
    EXPECT_EQ(form->resizes > 0, true);
}

TEST_F(Separator, DragShrinksAColumnBelowTheBar) {
    const Ref<C_Separator> s = Bar("SPLIT", COLUMN_TOP);
    Column("P2", COLUMN_TOP);
    Column("P3", COLUMN_CENTER);
    Show();
    form->Set_column_height(Str("P2"), 150);
    EXPECT_EQ(s->Column_to_size(), "P2");
    const double before = form->Column_height(Str("P2"));
    Drag(s, 40);
    EXPECT_NEAR(Height_of("P2"), before - 40, 1);
}

TEST_F(Separator, DragStopsAtOneAndAtTheFormsBottom) {
    Column("P1", COLUMN_TOP, 100);
    const Ref<C_Separator> s = Bar("SPLIT", COLUMN_TOP);
    Column("P2", COLUMN_CENTER);
    Show();
    Drag(s, -500);
    EXPECT_NEAR(Height_of("P1"), 1, 0.5);
    Drag(s, 5000);
    // The bar's bottom meets the form's bottom, however far the cursor went.
    form->Process_messages();
    EXPECT_NEAR(s->Bounds().y + s->Get_height(), form->Height(), 2);
}

TEST_F(Separator, RightPressReachesTheForm) {
    Column("P1", COLUMN_TOP, 100);
    const Ref<C_Separator> s = Bar("SPLIT", COLUMN_TOP);
    Column("P2", COLUMN_CENTER);
    Show();
    const double before = form->Column_height(Str("P1"));
    const int downs = form->downs;
    Drag(s, 40, 2);
    EXPECT_EQ(form->downs, downs + 1);
    EXPECT_EQ(form->Column_height(Str("P1")), before);
    Drag(s, 40, 1);
    EXPECT_EQ(form->downs, downs + 1);  // a drag's press is the bar's own
}

TEST_F(Separator, SizedColumnSkipsTheSearch) {
    Column("P1", COLUMN_TOP, 100);
    const Ref<C_Separator> s = Bar("SPLIT", COLUMN_TOP);
    Column("P2", COLUMN_TOP);
    Column("P3", COLUMN_CENTER);
    Show();
    form->Set_column_height(Str("P2"), 120);
    EXPECT_EQ(s->Column_to_size(), "P1");
    s->Sized_column = Str("P2");
    EXPECT_EQ(s->Column_to_size(), "P2");
    const double p1 = form->Column_height(Str("P1")), p2 = form->Column_height(Str("P2"));
    Drag(s, 30);
    EXPECT_EQ(form->Column_height(Str("P1")), p1);
    EXPECT_NEAR(Height_of("P2"), p2 - 30, 1);
}

TEST_F(Separator, ThinBarWithDotsPaintsAndEndsItsPaint) {
    const Ref<C_Separator> s = Bar("SPLIT", COLUMN_TOP, 0, 1.5);  // 4 points high
    s->Grip_lines = 0;
    Show();
    s->Invalidate();
    form->Process_messages();
    EXPECT_FALSE(s->Painting);
    EXPECT_TRUE(s->Canvas.Is_null());
}
