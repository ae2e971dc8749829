// C_Bitmap_direct: a bitmap whose pixel rows can be read and written as one
// byte array while direct access is open (32-bit pixels as B, G, R, A, top
// row first). The GIF decoder composes its frames in such bitmaps.
#pragma once

#include "draw/bitmap.h"

KX_DECLARE(C_Bitmap_direct)

class C_Bitmap_direct : public C_Bitmap {
    KX_CLASS(C_Bitmap_direct)
public:
    using C_Bitmap::C_Bitmap;

    // Views the native layer's buffer while open; empty otherwise. Not taken
    // along to a worker: direct access opens and closes within one routine.
    DynAByte Pixels;
    int64_t Row_bytes = 0;
    int64_t First_row = 0;
    int64_t Row_count = 0;
    KX_FIELDS(C_Bitmap, Row_bytes, First_row, Row_count)
public:

    // Depths 1, 4, 8, 15, 16, 24 and 32 are kept, any other (0 too) becomes
    // 32; a width or height of 0 or less becomes 1.
    static Ref<C_Bitmap_direct> Create_sized(int64_t width, int64_t height, int64_t bits_per_pixel);

    // Opens direct access (nothing when open): `read` copies the current
    // pixels in, otherwise the caller overwrites every byte.
    void Begin_direct(bool read);
    // Closes direct access (nothing when closed), copying the bytes back first when asked.
    void End_direct(bool write_back);
    bool Is_direct_open() const { return Direct_mode != 0; }

    void Sync_pixels(int64_t) override;
    void Native_set_pixels(const DynAByte& bytes, int64_t bytes_per_line) override;
    // Closes an open direct access without writing back.
    void Release_fields() override;
};

// Depths the bitmap classes keep; any other becomes 32.
int64_t Normalised_depth(int64_t bits_per_pixel);
