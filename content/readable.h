// Whether print reads on the fill it stands on, and the nearest colour that
// does: the painters keep every text they draw at least this readable.
#pragma once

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

}  // namespace kx_theme
