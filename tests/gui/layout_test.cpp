// The automatic layout in pixels at 96 dpi (the offscreen screen's): columns
// docked into the client area, then the controls flowed into each column.
#include <gtest/gtest.h>

#include "gui/checkbox.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/memo.h"
#include "gui/native/testing/native_testing.h"
#include "tests/gui/recording_form.h"

namespace {

// A column's place in client pixels. Comparing whole rectangles checks all four edges in one
// expectation.
struct Px_rect {
    int64_t x, y, w, h;
    bool operator==(const Px_rect&) const = default;
};
// Lets a failed expectation print the rectangle's numbers instead of its raw bytes.
std::ostream& operator<<(std::ostream& o, const Px_rect& r) {
    return o << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

class Layout : public Recording_form_test {
protected:
    // A column whose native size is given in pixels (width for sides, height for rows).
    Column_id Add(const char* name, int kind, int64_t px = 0, const char* parent = "") {
        St_sizes_col__C_Form s = C_Form::New_sizes_col();
        s.parent = parent;
        const Column_id h = form->Add_column(name, kind, s);
        // Rows (kinds 3 and 4) take the size as height and sides (1 and 2) as width. A fill
        // column, or a size of 0, keeps what Add_column set.
        if (px > 0 && (kind == 3 || kind == 4)) C_QX9_form::Set_column_height_pixels(h, px);
        if (px > 0 && (kind == 1 || kind == 2)) C_QX9_form::Set_column_width_pixels(h, px);
        return h;
    }
    Px_rect Rect(const char* name) {
        const Column_id h = form->Column_handle(name);
        return {C_QX9_form::Column_bounds_pixels(h, "L"), C_QX9_form::Column_bounds_pixels(h, "T"),
                C_QX9_form::Column_bounds_pixels(h, "W"), C_QX9_form::Column_bounds_pixels(h, "H")};
    }
    bool Visible(const char* name) { return C_QX9_form::Is_column_visible(form->Column_handle(name)); }

};

// The fill column gets what the docked ones leave, even though it was added first: 300 - 28 - 40 =
// 232 pixels high, starting at 28 below TOP.
TEST_F(Layout, Top_bottom_and_fill) {
    Add("FILL", 0);
    Add("TOP", 3, 28);
    Add("BOTTOM", 4, 40);
    form->Layout(400, 300);
    EXPECT_EQ(Rect("TOP"), (Px_rect{0, 0, 400, 28}));
    EXPECT_EQ(Rect("BOTTOM"), (Px_rect{0, 260, 400, 40}));
    EXPECT_EQ(Rect("FILL"), (Px_rect{0, 28, 400, 232}));
}

// The hidden column takes no space either: A has the whole client area.
TEST_F(Layout, A_second_fill_column_is_hidden) {
    Add("A", 0);
    Add("B", 0);
    form->Layout(400, 300);
    EXPECT_TRUE(Visible("A"));
    EXPECT_FALSE(Visible("B"));
    EXPECT_EQ(Rect("A"), (Px_rect{0, 0, 400, 300}));
}

// With no fill column the sides' own widths of 50 and 70 are ignored and each gets 400 / 2 = 200.
// With one, they keep their widths and the fill gets 400 - 50 - 70 = 280.
TEST_F(Layout, Sides_without_fill_share_the_width_and_with_fill_keep_theirs) {
    Add("L", 1, 50);
    Add("R", 2, 70);
    form->Layout(400, 300);
    EXPECT_EQ(Rect("L"), (Px_rect{0, 0, 200, 300}));
    EXPECT_EQ(Rect("R"), (Px_rect{200, 0, 200, 300}));
    Add("F", 0);
    // The first layout stretched both sides to 200, so their widths have to be set again before
    // the second one.
    C_QX9_form::Set_column_width_pixels(form->Column_handle("L"), 50);
    C_QX9_form::Set_column_width_pixels(form->Column_handle("R"), 70);
    form->Layout(400, 300);
    EXPECT_EQ(Rect("L"), (Px_rect{0, 0, 50, 300}));
    EXPECT_EQ(Rect("R"), (Px_rect{330, 0, 70, 300}));
    EXPECT_EQ(Rect("F"), (Px_rect{50, 0, 280, 300}));
}

// Bottoms stack upwards from the first one added: B1 starts at 300 - 200 = 100, and B2 would start
// at -100 but is held at 0. The fill's height stays at 1 instead of falling to zero or below.
TEST_F(Layout, Bottoms_taller_than_the_space_leave_the_fill_one_pixel) {
    Add("F", 0);
    Add("B1", 4, 200);
    Add("B2", 4, 200);
    form->Layout(400, 300);
    EXPECT_EQ(Rect("F").h, 1);
    EXPECT_EQ(Rect("B1").y, 100);
    EXPECT_EQ(Rect("B2").y, 0);
}

// Children are cut from the parent's edges, and the parent's own rectangle shrinks to the rest.
// Rows go first, leaving 300 - 30 - 20 - 10 = 240 in height; the sides then leave 400 - 50 - 60 =
// 290 in width. Unlike bottoms directly on the form, nested ones put the last added lowest.
TEST_F(Layout, Nested_columns_take_their_parts_of_the_parent) {
    Add("P", 0);
    Add("PT", 3, 30, "P");
    Add("PB1", 4, 20, "P");
    Add("PB2", 4, 10, "P");
    Add("PL", 1, 50, "P");
    Add("PR", 2, 60, "P");
    form->Layout(400, 300);
    EXPECT_EQ(Rect("PT"), (Px_rect{0, 0, 400, 30}));
    // Nested bottoms from the last: PB2 at the very bottom, PB1 above it.
    EXPECT_EQ(Rect("PB2"), (Px_rect{0, 290, 400, 10}));
    EXPECT_EQ(Rect("PB1"), (Px_rect{0, 270, 400, 20}));
    EXPECT_EQ(Rect("PL"), (Px_rect{0, 30, 50, 240}));
    EXPECT_EQ(Rect("PR"), (Px_rect{340, 30, 60, 240}));
    EXPECT_EQ(Rect("P"), (Px_rect{50, 30, 290, 240}));
}

// The order of adding does not matter: fill, top, bottom, left is stored as top, left, fill,
// bottom, one digit for each kind.
TEST_F(Layout, Columns_are_kept_in_kind_order) {
    Add("F", 0);
    Add("T", 3);
    Add("B", 4);
    Add("L", 1);
    EXPECT_EQ(Testing_column_kinds(form->native_handle), "3104");
}

// Without column borders (the column style flag), so that the client width is exact.
class Flow : public Layout {
protected:
    void SetUp() override {
        // The base goes first because the next line already needs the form.
        Layout::SetUp();
        form->Set_column_style_flag(true);
    }
};

TEST_F(Flow, A_label_stands_beside_its_edit) {
    Add("F", 0);
    Ref<C_Label> l = New_label(form, "Name");
    Ref<C_Edit> e = New_edit(form, "E");
    form->Layout(200, 300);  // 150 points wide: the label column is 75
    // Points: 2, 74 wide; the edit at 2 + 75 reaching 148 (each truncated to whole pixels).
    EXPECT_NEAR(l->Left(), 2, 0.75);
    EXPECT_NEAR(l->Width(), 74, 0.75);
    EXPECT_NEAR(e->Left(), 77, 0.75);
    EXPECT_NEAR(e->Left() + e->Width(), 148, 1.5);
    EXPECT_DOUBLE_EQ(e->Top(), l->Top());
}

// A label of blanks works as a spacer. Four characters at half of 20 points each make 40 points.
TEST_F(Flow, A_blank_label_in_a_row_is_half_its_height_per_character) {
    Add("T", 3, 32);  // 24 points: placements 20 points high
    Ref<C_Label> l = New_label(form, "    ");
    form->Layout(400, 300);
    EXPECT_NEAR(l->Get_height(), 20, 0.75);
    EXPECT_NEAR(l->Width(), 40, 0.75);
}

// The two buttons keep their heights and the memo takes the rest, so the last button ends at the
// column's lower edge with no gap between neighbours. The edges are compared to within one pixel,
// 0.75 points.
TEST_F(Flow, A_stretched_memo_fills_the_stack_between_two_buttons) {
    Add("F", 0);
    Ref<C_Button> first = New_button(form, "A", "A");
    Ref<C_Memo> memo = New_memo(form, "M", 0);
    Ref<C_Button> last = New_button(form, "B", "B");
    memo->Set_stretch(true);
    form->Layout(400, 300);
    const double H = C_QX9_form::Column_height(form->Column_handle("F"));
    EXPECT_NEAR(last->Top() + last->Get_height(), H, 0.75);
    EXPECT_NEAR(memo->Top(), first->Top() + first->Get_height(), 0.75);
    EXPECT_NEAR(memo->Top() + memo->Get_height(), last->Top(), 0.75);
    EXPECT_GE(memo->Get_height(), 10);
}

// Controls go into the column added last, so F1 and F2 belong to the fill column and B1 and B2 to
// the bottom row. The fill column gives its boxes one common width whatever their captions.
TEST_F(Flow, A_check_box_widens_to_its_caption_in_a_row_only) {
    Add("F", 0);
    Ref<C_Checkbox> f1 = New_checkbox(form, "F1", "A");
    Ref<C_Checkbox> f2 = New_checkbox(form, "F2", "A much longer caption");
    Add("B", 4, 40);
    Ref<C_Checkbox> b1 = New_checkbox(form, "B1", "A");
    Ref<C_Checkbox> b2 = New_checkbox(form, "B2", "A much longer caption");
    form->Layout(600, 300);
    EXPECT_GT(b2->Width(), b1->Width() + 40);
    EXPECT_DOUBLE_EQ(f1->Width(), f2->Width());
}

// The expected height is the memo's 120 points plus 8, and the bottom column's 40 plus 4, which
// makes 172. The 53 pixels are really 39.75 points, so a difference of up to 1 is allowed.
TEST_F(Flow, Fit_height_takes_the_content_and_the_bottom_columns) {
    Add("F", 0);
    Ref<C_Memo> m = New_memo(form, "M", 0);
    m->Set_height(120);
    form->Add_column("B", 4, C_Form::New_sizes_col());
    C_QX9_form::Set_column_height_pixels(form->Column_handle("B"), 53);  // 40 points, in whole pixels
    form->Fit_height();
    EXPECT_NEAR(form->Client_height(), 120 + 8 + 40 + 4, 1);
}

}  // namespace

KX_DECLARE(Hiding_form)
// A form whose hide rule hides every control on its list.
class Hiding_form : public C_Form {
    KX_CLASS(Hiding_form)
public:
    using C_Form::C_Form;
    bool Is_control_hidden() override {
        KX_NULL_RETURN(false);
        return true;
    }
};
KX_DEFINE(Hiding_form)

namespace {

// The native call does nothing under the lock and leaves no request behind, unlike
// Update_controls, whose locked calls are made up for by End_update.
TEST(Update_form_controls, Waits_for_the_update_lock) {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Hiding_form> form = Make<Hiding_form>(screen);
    Ref<C_Label> l = New_label(form, "L");
    form->hide_rule_controls.Append(l);
    form->Begin_update();
    C_QX9_form::Update_form_controls(form->native_handle);
    EXPECT_FALSE(l->Is_hidden());
    EXPECT_EQ(form->reevaluate_after_lock, 0);  // not even asked for later
    // The lock is cleared by hand instead of through End_update, so that only the next call can be
    // what hides the label.
    form->update_lock = 0;
    C_QX9_form::Update_form_controls(form->native_handle);
    EXPECT_TRUE(l->Is_hidden());
    Ref_dispose_now(form);
    Ref_dispose_now(screen);
}

}  // namespace
