// What the drawing bridge asks of the language objects it serves: the canvas
// (its state, read afresh by every drawing routine), the bitmap (its size
// fields and its direct pixel view) and the painted control (its paint cycle,
// its off-screen bitmap, its scrolled notification). They are implemented
// above gui/native/ (draw/), so this layer never depends on the classes built
// on it.
#pragma once

#include <cstdint>

#include "gui/native/native_ids.h"
#include "runtime/runtime.h"

// A canvas as the drawing routines see it. Lengths are in the canvas unit
// (0 points, 1 pixels, 2 inches, 3 centimetres); colours are 0x..BBGGRR.
struct Native_canvas_state {
    Bitmap_id target;                 // none: the canvas draws nothing
    int64_t stroke_color = 0;         // pen and text
    int64_t fill_color = 0xFFFFFF;
    double clip_x = 0, clip_y = 0, clip_width = 0, clip_height = 0;  // width and height 0: no clip
    double pen_width = 1;             // whole pixels, whatever the unit
    int32_t outline = 0;              // 1: no outline
    int32_t fill_style = 0;           // 0 solid, 1 clear, 2..7 hatched (horizontal, vertical, \\, /, +, x)
    Str font_name;
    double font_size = 10;            // points
    bool bold = false, italic = false, underline = false, strike_out = false;
    int32_t unit = 0;
    int32_t stretch_quality = 0;      // 0 or 1: smoothed stretching
    // A 32-bit target also gets each shape in its companion alpha bitmap, drawn
    // with these alpha bytes in place of the colours.
    bool alpha = false;
    int32_t stroke_alpha = 0xFF, fill_alpha = 0xFF;
};

class Native_canvas_client {
public:
    virtual void Native_canvas(Native_canvas_state& state) = 0;

protected:
    ~Native_canvas_client() = default;
};

class Native_bitmap_client {
public:
    // The size the bitmap is made with (pixels).
    virtual int64_t Native_width() = 0;
    virtual int64_t Native_height() = 0;
    // A loader's picture size; written after every successful decode.
    virtual void Native_set_size(int64_t width, int64_t height) = 0;
    // Direct access: the handle of the bitmap's raster, and the view of the
    // locked rows with its bytes per line (the view lives until the next lock
    // or the bitmap's free).
    virtual Bitmap_id Native_bitmap() = 0;
    virtual void Native_set_pixels(const DynAByte& bytes, int64_t bytes_per_line) = 0;

protected:
    ~Native_bitmap_client() = default;
};

class Native_paintbox_client {
public:
    // The language side paints into its off-screen bitmap.
    virtual void Paint_cycle() = 0;
    virtual void End_paint() = 0;
    // The whole control is to be repainted (the form's paint handler runs).
    virtual bool Native_repaint_requested() = 0;
    virtual Bitmap_id Native_offscreen_bitmap() = 0;
    // A scroll bar moved: a painted control repaints, a line list re-reads its first line.
    virtual void Native_scrolled() = 0;

protected:
    ~Native_paintbox_client() = default;
};
