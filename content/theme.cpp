/*
 * Turns designed colours into shown ones and measures how well text reads on a fill. A colour is
 * one integer, 0xAABBGGRR, which Split takes apart and Join puts together again. The theme
 * functions first invert for the dark theme, correct the result, and turn it grey last. The
 * contrast functions compare luminances, and Readable_on mixes the text toward white or black
 * until the ratio suffices.
 */
#include "content/theme.h"
#include "content/readable.h"

#include <algorithm>
#include <array>
#include <cmath>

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

// Nothing is masked here: each channel must already lie in 0..255, or its bits spill into the next
// one.
int64_t Join(const Rgba& x) {
    return Color_value(static_cast<uint32_t>(x.r | (x.g << 8) | (x.b << 16) | (x.a << 24)));
}

int64_t Min255(int64_t v) { return v < 255 ? v : 255; }

}  // namespace

int64_t Color_to_gray(int64_t color) {
    Rgba x = Split(color);
    const double y = 0.299 * static_cast<double>(x.r) + 0.587 * static_cast<double>(x.g) +
                     0.114 * static_cast<double>(x.b);
    // Opaque red 0xFF0000FF gives 0.299 * 255 = 76.2, truncated to 76, so the result is
    // 0xFF4C4C4C.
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
            // Halving keeps the hue: 240, 240, 240 becomes 120 each. Alpha becomes opaque on this
            // branch only.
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
            // For 100, 100, 100 the sum is 300: r1 = 130, g1 = 100 + 330 / 10 = 133, b1 = 100 +
            // 363 / 10 = 136. Averaged with 255 they end as 192, 194, 195.
            const int64_t r1 = Min255(x.r + sum / 10);
            const int64_t g1 = Min255(x.g + (r1 + x.g + x.b) / 10);
            const int64_t b1 = Min255(x.b + (r1 + g1 + x.b) / 10);
            color = Join({(r1 + 255) / 2, (g1 + 255) / 2, (b1 + 255) / 2, 0xFF});
        }
    }
    return s.gray_fore ? Color_to_gray(color) : color;
}

namespace {

double Luminance(int64_t c) {
    // Built once, at the first call; Split yields 0..255, so the index always fits.
    static const std::array<double, 256> linear = [] {
        std::array<double, 256> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            const double v = static_cast<double>(i) / 255.0;
            t[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    const Rgba x = Split(c);
    return 0.2126 * linear[static_cast<size_t>(x.r)] + 0.7152 * linear[static_cast<size_t>(x.g)] +
           0.0722 * linear[static_cast<size_t>(x.b)];
}

// The order of the arguments doesn't matter. The 0.05 keeps black from dividing by zero and limits
// the ratio to 1.05 / 0.05 = 21.
double Ratio(double la, double lb) { return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05); }

}  // namespace

double Contrast_ratio(int64_t a, int64_t b) { return Ratio(Luminance(a), Luminance(b)); }

int64_t Readable_on(int64_t text, int64_t fill) {
    const double ground = Luminance(fill);
    if (Ratio(Luminance(text), ground) >= kReadable_contrast) return text;
    // White and black meet on a fill of this luminance with equal contrast:
    // the side with more room is always reachable.
    const Rgba end = ground < 0.179 ? Rgba{255, 255, 255, 0} : Rgba{0, 0, 0, 0};
    const Rgba from = Split(text);
    int64_t shown = text;
    // Each step mixes from the original text colour, so rounding doesn't add up: 100 toward 255
    // gives 107 at step 1. Step 20 is exactly white or black.
    for (int64_t step = 1; step <= 20; ++step) {
        const auto mix = [&](int64_t a, int64_t b) { return a + (b - a) * step / 20; };
        shown = Join({mix(from.r, end.r), mix(from.g, end.g), mix(from.b, end.b), from.a});
        if (Ratio(Luminance(shown), ground) >= kReadable_contrast) break;
    }
    return shown;
}

}  // namespace kx_theme
