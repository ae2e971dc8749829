// System colours from the toolkit's palette, and the colour-space helpers.
#include <QApplication>
#include <QPalette>

#include <cmath>

#include "base/text/real_math.h"
#include "gui/native/native_p.h"
#include "gui/native/qx9_drawing.h"

namespace {

// Answers system colour indexes from the toolkit's palette as integers with red in the low byte,
// and converts such colours to and from hue, saturation and lightness. Set_dark_palette puts a
// built-in dark palette in force and keeps the previous one in g_system_palette; that pointer
// being set is also the sign that dark is on. Both public lookups end in Palette_color, where
// System_color sees the palette in force and Own_system_color the kept one while dark is on.
int64_t Rgb_of(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// The palette has no caption, gradient or border roles: the window manager
// draws those, so they are fixed colours (the classic desktop's).
constexpr int64_t kActive_caption = 0xD1B499;    // rgb(153, 180, 209)
constexpr int64_t kGradient = 0xEAD1B9;          // rgb(185, 209, 234)
constexpr int64_t kActive_border = 0xB4B4B4;
constexpr int64_t kInactive_caption = 0xDBCDBF;  // rgb(191, 205, 219)
// rgb(244, 247, 252), with red in the low byte like the others.
constexpr int64_t kInactive_border = 0xFCF7F4;
constexpr int64_t kCaption_text = 0x000000;
constexpr int64_t kInactive_caption_text = 0x000000;

// The system's own palette while the dark one stands in for it: the program's
// colours are designed against the system's and then run through its theme.
QPalette* g_system_palette = nullptr;

// Each colour is set for all three groups, because setting one group leaves the others at the
// default palette's colours. Disabled differs only in its grey texts and a duller highlight.
QPalette Dark_palette() {
    const QColor window(0x3f, 0x3f, 0x3f), base(0x1e, 0x1e, 0x1e), text(0xe8, 0xe8, 0xe8), grey(0x90, 0x90, 0x90);
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, off ? grey : text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
        p.setColor(group, QPalette::Text, off ? grey : text);
        p.setColor(group, QPalette::PlaceholderText, grey);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::ButtonText, off ? grey : text);
        p.setColor(group, QPalette::BrightText, QColor(0xff, 0x60, 0x60));
        p.setColor(group, QPalette::Light, QColor(0x5a, 0x5a, 0x5a));
        p.setColor(group, QPalette::Midlight, QColor(0x4c, 0x4c, 0x4c));
        p.setColor(group, QPalette::Mid, QColor(0x30, 0x30, 0x30));
        p.setColor(group, QPalette::Dark, QColor(0x24, 0x24, 0x24));
        p.setColor(group, QPalette::Shadow, QColor(0x10, 0x10, 0x10));
        p.setColor(group, QPalette::Highlight, off ? QColor(0x50, 0x50, 0x50) : QColor(0x2f, 0x5f, 0x9f));
        p.setColor(group, QPalette::HighlightedText, text);
        p.setColor(group, QPalette::ToolTipBase, QColor(0x30, 0x30, 0x30));
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Link, QColor(0x6f, 0xa8, 0xff));
        p.setColor(group, QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xff));
    }
    return p;
}

}  // namespace

void Qx9_drawing::Set_dark_palette(bool dark) {
    kx_native::Ensure_application();
    // Besides saving work, this keeps a second dark call from storing the dark palette as the
    // system's, and a light call from reading a null pointer.
    if (dark == (g_system_palette != nullptr)) return;
    if (dark) {
        // Copied before the switch, since afterwards the application's palette is the dark one.
        g_system_palette = new QPalette(QApplication::palette());
        QApplication::setPalette(Dark_palette());
    } else {
        QApplication::setPalette(*g_system_palette);
        delete g_system_palette;
        g_system_palette = nullptr;
    }
    // Comes last, so the refresh runs with the new palette and the flag already in place.
    kx_native::Refresh_palette_grounds();
}

bool Qx9_drawing::Dark_palette_on() { return g_system_palette != nullptr; }

int64_t Qx9_drawing::System_color(int64_t index) { return Palette_color(index, false); }

int64_t Qx9_drawing::Own_system_color(int64_t index) { return Palette_color(index, true); }

int64_t Qx9_drawing::Palette_color(int64_t index, bool own) {
    kx_native::Ensure_application();
    // The two lookups differ only while dark is on; otherwise both read the application's palette.
    // The fixed colours below are the same for both.
    const QPalette pal = own && g_system_palette ? *g_system_palette : QApplication::palette();
    auto role = [&](QPalette::ColorRole r, QPalette::ColorGroup g = QPalette::Active) { return Rgb_of(pal.color(g, r)); };
    switch (index) {
        case 1:
        case 13: return kGradient;
        case 2: return kActive_border;
        case 3: return kCaption_text;
        case 4: return role(QPalette::Button);
        case 5: return role(QPalette::ButtonText);
        case 6: return role(QPalette::Light);
        case 7: return role(QPalette::Dark);
        case 8:
        case 22: return role(QPalette::Shadow);
        // The one index read from the disabled group: greyed text.
        case 9: return role(QPalette::Text, QPalette::Disabled);
        case 10: return role(QPalette::ToolTipBase);
        case 11: return role(QPalette::ToolTipText);
        case 12: return kInactive_caption;
        case 14: return kInactive_border;
        case 15: return kInactive_caption_text;
        case 16: return role(QPalette::Window);
        case 17: return role(QPalette::WindowText);
        case 18: return role(QPalette::Highlight);
        case 19: return role(QPalette::Mid);
        case 20: return role(QPalette::Base);
        case 21: return role(QPalette::Text);
        case 23: return role(QPalette::Highlight);
        case 24: return role(QPalette::HighlightedText);
        default: return kActive_caption;  // 0 and every index outside the table
    }
}

// Brings v into the range from 0 up to but not including m. A modulus of 0 or less, or a v that
// isn't finite, gives 0.
double Qx9_drawing::Real_mod(int64_t m, double v) {
    if (m <= 0 || !std::isfinite(v)) return 0;
    const double md = static_cast<double>(m);
    // Lifts a negative value by enough whole turns: with m 360, -30 becomes 330, while -360
    // becomes 360 and the next line takes it to 0.
    if (v < 0) v += (std::trunc(-v / md) + 1) * md;
    v -= std::trunc(v / md) * md;
    if (v >= md) v -= md;
    return v;
}

// Works on channels scaled to 0..1. Pure red, 0x0000FF, has a largest channel of 1 and a smallest
// of 0, which gives hue 0, lightness 0.5 and saturation 1.
St_hsl Qx9_drawing::Rgb_to_hsl(int64_t color) {
    const double r = (color & 0xFF) / 255.0, g = ((color >> 8) & 0xFF) / 255.0, b = ((color >> 16) & 0xFF) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    St_hsl h;
    h.lightness = (mx + mn) / 2;
    // Greys are settled first, as the other branches divide by d. With red largest, the hue can
    // come out negative, such as -30 for r 1, g 0, b 0.5, and Real_mod makes it 330. The offsets 2
    // and 4 keep the other two branches positive.
    if (Real_approx_equal(d, 0))
        h.hue = 0;
    else if (Real_approx_equal(r, mx))
        h.hue = Real_mod(360, (g - b) / d * 60);
    else if (Real_approx_equal(g, mx))
        h.hue = ((b - r) / d + 2) * 60;
    else
        h.hue = ((r - g) / d + 4) * 60;
    // White has d 0 and is caught here too, so the division by 2 - (mx + mn) below never meets 0.
    if (Real_approx_equal(h.lightness, 0) || Real_approx_equal(d, 0))
        h.saturation = 0;
    else if (h.lightness > 0.5)
        h.saturation = d / (2 - (mx + mn));
    else
        h.saturation = d / (2 * h.lightness);
    return h;
}

int64_t Qx9_drawing::Hsl_to_rgb(const St_hsl& hsl) {
    const double l = hsl.lightness, s = hsl.saturation;
    // q and p are the highest and lowest channel levels. Lightness 0.5 with saturation 1 gives q 1
    // and p 0; saturation 0 makes both equal to the lightness, a grey whatever the hue.
    const double q = l < 0.5 ? l * (s + 1) : l + s - l * s;
    const double p = 2 * l - q, k = hsl.hue / 360;
    auto channel = [&](double t) {
        // One step each way is enough for a hue of 0 to 360, since the thirds added below move t
        // no further than -1/3 or 4/3.
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        double v;
        if (t < 1.0 / 6)
            v = p + (q - p) * 6 * t;
        else if (t < 0.5)
            v = q;
        else if (t < 2.0 / 3)
            v = p + (q - p) * (2.0 / 3 - t) * 6;
        else
            v = p;
        // The mask keeps a value from spilling into the neighbouring channel; it wraps instead of
        // clamping.
        return static_cast<int64_t>(Real_to_int(v * 255)) & 0xFF;
    };
    // Red, green and blue read the same curve a third of a turn apart. For hue 0, lightness 0.5
    // and saturation 1, red gets t 1/3 and so q, 255, while green and blue get 0: 0x0000FF again.
    return channel(k + 1.0 / 3) | (channel(k) << 8) | (channel(k - 1.0 / 3) << 16);
}
