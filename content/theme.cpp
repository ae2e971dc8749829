#include "content/theme.h"

#include "draw/colors.h"
#include "runtime/exceptions.h"

namespace kx_theme {

namespace {

struct Rgba {
    int64_t r, g, b, a;
};

Rgba Split(int64_t c) {
    return {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, (c >> 24) & 0xFF};
}

int64_t Join(const Rgba& x) {
    return Color_value(static_cast<uint32_t>(x.r | (x.g << 8) | (x.b << 16) | (x.a << 24)));
}

int64_t Min255(int64_t v) { return v < 255 ? v : 255; }

}  // namespace

int64_t Color_to_gray(int64_t color) {
    Rgba x = Split(color);
    const double y = 0.299 * static_cast<double>(x.r) + 0.587 * static_cast<double>(x.g) +
                     0.114 * static_cast<double>(x.b);
    const int64_t gray = Real_to_int(y) & 0xFF;
    x.r = x.g = x.b = gray;
    return Join(x);
}

int64_t Back_color(const Switches& s, int64_t color) {
    if (s.dark) {
        color = Color_invert_lightness(color);
        Rgba x = Split(color);
        // A light area inverted would glare in the dark theme: it is dimmed.
        if (x.r + x.g + x.b >= 200) {
            x = {x.r >> 1, x.g >> 1, x.b >> 1, 0xFF};
            color = Join(x);
        }
    }
    return s.gray_back ? Color_to_gray(color) : color;
}

int64_t Fore_color(const Switches& s, int64_t color) {
    if (s.dark) {
        color = Color_invert_lightness(color);
        Rgba x = Split(color);
        // Mid-tone text, inverted, stays too dim on a dark ground: lightened.
        // Each channel takes the already lightened ones into its sum.
        if (const int64_t sum = x.r + x.g + x.b; sum >= 255 && sum <= 512) {
            const int64_t r1 = Min255(x.r + sum / 10);
            const int64_t g1 = Min255(x.g + (r1 + x.g + x.b) / 10);
            const int64_t b1 = Min255(x.b + (r1 + g1 + x.b) / 10);
            color = Join({(r1 + 255) / 2, (g1 + 255) / 2, (b1 + 255) / 2, 0xFF});
        }
    }
    return s.gray_fore ? Color_to_gray(color) : color;
}

}  // namespace kx_theme
