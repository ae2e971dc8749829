// Layout columns: panels docked inside a form (or inside another column) by
// kind, top and bottom first, then left and right, the fill column taking the rest.
#include <QFont>

#include "gui/native/native_p.h"
#include "gui/native/qx9_columns.h"
#include "gui/native/qx9_forms.h"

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

namespace {
bool Has_letter(const Str& s, char letter) { return s.View().find(letter) != std::string_view::npos; }
}  // namespace

void Qx9_forms::Realign(Form_id form) {
    With(form, [](TQX9Form& f) { Relay([&] { Realign_form(&f); }); });
}

void Qx9_forms::Suspend_alignment(Form_id form, bool suspended) {
    With(form, [suspended](TQX9Form& f) {
        f.alignment_suspended = suspended;
        if (!suspended) Relay([&] { Realign_form(&f); });
    });
}

Column_id Qx9_columns::Create_column(Form_id form, uint8_t kind, Column_id parent, double spacing, double size) {
    return With(form, Column_id(), [&](TQX9Form& f) {
        TQX9Column* p = Find(parent);
        auto* c = new TQX9Column(&f, p ? static_cast<QWidget*>(p) : &f);  // owned by its parent widget
        c->kind = kind > 4 ? 0 : kind;
        c->parent_column = p ? parent : Column_id();
        c->spacing = spacing;
        c->size_px = size > 0 ? Px(size) : 200;  // the native default
        c->setPalette(f.palette());
        c->installEventFilter(&f);
        f.columns.push_back(c);
        const Column_id h(Columns().Allocate(c));
        f.current_column = h;
        Relay([&] {
            c->show();
            Realign_form(&f);
        });
        return h;
    });
}

void Qx9_columns::Select_column(Form_id form, Column_id column) {
    With(form, [column](TQX9Form& f) {
        if (TQX9Column* c = Find(column); c && c->form == &f) f.current_column = column;
    });
}

void Qx9_columns::Set_column_name(Column_id column, const Str& name) {
    With(column, [&](TQX9Column& c) { c.name = name; });
}

uint8_t Qx9_columns::Column_kind(Column_id column) {
    return With(column, uint8_t{0}, [](TQX9Column& c) { return c.kind; });
}

Column_id Qx9_columns::Column_parent(Column_id column) {
    return With(column, Column_id(), [](TQX9Column& c) { return c.parent_column; });
}

int64_t Qx9_columns::Column_arrangement(Column_id column) {
    return With(column, int64_t{0}, [](TQX9Column& c) { return c.arrangement; });
}

void Qx9_columns::Set_column_arrangement(Column_id column, int64_t code) {
    With(column, [code](TQX9Column& c) { c.arrangement = code; });
}

bool Qx9_columns::Column_has_padding(Column_id column) {
    return With(column, false, [](TQX9Column& c) { return !c.no_padding; });
}

void Qx9_columns::Set_column_padding(Column_id column, bool on) {
    With(column, [on](TQX9Column& c) { c.no_padding = !on; });
}

double Qx9_columns::Column_spacing(Column_id column) {
    return With(column, 0.0, [](TQX9Column& c) { return c.spacing; });
}

double Qx9_columns::Column_width(Column_id column) {
    return With(column, 0.0, [](TQX9Column& c) { return Pt(c.contentsRect().width()); });
}

double Qx9_columns::Column_height(Column_id column) {
    return With(column, 0.0, [](TQX9Column& c) { return Pt(c.contentsRect().height()); });
}

void Qx9_columns::Set_column_width(Column_id column, double size) {
    With(column, [size](TQX9Column& c) {
        if (c.kind == 1 || c.kind == 2) c.size_px = Px(size);
        Relay([&] {
            if (c.kind == 0 || c.kind > 2) c.resize(Px(size), c.height());
            Realign_form(c.form);
        });
    });
}

void Qx9_columns::Set_column_height(Column_id column, double size) {
    With(column, [size](TQX9Column& c) {
        if (c.kind == 3 || c.kind == 4) c.size_px = Px(size);
        Relay([&] {
            if (c.kind < 3) c.resize(c.width(), Px(size));
            Realign_form(c.form);
        });
    });
}

int64_t Qx9_columns::Column_bounds_pixels(Column_id column, const Str& letter) {
    return With(column, int64_t{0}, [&](TQX9Column& c) -> int64_t {
        if (letter.Empty()) return 0;
        switch (letter.View()[0]) {
            case 'H': return c.height();
            case 'L': return c.x();
            case 'T': return c.y();
            case 'W': return c.width();
            default: return 0;
        }
    });
}

bool Qx9_columns::Is_column_visible(Column_id column) {
    return With(column, false, [](TQX9Column& c) { return !c.isHidden(); });
}

void Qx9_columns::Set_column_visible(Column_id column, bool visible) {
    With(column, [visible](TQX9Column& c) { Relay([&] { c.setVisible(visible); }); });
}

int64_t Qx9_columns::Column_control_count(Column_id column) {
    return With(column, int64_t{0}, [](TQX9Column& c) { return static_cast<int64_t>(c.controls.size()); });
}

Ref<QX9_object> Qx9_columns::Column_control(Column_id column, int64_t index) {
    return With(column, Ref<QX9_object>(), [index](TQX9Column& c) {
        if (index < 0 || index >= static_cast<int64_t>(c.controls.size())) return Ref<QX9_object>();
        Native_control* e = Find(c.controls[static_cast<size_t>(index)]);
        return e ? e->control : Ref<QX9_object>();
    });
}

void Qx9_columns::Layout_column(Column_id column) {
    // Placing the controls is the column layout's; here the docked children follow.
    With(column, [](TQX9Column& c) { Relay([&] { Realign_container(&c, c.form->columns); }); });
}

void Qx9_columns::Set_column_font(Column_id column, const Str& name, const Str& style, double size) {
    With(column, [&](TQX9Column& c) {
        QFont font = c.font();
        if (!name.Empty()) font.setFamily(Text_to_qt(name));
        if (static_cast<int>(size) > 0) font.setPointSize(static_cast<int>(size));
        font.setBold(Has_letter(style, 'B'));
        font.setItalic(Has_letter(style, 'I'));
        font.setUnderline(Has_letter(style, 'U'));
        font.setStrikeOut(Has_letter(style, 'S'));
        c.setFont(font);
    });
}
