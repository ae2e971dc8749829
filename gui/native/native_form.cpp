// Native forms over typed handles: the form table, a form's lifetime and
// callbacks, and the form routines of the bridge.
#include <QApplication>
#include <QIODevice>
#include <QPixmap>
#include <QResizeEvent>
#include <vector>

#include "gui/native/file_device.h"
#include "gui/native/native_p.h"
#include "gui/native/qx9_form.h"

KX_DEFINE(C_QX9_form)

namespace kx_native {

Handle_table<TQX9Form>& Forms() {
    static Handle_table<TQX9Form> t;
    return t;
}
Handle_table<TQX9Column>& Columns() {
    static Handle_table<TQX9Column> t;
    return t;
}

TQX9Form* Find(Form_id h) { return Forms().Get(h.Value()); }
TQX9Column* Find(Column_id h) { return Columns().Get(h.Value()); }
Form_id Id_of(const TQX9Form* f) { return Form_id(Forms().Handle_of(f)); }
Column_id Id_of(const TQX9Column* c) { return Column_id(Columns().Handle_of(c)); }

}  // namespace kx_native

using namespace kx_native;

// ---- TQX9Form

TQX9Form::TQX9Form() {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);  // keys reach the form when no control has the focus
}

namespace {

// The control entries of a form that goes: their widgets go with the form;
// the entries, which hold the language-side controls, are released here, or
// every control of every closed form would stay alive.
void Free_form_controls(TQX9Form* f) {
    std::vector<Native_control*> mine;
    for (int64_t h = 1; h < Controls().Size(); ++h)
        if (Native_control* e = Controls().Get(h); e && e->form == f) mine.push_back(e);
    for (Native_control* e : mine) {
        Controls().Release(e);
        if (e->widget) e->widget->removeEventFilter(f);
        e->widget = nullptr;
        Guard([e] { delete e; });  // may dispose the control; its own release finds no entry
    }
}

}  // namespace

TQX9Form::~TQX9Form() {
    End_modal_loop(this);
    animation_timers.clear();  // children of the form: they go with it
    Free_form_controls(this);
    Native_form_client* c = handlers_attached ? Client() : nullptr;
    handlers_attached = false;
    for (TQX9Column* col : columns) Columns().Release(col);
    Forms().Release(this);
    // The language form forgets its native handle and leaves its registry.
    if (c) Guard([c] { c->Native_detached(); });
    language_form = Ref<QX9_object>();
}

Native_form_client* TQX9Form::Client() const {
    // A disposed language form reads as its class's null object: it is gone too.
    if (!handlers_attached || language_form.Is_null()) return nullptr;
    return dynamic_cast<Native_form_client*>(language_form.Get());
}

bool TQX9Form::event(QEvent* e) {
    bool done = false;
    // Ends before the toolkit's own handling, which deletes the form on a deferred delete.
    Form_callback(this, [&] { done = Form_event(this, e); });
    // A close is decided by the bridge alone: a failed close query leaves it refused.
    if (done || e->type() == QEvent::Close) return true;
    return QWidget::event(e);
}

bool TQX9Form::eventFilter(QObject* watched, QEvent* e) {
    bool done = false;
    Form_callback(this, [&] { done = Child_event(this, watched, e); });
    return done;
}

namespace {
int g_callbacks = 0;  // callbacks of all forms running
}  // namespace

namespace kx_native {

Callback_scope::Callback_scope(TQX9Form* f) : f_(f) {
    ++f_->callback_depth;
    ++g_callbacks;
}

Callback_scope::~Callback_scope() {
    --g_callbacks;
    if (--f_->callback_depth > 0 || !f_->free_pending) return;
    f_->free_pending = false;
    f_->deleteLater();  // its own event may still be returning through the toolkit
}

bool Callback_scope::Any() { return g_callbacks > 0; }

void Free_when_done(TQX9Form* f) {
    if (f->callback_depth > 0)
        f->free_pending = true;
    else
        delete f;
}

}  // namespace kx_native

// ---- TQX9Column

TQX9Column::TQX9Column(TQX9Form* f, QWidget* parent) : QFrame(parent), form(f) {
    setAttribute(Qt::WA_NoMousePropagation);
    setMouseTracking(true);
    setAutoFillBackground(true);
}

TQX9Column::~TQX9Column() { Columns().Release(this); }

// ---- Forms

namespace {

void Apply_default_font(TQX9Form* f, Native_form_client* c) {
    Str name;
    double size = 0;
    c->Native_default_font(name, size);
    QFont font = f->font();
    if (!name.Empty()) font.setFamily(Text_to_qt(name));
    if (size != 0 && static_cast<int>(size) > 0) font.setPointSize(static_cast<int>(size));
    f->setFont(font);
}

// A form about to be freed: no further event reaches the language side.
void Free_native(TQX9Form* f) {
    Native_form_client* c = f->Client();
    f->Detach_handlers();
    Stop_animation_timers(f);
    End_modal_loop(f);
    if (c) Guard([c] { c->Native_detached(); });
    f->hide();
    Free_when_done(f);
}

}  // namespace

Form_id Qx9_forms::Create_form(const Ref<QX9_object>& form) {
    Ensure_application();
    auto* c = dynamic_cast<Native_form_client*>(form.Get());
    if (!c) return Form_id();
    auto* f = new TQX9Form();  // owned by the form table until freed
    f->setVisible(false);
    f->setContentsMargins(Px(2), Px(2), Px(2), Px(2));  // the border width
    f->resize(Px(300), Px(200));
    f->language_form = form;
    f->hidden_by_program = false;
    Apply_default_font(f, c);
    (void)f->winId();  // the native window exists from here on
    const Form_id h(Forms().Allocate(f));
    f->created = true;
    return h;
}

void Qx9_forms::Free_form(Form_id form) {
    TQX9Form* f = Find(form);
    if (!f) return;
    if (form != Qx9_application::Main_form_handle()) {
        Free_native(f);
        return;
    }
    // Freeing the main form frees every other form instead, last first; the
    // main form itself stays until the application ends.
    for (int64_t h = Forms().Size() - 1; h >= 1; --h) {
        TQX9Form* o = Forms().Get(h);
        if (o && o != f) Free_native(o);
    }
}

void Qx9_forms::Close_form(Form_id form) {
    With(form, [](TQX9Form& f) { Relay([&] { f.close(); }); });
}

void Qx9_forms::Show_form(Form_id form, bool show) {
    With(form, [show](TQX9Form& f) {
        Relay([&] {
            if (!show) {
                if (f.isVisible()) f.hide();
                f.hidden_by_program = true;
                return;
            }
            f.hidden_by_program = false;
            if (f.isMinimized()) f.showNormal();
            if (!f.isVisible()) f.show();
            f.activateWindow();
        });
    });
}

bool Qx9_forms::Is_form_visible(Form_id form) {
    return With(form, false, [](TQX9Form& f) { return f.windowHandle() ? f.isVisible() : !f.hidden_by_program; });
}

bool Qx9_forms::Is_form_hidden(Form_id form) {
    return With(form, false, [](TQX9Form& f) { return f.hidden_by_program; });
}

void Qx9_forms::Set_taskbar_button(Form_id form, bool on) {
    // The nearest toolkit form of the application-window style: a tool window has no taskbar entry.
    With(form, [on](TQX9Form& f) { f.setWindowFlag(Qt::Tool, !on); });
}

int64_t Qx9_forms::Window_handle(Form_id form) {
    return With(form, int64_t{0}, [](TQX9Form& f) { return static_cast<int64_t>(f.winId()); });
}

Str Qx9_forms::Caption(Form_id form) {
    return With(form, Str(), [](TQX9Form& f) { return Text_from_qt(f.windowTitle()); });
}

void Qx9_forms::Set_caption(Form_id form, const Str& text) {
    With(form, [&](TQX9Form& f) { f.setWindowTitle(Text_to_qt(text)); });
}

void Qx9_forms::Set_enabled(Form_id form, bool enabled) {
    With(form, [enabled](TQX9Form& f) { Relay([&] { f.setEnabled(enabled); }); });
}

bool Qx9_forms::Is_enabled(Form_id form) {
    return With(form, false, [](TQX9Form& f) { return f.isEnabled(); });
}

bool Qx9_forms::Is_foreground(Form_id form) {
    return With(form, false, [](TQX9Form& f) { return QApplication::activeWindow() == &f; });
}

void Qx9_forms::Bring_to_front(Form_id form) {
    With(form, [](TQX9Form& f) {
        if (!f.windowHandle()) return;
        Relay([&] {
            f.raise();
            f.activateWindow();
        });
    });
}

void Qx9_forms::Set_colors(Form_id form, int64_t background, int64_t foreground) {
    With(form, [=](TQX9Form& f) {
        auto color = [](int64_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
        QPalette p = f.palette();
        p.setColor(QPalette::Window, color(background));
        p.setColor(QPalette::WindowText, color(foreground));
        f.setAutoFillBackground(true);
        f.setPalette(p);
        for (TQX9Column* col : f.columns) col->setPalette(p);
    });
}

void Qx9_forms::Set_column_style_flag(Form_id form, bool flag) {
    With(form, [flag](TQX9Form& f) { f.column_style_flag = flag; });
}

void Qx9_forms::Set_progress_mark(int64_t) {}

bool Qx9_forms::Grab_to_png(Form_id form, const Str& path) {
    return With(form, false, [&](TQX9Form& f) {
        // Opened here by the name's bytes; the toolkit gets the descriptor.
        const std::unique_ptr<QIODevice> file = File_device_write(path);
        return file && f.grab().save(file.get(), "PNG");
    });
}

void Qx9_forms::Set_form_modal_blocked(Form_id form, bool blocked) {
    With(form, [blocked](TQX9Form& f) { f.modal_blocked = blocked; });
}
