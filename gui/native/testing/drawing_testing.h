// Test-only drawing routines: a bitmap written out as a PNG file, so a
// render made without a window can be looked at.
#pragma once

#include "gui/native/native_ids.h"
#include "runtime/runtime.h"

// False when the bitmap names nothing or the file can't be written.
bool Testing_bitmap_to_png(Bitmap_id bitmap, const Str& path);

// A picture written by the toolkit's writer in the format ("png", "jpeg",
// "webp", "ico", "bmp", "tiff"): the left half transparent, the right half
// red. False when it can't be written.
bool Testing_write_picture(const Str& path, const char* format, int64_t width, int64_t height);
