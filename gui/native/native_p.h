// Private to gui/native/: the toolkit side of forms, columns and controls.
// Not API; nothing outside this folder includes it.
#pragma once

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QWidget>
#include <exception>
#include <type_traits>
#include <utility>
#include <vector>

#include "gui/native/form_client.h"
#include "gui/native/handles.h"
#include "gui/native/native_ids.h"
#include "gui/native/qt_text.h"
#include "runtime/runtime.h"

class TQX9Column;

// The native form of one language form.
class TQX9Form : public QWidget {
public:
    TQX9Form();
    ~TQX9Form() override;

    // The language form as the client of this native form; null once detached.
    Native_form_client* Client() const;
    void Detach_handlers() { handlers_attached = false; }

    // Set while the program is told to end: the close asks no question.
    bool session_ending = false;
    Ref<QX9_object> language_form;
    bool created = false;
    bool hidden_by_program = false;
    std::vector<TQX9Column*> columns;  // creation order
    bool column_style_flag = false;
    bool shown_once = false;
    double event_x = 0, event_y = 0;  // points, client co-ordinates
    double mouse_x = 0, mouse_y = 0;
    // The last enter/leave event was an enter (or none came yet). Wayland gives
    // no pointer position outside the program's windows, so crossing events are
    // the one source that works on every window system.
    bool pointer_inside = true;
    int mouse_button = 0;
    double wheel_amount = 0;
    QPointer<QPushButton> default_button;
    QPointer<QPushButton> cancel_button;
    Column_id current_column;
    bool event_from_control = false;
    bool shown = false;
    // Beyond the fields of the model: toolkit bookkeeping.
    bool handlers_attached = true;
    bool alignment_suspended = false;
    bool layout_running = false;
    int callback_depth = 0;   // inside one of this form's toolkit callbacks
    bool free_pending = false;  // freed while a callback ran: deleted once the last returns
    int move_events = 0;      // move events delivered so far
    bool left_pressed = false;
    // Qt leaves a window under a modal run enabled; the modal runs set this
    // instead, and the form's timers stay silent while it is set.
    bool modal_blocked = false;
    // Set when the form's modal run is told to end (kept until the next run);
    // a form closed with it set is only hidden. The loop of the running run.
    bool modal_result = false;
    class QEventLoop* modal_loop = nullptr;
    QPointer<QWidget> menu_panel;  // the popup menu last shown (replaced by the next)
    // Font colours set before the first show, applied again at show.
    std::vector<std::pair<QPointer<QWidget>, int64_t>> deferred_colors;
    std::vector<class TAnimation_timer*> animation_timers;  // running; owned by the form

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};

// One layout column: a panel on the form, placed by the form's layout.
class TQX9Column : public QFrame {
public:
    TQX9Column(TQX9Form* form, QWidget* parent);
    ~TQX9Column() override;

    TQX9Form* form;
    uint8_t kind = 0;          // 0 fill, 1 left, 2 right, 3 top, 4 bottom
    Column_id parent_column;
    double spacing = 0;        // points
    int64_t size_px = 200;     // width (left, right) or height (top, bottom)
    bool no_padding = false;   // the padding flag, kept as its negation
    int64_t arrangement = 0;
    Str name;
    std::vector<Control_id> controls;  // creation order
    bool laying_out = false;   // the column's layout runs
};

// One language control's widget.
// Set on a control's widget that has no click of its own (a paint box): the
// bridge raises the click on a left release over it.
inline constexpr char kClick_on_release_property[] = "kx_click_on_release";

struct Native_control {
    QPointer<QWidget> widget;
    Ref<QX9_object> control;
    TQX9Form* form = nullptr;
    Column_id column;
    bool auto_size = false;    // a label or button that sizes itself to its text
};

namespace kx_native {

Handle_table<TQX9Form>& Forms();
Handle_table<TQX9Column>& Columns();
Handle_table<Native_control>& Controls();

// ---- The one lookup: the native object a handle names, null when it names
// none (0, freed, or a control whose widget is gone).
TQX9Form* Find(Form_id h);
TQX9Column* Find(Column_id h);
Native_control* Find(Control_id h);
Form_id Id_of(const TQX9Form* f);
Column_id Id_of(const TQX9Column* c);

// Runs `body` on the object the handle names and answers its result, or
// answers `fallback` when the handle names none. Every bridge routine that
// takes a handle starts here, so none repeats the lookup and its default.
template <class Id, class R, class F>
R With(Id h, R fallback, F&& body) {
    if (auto* o = Find(h)) return body(*o);
    return fallback;
}
template <class Id, class F>
void With(Id h, F&& body) {
    if (auto* o = Find(h)) body(*o);
}

// Blocks every form but `dialog` (none: every form) for a modal run and gives
// each its own state back afterwards (runs nest, and a form may go meanwhile).
class Block_others {
public:
    explicit Block_others(const TQX9Form* dialog);
    ~Block_others();
    Block_others(const Block_others&) = delete;
    Block_others& operator=(const Block_others&) = delete;

private:
    std::vector<std::pair<QPointer<TQX9Form>, bool>> saved_;
};

// The control's widget; handle 0 (or a gone control) gives the spare push button.
QWidget* Control_widget(Control_id h);
// The control handle of a widget (itself or an ancestor below the form); none when none.
Control_id Control_of_widget(const QWidget* w);

void Ensure_application();
double Dpi();
int Px(double points);
double Pt(double pixels);

// ---- Exceptions never cross the toolkit. A callback runs its body through
// Guard: a system exception (QX9_Exception) is kept for the routine that
// pumped the toolkit (Relay) and raised again there; every exception that is
// dropped instead (a system exception with no such routine, any other kind)
// is written to the recent errors with its kind and text.
void Guard_failed(std::exception_ptr e) noexcept;
template <class F>
bool Guard(F&& body) noexcept {
    try {
        body();
        return true;
    } catch (...) {
        Guard_failed(std::current_exception());
    }
    return false;
}

// Runs a routine that may make the toolkit deliver events; a system exception
// kept by a Guard meanwhile is raised to this routine's caller.
std::exception_ptr Relay_enter();
void Relay_leave(std::exception_ptr outer, bool raise);
template <class F>
void Relay(F&& body) {
    std::exception_ptr outer = Relay_enter();
    try {
        body();
    } catch (...) {
        Relay_leave(outer, false);  // the routine's own failure wins
        throw;
    }
    Relay_leave(outer, true);
}

// Marks a toolkit callback of a form (its own events, its children's, its
// controls' signals). A form freed while one runs is deleted only once its
// outermost callback has returned, so no callback frame outlives its form,
// whatever a handler pumps meanwhile.
class Callback_scope {
public:
    explicit Callback_scope(TQX9Form* f);
    ~Callback_scope();
    Callback_scope(const Callback_scope&) = delete;
    Callback_scope& operator=(const Callback_scope&) = delete;
    // A callback of any form is running.
    static bool Any();

private:
    TQX9Form* f_;
};
// Deletes the form now, or (later) once its running callbacks have returned.
void Free_when_done(TQX9Form* f);

// ---- The one entry for toolkit callbacks of a form: the lifetime scope and
// the guard around the body. Answers false when the body failed (its
// exception was relayed or logged).
template <class F>
bool Form_callback(TQX9Form* f, F&& body) noexcept {
    Callback_scope scope(f);
    return Guard(std::forward<F>(body));
}

// The one way to connect a toolkit signal to a form: the body runs as one of
// the form's callbacks, with the signal's arguments, and never once the form
// is gone (the form is the connection's context).
template <class Sender, class Signal, class F>
QMetaObject::Connection Connect_to_form(TQX9Form* f, Sender* sender, Signal signal, F body) {
    return QObject::connect(sender, signal, f, [f, body = std::move(body)](const auto&... args) {
        Form_callback(f, [&] {
            if constexpr (std::is_invocable_v<const F&, decltype(args)...>)
                body(args...);
            else
                body();  // a body may leave out the signal's arguments
        });
    });
}

// ---- Calls into the language form (event_bridge.cpp).

// What a call into a form leaves: the handler's answer, and whether the form
// still serves its native form and the sender still exists. A handler may
// close or dispose either, so the caller must look before it uses them again;
// ignoring the outcome draws a warning.
class [[nodiscard]] Event_outcome {
public:
    Event_outcome(bool answer, bool form_gone, bool sender_gone)
        : answer_(answer), form_gone_(form_gone), sender_gone_(sender_gone) {}
    bool Answer() const { return answer_; }
    bool Form_gone() const { return form_gone_; }
    bool Sender_gone() const { return form_gone_ || sender_gone_; }
    // Says, greppably, that nothing after this call uses the form or the sender.
    void Last_use() const {}

private:
    bool answer_, form_gone_, sender_gone_;
};

// Raises the event on the form: begin-event, the form's handler for the code
// (variant picks the second handler where a code has two), end-event.
Event_outcome Raise(TQX9Form* f, Event_code code, const Ref<QX9_object>& sender, int variant = kVariant_main);

bool Form_event(TQX9Form* f, QEvent* e);
bool Child_event(TQX9Form* f, QObject* watched, QEvent* e);
// A control's click, change (a change also re-evaluates the form's control
// states) and selection; each is a guarded callback of the control's form.
void Control_clicked(TQX9Form* f, Control_id control);
void Control_changed(TQX9Form* f, Control_id control);
void Control_selected(TQX9Form* f, Control_id control);
// The resize event (7) of a control, unless the form's update lock is held,
// the form has no window yet or an event runs.
void Control_resized(TQX9Form* f, Native_form_client* c, Control_id control);
// The click of a control raised from inside a running callback of its form.
void Control_click_from_form(TQX9Form* f, Control_id control);
// A change the program makes to a control's content: the widget's own signals
// are blocked meanwhile (they stand for the user), and the change event is
// raised once afterwards when `changed` answers true.
template <class Body, class Changed>
void Program_change(Native_control& e, Body&& body, Changed&& changed) {
    {
        const QSignalBlocker block(e.widget.data());
        body();
    }
    if (!changed()) return;
    TQX9Form* f = e.form;
    const Control_id h = Control_of_widget(e.widget);
    Relay([&] { Control_changed(f, h); });
}
// Font colours set before the first show are applied again at show.
void Apply_deferred_colors(TQX9Form* f);
// The grounds a control took from the program's palette when it was made or
// disabled (a read-only edit's, a disabled list's), taken again after the
// palette changed: a window made before a theme switch then matches a new one.
void Refresh_palette_grounds();
// Lays the form out: its columns for the client size, then each column's controls.
void Realign_form(TQX9Form* f);
// Lays one column's controls out, unless its layout runs already.
void Layout_column_now(TQX9Column* c);
// Stops the form's animation timers and drops them (the form closes or goes).
void Stop_animation_timers(TQX9Form* f);
// The column's client origin inside its parent (the border's width).
QPoint Client_offset(const QWidget* w);
// The keys that are down now, as far as this program's windows saw them; a
// media key (173-179) answers whether it was pressed since the last ask.
bool Tracked_key_down(int vk);
// Questions put to the display server about the keyboard's state so far.
int64_t& Keyboard_queries();
// Raised while a control's resize reaction runs; control resizing does nothing meanwhile.
int& Control_resize_depth();
// The re-entrancy guard of key-down handlers; a modal run suspends it.
bool& Key_down_guard();
// Ends the innermost modal run (a system exception waits for its caller).
void End_innermost_modal();
// Ends the form's modal run, if one runs.
void End_modal_loop(TQX9Form* f);

}  // namespace kx_native
