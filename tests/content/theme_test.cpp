/*
 * Checks how the theme switches turn a requested colour into the one shown, for backgrounds and
 * texts separately. A table of exact results covers the light, dark and grey switches, and a
 * second test covers the dark texts of middling brightness that get an extra lightening. Colours
 * are written as alpha, blue, green, red from the high byte down, and both expected and actual
 * values go through Color_value.
 */
#include "content/theme.h"

#include <gtest/gtest.h>

#include "draw/colors.h"

namespace {

using kx_theme::Switches;
int64_t C(uint32_t aabbggrr) { return Color_value(aabbggrr); }
// Shift 0 gives red, 8 green, 16 blue and 24 alpha.
int64_t Channel(int64_t c, int shift) { return (c >> shift) & 0xFF; }

TEST(Theme, Background_and_text_colours_per_switch) {
    const Switches light{}, dark{true, false, false}, gray_back{false, false, true}, gray_fore{false, true, false};
    struct Row {
        const char* name;
        Switches s;
        bool back;  // background rule, else text rule
        uint32_t in, out;
    };
    // Dark rows invert lightness first: silver's 192 becomes 255 - 192 = 63 per channel, and 3 *
    // 63 = 189 is low enough to keep, while black becomes 255s, halved to 127.
    const Row rows[] = {
        {"light keeps a background", light, true, 0xff123456, 0xff123456},
        {"light keeps a text", light, false, 0xff123456, 0xff123456},
        {"dark white background: black", dark, true, 0xffffffff, 0xff000000},
        {"dark silver background: 63s, sum 189, kept", dark, true, 0xffc0c0c0, 0xff3f3f3f},
        {"dark black background: white, halved", dark, true, 0xff000000, 0xff7f7f7f},
        {"dark black text: white", dark, false, 0xff000000, 0xffffffff},
        {"dark white text: black, sum below 255", dark, false, 0xffffffff, 0xff000000},
        {"grey background: red is 76", gray_back, true, 0xff0000ff, 0xff4c4c4c},
        {"grey background leaves text", gray_back, false, 0xff0000ff, 0xff0000ff},
        {"grey text: red is 76", gray_fore, false, 0xff0000ff, 0xff4c4c4c},
        {"grey keeps alpha", gray_fore, false, 0x800000ff, 0x804c4c4c},
    };
    for (const Row& r : rows) {
        const int64_t got = r.back ? kx_theme::Back_color(r.s, C(r.in)) : kx_theme::Fore_color(r.s, C(r.in));
        EXPECT_EQ(got, C(r.out)) << r.name;
    }
}

TEST(Theme, Dark_mid_grey_text_is_lightened_within_the_channel_range) {
    const Switches dark{true, false, false};
    for (const uint32_t grey : {0xff606060u, 0xff808080u, 0xff5a3c78u, 0xff7f7fffu}) {
        const int64_t inverted = Color_invert_lightness(C(grey));
        const int64_t sum = Channel(inverted, 0) + Channel(inverted, 8) + Channel(inverted, 16);
        const int64_t shown = kx_theme::Fore_color(dark, C(grey));
        // Just the sums from 255 to 512 are lightened further: 0xff606060 inverts to 159s, sum
        // 477, and is checked, while a colour outside that range is skipped.
        if (sum < 255 || sum > 512) continue;
        for (const int shift : {0, 8, 16}) {
            EXPECT_GT(Channel(shown, shift), Channel(inverted, shift)) << std::hex << grey;
            EXPECT_LE(Channel(shown, shift), 255);
        }
        EXPECT_EQ(Channel(shown, 24), 0xFF);
    }
    // Worked through by hand: 0xff808080 inverts to 127s (sum 381):
    // R1 = 127 + 38 = 165, G1 = 127 + 41 = 168, B1 = 127 + 46 = 173, then (x + 255) / 2.
    EXPECT_EQ(kx_theme::Fore_color(dark, C(0xff808080)), C(0xffd6d3d2));
}

}  // namespace
