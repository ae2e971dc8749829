// The drawing bridge on bitmaps: units, the pixel rules of the shapes, clips
// and origins, colours, direct pixel access and the bitmap table.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/native/qx9_drawing.h"
#include "gui/native/qx9_form.h"
#include "tests/gui/native/drawing_clients.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kBlue = 0xFF0000FF;
// Canvas colours hold blue in the high byte and red in the low one, while pixels read back are
// alpha, red, green, blue. Red is therefore 0x0000FF going in and 0xFFFF0000 coming out.
constexpr int64_t kRed_bgr = 0x0000FF, kBlue_bgr = 0xFF0000;

// A white 24-bit bitmap with a pixel canvas on it.
struct Drawing : ::testing::Test {
    Test_bitmap bmp{20, 20};
    Test_canvas canvas;
    void SetUp() override {
        bmp.Create(24);
        canvas.st.target = bmp.handle;
        // Unit 1 is pixels, so the coordinates in the tests are device pixels as long as no origin
        // or transform is set.
        canvas.st.unit = 1;
        canvas.st.stroke_color = kRed_bgr;
        canvas.st.fill_color = kBlue_bgr;
    }
    uint32_t At(int x, int y) const { return C_QX9_drawing::Bitmap_pixel(bmp.handle, x, y); }
    // Counts what differs from the white a new bitmap starts with, so anything drawn in white
    // would go unnoticed.
    int Painted() const {
        int n = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) n += At(x, y) != kWhite;
        return n;
    }
};

}  // namespace

// The rows show unit 0 as points, 1 as pixels, 2 as inches and 3 as centimetres. Pixels are
// truncated, the others rounded: 10 points are 13.33 pixels and give 13, a centimetre is 37.8 and
// gives 38. Infinite values and unknown units give 0.
TEST(Drawing_units, Lengths_convert_by_unit_at_96_dpi) {
    struct Row {
        const char* name;
        double value;
        int32_t unit;
        int64_t pixels;
    } rows[] = {
        {"pixels truncate", 2.9, 1, 2},
        {"ten points", 10, 0, 13},
        {"half even rounds down", 1.5 * 72 / 96, 0, 2},  // 1.5 px -> 2 (nearest even)
        {"half even rounds up", 2.5 * 72 / 96, 0, 2},    // 2.5 px -> 2
        {"an inch", 1, 2, 96},
        {"a centimetre", 1, 3, 38},
        {"plus infinity", INFINITY, 0, 0},
        {"minus infinity", -INFINITY, 1, 0},
        {"unknown unit", 10, 7, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(C_QX9_drawing::To_pixels(r.value, r.unit, 96), r.pixels) << r.name;
    // 13 * 72 / 96 is 9.75, not the 10 points that gave 13 pixels above: a round trip does not
    // restore the length.
    EXPECT_DOUBLE_EQ(C_QX9_drawing::From_pixels(13, 0, 96), 9.75);
}

TEST_F(Drawing, Rectangle_outline_goes_over_the_fill_and_off_fills_only) {
    C_QX9_drawing::Rectangle(canvas, 2, 2, 5, 5);  // edges 2..6
    EXPECT_EQ(At(2, 2), kRed);
    EXPECT_EQ(At(6, 6), kRed);
    EXPECT_EQ(At(4, 4), kBlue);
    EXPECT_EQ(At(7, 7), kWhite);
    // The value 1 turns the outline off. The fill then also takes the border pixels, here 10 to
    // 14.
    canvas.st.outline = 1;
    C_QX9_drawing::Rectangle(canvas, 10, 10, 5, 5);
    EXPECT_EQ(At(10, 10), kBlue);
    EXPECT_EQ(At(14, 14), kBlue);
    EXPECT_EQ(At(15, 15), kWhite);
}

TEST_F(Drawing, Each_edge_is_converted_on_its_own) {
    // 0.6 + 0.6 truncates to 1 as one edge, where 0 + 0 would give an empty rectangle.
    C_QX9_drawing::Fill_rect(canvas, 0.6, 0.6, 0.6, 0.6);
    EXPECT_EQ(At(0, 0), kBlue);
    EXPECT_EQ(Painted(), 1);
}

TEST_F(Drawing, Line_leaves_its_end_pixel_unset) {
    C_QX9_drawing::Line(canvas, 1, 1, 6, 1);
    for (int x = 1; x <= 5; ++x) EXPECT_EQ(At(x, 1), kRed) << x;
    EXPECT_EQ(At(6, 1), kWhite);
}

// From 0 with width 10 the outline reaches pixel 10, where a rectangle of the same size would end
// at 9.
TEST_F(Drawing, Ellipse_reaches_one_pixel_past_its_edges) {
    C_QX9_drawing::Ellipse(canvas, 0, 0, 10, 10);
    EXPECT_EQ(At(10, 5), kRed);  // right edge 10 is drawn
    EXPECT_EQ(At(5, 10), kRed);
    EXPECT_EQ(At(5, 5), kBlue);
    EXPECT_EQ(At(11, 5), kWhite);
}

// Angles run clockwise on the screen, from 0 at three o'clock.
TEST_F(Drawing, Arc_from_0_to_90_degrees_is_the_quarter_from_three_to_six_oclock) {
    C_QX9_drawing::Arc(canvas, 0, 0, 19, 19, 0, 90, false);
    EXPECT_EQ(At(18, 9), kRed);   // 3 o'clock
    EXPECT_EQ(At(9, 18), kRed);   // 6 o'clock
    EXPECT_EQ(At(9, 0), kWhite);  // 12 o'clock
    EXPECT_EQ(At(0, 9), kWhite);  // 9 o'clock
    // The circle's centre lies near 9.5, so pixels with both coordinates from 9 up form the lower
    // right quarter. A quarter of a circle of radius 9 is about 14 pixels long, hence the bound of
    // 10 below.
    int lower_right = 0, elsewhere = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (At(x, y) != kWhite) (x >= 9 && y >= 9 ? lower_right : elsewhere)++;
    EXPECT_GT(lower_right, 10);
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(Drawing, Polygon_of_one_point_sets_that_pixel_and_none_draws_nothing) {
    canvas.st.outline = 1;  // the pixel takes the pen colour even without an outline
    C_QX9_drawing::Polygon(canvas, DynAReal_from_list(nullptr, {4}), DynAReal_from_list(nullptr, {7}), true);
    EXPECT_EQ(At(4, 7), kRed);
    EXPECT_EQ(Painted(), 1);
    C_QX9_drawing::Polygon(canvas, DynAReal_from_list(nullptr, {}), DynAReal_from_list(nullptr, {}), true);
    EXPECT_EQ(Painted(), 1);
}

TEST_F(Drawing, Closed_polygon_is_filled_open_one_is_a_line) {
    // The four corners do not repeat the first one; the closed form joins the last back to it.
    C_QX9_drawing::Polygon(canvas, DynAReal_from_list(nullptr, {2, 12, 12, 2}), DynAReal_from_list(nullptr, {2, 2, 12, 12}), true);
    EXPECT_EQ(At(7, 7), kBlue);
    EXPECT_EQ(At(2, 2), kRed);
    C_QX9_drawing::Polygon(canvas, DynAReal_from_list(nullptr, {15, 19}), DynAReal_from_list(nullptr, {15, 15}), false);
    EXPECT_EQ(At(16, 15), kRed);
}

TEST_F(Drawing, Clip_moves_with_a_translated_origin) {
    C_QX9_drawing::Move_origin(canvas, 5, 5);
    // Width and height are set together, since 0 in both, as further down, means no clip. With the
    // origin at 5, 5 the clip covers device pixels 5 to 7, while the fill spans -5 to 34 and would
    // cover the whole bitmap.
    canvas.st.clip_width = canvas.st.clip_height = 3;
    C_QX9_drawing::Fill_rect(canvas, -10, -10, 40, 40);
    EXPECT_EQ(At(5, 5), kBlue);
    EXPECT_EQ(At(7, 7), kBlue);
    EXPECT_EQ(At(8, 8), kWhite);
    EXPECT_EQ(At(2, 2), kWhite);
    C_QX9_drawing::Reset_origin(canvas);
    canvas.st.clip_width = canvas.st.clip_height = 0;
    C_QX9_drawing::Fill_rect(canvas, 0, 0, 1, 1);
    EXPECT_EQ(At(0, 0), kBlue);  // origin and clip are gone
}

TEST_F(Drawing, Text_out_clips_without_the_translation) {
    canvas.st.font_name = Str("Liberation Sans");
    canvas.st.font_size = 12;
    canvas.st.unit = 1;
    C_QX9_drawing::Move_origin(canvas, 10, 0);
    // The clip covers x 0..9 on the device; the text stands at x 10 and up.
    canvas.st.clip_width = 10;
    canvas.st.clip_height = 20;
    C_QX9_drawing::Text_out(canvas, 0, 0, Str("WW"));
    // Had the clip moved with the origin, it would cover x 10 to 19 and the letters would show.
    EXPECT_EQ(Painted(), 0);
    canvas.st.clip_width = canvas.st.clip_height = 0;
    C_QX9_drawing::Text_out(canvas, 0, 0, Str("WW"));
    EXPECT_GT(Painted(), 0);
    const St_rect ext = C_QX9_drawing::Text_extent(canvas, Str("WW"));
    EXPECT_GT(ext.width, 10);
    EXPECT_GT(ext.height, 10);
}

TEST_F(Drawing, Scaled_or_rotated_canvas_keeps_the_clip_it_had) {
    canvas.st.clip_width = canvas.st.clip_height = 5;  // device 0..4
    // The empty fill paints nothing, but it makes the canvas take up its clip before the transform
    // is set. Without it there would be no earlier clip to keep.
    C_QX9_drawing::Fill_rect(canvas, 0, 0, 0, 0);
    C_QX9_drawing::Set_transform(canvas, 2, 0, 0, 2, 0, 0);
    canvas.st.clip_x = canvas.st.clip_y = 10;  // ignored while scaled
    // Doubled, the fill spans device pixels 0 to 19, so only the old clip can keep pixel 5, 5
    // white. The new clip position would have let 12, 12 turn blue.
    C_QX9_drawing::Fill_rect(canvas, 0, 0, 10, 10);
    EXPECT_EQ(At(3, 3), kBlue);
    EXPECT_EQ(At(12, 12), kWhite);
    EXPECT_EQ(At(5, 5), kWhite);
}

TEST_F(Drawing, Canvas_without_a_bitmap_draws_nothing) {
    // Its state is left at the defaults, so its target is the default handle, which stands for no
    // bitmap of the test's own.
    Test_canvas none;
    C_QX9_drawing::Fill_rect(none, 0, 0, 10, 10);
    C_QX9_drawing::Text_out(none, 0, 0, Str("x"));
    C_QX9_drawing::Draw_bitmap(bmp.handle, none, 0, 0, 20, 20);
    EXPECT_EQ(C_QX9_drawing::Bitmap_width(Bitmap_id()), 1);  // the placeholder
    Test_canvas freed;
    // A handle far above any the tests are given; drawing to it must be ignored just like drawing
    // to the default one.
    freed.st.target = Bitmap_id(1 << 20);
    C_QX9_drawing::Fill_rect(freed, 0, 0, 10, 10);
    EXPECT_EQ(Painted(), 0);
}

TEST_F(Drawing, Draw_bitmap_copies_at_its_size_and_stretches_otherwise) {
    Test_bitmap src(2, 2);
    src.Create(32);
    Test_canvas on_src;
    on_src.st.target = src.handle;
    on_src.st.unit = 1;
    on_src.st.fill_color = kRed_bgr;
    C_QX9_drawing::Fill_rect(on_src, 0, 0, 2, 2);
    C_QX9_drawing::Draw_bitmap(src.handle, canvas, 3, 3, 2, 2);
    EXPECT_EQ(At(3, 3), kRed);
    EXPECT_EQ(At(4, 4), kRed);
    EXPECT_EQ(At(5, 5), kWhite);
    // The 2 x 2 source is stretched over 6 x 6 pixels, 10 to 15 in each direction.
    C_QX9_drawing::Draw_bitmap(src.handle, canvas, 10, 10, 6, 6);
    EXPECT_EQ(At(15, 15), kRed);
    EXPECT_EQ(At(16, 16), kWhite);
    // The source's own transform does not move what is read from it.
    C_QX9_drawing::Set_transform(on_src, 0, 1, -1, 0, 7, 7);
    C_QX9_drawing::Draw_bitmap(src.handle, canvas, 0, 0, 2, 2);
    EXPECT_EQ(At(0, 0), kRed);
    EXPECT_EQ(At(1, 1), kRed);
}

TEST(Drawing_colors, System_color_outside_the_table_is_the_active_caption) {
    EXPECT_EQ(C_QX9_drawing::System_color(25), C_QX9_drawing::System_color(0));
    EXPECT_EQ(C_QX9_drawing::System_color(-1), C_QX9_drawing::System_color(0));
    EXPECT_EQ(C_QX9_drawing::System_color(13), C_QX9_drawing::System_color(1));
    EXPECT_EQ(C_QX9_drawing::System_color(8), C_QX9_drawing::System_color(22));
    // The loop takes in -1 and 25, the outside indexes tested above. The top byte is 0 here,
    // unlike the 0xFF of pixels read from a bitmap.
    for (int i = -1; i < 26; ++i) EXPECT_EQ(C_QX9_drawing::System_color(i) >> 24, 0) << i;  // alpha 0
}

TEST(Drawing_colors, Hsl_both_ways) {
    struct Row {
        const char* name;
        int64_t rgb;
        double h, s, l;
    } rows[] = {
        {"red", 0x0000FF, 0, 1, 0.5},
        {"green", 0x00FF00, 120, 1, 0.5},
        {"blue", 0xFF0000, 240, 1, 0.5},
        {"grey", 0x808080, 0, 0, 128 / 255.0},
        {"black", 0, 0, 0, 0},
        {"white", 0xFFFFFF, 0, 0, 1},
    };
    // Hue is in degrees, saturation and lightness run from 0 to 1. Greys have no hue of their own
    // and must give 0, and each colour must survive the way back exactly.
    for (const Row& r : rows) {
        const St_hsl h = C_QX9_drawing::Rgb_to_hsl(r.rgb);
        EXPECT_NEAR(h.hue, r.h, 1e-9) << r.name;
        EXPECT_NEAR(h.saturation, r.s, 1e-9) << r.name;
        EXPECT_NEAR(h.lightness, r.l, 1e-9) << r.name;
        EXPECT_EQ(C_QX9_drawing::Hsl_to_rgb(h), r.rgb) << r.name;
    }
    // Red and blue are both at the maximum and green is 0, so the hue counted from red is -60,
    // which wraps to 300.
    EXPECT_NEAR(C_QX9_drawing::Rgb_to_hsl(0xFF00FF).hue, 300, 1e-9);  // magenta: the wrapped negative hue
}

// The modulus comes first. The result lies from 0 up to but not including it, also for negative
// values, where fmod would keep the sign and give -30 instead of 330.
TEST(Drawing_colors, Real_mod_reduces_into_the_modulus) {
    EXPECT_DOUBLE_EQ(C_QX9_drawing::Real_mod(360, -30), 330);
    EXPECT_DOUBLE_EQ(C_QX9_drawing::Real_mod(360, 720), 0);
    EXPECT_DOUBLE_EQ(C_QX9_drawing::Real_mod(360, 45.5), 45.5);
    EXPECT_DOUBLE_EQ(C_QX9_drawing::Real_mod(360, -360), 0);
}

TEST(Drawing_bitmaps, Direct_access_keeps_the_depth_without_row_padding) {
    Test_bitmap b24(10, 3);
    b24.Create(24);
    Test_canvas c;
    c.st.target = b24.handle;
    c.st.unit = 1;
    c.st.fill_color = kRed_bgr;
    C_QX9_drawing::Fill_rect(c, 0, 0, 1, 1);
    // The pixels are copied into b24.bytes: 10 pixels of 3 bytes make 30 per line, 90 for three
    // lines. Rows padded to 4 bytes would take 32 each.
    C_QX9_drawing::Lock_pixels(b24, true, 0, 3);
    EXPECT_EQ(b24.bytes.Count(), 90);
    EXPECT_EQ(b24.bytes_per_line, 30);
    EXPECT_EQ(b24.bytes[0], 0x00);  // blue, green, red
    EXPECT_EQ(b24.bytes[2], 0xFF);
    EXPECT_EQ(b24.bytes[3], 0xFF);  // the next pixel is white
    // A write reaches the raster on unlock, and only with the flag.
    b24.bytes.Set(30, 0x00);
    b24.bytes.Set(31, 0x00);
    C_QX9_drawing::Unlock_pixels(b24, false);
    EXPECT_EQ(C_QX9_drawing::Bitmap_pixel(b24.handle, 0, 1), kWhite);
    // The first unlock left the edited bytes in place, so this one can still write them without a
    // new lock.
    C_QX9_drawing::Unlock_pixels(b24, true);
    EXPECT_EQ(C_QX9_drawing::Bitmap_pixel(b24.handle, 0, 1), kRed);

    Test_bitmap b32(3, 2);
    b32.Create(32);
    // Four bytes a pixel give 12 per line and 24 in all, the alpha byte last in each pixel.
    C_QX9_drawing::Lock_pixels(b32, true, 0, 2);
    EXPECT_EQ(b32.bytes.Count(), 24);
    EXPECT_EQ(b32.bytes_per_line, 12);
    EXPECT_EQ(b32.bytes[3], 0xFF);  // alpha
}

TEST(Drawing_bitmaps, A_freed_slot_is_taken_again_lowest_first) {
    Test_bitmap a(1, 1), b(1, 1), c(1, 1), d(1, 1);
    a.Create(24);
    b.Create(24);
    c.Create(24);
    // Noted before the bitmaps are freed, because Free resets the handle in the object.
    const Bitmap_id ha = a.handle, hb = b.handle;
    EXPECT_GE(ha.Value(), 1);
    // Freed in this order, a's slot is both the lower and the later one; handing out slots must
    // give d that one and not b's.
    b.Free();
    a.Free();
    d.Create(24);
    EXPECT_EQ(d.handle, ha);
    EXPECT_NE(hb, ha);
    C_QX9_drawing::Resize_bitmap(Bitmap_id(), 50, 50);  // the placeholder stays 1 x 1
    EXPECT_EQ(C_QX9_drawing::Bitmap_width(Bitmap_id()), 1);
    C_QX9_drawing::Resize_bitmap(d.handle, 5, 4);
    EXPECT_EQ(C_QX9_drawing::Bitmap_width(d.handle), 5);
    EXPECT_EQ(C_QX9_drawing::Bitmap_height(d.handle), 4);
}

TEST(Drawing_bitmaps, First_bitmap_in_an_empty_table_gets_handle_1) {
    // Every other test frees its bitmaps; when this one runs alone or first, slot 1 is free.
    Test_bitmap a(1, 1);
    a.Create(24);
    // Constructing b takes no slot; only Create does, and by then a has given slot 1 back.
    Test_bitmap b(1, 1);
    a.Free();
    b.Create(24);
    EXPECT_EQ(b.handle, Bitmap_id(1));
}
