// Our PCX, PSD and TGA readers on files of our own writers, on every cut of
// them, and on headers that ask too much.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include <functional>

#include "gui/native/image_readers.h"
#include "tests/common/image_writers.h"

using namespace kx_image;
using namespace kx_test;

namespace {

// Blends one colour value over white; adding 127 before the division rounds to the nearest. For c
// 10 and a 100 the sum is 1000 + 39525 + 127 = 40652, which gives 159, where plain truncation
// would give 158. With a at 255 the colour comes back unchanged.
uint8_t On_white(int c, int a) { return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255); }

// B, G, R, A bytes of the picture put onto white; `five` keeps 5 bits a colour.
std::vector<uint8_t> Expected(const Rgba_picture& p, bool alpha, bool five = false) {
    std::vector<uint8_t> out;
    for (uint32_t c : p.pixels) {
        const int a = alpha ? static_cast<int>(c >> 24) : 255;
        // Pixels are held as 0xAARRGGBB, so these shifts take blue, green and red in the order the
        // readers give them.
        for (int shift : {0, 8, 16}) {
            int v = static_cast<int>(c >> shift & 0xFF);
            // Drops the low three bits and refills them from the top of the five kept, so that
            // full white stays 255. For example 200 becomes 25, then 200 | 6 = 206.
            if (five) v = (v >> 3) << 3 | (v >> 3) >> 2;
            out.push_back(On_white(v, a));
        }
        // The transparency is already blended into the colours, so the fourth byte is opaque for
        // every pixel.
        out.push_back(0xFF);
    }
    return out;
}

// For grey the index itself is the brightness: 0x40 becomes 0xFF404040 and the palette is not
// used. Otherwise each index must lie inside the palette. Alpha is forced to opaque either way.
Rgba_picture As_rgba(const Indexed_picture& p, bool grey) {
    Rgba_picture r{p.width, p.height, {}};
    for (uint8_t i : p.indexes) r.pixels.push_back(0xFF000000u | (grey ? i * 0x010101u : p.palette[i]));
    return r;
}

using Reader = Read_error (*)(std::span<const uint8_t>, Picture&);

// One file in memory, the reader meant for it, and the picture that reader must give, as B, G, R,
// A bytes from the top row down. The name appears only in failure messages.
struct File_case {
    std::string name;
    Reader read;
    Bytes file;
    std::vector<uint8_t> expected;
    int width, height;
};

// Builds each kind of picture both raw and run-length coded, and most TGA kinds in both row orders
// as well. The expected bytes come from the source picture and not from the file, so row order and
// coding must not show in the result. A new kind added here is covered by the reading test and the
// cutting test alike.
std::vector<File_case> Valid_files() {
    std::vector<File_case> v;
    const Indexed_picture mono = [] {
        Indexed_picture p = Test_indexed(13, 5, 2);
        p.palette = {0x000000, 0xFFFFFF};  // one-bit PCX is black and white
        return p;
    }();
    // These widths leave rows that do not end on a whole byte: 13 one-bit pixels leave 3 bits over
    // in their second byte, and 11 four-bit pixels leave half of their sixth.
    const Indexed_picture c16 = Test_indexed(11, 6, 16), c256 = Test_indexed(70, 9, 256);
    const Rgba_picture rgb = Test_rgba(9, 7, false), rgba = Test_rgba(9, 7, true);
    for (bool rle : {false, true}) {
        const std::string k = rle ? " coded" : " raw";
        v.push_back({"PCX 1 bit" + k, Read_pcx, Pcx_write_indexed(mono, 1, rle), Expected(As_rgba(mono, false), false), 13, 5});
        v.push_back({"PCX 4 bits" + k, Read_pcx, Pcx_write_indexed(c16, 4, rle), Expected(As_rgba(c16, false), false), 11, 6});
        v.push_back({"PCX 4 planes" + k, Read_pcx, Pcx_write_indexed(c16, 4, rle, true), Expected(As_rgba(c16, false), false), 11, 6});
        v.push_back({"PCX 8 bits" + k, Read_pcx, Pcx_write_indexed(c256, 8, rle), Expected(As_rgba(c256, false), false), 70, 9});
        v.push_back({"PCX 24 bits" + k, Read_pcx, Pcx_write_rgb(rgb, rle), Expected(rgb, false), 9, 7});
        v.push_back({"PSD RGB" + k, Read_psd, Psd_write_rgb(rgb, false, rle), Expected(rgb, false), 9, 7});
        v.push_back({"PSD RGB with transparency" + k, Read_psd, Psd_write_rgb(rgba, true, rle), Expected(rgba, true), 9, 7});
        v.push_back({"PSD grey" + k, Read_psd, Psd_write_indexed(c256, true, rle), Expected(As_rgba(c256, true), false), 70, 9});
        v.push_back({"PSD indexed" + k, Read_psd, Psd_write_indexed(c256, false, rle), Expected(As_rgba(c256, false), false), 70, 9});
        for (bool top : {false, true}) {
            const std::string o = top ? " from the top" : " from the bottom";
            v.push_back({"TGA 24" + k + o, Read_tga, Tga_write_rgb(rgb, 24, rle, top), Expected(rgb, false), 9, 7});
            v.push_back({"TGA 32" + k + o, Read_tga, Tga_write_rgb(rgba, 32, rle, top), Expected(rgba, true), 9, 7});
            v.push_back({"TGA mapped" + k + o, Read_tga, Tga_write_indexed(c256, false, rle, top), Expected(As_rgba(c256, false), false), 70, 9});
            v.push_back({"TGA grey" + k + o, Read_tga, Tga_write_indexed(c256, true, rle, top), Expected(As_rgba(c256, true), false), 70, 9});
        }
        // Fifteen bits keep five for each colour, so the expected picture is reduced in the same
        // way before it is compared.
        v.push_back({"TGA 15" + k, Read_tga, Tga_write_rgb(rgb, 15, rle, false), Expected(rgb, false, true), 9, 7});
        v.push_back({"TGA right to left" + k, Read_tga, Tga_write_rgb(rgb, 24, rle, true, true), Expected(rgb, false), 9, 7});
    }
    return v;
}

TEST(Image_readers, Read_every_kind_our_writers_make) {
    for (const File_case& c : Valid_files()) {
        Picture p;
        ASSERT_EQ(c.read(c.file, p), Read_error::none) << c.name;
        EXPECT_EQ(p.width, c.width) << c.name;
        EXPECT_EQ(p.height, c.height) << c.name;
        EXPECT_EQ(p.bgra, c.expected) << c.name;
    }
}

// Tries every shorter length, from no bytes to one less than the whole. This relies on the writers
// ending a file with bytes its reader needs: with an optional tail, such as the TGA footer used
// further down, a cut inside that tail would still read well and fail this test.
TEST(Image_readers, Every_cut_copy_fails_and_gives_no_picture) {
    for (const File_case& c : Valid_files()) {
        for (size_t cut = 0; cut < c.file.size(); ++cut) {
            Picture p;
            const Read_error e = c.read(std::span<const uint8_t>(c.file.data(), cut), p);
            ASSERT_NE(e, Read_error::none) << c.name << " cut at " << cut;
            // A cut in the middle of the rows must not leave the part already decoded in the
            // picture.
            ASSERT_TRUE(p.bgra.empty()) << c.name;
        }
    }
}

// Each file holds the data of a single pixel under a header that claims far more. Getting
// too_large and not damaged shows that the size is checked before the missing pixels are noticed.
TEST(Image_readers, Headers_past_the_size_limit_are_refused_before_reading) {
    struct Case {
        const char* name;
        Reader read;
        Bytes file;
    };
    Indexed_picture one{1, 1, {0}, {0}};
    Bytes pcx = Pcx_write_indexed(one, 8, true);
    pcx[8] = pcx[9] = pcx[10] = pcx[11] = 0xFF;  // xmax, ymax 65535
    Bytes tga = Tga_write_rgb(Test_rgba(1, 1, false), 24, false, true);
    tga[12] = tga[13] = tga[14] = tga[15] = 0xFF;  // 65535 x 65535
    Bytes psd = Psd_write_rgb(Test_rgba(1, 1, false), false, false);
    psd[14] = psd[18] = 0x01;  // height and width 2^24 + 1
    // 8192 x 8193 x 4 bytes is just past 256 MiB.
    Bytes tga_edge = Tga_write_rgb(Test_rgba(1, 1, false), 24, false, true);
    // Sizes are stored low byte first: 0x2000 is 8192 wide and 0x2001 is 8193 high. That needs
    // 268468224 bytes, one row of 32768 more than the limit.
    tga_edge[12] = 0x00, tga_edge[13] = 0x20, tga_edge[14] = 0x01, tga_edge[15] = 0x20;
    const Case cases[] = {{"PCX", Read_pcx, pcx}, {"TGA", Read_tga, tga}, {"PSD", Read_psd, psd}, {"TGA at the edge", Read_tga, tga_edge}};
    for (const Case& c : cases) {
        Picture p;
        EXPECT_EQ(c.read(c.file, p), Read_error::too_large) << c.name;
    }
    // 8192 x 8192 x 4 is exactly 256 MiB, so the limit itself is still allowed. A side of zero is
    // refused too.
    EXPECT_TRUE(Fits_size_limit(8192, 8192));
    EXPECT_FALSE(Fits_size_limit(8192, 8193));
    EXPECT_FALSE(Fits_size_limit(0, 10));
}

// Each file starts out valid and has one byte changed, so the error can come only from that field.
TEST(Image_readers, Foreign_and_damaged_files_are_refused) {
    Bytes psd_v2 = Psd_write_rgb(Test_rgba(2, 2, false), false, false);
    psd_v2[5] = 2;
    Bytes psd_16 = Psd_write_rgb(Test_rgba(2, 2, false), false, false);
    psd_16[23] = 16;
    Bytes psd_bad_row = Psd_write_rgb(Test_rgba(4, 1, false), false, true);
    // The offset is 26 bytes of header, 12 for three empty sections that hold only their 4-byte
    // lengths, 2 for the compression code, and 6 for the row lengths of three channels with one
    // row each.
    psd_bad_row[26 + 12 + 2 + 6] = 0x7F;  // first row's code: 128 literal bytes, more than the row holds
    Bytes tga_type = Tga_write_rgb(Test_rgba(2, 2, false), 24, false, true);
    // TGA has no signature at its start, so an unknown type means not_this_format, while PSD and
    // PCX files with odd fields are recognised first and then called unsupported.
    tga_type[2] = 4;
    Bytes pcx_bits = Pcx_write_indexed(Test_indexed(4, 4, 4), 8, false);
    pcx_bits[3] = 2;
    Bytes pcx_narrow = Pcx_write_indexed(Test_indexed(40, 4, 4), 8, false);
    pcx_narrow[66] = 2;  // bytes per line below the width
    const struct {
        const char* name;
        Reader read;
        Bytes file;
        Read_error expected;
    } cases[] = {
        {"PNG bytes as PSD", Read_psd, {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, Read_error::not_this_format},
        {"PSD version 2", Read_psd, psd_v2, Read_error::unsupported},
        {"PSD 16 bits", Read_psd, psd_16, Read_error::unsupported},
        {"PSD row coding past its row", Read_psd, psd_bad_row, Read_error::damaged},
        {"TGA of an unknown type", Read_tga, tga_type, Read_error::not_this_format},
        {"PCX of 2 bits", Read_pcx, pcx_bits, Read_error::unsupported},
        {"PCX lines narrower than the picture", Read_pcx, pcx_narrow, Read_error::damaged},
        {"nothing", Read_pcx, {}, Read_error::not_this_format},
    };
    for (const auto& c : cases) {
        Picture p;
        EXPECT_EQ(c.read(c.file, p), c.expected) << c.name;
    }
}

// Qt reads uncompressed true-colour TGA too: both readers must agree pixel for pixel.
TEST(Image_readers, Agree_with_the_toolkit_on_uncompressed_tga) {
    const Rgba_picture rgb = Test_rgba(23, 11, false);
    for (bool top : {false, true}) {
        Bytes file = Tga_write_rgb(rgb, 24, false, top);
        // The toolkit's reader wants the footer of the newer files; ours needs none.
        const char footer[] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.";
        // sizeof counts the literal's closing NUL, which belongs to the footer: 8 + 17 + 1 = 26
        // bytes.
        file.insert(file.end(), footer, footer + sizeof footer);
        QImage qt;
        ASSERT_TRUE(qt.loadFromData(file.data(), static_cast<int>(file.size()), "tga"));
        qt = qt.convertToFormat(QImage::Format_ARGB32);
        Picture ours;
        ASSERT_EQ(Read_tga(file, ours), Read_error::none);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 23; ++x) {
                // Four bytes a pixel with no padding between rows: x 2, y 1 starts at (23 + 2) * 4
                // = 100.
                const uint8_t* p = &ours.bgra[static_cast<size_t>((y * 23 + x) * 4)];
                ASSERT_EQ(qt.pixel(x, y), 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0]) << x << "," << y << " top " << top;
            }
    }
}

}  // namespace
