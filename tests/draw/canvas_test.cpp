// Canvas drawing checked pixel by pixel at the offscreen screen's 96 dpi,
// fonts, bitmap sizes and depths, loading and unit conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "base/streams/memory_stream.h"
#include "draw/bitmap.h"
#include "gui/native/drawing_probes.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/drawing_testing.h"
#include "tests/common/temp_dir.h"

namespace {

// Colours in the order Pixel returns, with red in the highest byte. Canvas colours run the other
// way, alpha first and red in the lowest byte, so a fill of 0xFF0000FF is compared with kRed and
// one of 0xFF00FF00 with kGreen.
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00;

// A pixel as 0xRRGGBB.
uint32_t Pixel(const Ref<C_Bitmap>& b, int64_t x, int64_t y) {
    // The mask drops the top byte, so a comparison with the constants above depends on the colour
    // alone, at 32 bits as well as at 24.
    return C_QX9_drawing::Bitmap_pixel(b->Native_bitmap_id, x, y) & 0xFFFFFF;
}

// The pixels that are not white: their count and bounding box.
struct Ink {
    // The limits start inverted, so the first differing pixel replaces all four. With nothing
    // found, count stays 0 and the box keeps these start values, so it means something only when
    // count is above 0.
    int64_t count = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
// Scans the whole bitmap for pixels that differ from the background. Passing a drawn colour as the
// background turns the count round: bitmap area minus count is then the number of pixels in
// exactly that colour.
Ink Ink_of(const Ref<C_Bitmap>& b, uint32_t background = kWhite) {
    Ink k;
    for (int64_t y = 0; y < b->Height; ++y)
        for (int64_t x = 0; x < b->Width; ++x) {
            if (Pixel(b, x, y) == background) continue;
            ++k.count;
            k.left = std::min(k.left, x);
            k.top = std::min(k.top, y);
            k.right = std::max(k.right, x);
            k.bottom = std::max(k.bottom, y);
        }
    return k;
}

// Gives each test its own white 40 x 30 bitmap and the canvas that draws into it, so settings left
// on a canvas don't reach the next test.
class Canvas : public ::testing::Test {
protected:
    void SetUp() override {
        // The pixel positions below hold at 96 dpi only, where a point is 4/3 of a pixel. A fatal
        // failure here keeps the test body from running at all.
        ASSERT_DOUBLE_EQ(C_QX9_form::Screen_dpi(), 96);
        bmp = C_Bitmap::Create_sized(40, 30, 24);
        c = bmp->Canvas();
        // Clear paints with the fill colour, white on a new canvas, so Ink_of counts 0 until a
        // test draws.
        c->Clear();
    }
    Ref<C_Bitmap> bmp;
    Ref<C_Canvas> c;
};

TEST_F(Canvas, New_canvas_draws_in_points_with_black_pen_white_fill_and_arial) {
    // This is 0xFF000000, opaque black, read as a signed 32-bit number; the -1 of the fill is
    // 0xFFFFFFFF, opaque white.
    EXPECT_EQ(c->Pen_color, -16777216);
    EXPECT_EQ(c->Fill_color, -1);
    EXPECT_EQ(c->Pen_width, 1.0);
    EXPECT_EQ(c->Unit, POINTS);
    EXPECT_EQ(c->Font->Name, "Arial");
    EXPECT_EQ(c->Font->Size, 10);
    EXPECT_EQ(c->Font->Style(), "");
    EXPECT_EQ(bmp->Canvas().Get(), c.Get());  // made once and kept
    EXPECT_EQ(c->Bitmap.Lock().Get(), bmp.Get());
}

TEST_F(Canvas, Rectangle_covers_one_more_pixel_each_way_framed_by_the_pen) {
    c->Unit = PIXELS;
    c->Fill_color = Color_value(0xFF0000FF);
    // Columns run from 2 to 2 + 5 = 7 and rows from 3 to 3 + 4 = 7, both ends included, which
    // makes 6 x 5 = 30 pixels. The black frame lies inside that area and doesn't widen it.
    c->Rectangle(Rect_make(2, 3, 5, 4));
    const Ink k = Ink_of(bmp);
    EXPECT_EQ(k.count, 6 * 5);
    EXPECT_EQ(std::make_tuple(k.left, k.top, k.right, k.bottom), std::make_tuple(2, 3, 7, 7));
    EXPECT_EQ(Pixel(bmp, 2, 3), kBlack);
    EXPECT_EQ(Pixel(bmp, 7, 7), kBlack);
    EXPECT_EQ(Pixel(bmp, 4, 5), kRed);

    // The fill colour is still red, so this paints the whole bitmap red. A frame drawn by mistake
    // would then show as a black pixel at (2, 3), and a fill drawn by mistake further down as a
    // green one at (4, 5).
    c->Clear();
    c->Pen_style = CLEAR_PEN;
    c->Rectangle(Rect_make(2, 3, 5, 4));
    EXPECT_EQ(Pixel(bmp, 2, 3), kRed);  // no frame
    c->Fill_style = CLEAR_BRUSH;
    c->Fill_color = Color_value(0xFF00FF00);
    c->Rectangle(Rect_make(2, 3, 5, 4));
    EXPECT_EQ(Pixel(bmp, 4, 5), kRed);  // neither fill nor frame
}

TEST_F(Canvas, Hatched_fill_leaves_the_background_between_its_lines) {
    c->Unit = PIXELS;
    c->Pen_style = CLEAR_PEN;
    c->Fill_color = Color_value(0xFF0000FF);
    c->Fill_style = CROSS;
    c->Rectangle(Rect_make(0, 0, 29, 29));
    // Ink_of counts here what is not red, so the difference is the number of red pixels. The
    // rectangle covers 30 x 30 = 900 of them, and staying under 450 shows that the hatch is not a
    // solid fill.
    const int64_t red = bmp->Width * bmp->Height - Ink_of(bmp, kRed).count;
    EXPECT_GT(red, 30);         // the lines
    EXPECT_LT(red, 30 * 30 / 2);  // and the gaps between them
}

TEST_F(Canvas, Clear_in_inches_fills_all_and_keeps_unit_and_pen) {
    c->Unit = INCHES;
    c->Pen_color = Color_value(0xFF0000FF);
    c->Fill_color = Color_value(0xFF00FF00);
    // The 40 x 30 bitmap is less than half an inch each way, yet every pixel must turn green
    // whatever the unit. The red pen would be noticed if Clear drew a frame.
    c->Clear();
    EXPECT_EQ(Ink_of(bmp, kGreen).count, 0);
    EXPECT_EQ(c->Unit, INCHES);
    EXPECT_EQ(c->Pen_color, Color_value(0xFF0000FF));
}

TEST_F(Canvas, Text_in_the_pen_colour_without_fill_behind) {
    c->Unit = PIXELS;
    c->Pen_color = Color_value(0xFF0000FF);
    c->Fill_color = Color_value(0xFF00FF00);
    c->Text_out(Point_make(2, 2), Str("Wg"));
    int64_t red = 0, green = 0;
    for (int64_t y = 0; y < bmp->Height; ++y)
        for (int64_t x = 0; x < bmp->Width; ++x) {
            const uint32_t p = Pixel(bmp, x, y);
            // An edge pixel half red and half white is about (255, 128, 128): 255 is above 128 +
            // 64, so it counts. White has equal channels and fails both this test and the next.
            if (((p >> 16) & 0xFF) > ((p >> 8) & 0xFF) + 64) ++red;  // smoothed glyph edges stay red
            if (((p >> 8) & 0xFF) > ((p >> 16) & 0xFF)) ++green;  // any fill would show as green
        }
    EXPECT_GT(red, 20);
    EXPECT_EQ(green, 0);
    const Rect e = c->Text_extent(Str("Wg"));
    EXPECT_EQ(std::make_pair(e.x, e.y), std::make_pair(0.0, 0.0));
    EXPECT_GT(e.width, 5);
    EXPECT_GT(e.height, 5);
    EXPECT_EQ(c->Text_extent(Str("")).width, 0);
    // Empty text must leave the bitmap as it was, so the ink is counted before and after the call.
    const Ink before = Ink_of(bmp);
    c->Text_out(Point_make(20, 2), Str(""));
    EXPECT_EQ(Ink_of(bmp).count, before.count);
}

TEST_F(Canvas, Move_origin_adds_up_and_reset_undoes_it) {
    c->Unit = PIXELS;
    c->Move_origin(10, 0);
    c->Move_origin(10, 0);
    // The two moves add up to 20, so the line from x = 0 starts at pixel 20. If the second move
    // replaced the first, it would cover 10 to 13 and pixel 20 would stay white.
    c->Line(Point_make(0, 5), Point_make(3, 5));
    EXPECT_EQ(Pixel(bmp, 20, 5), kBlack);
    EXPECT_EQ(Pixel(bmp, 0, 5), kWhite);
    // A bitmap lands where it is asked, whatever the origin.
    const Ref<C_Bitmap> dot = C_Bitmap::Create_sized(1, 1, 24);
    dot->Canvas()->Fill_color = Color_value(0xFF0000FF);
    dot->Canvas()->Clear();
    // The origin is still moved by 20 here; had Draw_at followed it, the dot would be at x = 21.
    dot->Draw_at(c, Point_make(1, 20));
    EXPECT_EQ(Pixel(bmp, 1, 20), kRed);
    c->Reset_origin();
    c->Line(Point_make(0, 8), Point_make(3, 8));
    EXPECT_EQ(Pixel(bmp, 0, 8), kBlack);
}

TEST_F(Canvas, Polygon_needs_two_points) {
    c->Unit = PIXELS;
    DynARec<Point> pts;
    pts.Append(Point_make(5, 5));
    // One point draws nothing, even with the fill asked for. The second point gives the pen a line
    // along row 5, which passes pixel 6.
    c->Polygon(pts, true);
    EXPECT_EQ(Ink_of(bmp).count, 0);
    pts.Append(Point_make(9, 5));
    c->Polygon(pts, false);
    EXPECT_EQ(Pixel(bmp, 6, 5), kBlack);
}

TEST_F(Canvas, Points_convert_by_rounding_at_96_dpi) {
    // 6 points are 8 pixels; the rectangle (6, 6, 3, 3) + 1 unit runs to pixel 13 - 1.
    c->Fill_color = Color_value(0xFF000000);
    // The far edge is 6 + 3 + 1 = 10 points, or 13.33 pixels, rounded to 13. That edge is
    // exclusive, so the last pixel drawn is 12.
    c->Rectangle(Rect_make(6, 6, 3, 3));
    const Ink k = Ink_of(bmp);
    EXPECT_EQ(std::make_tuple(k.left, k.top, k.right, k.bottom), std::make_tuple(8, 8, 12, 12));
}

// Draws a sheet of shapes to be looked at; the only thing checked is that the PNG could be
// written. Positions are in points, so the 360 pixels of width are 270 points, and the star
// reaches about 269.
TEST(Canvas_render, Shapes_hatches_and_text) {
    const Ref<C_Bitmap> b = C_Bitmap::Create_sized(360, 170, 24);
    const Ref<C_Canvas> c = b->Canvas();
    c->Fill_color = Color_value(0xFFF8F4F0);
    c->Clear();
    const int64_t fills[] = {Color_value(0xFF3040D0), Color_value(0xFF40A040), Color_value(0xFFD08030)};
    c->Fill_color = fills[0];
    c->Rectangle(Rect_make(8, 8, 50, 30));
    c->Fill_color = fills[1];
    c->Ellipse(Rect_make(68, 8, 50, 30));
    c->Fill_color = fills[2];
    c->Arc(Rect_make(128, 8, 40, 40), Point_make(0, 270), true);
    c->Pen_width = 2;
    c->Arc(Rect_make(178, 8, 40, 40), Point_make(90, 0), false);
    c->Pen_width = 1;
    DynARec<Point> star;
    for (int i = 0; i < 5; ++i) {
        // Steps of 144 degrees go to every second corner of a pentagon, which makes the outline
        // cross itself into a star. Since y grows downwards, -90 degrees puts the first corner at
        // the top.
        const double a = (i * 144 - 90) * 3.14159265 / 180;
        star.Append(Point_make(250 + 20 * std::cos(a), 28 + 20 * std::sin(a)));
    }
    c->Fill_color = fills[0];
    c->Polygon(star, true);
    // Counting from HORIZONTAL to DIAGONAL_CROSS relies on the hatch styles having consecutive
    // values. Each box is 36 points wide and starts 44 after the last, leaving a gap of 8.
    for (int64_t style = HORIZONTAL; style <= DIAGONAL_CROSS; ++style) {
        c->Fill_style = style;
        c->Fill_color = fills[style % 3];
        c->Rectangle(Rect_make(8 + static_cast<double>(style - HORIZONTAL) * 44, 60, 36, 24));
    }
    c->Fill_style = SOLID_BRUSH;
    c->Pen_color = Color_value(0xFF202020);
    c->Font->Set_style(Str("B"));
    c->Text_out(Point_make(8, 92), Str("Kestrel canvas: bold 10 points"));
    c->Font->Set_style(Str("IU"));
    c->Text_out(Point_make(8, 110), Str("italic, underlined"));
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(Testing_bitmap_to_png(b->Native_bitmap_id, Str(std::string(KX_RENDER_DIR) + "/canvas_shapes.png")));
}

TEST(Bitmap, Alpha_flag_draws_alpha_bytes_into_a_companion_of_a_32_bit_bitmap) {
    const Ref<C_Bitmap> b = C_Bitmap::Create_sized(20, 20, 32);
    const Ref<C_Canvas> c = b->Canvas();
    c->Unit = PIXELS;
    c->Fill_color = 0x400000FF;  // red at alpha 0x40
    c->Rectangle(Rect_make(2, 2, 5, 5));
    EXPECT_EQ(Bitmap_alpha_value(b->Native_bitmap_id, 4, 4), -1);  // none without the flag
    // The same rectangle is drawn again because the flag acts on drawing done after it is set; the
    // first one left no alpha values behind.
    c->Alpha = 1;
    c->Rectangle(Rect_make(2, 2, 5, 5));
    EXPECT_EQ(Bitmap_alpha_value(b->Native_bitmap_id, 4, 4), 0x40);
    EXPECT_EQ(Bitmap_alpha_value(b->Native_bitmap_id, 2, 2), 0xFF);  // the opaque pen's frame
    EXPECT_EQ(Bitmap_alpha_value(b->Native_bitmap_id, 12, 12), 0);
    // The pixel is full red, so the alpha of 0x40 is stored beside the picture and not blended
    // into it.
    EXPECT_EQ(Pixel(b, 4, 4), kRed);  // the picture itself as without the flag
    // Column 25 is outside the old width of 20 and starts at alpha 0, while (4, 4) lies within
    // both sizes and keeps its value.
    b->Set_size(30, 10);
    EXPECT_EQ(Bitmap_alpha_value(b->Native_bitmap_id, 25, 5), 0);  // resized with its bitmap
    EXPECT_EQ(Bitmap_alpha_value(b->Native_bitmap_id, 4, 4), 0x40);
    const Ref<C_Bitmap> rgb = C_Bitmap::Create_sized(20, 20, 24);
    rgb->Canvas()->Alpha = 1;
    rgb->Canvas()->Clear();
    EXPECT_EQ(Bitmap_alpha_value(rgb->Native_bitmap_id, 4, 4), -1);  // 24-bit: no companion
}

TEST(Bitmap, Drawn_on_a_worker_thread_without_native_fonts) {
    // An image worker may draw into its own bitmap: the text still comes out.
    int64_t inked = 0, native_font = 0;
    // The bitmap and canvas are made and released inside the thread. Only two plain numbers come
    // out, and they are read after the join, when the worker's writes are complete.
    std::thread worker([&] {
        const Ref<C_Bitmap> b = C_Bitmap::Create_sized(60, 20, 32);
        const Ref<C_Canvas> c = b->Canvas();
        c->Clear();
        c->Text_out(Point_make(1, 1), Str("Wg"));
        native_font = c->Font->Native_font.Value();
        inked = Ink_of(b).count;
    });
    worker.join();
    // No native font was made on the worker, so the ink counted next shows that drawing text
    // doesn't depend on one.
    EXPECT_EQ(native_font, -1);
    EXPECT_GT(inked, 10);
}

TEST(Bitmap, Depths_sizes_and_the_null_bitmap) {
    // Of the depths asked for, 16 and 24 are kept and 12, -1 and 33 become 32. Zero is special:
    // Bits_per_pixel stays 0 while the native bitmap has 32.
    struct {
        int64_t asked, kept, native;
    } const depths[] = {{12, 32, 32}, {16, 16, 16}, {24, 24, 24}, {0, 0, 32}, {-1, 32, 32}, {33, 32, 32}};
    for (const auto& d : depths) {
        const Ref<C_Bitmap> b = C_Bitmap::Create_sized(100, 50, d.asked);
        EXPECT_EQ(b->Bits_per_pixel, d.kept) << d.asked;
        EXPECT_EQ(C_QX9_drawing::Bitmap_depth(b->Native_bitmap_id), d.native) << d.asked;
        EXPECT_EQ(C_QX9_drawing::Bitmap_width(b->Native_bitmap_id), 100);
    }
    const Ref<C_Bitmap> b = C_Bitmap::Create_sized(100, 50, 24);
    // Sizes below 1 are raised to 1, in the object's own fields and in the native bitmap alike.
    b->Set_size(0, -5);
    EXPECT_EQ(std::make_pair(b->Width, b->Height), std::make_pair(int64_t{1}, int64_t{1}));
    EXPECT_EQ(C_QX9_drawing::Bitmap_width(b->Native_bitmap_id), 1);
    EXPECT_EQ(C_QX9_drawing::Bitmap_height(b->Native_bitmap_id), 1);

    const Temp_dir dir;
    const Ref<C_Bitmap> missing = Bitmap_load_file(Str(dir / "none.gif"));
    EXPECT_TRUE(missing.Is_null());
    // A null bitmap reference can still be read through and reports a size of 0 x 0, so the size
    // can be asked for without a null check first.
    EXPECT_EQ(missing->Width, 0);
    EXPECT_EQ(missing->Height, 0);
}

TEST(Bitmap, Loads_a_gif_stream_and_refuses_other_bytes) {
    // A 2 x 1 GIF89a: global table black/white, one image, pixels white then black.
    static const unsigned char kGif[] = {
        'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,  // screen 2x1, 2-colour table
        0, 0, 0, 0xFF, 0xFF, 0xFF,                                // black, white
        0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0,                          // image 2x1 at 0,0
        2, 2, 0x4C, 0x01, 0, 0x3B};                               // LZW min 2: clear,1,0,end
    const Temp_dir dir;
    // The length is passed explicitly because the data holds zero bytes, at which a plain C string
    // would end.
    const Ref<C_Bitmap> b = Bitmap_load_file(Str(dir.Write("two.gif", std::string(reinterpret_cast<const char*>(kGif), sizeof kGif))));
    ASSERT_FALSE(b.Is_null());
    EXPECT_EQ(std::make_pair(b->Width, b->Height), std::make_pair(int64_t{2}, int64_t{1}));
    EXPECT_EQ(Pixel(b, 0, 0), kWhite);
    EXPECT_EQ(Pixel(b, 1, 0), kBlack);
    // The name ends in .gif, but the content decides: bytes that are no picture give a null
    // bitmap.
    EXPECT_TRUE(Bitmap_load_file(Str(dir.Write("text.gif", "not a picture"))).Is_null());
}

TEST(Bitmap, Draw_at_converts_the_position_from_the_canvas_unit) {
    const Ref<C_Bitmap> dot = C_Bitmap::Create_sized(2, 2, 24);
    dot->Canvas()->Fill_color = Color_value(0xFF000000);
    dot->Canvas()->Clear();
    const Ref<C_Bitmap> page = C_Bitmap::Create_sized(20, 20, 24);
    page->Canvas()->Clear();
    // Only the position is converted, 6 x 96 / 72 = 8 and 3 x 96 / 72 = 4. The dot keeps its 2 x 2
    // pixels and ends at (9, 5).
    dot->Draw_at(page->Canvas(), Point_make(6, 3));  // points: 8 and 4 pixels
    EXPECT_EQ(Pixel(page, 8, 4), kBlack);
    EXPECT_EQ(Pixel(page, 9, 5), kBlack);
    EXPECT_EQ(Pixel(page, 10, 4), kWhite);
    page->Canvas()->Unit = PIXELS;
    // Unlike Rectangle, this covers exactly 6 x 4 pixels without an extra row or column. Rows 12
    // to 15 don't touch the first dot, so its 4 pixels add to the 24.
    dot->Draw_to_canvas(page->Canvas(), Rect_make(0, 12, 6, 4));  // stretched
    EXPECT_EQ(Ink_of(page).count, 4 + 6 * 4);
}

TEST(Bitmap, Direct_mode_parks_the_canvas_and_brings_it_back) {
    const Ref<C_Bitmap> b = C_Bitmap::Create_sized(4, 4, 32);
    const Ref<C_Canvas> first = b->Canvas();
    b->Set_direct_mode(true);
    const Ref<C_Canvas> fresh = b->Canvas();
    EXPECT_NE(fresh.Get(), first.Get());
    // Switching on twice must not park the fresh canvas over the first one, or the first could not
    // be brought back.
    b->Set_direct_mode(true);  // no change
    EXPECT_EQ(b->Parked_canvas.Get(), first.Get());
    b->Set_direct_mode(false);
    EXPECT_EQ(b->Canvas().Get(), first.Get());
    EXPECT_TRUE(b->Parked_canvas.Is_null());
}

TEST(Units, Convert_through_points) {
    // Each row reads as target unit, source unit, value and result. Pixels are whole on both
    // sides: 7.4 points are 9.87 pixels and give 9, and 1.9 pixels count as 1, or 0.75 points.
    // Equal units return the value untouched, and the unknown unit 7 gives 0 on either side.
    struct {
        int64_t to, from;
        double value, expected;
    } const cases[] = {
        {PIXELS, INCHES, 1, 96},        {INCHES, POINTS, 72, 1},      {POINTS, PIXELS, 96, 72},
        {CENTIMETERS, INCHES, 1, 2.54}, {PIXELS, POINTS, 7.4, 9},     {POINTS, PIXELS, 1.9, 0.75},
        {INCHES, INCHES, 0.123, 0.123}, {PIXELS, 7, 5, 0},           {7, POINTS, 5, 0},
    };
    for (const auto& k : cases) EXPECT_NEAR(Convert_units(k.to, k.from, k.value), k.expected, 1e-9) << k.to << "<-" << k.from;
    // Letter case doesn't matter, but the spelling does: "jpg" is accepted and "jpeg" is not.
    EXPECT_TRUE(Image_extension_supported(Str("jpg")));
    EXPECT_TRUE(Image_extension_supported(Str("Png")));
    EXPECT_FALSE(Image_extension_supported(Str("jpeg")));
}

TEST(Font, Style_letters_and_apply) {
    const Ref<C_Font> f = C_Font::Create_named(Str("Arial"), 12);
    // Only capital letters count, and each call replaces the style set before. Unknown letters are
    // dropped and the rest come back in a fixed order, so "SxU" reads as "US".
    f->Set_style(Str("bi"));
    EXPECT_EQ(f->Style(), "");
    f->Set_style(Str("IB"));
    EXPECT_EQ(f->Style(), "BI");
    f->Set_style(Str("SxU"));
    EXPECT_EQ(f->Style(), "US");
    f->Apply();
    EXPECT_EQ(f->Applied_size, 12);
    EXPECT_EQ(f->Applied_underline, 1);
    const Font_id made = f->Native_font;
    // Apply compares the settings with those it applied last, so a repeated call keeps the native
    // font already made.
    f->Apply();  // nothing changed: the same native font
    EXPECT_EQ(f->Native_font, made);
    // Despite its name, this returns the same object here and adds the B to it, so f itself is
    // bold afterwards.
    EXPECT_EQ(C_Font::Bold_copy(f).Get(), f.Get());
    EXPECT_EQ(f->Style(), "BUS");
    DynAStr names;
    names.Append(Str("stale"));
    // The list is refilled, not extended: the entry put in beforehand must no longer come first.
    Font_names(names, 0);
    EXPECT_GT(names.Count(), 0);
    EXPECT_NE(names.Get(0), "stale");
}

}  // namespace
