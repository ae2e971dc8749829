// Form geometry, in points on the language side and pixels here.
#include <QApplication>
#include <QMoveEvent>

#include "gui/native/native_p.h"
#include "gui/native/qx9_application.h"
#include "gui/native/qx9_forms.h"

using namespace kx_native;

namespace {
// Decorations around the client area (zero where the window system adds none).
QSize Frame_extra(const TQX9Form& f) { return f.frameGeometry().size() - f.geometry().size(); }
}  // namespace

double Qx9_forms::Form_left(Form_id form) {
    return With(form, 0.0, [](TQX9Form& f) { return Pt(f.x()); });
}

double Qx9_forms::Form_top(Form_id form) {
    return With(form, 0.0, [](TQX9Form& f) { return Pt(f.y()); });
}

void Qx9_forms::Set_form_position(Form_id form, double x, double y) {
    With(form, [x, y](TQX9Form& f) {
        Relay([&] {
            const int before = f.move_events;
            f.move(Px(x), Px(y));
            // The toolkit defers the move event of a hidden window; the move is
            // still reported at once, as the language side expects.
            if (f.move_events == before && f.created) {
                QMoveEvent e(f.pos(), f.pos());
                QCoreApplication::sendEvent(&f, &e);
            }
        });
    });
}

double Qx9_forms::Form_width(Form_id form) {
    return With(form, 0.0, [](TQX9Form& f) { return Pt(f.frameGeometry().width()); });
}

double Qx9_forms::Form_height(Form_id form) {
    return With(form, 0.0, [](TQX9Form& f) { return Pt(f.frameGeometry().height()); });
}

void Qx9_forms::Set_form_size(Form_id form, double width, double height) {
    With(form, [width, height](TQX9Form& f) {
        Relay([&] {
            const QSize extra = Frame_extra(f);
            f.resize(std::max(0, Px(width) - extra.width()), std::max(0, Px(height) - extra.height()));
        });
    });
}

void Qx9_forms::Set_form_min_size(Form_id form, double width, double height) {
    With(form, [width, height](TQX9Form& f) {
        const QSize extra = Frame_extra(f);
        f.setMinimumSize(std::max(0, Px(width) - extra.width()), std::max(0, Px(height) - extra.height()));
    });
}

bool Qx9_forms::Set_client_size(Form_id form, double width, double height) {
    With(form, [width, height](TQX9Form& f) {
        Relay([&] { f.resize(std::max(0, Px(width)), std::max(0, Px(height))); });
    });
    return true;
}

int64_t Qx9_forms::Window_state(Form_id form) {
    return With(form, int64_t{0}, [](TQX9Form& f) -> int64_t {
        if (f.isMinimized()) return 1;
        if (f.isMaximized()) return 2;
        return 0;
    });
}

double Qx9_forms::Client_origin(Form_id form, const Str& axis) {
    return With(form, 0.0, [&](TQX9Form& f) {
        const QPoint p = f.mapToGlobal(QPoint(0, 0));
        return axis.View().find('X') != std::string_view::npos ? Pt(p.x()) : Pt(p.y());
    });
}

double Qx9_forms::Client_extent(Form_id form, const Str& axis) {
    return With(form, 0.0, [&](TQX9Form& f) {
        return axis.View().find('W') != std::string_view::npos ? Pt(f.width()) : Pt(f.height());
    });
}

St_point Qx9_forms::Click_position(Form_id form) {
    return With(form, St_point(), [](TQX9Form& f) {
        St_point p;
        p.x = f.event_x;
        p.y = f.event_y;
        return p;
    });
}

bool Qx9_forms::Is_pointer_inside(Form_id form) {
    return With(form, false, [](TQX9Form& f) { return f.pointer_inside; });
}

St_point Qx9_forms::Mouse_position(Form_id form) {
    return With(form, St_point(), [](TQX9Form& f) {
        St_point p;
        p.x = f.mouse_x;
        p.y = f.mouse_y;
        return p;
    });
}

int64_t Qx9_forms::Mouse_button(Form_id form) {
    return With(form, int64_t{0}, [](TQX9Form& f) -> int64_t { return f.mouse_button; });
}

double Qx9_forms::Wheel_amount(Form_id form) {
    return With(form, 0.0, [](TQX9Form& f) { return f.wheel_amount; });
}

bool Qx9_application::Is_key_down(int64_t virtual_key) {
    Ensure_application();
    // Only a modifier is asked of the display server (a round trip to it);
    // any other key is the one the window's own key events tracked, so a
    // caller asking each tick for media keys costs no wake of the server.
    Qt::KeyboardModifier modifier = Qt::NoModifier;
    switch (virtual_key) {
        case 16: case 160: case 161: modifier = Qt::ShiftModifier; break;
        case 17: case 162: case 163: modifier = Qt::ControlModifier; break;
        case 18: case 164: case 165: modifier = Qt::AltModifier; break;
        case 91: case 92: modifier = Qt::MetaModifier; break;
        default: break;
    }
    if (modifier != Qt::NoModifier) {
        ++Keyboard_queries();
        if (QGuiApplication::queryKeyboardModifiers() & modifier) return true;
    }
    return Tracked_key_down(static_cast<int>(virtual_key));
}
