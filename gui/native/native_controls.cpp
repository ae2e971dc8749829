// The control table and the few control operations the forms need; the
// standard controls add their widgets through the same table.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QFontDatabase>
#include <algorithm>
#include <cmath>

#include "gui/native/native_p.h"
#include "gui/native/qx9_columns.h"
#include "gui/native/qx9_controls.h"

using namespace kx_native;

namespace {

// Creates, finds, changes and destroys the widgets behind the language side's controls.
// Create_in_column picks the form's current column and lets a Create method build and wire the
// widget; Register_control then enters it in the handle table, writes the handle on the widget
// under the property named here and lays the column out. A signal reads that property to tell the
// form's handlers which control it came from. Later calls go through Find or With, which skip dead
// handles, or through Control_widget, which puts a hidden spare button in their place. Two more
// properties mark grounds taken from the palette, which Refresh_palette_grounds renews.
const char kControl_property[] = "kx_control";
// A read-only edit's ground is the palette's button face.
const char kGround_of_button[] = "kx_ground_of_button";
// A list whose ground is the palette's (the button face while disabled).
const char kList_ground_off[] = "kx_list_ground_off";

// Operations aimed at no control act on this button, which is never shown.
QPushButton* Spare_button() {
    // QPointer turns null if the button is deleted, and the next call then makes a new one.
    static QPointer<QPushButton> spare;
    if (!spare) {
        // Qt can't construct a widget before the application object exists.
        Ensure_application();
        spare = new QPushButton();  // unparented, kept for the process
    }
    return spare;
}

// Where new controls go: the current column, after making a fill column when the form has none.
TQX9Column* Current_column(TQX9Form& f) {
    TQX9Column* c = Find(f.current_column);
    // The stored handle may be empty or name a column that is gone; both lead to a new column
    // below.
    if (c && c->form == &f) return c;
    // Create_column makes its column the current one, so the next control finds it and no second
    // one is made.
    return Find(Qx9_columns::Create_column(Id_of(&f), 0, Column_id(), 0, 0));
}

bool Has_letter(const Str& s, char letter) { return s.View().find(letter) != std::string_view::npos; }

// Relative luminance of an sRGB colour: the channels are scaled to 0..1, made linear and weighted,
// giving 0 for black and 1 for white.
double Luminance(const QColor& c) {
    const auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
}

// Runs from 1 for equal luminance to 21 for black against white (1.05 / 0.05); the order of the
// arguments does not matter.
double Contrast(const QColor& a, const QColor& b) {
    const double x = Luminance(a), y = Luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The colour from `ground` towards `text` nearest the ground that stands out
// at 3:1 from it (else the text colour itself).
QColor Frame_color(const QColor& ground, const QColor& text) {
    // Moves in steps of 5 percent. For white text on black, step 7 gives grey 89, just under 3:1,
    // and step 8 gives grey 102 at about 3.7:1, which is returned.
    for (int step = 1; step <= 20; ++step) {
        const auto mix = [&](int g, int t) { return g + (t - g) * step / 20; };
        const QColor c(mix(ground.red(), text.red()), mix(ground.green(), text.green()), mix(ground.blue(), text.blue()));
        if (Contrast(c, ground) >= 3) return c;
    }
    // Reached when even the text colour, tried as step 20, stays below 3:1.
    return text;
}

// The style may draw an unticked box barely apart from the window's ground
// (a dark palette's base on its window); a frame at 3:1 against the ground
// the box lies on shows it in every palette.
class TQX9Checkbox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void paintEvent(QPaintEvent* event) override {
        // The style paints first; a frame drawn before it would be covered.
        QCheckBox::paintEvent(event);
        QStyleOptionButton opt;
        initStyleOption(&opt);
        // The style decides where the tick box lies inside the widget, so it is asked and not
        // computed here.
        const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this);
        if (box.isEmpty()) return;
        const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        const QColor ground = palette().color(group, backgroundRole());
        QPainter p(this);
        p.setPen(Frame_color(ground, palette().color(group, foregroundRole())));
        p.setBrush(Qt::NoBrush);
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's size, so a 13
        // by 13 box needs a 12 by 12 rectangle.
        p.drawRect(box.adjusted(0, 0, -1, -1));
    }
};

}  // namespace

namespace kx_native {

// Built on first use, so it does not depend on the order in which static objects are set up.
Handle_table<Native_control>& Controls() {
    static Handle_table<Native_control> t;
    return t;
}

// An entry can outlive its widget; it then counts as dead here although it is still in the table.
// Destroy_control asks the table directly for that reason.
Native_control* Find(Control_id h) {
    Native_control* e = Controls().Get(h.Value());
    return (e && e->widget) ? e : nullptr;
}

// Gives a widget in every case, so callers need no null test. Those that must not act on the spare
// button use Find or With.
QWidget* Control_widget(Control_id h) {
    Native_control* e = Find(h);
    return e ? e->widget.data() : Spare_button();
}

Control_id Control_of_widget(const QWidget* w) {
    // Climbs to the parents because events and focus often belong to an inner widget, such as a
    // memo's viewport. Stops at a window, so a popup does not count as part of the control it
    // belongs to.
    for (; w && !w->isWindow(); w = w->parentWidget()) {
        const QVariant v = w->property(kControl_property);
        if (v.isValid()) return Control_id(v.toLongLong());
    }
    return Control_id();
}

}  // namespace kx_native

namespace {

bool Is_row(const TQX9Column* c) { return c && (c->kind == 3 || c->kind == 4); }

// Steps shared by every control's creation: the widget joins the current
// column and the control table, gets the common events, and the column is
// laid out again with it.
Control_id Register_control(TQX9Form& f, TQX9Column* col, QWidget* w, const Ref<QX9_object>& control) {
    auto* e = new Native_control();  // owned by the control table until destroyed
    e->widget = w;
    e->control = control;
    e->form = &f;
    e->column = Id_of(col);
    const Control_id h(Controls().Allocate(e));
    // Set before the widget is shown, since event and signal handlers get from the widget to its
    // control through it.
    w->setProperty(kControl_property, static_cast<qlonglong>(h.Value()));
    // Keeps a mouse event the widget ignores from going on to the column, where the form's filter
    // would see it a second time.
    w->setAttribute(Qt::WA_NoMousePropagation);
    // Without tracking Qt reports mouse moves just while a button is held.
    w->setMouseTracking(true);
    w->installEventFilter(&f);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
        // Mouse input of a list or a memo arrives at its viewport.
        area->viewport()->installEventFilter(&f);
        area->viewport()->setMouseTracking(true);
    }
    // Must come before the layout so that it can count the new control in. Appending makes
    // creation order the order of Column_control's indexes.
    col->controls.push_back(h);
    Relay([&] {
        w->show();
        Layout_column_now(col);
    });
    return h;
}

// Makes a widget in the form's current column and registers it; `make`
// builds the widget (parented to the column) and wires its own signals.
template <class Make>
Control_id Create_in_column(Form_id form, const Ref<QX9_object>& control, Make&& make) {
    return With(form, Control_id(), [&](TQX9Form& f) {
        TQX9Column* col = Current_column(f);
        if (!col) return Control_id();
        // The widget has no handle yet at this point; Register_control gives it one.
        QWidget* w = make(f, col);
        const Control_id h = Register_control(f, col, w, control);
        return h;
    });
}

// The handle the widget was registered under (it is set before any signal can fire).
Control_id Id_of_widget(const QWidget* w) { return Control_id(w->property(kControl_property).toLongLong()); }

}  // namespace

Control_id Qx9_controls::Create_button(Form_id form, const Ref<QX9_object>& control) {
    return Create_in_column(form, control, [](TQX9Form& f, TQX9Column* col) -> QWidget* {
        auto* b = new QPushButton(col);  // owned by its column
        // The lambda reads the handle when the click comes, as none exists yet while the button is
        // being built.
        Connect_to_form(&f, b, &QPushButton::clicked, [f = &f, b] { Control_click_from_form(f, Id_of_widget(b)); });
        b->resize(b->sizeHint());
        return b;
    });
}

Control_id Qx9_controls::Create_label(Form_id form, const Ref<QX9_object>& control) {
    const Control_id h = Create_in_column(form, control, [](TQX9Form&, TQX9Column* col) -> QWidget* {
        auto* l = new QLabel(col);  // owned by its column
        // Without this QLabel guesses the format, and a caption that looks like markup would be
        // rendered as rich text.
        l->setTextFormat(Qt::PlainText);
        l->adjustSize();
        return l;
    });
    // Set afterwards because the entry comes into being inside Create_in_column. While it holds,
    // Set_control_text fits the label to its caption; Set_control_size ends it.
    if (Native_control* e = Find(h)) e->auto_size = true;
    return h;
}

Control_id Qx9_controls::Create_checkbox(Form_id form, const Ref<QX9_object>& control) {
    return Create_in_column(form, control, [](TQX9Form& f, TQX9Column* col) -> QWidget* {
        auto* b = new TQX9Checkbox(col);  // owned by its column
        b->resize(b->sizeHint());
        // User clicks and program settings alike: a radio group unchecks through it.
        Connect_to_form(&f, b, &QCheckBox::toggled, [f = &f, b] { Control_changed(f, Id_of_widget(b)); });
        return b;
    });
}

Control_id Qx9_controls::Create_edit(Form_id form, const Ref<QX9_object>& control, bool read_only) {
    return Create_in_column(form, control, [read_only](TQX9Form& f, TQX9Column* col) -> QWidget* {
        auto* e = new QLineEdit(col);  // owned by its column
        e->setEchoMode(QLineEdit::Normal);
        if (read_only) {
            e->setReadOnly(true);
            // The colour below is a copy of the palette's; the mark lets Refresh_palette_grounds
            // take a fresh one when the palette changes.
            e->setProperty(kGround_of_button, true);
            QPalette p = e->palette();
            p.setColor(QPalette::Base, p.color(QPalette::Button));
            e->setPalette(p);
        }
        // Typing only: program changes raise their change themselves.
        Connect_to_form(&f, e, &QLineEdit::textEdited, [f = &f, e] { Control_changed(f, Id_of_widget(e)); });
        // A popup menu is a window of its own and takes no colours from the
        // field: the menu is given the field's colours as they are now.
        e->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(e, &QWidget::customContextMenuRequested, e, [e](const QPoint& at) {
            QMenu* menu = e->createStandardContextMenu();
            if (!menu) return;
            // The caller owns the menu, and popup below returns at once, so the menu has to delete
            // itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            const QPalette own = e->palette();
            const QColor text = own.color(QPalette::Text), back = own.color(QPalette::Base);
            QPalette p = menu->palette();
            for (const auto group : {QPalette::Active, QPalette::Inactive}) {
                p.setColor(group, QPalette::Window, back);
                p.setColor(group, QPalette::Base, back);
                p.setColor(group, QPalette::WindowText, text);
                p.setColor(group, QPalette::Text, text);
                p.setColor(group, QPalette::ButtonText, text);
            }
            // Unavailable items half-way between the two.
            const QColor dim((text.red() + back.red()) / 2, (text.green() + back.green()) / 2,
                             (text.blue() + back.blue()) / 2);
            p.setColor(QPalette::Disabled, QPalette::Window, back);
            p.setColor(QPalette::Disabled, QPalette::WindowText, dim);
            p.setColor(QPalette::Disabled, QPalette::Text, dim);
            p.setColor(QPalette::Disabled, QPalette::ButtonText, dim);
            menu->setPalette(p);
            menu->popup(e->mapToGlobal(at));
        });
        return e;
    });
}

// Letters in upper case switch features on: 'R' read-only, 'H' a horizontal bar, 'V' a vertical
// bar, 'E' centred text. A missing letter means off.
Control_id Qx9_controls::Create_memo(Form_id form, const Ref<QX9_object>& control, const Str& letters) {
    return Create_in_column(form, control, [&letters](TQX9Form& f, TQX9Column* col) -> QWidget* {
        auto* m = new QPlainTextEdit(col);  // owned by its column
        const bool h = Has_letter(letters, 'H'), v = Has_letter(letters, 'V');
        m->setReadOnly(Has_letter(letters, 'R'));
        m->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        m->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        // With a horizontal bar long lines run on; without one they wrap at the memo's width, so
        // no text ends up out of reach to the right.
        m->setLineWrapMode(h ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        if (Has_letter(letters, 'E')) {
            QTextOption o = m->document()->defaultTextOption();
            o.setAlignment(Qt::AlignHCenter);
            m->document()->setDefaultTextOption(o);
        }
        // Program changes block this signal and raise their change themselves.
        Connect_to_form(&f, m, &QPlainTextEdit::textChanged, [f = &f, m] { Control_changed(f, Id_of_widget(m)); });
        return m;
    });
}

Control_id Qx9_controls::Create_listbox(Form_id form, const Ref<QX9_object>& control, bool multi_select) {
    return Create_in_column(form, control, [multi_select](TQX9Form& f, TQX9Column* col) -> QWidget* {
        auto* l = new QListWidget(col);  // owned by its column
        l->setSelectionMode(multi_select ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
        // clicked comes from the mouse, so selecting rows from the program does not raise it.
        Connect_to_form(&f, l, &QListWidget::clicked, [f = &f, l] { Control_selected(f, Id_of_widget(l)); });
        return l;
    });
}

Control_id Qx9_controls::Create_combo(Form_id form, const Ref<QX9_object>& control) {
    return Create_in_column(form, control, [](TQX9Form& f, TQX9Column* col) -> QWidget* {
        auto* c = new QComboBox(col);  // owned by its column; a drop-down list without free text
        c->setEditable(false);
        // activated reports a user's choice, even of the item already chosen, and stays silent for
        // setCurrentIndex; Set_combo_item_index therefore raises the selection itself.
        Connect_to_form(&f, c, &QComboBox::activated, [f = &f, c] { Control_selected(f, Id_of_widget(c)); });
        return c;
    });
}

void Qx9_controls::Set_combo_editable(Control_id control, bool editable) {
    auto* c = qobject_cast<QComboBox*>(Control_widget(control));
    // The early return for an unchanged state also keeps the line edit from being connected twice.
    if (!c || c->isEditable() == editable) return;
    c->setEditable(editable);
    if (!editable) return;
    c->setInsertPolicy(QComboBox::NoInsert);  // typing never adds an item
    Native_control* e = Find(control);
    if (!e || !e->form) return;
    TQX9Form* f = e->form;
    // Qt makes a new line edit whenever the box turns editable, so the connection is made anew
    // each time.
    Connect_to_form(f, c->lineEdit(), &QLineEdit::textEdited, [f, c] { Control_changed(f, Id_of_widget(c)); });
}

Str Qx9_controls::Combo_edit_text(Control_id control) {
    auto* c = qobject_cast<QComboBox*>(Control_widget(control));
    return c && c->isEditable() ? Text_from_qt(c->currentText()) : Str();
}

void Qx9_controls::Set_combo_edit_text(Control_id control, const Str& text) {
    auto* c = qobject_cast<QComboBox*>(Control_widget(control));
    // textEdited reports typing alone, so this raises no change.
    if (c && c->isEditable()) c->setEditText(Text_to_qt(text));
}

Control_id Qx9_controls::Create_progress(Form_id form, const Ref<QX9_object>& control) {
    return Create_in_column(form, control, [](TQX9Form&, TQX9Column* col) -> QWidget* {
        auto* p = new QProgressBar(col);  // owned by its column
        p->setRange(0, 100);
        p->setValue(0);
        p->setTextVisible(false);  // a smooth bar
        return p;
    });
}

// A row is a column of kind 3 or 4; a control without a live column is in none.
bool Qx9_controls::Is_control_in_row(Control_id control) {
    return With(control, false, [](Native_control& e) { return Is_row(Find(e.column)); });
}

void Qx9_controls::Destroy_control(Control_id control) {
    // The entry, also when its widget went with its form already.
    Native_control* e = Controls().Get(control.Value());
    if (!e) return;
    // Taken off the column first, so that a later layout does not meet a dead handle.
    if (TQX9Column* col = Find(e->column)) std::erase(col->controls, control);
    // From here on the handle no longer resolves, while the widget may live on until the event
    // loop deletes it.
    Controls().Release(e);
    if (e->widget) {
        QWidget* w = e->widget;
        // Hiding the widget would otherwise still send the form events of a control that has left
        // the table.
        w->removeEventFilter(e->form);
        w->hide();
        w->deleteLater();  // may be inside one of its own callbacks
    }
    delete e;
}

Ref<QX9_object> Qx9_controls::Focused_control(Form_id form) {
    return With(form, Ref<QX9_object>(), [](TQX9Form& f) {
        // The focus may sit in an inner widget, so its parents are searched. With no focus widget
        // the handle is empty and so is the result.
        Native_control* e = Find(Control_of_widget(f.focusWidget()));
        return e ? e->control : Ref<QX9_object>();
    });
}

void Qx9_controls::Focus_control(Form_id form, Control_id control) {
    if (!Find(form)) return;
    With(control, [](Native_control& e) {
        QWidget* w = e.widget;
        Relay([w] {
            // isVisible is false while a parent is hidden, so a request made before the form is
            // shown has no effect.
            if (w->isVisible() && w->isEnabled()) w->setFocus(Qt::OtherFocusReason);
        });
    });
}

namespace {

// A memo's text crosses with CR LF line breaks, as every text of the system.
Str Memo_text(const QPlainTextEdit* m) {
    QString t = m->toPlainText();
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return Text_from_qt(t);
}
QString Memo_qt_text(const Str& text) {
    QString t = Text_to_qt(text);
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The pairs are handled first: "a\r\nb\rc" becomes three lines, while replacing lone CRs first
    // would add a blank one after "a".
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

Str Widget_text(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return Text_from_qt(b->text());
    if (auto* l = qobject_cast<QLabel*>(w)) return Text_from_qt(l->text());
    if (auto* e = qobject_cast<QLineEdit*>(w)) return Text_from_qt(e->text());
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return Memo_text(m);
    // Gives the chosen item's text; what is typed into an editable box without choosing is read
    // with Combo_edit_text.
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentIndex() < 0 ? Str() : Text_from_qt(c->currentText());
    return Str();
}

// Combos, lists and progress bars match no branch and stay as they are.
void Set_widget_text(QWidget* w, const Str& text) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(Text_to_qt(text));
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(Text_to_qt(text));
    else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(Text_to_qt(text));
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) m->setPlainText(Memo_qt_text(text));
}

// A button, check box or self-sizing label in a row column is widened to its
// caption, measured bold so that a later bold style still fits.
void Fit_caption_in_row(Native_control& e, const Str& text) {
    QWidget* w = e.widget;
    const bool button = qobject_cast<QPushButton*>(w) != nullptr;
    const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
    // A label that was given a size by Set_control_size keeps it.
    const bool label = qobject_cast<QLabel*>(w) != nullptr && e.auto_size;
    if (!(button || check || label) || !Is_row(Find(e.column))) return;
    QFont bold = w->font();
    bold.setBold(true);
    int width = QFontMetrics(bold).horizontalAdvance(Text_to_qt(text));
    // Integer arithmetic: a check box whose bold caption is 60 pixels wide gets 80, then 98 with
    // the 18 below, and finally the margin of Px(8).
    if (button || check) width = width * 4 / 3;
    if (check || (button && static_cast<QPushButton*>(w)->isDefault())) width += 18;
    w->resize(width + Px(8), w->height());
}

// Qt classes paint their text with different palette roles; a colour set under another role would
// not show.
QPalette::ColorRole Text_role(QWidget* w) {
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractScrollArea*>(w) || qobject_cast<QComboBox*>(w))
        return QPalette::Text;
    if (qobject_cast<QAbstractButton*>(w)) return QPalette::ButtonText;
    return QPalette::WindowText;
}

// Red is in the lowest byte: 255 is pure red and 0xFF0000 pure blue. Bits above the third byte are
// ignored.
QColor Qt_color(int64_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

void Apply_text_color(QWidget* w, int64_t color) {
    QPalette p = w->palette();
    const QPalette::ColorRole role = Text_role(w);
    const QColor text = Qt_color(color);
    p.setColor(QPalette::Active, role, text);
    // Set along with Active so that the text keeps its colour when the window loses the focus.
    p.setColor(QPalette::Inactive, role, text);
    // A control's own colour keeps its disabled look: the text half-way to
    // the ground it stands on, as the toolkit's own disabled text is.
    const QPalette::ColorRole ground = role == QPalette::Text         ? QPalette::Base
                                       : role == QPalette::ButtonText ? QPalette::Button
                                                                      : QPalette::Window;
    const QColor back = p.color(QPalette::Active, ground);
    // Red text (255, 0, 0) on white gives (255, 127, 127).
    p.setColor(QPalette::Disabled, role,
               QColor((text.red() + back.red()) / 2, (text.green() + back.green()) / 2, (text.blue() + back.blue()) / 2));
    w->setPalette(p);
}

}  // namespace

Str Qx9_controls::Control_text(Control_id control) { return Widget_text(Control_widget(control)); }

Str Qx9_controls::Control_hint(Control_id control) {
    return With(control, Str(), [](Native_control& e) { return Text_from_qt(e.widget->toolTip()); });
}

void Qx9_controls::Set_control_hint(Control_id control, const Str& text) {
    With(control, [&](Native_control& e) { e.widget->setToolTip(Text_to_qt(text)); });
}

void Qx9_controls::Set_control_text(Control_id control, const Str& text) {
    Native_control* e = Find(control);
    if (!e) {
        // A dead handle writes to the spare button, where Control_text with a dead handle reads
        // the text back.
        Set_widget_text(Spare_button(), text);
        return;
    }
    // Lets the last function tell Program_change whether the text really differs; setting the same
    // caption again counts as no change.
    const Str before = Widget_text(e->widget);
    Program_change(
        *e,
        [&] {
            Fit_caption_in_row(*e, text);
            Set_widget_text(e->widget, text);
            // Fits the label after its text is set, since adjustSize measures the caption it holds
            // at that moment.
            if (e->auto_size && qobject_cast<QLabel*>(e->widget.data())) e->widget->adjustSize();
        },
        [&] { return e->widget && Widget_text(e->widget) != before; });
}

void Qx9_controls::Set_control_position(Control_id control, double x, double y) {
    QWidget* w = Control_widget(control);
    // Positions count from inside the parent's border. The spare button has no parent, for which
    // Client_offset gives (0, 0).
    const QPoint p = QPoint(Px(x), Px(y)) + Client_offset(w->parentWidget());
    if (w->pos() != p) Relay([w, p] { w->move(p); });
}

void Qx9_controls::Set_control_size(Control_id control, double width, double height) {
    if (Control_resize_depth() > 0) return;  // a resize reaction can't resize controls
    QWidget* w = Control_widget(control);
    // A size given by the program ends the label's fitting to its caption, even when it equals the
    // present size.
    if (Native_control* e = Find(control)) e->auto_size = false;
    // Zero or less keeps that dimension, so (100, 0) changes the width alone.
    const int pw = width > 0 ? Px(width) : w->width();
    const int ph = height > 0 ? Px(height) : w->height();
    if (w->size() != QSize(pw, ph)) Relay([w, pw, ph] { w->resize(pw, ph); });
}

double Qx9_controls::Control_left(Control_id control) {
    QWidget* w = Control_widget(control);
    // The reverse of Set_control_position: the border's offset is taken off before the conversion.
    return Pt(w->x() - Client_offset(w->parentWidget()).x());
}
double Qx9_controls::Control_top(Control_id control) {
    QWidget* w = Control_widget(control);
    return Pt(w->y() - Client_offset(w->parentWidget()).y());
}
double Qx9_controls::Control_width(Control_id control) { return Pt(Control_widget(control)->width()); }
double Qx9_controls::Control_height(Control_id control) { return Pt(Control_widget(control)->height()); }

// The area inside the control's frame, in pixels; the sizes above include the frame and are
// converted with Pt.
double Qx9_controls::Control_client_width_pixels(Control_id control) {
    return With(control, 0.0, [](Native_control& e) { return double(e.widget->contentsRect().width()); });
}
double Qx9_controls::Control_client_height_pixels(Control_id control) {
    return With(control, 0.0, [](Native_control& e) { return double(e.widget->contentsRect().height()); });
}

double Qx9_controls::Control_text_width(Control_id control) {
    return With(control, 0.0, [](Native_control& e) {
        return Pt(e.widget->fontMetrics().horizontalAdvance(Text_to_qt(Widget_text(e.widget))));
    });
}

double Qx9_controls::Control_fit_width(Control_id control) {
    return With(control, 0.0, [](Native_control& e) { return Pt(e.widget->sizeHint().width()); });
}

double Qx9_controls::Control_fit_height(Control_id control) {
    return With(control, 0.0, [](Native_control& e) { return Pt(e.widget->sizeHint().height()); });
}

double Qx9_controls::Memo_fit_height(Control_id control) {
    return With(control, 0.0, [](Native_control& e) {
        auto* m = qobject_cast<QPlainTextEdit*>(e.widget);
        // Other controls answer with their size hint, as in Control_fit_height.
        if (!m) return Pt(e.widget->sizeHint().height());
        // Each block laid out as the memo lays it: its width, its wrap mode.
        QTextDocument* doc = m->document();
        const qreal margin = doc->documentMargin();
        const bool wraps = m->lineWrapMode() != QPlainTextEdit::NoWrap;
        // The viewport leaves out the frame and the scroll bars, so lines break where the memo
        // breaks them. At least 1 keeps the width positive in a very narrow memo.
        const qreal width = std::max<qreal>(1, m->viewport()->width() - 2 * margin);
        QTextOption option = doc->defaultTextOption();
        option.setWrapMode(wraps ? m->wordWrapMode() : QTextOption::NoWrap);
        qreal height = 0;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            // A layout of its own, so that measuring does not disturb the one the memo paints
            // from.
            QTextLayout layout(b.text(), m->font());
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                if (wraps) line.setLineWidth(width);
                height += line.height();
            }
            layout.endLayout();
        }
        // The document's margins and the frame around the viewport.
        height += 2 * margin + (m->height() - m->viewport()->height());
        // Lines of 48 pixels, a margin of 4 and a frame of 2 in total give 48 + 8 + 2 = 58.
        // Rounding up keeps a fraction from cutting the last line.
        return Pt(std::ceil(height));
    });
}

bool Qx9_controls::Sizes_itself(Control_id control) {
    QWidget* w = Control_widget(control);
    // Check boxes are no QPushButton and answer false.
    return qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w);
}

St_point Qx9_controls::Control_origin(Control_id control) {
    return With(control, St_point(), [](Native_control& e) {
        St_point p;
        if (!e.form) return p;
        // Goes through screen coordinates because the column lies between the control and the
        // form. The result counts from the form's own corner, border included, unlike
        // Control_column_left.
        const QPoint at = e.form->mapFromGlobal(e.widget->mapToGlobal(QPoint(0, 0)));
        p.x = Pt(at.x());
        p.y = Pt(at.y());
        return p;
    });
}

double Qx9_controls::Control_column_left(Control_id control) {
    return With(control, 0.0, [](Native_control& e) {
        TQX9Column* c = Find(e.column);
        return c ? Pt(c->x() - Client_offset(c->form).x()) : 0.0;
    });
}
double Qx9_controls::Control_column_top(Control_id control) {
    return With(control, 0.0, [](Native_control& e) {
        TQX9Column* c = Find(e.column);
        return c ? Pt(c->y() - Client_offset(c->form).y()) : 0.0;
    });
}
bool Qx9_controls::Is_control_column_visible(Control_id control) {
    return With(control, false, [](Native_control& e) {
        TQX9Column* c = Find(e.column);
        return c && !c->isHidden();
    });
}

void Qx9_controls::Set_control_alignment(Control_id control, int64_t alignment) {
    With(control, [alignment](Native_control& e) {
        // 1 centres and 2 aligns right; other values align left.
        const Qt::Alignment a = alignment == 1 ? Qt::AlignHCenter : alignment == 2 ? Qt::AlignRight : Qt::AlignLeft;
        if (auto* l = qobject_cast<QLabel*>(e.widget.data())) {
            // setAlignment replaces both directions, so the vertical centring has to be given
            // again.
            l->setAlignment(a | Qt::AlignVCenter);
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(e.widget.data())) {
            QTextOption o = m->document()->defaultTextOption();
            o.setAlignment(a);
            // The option is a copy; setting it back applies the alignment and keeps its other
            // settings.
            m->document()->setDefaultTextOption(o);
        }
    });
}

void Qx9_controls::Set_control_text_color(Control_id control, int64_t color) {
    With(control, [color](Native_control& e) {
        if (!e.form) return;
        Apply_text_color(e.widget, color);
        // Applied now and also queued while the form is not visible, so that Apply_deferred_colors
        // can set it again later.
        if (!e.form->isVisible()) e.form->deferred_colors.emplace_back(e.widget, color);
        e.widget->update();
    });
}

// Clearing both marks keeps Refresh_palette_grounds from painting over the colour at the next
// palette change.
void Qx9_controls::Set_control_back_color(Control_id control, int64_t color) {
    With(control, [color](Native_control& e) {
        // A ground of its own from now on, not the palette's.
        e.widget->setProperty(kGround_of_button, QVariant());
        e.widget->setProperty(kList_ground_off, QVariant());
        QPalette p = e.widget->palette();
        // Controls paint their ground with different roles: labels with Window, edits and lists
        // with Base, buttons with Button.
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) p.setColor(role, Qt_color(color));
        // A label paints no ground by itself; this makes Qt fill it.
        e.widget->setAutoFillBackground(true);
        e.widget->setPalette(p);
        e.widget->update();
    });
}

void Qx9_controls::Invalidate_control(Control_id control) {
    With(control, [](Native_control& e) { e.widget->update(); });
}

namespace kx_native {
// Replays the colours in the order they were set, so the last one for a control wins, and skips
// widgets deleted since. The disabled shade is worked out again from the ground the control has
// now.
void Apply_deferred_colors(TQX9Form* f) {
    for (auto& [w, color] : f->deferred_colors)
        if (w) Apply_text_color(w, color);
    f->deferred_colors.clear();
}

void Refresh_palette_grounds() {
    for (QWidget* w : QApplication::allWidgets()) {
        // The program's palette itself: the widgets take its change over later.
        if (w->property(kGround_of_button).toBool()) {
            QPalette p = w->palette();
            p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button));
            w->setPalette(p);
        }
        const QVariant off = w->property(kList_ground_off);
        // Validity counts, not the value: false marks an enabled list, whose ground follows the
        // palette's Base, and no property at all means a colour of its own.
        if (off.isValid()) {
            QPalette p = w->palette();
            p.setColor(QPalette::Base, QApplication::palette().color(off.toBool() ? QPalette::Button : QPalette::Base));
            w->setPalette(p);
        }
    }
}
}  // namespace kx_native

bool Qx9_controls::Is_control_disabled(Control_id control) { return !Control_widget(control)->isEnabled(); }

void Qx9_controls::Set_control_disabled(Control_id control, bool disabled) {
    QWidget* w = Control_widget(control);
    Relay([w, disabled] { w->setEnabled(!disabled); });
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        // Written in both directions, so an enabled list carries the mark as well and keeps
        // following the palette.
        l->setProperty(kList_ground_off, disabled);
        QPalette p = l->palette();
        p.setColor(QPalette::Base, QApplication::palette().color(disabled ? QPalette::Button : QPalette::Base));
        l->setPalette(p);
    }
}

bool Qx9_controls::Is_control_hidden(Control_id control) { return Control_widget(control)->isHidden(); }

void Qx9_controls::Set_control_hidden(Control_id control, bool hidden) {
    Native_control* e = Find(control);
    if (!e || e->widget->isHidden() == hidden) return;  // the spare stays unshown
    QWidget* w = e->widget;
    // Copied out so that the column can be looked up after hiding without touching the entry,
    // which a handler might have removed by then.
    const Column_id col = e->column;
    Relay([&] {
        w->setHidden(hidden);
        if (TQX9Column* c = Find(col)) Layout_column_now(c);
    });
}

Str Qx9_controls::Control_font_name(Control_id control) { return Text_from_qt(Control_widget(control)->font().family()); }

void Qx9_controls::Set_control_font_name(Control_id control, const Str& font_name) {
    QWidget* w = Control_widget(control);
    QFont f = w->font();
    f.setFamily(Text_to_qt(font_name));
    w->setFont(f);
}

// Qt gives -1 for a font whose size was set in pixels.
double Qx9_controls::Control_font_size(Control_id control) { return Control_widget(control)->font().pointSizeF(); }

void Qx9_controls::Set_control_font_size(Control_id control, double points) {
    // 8.5 gives 8 and 9.5 gives 10.
    const double rounded = std::nearbyint(points);  // the default rounding: halves to the even one
    // Written as a negation so that NaN, for which both comparisons are false, is turned away too.
    if (!(rounded >= 1 && rounded <= 1000)) return;
    QWidget* w = Control_widget(control);
    QFont f = w->font();
    f.setPointSize(static_cast<int>(rounded));
    w->setFont(f);
}

void Qx9_controls::List_fonts(DynAStr& list, bool fixed_pitch_only) {
    Ensure_application();
    list.Clear();
    for (const QString& family : QFontDatabase::families()) {
        if (fixed_pitch_only) {
            if (!QFontDatabase::isFixedPitch(family)) continue;
            // Some faces claim a fixed pitch they do not have: measure.
            const QFontMetrics m{QFont(family)};
            // In a true fixed-pitch face three wide letters take exactly the room of three narrow
            // ones.
            if (m.horizontalAdvance(QStringLiteral("WWW")) != m.horizontalAdvance(QStringLiteral("iii"))) continue;
        }
        // Up to 31 characters (not UTF-16 units, not bytes).
        const QList<uint> code_points = family.toUcs4();
        // Counting code points keeps the cut from falling inside a surrogate pair.
        const QString name = code_points.size() > 31 ? QString::fromUcs4(reinterpret_cast<const char32_t*>(code_points.constData()), 31) : family;
        list.Append(Text_from_qt(name));
    }
}

// The letters come in the order B, I, U, S and can be passed back to Set_control_font_style.
Str Qx9_controls::Control_font_style(Control_id control) {
    const QFont f = Control_widget(control)->font();
    std::string s;
    if (f.bold()) s += 'B';
    if (f.italic()) s += 'I';
    if (f.underline()) s += 'U';
    if (f.strikeOut()) s += 'S';
    return Str(s);
}

// Replaces the whole style: "BU" gives bold and underlined and turns italic and strike-out off.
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
        // Goes straight to the form's click handling, without the widget's own clicked signal. The
        // form and the handle are captured by value, so the call does not depend on the entry.
        Relay([f, control] { Control_clicked(f, control); });
    });
}

void Qx9_controls::Fire_select_for_control(Control_id control) {
    Native_control* e = Find(control);
    if (!e || !e->form || !e->form->Client()) return;
    // Held, and the client read from the hold each time: a handler may close
    // or dispose the form, which then reads as its null object.
    const Ref<QX9_object> form = e->form->language_form;
    // A reference of its own, since the handler may destroy the control and with it the entry.
    const Ref<QX9_object> sender = e->control;
    auto client = [&form] { return dynamic_cast<Native_form_client*>(form.Get()); };
    // The handler may itself run inside another event; putting the earlier sender back afterwards
    // lets that one go on with its own.
    const Ref<QX9_object> saved = client()->Native_event_sender();
    client()->Native_set_event_sender(sender);
    try {
        client()->Native_fire_select();
    } catch (...) {
        // Also restored when the handler throws, so the sender does not stay on this control.
        client()->Native_set_event_sender(saved);
        throw;
    }
    client()->Native_set_event_sender(saved);
}

void Qx9_controls::Set_default_button(Form_id form, Control_id button) {
    With(form, [button](TQX9Form& f) {
        // The old button gives up its mark before the new one is set. Fit_caption_in_row reads
        // this mark, so a caption set earlier was measured without the extra width.
        if (f.default_button) f.default_button->setDefault(false);
        Native_control* e = Find(button);
        // An empty handle, or a control that is no push button, leaves the form without a default
        // button.
        f.default_button = e ? qobject_cast<QPushButton*>(e->widget.data()) : nullptr;
        if (f.default_button) f.default_button->setDefault(true);
    });
}

void Qx9_controls::Set_cancel_button(Form_id form, Control_id button) {
    With(form, [button](TQX9Form& f) {
        Native_control* e = Find(button);
        // Just kept on the form: Qt has no such mark on the button, so nothing on the old one has
        // to be undone.
        f.cancel_button = e ? qobject_cast<QPushButton*>(e->widget.data()) : nullptr;
    });
}
