#include "draw/icon.h"

#include "draw/bitmap_direct.h"
#include "draw/image.h"
#include "gui/native/qx9_drawing.h"

KX_DEFINE(C_Icon)

Ref<C_Icon> C_Icon::Create_sized(int64_t width, int64_t height, int64_t bits_per_pixel) {
    Ref<C_Icon> icon = Make<C_Icon>(width <= 0 ? 1 : width, height <= 0 ? 1 : height, Normalised_depth(bits_per_pixel));
    // An icon starts empty (transparent), not white: one that can't be read
    // then flattens to black like the transparent parts of one that can.
    // A fresh pixel buffer is all zeros; writing it back clears the raster.
    C_QX9_drawing::Lock_pixels(*icon, false, 0, icon->Height);
    C_QX9_drawing::Unlock_pixels(*icon, true);
    return icon;
}

Ref<C_Icon> C_Icon::Load_file(const Str& path) { return Load_name(path); }

Ref<C_Icon> C_Icon::Load_name(const Str& path) {
    Ref<C_Icon> icon = Create_sized(0, 0, 32);
    Load_into(icon, path);
    return icon;
}

void C_Icon::Load_into(const Ref<C_Icon>& icon, const Str& path) {
    if (icon.Is_null() || !Is_regular_file(path)) return;
    C_QX9_drawing::Load_icon_file(path, icon->Native_bitmap_id);
}
