// Internal to gui/native: the font objects behind the font handles.
#pragma once

#include <QtGui/QFont>

#include <cstdint>
#include <memory>

#include "runtime/object.h"

// A platform font with the language-side font object it was made for.
struct TFontEx {
    QFont font;
    Weak<QX9_object> font_object;
};

// Takes over the font into the first empty slot, or a new one at the end.
int32_t Font_handle_add(std::unique_ptr<TFontEx> font);
// The handle's font, or null.
TFontEx* Font_native_get(int32_t handle);
