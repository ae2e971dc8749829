#include "gui/native/native_os_fonts.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <cmath>
#include <vector>

#include "gui/native/native_os_fonts_p.h"

namespace {

std::vector<std::unique_ptr<TFontEx>> g_fonts;

double Screen_dpi() {
    QScreen* s = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen()
                                                                               : nullptr;
    return s ? s->logicalDotsPerInchY() : 96.0;
}

// The form layer's rule: truncate(points x dpi / 72 + 0.000001), with the
// infinities clamped and NaN as 0.
int32_t Points_to_pixels(double points) {
    if (std::isnan(points) || points == -INFINITY) return 0;
    if (points == INFINITY) return 1000000;
    const double px = std::trunc(points * Screen_dpi() / 72.0 + 0.000001);
    if (px >= 1000000.0) return 1000000;
    if (px <= -1000000.0) return -1000000;
    return static_cast<int32_t>(px);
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
    f->font.setFamily(QString::fromUtf8(name.Data(), name.Bytes()));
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
