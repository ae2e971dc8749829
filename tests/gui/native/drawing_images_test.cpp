// Image loaders: files made here with the toolkit's writer, and small
// fixtures written out by field; every fixture cut short must answer false.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

#include <functional>
#include <string>

#include "base/streams/memory_stream.h"
#include "gui/native/qx9_drawing.h"
#include "tests/common/image_writers.h"
#include "tests/common/temp_dir.h"
#include "tests/gui/native/drawing_clients.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000;

Ref<C_Stream> Stream_of(const std::string& bytes, size_t skip = 0) {
    Ref<C_Memory_stream_contig> s = C_Memory_stream_contig::Create();
    DynAByte a;
    for (char c : bytes) a.Append(static_cast<uint8_t>(c));
    s->Write_bytes(a);
    s->Seek(static_cast<int64_t>(skip), 0);
    return s;
}

// A picture made by the toolkit's writer: the left half transparent, the right half red.
std::string Written(const char* format, int w, int h, int quality = -1) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter(&img).fillRect(w / 2, 0, w - w / 2, h, Qt::red);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter wr(&buf, format);
    if (quality >= 0) wr.setQuality(quality);
    EXPECT_TRUE(wr.write(img)) << format << ": " << wr.errorString().toStdString();
    return out.toStdString();
}

std::string Bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

// 2 x 1 GIF: a red pixel, then one of the transparent index.
const std::string kGif = Bytes({
    'G', 'I', 'F', '8', '9', 'a',
    0x02, 0x00, 0x01, 0x00,      // screen 2 x 1
    0x80, 0x00, 0x00,            // global table of 2 entries, background 0, aspect 0
    0xFF, 0x00, 0x00,            // 0: red
    0x00, 0x00, 0x00,            // 1: black (transparent below)
    0x21, 0xF9, 0x04, 0x01,      // graphic control: transparency on
    0x00, 0x00, 0x01, 0x00,      // delay 0, transparent index 1, end
    0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00,  // image at 0,0, 2 x 1, no local table
    0x02,                        // LZW minimum code size 2
    0x02, 0x44, 0x0A, 0x00,      // codes clear, 0, 1, end (3 bits each, LSB first)
    0x3B,                        // trailer
});

// 2 x 1 TGA: uncompressed true colour, 24 bits, rows from the top.
const std::string kTga = Bytes({
    0x00, 0x00, 0x02,                    // no id, no colour map, type 2
    0x00, 0x00, 0x00, 0x00, 0x00,        // colour map spec
    0x00, 0x00, 0x00, 0x00,              // origin
    0x02, 0x00, 0x01, 0x00,              // 2 x 1
    0x18, 0x20,                          // 24 bits, top-left origin
    0x00, 0x00, 0xFF,                    // red (B, G, R)
    0x00, 0xFF, 0x00,                    // green
});

// 2 x 2 cursor: one 32-bit image, all opaque red.
const std::string kCur = Bytes({
    0x00, 0x00, 0x02, 0x00, 0x01, 0x00,  // reserved, type 2 (cursor), one image
    0x02, 0x02, 0x00, 0x00,              // 2 x 2, no palette, reserved
    0x01, 0x00, 0x01, 0x00,              // hot spot 1, 1
    0x40, 0x00, 0x00, 0x00,              // 64 bytes of image
    0x16, 0x00, 0x00, 0x00,              // at offset 22
    0x28, 0x00, 0x00, 0x00,              // header size 40
    0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  // width 2, height 4 (colours and mask)
    0x01, 0x00, 0x20, 0x00,              // one plane, 32 bits
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // no compression, size 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // resolution
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // colours used, important
    0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF,  // bottom row: B, G, R, A
    0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF,  // top row
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // AND mask, rows of 4 bytes: all shown
});

// 2 x 2 cursor of one bit: its mask bitmap holds picture and mask, 2 x 4.
const std::string kCur_mono = Bytes({
    0x00, 0x00, 0x02, 0x00, 0x01, 0x00,  // reserved, type 2 (cursor), one image
    0x02, 0x02, 0x02, 0x00,              // 2 x 2, two colours, reserved
    0x00, 0x00, 0x00, 0x00,              // hot spot 0, 0
    0x40, 0x00, 0x00, 0x00,              // 64 bytes of image
    0x16, 0x00, 0x00, 0x00,              // at offset 22
    0x28, 0x00, 0x00, 0x00,              // header size 40
    0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  // width 2, height 4 (picture and mask)
    0x01, 0x00, 0x01, 0x00,              // one plane, 1 bit
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // no compression, size 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // resolution
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // colours used, important
    0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00,  // palette: black, white
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // XOR rows of 4 bytes: bottom white, top black
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // AND rows: all shown
});

std::string Own(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

using Loader = std::function<bool(const Ref<C_Stream>&, Bitmap_id)>;

struct Format_case {
    const char* name;
    std::string bytes;
    Loader load;
    int64_t width, height;
};

std::vector<Format_case> Cases() {
    return {
        {"PNG", Written("png", 8, 6), [](auto& s, Bitmap_id b) { return C_QX9_drawing::Load_png(s, 1, b); }, 8, 6},
        {"JPEG", Written("jpeg", 40, 30, 90), [](auto& s, Bitmap_id b) { return C_QX9_drawing::Load_jpeg(s, 1, b); }, 40, 30},
        {"BMP", Written("bmp", 5, 4), C_QX9_drawing::Load_bmp, 5, 4},
        {"WebP", Written("webp", 6, 5, 100), C_QX9_drawing::Load_webp, 6, 5},
        {"GIF", kGif, C_QX9_drawing::Load_gif, 2, 1},
        {"TGA", kTga, C_QX9_drawing::Load_tga, 2, 1},
        {"TIFF", Written("tiff", 7, 3), C_QX9_drawing::Load_tiff, 7, 3},
        {"PCX", Own(kx_test::Pcx_write_rgb(kx_test::Test_rgba(5, 4, false), true)), C_QX9_drawing::Load_pcx, 5, 4},
        {"PSD", Own(kx_test::Psd_write_rgb(kx_test::Test_rgba(3, 6, true), true, true)), C_QX9_drawing::Load_psd, 3, 6},
    };
}

}  // namespace

TEST(Image_loaders, Each_format_sets_the_raster_and_the_owner_size) {
    for (const Format_case& c : Cases()) {
        Test_bitmap b(1, 1);
        b.Create(24);
        EXPECT_TRUE(c.load(Stream_of(c.bytes), b.handle)) << c.name;
        EXPECT_EQ(b.width, c.width) << c.name;
        EXPECT_EQ(b.height, c.height) << c.name;
        EXPECT_EQ(C_QX9_drawing::Bitmap_width(b.handle), c.width) << c.name;
    }
}

TEST(Image_loaders, Truncated_copies_answer_false_and_leave_the_bitmap) {
    for (const Format_case& c : Cases()) {
        for (size_t cut : {size_t{0}, size_t{5}, c.bytes.size() / 4, c.bytes.size() / 2, c.bytes.size() * 3 / 4}) {
            Test_bitmap b(3, 3);
            b.Create(24);
            EXPECT_FALSE(c.load(Stream_of(c.bytes.substr(0, cut)), b.handle)) << c.name << " cut at " << cut;
            EXPECT_EQ(b.sizes_written, 0) << c.name;
            EXPECT_EQ(C_QX9_drawing::Bitmap_width(b.handle), 3) << c.name;
        }
    }
}

TEST(Image_loaders, Read_from_the_stream_position) {
    Test_bitmap b(1, 1);
    b.Create(24);
    EXPECT_TRUE(C_QX9_drawing::Load_gif(Stream_of("junk" + kGif, 4), b.handle));
    EXPECT_EQ(b.width, 2);
}

TEST(Image_loaders, Transparent_parts_become_white) {
    struct Row {
        const char* name;
        std::string bytes;
        Loader load;
        int clear_x, red_x;
    } rows[] = {
        {"PNG", Written("png", 8, 6), [](auto& s, Bitmap_id b) { return C_QX9_drawing::Load_png(s, 1, b); }, 1, 6},
        {"GIF", kGif, C_QX9_drawing::Load_gif, 1, 0},
        {"WebP", Written("webp", 8, 6, 100), C_QX9_drawing::Load_webp, 1, 6},
    };
    for (const Row& r : rows) {
        Test_bitmap b(1, 1);
        b.Create(24);
        ASSERT_TRUE(r.load(Stream_of(r.bytes), b.handle)) << r.name;
        EXPECT_EQ(C_QX9_drawing::Bitmap_pixel(b.handle, r.clear_x, 0), kWhite) << r.name;
        EXPECT_EQ(C_QX9_drawing::Bitmap_pixel(b.handle, r.red_x, 0) & 0xFFF0F0F0, kRed & 0xFFF0F0F0) << r.name;
        EXPECT_EQ(C_QX9_drawing::Bitmap_depth(b.handle), 32) << r.name;
    }
}

TEST(Image_loaders, Jpeg_reduction_of_2_4_8_scales_and_any_other_is_full_size) {
    const std::string jpeg = Written("jpeg", 40, 30, 90);
    struct Row {
        int64_t reduction, width, height;
    } rows[] = {{1, 40, 30}, {2, 20, 15}, {4, 10, 8}, {8, 5, 4}, {3, 40, 30}, {0, 40, 30}};
    for (const Row& r : rows) {
        Test_bitmap b(1, 1);
        b.Create(24);
        ASSERT_TRUE(C_QX9_drawing::Load_jpeg(Stream_of(jpeg), r.reduction, b.handle)) << r.reduction;
        EXPECT_EQ(b.width, r.width) << r.reduction;
        EXPECT_EQ(b.height, r.height) << r.reduction;
        EXPECT_EQ(C_QX9_drawing::Bitmap_depth(b.handle), 24);
    }
}

TEST(Image_loaders, Formats_without_a_reader_answer_false) {
    Test_bitmap b(3, 3);
    b.Create(24);
    const std::string png = Written("png", 4, 4);
    EXPECT_FALSE(C_QX9_drawing::Load_pcd(Stream_of(png), b.handle));
    EXPECT_FALSE(C_QX9_drawing::Load_pcx(Stream_of(png), b.handle));
    EXPECT_FALSE(C_QX9_drawing::Load_psd(Stream_of(png), b.handle));
    EXPECT_EQ(b.sizes_written, 0);
}

TEST(Image_loaders, Handle_0_or_a_freed_one_loads_nothing) {
    const std::string png = Written("png", 4, 4);
    EXPECT_FALSE(C_QX9_drawing::Load_png(Stream_of(png), 1, Bitmap_id()));
    Test_bitmap b(1, 1);
    b.Create(24);
    const Bitmap_id gone = b.handle;
    b.Free();
    EXPECT_FALSE(C_QX9_drawing::Load_png(Stream_of(png), 1, gone));
    EXPECT_EQ(b.sizes_written, 0);
}

TEST(Image_loaders, Type_names_are_case_sensitive) {
    for (const char* t : {"BMP", "JPG", "ICO", "CUR", "GIF", "PNG", "PCX", "PSD", "TGA", "TIF", "TIFF", "WEBP", "XPM"})
        EXPECT_TRUE(C_QX9_drawing::Image_type_supported(Str(t))) << t;
    for (const char* t : {"jpg", "JPEG", "Png", "", "SVG"}) EXPECT_FALSE(C_QX9_drawing::Image_type_supported(Str(t))) << t;
}

TEST(Image_loaders, Icon_and_cursor_files_by_extension_in_any_case) {
    Temp_dir dir;
    struct Row {
        const char* name;
        std::string bytes;
        int64_t size;
        int64_t height;  // a cursor reports its mask's size
    } rows[] = {{"a.ico", Written("ico", 16, 16), 16, 16},
                {"b.CUR", kCur, 2, 2},
                {"c.cur", kCur, 2, 2},
                {"mono.cur", kCur_mono, 2, 4},
                {"mono.ico", kCur_mono, 2, 2}};
    for (const Row& r : rows) {
        Test_bitmap b(1, 1);
        b.Create(32);
        C_QX9_drawing::Load_icon_file(Str(dir.Write(r.name, r.bytes)), b.handle);
        EXPECT_EQ(b.width, r.size) << r.name;
        EXPECT_EQ(b.height, r.height) << r.name;
    }
    Test_bitmap b(7, 7);
    b.Create(32);
    C_QX9_drawing::Load_icon_file(Str(dir.Write("bad.ico", kCur.substr(0, 30))), b.handle);
    C_QX9_drawing::Load_icon_file(Str(dir / "missing.ico"), b.handle);
    EXPECT_EQ(b.sizes_written, 0);
}
