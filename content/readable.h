// Whether print reads on the fill it stands on, and the nearest colour that
// does, and the least print: the painters keep every text they draw at least
// this readable.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kx_theme {

// The least contrast ratio of text against the fill it stands on.
constexpr double kReadable_contrast = 4.5;
// The contrast ratio of two colours, 1 to 21, from their relative luminance
// (sRGB channels made linear; alpha ignored).
double Contrast_ratio(int64_t a, int64_t b);
// The text colour as it is when it reads on the fill; else the same hue
// moved toward white on a dark fill or toward black on a light one, only as
// far as it takes to reach kReadable_contrast. Alpha kept.
int64_t Readable_on(int64_t text, int64_t fill);

// The least size of any print (points): below it text can't be read, so a
// zoom or a smaller print kept as a cue stops there.
constexpr double kLeast_print_points = 7;
// The status line's print at a zoom: 10 points at 1, never below the least.
inline double Status_print_points(double zoom) { return std::max(kLeast_print_points, 10 * zoom); }
// The zoom the window's rows of print (the tab strip, the address row, the
// filter bar) are laid out at: their 10-point print follows the zoom down to
// the least print, and their rows and buttons stop shrinking with it, so a
// row still holds its controls.
inline double Rows_zoom(double zoom) { return std::max(zoom, kLeast_print_points / 10); }
// The status line's height at a zoom: 18 points at 1, room for its print.
inline double Status_line_points(double zoom) { return 1.8 * Status_print_points(zoom); }

}  // namespace kx_theme
