// Loading by extension, the format loaders, icons and direct pixel access,
// on files written at test time.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "draw/bitmap_direct.h"
#include "draw/icon.h"
#include "draw/image.h"
#include "draw/jpeg.h"
#include "draw/pcd.h"
#include "draw/pcx.h"
#include "draw/png.h"
#include "draw/psd.h"
#include "draw/tga.h"
#include "draw/webp.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/testing/drawing_testing.h"
#include "tests/common/gif_writer.h"
#include "tests/common/image_writers.h"
#include "tests/common/temp_dir.h"

namespace {

// Reads the colour from the native bitmap, not from a Pixels buffer, so it shows what has really
// been written back. Callers mask with 0xFFFFFF, which leaves red in the high byte, blue in the
// low one and alpha unchecked.
uint32_t Argb(const Ref<C_Bitmap>& b, int64_t x, int64_t y) {
    return C_QX9_drawing::Bitmap_pixel(b->Native_bitmap_id, x, y);
}

// The string is built from a pair of iterators, so zero bytes inside the picture data are kept.
std::string Write_bytes(const Temp_dir& dir, const std::string& name, const std::vector<uint8_t>& b) {
    return dir.Write(name, std::string(b.begin(), b.end()));
}

// A written picture at `name` in the folder.
std::string Picture(const Temp_dir& dir, const std::string& name, const char* format, int w, int h) {
    const std::string p = dir / name;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so needs a void function.
    // After a failed write the path is still returned, and the test goes on.
    EXPECT_TRUE(Testing_write_picture(Str(p), format, w, h)) << name;
    return p;
}

// What one load gave: which of the two picture fields was filled, and the size taken from that
// one.
struct Loaded {
    bool bitmap = false, gif = false;
    int64_t width = 0, height = 0;
};

Loaded Load_image(const std::string& path, double w = 100, double h = 100) {
    Ref<C_Image> img = Make<C_Image>();
    img->Path = Str(path);
    img->Load(w, h);
    // The size is read even when Bitmap is null. The table rows that load nothing expect a width
    // of 0 from that read.
    Loaded r{!img->Bitmap.Is_null(), !img->Gif.Is_null(), img->Bitmap->Width, img->Bitmap->Height};
    // A GIF fills Gif and leaves Bitmap null, so its size has to replace the one read above.
    if (r.gif) r.width = img->Gif->Width(), r.height = img->Gif->Height();
    return r;
}

TEST(Image, The_last_extension_in_any_case_picks_the_loader) {
    Temp_dir dir;
    // A 3 x 2 picture of two colours, with six indices, one for each pixel.
    const kx_test::Bytes gif = kx_test::Gif_write({3, 2, {0xFF0000, 0x00FF00}, 0, {{0, 0, 3, 2, {0, 1, 0, 1, 0, 1}}}, false, ""});
    // Several rows hold valid JPEG or PNG data under another extension. They load nothing, which
    // shows that the name alone picks the loader: x.jpg.txt counts as txt, and d.pcd goes to a
    // loader that can't read PNG data.
    struct Case {
        std::string path;
        bool bitmap, gif;
        int64_t width;
    } cases[] = {
        {Picture(dir, "a.JPG", "jpeg", 16, 8), true, false, 16},
        {Picture(dir, "b.Jpeg", "jpeg", 16, 8), true, false, 16},
        {Picture(dir, "x.jpg.txt", "jpeg", 16, 8), false, false, 0},
        {Picture(dir, "c.tiff", "tiff", 7, 5), true, false, 7},
        {Picture(dir, "c2.TIF", "tiff", 7, 5), true, false, 7},
        {Picture(dir, "d.pcd", "png", 7, 5), false, false, 0},
        {Picture(dir, "e.webp", "webp", 9, 4), true, false, 9},
        {Picture(dir, "f.bmp", "bmp", 6, 3), true, false, 6},
        {Write_bytes(dir, "g.gif", gif), false, true, 3},
        {Write_bytes(dir, "h.pcx", kx_test::Pcx_write_rgb(kx_test::Test_rgba(5, 4, false), true)), true, false, 5},
        {Write_bytes(dir, "i.PSD", kx_test::Psd_write_rgb(kx_test::Test_rgba(5, 4, false), false, true)), true, false, 5},
        {Write_bytes(dir, "j.tga", kx_test::Tga_write_rgb(kx_test::Test_rgba(5, 4, false), 24, true, false)), true, false, 5},
        {Picture(dir, "noext", "png", 7, 5), false, false, 0},
        {Picture(dir, "k.svg", "png", 7, 5), false, false, 0},
    };
    for (const Case& c : cases) {
        const Loaded l = Load_image(c.path);
        EXPECT_EQ(l.bitmap, c.bitmap) << c.path;
        EXPECT_EQ(l.gif, c.gif) << c.path;
        EXPECT_EQ(l.width, c.width) << c.path;
    }
}

// JPEG and PNG look at the area and give up only when neither side is above zero. BMP loads
// whatever the area is.
TEST(Image, An_area_of_no_size_loads_no_jpeg_or_png) {
    Temp_dir dir;
    const std::string png = Picture(dir, "a.png", "png", 8, 8), bmp = Picture(dir, "b.bmp", "bmp", 8, 8),
                      jpg = Picture(dir, "c.jpg", "jpeg", 8, 8);
    EXPECT_FALSE(Load_image(png, 0, 0).bitmap);
    EXPECT_FALSE(Load_image(jpg, -3, 0).bitmap);
    // NaN on both sides counts as no size, just like zero.
    EXPECT_FALSE(Load_image(png, NAN, NAN).bitmap);
    EXPECT_TRUE(Load_image(bmp, 0, 0).bitmap);
    // One usable side is enough: a width of 0 or NaN with a height of 10 still loads.
    EXPECT_TRUE(Load_image(png, 0, 10).bitmap);
    EXPECT_TRUE(Load_image(png, NAN, 10).bitmap);
}

TEST(Image, Reduction_codes_scale_jpeg_only) {
    Temp_dir dir;
    const std::string jpg = Picture(dir, "big.jpg", "jpeg", 1000, 800), png = Picture(dir, "big.png", "png", 1000, 800);
    // Codes 1 to 3 halve both sides that many times, so code 3 gives 1000 / 8 = 125 by 800 / 8 =
    // 100. Code 4 is outside the range and gives the full size, as 0 does.
    const struct {
        int64_t code, width, height;
    } rows[] = {{0, 1000, 800}, {1, 500, 400}, {2, 250, 200}, {3, 125, 100}, {4, 1000, 800}};
    for (const auto& r : rows) {
        const Ref<C_Bitmap> b = C_Jpeg::Load_file(Str(jpg), r.code);
        EXPECT_EQ(b->Width, r.width) << r.code;
        EXPECT_EQ(b->Height, r.height) << r.code;
    }
    // The PNG loader takes the same argument, but code 1 leaves the width at 1000.
    EXPECT_EQ(C_Png::Load_file(Str(png), 1)->Width, 1000);
}

TEST(Image, Transparency_shows_white_and_icons_show_black) {
    Temp_dir dir;
    const Ref<C_Bitmap> png = C_Png::Load_file(Str(Picture(dir, "t.png", "png", 8, 4)), 0);
    // The test picture is see-through on the left and red on the right, so x = 1 samples the
    // background showing through and x = 6 the picture itself.
    EXPECT_EQ(Argb(png, 1, 1) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(Argb(png, 6, 1) & 0xFFFFFF, 0xFF0000u);
    const Ref<C_Bitmap> webp = C_WebP::Load_file(Str(Picture(dir, "t.webp", "webp", 8, 4)));
    EXPECT_EQ(Argb(webp, 1, 1) & 0xFFFFFF, 0xFFFFFFu);

    Ref<C_Image> img = Make<C_Image>();
    img->Path = Str(Picture(dir, "i.ico", "ico", 16, 16));
    img->Load(10, 10);
    ASSERT_FALSE(img->Bitmap.Is_null());
    // The cast gives null for an object that isn't a C_Icon, so a null here means the icon was
    // turned into another kind of bitmap.
    EXPECT_TRUE(Ref_cast<C_Icon>(img->Bitmap).Is_null()) << "flattened into a plain bitmap";
    EXPECT_EQ(img->Bitmap->Width, 16);
    // The same see-through left part that came out white for PNG and WebP is black for an icon.
    EXPECT_EQ(Argb(img->Bitmap, 2, 2) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(Argb(img->Bitmap, 12, 2) & 0xFFFFFF, 0xFF0000u);
    // An icon file that can't be read: a 1 x 1 black picture.
    img = Make<C_Image>();
    img->Path = Str(dir.Write("bad.ico", "not an icon"));
    img->Load(10, 10);
    ASSERT_FALSE(img->Bitmap.Is_null());
    EXPECT_EQ(img->Bitmap->Width, 1);
    EXPECT_EQ(Argb(img->Bitmap, 0, 0) & 0xFFFFFF, 0x000000u);
}

// Makes a cursor by patching the header of a written icon. The loader must find the size 24 x 24
// without being misled by the hot spot.
TEST(Image, A_cursor_takes_the_size_of_its_image) {
    Temp_dir dir;
    const std::string ico = Picture(dir, "c.ico", "ico", 24, 24);
    std::string bytes;
    {
        // The inner block closes the stream as soon as the bytes are read.
        std::ifstream in(ico, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // An icon file has a 6-byte header and a 16-byte entry for its first image. Anything longer
    // than 22 bytes therefore has the offsets patched below.
    ASSERT_GT(bytes.size(), 22u);
    bytes[2] = 2;               // type 2: a cursor
    bytes[10] = 3, bytes[12] = 4;  // hot spot (3, 4) where an icon keeps planes and depth
    const Ref<C_Icon> cur = C_Icon::Load_file(Str(dir.Write("c.CUR", bytes)));
    EXPECT_EQ(cur->Width, 24);
    EXPECT_EQ(cur->Height, 24);
}

TEST(Image, Missing_paths_and_non_files_load_nothing_and_stay_as_they_were) {
    Temp_dir dir;
    for (const char* name : {"gone.png", "gone.jpg", "gone.pcx", "gone.psd", "gone.tga", "gone.tiff", "gone.bmp",
                             "gone.gif", "gone.ico", "gone.webp", "gone.xpm"}) {
        const std::string p = dir / name;
        const Loaded l = Load_image(p);
        // A 1 x 1 bitmap is let through, because an icon that can't be read gives a 1 x 1 black
        // picture instead of none.
        EXPECT_FALSE(l.bitmap && l.width > 1) << name;
        EXPECT_FALSE(std::filesystem::exists(p)) << name << ": a missing file stays missing";
    }
    // The path exists and has a known extension, but it is a folder, so there is nothing to read.
    std::filesystem::create_directory(dir / "folder.png");
    EXPECT_FALSE(Load_image(dir / "folder.png").bitmap);
    EXPECT_TRUE(C_Pcx::Load_file(Str(dir / "nothing.pcx")).Is_null());
    EXPECT_TRUE(C_Pcd::Load_file(Str(Picture(dir, "p.pcd", "png", 4, 4))).Is_null());
}

TEST(Image, Loaders_answer_the_picture_size) {
    Temp_dir dir;
    // The icon is held as a plain C_Bitmap like the others, so one loop can check all rows. Sizes
    // of 13 x 7 would also show a swapped width and height.
    struct Row {
        const char* name;
        Ref<C_Bitmap> bitmap;
        int64_t width, height;
    } rows[] = {
        {"PNG", C_Png::Load_file(Str(Picture(dir, "s.png", "png", 13, 7)), 0), 13, 7},
        {"JPEG", C_Jpeg::Load_file(Str(Picture(dir, "s.jpg", "jpeg", 13, 7)), 0), 13, 7},
        {"WebP", C_WebP::Load_file(Str(Picture(dir, "s.webp", "webp", 13, 7))), 13, 7},
        {"ICO", C_Icon::Load_file(Str(Picture(dir, "s.ico", "ico", 32, 32))), 32, 32},
        {"TGA", C_Tga::Load_file(Str(Write_bytes(dir, "s.tga", kx_test::Tga_write_rgb(kx_test::Test_rgba(13, 7, true), 32, true, false)))), 13, 7},
        {"PSD", C_Psd::Load_file(Str(Write_bytes(dir, "s.psd", kx_test::Psd_write_indexed(kx_test::Test_indexed(13, 7, 200), false, false)))), 13, 7},
    };
    for (const Row& r : rows) {
        // Stops the test before a null bitmap is used for its size.
        ASSERT_FALSE(r.bitmap.Is_null()) << r.name;
        EXPECT_EQ(r.bitmap->Width, r.width) << r.name;
        EXPECT_EQ(r.bitmap->Height, r.height) << r.name;
    }
}

TEST(Bitmap_direct, Sizes_and_depths_at_creation) {
    // A side below 1 becomes 1, so 2 x -4 gives 2 x 1. Depths 8 and 24 are kept, while 0 and 12
    // fall back to 32.
    const struct {
        int64_t w, h, bits, want_w, want_h, want_bits;
    } rows[] = {{10, 10, 0, 10, 10, 32}, {0, 5, 24, 1, 5, 24}, {3, 3, 12, 3, 3, 32}, {2, -4, 8, 2, 1, 8}};
    for (const auto& r : rows) {
        const Ref<C_Bitmap_direct> b = C_Bitmap_direct::Create_sized(r.w, r.h, r.bits);
        EXPECT_EQ(b->Width, r.want_w);
        EXPECT_EQ(b->Height, r.want_h);
        EXPECT_EQ(b->Bits_per_pixel, r.want_bits);
    }
    // Icons follow the same depth rule: 7 becomes 32.
    EXPECT_EQ(C_Icon::Create_sized(0, 0, 7)->Bits_per_pixel, 32);
}

// Two rounds of direct access on a red bitmap: the first throws its changes away, the second keeps
// them because asking for the canvas writes them back.
TEST(Bitmap_direct, Pixels_go_back_only_when_written_back) {
    Ref<C_Bitmap_direct> b = C_Bitmap_direct::Create_sized(3, 2, 32);
    // This value has red in its lowest byte, the reverse of what Argb returns, where red is
    // 0xFF0000.
    b->Canvas()->Fill_color = Color_value(0xFF0000FF);  // opaque red
    b->Canvas()->Clear();
    b->Begin_direct(false);
    EXPECT_TRUE(b->Is_direct_open());
    // 3 x 2 pixels of 4 bytes make 24 bytes, in rows of 3 * 4 = 12.
    ASSERT_EQ(b->Pixels.Count(), 24);
    EXPECT_EQ(b->Row_bytes, 12);
    EXPECT_EQ(b->Row_count, 2);
    // Makes every pixel opaque blue in the buffer, in the order B, G, R, A. If closing with false
    // wrote the buffer back, the check below would find blue instead of red.
    for (int64_t i = 0; i < 24; i += 4) b->Pixels.Set(i, 0xFF), b->Pixels.Set(i + 1, 0), b->Pixels.Set(i + 2, 0), b->Pixels.Set(i + 3, 0xFF);
    b->End_direct(false);
    EXPECT_FALSE(b->Is_direct_open());
    EXPECT_EQ(b->Row_count, 0);
    EXPECT_EQ(Argb(b, 1, 1) & 0xFFFFFF, 0xFF0000u) << "the old pixels stay";

    // With true the buffer starts with the bitmap's present pixels, so a change to single bytes
    // keeps the rest.
    b->Begin_direct(true);
    EXPECT_EQ(b->Pixels.Get(2), 0xFF) << "read: red is byte 2 of B, G, R, A";
    // Offset 4 is the second pixel of row 0. Only blue and red are set; green and alpha stay as
    // they were read.
    b->Pixels.Set(4 + 0, 0xFF), b->Pixels.Set(4 + 2, 0);  // pixel (1, 0) blue
    // Drawing through the canvas writes the pixels back first.
    (void)b->Canvas();
    EXPECT_FALSE(b->Is_direct_open());
    EXPECT_EQ(Argb(b, 1, 0) & 0xFFFFFF, 0x0000FFu);
    b->End_direct(true);  // closed already: nothing
}

}  // namespace
