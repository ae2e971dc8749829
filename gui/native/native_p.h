// Private to gui/native/: the toolkit side of forms, columns and controls.
// Not API; nothing outside this folder includes it.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "gui/native/form_client.h"
#include "gui/native/handles.h"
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

    bool session_ending = false;
    Ref<QX9_object> language_form;
    bool created = false;
    bool hidden_by_program = false;
    std::vector<TQX9Column*> columns;  // creation order
    bool column_style_flag = false;
    bool shown_once = false;
    double event_x = 0, event_y = 0;  // points, client co-ordinates
    double mouse_x = 0, mouse_y = 0;
    int mouse_button = 0;
    double wheel_amount = 0;
    QPointer<QPushButton> default_button;
    QPointer<QPushButton> cancel_button;
    int64_t current_column = 0;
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

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};

// One layout column: a panel docked inside the form or inside another column.
class TQX9Column : public QWidget {
public:
    TQX9Column(TQX9Form* form, QWidget* parent);
    ~TQX9Column() override;

    TQX9Form* form;
    uint8_t kind = 0;          // 0 fill, 1 left, 2 right, 3 top, 4 bottom
    int64_t parent_column = 0;
    double spacing = 0;        // points
    int64_t size_px = 200;     // width (left, right) or height (top, bottom)
    bool no_padding = false;   // the padding flag, kept as its negation
    int64_t arrangement = 0;
    Str name;
    std::vector<int64_t> controls;  // control handles, creation order
};

// One language control's widget.
struct Native_control {
    QPointer<QWidget> widget;
    Ref<QX9_object> control;
    TQX9Form* form = nullptr;
    int64_t column = 0;
};

namespace kx_native {

Handle_table<TQX9Form>& Forms();
Handle_table<TQX9Column>& Columns();
Handle_table<Native_control>& Controls();

TQX9Form* Form(int64_t handle);
TQX9Column* Column(int64_t handle);
// The control's widget; handle 0 (or a gone control) gives the spare push button.
QWidget* Control_widget(int64_t handle);
Native_control* Control_entry(int64_t handle);
// The control handle of a widget (itself or an ancestor below the form), 0 when none.
int64_t Control_of_widget(const QWidget* w);

void Ensure_application();
double Dpi();
int Px(double points);
double Pt(double pixels);

// ---- Exceptions never cross the toolkit. A callback runs its body through
// Guard: a system exception (QX9_Exception) is kept for the routine that
// pumped the toolkit (Relay) and raised again there; without such a routine it
// is dropped, as the message loop drops it; other exceptions are discarded.
bool Guard_failed_store(std::exception_ptr e);
template <class F>
bool Guard(F&& body) noexcept {
    try {
        body();
        return true;
    } catch (const QX9_Exception&) {
        Guard_failed_store(std::current_exception());
    } catch (...) {
        // Toolkit and library failures inside a handler end only that handler.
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

// ---- The event bridge (event_bridge.cpp).
bool Form_event(TQX9Form* f, QEvent* e);
bool Child_event(TQX9Form* f, QObject* watched, QEvent* e);
void Control_clicked(TQX9Form* f, int64_t control);
void Control_click_from_form(TQX9Form* f, int64_t control);
// Re-aligns the columns of the form (docking by kind).
void Realign_form(TQX9Form* f);
void Realign_container(QWidget* container, const std::vector<TQX9Column*>& columns);
// The keys that are down now, as far as this program's windows saw them.
bool Tracked_key_down(int vk);

}  // namespace kx_native

namespace kx_native {
// Raised while a control's resize reaction runs; control resizing does nothing meanwhile.
int& Control_resize_depth();
// Change (code 5) and selection (code 6) events of a control, for the standard controls.
void Control_changed(TQX9Form* f, int64_t control);
void Control_selected(TQX9Form* f, int64_t control);
}  // namespace kx_native
