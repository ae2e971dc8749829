/*
 * Blends, inverts and tests packed colours by taking out single bytes and packing the results
 * again, and compares points and rectangles. System colours and the HSL conversion come from the
 * drawing bridge. The routines here keep no state of their own.
 */
#include "draw/colors.h"

#include <cmath>

#include "gui/native/qx9_drawing.h"

KX_DEFINE(C_Colors)

namespace {

int64_t Byte_of(int64_t color, int shift) { return (color >> shift) & 0xFF; }

// Each channel is cut to its low byte, so a value of 256 wraps to 0.
int64_t From_bytes(int64_t r, int64_t g, int64_t b, int64_t a) {
    return Color_value(static_cast<uint32_t>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16) | ((a & 0xFF) << 24)));
}

}  // namespace

int64_t System_color(int64_t index) { return Qx9_drawing::System_color(index); }

void Set_dark_windows(bool dark) { Qx9_drawing::Set_dark_palette(dark); }

int64_t Own_system_color(int64_t index) { return Qx9_drawing::Own_system_color(index); }

int64_t Color_average(int64_t first, int64_t second) {
    // Halving comes before adding, so two channels of 255 give 127 + 127 = 254. Alpha is added
    // first and stays 255.
    auto half = [&](int shift) { return (Byte_of(first, shift) >> 1) + (Byte_of(second, shift) >> 1); };
    return From_bytes(half(0), half(8), half(16), (Byte_of(first, 24) + Byte_of(second, 24)) / 2);
}

int64_t Color_mix(int64_t first, int64_t second, int64_t percent) {
    // With 25 percent, channels of 200 and 100 give (5000 + 7500) / 100 = 125.
    auto mix = [&](int shift) { return (percent * Byte_of(first, shift) + (100 - percent) * Byte_of(second, shift)) / 100; };
    return From_bytes(mix(0), mix(8), mix(16), mix(24));
}

int64_t Color_invert_lightness(int64_t color) {
    St_hsl hsl = Qx9_drawing::Rgb_to_hsl(color);
    hsl.lightness = 1 - hsl.lightness;
    const int64_t rgb = Qx9_drawing::Hsl_to_rgb(hsl) & 0xFFFFFF;
    return (color & ~int64_t{0xFFFFFF}) | rgb;
}

int64_t Color_invert_lightness_2(int64_t color) { return Color_invert_lightness(color); }

// Alpha doesn't count. Three channels of 128 add up to 384, which is not dark.
bool Color_is_dark(int64_t color) { return Byte_of(color, 0) + Byte_of(color, 8) + Byte_of(color, 16) < 384; }

double Point_distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Written as differences with a sign test, so a NaN in any coordinate fails each test.
bool Rect_contains_point(const Rect& r, const Point& p) {
    return p.x - r.x >= 0 && r.x + r.width - p.x >= 0 && p.y - r.y >= 0 && r.y + r.height - p.y >= 0;
}

bool Rects_intersect(const Rect& a, const Rect& b) {
    return b.x + b.width - a.x >= 0 && a.x + a.width - b.x >= 0 && b.y + b.height - a.y >= 0 &&
           a.y + a.height - b.y >= 0;
}
