// Turtle_draw on a real bitmap: the two passes, the disabled colours, the
// part frames and the canvas state it puts back; and the sheet of every
// button icon the windows give, at two zooms in a light and a dark scheme.
#include <gtest/gtest.h>

#include <filesystem>

#include "draw/bitmap.h"
#include "draw/turtle.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/testing/drawing_testing.h"

namespace {

// A colour value (0xAABBGGRR) as the bitmap's 0xRRGGBB.
uint32_t Rgb(int64_t color) {
    const auto c = static_cast<uint32_t>(color);
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

struct Drawn {
    Ref<C_Bitmap> bmp;
    Ref<C_Canvas> c;
    uint32_t Pixel(int64_t x, int64_t y) const {
        return C_QX9_drawing::Bitmap_pixel(bmp->Native_bitmap_id, x, y) & 0xFFFFFF;
    }
};

constexpr int64_t kRed = Color_value(0xFF0000FF), kSilver = Color_value(0xFFC0C0C0), kGrey = Color_value(0xFF888888);
constexpr int64_t kBlack = Color_value(0xFF000000), kWhite = -1;

// A 42 x 42 pixel box, so part percent p lies at pixel 1 + 0.4 p.
Turtle_state Square_state() {
    Turtle_state s;
    s.Box = Rect_make(0, 0, 42, 42);
    s.Icon_color = kBlack;
    s.Disabled_icon_color = kGrey;
    s.Fill_color = kRed;
    s.Pen_width = 1;
    return s;
}

// A filled square from (10, 10) to (90, 90): pixels 5 to 37.
Drawn Draw_square(const Turtle_state& s, int64_t width = 42) {
    Drawn d{C_Bitmap::Create_sized(width, 42, 24), {}};
    d.c = d.bmp->Canvas();
    d.c->Unit = PIXELS;
    d.c->Clear();
    Turtle_draw(d.c, s, "10L DF80RR80RR80RR80");
    return d;
}

}  // namespace

TEST(Turtle_draw, FillsUnderLinesAndPutsTheCanvasBack) {
    Turtle_state s = Square_state();
    Drawn d{C_Bitmap::Create_sized(42, 42, 24), {}};
    d.c = d.bmp->Canvas();
    d.c->Unit = PIXELS;
    d.c->Clear();
    d.c->Pen_color = Color_value(0xFF123456);
    d.c->Pen_width = 3;
    Turtle_draw(d.c, s, "10L DF80RR80RR80RR80");
    EXPECT_EQ(d.Pixel(21, 21), Rgb(kRed));
    EXPECT_EQ(d.Pixel(5, 21), Rgb(kBlack));  // the left edge of the outline
    EXPECT_EQ(d.Pixel(2, 2), Rgb(kWhite));
    EXPECT_EQ(d.c->Pen_color, Color_value(0xFF123456));
    EXPECT_EQ(d.c->Fill_color, kWhite);
    EXPECT_EQ(d.c->Pen_width, 3);
    EXPECT_EQ(d.c->Fill_style, SOLID_BRUSH);
}

TEST(Turtle_draw, DisabledDrawsGreyOutlineAndFillsOnlyWithADisabledFillColour) {
    Turtle_state s = Square_state();
    s.Disabled = true;
    const Drawn plain = Draw_square(s);
    EXPECT_EQ(plain.Pixel(21, 21), Rgb(kWhite));
    EXPECT_EQ(plain.Pixel(5, 21), Rgb(kGrey));
    s.Disabled_fill_color = kSilver;
    const Drawn filled = Draw_square(s);
    EXPECT_EQ(filled.Pixel(21, 21), Rgb(kSilver));
    s.Disabled_fill_color = Color_value(0x00C0C0C0);  // alpha 0: still no fills
    EXPECT_EQ(Draw_square(s).Pixel(21, 21), Rgb(kWhite));
}

TEST(Turtle_draw, PartFramesRaisedAndPressed) {
    // Two parts of 42 pixels; the canvas enters with pen black (FG) and fill white (BG).
    Turtle_state s = Square_state();
    s.Box = Rect_make(0, 0, 84, 42);
    s.Part_count = 2;
    s.Frame_style = 3;
    s.Pressed_part = 1;
    const Drawn d = Draw_square(s, 84);
    const uint32_t half_grey = Rgb(Color_average(kWhite, kBlack));
    // Part 0 raised: white top and left edges, the dark bottom edge at its
    // corner (the inner light frame covers the rest of it), the inner frame.
    EXPECT_EQ(d.Pixel(20, 0), Rgb(kWhite));
    EXPECT_EQ(d.Pixel(0, 20), Rgb(kWhite));
    EXPECT_EQ(d.Pixel(0, 41), Rgb(kBlack));
    EXPECT_EQ(d.Pixel(20, 1), half_grey);
    EXPECT_EQ(d.Pixel(1, 20), half_grey);
    EXPECT_EQ(d.Pixel(2, 20), Rgb(kWhite));
    // Part 1 pressed: the dark frame at 1 and the dark inner top line at 2, no light inner frame.
    EXPECT_EQ(d.Pixel(42 + 20, 1), Rgb(kBlack));
    EXPECT_EQ(d.Pixel(42 + 20, 2), Rgb(kBlack));
    EXPECT_EQ(d.Pixel(42 + 20, 3), Rgb(kWhite));
}

TEST(Turtle_draw, FlatFrameAndNone) {
    Turtle_state s = Square_state();
    s.Frame_style = 1;
    EXPECT_EQ(Draw_square(s).Pixel(20, 0), Rgb(kBlack));
    s.Frame_style = 0;
    EXPECT_EQ(Draw_square(s).Pixel(20, 0), Rgb(kWhite));
}

namespace {

struct Icon {
    const char* name;
    int parts;
    const char* program;
    int64_t fill;
};
// The icons the windows give their buttons.
const Icon kIcons[] = {
    {"BACK_TO_LAST", 1, "10L35BL5DF35LL35BR20FRR20FRR20BR35LL35BR20RR20NRR20 UB20F30LL40", 0},
    {"TAB_ADD_CLOSE", 2, "20R30LLD30SLL30GRR30     G30U40 LL30BLD30S30 GLL30GRR30", 0},
    {"HISTORY_BACK", 1, "20L40 BLD30F LL30L20 BR30 RR30BR20", 0},
    {"LEVEL_UP", 1, "20R30 LL60RR BLD30F LL30L20 BR30 RR30BR20", 0},
    {"HISTORY_FORWARD", 1, "20L20RR60 LL10L D30F LL30 L20 BR30 RR30BR20", 0},
    {"FAVORITES", 1, "20R25LD30F LL30 L20 BR30 RR30BR20", 0},
    {"STOP_PLAYER", 1, "15L15(DF10RR70RR10RR70RRUN 30)2", Color_value(0xFF0000FF)},
    {"LINK_TO_MON", 1, "20L20DF20R10R30L20BL80BL20L30R10", 0},
    {"SETTINGS", 1, "20L20D20R10R30L20BL80BL20L30R10", 0},
    {"SWITCH_PATH_MASK", 1, "10D80UBR80BRD80", 0},
    {"BROWSE_DIR_TO_CHECK", 1, "27R33(D 5LL5LL5LL5  B U20RR)3", 0},
    {"OPTIONS", 1, "25 45A 30 D(5 RR10 75A 5 75A 10RR)12", 0},
    {"REFRESH", 3,
     "20L30DSRR60B30LL30B60\"\n\"U40D60GU170R\"\n\"SRD60LL60LL60\"\n\"LL40LL40LL20LL20", 0},
    {"COUNT_DEC_INC", 2, "S 80BL20RRDF60BR30LL30GNUL100R20L20RRDF60BR30LL30", 0},
};

struct Scheme {
    int64_t face, text, fill, page;
};

}  // namespace

TEST(Turtle_draw, SheetOfEveryIconAtTwoZoomsLightAndDark) {
    const Scheme light{Color_value(0xFFF0F0F0), kBlack, kSilver, kWhite};
    const Scheme dark{Color_value(0xFF303030), Color_value(0xFFE0E0E0), Color_value(0xFF707070),
                      Color_value(0xFF202020)};
    const int row = 56, label = 170, column = 190;
    const auto n = static_cast<int64_t>(std::size(kIcons));
    Ref<C_Bitmap> sheet = C_Bitmap::Create_sized(label + 4 * column, 8 + row * n, 24);
    Ref<C_Canvas> c = sheet->Canvas();
    c->Unit = PIXELS;
    c->Clear();
    int col = 0;
    for (const Scheme& scheme : {light, dark})
        for (int zoom : {1, 2}) {
            const double x0 = label + col * column;
            c->Fill_color = scheme.page;
            c->Pen_color = scheme.page;
            c->Rectangle(Rect_make(x0, 0, column, 8 + row * n));
            for (int64_t i = 0; i < n; ++i) {
                const Icon& icon = kIcons[i];
                Turtle_state s;
                const double size = 24.0 * zoom;
                s.Box = Rect_make(x0 + 8, 6 + row * i, size * icon.parts, size);
                s.Frame_style = 2;
                s.Icon_color = scheme.text;
                s.Fill_color = icon.fill != 0 ? icon.fill : scheme.fill;
                s.Pen_width = zoom;
                s.Part_count = icon.parts;
                c->Pen_color = scheme.text;
                c->Fill_color = scheme.face;
                c->Rectangle(Rect_make(s.Box.x, s.Box.y, s.Box.width - 1, s.Box.height - 1));
                Turtle_draw(c, s, icon.program);
                if (col == 0) {
                    c->Pen_color = kBlack;
                    c->Text_out(Point_make(6, 6 + row * i + 4), icon.name);
                }
            }
            ++col;
        }
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(Testing_bitmap_to_png(sheet->Native_bitmap_id, Str(KX_RENDER_DIR "/turtle_sheet.png")));
}
