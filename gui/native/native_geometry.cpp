// Form geometry, in points on the language side and pixels here.
#include <QApplication>
#include <QMoveEvent>

#include "gui/native/native_p.h"
#include "gui/native/qx9_form.h"

using namespace kx_native;

namespace {
// Decorations around the client area (zero where the window system adds none).
QSize Frame_extra(const TQX9Form* f) { return f->frameGeometry().size() - f->geometry().size(); }
}  // namespace

double C_QX9_form::Form_left(int64_t form) {
    TQX9Form* f = Form(form);
    return f ? Pt(f->x()) : 0;
}

double C_QX9_form::Form_top(int64_t form) {
    TQX9Form* f = Form(form);
    return f ? Pt(f->y()) : 0;
}

void C_QX9_form::Set_form_position(double x, double y, int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return;
    Relay([f, x, y] {
        const int before = f->move_events;
        f->move(Px(x), Px(y));
        // The toolkit defers the move event of a hidden window; the move is
        // still reported at once, as the language side expects.
        if (f->move_events == before && f->created) {
            QMoveEvent e(f->pos(), f->pos());
            QCoreApplication::sendEvent(f, &e);
        }
    });
}

double C_QX9_form::Form_width(int64_t form) {
    TQX9Form* f = Form(form);
    return f ? Pt(f->frameGeometry().width()) : 0;
}

double C_QX9_form::Form_height(int64_t form) {
    TQX9Form* f = Form(form);
    return f ? Pt(f->frameGeometry().height()) : 0;
}

void C_QX9_form::Set_form_size(double width, double height, int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return;
    Relay([f, width, height] {
        const QSize extra = Frame_extra(f);
        f->resize(std::max(0, Px(width) - extra.width()), std::max(0, Px(height) - extra.height()));
    });
}

void C_QX9_form::Set_form_min_size(double width, double height, int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return;
    const QSize extra = Frame_extra(f);
    f->setMinimumSize(std::max(0, Px(width) - extra.width()), std::max(0, Px(height) - extra.height()));
}

bool C_QX9_form::Set_client_size(double width, double height, int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return true;
    Relay([f, width, height] { f->resize(std::max(0, Px(width)), std::max(0, Px(height))); });
    return true;
}

int64_t C_QX9_form::Window_state(int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return 0;
    if (f->isMinimized()) return 1;
    if (f->isMaximized()) return 2;
    return 0;
}

double C_QX9_form::Client_origin(const Str& axis, int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return 0;
    const QPoint p = f->mapToGlobal(QPoint(0, 0));
    return axis.View().find('X') != std::string_view::npos ? Pt(p.x()) : Pt(p.y());
}

double C_QX9_form::Client_extent(const Str& axis, int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return 0;
    return axis.View().find('W') != std::string_view::npos ? Pt(f->width()) : Pt(f->height());
}

St_point C_QX9_form::Click_position(int64_t form) {
    St_point p;
    if (TQX9Form* f = Form(form)) {
        p.x = f->event_x;
        p.y = f->event_y;
    }
    return p;
}

St_point C_QX9_form::Mouse_position(int64_t form) {
    St_point p;
    if (TQX9Form* f = Form(form)) {
        p.x = f->mouse_x;
        p.y = f->mouse_y;
    }
    return p;
}

int64_t C_QX9_form::Mouse_button(int64_t form) {
    TQX9Form* f = Form(form);
    return f ? f->mouse_button : 0;
}

double C_QX9_form::Wheel_amount(int64_t form) {
    TQX9Form* f = Form(form);
    return f ? f->wheel_amount : 0;
}

bool C_QX9_form::Is_key_down(int64_t virtual_key) {
    Ensure_application();
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    switch (virtual_key) {
        case 16: case 160: case 161: if (m & Qt::ShiftModifier) return true; break;
        case 17: case 162: case 163: if (m & Qt::ControlModifier) return true; break;
        case 18: case 164: case 165: if (m & Qt::AltModifier) return true; break;
        case 91: case 92: if (m & Qt::MetaModifier) return true; break;
        default: break;
    }
    return Tracked_key_down(static_cast<int>(virtual_key));
}
