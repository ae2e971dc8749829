// The control table and the few control operations the forms need; the
// standard controls add their widgets through the same table.
#include <QApplication>
#include <QPushButton>

#include "gui/native/native_p.h"
#include "gui/native/qx9_form.h"

using namespace kx_native;

namespace {

const char kControl_property[] = "kx_control";

// Operations aimed at no control act on this button, which is never shown.
QPushButton* Spare_button() {
    static QPointer<QPushButton> spare;
    if (!spare) {
        Ensure_application();
        spare = new QPushButton();  // unparented, kept for the process
    }
    return spare;
}

QString Q(const Str& s) { return QString::fromUtf8(s.Data(), s.Bytes()); }

// Where new controls go: the current column, after making a fill column when the form has none.
TQX9Column* Current_column(TQX9Form* f, int64_t form) {
    TQX9Column* c = Column(f->current_column);
    if (c && c->form == f) return c;
    const int64_t h = C_QX9_form::Create_column(0, 0, 0, 0, form);
    return Column(h);
}

}  // namespace

namespace kx_native {

Handle_table<Native_control>& Controls() {
    static Handle_table<Native_control> t;
    return t;
}

Native_control* Control_entry(int64_t handle) {
    Native_control* e = Controls().Get(handle);
    return (e && e->widget) ? e : nullptr;
}

QWidget* Control_widget(int64_t handle) {
    Native_control* e = Control_entry(handle);
    return e ? e->widget.data() : Spare_button();
}

int64_t Control_of_widget(const QWidget* w) {
    for (; w && !w->isWindow(); w = w->parentWidget()) {
        const QVariant v = w->property(kControl_property);
        if (v.isValid()) return v.toLongLong();
    }
    return 0;
}

}  // namespace kx_native

int64_t C_QX9_form::Create_button(const Ref<QX9_object>& control, int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return 0;
    TQX9Column* col = Current_column(f, form);
    auto* b = new QPushButton(col);  // owned by its column
    auto* e = new Native_control();  // owned by the control table until destroyed
    e->widget = b;
    e->control = control;
    e->form = f;
    e->column = Columns().Handle_of(col);
    const int64_t h = Controls().Allocate(e);
    b->setProperty(kControl_property, static_cast<qlonglong>(h));
    b->setAttribute(Qt::WA_NoMousePropagation);
    b->setMouseTracking(true);
    b->installEventFilter(f);
    QObject::connect(b, &QPushButton::clicked, f, [f, h] { Control_clicked(f, h); });
    b->resize(b->sizeHint());
    b->show();
    col->controls.push_back(h);
    return h;
}

void C_QX9_form::Destroy_control(int64_t control) {
    Native_control* e = Controls().Get(control);
    if (!e) return;
    if (TQX9Column* col = Column(e->column)) std::erase(col->controls, control);
    Controls().Release(e);
    if (e->widget) {
        QWidget* w = e->widget;
        w->removeEventFilter(e->form);
        w->hide();
        w->deleteLater();  // may be inside one of its own callbacks
    }
    delete e;
}

Ref<QX9_object> C_QX9_form::Focused_control(int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return Ref<QX9_object>();
    Native_control* e = Control_entry(Control_of_widget(f->focusWidget()));
    return e ? e->control : Ref<QX9_object>();
}

void C_QX9_form::Focus_control(int64_t control, int64_t form) {
    if (!Form(form)) return;
    QWidget* w = Control_widget(control);
    if (w == Spare_button()) return;
    Relay([w] {
        if (w->isVisible() && w->isEnabled()) w->setFocus(Qt::OtherFocusReason);
    });
}

Str C_QX9_form::Control_text(int64_t control) {
    if (auto* b = qobject_cast<QAbstractButton*>(Control_widget(control)))
        return Str(b->text().toUtf8().toStdString());
    return Str();
}

void C_QX9_form::Set_control_text(int64_t control, const Str& text) {
    if (auto* b = qobject_cast<QAbstractButton*>(Control_widget(control))) b->setText(Q(text));
}

void C_QX9_form::Set_control_position(double x, double y, int64_t control) {
    QWidget* w = Control_widget(control);
    const QPoint p(Px(x), Px(y));
    if (w->pos() != p) Relay([w, p] { w->move(p); });
}

void C_QX9_form::Set_control_size(double width, double height, int64_t control) {
    QWidget* w = Control_widget(control);
    if (Control_resize_depth() > 0) return;  // a resize reaction can't resize controls
    Relay([w, width, height] { w->resize(std::max(0, Px(width)), std::max(0, Px(height))); });
}

double C_QX9_form::Control_left(int64_t control) { return Pt(Control_widget(control)->x()); }
double C_QX9_form::Control_top(int64_t control) { return Pt(Control_widget(control)->y()); }
double C_QX9_form::Control_width(int64_t control) { return Pt(Control_widget(control)->width()); }
double C_QX9_form::Control_height(int64_t control) { return Pt(Control_widget(control)->height()); }

bool C_QX9_form::Is_control_disabled(int64_t control) { return !Control_widget(control)->isEnabled(); }

void C_QX9_form::Set_control_disabled(int64_t control, bool disabled) {
    QWidget* w = Control_widget(control);
    Relay([w, disabled] { w->setEnabled(!disabled); });
}

bool C_QX9_form::Is_control_hidden(int64_t control) { return Control_widget(control)->isHidden(); }

void C_QX9_form::Set_control_hidden(int64_t control, bool hidden) {
    QWidget* w = Control_widget(control);
    if (w == Spare_button()) return;  // the spare stays unshown
    Relay([w, hidden] { w->setHidden(hidden); });
}

Str C_QX9_form::Control_font_style(int64_t control) {
    const QFont f = Control_widget(control)->font();
    std::string s;
    if (f.bold()) s += 'B';
    if (f.italic()) s += 'I';
    if (f.underline()) s += 'U';
    if (f.strikeOut()) s += 'S';
    return Str(s);
}

void C_QX9_form::Set_control_font_style(int64_t control, const Str& letters) {
    QWidget* w = Control_widget(control);
    QFont f = w->font();
    const std::string_view s = letters.View();
    f.setBold(s.find('B') != std::string_view::npos);
    f.setItalic(s.find('I') != std::string_view::npos);
    f.setUnderline(s.find('U') != std::string_view::npos);
    f.setStrikeOut(s.find('S') != std::string_view::npos);
    w->setFont(f);
}

void C_QX9_form::Click_control(int64_t control) {
    Native_control* e = Control_entry(control);
    if (!e) return;
    TQX9Form* f = e->form;
    Relay([f, control] { Control_clicked(f, control); });
}

void C_QX9_form::Set_default_button(int64_t button, int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return;
    if (f->default_button) f->default_button->setDefault(false);
    Native_control* e = Control_entry(button);
    f->default_button = e ? qobject_cast<QPushButton*>(e->widget.data()) : nullptr;
    if (f->default_button) f->default_button->setDefault(true);
}

void C_QX9_form::Set_cancel_button(int64_t button, int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return;
    Native_control* e = Control_entry(button);
    f->cancel_button = e ? qobject_cast<QPushButton*>(e->widget.data()) : nullptr;
}

int64_t C_QX9_form::Control_count() { return Controls().Size(); }

bool C_QX9_form::Is_spare_control(int64_t control) { return Control_widget(control) == Spare_button(); }
