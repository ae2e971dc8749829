// Layout columns: panels on a form, placed by the language form's layout;
// the form keeps them ordered by kind (top, left, fill, right, bottom).
#include <QFont>
#include <algorithm>

#include "gui/native/native_p.h"
#include "gui/native/qx9_columns.h"
#include "gui/native/qx9_forms.h"

using namespace kx_native;

namespace kx_native {

// Keeps a form's columns in docking order and serves their properties through handles. A public
// call resolves its handle with With, changes the column and, where docking depends on the change,
// runs Realign_form inside Relay. Realign_form hands the form's inner size to the language form's
// client; Layout_column_now asks the same client to flow the controls of one column. Two flags
// stop either step from entering itself again: layout_running on the form and laying_out on the
// column. Positions cross this boundary measured from inside the form's border, so Client_offset
// is added when moving and subtracted when reading.
QPoint Client_offset(const QWidget* w) { return w ? w->contentsRect().topLeft() : QPoint(); }

// The form's layout: the language form docks the columns for the client
// size (pixels), then flows each column's controls.
void Realign_form(TQX9Form* f) {
    // A request made while suspended is dropped, not remembered. The second test stops a resize
    // caused by the running layout from starting another one.
    if (f->alignment_suspended || f->layout_running) return;
    Native_form_client* c = f->Client();
    if (!c) return;
    const bool old = f->layout_running;
    f->layout_running = true;
    try {
        const QRect r = f->contentsRect();
        c->Native_layout(r.width(), r.height());
    } catch (...) {
        // Without this reset an exception from the client would leave the flag set, and later
        // calls would return at the first test.
        f->layout_running = old;
        throw;
    }
    f->layout_running = old;
}

// Unlike Realign_form this pays no heed to alignment_suspended, so one column can be flowed while
// the form's docking is on hold.
void Layout_column_now(TQX9Column* col) {
    if (col->laying_out) return;
    Native_form_client* c = col->form->Client();
    const Column_id h = Id_of(col);
    if (!c || h.Is_none()) return;
    col->laying_out = true;
    try {
        c->Native_layout_column(h.Value());
    } catch (...) {
        col->laying_out = false;
        throw;
    }
    col->laying_out = false;
}

}  // namespace kx_native

namespace {
bool Has_letter(const Str& s, char letter) { return s.View().find(letter) != std::string_view::npos; }
}  // namespace

// Lifting the suspension realigns at once, because requests made in the meantime were dropped by
// Realign_form.
void Qx9_forms::Suspend_alignment(Form_id form, bool suspended) {
    With(form, [suspended](TQX9Form& f) {
        f.alignment_suspended = suspended;
        if (!suspended) Relay([&] { Realign_form(&f); });
    });
}

namespace {

// Top first, then left, fill, right and bottom: a new column goes after the
// columns of its own kind and of lower ranks.
int Kind_rank(uint8_t kind) {
    // The index is the kind and the value its place in the order: kind 3 comes first, then 1, 0, 2
    // and 4.
    static const int kRank[] = {2, 1, 3, 0, 4};
    return kRank[kind > 4 ? 0 : kind];
}

// Relies on the list being in rank order already. With kinds 3, 1, 0 in the list, a new kind 1
// passes 3 (lower rank) and 1 (own kind), stops at 0 and gives 3, 1, 1, 0.
void Insert_by_rank(std::vector<TQX9Column*>& list, TQX9Column* c) {
    const int rank = Kind_rank(c->kind);
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->kind != c->kind && Kind_rank((*it)->kind) >= rank) {
            list.insert(it, c);
            return;
        }
    }
    list.push_back(c);
}

}  // namespace

Column_id Qx9_columns::Create_column(Form_id form, uint8_t kind, Column_id parent, double spacing, double size) {
    return With(form, Column_id(), [&](TQX9Form& f) {
        // Nested columns are children of the form too: a parent column only
        // gives up part of its rectangle to them.
        auto* c = new TQX9Column(&f, &f);  // owned by the form
        c->kind = kind > 4 ? 0 : kind;
        // A parent handle that no longer resolves is stored as an empty one.
        c->parent_column = Find(parent) ? parent : Column_id();
        c->spacing = spacing;
        if (!f.column_style_flag) c->setFrameStyle(QFrame::Box | QFrame::Plain);  // a single-line border
        c->setPalette(f.palette());
        c->installEventFilter(&f);
        Insert_by_rank(f.columns, c);
        const QRect client = f.contentsRect();
        // A size of zero or less means the default of 200, which is what Current_column asks for
        // when it makes a column.
        const int px = size > 0 ? Px(size) : Px(200);
        const bool row = c->kind == 3 || c->kind == 4;
        // A row starts 28 high whatever the size argument is; there the argument sets the starting
        // width.
        c->resize(px, row ? Px(28) : px);
        (void)client;
        // Records the extent across the docking edge: the height of a row, the width of the other
        // kinds.
        c->size_px = row ? c->height() : c->width();
        // The handle must exist before the realign below, since Layout_column_now names a column
        // to the client by its handle and skips one without.
        const Column_id h(Columns().Allocate(c));
        f.current_column = h;
        Relay([&] {
            // Qt keeps a child added to an already visible parent hidden until it is shown.
            c->show();
            Realign_form(&f);
        });
        return h;
    });
}

void Qx9_columns::Select_column(Form_id form, Column_id column) {
    With(form, [column](TQX9Form& f) {
        // A column of another form is ignored, so the current column stays one of this form's own.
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

// Stores the code and starts no layout; the same holds for the padding setter below.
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

void Qx9_columns::Set_column_spacing(Column_id column, double spacing) {
    With(column, [spacing](TQX9Column& c) {
        // Setting the present value again costs no layout pass.
        if (c.spacing == spacing) return;
        c.spacing = spacing;
        Relay([&] { Realign_form(c.form); });
    });
}

double Qx9_columns::Column_width(Column_id column) {
    return With(column, 0.0, [](TQX9Column& c) { return Pt(c.contentsRect().width()); });
}

double Qx9_columns::Column_height(Column_id column) {
    return With(column, 0.0, [](TQX9Column& c) { return Pt(c.contentsRect().height()); });
}

// Sizes are the inner ones, as Column_width and Column_height report them:
// the frame comes on top, so setting a column to its reported size changes nothing.
void Qx9_columns::Set_column_width(Column_id column, double size) {
    With(column, [size](TQX9Column& c) {
        Relay([&] {
            const int frame = c.width() - c.contentsRect().width();
            // A negative size counts as 0 and leaves just the frame. With outer width 102 and
            // inner width 100 the frame is 2, so a size of 150 pixels makes the column 152 wide.
            c.resize(std::max(0, Px(size)) + frame, c.height());
            Realign_form(c.form);
        });
    });
}

void Qx9_columns::Set_column_height(Column_id column, double size) {
    With(column, [size](TQX9Column& c) {
        Relay([&] {
            const int frame = c.height() - c.contentsRect().height();
            c.resize(c.width(), std::max(0, Px(size)) + frame);
            Realign_form(c.form);
        });
    });
}

// Sets the outer width, frame included, and starts no realign; Set_column_width works on the inner
// width and does realign.
void Qx9_columns::Set_column_width_pixels(Column_id column, int64_t pixels) {
    With(column, [pixels](TQX9Column& c) {
        // Clamped before the cast, so 5000000000 becomes 1000000 instead of wrapping round in an
        // int.
        const int w = static_cast<int>(std::clamp<int64_t>(pixels, 0, 1000000));
        if (c.width() != w) Relay([&] { c.resize(w, c.height()); });
    });
}

void Qx9_columns::Set_column_height_pixels(Column_id column, int64_t pixels) {
    With(column, [pixels](TQX9Column& c) {
        const int h = static_cast<int>(std::clamp<int64_t>(pixels, 0, 1000000));
        if (c.height() != h) Relay([&] { c.resize(c.width(), h); });
    });
}

// Note the order of the arguments: y comes before x.
void Qx9_columns::Set_column_origin_pixels(Column_id column, int64_t y, int64_t x) {
    With(column, [x, y](TQX9Column& c) {
        // Pixels of the form's client area, inside its border.
        const QPoint p = QPoint(static_cast<int>(x), static_cast<int>(y)) + Client_offset(c.form);
        if (c.pos() != p) Relay([&] { c.move(p); });
    });
}

bool Qx9_columns::Is_column_hidden(Column_id column) {
    // Tells the column's own hidden state: a shown column on a form that is not on screen still
    // counts as not hidden.
    return With(column, false, [](TQX9Column& c) { return c.isHidden(); });
}

void Qx9_forms::Update_form_controls(Form_id form) {
    With(form, [](TQX9Form& f) {
        Native_form_client* c = f.Client();
        if (!c || c->Native_update_lock() != 0) return;
        const bool old = f.alignment_suspended;
        // Keeps Realign_form from running for each change the client makes while it updates its
        // controls.
        f.alignment_suspended = true;
        try {
            c->Native_update_controls();
        } catch (...) {
            f.alignment_suspended = old;
            throw;
        }
        // Put back directly and not through Suspend_alignment, so no realign starts here and an
        // outer suspension stays in force.
        f.alignment_suspended = old;
    });
}

void Qx9_forms::Layout_form(Form_id form) {
    With(form, [](TQX9Form& f) { Relay([&] { Realign_form(&f); }); });
}

// Looks at the first character alone, in upper case; another letter or an empty string gives 0. A
// column at x 12 in a form with a border of 2 reports 10 for 'L'.
int64_t Qx9_columns::Column_bounds_pixels(Column_id column, const Str& letter) {
    return With(column, int64_t{0}, [&](TQX9Column& c) -> int64_t {
        if (letter.Empty()) return 0;
        switch (letter.View()[0]) {
            case 'H': return c.height();
            case 'L': return c.x() - Client_offset(c.form).x();
            case 'T': return c.y() - Client_offset(c.form).y();
            case 'W': return c.width();
            default: return 0;
        }
    });
}

// Not the plain opposite of Is_column_hidden: for a handle that does not resolve, both answer
// false.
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
        // The list may still hold a handle whose widget is gone; Find then gives null and the
        // caller an empty reference.
        Native_control* e = Find(c.controls[static_cast<size_t>(index)]);
        return e ? e->control : Ref<QX9_object>();
    });
}

void Qx9_columns::Layout_column(Column_id column) {
    With(column, [](TQX9Column& c) {
        if (c.laying_out) return;
        Relay([&] { Layout_column_now(&c); });
    });
}

bool Qx9_columns::Is_column_laying_out(Column_id column) {
    return With(column, false, [](TQX9Column& c) { return c.laying_out; });
}

void Qx9_columns::Set_column_font(Column_id column, const Str& name, const Str& style, double size) {
    With(column, [&](TQX9Column& c) {
        QFont font = c.font();
        if (!name.Empty()) font.setFamily(Text_to_qt(name));
        // The fraction is cut off, so 9.75 sets 9 points; a size below 1 keeps the present one.
        if (static_cast<int>(size) > 0) font.setPointSize(static_cast<int>(size));
        // The letters state the whole style: one that is missing turns its attribute off, and an
        // empty string clears all four.
        font.setBold(Has_letter(style, 'B'));
        font.setItalic(Has_letter(style, 'I'));
        font.setUnderline(Has_letter(style, 'U'));
        font.setStrikeOut(Has_letter(style, 'S'));
        c.setFont(font);
    });
}
