// The font bridge over the native font list.
#include <QCoreApplication>
#include <QThread>

#include "gui/native/native_os_fonts.h"
#include "gui/native/qx9_font.h"

KX_DEFINE(C_QX9_font)

namespace {
// The list belongs to the GUI thread; a font described on a worker (the
// canvas of a bitmap an image worker draws) gets no native font, which no
// drawing routine needs: they read the description itself.
bool On_gui_thread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}
}  // namespace

Font_id C_QX9_font::Create_font(const Weak<QX9_object>& font, const Str& name, double size_points) {
    if (!On_gui_thread()) return Font_id(-1);
    return Font_id(Font_create_native(font, name, size_points));
}

void C_QX9_font::Free_font(Font_id font) {
    if (font.Value() < 0 || !On_gui_thread()) return;
    Font_free_native(font.Value());
}
