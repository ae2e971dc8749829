/*
 * Reads back and drives live widgets for tests. Control and form handles are resolved through
 * Find, menus through the application's active popup, and answers come back as plain strings,
 * counts or 0xRRGGBB colours. A handle that resolves to nothing, or a popup routine called with no
 * menu open, gives an empty, zero or false answer. A menu that runs its own loop blocks its
 * caller, so the popup routines are then called from inside that loop, for instance from the body
 * of a Testing_timer.
 */
#include "gui/native/testing/native_testing.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWindow>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "gui/native/keys.h"
#include "gui/native/native_p.h"

using namespace kx_native;

int64_t Testing_form_count() {
    int64_t n = 0;
    // Handle 0 is skipped and entries that answer null are not counted, so the result can be lower
    // than the table's size.
    for (int64_t h = 1; h < Forms().Size(); ++h)
        if (Forms().Get(h)) ++n;
    return n;
}

int64_t Testing_control_count() { return Controls().Size(); }

// The none handle gives the spare widget, so equal pointers mean that this handle fell back to it
// too.
bool Testing_is_spare_control(Control_id control) { return Control_widget(control) == Control_widget(Control_id()); }

Testing_timer::Testing_timer(int ms, std::function<void()> body) {
    Ensure_application();
    timer_ = new QTimer();  // deleted by the destructor
    timer_->setSingleShot(true);
    // The body is moved into the connection and lives as long as the timer does; deleting the
    // timer drops both.
    QObject::connect(timer_, &QTimer::timeout, [body = std::move(body)] { Guard(body); });
    timer_->start(ms);
}

// Deleting a pending QTimer stops it, so the body can't start after this.
Testing_timer::~Testing_timer() { delete timer_; }

bool Testing_close_modal() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return false;
    w->close();
    return true;
}

std::string Testing_column_kinds(Form_id form) {
    std::string s;
    // One digit per column holds for kinds 0 to 9: kinds 3, 1, 0 and 4 give "3104".
    if (TQX9Form* f = Find(form))
        for (TQX9Column* c : f->columns) s += static_cast<char>('0' + c->kind);
    return s;
}

int64_t Testing_keyboard_queries() { return Keyboard_queries(); }

int64_t Testing_animation_timer_count(Form_id form) {
    TQX9Form* f = Find(form);
    return f ? static_cast<int64_t>(f->animation_timers.size()) : 0;
}

namespace {

// Null both when no popup is open and when the popup is something else, such as a combo box's
// list.
QMenu* Open_menu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// The flags come before a submenu's contents: a disabled, checked "Bold" gives "Bold/d/c", and an
// "Edit" submenu holding "Cut" and a separator gives "Edit(Cut|-)".
std::string Describe(const QMenu* m) {
    std::string s;
    for (QAction* a : m->actions()) {
        if (!s.empty()) s += "|";
        if (a->isSeparator()) {
            s += "-";
            continue;
        }
        QString t = a->text();
        // Qt writes a literal ampersand doubled, so it is undone here; the single one that marks a
        // shortcut letter stays in the text.
        t.replace(QLatin1String("&&"), QLatin1String("&"));
        s += t.toStdString();
        // Qt counts a hidden item as disabled too: it says "/h" alone.
        if (!a->isVisible())
            s += "/h";
        else if (!a->isEnabled())
            s += "/d";
        if (a->isChecked()) s += "/c";
        if (a->menu()) s += "(" + Describe(a->menu()) + ")";
    }
    return s;
}

// Searches depth first in menu order, so the first of several equal captions wins. An item that
// opens a submenu is searched but never returned itself.
QAction* Find_action(const QMenu* m, const QString& caption) {
    for (QAction* a : m->actions()) {
        QString t = a->text();
        t.replace(QLatin1String("&&"), QLatin1String("&"));
        if (t == caption && !a->menu()) return a;
        if (a->menu())
            if (QAction* inner = Find_action(a->menu(), caption)) return inner;
    }
    return nullptr;
}

}  // namespace

bool Testing_popup_save_png(const std::string& path, const std::string& submenu) {
    QMenu* m = Open_menu();
    if (!m) return false;
    const QPixmap top = m->grab();
    QPixmap side;
    int side_y = 0;
    for (QAction* a : m->actions()) {
        QString t = a->text();
        t.replace(QLatin1String("&&"), QLatin1String("&"));
        if (!a->menu() || t != QString::fromStdString(submenu)) continue;
        // A submenu that was never shown has not been fitted to its items yet, so it is sized
        // before it is grabbed.
        a->menu()->adjustSize();
        side = a->menu()->grab();
        side_y = m->actionGeometry(a).top();
    }
    // The submenu stands right of the menu with its top at its item's. A menu of 100 x 80 and a
    // submenu of 60 x 50 at y 40 need 160 x 90; without a submenu the picture is the menu's own
    // size.
    QImage out(top.width() + side.width(), std::max(top.height(), side_y + side.height()), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawPixmap(0, 0, top);
    if (!side.isNull()) p.drawPixmap(top.width(), side_y, side);
    p.end();
    return out.save(QString::fromStdString(path), "PNG");
}

void Testing_popup_close() {
    if (QMenu* m = Open_menu()) m->close();
}

std::string Testing_popup_describe() {
    QMenu* m = Open_menu();
    return m ? Describe(m) : std::string();
}

bool Testing_popup_choose(const std::string& caption) {
    QMenu* m = Open_menu();
    if (!m) return false;
    QAction* a = Find_action(m, QString::fromStdString(caption));
    if (a) {
        // Triggering the action reaches the top menu's triggered signal, as a click does.
        a->trigger();
        // The menus between the item and the open one are told first, innermost first, and the
        // open one last. The walk ends at the first parent that is not a menu.
        for (QMenu* parent = qobject_cast<QMenu*>(a->parent()); parent; parent = qobject_cast<QMenu*>(parent->parent()))
            if (parent != m) emit parent->triggered(a);
        emit m->triggered(a);
    }
    // Closes also when no item matched, so a wrong caption doesn't leave the menu open.
    m->close();
    return a != nullptr;
}

bool Testing_popup_key(Form_id form, int vk) {
    TQX9Form* f = Find(form);
    // A form has no window handle until its native window is created, and the key is sent to that
    // handle.
    if (!Open_menu() || !f || !f->windowHandle()) return false;
    bool keypad = false;
    const int key = Qt_key_from_vk(vk, &keypad);
    const Qt::KeyboardModifiers m = keypad ? Qt::KeypadModifier : Qt::NoModifier;
    // Only codes 27 and 13 carry a character; other keys arrive with an empty text.
    const QString text = vk == 27 ? QString(QChar(27)) : vk == 13 ? QStringLiteral("\r") : QString();
    // To the window, not a widget: the window hands keys to the open popup as the window system's do.
    QWindow* w = f->windowHandle();
    QKeyEvent press(QEvent::KeyPress, key, m, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, m, text);
    QCoreApplication::sendEvent(w, &release);
    return true;
}

bool Testing_popup_hover(const std::string& caption) {
    QMenu* m = Open_menu();
    if (!m) return false;
    QAction* a = Find_action(m, QString::fromStdString(caption));
    if (a) a->hover();  // its menu hears of it as of the mouse resting there
    return a != nullptr;
}

// Only bars that are always on count, so one shown as needed gives no letter. A read-only memo
// with both bars and no wrapping gives "HVR". An empty answer means either none of these or that
// the handle is no plain text edit.
std::string Testing_memo_state(Control_id memo) {
    Native_control* e = Find(memo);
    auto* m = e ? qobject_cast<QPlainTextEdit*>(e->widget.data()) : nullptr;
    if (!m) return std::string();
    std::string s;
    if (m->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) s += "H";
    if (m->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) s += "V";
    if (m->lineWrapMode() != QPlainTextEdit::NoWrap) s += "W";
    if (m->isReadOnly()) s += "R";
    return s;
}

namespace {
Testing_pixels Pixels_of(QWidget& w) {
    Testing_pixels out;
    // A grab is in device pixels: a widget 100 points wide gives 200 columns on a display scaled
    // by two.
    const QImage image = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    out.width = image.width();
    out.height = image.height();
    out.rgb.reserve(static_cast<size_t>(out.width) * out.height);
    // The row by row order is what Testing_pixels::At relies on for its index.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.rgb.push_back(image.pixel(x, y) & 0xFFFFFF);
    return out;
}
}  // namespace

Testing_pixels Testing_grab_control(Control_id control) {
    Native_control* e = Find(control);
    return e ? Pixels_of(*e->widget) : Testing_pixels();
}

Testing_pixels Testing_grab_form(Form_id form) {
    TQX9Form* f = Find(form);
    return f ? Pixels_of(*f) : Testing_pixels();
}

Testing_pixels Testing_popup_pixels() {
    QMenu* m = Open_menu();
    return m ? Pixels_of(*m) : Testing_pixels();
}

Testing_button_colors Testing_control_button_colors(Control_id control) {
    Testing_button_colors out;
    Native_control* e = Find(control);
    if (!e) return out;
    // Without an explicit group the palette answers for the widget's present state, so a disabled
    // button gives its disabled colours.
    const QPalette p = e->widget->palette();
    out.text = p.color(QPalette::ButtonText).rgb() & 0xFFFFFF;
    out.face = p.color(QPalette::Button).rgb() & 0xFFFFFF;
    return out;
}

Testing_text_ground Testing_control_text_ground(Control_id control) {
    Testing_text_ground out;
    Native_control* e = Find(control);
    if (!e) return out;
    QWidget* w = e->widget;
    // The inactive group is left out, so the answer doesn't change when the window loses
    // activation.
    const QPalette::ColorGroup group = w->isEnabled() ? QPalette::Active : QPalette::Disabled;
    const auto rgb = [&](const QWidget* from, QPalette::ColorRole role) {
        return from->palette().color(group, role).rgb() & 0xFFFFFF;
    };
    const auto* combo = qobject_cast<QComboBox*>(w);
    // An editable combo box counts as a field, a fixed one as a button. Check boxes and labels are
    // neither and reach the last branch.
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractScrollArea*>(w) || (combo && combo->isEditable())) {
        out.text = rgb(w, QPalette::Text);
        out.ground = rgb(w, QPalette::Base);
    } else if (qobject_cast<QPushButton*>(w) || combo) {
        out.text = rgb(w, QPalette::ButtonText);
        out.ground = rgb(w, QPalette::Button);
    } else {
        out.text = rgb(w, w->foregroundRole());
        const QWidget* behind = w;
        // Widgets that don't fill their background let the parent show through, so the walk climbs
        // to the first that does, or stops at the window.
        while (!behind->autoFillBackground() && !behind->isWindow() && behind->parentWidget())
            behind = behind->parentWidget();
        out.ground = rgb(behind, behind->backgroundRole());
    }
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(box);
        // QRect::right() is the last column inside the rectangle: an indicator 13 wide at 0 has
        // right() 12 and gives 13.
        out.box_right = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box).right() + 1;
    }
    return out;
}

Testing_button_colors Testing_context_menu_colors(Control_id control) {
    Testing_button_colors out;
    Native_control* e = Find(control);
    if (!e) return out;
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), e->widget->mapToGlobal(QPoint(4, 4)));
    // The event is sent, not posted, so the menu is expected to be up, and not in a loop of its
    // own, when this returns.
    QApplication::sendEvent(e->widget, &event);
    QWidget* popup = QApplication::activePopupWidget();
    auto* menu = qobject_cast<QMenu*>(popup);
    if (!menu) return out;
    const QPalette p = menu->palette();
    out.text = p.color(QPalette::Active, QPalette::WindowText).rgb() & 0xFFFFFF;
    out.face = p.color(QPalette::Active, QPalette::Window).rgb() & 0xFFFFFF;
    menu->close();
    // Events queued by the closing are handled here, so they don't spill into the caller's next
    // step.
    QApplication::processEvents();
    return out;
}

void Testing_set_cursor(double x, double y) {
    Ensure_application();
    QCursor::setPos(Px(x), Px(y));
}

void Testing_minimise(Form_id form) {
    if (TQX9Form* f = Find(form)) f->showMinimized();
}
