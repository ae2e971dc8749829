// Test-only routines of the painted widgets: a bitmap written out as a PNG
// file, so a render made without a window can be looked at, and the mouse
// cursor's screen position, which drags read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/native/native_ids.h"
#include "runtime/runtime.h"

// False when the bitmap names nothing or the file can't be written.
bool Testing_bitmap_to_png(Bitmap_id bitmap, const Str& path);

// A picture written by the toolkit's writer in the format ("png", "jpeg",
// "webp", "ico", "bmp", "tiff"): the left half transparent, the right half
// red. False when it can't be written.
bool Testing_write_picture(const Str& path, const char* format, int64_t width, int64_t height);

// Pins the colours that painted lists read from the system (window, window
// text, highlight, highlight text; 0xRRGGBB), so renders and pixel checks
// don't depend on the desktop's theme.
void Testing_pin_list_palette(uint32_t window, uint32_t text, uint32_t highlight, uint32_t highlight_text);
// Pins the hint colours (info background and info text; 0xRRGGBB) in the same way.
void Testing_pin_hint_palette(uint32_t back, uint32_t text);
// A text drawn while the text probe ran: its colour and the colour most of its
// box showed just before its glyphs were drawn, the ground it stands on
// (0xRRGGBB); the box in device pixels of the bitmap drawn into, as the clip
// left it, and the width the whole text takes.
struct Testing_text_drawn {
    Bitmap_id bitmap;
    std::string text;
    uint32_t color = 0, ground = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int whole_width = 0;
    bool Cut() const { return width < whole_width; }
};
// Records every text drawn into a bitmap from the start until the
// stop, which answers them in drawing order. A text whose box is empty (clipped
// away) is not recorded.
void Testing_text_probe_start();
std::vector<Testing_text_drawn> Testing_text_probe_stop();

// Moves the mouse cursor to a screen position in points.
void Testing_set_cursor_screen_position(double x, double y);

// The frames of a GIF as the toolkit's reader gives them, one after the
// other: each the whole screen as 0xAARRGGBB pixels, top row first.
struct Testing_picture {
    int64_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
std::vector<Testing_picture> Testing_toolkit_gif_frames(std::string_view bytes);

class C_Stream;
// The toolkit's own reader of the format ("tga", "bmp", ...) onto white at
// 32 bits, as the loaders did before our readers: the benchmarks' anchor.
bool Testing_toolkit_load(const Ref<C_Stream>& stream, const char* format, Bitmap_id bitmap);
