// The font bridge: native fonts for the language font objects, kept in the
// native font list by index (GUI thread). "Arial", "Times New Roman" and
// "Courier New" resolve through fontconfig to their Liberation equivalents.
#pragma once

#include "gui/native/native_ids.h"
#include "runtime/runtime.h"

KX_DECLARE(C_QX9_font)

class C_QX9_font : public QX9_object {
    KX_CLASS(C_QX9_font)
public:
    // A font of the name, with a pixel height from the size in points, tagged with the font object;
    // -1 (no font) off the GUI thread, whose list it is.
    static Font_id Create_font(const Weak<QX9_object>& font, const Str& name, double size_points);
    // Empties the index and frees its font; an unknown index, or a call off the GUI thread, is ignored.
    static void Free_font(Font_id font);
};
