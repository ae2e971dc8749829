#include "mainwin/kestrel_theme.h"

#include "draw/colors.h"
#include "mainwin/kestrel.h"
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

// ---- The main window's theme and zoom

void C_Kestrel::Set_dark_theme(bool on) {
    Dark_theme = on;
    Table->Invalidate();
    Filters_box->Invalidate();
    const int64_t white = Color_value(0xFFFFFFFFu);
    const int64_t black = Color_value(0xFF000000u);
    const int64_t silver = Color_value(0xFFC0C0C0u);
    if (on) Set_colors(white, Color_value(0xFF404040u));
    else Set_colors(black, silver);
    for (const Ref<C_Edit>& edit : {Address_edit, Address_edit_2}) {
        edit->Set_text_color(on ? silver : black);
        edit->Set_back_color(on ? black : white);
    }
    Set_window_colors(Ref_of<C_Form>(this), silver);
}

int64_t C_Kestrel::Theme_back_color(int64_t color) { return kx_theme::Back_color(Theme_switches(), color); }
int64_t C_Kestrel::Theme_fore_color(int64_t color) { return kx_theme::Fore_color(Theme_switches(), color); }
int64_t C_Kestrel::Color_to_gray(int64_t color) { return kx_theme::Color_to_gray(color); }

void C_Kestrel::Set_scale(double factor) {
    if (factor == Scale) return;
    Scale = factor;
    Begin_update();
    try {
        Set_column_height("COL_TABS", 22 * Scale);
        Tabs->Set_font_size(10 * Scale);
        Set_column_height("COL_ADDRESS", 23 * Scale);
        Address_edit->Set_font_size(10 * Scale);
        Filters_box->Set_height(20 * Scale);
        for (const Ref<C_Control>& c : controls) {
            if (!c->Is_turtle_button()) continue;
            if (c.Get() == Tab_add_close_button.Get()) c->Set_size(36 * Scale, 18 * Scale);
            else c->Set_size(18 * Scale, 18 * Scale);
        }
        Setup_content_columns();
        Set_column_height("COL_STATUS", 18 * Scale);
    } catch (...) {
        End_update();
        throw;
    }
    End_update();
}
