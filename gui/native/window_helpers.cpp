/*
 * Finds, measures, shows and raises the application's own top-level windows by native window id,
 * with one reserved handle standing for the desktop panel. Handles come from the foreground and
 * find routines and are resolved again on each later call, so one whose window is gone, or that
 * belongs to another program, is treated as missing. Without an application object the lookups
 * answer zero or nothing.
 */
#include "gui/native/window_helpers.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include "gui/native/native_p.h"

using namespace kx_native;

namespace {

// Stands for the desktop panel; no toolkit window id takes this value.
constexpr int64_t kTaskbar_handle = 0x7FFF000000000001;

QWidget* Window_of(int64_t handle) {
    if (handle == 0 || !QApplication::instance()) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() && static_cast<int64_t>(w->winId()) == handle) return w;
    return nullptr;
}

// The strip of the primary screen outside its available geometry; empty when none.
QRect Taskbar_rect() {
    // The first edge with a gap wins, in the order top, bottom, left, right. QRect's bottom() is
    // the last row inside: on a 1920 x 1080 screen with 1040 rows available from the top, 1039 is
    // below 1079, so the strip starts at 1040 and is 40 high.
    QScreen* s = QApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
    if (!s) return {};
    const QRect g = s->geometry();
    const QRect a = s->availableGeometry();
    if (a.top() > g.top()) return QRect(g.left(), g.top(), g.width(), a.top() - g.top());
    if (a.bottom() < g.bottom()) return QRect(g.left(), a.bottom() + 1, g.width(), g.bottom() - a.bottom());
    if (a.left() > g.left()) return QRect(g.left(), g.top(), a.left() - g.left(), g.height());
    if (a.right() < g.right()) return QRect(a.right() + 1, g.top(), g.right() - a.right(), g.height());
    return {};
}

}  // namespace

int64_t Foreground_window_native() {
    if (!QApplication::instance()) return 0;
    QWidget* w = QApplication::activeWindow();
    return w ? static_cast<int64_t>(w->winId()) : 0;
}

int64_t Find_window_native(const Str& title, const Str& class_name) {
    if (!QApplication::instance()) return 0;
    const std::string_view cls = class_name.View();
    using namespace std::string_view_literals;
    if (cls == "Shell_traywnd"sv || cls == "Shell_TrayWnd"sv || cls == "Shell_SecondaryTrayWnd"sv)
        return (title.Empty() && !Taskbar_rect().isEmpty()) ? kTaskbar_handle : 0;
    const QString t = Text_to_qt(title);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->windowHandle()) continue;
        // An empty title or class name matches everything; otherwise the comparison is exact,
        // letter case included.
        if (!title.Empty() && w->windowTitle() != t) continue;
        if (!cls.empty() && cls != std::string_view(w->metaObject()->className())) continue;
        return static_cast<int64_t>(w->winId());
    }
    return 0;
}

// The result is left, top, width and height, the window's frame included; an unknown handle leaves
// the array empty.
void Window_rect_native(int64_t handle, DynAInt& rect) {
    rect.Clear();
    QRect r;
    if (handle == kTaskbar_handle) {
        r = Taskbar_rect();
        if (r.isEmpty()) return;
    } else if (QWidget* w = Window_of(handle)) {
        r = w->frameGeometry();
    } else {
        return;
    }
    rect.Set_length(4);
    rect.Set(0, r.left());
    rect.Set(1, r.top());
    rect.Set(2, r.width());
    rect.Set(3, r.height());
}

St_rect Window_bounds_native(int64_t handle) {
    St_rect b;
    DynAInt r;
    Window_rect_native(handle, r);
    b.x = Pt(static_cast<double>(r.Get(0)));
    b.y = Pt(static_cast<double>(r.Get(1)));
    b.width = Pt(static_cast<double>(r.Get(2)));
    b.height = Pt(static_cast<double>(r.Get(3)));
    return b;
}

void Show_window_native(int64_t handle, bool visible, bool activate) {
    QWidget* w = Window_of(handle);
    if (!w) return;
    Relay([w, visible, activate] {
        if (!visible) {
            w->hide();
            return;
        }
        // Set before show(), which reads it, and cleared again for an activating show, so an
        // earlier quiet one has no lasting effect.
        w->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
        w->show();
        if (activate) w->activateWindow();
    });
}

void Set_foreground_window_native(int64_t handle) {
    QWidget* w = Window_of(handle);
    if (!w) return;
    Relay([w] {
        // Raising changes only the stacking order; the keyboard focus has to be asked for
        // separately.
        w->raise();
        w->activateWindow();
    });
}
