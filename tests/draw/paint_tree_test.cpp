// The painted tree on an offscreen form: where nodes are drawn, presses on
// the expander band, keys, the row hook, clearing, and a deep chain.
#include <gtest/gtest.h>

#include "draw/paint_tree.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/testing/synthetic_input.h"
#include "tests/draw/paint_form.h"

KX_DECLARE(Tree_form)

// Counts the row hook's calls and notes the nodes it was called for.
class Tree_form : public Paint_form {
    KX_CLASS(Tree_form)
public:
    using Paint_form::Paint_form;
    std::string rows;
    void On_paint_table() override {
        KX_NULL_RETURN();
        const Ref<C_Paint_tree> t = Ref_cast<C_Paint_tree>(Event_sender());
        // Paint_node is read at the moment of the call, so rows keeps both the order of painting
        // and any repeats.
        rows += t->Node(t->Paint_node).Caption.Text() + " ";
    }
};
KX_DEFINE(Tree_form)

namespace {

class Tree : public ::testing::Test {
protected:
    void SetUp() override {
        screen = Make<C_Screen>();
        form = Make<Tree_form>(screen);
        form->Set_size(2, 300, 200);
        form->Add_fill_column();
        form->Show();
        form->Process_messages();
        tree = C_Paint_tree::Create_in_form(form, Str("TREE"), Str("V"));
        // Ten lines take 120 points; the 2 left over are too few for an eleventh.
        C_QX9_form::Set_control_size(tree->native_handle, 280, 12 * 10 + 2);  // ten whole lines
        form->Process_messages();
    }
    // The form goes before the screen it was made with, and the last call handles messages still
    // queued.
    void TearDown() override {
        Ref_dispose_now(form);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    // The kind replaces the first press, so a double click is sent here without the single click
    // that would come before it. Messages run after the mouse-up, so checks see the finished
    // result.
    void Click(double x, double y, int kind = kInput_down) {
        Input_mouse(form->native_handle, tree->native_handle, kind, x, y, 1);
        Input_mouse(form->native_handle, tree->native_handle, kInput_up, x, y, 1);
        form->Process_messages();
    }
    // Columns (points) of the first and last dark pixel of a line's band, from x0 on.
    std::pair<double, double> Ink(int64_t line, double x0, double x1, double y0 = 1, double y1 = 11) {
        const double line_top = 12.0 * static_cast<double>(line);
        const int64_t top = Points_to_pixels(line_top + y0), bottom = Points_to_pixels(line_top + y1);
        // With no dark pixel both stay -1, which comes back as a negative position and fails the
        // comparisons with expected columns.
        int64_t first = -1, last = -1;
        for (int64_t x = Points_to_pixels(x0); x <= Points_to_pixels(x1); ++x)
            for (int64_t y = top; y <= bottom; ++y) {
                const uint32_t p = C_QX9_drawing::Bitmap_pixel(tree->Bitmap->Native_bitmap_id, x, y) & 0xFFFFFF;
                // Dark means the three channels add up to less than 384, so a mid grey of 128 each
                // already counts as light.
                if ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF) >= 384) continue;
                if (first < 0) first = x;
                last = x;
                // One dark pixel settles a column; going on to the next column leaves last at the
                // rightmost one.
                break;
            }
        return {Pixels_to_points(static_cast<double>(first)), Pixels_to_points(static_cast<double>(last))};
    }
    Ref<C_Screen> screen;
    Ref<Tree_form> form;
    Ref<C_Paint_tree> tree;
};

}  // namespace

TEST_F(Tree, StartsEmptyWithItsPlaceholder) {
    // Index 0 is taken by the placeholder, which Item_count leaves out.
    EXPECT_EQ(tree->Nodes.Count(), 1);
    EXPECT_EQ(tree->Item_count(), 0);
    EXPECT_EQ(tree->Line_count(), 0);
    EXPECT_EQ(tree->Line_height(), 12);
    EXPECT_EQ(tree->Current_line(), -1);
}

TEST_F(Tree, LevelsAndXPositions) {
    // A parent of -1 gives level 1, hence level 2 for the child, while a parent of 0 gives level
    // 0.
    const int64_t top = tree->Add_node(Str("Top"), -1, -1);
    const int64_t child = tree->Add_node(Str("Child"), -1, top);
    const int64_t plain = tree->Add_node(Str("Plain"), -1, 0);
    tree->Expand_node(top);
    form->Process_messages();
    EXPECT_EQ(tree->Line_count(), 3);
    EXPECT_EQ(tree->Level(child), 2);
    // Line 0: the expander triangle from 26 to 34, the caption from 40.
    const auto triangle = Ink(0, 20, 36, 4, 5);  // above the connector's middle line
    EXPECT_NEAR(triangle.first, 26, 1);
    EXPECT_NEAR(Ink(0, 20, 36).second, 34, 1);
    EXPECT_NEAR(Ink(0, 37, 100).first, 40, 2);
    // Captions move 20 points per level: 20, 40, then 60. Starting at 52 keeps what is drawn
    // further left out of the measurement.
    EXPECT_NEAR(Ink(1, 52, 120).first, 60, 2);  // the child's caption
    EXPECT_NEAR(Ink(2, 0, 100).first, 20, 2);   // level 0: no connectors, caption at 20
    EXPECT_EQ(tree->Level(plain), 0);
}

TEST_F(Tree, LineCountFollowsExpandingAndCollapsing) {
    const int64_t a = tree->Add_node(Str("A"), -1, -1);
    const int64_t b = tree->Add_node(Str("B"), -1, a);
    for (const char* c : {"b1", "b2", "b3"}) tree->Add_node(Str(c), -1, b);
    tree->Expand_node(b);  // expands A as well
    EXPECT_TRUE(tree->Is_expanded(a));
    // A, B and the three children of B make 5 lines; collapsing B hides only its children and
    // leaves 2.
    EXPECT_EQ(tree->Line_count(), 5);
    tree->Collapse_node(b);
    EXPECT_EQ(tree->Line_count(), 2);
}

TEST_F(Tree, PressesToggleOnlyInTheExpanderBand) {
    const int64_t a = tree->Add_node(Str("A"), -1, -1);
    tree->Add_node(Str("a"), -1, a);
    form->Process_messages();
    // Compared as a difference, so selections made earlier do not matter.
    const int selects = form->selects;
    Click(44, 6);  // 10 right of the triangle, still in the band 25..55
    EXPECT_TRUE(tree->Is_expanded(a));
    EXPECT_EQ(tree->Selected_node, a);
    EXPECT_EQ(form->selects, selects + 1);
    Click(60, 6);  // past the band: selects only
    EXPECT_TRUE(tree->Is_expanded(a));
    EXPECT_EQ(form->selects, selects + 1);  // already selected: no event
    Click(60, 6, kInput_double);  // a double click toggles wherever it is
    EXPECT_FALSE(tree->Is_expanded(a));
}

TEST_F(Tree, PageDownSelectsTheLineAfterTheShownOnes) {
    for (int i = 0; i < 30; ++i) tree->Add_node(Str("N" + std::to_string(i)), -1, 0);
    form->Process_messages();
    ASSERT_EQ(tree->Visible_line_count(), 10);
    tree->Set_selected_node(tree->Top_node(0));
    St_key_info__C_Form key;
    key.key_code = 34;
    tree->Key_down(key);
    EXPECT_EQ(tree->Selected_node, tree->Top_node(10));
    EXPECT_EQ(tree->First_visible_line(), 10);
    EXPECT_EQ(tree->Current_line(), 10);
}

TEST_F(Tree, RowHookSeesEachPaintedNode) {
    tree->Row_hook = 1;
    for (const char* c : {"x", "y", "z"}) tree->Add_node(Str(c), -1, 0);
    // Emptied before the paint, so the expected text also shows that three additions cost one
    // paint; a second would repeat the names.
    form->rows.clear();
    form->Process_messages();
    EXPECT_EQ(form->rows, "x y z ");
}

TEST_F(Tree, ClearForgetsTheSelection) {
    tree->Add_node(Str("old"), -1, 0);
    const int64_t second = tree->Add_node(Str("old 2"), -1, 0);
    tree->Set_selected_node(second);
    tree->Clear();
    EXPECT_EQ(tree->Selected_node, 0);
    EXPECT_EQ(tree->Line_count(), 0);
    // Two nodes are needed so that the second lands on the index that was selected before Clear.
    tree->Add_node(Str("new"), -1, 0);
    const int64_t again = tree->Add_node(Str("new 2"), -1, 0);
    EXPECT_EQ(again, second);  // the same index comes back ...
    EXPECT_NE(tree->Selected_node, again);  // ... unselected
}

TEST_F(Tree, ChainThreeHundredLevelsDeepPaints) {
    int64_t n = tree->Add_node(Str("0"), -1, -1);
    for (int i = 1; i < 300; ++i) n = tree->Add_node(Str(std::to_string(i)), -1, n);
    // Expanding the deepest node opens all its ancestors, which gives the 300 lines.
    tree->Expand_node(n);
    tree->Set_selected_node(n);
    tree->Set_first_visible_line(295);
    form->Process_messages();
    EXPECT_EQ(tree->Line_count(), 300);
    EXPECT_EQ(tree->Current_line(), 299);
    // The 295 asked for is cut to 300 - 10 = 290, the last position that still fills the ten
    // visible lines.
    EXPECT_EQ(tree->First_visible_line(), 290);
    EXPECT_FALSE(tree->Painting);
}
