// The paint box on an offscreen form: the dirty rectangle and the repaint
// flags, content size and scrolling, the paint protocol and the off-screen
// bitmap's size.
#include <gtest/gtest.h>

#include "draw/paint_lines.h"
#include "gui/native/drawing_probes.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/testing/synthetic_input.h"
#include "tests/draw/paint_form.h"

KX_DEFINE(Paint_form)

namespace {

std::tuple<double, double, double, double> Fields(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

class Paintbox : public ::testing::Test, public Form_fixture {};

TEST_F(Paintbox, Invalidations_merge_until_the_next_paint) {
    const Ref<C_Paintbox> b = Sized(C_Paintbox::Create_in_form(form, Str("P"), Str("")), 200, 150);
    EXPECT_FALSE(b->Repaint_requested);
    const int painted = form->paints;
    b->Invalidate_rect(Rect_make(10, 10, 5, 5));
    b->Invalidate_rect(Rect_make(30, 0, 5, 5));
    EXPECT_EQ(Fields(b->Dirty_rect()), Fields(Rect_make(10, 0, 25, 15)));
    EXPECT_TRUE(b->Repaint_requested);
    b->Invalidate();
    b->Invalidate_rect(Rect_make(-50, -50, 5, 5));  // a whole repaint is pending: no growth
    EXPECT_EQ(Fields(b->Dirty_rect()), Fields(Rect_make(0, 0, 1000000, 1000000)));
    form->Process_messages();
    EXPECT_EQ(form->paints, painted + 1);  // any number of invalidations cost one paint
    EXPECT_FALSE(b->Repaint_requested);
    EXPECT_FALSE(b->Whole_repaint_pending);
    EXPECT_EQ(Fields(b->Dirty_rect()), Fields(Rect_empty()));
    EXPECT_TRUE(b->Canvas.Is_null());
}

TEST_F(Paintbox, Expose_without_invalidation_only_shows_the_bitmap) {
    const Ref<C_Paintbox> b = Sized(C_Paintbox::Create_in_form(form, Str("P"), Str("")), 200, 150);
    b->Set_back_color(Color_value(0xFF0000FF));
    form->Process_messages();
    EXPECT_EQ(C_QX9_drawing::Bitmap_pixel(b->Bitmap->Native_bitmap_id, 5, 5) & 0xFFFFFF, 0xFF0000u);
    const int painted = form->paints;
    const Ref<C_Bitmap> kept = b->Bitmap;
    b->Refresh();
    form->Process_messages();
    EXPECT_EQ(form->paints, painted);       // shown again, not redrawn
    EXPECT_EQ(b->Bitmap.Get(), kept.Get());  // a box without margins keeps a bitmap that fits
    // A refresh does not swallow a real invalidation that follows it.
    b->Refresh();
    b->Invalidate();
    form->Process_messages();
    EXPECT_EQ(form->paints, painted + 1);
}

TEST_F(Paintbox, Background_is_the_box_colour_else_the_form_colour_on_a_new_bitmap) {
    form->Set_colors(Color_value(0xFF000000), Color_value(0xFF00FF00));
    const Ref<C_Paintbox> b = Sized(C_Paintbox::Create_in_form(form, Str("P"), Str("")), 100, 80);
    b->Invalidate();
    form->Process_messages();
    auto at = [&](int64_t x, int64_t y) { return C_QX9_drawing::Bitmap_pixel(b->Bitmap->Native_bitmap_id, x, y) & 0xFFFFFF; };
    EXPECT_EQ(at(3, 3), 0x00FF00u);
    // The form paints a corner; a later repaint on the same bitmap clears nothing without a box colour.
    form->painter = [](C_Paintbox& box) {
        box.Canvas->Fill_color = Color_value(0xFF0000FF);
        box.Canvas->Rectangle(Rect_make(0, 0, 5, 5));
        box.Canvas->Fill_color = Color_value(0xFF00FF00);
    };
    b->Invalidate();
    form->Process_messages();
    form->painter = nullptr;
    b->Invalidate();
    form->Process_messages();
    EXPECT_EQ(at(3, 3), 0xFF0000u);
    b->Set_back_color(Color_value(0xFFFF0000));
    form->Process_messages();
    EXPECT_EQ(at(3, 3), 0x0000FFu);
}

TEST_F(Paintbox, Moves_with_a_button_down_stop_at_a_box_waiting_for_its_repaint) {
    const Ref<C_Paintbox> b = Sized(C_Paintbox::Create_in_form(form, Str("P"), Str("")), 100, 80);
    Input_mouse(form->native_handle, b->native_handle, kInput_down, 10, 10, 1);
    Input_mouse(form->native_handle, b->native_handle, kInput_move, 12, 10, 1);
    EXPECT_EQ(form->moves, 1);
    b->Invalidate();
    Input_mouse(form->native_handle, b->native_handle, kInput_move, 14, 10, 1);
    EXPECT_EQ(form->moves, 1);  // handled by the box
    form->Process_messages();   // painted: moves reach the form again
    Input_mouse(form->native_handle, b->native_handle, kInput_move, 16, 10, 1);
    EXPECT_EQ(form->moves, 2);
    Input_mouse(form->native_handle, b->native_handle, kInput_up, 16, 10, 1);
}

TEST_F(Paintbox, Content_size_and_clamped_scrolling) {
    const Ref<C_Paintbox> b = Sized(C_Paintbox::Create_in_form(form, Str("P"), Str("V")), 200, 300);
    const double area = b->Paint_area_size(Str("v"));
    EXPECT_NEAR(area, 300, 1);
    b->Set_content_size(640, 1000);
    b->Set_content_size(0, 500);
    EXPECT_EQ(b->Content_width, 640);
    EXPECT_EQ(b->Content_height, 500);
    b->Set_content_size(-1, 1000);
    struct {
        double asked, expected;
    } const cases[] = {{900, 1000 - area}, {-5, 0}, {123.4, 123.4}};
    for (const auto& c : cases) {
        b->Scroll_to(Point_make(0, c.asked));
        EXPECT_DOUBLE_EQ(b->Scroll_y, c.expected) << c.asked;
    }
    // The bar holds whole pixels; the visible top keeps the exact position.
    EXPECT_DOUBLE_EQ(b->Visible_rect().y, 123.4);
    EXPECT_NEAR(C_QX9_drawing::Scroll_position(b->native_handle, Str("v")), 123.4, 1);
    b->Set_content_size(100, area / 2 + 1);  // content smaller than the area
    b->Scroll_to(Point_make(50, 80));
    EXPECT_EQ(std::make_pair(b->Scroll_x, b->Scroll_y), std::make_pair(0.0, 0.0));
    EXPECT_EQ(b->Paint_area_size(Str("x")), 0);
}

TEST_F(Paintbox, Options_give_the_scroll_bars) {
    const Ref<C_Paintbox> both = Sized(C_Paintbox::Create_in_form(form, Str("A"), Str("vH")), 200, 150);
    const Ref<C_Paintbox> none = Sized(C_Paintbox::Create_in_form(form, Str("B"), Str("")), 200, 150);
    EXPECT_TRUE(both->Vertical_bar && both->Horizontal_bar);
    EXPECT_LT(both->Client_width(), 199);
    EXPECT_LT(both->Client_height(), 149);
    EXPECT_FALSE(none->Vertical_bar || none->Horizontal_bar);
    EXPECT_NEAR(none->Client_width(), 200, 1);
    EXPECT_TRUE(none->Checkable);  // paint boxes keep a checked state
    none->Set_checked(true);
    EXPECT_TRUE(none->Checked_state);
    none->Set_cursor(C_Paintbox::HAND);
    none->Set_cursor(20);  // stored; the panel keeps its cursor
    EXPECT_EQ(none->Cursor_kind, 20);
}

TEST_F(Paintbox, Line_list_bitmap_has_its_margins) {
    // 75 points are 100 pixels at 96 dpi.
    const Ref<C_Paint_lines> l = Sized(C_Paint_lines::Create_in_form(form, Str("L"), Str("")), 75, 75);
    double width_while_painting = 0;
    form->painter = [&](C_Paintbox& b) { width_while_painting = b.Get_width(); };
    l->Invalidate();
    form->Process_messages();
    EXPECT_EQ(std::make_pair(l->Bitmap->Width, l->Bitmap->Height), std::make_pair(int64_t{120}, int64_t{120}));
    EXPECT_DOUBLE_EQ(width_while_painting, 90);
    EXPECT_NEAR(l->Get_width(), 75, 0.5);  // outside a paint: the control's own
    // A little larger stays within the margin: the same bitmap.
    const Ref<C_Bitmap> kept = l->Bitmap;
    Sized(l, 80, 80);
    l->Invalidate();
    form->Process_messages();
    EXPECT_EQ(l->Bitmap.Get(), kept.Get());
}

}  // namespace
