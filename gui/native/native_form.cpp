// Native forms and their columns over integer handles.
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>
#include <vector>

#include "gui/native/native_p.h"
#include "gui/native/qx9_form.h"

namespace kx_native {

Handle_table<TQX9Form>& Forms() {
    static Handle_table<TQX9Form> t;
    return t;
}
Handle_table<TQX9Column>& Columns() {
    static Handle_table<TQX9Column> t;
    return t;
}

TQX9Form* Form(int64_t handle) { return Forms().Get(handle); }
TQX9Column* Column(int64_t handle) { return Columns().Get(handle); }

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
    {
        // Ends before the toolkit's own handling, which deletes the form on a deferred delete.
        Callback_scope scope(this);
        Guard([&] { done = Form_event(this, e); });
    }
    // A close is decided by the bridge alone: a failed close query leaves it refused.
    if (done || e->type() == QEvent::Close) return true;
    return QWidget::event(e);
}

bool TQX9Form::eventFilter(QObject* watched, QEvent* e) {
    Callback_scope scope(this);
    bool done = false;
    Guard([&] { done = Child_event(this, watched, e); });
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

TQX9Column::TQX9Column(TQX9Form* f, QWidget* parent) : QWidget(parent), form(f) {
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
    if (!name.Empty()) font.setFamily(QString::fromUtf8(name.Data(), name.Bytes()));
    if (size != 0 && static_cast<int>(size) > 0) font.setPointSize(static_cast<int>(size));
    f->setFont(font);
}

// A form about to be freed: no further event reaches the language side.
void Free_native(TQX9Form* f) {
    Native_form_client* c = f->Client();
    f->Detach_handlers();
    if (c) Guard([c] { c->Native_detached(); });
    f->hide();
    Free_when_done(f);
}

QString Q(const Str& s) { return QString::fromUtf8(s.Data(), s.Bytes()); }
Str S(const QString& s) { return Str(s.toUtf8().toStdString()); }

}  // namespace

int64_t C_QX9_form::Create_form(const Ref<QX9_object>& form) {
    Ensure_application();
    auto* c = dynamic_cast<Native_form_client*>(form.Get());
    if (!c) return 0;
    auto* f = new TQX9Form();  // owned by the form table until freed
    f->setVisible(false);
    f->setContentsMargins(Px(2), Px(2), Px(2), Px(2));  // the border width
    f->resize(Px(300), Px(200));
    f->language_form = form;
    f->hidden_by_program = false;
    Apply_default_font(f, c);
    (void)f->winId();  // the native window exists from here on
    const int64_t h = Forms().Allocate(f);
    f->created = true;
    return h;
}

void C_QX9_form::Free_form(int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return;
    if (form != Main_form_handle()) {
        Free_native(f);
        return;
    }
    // Freeing the main form frees every other form instead, last first; the
    // main form itself stays until the application ends.
    for (int64_t h = Forms().Size() - 1; h >= 1; --h) {
        TQX9Form* o = Form(h);
        if (o && h != form) Free_native(o);
    }
}

void C_QX9_form::Close_form(int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return;
    Relay([f] { f->close(); });
}

void C_QX9_form::Show_form(bool show, int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return;
    Relay([f, show] {
        if (!show) {
            if (f->isVisible()) f->hide();
            f->hidden_by_program = true;
            return;
        }
        f->hidden_by_program = false;
        if (f->isMinimized()) f->showNormal();
        if (!f->isVisible()) f->show();
        f->activateWindow();
    });
}

bool C_QX9_form::Is_form_visible(int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return false;
    if (f->windowHandle()) return f->isVisible();
    return !f->hidden_by_program;
}

bool C_QX9_form::Is_form_hidden(int64_t form) {
    TQX9Form* f = Form(form);
    return f && f->hidden_by_program;
}

void C_QX9_form::Set_taskbar_button(bool on, int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return;
    // The nearest toolkit form of the application-window style: a tool window has no taskbar entry.
    f->setWindowFlag(Qt::Tool, !on);
}

int64_t C_QX9_form::Window_handle(int64_t form) {
    TQX9Form* f = Form(form);
    return f ? static_cast<int64_t>(f->winId()) : 0;
}

Str C_QX9_form::Caption(int64_t form) {
    TQX9Form* f = Form(form);
    return f ? S(f->windowTitle()) : Str();
}

void C_QX9_form::Set_caption(int64_t form, const Str& text) {
    if (TQX9Form* f = Form(form)) f->setWindowTitle(Q(text));
}

void C_QX9_form::Set_enabled(bool enabled, int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return;
    Relay([f, enabled] { f->setEnabled(enabled); });
}

bool C_QX9_form::Is_enabled(int64_t form) {
    TQX9Form* f = Form(form);
    return f && f->isEnabled();
}

bool C_QX9_form::Is_foreground(int64_t form) {
    TQX9Form* f = Form(form);
    return f && QApplication::activeWindow() == f;
}

void C_QX9_form::Bring_to_front(int64_t form) {
    TQX9Form* f = Form(form);
    if (!f || !f->windowHandle()) return;
    Relay([f] {
        f->raise();
        f->activateWindow();
    });
}

void C_QX9_form::Set_colors(int64_t background, int64_t foreground, int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return;
    auto color = [](int64_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
    QPalette p = f->palette();
    p.setColor(QPalette::Window, color(background));
    p.setColor(QPalette::WindowText, color(foreground));
    f->setAutoFillBackground(true);
    f->setPalette(p);
    for (TQX9Column* col : f->columns) col->setPalette(p);
}

void C_QX9_form::Set_column_style_flag(bool flag, int64_t form) {
    if (TQX9Form* f = Form(form)) f->column_style_flag = flag;
}

void C_QX9_form::Set_progress_mark(int64_t) {}

int64_t C_QX9_form::Form_count() {
    int64_t n = 0;
    for (int64_t h = 1; h < Forms().Size(); ++h)
        if (Form(h)) ++n;
    return n;
}

bool C_QX9_form::Grab_to_png(int64_t form, const Str& path) {
    TQX9Form* f = Form(form);
    if (!f) return false;
    return f->grab().save(Q(path), "PNG");
}

bool C_QX9_form::Message_box(int64_t form, const Str& caption, const Str& text, bool question) {
    Ensure_application();
    QMessageBox box(Form(form));
    box.setWindowTitle(Q(caption));
    box.setText(Q(text));
    box.setStandardButtons(question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    int answer = 0;
    Relay([&] { answer = box.exec(); });
    return answer == QMessageBox::Yes || answer == QMessageBox::Ok;
}

void C_QX9_form::Popup_menu(int64_t, const Str&) {}
