// Small stand-ins for the language canvas and bitmap of the drawing tests.
#pragma once

#include "gui/native/qx9_drawing.h"

// Each request copies st out, so a test changes st between calls, and what the drawing code does
// to its copy never comes back.
class Test_canvas : public Native_canvas_client {
public:
    Native_canvas_state st;
    void Native_canvas(Native_canvas_state& state) override { state = st; }
};

class Test_bitmap : public Native_bitmap_client {
public:
    Test_bitmap(int64_t w, int64_t h) : width(w), height(h) {}
    ~Test_bitmap() { Free(); }
    void Create(int64_t bits) { handle = C_QX9_drawing::New_bitmap(this, bits); }
    // Clearing the handle keeps the destructor's second Free from releasing a slot that another
    // bitmap has taken since.
    void Free() {
        C_QX9_drawing::Free_bitmap(handle);
        handle = Bitmap_id();
    }

    int64_t width, height;
    Bitmap_id handle;
    DynAByte bytes;
    int64_t bytes_per_line = 0;
    // Shows that a failed load left the size alone, even where the same size would have been
    // written.
    int sizes_written = 0;

    int64_t Native_width() override { return width; }
    int64_t Native_height() override { return height; }
    void Native_set_size(int64_t w, int64_t h) override {
        width = w;
        height = h;
        ++sizes_written;
    }
    Bitmap_id Native_bitmap() override { return handle; }
    void Native_set_pixels(const DynAByte& b, int64_t bpl) override {
        bytes = b;
        bytes_per_line = bpl;
    }
};
