/*
 * Gives access to a bitmap's pixels as a byte array between Begin_direct and End_direct; drawing
 * the bitmap or asking for its canvas ends that state through Sync_pixels and writes the pixels
 * back.
 */
#include "draw/bitmap_direct.h"

#include "gui/native/qx9_drawing.h"

KX_DEFINE(C_Bitmap_direct)

int64_t Normalised_depth(int64_t bits) {
    switch (bits) {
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

Ref<C_Bitmap_direct> C_Bitmap_direct::Create_sized(int64_t width, int64_t height, int64_t bits_per_pixel) {
    return Make<C_Bitmap_direct>(width <= 0 ? 1 : width, height <= 0 ? 1 : height, Normalised_depth(bits_per_pixel));
}

void C_Bitmap_direct::Begin_direct(bool read) {
    if (Is_null_object() || Direct_mode) return;
    First_row = 0;
    Row_count = Height;
    C_QX9_drawing::Lock_pixels(*this, read, 0, Height);
    // An empty array means the lock gave no pixels, so direct mode stays off.
    if (Pixels.Count() > 0)
        Set_direct_mode(true);
    else
        Row_count = 0;
}

void C_Bitmap_direct::End_direct(bool write_back) {
    if (Is_null_object() || !Direct_mode) return;
    C_QX9_drawing::Unlock_pixels(*this, write_back);
    Set_direct_mode(false);
    Row_count = 0;
    // Emptied so that the count test in Begin_direct can't take old bytes for a new lock.
    Pixels = DynAByte();
}

void C_Bitmap_direct::Sync_pixels(int64_t write_back) {
    KX_NULL_RETURN();
    End_direct(write_back != 0);
}

void C_Bitmap_direct::Native_set_pixels(const DynAByte& bytes, int64_t bytes_per_line) {
    KX_NULL_RETURN();
    Pixels = bytes;
    Row_bytes = bytes_per_line;
}

void C_Bitmap_direct::Release_fields() {
    // Unlocks without writing back while the native bitmap still exists; the base class frees it.
    End_direct(false);
    C_Bitmap::Release_fields();
}
