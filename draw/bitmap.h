// An image in memory owned by the program: its size and depth, the native
// bitmap that holds the pixels and the canvas that draws into it.
#pragma once

#include "draw/canvas.h"

class C_Stream;

class C_Bitmap : public QX9_object, public Native_bitmap_client {
    KX_CLASS(C_Bitmap)
public:
    explicit C_Bitmap(int64_t width = 1, int64_t height = 1, int64_t bits_per_pixel = 0)
        : Width(width), Height(height), Bits_per_pixel(bits_per_pixel) {}

    Bitmap_id Native_bitmap_id;      // none: no native bitmap
    int64_t Width = 1;               // pixels
    int64_t Height = 1;
    int64_t Bits_per_pixel = 0;      // 1, 4, 8, 15, 16, 24, 32, or 0 for a 32-bit bitmap
    Ref<C_Canvas> Own_canvas;        // made on first use of Canvas()
    Ref<C_Canvas> Parked_canvas;     // the ordinary canvas while direct mode is on
    uint8_t Direct_mode = 0;
    KX_FIELDS(QX9_object, Width, Height, Bits_per_pixel, Own_canvas, Parked_canvas, Direct_mode)
public:
    // Depths other than 0, 1, 4, 8, 15, 16, 24 and 32 become 32.
    static Ref<C_Bitmap> Create_sized(int64_t width, int64_t height, int64_t bits_per_pixel);
    void Init() override;
    void Release_fields() override;
    // The null bitmap's size reads 0 by 0.
    void Init_null_fields_1() override;

    // Called with 1 before the canvas is used or the bitmap drawn while direct
    // mode is on; a direct bitmap hands its pixels to the native bitmap here.
    virtual void Sync_pixels(int64_t) {}  // null-safe

    // A value of 0 or less becomes 1.
    void Set_size(int64_t width, int64_t height);
    Ref<C_Canvas> Canvas();
    // Unscaled, top-left corner at the point (canvas unit).
    void Draw_at(const Ref<C_Canvas>& canvas, const Point& at);
    // Stretched into the rectangle (canvas unit); smoothed unless the canvas quality is LOW.
    void Draw_to_canvas(const Ref<C_Canvas>& canvas, const Rect& r);
    // On: the canvas is parked and the next Canvas() makes a fresh one; off: it comes back.
    void Set_direct_mode(bool on);

    // Native_bitmap_client
    int64_t Native_width() override { return Width; }  // null-safe
    int64_t Native_height() override { return Height; }  // null-safe
    void Native_set_size(int64_t width, int64_t height) override;
    Bitmap_id Native_bitmap() override { return Native_bitmap_id; }  // null-safe
    void Native_set_pixels(const DynAByte&, int64_t) override {}  // null-safe

private:
    void Make_native();
};

// The null bitmap for a missing file; otherwise Bitmap_load_stream of it.
Ref<C_Bitmap> Bitmap_load_file(const Str& path);
// A bitmap of the stream's picture (read by the GIF reader), or the null bitmap.
Ref<C_Bitmap> Bitmap_load_stream(const Ref<C_Stream>& stream);
// The upper-cased extension, without the dot, is one the native loaders read ("jpeg" is not).
bool Image_extension_supported(const Str& extension);
// A value from one unit to another through points; pixels use the screen's
// resolution and come out whole. An unknown unit gives 0.
double Convert_units(int64_t to_unit, int64_t from_unit, double value);
// The pixels truncated, then through the screen's resolution.
double Pixels_to_points(double pixels);
// Whole pixels of the screen.
int64_t Points_to_pixels(double points);
