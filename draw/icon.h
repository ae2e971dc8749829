// C_Icon: a bitmap holding a Windows icon or cursor read from a file, kept
// in a 32-bit native image; its size is the icon's (or the cursor's).
#pragma once

#include "draw/bitmap.h"

KX_DECLARE(C_Icon)

class C_Icon : public C_Bitmap {
    KX_CLASS(C_Icon)
public:
    using C_Bitmap::C_Bitmap;

    // Depths as C_Bitmap_direct keeps them; sizes of 0 or less become 1.
    static Ref<C_Icon> Create_sized(int64_t width, int64_t height, int64_t bits_per_pixel);
    static Ref<C_Icon> Load_file(const Str& path);
    // Always an icon: one that could not be read stays 1 x 1 and empty.
    static Ref<C_Icon> Load_name(const Str& path);
    // A cursor when the extension is ".cur" in any case, else an icon; only
    // an existing regular file is read.
    static void Load_into(const Ref<C_Icon>& icon, const Str& path);
};
