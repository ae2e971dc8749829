// The GIF decoder on files of our own writer. Each file is read by the
// toolkit's reader first (mode 1), which checks the writer too, then by ours
// (mode 2); the opaque pixels must agree.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/threads/global_var.h"
#include "draw/gif.h"
#include "draw/image.h"
#include "gui/native/qx9_drawing.h"
#include "tests/common/gif_writer.h"
#include "tests/common/temp_dir.h"

using kx_test::Bytes;
using kx_test::Gif_file;
using kx_test::Gif_frame;

namespace {

// Sets "Gif_code" for one scope.
class Gif_code {
public:
    explicit Gif_code(int64_t mode) : old_(C_Global_var::Get_int("Gif_code")) { C_Global_var::Set_int("Gif_code", mode); }
    ~Gif_code() { C_Global_var::Set_int("Gif_code", old_); }

private:
    int64_t old_;
};

Ref<C_Memory_stream_contig> Stream_of(const Bytes& b) {
    Ref<C_Memory_stream_contig> s = C_Memory_stream_contig::Create();
    s->Set_size(static_cast<int64_t>(b.size()));
    std::copy(b.begin(), b.end(), s->bytes.Raw_data());
    return s;
}

Ref<C_Gif> Load(const Bytes& b, int64_t mode) {
    Gif_code code(mode);
    return C_Gif::Load_stream(Stream_of(b));
}

// 0xRRGGBB of a pixel of the picture.
uint32_t Rgb(const Ref<C_Bitmap>& b, int64_t x, int64_t y) {
    return C_QX9_drawing::Bitmap_pixel(b->Native_bitmap_id, x, y) & 0xFFFFFF;
}

std::vector<uint8_t> Pattern(int w, int h, int colours, int seed = 1) {
    std::vector<uint8_t> v;
    uint32_t s = static_cast<uint32_t>(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            v.push_back(static_cast<uint8_t>(((x / 3 + y / 2) % 5 == 0 ? s >> 24 : static_cast<uint32_t>(x / 4 + y)) % static_cast<uint32_t>(colours)));
        }
    return v;
}

std::vector<uint32_t> Palette(int n, uint32_t salt = 0) {
    std::vector<uint32_t> p;
    for (int i = 0; i < n; ++i) p.push_back(((static_cast<uint32_t>(i) * 0x2F1B37u) ^ salt) & 0xFFFFFF);
    return p;
}

Gif_file One_frame(int w, int h, int colours, bool interlaced = false) {
    Gif_file g{w, h, Palette(colours), 0, {}, false, ""};
    Gif_frame f;
    f.width = w;
    f.height = h;
    f.indexes = Pattern(w, h, colours);
    f.interlaced = interlaced;
    g.frames.push_back(f);
    return g;
}

// The first frame as both readers see it: every pixel inside the frame that
// is not transparent shows its palette colour in both pictures.
void Expect_both_readers_agree(const Gif_file& file, const std::string& name, bool toolkit_pixels = true) {
    const Bytes bytes = kx_test::Gif_write(file);
    const Gif_frame& f = file.frames.front();
    const std::vector<uint32_t>& table = f.local_table.empty() ? file.global_table : f.local_table;
    Ref<C_Gif> qt = Load(bytes, 1), ours = Load(bytes, 2);
    ASSERT_EQ(ours->Frames.Count(), static_cast<int64_t>(file.frames.size())) << name;
    Ref<C_Bitmap> a = qt->Current_bitmap(), b = ours->Current_bitmap();
    ASSERT_FALSE(a.Is_null()) << name << ": the toolkit can't read our file";
    ASSERT_FALSE(b.Is_null()) << name;
    EXPECT_EQ(b->Width, file.width) << name;
    EXPECT_EQ(b->Height, file.height) << name;
    int64_t checked = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const int index = f.indexes[static_cast<size_t>(y * f.width + x)];
            if (index == f.transparent) continue;
            const uint32_t want = static_cast<size_t>(index) < table.size() ? table[static_cast<size_t>(index)] : 0x808080;
            if (toolkit_pixels) {
                ASSERT_EQ(Rgb(a, f.left + x, f.top + y), want) << name << " (toolkit) at " << x << "," << y;
            }
            ASSERT_EQ(Rgb(b, f.left + x, f.top + y), want) << name << " (ours) at " << x << "," << y;
            ++checked;
        }
    EXPECT_GT(checked, 0) << name;
}

TEST(Gif, Both_readers_agree_on_our_files) {
    struct Case {
        const char* name;
        Gif_file file;
        bool toolkit_pixels = true;
    };
    std::vector<Case> cases = {
        {"depth 1", One_frame(19, 7, 2)},
        {"depth 4", One_frame(21, 9, 16)},
        {"depth 8", One_frame(33, 12, 256)},
        {"interlaced, 10 rows", One_frame(9, 10, 16, true)},
        // The toolkit's reader shows row 0 again in row 1 of a three-row
        // interlaced image (its last pass never lands); it still reads the file.
        {"interlaced, 3 rows", One_frame(9, 3, 16, true), false},
        {"interlaced, 1 row", One_frame(9, 1, 16, true)},
        {"codes grow to 12 bits, the table cleared when full", One_frame(300, 200, 256)},
    };
    {
        Gif_file g = One_frame(300, 200, 256);
        g.frames[0].lzw.clear_when_full = false;  // a full table kept at 12 bits
        cases.push_back({"full table kept", g});
    }
    {
        Gif_file g = One_frame(64, 4, 4);
        g.frames[0].indexes.assign(256, 3);  // one long run: KwKwK all the way
        cases.push_back({"KwKwK", g});
    }
    {
        Gif_file g = One_frame(20, 10, 16);
        g.frames[0].local_table = Palette(8, 0x5A5A5A);
        g.frames[0].indexes = Pattern(20, 10, 8);
        cases.push_back({"local table", g});
    }
    {
        Gif_file g = One_frame(20, 10, 16);
        g.frames[0].transparent = 2;
        cases.push_back({"transparency", g});
    }
    {
        Gif_file g = One_frame(50, 40, 16);
        Gif_frame f = g.frames[0];
        f.width = 12, f.height = 7, f.left = 10, f.top = 20;
        f.indexes = Pattern(12, 7, 16, 9);
        g.frames = {f};
        cases.push_back({"frame inside the screen", g});
    }
    {
        Gif_file g = One_frame(24, 16, 256);
        g.loop_extension = true;
        for (int i = 1; i < 5; ++i) {
            Gif_frame f = g.frames[0];
            f.indexes = Pattern(24, 16, 256, i + 3);
            f.delay = 10 * i;
            g.frames.push_back(f);
        }
        cases.push_back({"animation of 5 frames", g});
    }
    for (const Case& c : cases) Expect_both_readers_agree(c.file, c.name, c.toolkit_pixels);
}

TEST(Gif, The_frame_records_say_what_the_file_said) {
    Gif_file g = One_frame(24, 16, 16);
    g.loop_extension = true;
    g.frames[0].delay = 7;
    g.frames[0].disposal = 2;
    g.frames[0].transparent = 5;
    for (int i = 0; i < 2; ++i) g.frames.push_back(g.frames[0]);
    g.frames[2].interlaced = true;
    g.frames[2].left = 3;
    Ref<C_Gif> gif = Load(kx_test::Gif_write(g), 2);
    ASSERT_EQ(gif->Frames.Count(), 3);
    const St_gif_frame__C_Gif first = gif->Frames.Get(0), last = gif->Frames.Get(2);
    EXPECT_EQ(first.Delay, 70);
    EXPECT_EQ(first.Disposal, 2);
    EXPECT_EQ(first.Transparent_index, 5);
    EXPECT_TRUE(first.Has_transparency);
    EXPECT_EQ(first.Transparent_color, g.global_table[5] >> 16 | (g.global_table[5] & 0xFF00) | (g.global_table[5] & 0xFF) << 16);
    // The first frame is decoded while loading; the others keep their data.
    EXPECT_FALSE(first.Bitmap.Lock().Is_null());
    EXPECT_TRUE(first.Data.Lock().Is_null());
    EXPECT_TRUE(last.Bitmap.Lock().Is_null());
    EXPECT_FALSE(last.Data.Lock().Is_null());
    EXPECT_TRUE(last.Interlaced);
    EXPECT_EQ(last.Position.x, 3);
    EXPECT_EQ(gif->Width(), 24);
    // The transparent pixels of the frame's own bitmap have alpha 0.
    const Ref<C_Bitmap> bitmap = first.Bitmap.Lock();
    for (int x = 0; x < 24; ++x) {
        const int index = g.frames[0].indexes[static_cast<size_t>(x)];
        EXPECT_EQ(C_QX9_drawing::Bitmap_pixel(bitmap->Native_bitmap_id, x, 0) >> 24, index == 5 ? 0u : 0xFFu) << x;
    }
}

// Frame 0 paints the whole screen red; frame 1 (2 x 2 at x = 2) has
// transparent holes and the disposal of the row; frame 2 is all transparent
// but one pixel, so its picture shows what frame 1's disposal left.
TEST(Gif, Transparent_pixels_keep_what_lies_beneath_with_each_disposal) {
    const uint32_t back = 0x000000, red = 0xFF0000, green = 0x00FF00, white = 0xFFFFFF;
    constexpr uint8_t T = 3;  // the transparent index (white)
    struct Row {
        int disposal;
        const char* after;  // frame 2's row 0, one letter a pixel: r(ed) g(reen) b(lack) w(hite)
    } const rows[] = {
        {0, "rrgrrr"}, {1, "rrgrrr"}, {2, "rrbbrr"}, {3, "rrrrrr"},
    };
    for (const Row& r : rows) {
        Gif_file g{6, 2, {back, red, green, white}, 0, {}, true, ""};
        Gif_frame f0;
        f0.width = 6, f0.height = 2;
        f0.indexes.assign(12, 1);
        f0.transparent = T;
        Gif_frame f1;
        f1.left = 2, f1.width = 2, f1.height = 2;
        f1.indexes = {2, T, T, 2};
        f1.transparent = T, f1.disposal = r.disposal;
        Gif_frame f2;
        f2.width = 6, f2.height = 2;
        f2.indexes.assign(12, T);
        f2.indexes[11] = 0;  // black at (5, 1)
        f2.transparent = T;
        g.frames = {f0, f1, f2};
        Ref<C_Gif> gif = Load(kx_test::Gif_write(g), 2);
        ASSERT_EQ(gif->Frames.Count(), 3);
        const Ref<C_Bitmap> one = gif->Frame_picture(1), two = gif->Frame_picture(2);
        ASSERT_FALSE(one.Is_null());
        ASSERT_FALSE(two.Is_null());
        // Frame 1 over frame 0: its holes show red.
        EXPECT_EQ(Rgb(one, 2, 0), green) << r.disposal;
        EXPECT_EQ(Rgb(one, 3, 0), red) << r.disposal;
        EXPECT_EQ(Rgb(one, 2, 1), red) << r.disposal;
        std::string seen;
        for (int x = 0; x < 6; ++x) {
            const uint32_t c = Rgb(two, x, 0);
            seen += c == red ? 'r' : c == green ? 'g' : c == white ? 'w' : c == back ? 'b' : '?';
        }
        EXPECT_EQ(seen, r.after) << "disposal " << r.disposal;
        EXPECT_EQ(Rgb(two, 5, 1), back);
        EXPECT_EQ(Rgb(gif->Current_bitmap(), 3, 0), red) << "the first frame's picture stays";
    }
    EXPECT_TRUE(Load(kx_test::Gif_write(One_frame(4, 4, 4)), 2)->Frame_picture(1).Is_null());
}

// Where the first frame is transparent the picture shows the background,
// not the colour of the transparent palette entry.
TEST(Gif, The_first_frame_is_drawn_over_the_background) {
    Gif_file g{5, 1, {0x112233, 0x445566, 0xA0B0C0, 0xFFFFFF}, 2, {}, false, ""};
    Gif_frame f;
    f.width = 5, f.height = 1;
    f.indexes = {0, 1, 3, 3, 0};
    f.transparent = 3;
    g.frames = {f};
    const Ref<C_Bitmap> b = Load(kx_test::Gif_write(g), 2)->Current_bitmap();
    EXPECT_EQ(Rgb(b, 1, 0), 0x445566u);
    EXPECT_EQ(Rgb(b, 2, 0), 0xA0B0C0u);  // background index 2, not white
    EXPECT_EQ(C_QX9_drawing::Bitmap_pixel(b->Native_bitmap_id, 3, 0) >> 24, 0xFFu);
}

TEST(Gif, Screen_background_and_colours_outside_the_table) {
    // A 4-entry table, background index 200 (taken as 0), the frame at (10, 20).
    Gif_file g{40, 30, {0x102030, 0x405060, 0x708090, 0xA0B0C0}, 200, {}, false, ""};
    Gif_frame f;
    f.width = 6, f.height = 3, f.left = 10, f.top = 20;
    f.indexes = {0, 1, 2, 3, 5, 7, 0, 1, 2, 3, 5, 7, 0, 1, 2, 3, 5, 7};
    f.min_code_size = 3;  // room for indexes 5 and 7
    g.frames = {f};
    Ref<C_Bitmap> b = Load(kx_test::Gif_write(g), 2)->Current_bitmap();
    ASSERT_EQ(b->Width, 40);
    EXPECT_EQ(Rgb(b, 0, 0), 0x102030u);
    EXPECT_EQ(Rgb(b, 39, 29), 0x102030u);
    EXPECT_EQ(Rgb(b, 11, 20), 0x405060u);
    EXPECT_EQ(Rgb(b, 14, 21), 0x808080u);  // index 5: mid grey
    // Without any table: a black screen and a grey image.
    g.global_table.clear();
    g.frames[0].min_code_size = 3;
    b = Load(kx_test::Gif_write(g), 2)->Current_bitmap();
    EXPECT_EQ(Rgb(b, 0, 0), 0x000000u);
    EXPECT_EQ(Rgb(b, 10, 20), 0x808080u);
}

TEST(Gif, A_frame_past_the_screen_is_cut_at_its_edges) {
    Gif_file g = One_frame(10, 10, 4);
    g.frames[0].left = 6;
    g.frames[0].width = 8;
    g.frames[0].indexes = Pattern(8, 10, 4);
    Ref<C_Bitmap> b = Load(kx_test::Gif_write(g), 2)->Current_bitmap();
    EXPECT_EQ(b->Width, 10);
    EXPECT_EQ(Rgb(b, 9, 0), g.global_table[g.frames[0].indexes[3]]);
}

Bytes Header(int w, int h) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    kx_test::Put16(b, w);
    kx_test::Put16(b, h);
    b.insert(b.end(), {0x80, 0, 0,             // a global table of 2, background 0
                       0, 0, 0, 0xFF, 0xFF, 0xFF});  // black, white
    return b;
}

Bytes Image_2x1(int w = 2, int h = 1) {
    Bytes b = {0x2C, 0, 0, 0, 0};
    kx_test::Put16(b, w);
    kx_test::Put16(b, h);
    b.push_back(0);  // no local table
    b.push_back(2);  // minimum code size
    const Bytes sub = kx_test::Sub_blocks(kx_test::Lzw_encode({1, 0}, 2));
    b.insert(b.end(), sub.begin(), sub.end());
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Gif, Extension_runs_and_comments) {
    const Bytes gce = {0x21, 0xF9, 4, 0x01, 0, 0, 1, 0};                          // transparency: index 1
    const Bytes plain = {0x21, 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0, 2, 'h', 'i', 0};
    const Bytes app = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    const Bytes comment1 = {0x21, 0xFE, 3, 'o', 'n', 'e', 2, 'a', 'b', 0};
    const Bytes comment2 = {0x21, 0xFE, 3, 't', 'w', 'o', 0};
    // An unknown label whose sub-blocks hold an image separator and a trailer byte.
    const Bytes unknown = {0x21, 0x99, 4, 0x2C, 0x3B, 0x00, 0x21, 0};

    Ref<C_Gif> g = Load(Cat({Header(2, 1), gce, plain, Image_2x1(), {0x3B}}), 2);
    ASSERT_EQ(g->Frames.Count(), 1);
    EXPECT_EQ(g->Frames.Get(0).Extensions.Items.Count(), 0) << "a plain text block drops the run";
    EXPECT_EQ(g->Frames.Get(0).Transparent_index, -1);

    // The loop block that animation writers put between the first control
    // block and its image: the control block still applies to the image.
    g = Load(Cat({Header(2, 1), comment1, gce, app, Image_2x1(), {0x3B}}), 2);
    EXPECT_EQ(g->Frames.Get(0).Extensions.Items.Count(), 3) << "an application block keeps the run";
    EXPECT_EQ(g->Frames.Get(0).Transparent_index, 1);

    g = Load(Cat({Header(2, 1), unknown, gce, Image_2x1(), unknown, Image_2x1(), {0x3B}}), 2);
    ASSERT_EQ(g->Frames.Count(), 2) << "the sub-blocks of an unknown extension are skipped";
    EXPECT_EQ(g->Frames.Get(0).Extensions.Items.Count(), 2);
    EXPECT_EQ(g->Frames.Get(0).Transparent_index, 1);

    g = Load(Cat({Header(2, 1), Image_2x1(), comment1, {'?'}, comment2, {0x3B}}), 2);
    ASSERT_EQ(g->Comments.Count(), 2) << "comments are collected once, from the first run";
    g = Load(Cat({Header(2, 1), Image_2x1(), Cat({comment1, comment2}), {0x3B}}), 2);
    const std::vector<std::string> want = {"one", "ab", "", "", "two"};
    ASSERT_EQ(g->Comments.Count(), 5);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(g->Comments.Get(static_cast<int64_t>(i)).Text(), want[i]);
}

TEST(Gif, Broken_files_give_what_could_be_read) {
    const Bytes image = Image_2x1();
    struct Case {
        const char* name;
        Bytes file;
        int64_t frames;
        bool picture;
    };
    Bytes lower = Cat({Header(2, 1), image, {0x3B}});
    std::copy_n("gif89a", 6, lower.begin());
    Bytes unknown = lower;
    unknown[3] = 'g';
    Bytes bad_code = Cat({Header(2, 1), image, {0x3B}});
    bad_code[Header(2, 1).size() + 10] = 11;  // minimum code size 11
    const Case cases[] = {
        {"not a GIF", {'P', 'N', 'G'}, 0, false},
        {"a lower-case signature", lower, 1, true},
        {"a signature of no version", unknown, 0, false},
        {"garbage between images, then 0x00 0x2C", Cat({Header(2, 1), image, {'x', 'y', 0}, image, {0x3B}}), 2, true},
        {"garbage after the last image", Cat({Header(2, 1), image, {'x', 'y', 'z'}}), 1, true},
        {"an unknown block before the first image", Cat({Header(2, 1), {'?', 1, 2}, image, {0x3B}}), 1, true},
        {"no trailer", Cat({Header(2, 1), image}), 1, true},
        {"minimum code size out of range", bad_code, 1, false},
        {"an image of no width", Cat({Header(2, 1), Image_2x1(0, 1), {0x3B}}), 1, false},
        // A 30-byte file that declares 65535 x 65535: nothing is allocated for it.
        {"a huge screen", Cat({Header(65535, 65535), image, {0x3B}}), 1, false},
        {"a huge image", Cat({Header(2, 1), Image_2x1(65535, 65535), {0x3B}}), 1, false},
    };
    for (const Case& c : cases) {
        Ref<C_Gif> g = Load(c.file, 2);
        EXPECT_EQ(g->Frames.Count(), c.frames) << c.name;
        EXPECT_EQ(g->Current_bitmap().Is_null(), !c.picture) << c.name;
        // The toolkit's reader is held to the same size limit.
        EXPECT_TRUE(Load(c.file, 1)->Width() <= 2) << c.name;
    }
}

TEST(Gif, Every_cut_of_our_files_loads_without_harm) {
    Gif_file anim = One_frame(30, 20, 256);
    anim.frames[0].interlaced = true;
    anim.frames.push_back(anim.frames[0]);
    anim.comment = "end";
    for (const Gif_file& file : {One_frame(13, 11, 2), One_frame(25, 9, 16), anim}) {
        const Bytes bytes = kx_test::Gif_write(file);
        for (size_t cut = 0; cut <= bytes.size(); ++cut) {
            Ref<C_Gif> g = Load(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut)), 2);
            if (g->Frames.Count() == 0) continue;
            EXPECT_EQ(g->Width(), file.width) << cut;
            const St_gif_frame__C_Gif f = g->Frames.Get(g->Frames.Count() - 1);
            (void)f;
        }
    }
    // Cut inside the first image's data: marked and still a picture.
    const Bytes full = kx_test::Gif_write(One_frame(40, 40, 16));
    Ref<C_Gif> g = Load(Bytes(full.begin(), full.begin() + static_cast<long>(full.size() / 2)), 2);
    ASSERT_EQ(g->Frames.Count(), 1);
    EXPECT_TRUE(g->Frames.Get(0).Truncated);
    EXPECT_FALSE(g->Current_bitmap().Is_null());
}

TEST(Gif, Mode_1_without_a_picture_leaves_a_blank_one_by_one) {
    Ref<C_Gif> g = Load({'n', 'o'}, 1);
    EXPECT_EQ(g->Width(), 1);
    g = Load({'n', 'o'}, 0);
    EXPECT_EQ(g->Width(), 0);
    EXPECT_TRUE(g->Current_bitmap().Is_null());
}

TEST(Gif, Load_file_opens_only_an_existing_regular_file) {
    Temp_dir dir;
    const std::string missing = dir / "gone.gif";
    EXPECT_TRUE(C_Gif::Load_file(Str(missing)).Is_null());
    EXPECT_FALSE(std::filesystem::exists(missing)) << "a missing file stays missing";
    EXPECT_TRUE(C_Gif::Load_file(Str(dir.Path())).Is_null());
}

}  // namespace
