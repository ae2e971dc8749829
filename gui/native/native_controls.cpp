// The control table and the few control operations the forms need; the
// standard controls add their widgets through the same table.
#include <QApplication>
#include <QPushButton>

#include "gui/native/native_p.h"
#include "gui/native/qx9_columns.h"
#include "gui/native/qx9_controls.h"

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

// Where new controls go: the current column, after making a fill column when the form has none.
TQX9Column* Current_column(TQX9Form& f) {
    TQX9Column* c = Find(f.current_column);
    if (c && c->form == &f) return c;
    return Find(Qx9_columns::Create_column(Id_of(&f), 0, Column_id(), 0, 0));
}

bool Has_letter(const Str& s, char letter) { return s.View().find(letter) != std::string_view::npos; }

}  // namespace

namespace kx_native {

Handle_table<Native_control>& Controls() {
    static Handle_table<Native_control> t;
    return t;
}

Native_control* Find(Control_id h) {
    Native_control* e = Controls().Get(h.Value());
    return (e && e->widget) ? e : nullptr;
}

QWidget* Control_widget(Control_id h) {
    Native_control* e = Find(h);
    return e ? e->widget.data() : Spare_button();
}

Control_id Control_of_widget(const QWidget* w) {
    for (; w && !w->isWindow(); w = w->parentWidget()) {
        const QVariant v = w->property(kControl_property);
        if (v.isValid()) return Control_id(v.toLongLong());
    }
    return Control_id();
}

}  // namespace kx_native

Control_id Qx9_controls::Create_button(Form_id form, const Ref<QX9_object>& control) {
    return With(form, Control_id(), [&](TQX9Form& f) {
        TQX9Column* col = Current_column(f);
        auto* b = new QPushButton(col);  // owned by its column
        auto* e = new Native_control();  // owned by the control table until destroyed
        e->widget = b;
        e->control = control;
        e->form = &f;
        e->column = Id_of(col);
        const Control_id h(Controls().Allocate(e));
        b->setProperty(kControl_property, static_cast<qlonglong>(h.Value()));
        b->setAttribute(Qt::WA_NoMousePropagation);
        b->setMouseTracking(true);
        b->installEventFilter(&f);
        Connect_to_form(&f, b, &QPushButton::clicked, [f = &f, h] { Control_click_from_form(f, h); });
        b->resize(b->sizeHint());
        b->show();
        col->controls.push_back(h);
        return h;
    });
}

void Qx9_controls::Destroy_control(Control_id control) {
    // The entry, also when its widget went with its form already.
    Native_control* e = Controls().Get(control.Value());
    if (!e) return;
    if (TQX9Column* col = Find(e->column)) std::erase(col->controls, control);
    Controls().Release(e);
    if (e->widget) {
        QWidget* w = e->widget;
        w->removeEventFilter(e->form);
        w->hide();
        w->deleteLater();  // may be inside one of its own callbacks
    }
    delete e;
}

Ref<QX9_object> Qx9_controls::Focused_control(Form_id form) {
    return With(form, Ref<QX9_object>(), [](TQX9Form& f) {
        Native_control* e = Find(Control_of_widget(f.focusWidget()));
        return e ? e->control : Ref<QX9_object>();
    });
}

void Qx9_controls::Focus_control(Form_id form, Control_id control) {
    if (!Find(form)) return;
    With(control, [](Native_control& e) {
        QWidget* w = e.widget;
        Relay([w] {
            if (w->isVisible() && w->isEnabled()) w->setFocus(Qt::OtherFocusReason);
        });
    });
}

Str Qx9_controls::Control_text(Control_id control) {
    if (auto* b = qobject_cast<QAbstractButton*>(Control_widget(control))) return Text_from_qt(b->text());
    return Str();
}

void Qx9_controls::Set_control_text(Control_id control, const Str& text) {
    if (auto* b = qobject_cast<QAbstractButton*>(Control_widget(control))) b->setText(Text_to_qt(text));
}

void Qx9_controls::Set_control_position(Control_id control, double x, double y) {
    QWidget* w = Control_widget(control);
    const QPoint p(Px(x), Px(y));
    if (w->pos() != p) Relay([w, p] { w->move(p); });
}

void Qx9_controls::Set_control_size(Control_id control, double width, double height) {
    QWidget* w = Control_widget(control);
    if (Control_resize_depth() > 0) return;  // a resize reaction can't resize controls
    Relay([w, width, height] { w->resize(std::max(0, Px(width)), std::max(0, Px(height))); });
}

double Qx9_controls::Control_left(Control_id control) { return Pt(Control_widget(control)->x()); }
double Qx9_controls::Control_top(Control_id control) { return Pt(Control_widget(control)->y()); }
double Qx9_controls::Control_width(Control_id control) { return Pt(Control_widget(control)->width()); }
double Qx9_controls::Control_height(Control_id control) { return Pt(Control_widget(control)->height()); }

bool Qx9_controls::Is_control_disabled(Control_id control) { return !Control_widget(control)->isEnabled(); }

void Qx9_controls::Set_control_disabled(Control_id control, bool disabled) {
    QWidget* w = Control_widget(control);
    Relay([w, disabled] { w->setEnabled(!disabled); });
}

bool Qx9_controls::Is_control_hidden(Control_id control) { return Control_widget(control)->isHidden(); }

void Qx9_controls::Set_control_hidden(Control_id control, bool hidden) {
    QWidget* w = Control_widget(control);
    if (w == Spare_button()) return;  // the spare stays unshown
    Relay([w, hidden] { w->setHidden(hidden); });
}

Str Qx9_controls::Control_font_style(Control_id control) {
    const QFont f = Control_widget(control)->font();
    std::string s;
    if (f.bold()) s += 'B';
    if (f.italic()) s += 'I';
    if (f.underline()) s += 'U';
    if (f.strikeOut()) s += 'S';
    return Str(s);
}

void Qx9_controls::Set_control_font_style(Control_id control, const Str& letters) {
    QWidget* w = Control_widget(control);
    QFont f = w->font();
    f.setBold(Has_letter(letters, 'B'));
    f.setItalic(Has_letter(letters, 'I'));
    f.setUnderline(Has_letter(letters, 'U'));
    f.setStrikeOut(Has_letter(letters, 'S'));
    w->setFont(f);
}

void Qx9_controls::Click_control(Control_id control) {
    With(control, [control](Native_control& e) {
        TQX9Form* f = e.form;
        Relay([f, control] { Control_clicked(f, control); });
    });
}

void Qx9_controls::Set_default_button(Form_id form, Control_id button) {
    With(form, [button](TQX9Form& f) {
        if (f.default_button) f.default_button->setDefault(false);
        Native_control* e = Find(button);
        f.default_button = e ? qobject_cast<QPushButton*>(e->widget.data()) : nullptr;
        if (f.default_button) f.default_button->setDefault(true);
    });
}

void Qx9_controls::Set_cancel_button(Form_id form, Control_id button) {
    With(form, [button](TQX9Form& f) {
        Native_control* e = Find(button);
        f.cancel_button = e ? qobject_cast<QPushButton*>(e->widget.data()) : nullptr;
    });
}
