#include "gui/native/native_os_fonts.h"

#include <algorithm>
#include <vector>

#include "gui/native/native_os_fonts_p.h"
#include "gui/native/qt_text.h"
#include "gui/native/qx9_application.h"

namespace {

std::vector<std::unique_ptr<TFontEx>> g_fonts;

// Font heights follow the form layer's points-to-pixels rule, clamped to the
// range a pixel size can take.
int32_t Points_to_pixels(double points) {
    const int64_t px = Qx9_application::Points_to_pixels(points);
    return static_cast<int32_t>(std::clamp<int64_t>(px, -1000000, 1000000));
}

}  // namespace

int32_t Font_handle_add(std::unique_ptr<TFontEx> font) {
    for (size_t i = 0; i < g_fonts.size(); ++i) {
        if (!g_fonts[i]) {
            g_fonts[i] = std::move(font);
            return static_cast<int32_t>(i);
        }
    }
    g_fonts.push_back(std::move(font));
    return static_cast<int32_t>(g_fonts.size() - 1);
}

TFontEx* Font_native_get(int32_t handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= g_fonts.size()) return nullptr;
    return g_fonts[static_cast<size_t>(handle)].get();
}

int32_t Font_create_native(const Weak<QX9_object>& font_object, const Str& name, double size_points) {
    auto f = std::make_unique<TFontEx>();
    f->font.setFamily(Text_to_qt(name));
    // Qt wants a positive pixel size; a height below one pixel is one pixel.
    f->font.setPixelSize(std::max(1, Points_to_pixels(size_points)));
    f->font_object = font_object;
    return Font_handle_add(std::move(f));
}

void Font_free_native(int32_t handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= g_fonts.size()) return;
    g_fonts[static_cast<size_t>(handle)].reset();
}

int32_t Font_pixel_height_native(int32_t handle) {
    const TFontEx* f = Font_native_get(handle);
    return f ? f->font.pixelSize() : 0;
}
