// Colour values, points and rectangles: the value types every drawing routine
// passes around, with the small pure routines that make, compare, move and
// blend them.
//
// A colour is a 64-bit signed integer holding 0xAABBGGRR in its low word and
// the sign extension of that word above it, so every opaque colour is
// negative (opaque black is -16777216, opaque white -1). System colours come
// with alpha 0. On screen only red, green and blue are drawn.
#pragma once

#include <cstdint>

#include "gui/native/qx9_types.h"
#include "runtime/runtime.h"

// Plain value records (x, y) and (x, y, width, height); y grows downwards.
using Point = St_point;
using Rect = St_rect;

// Elements of the user interface whose current colour System_color reads.
// DESKTOP reads the window frame's colour and INACTIVE_GRADIENT the active
// gradient's, as their system counterparts do.
enum : int64_t {
    ACTIVE_CAPTION = 0,
    ACTIVE_GRADIENT = 1,
    ACTIVE_BORDER = 2,
    ACTIVE_TEXT = 3,
    BUTTON = 4,
    BUTTON_TEXT = 5,
    BUTTON_HIGHLIGHT = 6,
    BUTTON_SHADOW = 7,
    DESKTOP = 8,
    GRAY_TEXT = 9,
    HELP = 10,
    HELP_TEXT = 11,
    INACTIVE_CAPTION = 12,
    INACTIVE_GRADIENT = 13,
    INACTIVE_BORDER = 14,
    INACTIVE_TEXT = 15,
    MENU = 16,
    MENU_TEXT = 17,
    MENU_HIGHLIGHT = 18,
    SCROLLBAR = 19,
    WINDOW = 20,
    WINDOW_TEXT = 21,
    WINDOW_FRAME = 22,
    HIGHLIGHT = 23,
    HIGHLIGHT_TEXT = 24,
};

// The module of the colour routines; it holds no state.
KX_DECLARE(C_Colors)
class C_Colors : public QX9_object {
    KX_CLASS(C_Colors)
};

// The low word as a colour value: sign-extended from bit 31.
constexpr int64_t Color_value(uint32_t aabbggrr) { return static_cast<int32_t>(aabbggrr); }

// The element's colour now (alpha 0); an index outside 0..24 reads ACTIVE_CAPTION.
int64_t System_color(int64_t index);
// Every window, dialog and menu of the program in dark colours (or back in the
// system's); System_color then answers the dark ones.
void Set_dark_windows(bool dark);
// The system's own colour (the light one while the windows are dark): the
// colour a theme of the main window starts from.
int64_t Own_system_color(int64_t index);
// Half of each red, green and blue channel rounded down, added (two channels
// of 1 give 0); alpha (a1 + a2) / 2.
int64_t Color_average(int64_t first, int64_t second);
// Each byte (percent x first + (100 - percent) x second) / 100, truncated.
// The percent is not clamped.
int64_t Color_mix(int64_t first, int64_t second, int64_t percent);
// The HSL lightness mirrored (L becomes 1 - L); alpha and the upper word kept.
int64_t Color_invert_lightness(int64_t color);
int64_t Color_invert_lightness_2(int64_t color);
// Red + green + blue below 384.
bool Color_is_dark(int64_t color);

inline Point Point_make(double x, double y) {
    Point p;
    p.x = x;
    p.y = y;
    return p;
}
inline Point Point_zero() { return Point(); }
inline Rect Rect_make(double x, double y, double width, double height) {
    Rect r;
    r.x = x;
    r.y = y;
    r.width = width;
    r.height = height;
    return r;
}
inline Rect Rect_empty() { return Rect(); }
inline double Rect_left(const Point& p) { return p.x; }
inline double Rect_left(const Rect& r) { return r.x; }
inline double Rect_top(const Point& p) { return p.y; }
inline double Rect_top(const Rect& r) { return r.y; }
inline double Rect_right(const Rect& r) { return r.x + r.width; }
inline double Rect_bottom(const Rect& r) { return r.y + r.height; }
double Point_distance(const Point& a, const Point& b);
// Every edge included; a NaN anywhere answers false.
bool Rect_contains_point(const Rect& r, const Point& p);
inline bool Point_in_rect(const Point& p, const Rect& r) { return Rect_contains_point(r, p); }
// Rectangles that only touch along an edge or at a corner intersect.
bool Rects_intersect(const Rect& a, const Rect& b);
inline Point Point_moved(Point p, double dx, double dy) {
    p.x += dx;
    p.y += dy;
    return p;
}
inline Point Point_offset(const Point& p, double dx, double dy) { return Point_moved(p, dx, dy); }
inline Rect Rect_moved(Rect r, double dx, double dy) {
    r.x += dx;
    r.y += dy;
    return r;
}
inline Rect Rect_offset(const Rect& r, double dx, double dy) { return Rect_moved(r, dx, dy); }
// Grown by dx on the left and on the right and by dy at the top and at the bottom.
inline Rect Rect_inflate(const Rect& r, double dx, double dy) {
    return Rect_make(r.x - dx, r.y - dy, r.width + 2 * dx, r.height + 2 * dy);
}
