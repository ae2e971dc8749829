/*
 * Builds toolkit events from points, virtual-key codes and modifier bits and hands them to the
 * widget the window system would have picked. The base widget comes from Target, and without one
 * the event is dropped silently; mouse, wheel and key input may then move on to an inner, focused
 * or proxy widget. Deliver ends the path by sending or queueing. No button or key state is kept
 * between calls, so each event carries just what its arguments say.
 */
#include "gui/native/testing/synthetic_input.h"

#include <memory>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "gui/native/keys.h"
#include "gui/native/native_p.h"

using namespace kx_native;

namespace {

// A named control that can't be found gives null and doesn't fall back to the form, so its input
// can't land elsewhere.
QWidget* Target(Form_id form, Control_id control) {
    if (!control.Is_none()) {
        Native_control* e = Find(control);
        return e ? e->widget.data() : nullptr;
    }
    return Find(form);
}

Qt::KeyboardModifiers Modifiers(int m) {
    Qt::KeyboardModifiers r;
    if (m & kInput_shift) r |= Qt::ShiftModifier;
    if (m & kInput_ctrl) r |= Qt::ControlModifier;
    if (m & kInput_alt) r |= Qt::AltModifier;
    if (m & kInput_win) r |= Qt::MetaModifier;
    return r;
}

// Any code but 2 and 3 counts as the left button.
Qt::MouseButton Button(int b) {
    return b == 2 ? Qt::RightButton : b == 3 ? Qt::MiddleButton : Qt::LeftButton;
}

void Deliver(QWidget* target, QEvent* e, bool post) {
    if (post) {
        // The queue takes ownership and deletes the event after delivery, so it must come from the
        // heap; sendEvent leaves it with the caller.
        QCoreApplication::postEvent(target, e);
        return;
    }
    std::unique_ptr<QEvent> owned(e);  // freed also when the handler's exception comes through
    Relay([&] { QCoreApplication::sendEvent(target, owned.get()); });
}

}  // namespace

void Input_mouse(Form_id form, Control_id control, int kind, double x, double y, int button, bool post,
                 int modifiers) {
    QWidget* t = Target(form, control);
    if (!t) return;
    QPointF local(Px(x), Px(y));
    // The window system gives a press inside a control to the deepest widget
    // under the point (a list's item area, a paint box's panel); a paint box's
    // panel also takes the events outside the box (it holds the pointer grab).
    if (!control.Is_none()) {
        QWidget* inner = t->childAt(local.toPoint());
        // The panel is found by the corner instead, and the position keeps its distance: x = -5
        // stays -5 for a panel that starts at 0.
        if (!inner && t->property(kClick_on_release_property).toBool()) inner = t->childAt(QPoint(0, 0));
        if (inner) {
            local = inner->mapFrom(t, local);
            t = inner;
        }
    }
    // Taken after the change of target, from the remapped local point, so both name the same spot
    // on the screen.
    const QPointF global = t->mapToGlobal(local);
    static const QEvent::Type kTypes[] = {QEvent::MouseMove, QEvent::MouseButtonPress,
                                          QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick};
    const QEvent::Type type = kTypes[kind < 0 || kind > 3 ? 0 : kind];
    const Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Button(button);
    // The buttons down after the event: a press counts its own, a release has already let go of
    // it.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(b);
    Deliver(t, new QMouseEvent(type, local, global, b, held, Modifiers(modifiers)), post);
}

void Input_click(Form_id form, Control_id control, double x, double y, int button, bool post) {
    Input_mouse(form, control, kInput_down, x, y, button, post);
    // The target is looked up again, so if an immediate press made the control go away, the
    // release does nothing.
    Input_mouse(form, control, kInput_up, x, y, button, post);
}

void Input_key(Form_id form, Control_id control, int vk, const Str& text, bool down, int modifiers, bool post) {
    QWidget* t = Target(form, control);
    if (!t) return;
    // With nothing focused in the form, the form itself gets the key.
    if (control.Is_none() && t->focusWidget()) t = t->focusWidget();
    if (!control.Is_none() && t->focusProxy()) t = t->focusProxy();  // a paint box's keys go to its panel
    bool keypad = false;
    const int key = Qt_key_from_vk(vk, &keypad);
    Qt::KeyboardModifiers m = Modifiers(modifiers);
    if (keypad) m |= Qt::KeypadModifier;
    const QString s = Text_to_qt(text);
    Deliver(t, new QKeyEvent(down ? QEvent::KeyPress : QEvent::KeyRelease, key, m, s), post);
}

void Input_type(Form_id form, Control_id control, int vk, const Str& text, int modifiers) {
    Input_key(form, control, vk, text, true, modifiers);
    Input_key(form, control, vk, text, false, modifiers);
}

void Input_wheel(Form_id form, Control_id control, int delta, bool post) {
    QWidget* t = Target(form, control);
    if (!t) return;
    QPointF local(t->width() / 2.0, t->height() / 2.0);
    // As the window system does, the deepest widget under the pointer hears
    // the turn first (a paint box's panel, not its frame).
    if (!control.Is_none()) {
        if (QWidget* inner = t->childAt(local.toPoint())) {
            local = inner->mapFrom(t, local);
            t = inner;
        }
    }
    // The turn goes into the vertical angle and the pixel delta stays empty, as with a notched
    // wheel; 120 is one notch away from the user.
    Deliver(t,
            new QWheelEvent(local, t->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                            Qt::NoModifier, Qt::NoScrollPhase, false),
            post);
}

void Input_focus(Form_id form, Control_id control, bool in, bool post) {
    QWidget* t = Target(form, control);
    if (!t) return;
    // Only the event is delivered; the application's own record of the focused widget doesn't
    // change.
    Deliver(t, new QFocusEvent(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::MouseFocusReason), post);
}

void Input_crossing(Form_id form, bool enter, bool post) {
    QWidget* t = Target(form, {});
    if (!t) return;
    if (enter) {
        // All three positions are zero, so the event says that the pointer came in but not where.
        Deliver(t, new QEnterEvent(QPointF(), QPointF(), QPointF()), post);
    } else {
        Deliver(t, new QEvent(QEvent::Leave), post);
    }
}
