// Layout columns: panels docked inside a form (or inside another column) by
// kind, top and bottom first, then left and right, the fill column taking the rest.
#include <QFont>

#include "gui/native/native_p.h"
#include "gui/native/qx9_form.h"

using namespace kx_native;

namespace kx_native {

void Realign_container(QWidget* container, const std::vector<TQX9Column*>& columns) {
    QRect free = container->contentsRect();
    static const uint8_t kOrder[] = {3, 4, 1, 2, 0};
    for (uint8_t kind : kOrder) {
        for (TQX9Column* c : columns) {
            if (c->kind != kind || c->parentWidget() != container || c->isHidden()) continue;
            const int s = static_cast<int>(c->size_px);
            switch (kind) {
                case 3: c->setGeometry(free.x(), free.y(), free.width(), s); free.setTop(free.top() + s); break;
                case 4: c->setGeometry(free.x(), free.bottom() + 1 - s, free.width(), s); free.setBottom(free.bottom() - s); break;
                case 1: c->setGeometry(free.x(), free.y(), s, free.height()); free.setLeft(free.left() + s); break;
                case 2: c->setGeometry(free.right() + 1 - s, free.y(), s, free.height()); free.setRight(free.right() - s); break;
                default: c->setGeometry(free); break;
            }
        }
    }
}

void Realign_form(TQX9Form* f) {
    if (f->alignment_suspended) return;
    Realign_container(f, f->columns);
    for (TQX9Column* c : f->columns) Realign_container(c, f->columns);
}

}  // namespace kx_native

void C_QX9_form::Realign(int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return;
    Relay([f] { Realign_form(f); });
}

void C_QX9_form::Suspend_alignment(int64_t form, bool suspended) {
    TQX9Form* f = Form(form);
    if (!f) return;
    f->alignment_suspended = suspended;
    if (!suspended) Relay([f] { Realign_form(f); });
}

int64_t C_QX9_form::Create_column(uint8_t kind, int64_t parent, double spacing, double size, int64_t form) {
    TQX9Form* f = Form(form);
    if (!f) return 0;
    TQX9Column* p = Column(parent);
    auto* c = new TQX9Column(f, p ? static_cast<QWidget*>(p) : f);  // owned by its parent widget
    c->kind = kind > 4 ? 0 : kind;
    c->parent_column = p ? parent : 0;
    c->spacing = spacing;
    c->size_px = size > 0 ? Px(size) : 200;  // the native default
    c->setPalette(f->palette());
    c->installEventFilter(f);
    f->columns.push_back(c);
    const int64_t h = Columns().Allocate(c);
    f->current_column = h;
    Relay([f, c] {
        c->show();
        Realign_form(f);
    });
    return h;
}

void C_QX9_form::Select_column(int64_t column, int64_t form) {
    TQX9Form* f = Form(form);
    if (f && Column(column) && Column(column)->form == f) f->current_column = column;
}

void C_QX9_form::Set_column_name(const Str& name, int64_t column) {
    if (TQX9Column* c = Column(column)) c->name = name;
}

uint8_t C_QX9_form::Column_kind(int64_t column) {
    TQX9Column* c = Column(column);
    return c ? c->kind : 0;
}

int64_t C_QX9_form::Column_parent(int64_t column) {
    TQX9Column* c = Column(column);
    return c ? c->parent_column : 0;
}

int64_t C_QX9_form::Column_arrangement(int64_t column) {
    TQX9Column* c = Column(column);
    return c ? c->arrangement : 0;
}

void C_QX9_form::Set_column_arrangement(int64_t column, int64_t code) {
    if (TQX9Column* c = Column(column)) c->arrangement = code;
}

bool C_QX9_form::Column_has_padding(int64_t column) {
    TQX9Column* c = Column(column);
    return c && !c->no_padding;
}

void C_QX9_form::Set_column_padding(int64_t column, bool on) {
    if (TQX9Column* c = Column(column)) c->no_padding = !on;
}

double C_QX9_form::Column_spacing(int64_t column) {
    TQX9Column* c = Column(column);
    return c ? c->spacing : 0;
}

double C_QX9_form::Column_width(int64_t column) {
    TQX9Column* c = Column(column);
    return c ? Pt(c->contentsRect().width()) : 0;
}

double C_QX9_form::Column_height(int64_t column) {
    TQX9Column* c = Column(column);
    return c ? Pt(c->contentsRect().height()) : 0;
}

void C_QX9_form::Set_column_width(double size, int64_t column) {
    TQX9Column* c = Column(column);
    if (!c) return;
    if (c->kind == 1 || c->kind == 2) c->size_px = Px(size);
    Relay([c, size] {
        if (c->kind == 0 || c->kind > 2) c->resize(Px(size), c->height());
        Realign_form(c->form);
    });
}

void C_QX9_form::Set_column_height(double size, int64_t column) {
    TQX9Column* c = Column(column);
    if (!c) return;
    if (c->kind == 3 || c->kind == 4) c->size_px = Px(size);
    Relay([c, size] {
        if (c->kind < 3) c->resize(c->width(), Px(size));
        Realign_form(c->form);
    });
}

int64_t C_QX9_form::Column_bounds_pixels(const Str& letter, int64_t column) {
    TQX9Column* c = Column(column);
    if (!c || letter.Empty()) return 0;
    switch (letter.View()[0]) {
        case 'H': return c->height();
        case 'L': return c->x();
        case 'T': return c->y();
        case 'W': return c->width();
        default: return 0;
    }
}

bool C_QX9_form::Is_column_visible(int64_t column) {
    TQX9Column* c = Column(column);
    return c && !c->isHidden();
}

void C_QX9_form::Set_column_visible(int64_t column, bool visible) {
    TQX9Column* c = Column(column);
    if (!c) return;
    Relay([c, visible] { c->setVisible(visible); });
}

int64_t C_QX9_form::Column_control_count(int64_t column) {
    TQX9Column* c = Column(column);
    return c ? static_cast<int64_t>(c->controls.size()) : 0;
}

Ref<QX9_object> C_QX9_form::Column_control(int64_t index, int64_t column) {
    TQX9Column* c = Column(column);
    if (!c || index < 0 || index >= static_cast<int64_t>(c->controls.size())) return Ref<QX9_object>();
    Native_control* e = Control_entry(c->controls[static_cast<size_t>(index)]);
    return e ? e->control : Ref<QX9_object>();
}

void C_QX9_form::Layout_column(int64_t column) {
    TQX9Column* c = Column(column);
    if (!c) return;
    // Placing the controls is the column layout's; here the docked children follow.
    Relay([c] { Realign_container(c, c->form->columns); });
}

void C_QX9_form::Set_column_font(const Str& name, const Str& style, double size, int64_t column) {
    TQX9Column* c = Column(column);
    if (!c) return;
    QFont font = c->font();
    if (!name.Empty()) font.setFamily(QString::fromUtf8(name.Data(), name.Bytes()));
    if (static_cast<int>(size) > 0) font.setPointSize(static_cast<int>(size));
    const std::string_view s = style.View();
    font.setBold(s.find('B') != std::string_view::npos);
    font.setItalic(s.find('I') != std::string_view::npos);
    font.setUnderline(s.find('U') != std::string_view::npos);
    font.setStrikeOut(s.find('S') != std::string_view::npos);
    c->setFont(font);
}
