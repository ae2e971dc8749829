// The scrolled paint box: a paint panel that shows the control's off-screen
// bitmap, up to two scroll bars that never take the focus, and a caret we
// draw ourselves (the toolkit has none).
#include <QCoreApplication>
#include <QPainter>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

#include "gui/native/drawing_p.h"
#include "gui/native/drawing_probes.h"
#include "gui/native/drawing_scroll.h"
#include "gui/native/native_p.h"
#include "gui/native/qx9_application.h"
#include "gui/native/qx9_columns.h"

using namespace kx_native;

namespace {

// Turns a form's paint and scroll events into calls on the language control and copies the bitmap
// that the control names to the screen. A handle from Create_paint_box leads through Box to the
// widget, whose panel, bars and caret the other drawing calls change. Painting and scrolling run
// their handlers through Bracketed, so each begin-event is paired with an end-event while the form
// keeps its client. Sizes come in as points and are kept as pixels; a scale per direction ties bar
// positions to pixels. The bars are laid out again after each size change unless an update lock is
// held.
const char kControl_property[] = "kx_control";

class TPaint_panel;

// The outer widget: it places the panel, the bars and the corner by hand, without a toolkit
// layout. The bar pointers stay null for directions the control was not created with, so code that
// uses them tests them first.
class TScrolled_paintbox : public QWidget {
public:
    TScrolled_paintbox(TQX9Form* f, QWidget* parent, const Ref<QX9_object>& c) : QWidget(parent), form(f), control(c) {}
    void Update_scroll_bars();
    void Bar_moved();
    void Box_resized();
    // Asked anew at each use; null when there is no control or it is not a paint box client, and
    // callers then skip their work.
    Native_paintbox_client* Client() const {
        return control.Is_null() ? nullptr : dynamic_cast<Native_paintbox_client*>(control.Get());
    }

    TQX9Form* form;
    Ref<QX9_object> control;
    TPaint_panel* panel = nullptr;
    QScrollBar* vbar = nullptr;
    QScrollBar* hbar = nullptr;
    QWidget* corner = nullptr;
    // True while Bar_moved runs its handlers; Set_scroll_position does nothing in that time.
    bool scrolling = false;
    // Show_caret's record that it started the caret while the panel had the focus, so that a later
    // call without the focus knows there is a blink to stop.
    bool caret_shown = false;
    double content_width = 0, content_height = 0;
    // Pixels for one bar position: with a scale of 4, a line of 20 pixels is a step of 5
    // positions.
    double vscale = 1, hscale = 1;
    double line_step = 0;  // pixels; 0 while the box is not a list of lines
    // Counts open Begin_update calls; above 0, Update_scroll_bars returns at once.
    int update_lock = 0;

protected:
    void resizeEvent(QResizeEvent*) override {
        Form_callback(form, [this] { Box_resized(); });
    }
};

// A focusable panel takes the focus on a left or right press before anything
// else hears the press (installed after the form's filter, so it runs first).
class Focus_on_press : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress) {
            const Qt::MouseButton b = static_cast<QMouseEvent*>(e)->button();
            if (b == Qt::LeftButton || b == Qt::RightButton) static_cast<QWidget*>(watched)->setFocus(Qt::MouseFocusReason);
        }
        // The press is not consumed: it goes on to the form's filter and then to the panel.
        return false;
    }
};

class TPaint_panel : public QWidget {
public:
    TPaint_panel(TScrolled_paintbox* b, bool f) : QWidget(b), box(b), focusable(f) {
        setAttribute(Qt::WA_OpaquePaintEvent);  // the bitmap covers it all: nothing is erased
        // Without this a mouse event the panel ignores would go on to the box and its parents.
        setAttribute(Qt::WA_NoMousePropagation);
        setFocusPolicy(focusable ? Qt::StrongFocus : Qt::NoFocus);
        blink.setInterval(530);
        // Each blink only flips the flag and asks for a repaint of the caret's rectangle. That
        // repaint is a full paintEvent, so the paint events reach the language code at every blink
        // too.
        QObject::connect(&blink, &QTimer::timeout, this, [this] {
            caret_visible = !caret_visible;
            update(caret);
        });
    }
    TScrolled_paintbox* box;
    bool focusable;
    QRect caret;
    bool caret_visible = false;
    QTimer blink;

protected:
    void paintEvent(QPaintEvent*) override;
    // Tab goes to the form's key handler first; when that moved the focus
    // itself (the main window's table sends it to the address), the toolkit
    // must not move it on once more.
    bool focusNextPrevChild(bool next) override {
        // True tells the toolkit that the focus move is done.
        if (window()->focusWidget() != this) return true;
        return QWidget::focusNextPrevChild(next);
    }
};

// One event bracket around a call of ours: a system exception ends the
// sequence after the end-event; any other is written to the recent errors and
// the sequence goes on. Answers false when the sequence must end.
template <class F>
bool Bracketed(TQX9Form* f, int code, const Ref<QX9_object>& sender, F&& call) {
    // Compared again after the call: if the form's client has changed by then, the end-event is
    // not sent and the answer is false, which stops the caller's sequence.
    Native_form_client* c = f->Client();
    if (!c) return false;
    const Ref<QX9_object> form = f->language_form;
    c->Native_begin_event(code, sender);
    bool go_on = true;
    try {
        call(c);
    } catch (const QX9_Exception&) {
        // The end-event goes out before the exception travels on, so the pair stays closed on this
        // path too.
        if (!form.Is_null() && f->Client() == c) c->Native_end_event(code);
        throw;
    } catch (const std::exception& e) {
        Error_log_add(e);  // a damaged handler must not stop the painting
    }
    if (form.Is_null() || f->Client() != c) return false;
    c->Native_end_event(code);
    return go_on;
}

// The handlers run first and the screen is touched last, since they may redraw the bitmap or
// replace it. The control's own paint event is raised only when Paint_cycle leaves a repaint
// requested. If a bracket answers false, nothing is drawn in this pass.
void TPaint_panel::paintEvent(QPaintEvent*) {
    TQX9Form* f = box->form;
    Form_callback(f, [&] {
        Native_paintbox_client* pc = box->Client();
        if (!pc) return;
        const Ref<QX9_object> sender = box->control;
        if (!Bracketed(f, kEv_paint_begin, sender, [&](Native_form_client*) { pc->Paint_cycle(); })) return;
        if (pc->Native_repaint_requested() &&
            !Bracketed(f, kEv_paint_control, sender, [&](Native_form_client* c) { c->Native_call(kEv_paint_control, kVariant_main); }))
            return;
        if (!Bracketed(f, kEv_paint_end, sender, [&](Native_form_client*) { pc->End_paint(); })) return;
        // Read after the handlers, so a bitmap they exchanged is the one shown.
        const Bitmap_id bmp = pc->Native_offscreen_bitmap();
        QPainter p(this);
        {
            // An image worker may use the table at the same time, so the raster is copied under
            // the lock. All language calls are over by now, as the table's rule demands.
            auto lock = kx_drawing::Lock_table();
            if (kx_drawing::Bitmap_entry* e = kx_drawing::Real_entry(bmp)) p.drawImage(0, 0, e->raster);
        }
        // The caret is drawn on the screen and not into the bitmap, so copying the bitmap again is
        // enough to erase it.
        if (caret_visible && hasFocus()) p.fillRect(caret, palette().color(QPalette::Text));
    });
}

void TScrolled_paintbox::Update_scroll_bars() {
    if (update_lock >= 1) return;
    // The form's update lock, raised directly (not as an update, whose end
    // does work of its own), keeps the moves below from raising resize events.
    const Ref<QX9_object> held = form->language_form;
    // Looked up again at each call, so that lowering the lock does not rely on a pointer taken
    // before the moves. The destructor lowers it on every way out.
    auto client = [&held] { return dynamic_cast<Native_form_client*>(held.Get()); };
    if (client()) client()->Native_add_update_lock(1);
    struct Lower {
        decltype(client)& c;
        ~Lower() {
            if (c()) c()->Native_add_update_lock(-1);
        }
    } lower{client};
    // A missing bar takes no room. In a box of 100 by 100 with both bars 16 thick, the panel gets
    // 84 by 84, the vertical bar starts at x 84 with height 84, and the corner fills the last 16
    // by 16. The panel is placed first because the ranges below are computed from its new size.
    const int W = width(), H = height();
    const int vw = vbar ? vbar->sizeHint().width() : 0, hh = hbar ? hbar->sizeHint().height() : 0;
    panel->setGeometry(0, 0, std::max(0, W - vw), std::max(0, H - hh));
    // Qt counts a bar's maximum as the last position, not past the page.
    auto set = [](QScrollBar* b, const Scroll_range& r, int step) {
        // A new range can pull the bar's value in; with signals on, that would run Bar_moved as if
        // the user had scrolled.
        const QSignalBlocker quiet(b);
        // With a maximum of 1001 and a page of 200 the last position is 800. Content smaller than
        // the page gives 0, never a negative range.
        b->setRange(0, static_cast<int>(std::max<int64_t>(0, r.maximum - 1 - r.page)));
        b->setPageStep(static_cast<int>(r.page));
        b->setSingleStep(step);
        b->setEnabled(r.enabled);
    };
    if (vbar) {
        vbar->setGeometry(W - vw, 0, vw, H - hh);
        const double lines = Lines_content_height(panel->height(), content_height, line_step);
        set(vbar, Vertical_range(panel->height(), lines, vscale),
            std::max(1, static_cast<int>(std::lround(line_step / vscale))));
    }
    if (hbar) {
        hbar->setGeometry(0, H - hh, W - vw, hh);
        set(hbar, Horizontal_range(panel->width(), content_width, hscale), 1);
    }
    if (corner) corner->setGeometry(W - vw, H - hh, vw, hh);
}

void TScrolled_paintbox::Box_resized() {
    // Laid out before the resize is reported, so a handler that asks for the paint area's size
    // gets the new one, unless an update lock holds the layout back.
    Update_scroll_bars();
    QWidget* active = form->focusWidget();
    if (active && (active == vbar || active == hbar)) active->clearFocus();
    if (Native_form_client* c = form->Client()) Control_resized(form, c, Control_of_widget(this));
}

// Two brackets in order: the client first takes in the new position, then the scroll handler runs.
// The repaint is requested last, so it shows what both have done.
void TScrolled_paintbox::Bar_moved() {
    TQX9Form* f = form;
    Form_callback(f, [&] {
        scrolling = true;
        // Resets the flag on every way out, an exception included; left set, it would block
        // Set_scroll_position for good.
        struct Clear {
            bool& b;
            ~Clear() { b = false; }
        } clear{scrolling};
        const Ref<QX9_object> sender = control;
        if (Native_paintbox_client* pc = Client())
            if (!Bracketed(f, kEv_scroll, sender, [&](Native_form_client*) { pc->Native_scrolled(); })) return;
        Bracketed(f, kEv_scroll, sender, [&](Native_form_client* c) { c->Native_call(kEv_scroll, kVariant_main); });
        panel->update();
    });
}

// Null for an unknown handle and for a control of another kind; the calls below rely on this
// check.
TScrolled_paintbox* Box(Control_id h) {
    Native_control* e = Find(h);
    return e ? dynamic_cast<TScrolled_paintbox*>(e->widget.data()) : nullptr;
}

bool Has(const Str& s, char c) { return s.View().find(c) != std::string_view::npos; }

// The bar a direction text names: vertical first; either case.
QScrollBar* Bar_of(TScrolled_paintbox& b, const Str& direction, double& scale) {
    // A text with both letters gets the horizontal bar when the box has no vertical one. The scale
    // is written only when a bar is found.
    const std::string_view d = direction.View();
    if ((d.find('v') != d.npos || d.find('V') != d.npos) && b.vbar) {
        scale = b.vscale;
        return b.vbar;
    }
    if ((d.find('h') != d.npos || d.find('H') != d.npos) && b.hbar) {
        scale = b.hscale;
        return b.hbar;
    }
    return nullptr;
}

}  // namespace

Control_id Qx9_drawing::Create_paint_box(Form_id form, const Ref<QX9_object>& control, const Str& options) {
    return With(form, Control_id(), [&](TQX9Form& f) {
        TQX9Column* col = Find(f.current_column);
        // The current column may be gone or belong to another form; the box then gets a new column
        // in this form.
        if (!col || col->form != &f) col = Find(Qx9_columns::Create_column(Id_of(&f), 0, Column_id(), 0, 0));
        auto* box = new TScrolled_paintbox(&f, col, control);  // owned by its column
        box->panel = new TPaint_panel(box, Has(options, 'F'));
        if (box->panel->focusable) box->setFocusProxy(box->panel);  // focusing the control focuses its panel
        auto new_bar = [&](Qt::Orientation o) {
            auto* b = new QScrollBar(o, box);
            b->setFocusPolicy(Qt::NoFocus);
            // Runs for each change of value unless signals are blocked, which is how the program's
            // own moves stay silent.
            QObject::connect(b, &QScrollBar::valueChanged, box, [box] { box->Bar_moved(); });
            return b;
        };
        if (Has(options, 'V')) box->vbar = new_bar(Qt::Vertical);
        if (Has(options, 'H')) box->hbar = new_bar(Qt::Horizontal);
        if (box->vbar && box->hbar) box->corner = new QWidget(box);
        box->resize(Px(100), Px(100));
        box->Update_scroll_bars();
        auto* e = new Native_control();  // owned by the control table until destroyed
        e->widget = box;
        e->control = control;
        e->form = &f;
        e->column = Id_of(col);
        const Control_id h(Controls().Allocate(e));
        box->setProperty(kControl_property, static_cast<qlonglong>(h.Value()));
        box->setProperty(kClick_on_release_property, true);
        box->panel->setMouseTracking(true);
        box->panel->installEventFilter(&f);  // mouse and keys reach the form's handlers
        if (box->panel->focusable) box->panel->installEventFilter(new Focus_on_press(box->panel));
        box->show();
        col->controls.push_back(h);
        return h;
    });
}

void Qx9_drawing::Invalidate_paint_area(Control_id box) {
    if (QCoreApplication::closingDown()) return;  // no repaint while the application ends
    // Only schedules a paint: the handlers run later from paintEvent, and several requests before
    // that merge into one.
    if (TScrolled_paintbox* b = Box(box)) b->panel->update();
}

double Qx9_drawing::Paint_area_width(Control_id box) {
    TScrolled_paintbox* b = Box(box);
    return b ? Pt(b->panel->width()) : 0;
}

double Qx9_drawing::Paint_area_height(Control_id box) {
    TScrolled_paintbox* b = Box(box);
    return b ? Pt(b->panel->height()) : 0;
}

void Qx9_drawing::Set_content_size(Control_id box, double width, double height) {
    TScrolled_paintbox* b = Box(box);
    if (!b) return;
    // Stored even under an update lock; the bars then follow at the last End_update.
    b->content_width = static_cast<double>(Qx9_application::Points_to_pixels(width));
    b->content_height = static_cast<double>(Qx9_application::Points_to_pixels(height));
    b->hscale = Scroll_scale(width);
    b->vscale = Scroll_scale(height);
    b->Update_scroll_bars();
}

void Qx9_drawing::Set_line_step(Control_id box, double step) {
    TScrolled_paintbox* b = Box(box);
    if (!b || !b->vbar) return;
    // Points to pixels, with the fraction kept: 10 points at 96 dpi are 13.33 pixels. A negative
    // step becomes 0, which means no list of lines.
    b->line_step = std::max(0.0, step) * Qx9_application::Screen_dpi() / 72.0;
    b->Update_scroll_bars();
}

double Qx9_drawing::Scroll_position(Control_id box, const Str& direction) {
    TScrolled_paintbox* b = Box(box);
    if (!b) return 0;
    double scale = 1;
    QScrollBar* bar = Bar_of(*b, direction, scale);
    // The way back from Set_scroll_position: bar position to pixels through the scale, then to
    // points.
    return bar ? Pt(Scroll_pixels(bar->value(), scale)) : 0;
}

void Qx9_drawing::Set_scroll_position(Control_id box, const Str& direction, double position) {
    TScrolled_paintbox* b = Box(box);
    if (!b || b->scrolling) return;  // a handler of a bar movement can't move the bar back
    double scale = 1;
    if (QScrollBar* bar = Bar_of(*b, direction, scale)) {
        // Bar_moved does not run either, so this call raises no scroll event and requests no
        // repaint of the panel.
        const QSignalBlocker quiet(bar);  // a program's move is no user scroll
        bar->setValue(static_cast<int>(Scroll_position_of(Px(position), scale)));
    }
}

void Qx9_drawing::Begin_update(Control_id box) {
    if (TScrolled_paintbox* b = Box(box)) ++b->update_lock;
}

void Qx9_drawing::End_update(Control_id box) {
    TScrolled_paintbox* b = Box(box);
    if (!b) return;
    // After two Begin_update calls the first End_update goes from 2 to 1 and does nothing; the
    // second reaches 0 and lays the bars out once for all changes made in between.
    if (--b->update_lock <= 0) b->Update_scroll_bars();
}

void Qx9_drawing::Notify_scrolled(Control_id box) {
    TScrolled_paintbox* b = Box(box);
    if (!b) return;
    TQX9Form* f = b->form;
    const Ref<QX9_object> sender = b->control;
    // Only the handler is called, not the client's Native_scrolled. A system exception passes
    // through Bracketed to the caller, as no Form_callback surrounds it here.
    Bracketed(f, kEv_scroll, sender, [&](Native_form_client* c) { c->Native_call(kEv_scroll, kVariant_main); });
}

void Qx9_drawing::Set_cursor(Control_id box, int64_t kind) {
    static constexpr Qt::CursorShape kShapes[] = {
        Qt::ArrowCursor,   Qt::IBeamCursor,   Qt::ForbiddenCursor, Qt::CrossCursor,     Qt::PointingHandCursor,
        Qt::WaitCursor,    Qt::BusyCursor,    Qt::UpArrowCursor,   Qt::SizeAllCursor,   Qt::SizeHorCursor,
        Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor, Qt::WhatsThisCursor};
    TScrolled_paintbox* b = Box(box);
    // The kind is the index into the table above, 0 for the arrow up to 13 for the help cursor;
    // the limit must change along with the table.
    if (!b || kind < 0 || kind > 13) return;
    b->panel->setCursor(kShapes[kind]);
}

void Qx9_drawing::Show_caret(Control_id box, double x, double y, double width, double height) {
    TScrolled_paintbox* b = Box(box);
    if (!b) return;
    TPaint_panel* p = b->panel;
    const QRect old = p->caret;
    // Kept even without the focus. A width that rounds to 0 pixels becomes 1, or the caret could
    // not be seen.
    p->caret = QRect(Px(x), Px(y), std::max(1, Px(width)), Px(height));
    if (p->hasFocus()) {
        p->caret_visible = true;
        // Restarts a running timer, so a caret that has just moved stays visible for a full
        // interval.
        p->blink.start();
        b->caret_shown = true;
    } else if (b->caret_shown) {
        p->caret_visible = false;
        p->blink.stop();
        b->caret_shown = false;
    }
    // Both places are repainted: the old one to erase the caret, the new one to show it.
    p->update(old);
    p->update(p->caret);
}

void Qx9_drawing::Hide_caret(Control_id box) {
    TScrolled_paintbox* b = Box(box);
    if (!b) return;
    b->panel->caret_visible = false;
    b->panel->blink.stop();
    b->panel->update(b->panel->caret);
}

int64_t Qx9_drawing::Native_object(Control_id box) {
    TScrolled_paintbox* b = Box(box);
    return b ? static_cast<int64_t>(reinterpret_cast<intptr_t>(b)) : 0;
}

bool Paint_box_caret(Control_id box, int64_t& width) {
    TScrolled_paintbox* b = Box(box);
    if (!b) return false;
    // Written only when the box exists; otherwise the caller's value stays.
    width = b->panel->caret.width();
    return b->caret_shown;
}

void Paint_box_drag_bar(Control_id box, bool vertical, int position) {
    TScrolled_paintbox* b = Box(box);
    // Signals stay on here, unlike in Set_scroll_position, so a changed value runs Bar_moved with
    // its handlers.
    if (QScrollBar* bar = b ? (vertical ? b->vbar : b->hbar) : nullptr) bar->setValue(position);
}
