// The native font list: fonts made for the font bridge, known to the language
// side by handles (indexes into one process-wide list; a freed slot is reused).
// GUI thread only.
#pragma once

#include <cstdint>

#include "runtime/object.h"
#include "runtime/str.h"

// A font of the name and size (points, converted to a pixel height with the
// screen's logical dots per inch), carrying the language-side font object.
int32_t Font_create_native(const Weak<QX9_object>& font_object, const Str& name, double size_points);
// Empties the handle's slot and frees its font; unknown handles are ignored.
void Font_free_native(int32_t handle);
// The pixel height of the handle's font (0 for an empty slot).
int32_t Font_pixel_height_native(int32_t handle);
