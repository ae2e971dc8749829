/*
 * Ties an in-memory image to a native bitmap made by C_QX9_drawing and converts between drawing
 * units. Make_native gets the native id, which drawing, resizing and loading then use, and
 * Release_fields gives it back. Before a bitmap in direct mode is drawn or its canvas is handed
 * out, Sync_pixels runs so that a subclass can bring the native pixels up to date.
 */
#include "draw/bitmap.h"

#include <cmath>

#include "base/files/files.h"
#include "base/streams/file_stream.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/qx9_form.h"

KX_DEFINE(C_Bitmap)

namespace {

int64_t Kept_depth(int64_t bits) {
    // A 0 passes through unchanged, while a depth outside the list, such as 12, becomes 32.
    switch (bits) {
        case 0:
        case 1:
        case 4:
        case 8:
        case 15:
        case 16:
        case 24:
        case 32: return bits;
        default: return 32;
    }
}

}  // namespace

Ref<C_Bitmap> C_Bitmap::Create_sized(int64_t width, int64_t height, int64_t bits_per_pixel) {
    return Make<C_Bitmap>(width, height, Kept_depth(bits_per_pixel));
}

void C_Bitmap::Init() {
    if (Is_null_object()) return;
    Make_native();
}

void C_Bitmap::Init_null_fields_1() {
    Width = 0;
    Height = 0;
}

void C_Bitmap::Make_native() {
    if (!Native_bitmap_id.Is_none()) C_QX9_drawing::Free_bitmap(Native_bitmap_id);
    // The bridge makes 32-bit pixels for every depth it does not know, 0 among them.
    Native_bitmap_id = C_QX9_drawing::New_bitmap(this, Bits_per_pixel);
}

void C_Bitmap::Release_fields() {
    // The canvases go first, because they draw into the native bitmap freed below.
    Own_canvas = Ref<C_Canvas>();
    Parked_canvas = Ref<C_Canvas>();
    if (!Native_bitmap_id.Is_none()) C_QX9_drawing::Free_bitmap(Native_bitmap_id);
    Native_bitmap_id = Bitmap_id();
    QX9_object::Release_fields();
}

// Only records the size: unlike Set_size, it neither resizes the native bitmap nor raises values
// of 0 or less to 1.
void C_Bitmap::Native_set_size(int64_t width, int64_t height) {
    KX_NULL_RETURN();
    Width = width;
    Height = height;
}

void C_Bitmap::Set_size(int64_t width, int64_t height) {
    if (Is_null_object()) return;
    Width = width <= 0 ? 1 : width;
    Height = height <= 0 ? 1 : height;
    C_QX9_drawing::Resize_bitmap(Native_bitmap_id, Width, Height);
}

Ref<C_Canvas> C_Bitmap::Canvas() {
    if (Is_null_object()) return Own_canvas;
    // Must come before the null test: in C_Bitmap_direct the sync ends direct mode, which puts the
    // parked canvas back into Own_canvas.
    if (Direct_mode) Sync_pixels(1);
    if (Own_canvas.Is_null()) Own_canvas = C_Canvas::Create_for_bitmap(Ref_of(this));
    return Own_canvas;
}

void C_Bitmap::Draw_at(const Ref<C_Canvas>& canvas, const Point& at) {
    if (Is_null_object()) return;
    if (Direct_mode) Sync_pixels(1);
    const int64_t unit = canvas->Unit;
    C_QX9_drawing::Draw_bitmap(Native_bitmap_id, *canvas, Convert_units(PIXELS, unit, at.x),
                               Convert_units(PIXELS, unit, at.y), static_cast<double>(Width),
                               static_cast<double>(Height));
}

void C_Bitmap::Draw_to_canvas(const Ref<C_Canvas>& canvas, const Rect& r) {
    if (Is_null_object()) return;
    if (Direct_mode) Sync_pixels(1);
    const int64_t unit = canvas->Unit;
    C_QX9_drawing::Draw_bitmap(Native_bitmap_id, *canvas, Convert_units(PIXELS, unit, r.x),
                               Convert_units(PIXELS, unit, r.y), Convert_units(PIXELS, unit, r.width),
                               Convert_units(PIXELS, unit, r.height));
}

void C_Bitmap::Set_direct_mode(bool on) {
    // Without the early return, switching on twice would park an empty or temporary canvas over
    // the ordinary one.
    if (Is_null_object() || (Direct_mode != 0) == on) return;
    if (on) {
        Parked_canvas = Own_canvas;
        Own_canvas = Ref<C_Canvas>();
    } else {
        Own_canvas = Parked_canvas;
        Parked_canvas = Ref<C_Canvas>();
    }
    Direct_mode = on ? 1 : 0;
}

Ref<C_Bitmap> Bitmap_load_file(const Str& path) {
    if (!File_exists_literal(path)) return Ref<C_Bitmap>();
    return Bitmap_load_stream(C_File_stream::Open_read(path.View()));
}

Ref<C_Bitmap> Bitmap_load_stream(const Ref<C_Stream>& stream) {
    Ref<C_Bitmap> b = C_Bitmap::Create_sized(1, 1, 0);
    // The size test also turns a picture reported as 0 wide or high into the null bitmap.
    if (!C_QX9_drawing::Load_gif(stream, b->Native_bitmap_id) || b->Width < 1 || b->Height < 1) return Ref<C_Bitmap>();
    return b;
}

bool Image_extension_supported(const Str& extension) {
    return C_QX9_drawing::Image_type_supported(Str_upper(extension.View()));
}

// A value of 10.9 pixels counts as 10.
double Pixels_to_points(double pixels) { return C_QX9_form::Pixels_to_points(std::trunc(pixels)); }

int64_t Points_to_pixels(double points) { return C_QX9_form::Points_to_pixels(points); }

double Convert_units(int64_t to_unit, int64_t from_unit, double value) {
    // Equal units return the value untouched, so pixels keep their fraction here and even an
    // unknown unit passes.
    if (to_unit == from_unit) return value;
    double points = 0;
    switch (from_unit) {
        case POINTS: points = value; break;
        case PIXELS: points = Pixels_to_points(value); break;
        case INCHES: points = value * 72; break;
        // An inch is 72 points or 2.54 cm, so 5.08 cm becomes 144 points, which INCHES below turns
        // into 2.
        case CENTIMETERS: points = value / 2.54 * 72; break;
        default: return 0;
    }
    switch (to_unit) {
        case POINTS: return points;
        case PIXELS: return static_cast<double>(Points_to_pixels(points));
        case INCHES: return points / 72;
        case CENTIMETERS: return points / 72 * 2.54;
        default: return 0;
    }
}
