// The colour arithmetic of the main window's themes, without a window: every
// painted part of the program turns its designed colours into shown ones
// through these, so one switch changes every window. C_Kestrel's
// Theme_back_color / Theme_fore_color answer through them with the window's
// own switches.
#pragma once

#include <cstdint>

namespace kx_theme {

struct Switches {
    bool dark = false;       // the dark theme
    bool gray_fore = false;  // text colours shown grey
    bool gray_back = false;  // background colours shown grey
};

// The grey of equal luminance (0.299 R + 0.587 G + 0.114 B, truncated); alpha kept.
int64_t Color_to_gray(int64_t color);
// The colour shown for a designed background colour.
int64_t Back_color(const Switches& s, int64_t color);
// The colour shown for a designed text or line colour.
int64_t Fore_color(const Switches& s, int64_t color);

}  // namespace kx_theme
