// The event bridge: each toolkit event of a form, a column or a control becomes
// one call of the form's handler, bracketed by the form's begin-event and
// end-event, after the pre-filters that drop input while handlers run.
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTextEdit>
#include <QWheelEvent>
#include <set>
#include <utility>

#include "gui/native/keys.h"
#include "gui/native/native_p.h"
#include "gui/native/qx9_form.h"

namespace {

using namespace kx_native;

int g_wheel_accumulator = 0;
bool g_activate_running = false;
bool g_key_down_running = false;
int g_control_resize_depth = 0;
std::set<int> g_keys_down;
// Media keys pressed since the last ask: a press lasts a moment, shorter than
// the player's 100 ms poll, so it is kept until asked once.
std::set<int> g_media_pressed;

bool Is_media_key(int vk) { return vk >= 173 && vk <= 179; }

// Resets a flag when the scope ends, also on an exception.
struct Flag_scope {
    bool& flag;
    bool old;
    explicit Flag_scope(bool& f) : flag(f), old(f) { flag = true; }
    ~Flag_scope() { flag = old; }
};

// The form still serves this native form: no handler closed or disposed it.
bool Attached(TQX9Form* f, Native_form_client* c) { return f->Client() == c; }

// begin-event; the call; end-event, also when the call raises. A handler may
// dispose the form: its end-event is then not run on the freed object.
template <class F>
Event_outcome Bracket(TQX9Form* f, Native_form_client* c, int code, const Ref<QX9_object>& sender, F&& call) {
    const Ref<QX9_object> form = f->language_form;
    c->Native_begin_event(code, sender);
    bool r = false;
    try {
        r = call();
    } catch (...) {
        if (!form.Is_null()) c->Native_end_event(code);
        throw;
    }
    if (!form.Is_null()) c->Native_end_event(code);
    return Event_outcome(r, !Attached(f, c), sender.Is_null());
}

Event_outcome Call(TQX9Form* f, Native_form_client* c, Event_code code, const Ref<QX9_object>& sender,
                   int variant = kVariant_main) {
    return Bracket(f, c, code, sender, [&] { return c->Native_call(code, variant); });
}

// The mouse event's code (move, down, up, double click).
Event_code Mouse_code(QEvent::Type t) {
    switch (t) {
        case QEvent::MouseMove: return kEv_mouse_move;
        case QEvent::MouseButtonPress: return kEv_mouse_down;
        case QEvent::MouseButtonRelease: return kEv_mouse_up;
        default: return kEv_double_click;
    }
}

// Input that a running handler drops: presses and releases one level deep, double clicks two.
bool Mouse_dropped(QEvent::Type t, int64_t nesting) {
    if ((t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease) && nesting > 1) return true;
    return t == QEvent::MouseButtonDblClick && nesting > 2;
}

Ref<QX9_object> Control_object(Control_id control) {
    Native_control* e = Find(control);
    return e ? e->control : Ref<QX9_object>();
}

Native_control_client* Control_client(const Ref<QX9_object>& control) {
    return dynamic_cast<Native_control_client*>(control.Get());
}

void Fill_modifiers(St_key_info__C_Form& k, Qt::KeyboardModifiers m) {
    k.shift = (m & Qt::ShiftModifier) ? 1 : 0;
    k.ctrl = (m & Qt::ControlModifier) ? 1 : 0;
    k.alt = (m & Qt::AltModifier) ? 1 : 0;
    k.win = (m & Qt::MetaModifier) ? 1 : 0;
}

// Mouse state of every mouse handler: position (client points), button, a reset key record.
void Record_mouse(TQX9Form* f, Native_form_client* c, const QSinglePointEvent* e, bool with_button) {
    const QPoint p = f->mapFromGlobal(e->globalPosition().toPoint());
    f->mouse_x = f->event_x = Pt(p.x());
    f->mouse_y = f->event_y = Pt(p.y());
    if (with_button) {
        const Qt::MouseButton b = e->button();
        f->mouse_button = b == Qt::LeftButton ? 1 : b == Qt::RightButton ? 2 : b == Qt::MiddleButton ? 3 : 0;
    }
    St_key_info__C_Form& k = c->Native_key_info();
    k.key_code = 0;
    k.key_text = Str();
    k.toggle = 0;
    Fill_modifiers(k, e->modifiers());
}

// Codes whose key name is a punctuation character (the key code then reads 0).
// Codes 91-93 are the Windows and menu keys here and keep their codes.
const char* Oem_name(int vk) {
    switch (vk) {
        case 58: case 186: return ";";
        case 60: case 188: return "<";
        case 62: case 190: return ">";
        case 63: case 191: return "/";
        case 64: case 192: return "~";
        case 219: return "[";
        case 220: return "\\";
        case 221: return "]";
        case 94: case 222: return "'";
        default: return nullptr;
    }
}

void Fill_key_record(St_key_info__C_Form& k, int vk, Qt::KeyboardModifiers m) {
    k = St_key_info__C_Form();
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == 8 || vk == 13 || vk == 32)
        k.key_text = Str(std::string(1, static_cast<char>(vk)));
    if (const char* name = Oem_name(vk)) {
        k.key_text = name;
        vk = 0;
    }
    k.key_code = vk & 0xFF;
    Fill_modifiers(k, m);
}

int Vk_of(const QKeyEvent* e) { return Vk_from_qt_key(e->key(), e->modifiers() & Qt::KeypadModifier); }

void Track_key(const QKeyEvent* e) {
    const int vk = Vk_of(e);
    if (!vk) return;
    if (e->type() == QEvent::KeyPress) {
        g_keys_down.insert(vk);
        if (Is_media_key(vk) && !e->isAutoRepeat()) g_media_pressed.insert(vk);
    }
    else if (!e->isAutoRepeat())
        g_keys_down.erase(vk);
}

// Key down; answers true when the key is to be taken from the widget (also
// when the handler closed the form).
bool Key_down(TQX9Form* f, Native_form_client* c, const QKeyEvent* e, const Ref<QX9_object>& sender) {
    Fill_key_record(c->Native_key_info(), Vk_of(e), e->modifiers());
    const Event_outcome r = Call(f, c, kEv_key_down, sender);
    if (r.Form_gone()) return true;
    return !r.Answer() && c->Native_key_info().swallow_unhandled;
}

bool Is_editable_memo(QWidget* w) {
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return !p->isReadOnly();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return !t->isReadOnly();
    return false;
}

// Enter and Escape press the default and the cancel button; true when one was pressed.
bool Press_default_or_cancel(TQX9Form* f, const QString& ch) {
    QPushButton* b = nullptr;
    if (ch == QLatin1String("\r") && !Is_editable_memo(f->focusWidget())) b = f->default_button;
    if (ch == QLatin1String("\x1b")) b = f->cancel_button;
    if (!b || !b->isVisible() || !b->isEnabled()) return false;
    Control_click_from_form(f, Control_of_widget(b));
    return true;
}

// Characters of a key; answers true when the character is swallowed.
bool Key_press(TQX9Form* f, Native_form_client* c, const QKeyEvent* e, const Ref<QX9_object>& sender) {
    const QString text = e->text();
    if (text.isEmpty()) return false;
    const Str ch = Text_from_qt(text);
    St_key_info__C_Form& k = c->Native_key_info();
    k = St_key_info__C_Form();
    k.key_text = ch;
    k.key_code = ch.Bytes() == 1 ? static_cast<unsigned char>(ch.View()[0]) : 0;
    Fill_modifiers(k, e->modifiers());
    if (k.ctrl && k.alt) k.ctrl = 0;  // AltGr characters do not count as Ctrl
    if (Press_default_or_cancel(f, text)) return true;
    bool swallowed = false;
    if (Native_control_client* cc = Control_client(sender)) {
        const bool numeric = cc->Native_option_text().View().find('N') != std::string_view::npos;
        if (numeric && ch.View() != std::string_view("\b") && QString("0123456789.,+-").indexOf(text) < 0) swallowed = true;
    }
    const Event_outcome r = Call(f, c, kEv_key_press, sender);
    r.Last_use();
    return swallowed || r.Answer();
}

Ref<QX9_object> Focused_sender(TQX9Form* f) {
    Native_control* e = Find(Control_of_widget(f->focusWidget()));
    return (e && e->form == f) ? e->control : Ref<QX9_object>();
}

bool Wheel(TQX9Form* f, Native_form_client* c, QWheelEvent* e) {
    g_wheel_accumulator += e->angleDelta().y();
    Record_mouse(f, c, e, false);
    f->wheel_amount = g_wheel_accumulator * 0.5 / 240;
    g_wheel_accumulator = 0;
    Ref<QX9_object> sender = Focused_sender(f);
    if (sender.Is_null()) {
        sender = f->language_form;
    } else {
        // An empty bracket first lets the queue replay what it recorded.
        if (Bracket(f, c, kEv_wheel, sender, [] { return false; }).Form_gone()) return true;
    }
    const Event_outcome r = Call(f, c, kEv_wheel, sender);
    r.Last_use();
    return r.Answer();
}

// Form-level click (code 0) at the current event position.
void Form_click(TQX9Form* f, Native_form_client* c) {
    if (c->Native_event_nesting() > 2) return;
    Call(f, c, kEv_click, f->language_form).Last_use();
}

// Mouse events of the form itself or of a column: the form's handler, no control.
bool Form_mouse(TQX9Form* f, Native_form_client* c, QMouseEvent* e) {
    const QEvent::Type t = e->type();
    if (Mouse_dropped(t, c->Native_event_nesting())) return true;
    Record_mouse(f, c, e, t != QEvent::MouseMove);
    if (t == QEvent::MouseButtonPress && e->button() == Qt::LeftButton) f->left_pressed = true;
    if (Call(f, c, Mouse_code(t), f->language_form).Form_gone()) return true;
    if (t == QEvent::MouseButtonRelease && e->button() == Qt::LeftButton && f->left_pressed) {
        f->left_pressed = false;
        Form_click(f, c);
    }
    return true;
}

// A control's click (code 0) at its bottom-left corner.
Event_outcome Click_from_form(TQX9Form* f, Control_id control) {
    Native_form_client* c = f->Client();
    Native_control* e = Find(control);
    if (!c || !e || c->Native_event_nesting() > 2) return Event_outcome(false, !c, !e);
    // The click's position is the control's bottom-left corner, so a menu opens below it.
    const QPoint p = e->widget->mapTo(f, QPoint(0, e->widget->height()));
    f->event_x = Pt(p.x());
    f->event_y = Pt(p.y());
    Flag_scope from_control(f->event_from_control);
    return Call(f, c, kEv_click, e->control);
}

// A paint box clicks on a left release over it (the toolkit's own buttons
// click by their signal).
bool Clicks_on_release(Control_id control, const QMouseEvent* e) {
    const Native_control* n = Find(control);
    if (!n || !n->widget || !n->widget->property(kClick_on_release_property).toBool()) return false;
    return n->widget->rect().contains(e->position().toPoint());
}

// Mouse events of a control: its own hook first, the form's handler unless the hook handled it.
void Control_mouse(TQX9Form* f, Native_form_client* c, Control_id control, QMouseEvent* e) {
    const QEvent::Type t = e->type();
    if (Mouse_dropped(t, c->Native_event_nesting())) return;
    Record_mouse(f, c, e, t != QEvent::MouseMove);
    const Event_code code = Mouse_code(t);
    const Ref<QX9_object> sender = Control_object(control);
    Flag_scope from_control(f->event_from_control);
    // A paint box has no click of its own: a left press released over it
    // clicks, before the mouse-up calls, so the click handler still sees what
    // the press set up (a turtle button's pressed part).
    if (t == QEvent::MouseButtonRelease && e->button() == Qt::LeftButton && Clicks_on_release(control, e)) {
        const Event_outcome click = Click_from_form(f, control);
        if (click.Sender_gone() || f->Client() != c) return;
    }
    if (Native_control_client* cc = Control_client(sender)) {
        cc->Native_clear_handled();
        const Event_outcome hook = Bracket(f, c, code, sender, [&] {
            cc->Native_mouse_hook(code);
            return false;
        });
        // The hook may have disposed the control, or closed the form.
        if (hook.Sender_gone() || cc->Native_is_handled()) return;
    }
    if (Call(f, c, code, sender).Form_gone()) return;
    // Buttons other than the left one click too, after the mouse-up calls.
    if (t == QEvent::MouseButtonRelease && e->button() != Qt::LeftButton) Control_click_from_form(f, control);
}

bool Close(TQX9Form* f, Native_form_client* c, QCloseEvent* e) {
    e->ignore();
    const bool ending = std::exchange(f->session_ending, false);
    const Ref<QX9_object> keep = f->language_form;
    const bool main = Id_of(f) == C_QX9_form::Main_form_handle();
    // A dialog whose modal run was told to end closes without asking, and so
    // does a form closed because the program is told to end.
    if (!ending && (!f->modal_result || main)) {
        const Event_outcome query = Call(f, c, kEv_close_query, keep);
        // A handler that disposed the form has freed the native form already.
        if (query.Answer() || query.Form_gone()) return true;
    }
    c->Native_set_close_requested();
    const Event_outcome closed = Call(f, c, kEv_close, keep);
    e->accept();
    // A dialog that closes with its run ended is only hidden: its object is
    // kept for the next run (the close handler ended a run that was going on).
    if (!closed.Form_gone() && f->modal_result && !main) {
        End_modal_loop(f);
        f->hide();
        return true;
    }
    if (!closed.Form_gone()) {
        Stop_animation_timers(f);
        f->Detach_handlers();
        c->Native_detached();
        Free_when_done(f);  // inside this callback: freed once it has returned
    }
    if (main) C_QX9_form::Quit_application();
    return true;
}

void Show(TQX9Form* f, Native_form_client* c) {
    f->shown = f->shown_once = true;
    double w = 0, h = 0;
    c->Native_pending_size(w, h);
    if (w > 0 || h > 0) f->resize(w > 0 ? Px(w) : f->width(), h > 0 ? Px(h) : f->height());
    c->Native_begin_update();
    try {
        c->Native_layout(f->width(), f->height());
        c->Native_layout_columns();
    } catch (...) {
        c->Native_end_update();
        throw;
    }
    c->Native_end_update();
    Apply_deferred_colors(f);
    if (Call(f, c, kEv_show, f->language_form).Form_gone()) return;
    // One more layout once the window has settled.
    QCoreApplication::postEvent(f, new QResizeEvent(f->size(), f->size()));
}

void Resize(TQX9Form* f, Native_form_client* c) {
    if (!f->shown) return;
    if (!f->layout_running) {
        Flag_scope running(f->layout_running);
        c->Native_layout(f->width(), f->height());
        c->Native_layout_columns();
    }
    Call(f, c, kEv_resize, f->language_form).Last_use();
}

void Activate(TQX9Form* f, Native_form_client* c, bool active) {
    if (g_activate_running) return;
    Flag_scope running(g_activate_running);
    if (active && f->isVisible() && f->isMinimized()) f->showNormal();
    Call(f, c, kEv_activate, f->language_form, active ? kVariant_main : kVariant_deactivate).Last_use();
}

bool Form_key(TQX9Form* f, Native_form_client* c, QKeyEvent* e) {
    Track_key(e);
    // A key that a control left unhandled reaches the form too; the control had it.
    if (!Control_of_widget(f->focusWidget()).Is_none()) return false;
    if (e->type() == QEvent::KeyRelease) {
        Fill_key_record(c->Native_key_info(), Vk_of(e), e->modifiers());
        const Event_outcome r = Call(f, c, kEv_key_up, f->language_form);
        r.Last_use();
        return !r.Answer();
    }
    if (c->Native_event_nesting() > 1) return true;  // key cleared
    if (Key_down(f, c, e, f->language_form)) return true;
    return Key_press(f, c, e, f->language_form);
}

bool Control_key(TQX9Form* f, Native_form_client* c, Control_id control, QKeyEvent* e) {
    Track_key(e);
    if (c->Native_event_nesting() > 1) return true;  // the form's preview clears the key
    const Ref<QX9_object> sender = Control_object(control);
    Flag_scope from_control(f->event_from_control);
    if (e->type() == QEvent::KeyRelease) {
        Fill_key_record(c->Native_key_info(), Vk_of(e), e->modifiers());
        const Event_outcome r = Call(f, c, kEv_key_up, sender);
        r.Last_use();
        return !r.Answer();
    }
    if (!g_key_down_running) {
        Flag_scope running(g_key_down_running);
        if (Key_down(f, c, e, sender)) return true;
    }
    return Key_press(f, c, e, sender);
}

}  // namespace

void kx_native::Control_resized(TQX9Form* f, Native_form_client* c, Control_id control) {
    if (!f->windowHandle() || c->Native_update_lock() != 0 || c->Native_event_nesting() > 0) return;
    const Ref<QX9_object> sender = Control_object(control);
    Native_control_client* cc = Control_client(sender);
    if (!cc) return;
    ++g_control_resize_depth;
    try {
        Bracket(f, c, kEv_resize, sender, [&] {
            cc->Native_resized();
            return false;
        }).Last_use();
    } catch (...) {
        --g_control_resize_depth;
        throw;
    }
    --g_control_resize_depth;
}

namespace {

bool Control_event(TQX9Form* f, Native_form_client* c, Control_id control, QEvent* e) {
    switch (e->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            Control_mouse(f, c, control, static_cast<QMouseEvent*>(e));
            return false;
        case QEvent::Wheel: return Wheel(f, c, static_cast<QWheelEvent*>(e));
        case QEvent::KeyPress:
        case QEvent::KeyRelease: return Control_key(f, c, control, static_cast<QKeyEvent*>(e));
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            Flag_scope from_control(f->event_from_control);
            const int variant = e->type() == QEvent::FocusIn ? kVariant_main : kVariant_focus_exit;
            if (!Call(f, c, kEv_focus, Control_object(control), variant).Form_gone()) c->Native_update_controls();
            return false;
        }
        case QEvent::Resize: Control_resized(f, c, control); return false;
        default: return false;
    }
}

}  // namespace

namespace kx_native {

int& Control_resize_depth() { return g_control_resize_depth; }
bool& Key_down_guard() { return g_key_down_running; }

int64_t& Keyboard_queries() {
    static int64_t queries = 0;
    return queries;
}

bool Tracked_key_down(int vk) {
    if (Is_media_key(vk)) return g_media_pressed.erase(vk) != 0;
    return g_keys_down.count(vk) != 0;
}

bool Form_event(TQX9Form* f, QEvent* e) {
    if (e->type() == QEvent::Move) ++f->move_events;
    Native_form_client* c = f->Client();
    if (!c) return false;
    switch (e->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: return Form_mouse(f, c, static_cast<QMouseEvent*>(e));
        case QEvent::Wheel: return Wheel(f, c, static_cast<QWheelEvent*>(e));
        case QEvent::KeyPress:
        case QEvent::KeyRelease: return Form_key(f, c, static_cast<QKeyEvent*>(e));
        case QEvent::Close: return Close(f, c, static_cast<QCloseEvent*>(e));
        case QEvent::Show: Show(f, c); return false;
        case QEvent::Resize: Resize(f, c); return false;
        case QEvent::Move:
            if (f->created) Call(f, c, kEv_move, f->language_form).Last_use();
            return false;
        case QEvent::Enter: f->pointer_inside = true; return false;
        case QEvent::Leave: f->pointer_inside = false; return false;
        case QEvent::WindowActivate: Activate(f, c, true); return false;
        case QEvent::WindowDeactivate: Activate(f, c, false); return false;
        default: return false;
    }
}

bool Child_event(TQX9Form* f, QObject* watched, QEvent* e) {
    Native_form_client* c = f->Client();
    if (!c) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (auto* col = dynamic_cast<TQX9Column*>(w)) {
        (void)col;
        switch (e->type()) {
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick: return Form_mouse(f, c, static_cast<QMouseEvent*>(e));
            case QEvent::Wheel: return Wheel(f, c, static_cast<QWheelEvent*>(e));
            default: return false;
        }
    }
    const Control_id control = Control_of_widget(w);
    return control.Is_none() ? false : Control_event(f, c, control, e);
}

Event_outcome Raise(TQX9Form* f, Event_code code, const Ref<QX9_object>& sender, int variant) {
    Native_form_client* c = f->Client();
    if (!c) return Event_outcome(false, true, sender.Is_null());
    return Call(f, c, code, sender, variant);
}

void Control_click_from_form(TQX9Form* f, Control_id control) { Click_from_form(f, control).Last_use(); }

void Control_clicked(TQX9Form* f, Control_id control) {
    Form_callback(f, [&] { Control_click_from_form(f, control); });
}

namespace {

// A change or selection inside a control, raised as the control's event;
// a change also re-evaluates the form's control states.
void Control_value_event(TQX9Form* f, Control_id control, Event_code code) {
    Form_callback(f, [&] {
        Native_form_client* c = f->Client();
        if (!c) return;
        Flag_scope from_control(f->event_from_control);
        const Ref<QX9_object> sender = Control_object(control);
        Native_control_client* cc = code == kEv_change ? Control_client(sender) : nullptr;
        const Event_outcome r = Bracket(f, c, code, sender, [&] {
            if (cc) cc->Native_before_change();  // a radio group unchecks the others first
            return c->Native_call(code, kVariant_main);
        });
        if (code == kEv_change && !r.Form_gone()) c->Native_update_controls();
    });
}

}  // namespace

void Control_changed(TQX9Form* f, Control_id control) { Control_value_event(f, control, kEv_change); }
void Control_selected(TQX9Form* f, Control_id control) { Control_value_event(f, control, kEv_select); }

}  // namespace kx_native
