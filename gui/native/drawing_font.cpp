// The font bridge over the native font list.
#include "gui/native/native_os_fonts.h"
#include "gui/native/qx9_font.h"

KX_DEFINE(C_QX9_font)

Font_id C_QX9_font::Create_font(const Weak<QX9_object>& font, const Str& name, double size_points) {
    return Font_id(Font_create_native(font, name, size_points));
}

void C_QX9_font::Free_font(Font_id font) { Font_free_native(font.Value()); }
