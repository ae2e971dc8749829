// Timers of forms: a timer control's hidden panel with its QTimer (event 18
// to the form), and the animation timers that tick a control a given number
// of times (event 19 to the control's animation tick).
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

#include "gui/native/native_p.h"
#include "gui/native/qx9_columns.h"
#include "gui/native/qx9_controls.h"

using namespace kx_native;

// A running animation of one control; a child of its form.
class TAnimation_timer : public QTimer {
public:
    explicit TAnimation_timer(TQX9Form* f) : QTimer(f), form(f) {}
    TQX9Form* form;
    Ref<QX9_object> control;  // held while the timer runs
    int64_t tick_count = 0;
    int64_t tick_limit = 0;
    Control_id control_handle;
};

namespace {

const char kTimer_property[] = "kx_timer";

// A form that is disabled, or blocked by a modal run over it, hears no ticks.
bool Form_hears_ticks(const TQX9Form* f) { return f->isEnabled() && !f->modal_blocked; }

QTimer* Timer_of(Control_id control) {
    Native_control* e = Find(control);
    return e ? e->widget->findChild<QTimer*>(kTimer_property, Qt::FindDirectChildrenOnly) : nullptr;
}

void Stop(TQX9Form* f, TAnimation_timer* t) {
    t->stop();
    std::erase(f->animation_timers, t);
    t->control = Ref<QX9_object>();
    t->deleteLater();  // may be inside its own tick
}

void Animation_tick(TAnimation_timer* t) {
    TQX9Form* f = t->form;
    Form_callback(f, [&] {
        const Ref<QX9_object> control = t->control;
        // The last tick stops the timer first, so its handler may start a new animation.
        if (++t->tick_count >= t->tick_limit) Stop(f, t);
        if (control.Is_null() || !Find(t->control_handle)) return;
        Raise(f, kEv_animation, control).Last_use();
    });
}

}  // namespace

namespace kx_native {

void Stop_animation_timers(TQX9Form* f) {
    const std::vector<TAnimation_timer*> running = f->animation_timers;
    for (TAnimation_timer* t : running) Stop(f, t);
    f->animation_timers.clear();
}

}  // namespace kx_native

Control_id Qx9_controls::Create_timer(Form_id form, const Ref<QX9_object>& control, bool enabled,
                                      int64_t interval_ms) {
    return With(form, Control_id(), [&](TQX9Form& f) {
        TQX9Column* col = Find(f.current_column);
        if (!col || col->form != &f) col = Find(Qx9_columns::Create_column(form, 0, Column_id(), 0, 0));
        if (!col) return Control_id();
        auto* panel = new QWidget(col);  // owned by its column; the timer panel, never shown
        panel->hide();
        auto* timer = new QTimer(panel);  // owned by the panel
        timer->setObjectName(kTimer_property);
        auto* e = new Native_control();  // owned by the control table until destroyed
        e->widget = panel;
        e->control = control;
        e->form = &f;
        e->column = Id_of(col);
        const Control_id h(Controls().Allocate(e));
        panel->setProperty("kx_control", static_cast<qlonglong>(h.Value()));
        Connect_to_form(&f, timer, &QTimer::timeout, [f = &f, h] {
            if (!Form_hears_ticks(f) || QCoreApplication::closingDown()) return;
            Native_control* entry = Find(h);
            if (!entry) return;
            const Ref<QX9_object> sender = entry->control;
            Raise(f, kEv_timer, sender).Last_use();
        });
        timer->setInterval(static_cast<int>(std::clamp<int64_t>(interval_ms, 0, 2147483647)));
        if (enabled) timer->start();
        return h;
    });
}

void Qx9_controls::Set_timer_interval(Control_id timer, int64_t interval_ms) {
    if (QTimer* t = Timer_of(timer)) t->setInterval(static_cast<int>(std::clamp<int64_t>(interval_ms, 0, 2147483647)));
}

void Qx9_controls::Set_timer_enabled(Control_id timer, bool enabled) {
    QTimer* t = Timer_of(timer);
    if (!t) return;
    if (enabled)
        t->start();
    else
        t->stop();
}

void Qx9_controls::Start_animation(Control_id control, int64_t ticks, int64_t interval_ms) {
    if (ticks <= 0 || interval_ms <= 0) return;
    Native_control* e = Find(control);
    if (!e || !e->form) return;
    TQX9Form* f = e->form;
    const int ms = static_cast<int>(std::min<int64_t>(interval_ms, 2147483647));
    for (TAnimation_timer* t : f->animation_timers) {
        if (t->control_handle != control) continue;
        t->tick_count = 0;  // a restart: a fresh count, the same timer
        t->tick_limit = ticks;
        t->setInterval(ms);
        return;
    }
    auto* t = new TAnimation_timer(f);  // owned by the form; deleted when it stops
    t->control_handle = control;
    t->control = e->control;
    t->tick_limit = ticks;
    t->setInterval(ms);
    f->animation_timers.push_back(t);
    QObject::connect(t, &QTimer::timeout, t, [t] { Animation_tick(t); });
    t->start();
}
