// The drawing bridge: the one way painted widgets, canvases, bitmaps and
// image readers reach the toolkit. Bitmaps are typed handles into one table
// (entry 0 is a 1 x 1 placeholder, so a canvas without a bitmap draws
// harmlessly); paint boxes are entries of the control table. No toolkit type
// appears here.
//
// Threads: the bitmap routines (creating, loading, drawing, direct access) may
// run on a worker as well as on the GUI thread; the table is locked. The paint
// box routines run on the GUI thread only.
#pragma once

#include "gui/native/drawing_client.h"
#include "gui/native/qx9_types.h"

class C_Stream;

struct St_hsl : Structure_any {
    double hue = 0;         // degrees, 0 up to 360
    double saturation = 0;  // 0..1
    double lightness = 0;   // 0..1
};

struct Qx9_drawing {
    // ---- Paint boxes (GUI thread). Options: "V" vertical bar, "H" horizontal
    // bar, "F" focusable; case-sensitive. The control implements
    // Native_paintbox_client and Native_control_client.
    static Control_id Create_paint_box(Form_id form, const Ref<QX9_object>& control, const Str& options);
    static void Invalidate_paint_area(Control_id box);
    static double Paint_area_width(Control_id box);
    static double Paint_area_height(Control_id box);
    static void Set_content_size(Control_id box, double width, double height);
    static void Set_line_step(Control_id box, double step);
    // Direction: "v" or "h" (either case; vertical first when both).
    static double Scroll_position(Control_id box, const Str& direction);
    static void Set_scroll_position(Control_id box, const Str& direction, double position);
    static void Begin_update(Control_id box);
    static void End_update(Control_id box);
    static void Notify_scrolled(Control_id box);
    // Kinds 0..13 (arrow, I-beam, no, cross, hand, wait, busy, up arrow, size
    // all, size W-E, size N-S, size NE-SW, size NW-SE, help); others change nothing.
    static void Set_cursor(Control_id box, int64_t kind);
    static void Set_paint_cursor(Control_id box, int64_t kind) { Set_cursor(box, kind); }
    static void Show_caret(Control_id box, double x, double y, double width, double height);
    static void Hide_caret(Control_id box);
    static int64_t Native_object(Control_id box);
    static void Dirty_rectangles(Control_id) {}
    static bool Paints_directly(Control_id) { return false; }
    static void Paint_area_resized() {}
    static int64_t Paint_bitmap_bits() { return 24; }
    static bool Clears_before_paint() { return true; }

    // ---- Bitmaps. The owner's size is read at creation and written by the
    // loaders; the owner frees its bitmap before it goes (the table keeps a
    // plain pointer, since a bitmap may move between threads with its owner).
    static Bitmap_id New_bitmap(Native_bitmap_client* owner, int64_t bits_per_pixel);
    static Bitmap_id New_bitmap_32(Native_bitmap_client* owner) { return New_bitmap(owner, 32); }
    static void Resize_bitmap(Bitmap_id bitmap, int64_t width, int64_t height);
    static void Free_bitmap(Bitmap_id bitmap);
    // Draws the bitmap onto the canvas's target; at its own size a plain copy, else stretched.
    static void Draw_bitmap(Bitmap_id bitmap, Native_canvas_client& canvas, double x, double y, double width,
                            double height);
    static bool Image_type_supported(const Str& type);
    // Loaders read the stream from its position; false leaves the bitmap as it was.
    static bool Load_bmp(const Ref<C_Stream>& stream, Bitmap_id bitmap);
    static bool Load_jpeg(const Ref<C_Stream>& stream, int64_t reduction, Bitmap_id bitmap);
    static bool Load_png(const Ref<C_Stream>& stream, int64_t reduction, Bitmap_id bitmap);
    static bool Load_gif(const Ref<C_Stream>& stream, Bitmap_id bitmap);
    static int64_t Gif_frame_count(Bitmap_id) { return 0; }
    static bool Load_pcx(const Ref<C_Stream>& stream, Bitmap_id bitmap);
    static bool Load_psd(const Ref<C_Stream>& stream, Bitmap_id bitmap);
    static bool Load_tga(const Ref<C_Stream>& stream, Bitmap_id bitmap);
    static bool Load_webp(const Ref<C_Stream>& stream, Bitmap_id bitmap);
    static bool Load_xpm(const Ref<C_Stream>& stream, Bitmap_id bitmap);
    static bool Load_tiff(const Ref<C_Stream>& stream, Bitmap_id bitmap);
    static bool Load_pcd(const Ref<C_Stream>& stream, Bitmap_id bitmap);
    // An icon, or a cursor when the extension is ".cur" in any case; a file
    // that can't be loaded changes nothing.
    static void Load_icon_file(const Str& path, Bitmap_id bitmap);
    // Rows first .. first + count - 1 as bytes: B,G,R for 24-bit rasters,
    // B,G,R,A for 32-bit ones (B,G,R for the rest), top row first, no padding.
    static void Lock_pixels(Native_bitmap_client& bitmap, bool read, int64_t first_row, int64_t row_count);
    static void Unlock_pixels(Native_bitmap_client& bitmap, bool write);

    // ---- Canvas binding and drawing (lengths in the canvas unit).
    static Bitmap_id Canvas_on_bitmap(Native_bitmap_client& bitmap) { return bitmap.Native_bitmap(); }
    static Bitmap_id Canvas_on_nothing() { return Bitmap_id(); }
    static Bitmap_id Release_canvas(Bitmap_id canvas) { return canvas; }
    static void Fill_rect(Native_canvas_client& canvas, double x, double y, double width, double height);
    static void Rectangle(Native_canvas_client& canvas, double x, double y, double width, double height);
    static void Line(Native_canvas_client& canvas, double x1, double y1, double x2, double y2);
    static void Ellipse(Native_canvas_client& canvas, double x, double y, double width, double height);
    // Clockwise on the screen from the first angle to the second (degrees).
    static void Arc(Native_canvas_client& canvas, double x, double y, double width, double height,
                    double first_angle, double second_angle, bool pie);
    static void Polygon(Native_canvas_client& canvas, const DynAReal& xs, const DynAReal& ys, bool closed);
    static void Text_out(Native_canvas_client& canvas, double x, double y, const Str& text);
    static St_rect Text_extent(Native_canvas_client& canvas, const Str& text);
    static void Reset_origin(Native_canvas_client& canvas);
    static void Move_origin(Native_canvas_client& canvas, double dx, double dy);
    // The world transform of the canvas's bitmap (m11 m12 m21 m22 dx dy, pixels).
    static void Set_transform(Native_canvas_client& canvas, double m11, double m12, double m21, double m22,
                              double dx, double dy);
    // One pixel of a bitmap as 0xAARRGGBB in the toolkit's order (0 outside).
    static uint32_t Bitmap_pixel(Bitmap_id bitmap, int64_t x, int64_t y);
    static int64_t Bitmap_width(Bitmap_id bitmap);
    static int64_t Bitmap_height(Bitmap_id bitmap);
    static int64_t Bitmap_depth(Bitmap_id bitmap);
    // Length conversions of the canvas routines at a given resolution.
    static int64_t To_pixels(double value, int32_t unit, double dpi);
    static double From_pixels(double pixels, int32_t unit, double dpi);

    // ---- Colours.
    static int64_t System_color(int64_t index);
    // The system's own colour, also while the dark palette stands in for it.
    static int64_t Own_system_color(int64_t index);
    static int64_t Palette_color(int64_t index, bool own);
    // The whole program's dark palette (dialogs, menus, edits, lists, hints,
    // and the system colours above) on or off.
    static void Set_dark_palette(bool dark);
    static bool Dark_palette_on();
    static bool Pixels_rgb_order() { return false; }
    static St_hsl Rgb_to_hsl(int64_t color);
    static int64_t Hsl_to_rgb(const St_hsl& hsl);
    static double Real_mod(int64_t modulus, double value);
};

KX_DECLARE(C_QX9_drawing)

class C_QX9_drawing : public QX9_object, public Qx9_drawing {
    KX_CLASS(C_QX9_drawing)
};
