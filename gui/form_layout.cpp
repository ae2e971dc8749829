// The automatic layout: columns docked into the form's client area (pixels),
// then the controls of each column flowed into it (points), in rows (top and
// bottom columns) or stacked, with labels beside the control they describe
// and one stretching control taking the space left.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/form.h"
#include "gui/label.h"

namespace {

// One column as the docking sees it (pixels).
struct Dock {
    Column_id h;
    // 0 fills the space left over, 1 docks left, 2 right, 3 top and 4 bottom.
    int64_t kind = 0;
    Column_id parent;
    int64_t W = 0, H = 0;  // its current native size
    bool visible = true;
    bool placed = false;
    // The planned rectangle, worked out in steps 1 to 8 and handed to the native column in step 9.
    // Nested columns cut their share out of the parent's rectangle, so the parent ends up with
    // what they leave.
    int64_t x = 0, y = 0, w = 0, hgt = 0;
};

// Gives null for an empty id, so a top-level column, whose parent is none, has no parent entry and
// drops out of steps 6 to 8. The pointer leads into the vector, which must not grow while it is in
// use.
Dock* Dock_of(std::vector<Dock>& docks, Column_id h) {
    for (Dock& d : docks)
        if (d.h == h && !h.Is_none()) return &d;
    return nullptr;
}

void Place(Dock& d, int64_t x, int64_t y, int64_t w, int64_t h) {
    d.placed = true;
    d.x = x;
    d.y = y;
    d.w = w;
    d.hgt = h;
}

bool Is_side(int64_t kind) { return kind == 1 || kind == 2; }
bool Is_row_kind(int64_t kind) { return kind == 3 || kind == 4; }

bool Is_label(const Ref<C_Control>& c) { return dynamic_cast<C_Label*>(c.Get()) != nullptr && !c.Is_null(); }
bool Sizes_to_caption(const Ref<C_Control>& c) {
    C_Control* p = c.Get();
    return (dynamic_cast<C_Label*>(p) || dynamic_cast<C_Button*>(p) || dynamic_cast<C_Checkbox*>(p)) && c->Sizes_itself();
}

// Bytes up to the space count as blank, control characters included, and so does an empty text.
// Without the unsigned cast, bytes above 127 could turn negative and pass for blanks.
bool Is_blank(const Str& s) {
    for (char ch : s.View())
        if (static_cast<unsigned char>(ch) > ' ') return false;
    return true;
}

// The column's name is "#" and its index while its layout runs, restored afterwards.
struct Temporary_name {
    DynAStr& names;
    int64_t index;
    Str saved;
    // The old name is copied before the body overwrites it. A nested run for the same column saves
    // and restores "#" and the index, and the outer one then brings back the real name.
    Temporary_name(DynAStr& n, int64_t i) : names(n), index(i), saved(n.Get(i)) {
        names.Set(index, Str("#" + std::to_string(index)));
    }
    ~Temporary_name() { names.Set(index, saved); }
};

// Sets a flag byte for one block and puts the old value back on leaving it, also when an exception
// passes through.
struct Byte_scope {
    uint8_t& flag;
    uint8_t old;
    Byte_scope(uint8_t& f, uint8_t value) : flag(f), old(f) { flag = value; }
    ~Byte_scope() { flag = old; }
};

}  // namespace

// ---- Docking of the columns (pixels)

void C_Form::Layout(int64_t width, int64_t height) {
    KX_NULL_RETURN();
    if (creating) return;
    KX_HOLD_SELF();
    // The sizes are read once, before anything moves; the steps below work on this copy, and
    // positions reach the native columns in step 9.
    std::vector<Dock> docks;
    for (int64_t i = 0; i < column_handles.Count(); ++i) {
        Dock d;
        d.h = Column_id(column_handles.Get(i));
        d.kind = C_QX9_form::Column_kind(d.h);
        d.parent = C_QX9_form::Column_parent(d.h);
        d.W = C_QX9_form::Column_bounds_pixels(d.h, "W");
        d.H = C_QX9_form::Column_bounds_pixels(d.h, "H");
        d.visible = !C_QX9_form::Is_column_hidden(d.h);
        docks.push_back(d);
    }
    // The rectangle still free. With a client of 800 x 600, a top column 40 high, a bottom one 30
    // high and a left one 200 wide, the fill column gets x 200, y 40, width 600 and height 530.
    int64_t rx = 0, ry = 0, rw = width, rh = height;
    for (Dock& d : docks) {  // 1. top columns
        if (!d.visible || d.kind != 3 || !d.parent.Is_none()) continue;
        Place(d, rx, ry, rw, d.H);
        ry += d.H;
        rh -= d.H;
    }
    for (Dock& d : docks) {  // 2. bottom columns
        if (!d.visible || d.kind != 4 || !d.parent.Is_none()) continue;
        // The first bottom column in the list lies lowest and later ones stack above it.
        rh = std::max<int64_t>(0, rh - d.H);
        Place(d, rx, ry + rh, rw, d.H);
    }
    int sides = 0, lefts = 0, rights = 0;
    {  // 3. left and right columns
        int64_t left = rx, right = rx + rw;
        for (Dock& d : docks) {
            if (!d.visible || !Is_side(d.kind) || !d.parent.Is_none()) continue;
            ++sides;
            if (d.kind == 1) {
                ++lefts;
                Place(d, left, ry, d.W, rh);
                left += d.W;
            } else {
                ++rights;
                right -= d.W;
                Place(d, right, ry, d.W, rh);
            }
        }
        rx = left;
        // This can go negative when the side columns are wider than the client, hence the minimum
        // of 1 for the fill column.
        rw = right - left;
    }
    bool fill_shown = false;
    for (Dock& d : docks) {  // 4. the first fill column takes the rest; further ones are hidden
        if (!d.visible || d.kind != 0) continue;
        if (fill_shown) {
            C_QX9_form::Set_column_visible(d.h, false);
            d.visible = false;
            continue;
        }
        fill_shown = true;
        Place(d, rx, ry, std::max<int64_t>(1, rw), std::max<int64_t>(1, rh));
    }
    // With no fill column, the middle would stay empty between left and right columns, so they
    // divide the width among themselves.
    const bool shared = !fill_shown && lefts > 0 && rights > 0;
    if (shared) {  // 5. side columns share the whole client width
        // Whole pixels: 800 for two left columns and one right gives 266 each, with the left ones
        // at 0 and 266, the right one at 534 and 2 pixels unused. Top and height stay as step 3
        // set them.
        const int64_t each = width / sides;
        int64_t left = 0, right = width;
        for (Dock& d : docks) {
            if (!d.visible || !Is_side(d.kind) || !d.parent.Is_none()) continue;
            if (d.kind == 1) {
                d.x = left;
                left += each;
            } else {
                right -= each;
                d.x = right;
            }
            d.w = each;
        }
    }
    for (Dock& d : docks) {  // 6. nested top columns
        Dock* p = Dock_of(docks, d.parent);
        if (!d.visible || d.kind != 3 || !p) continue;
        Place(d, p->x, p->y, p->w, d.H);
        // The parent's rectangle shrinks from above, so the next nested column starts below this
        // one.
        p->y += d.H;
        p->hgt -= d.H;
    }
    // Walking backwards puts the last column lowest, so nested bottom columns read downwards in
    // list order. In a parent 300 high with two columns of 20, the last goes to 280 and the one
    // before it to 260.
    for (auto it = docks.rbegin(); it != docks.rend(); ++it) {  // 7. nested bottom columns, last first
        Dock& d = *it;
        Dock* p = Dock_of(docks, d.parent);
        if (!d.visible || d.kind != 4 || !p) continue;
        Place(d, p->x, p->y + p->hgt - d.H, p->w, d.H);
        p->hgt -= d.H;
    }
    for (Dock& d : docks) {  // 8. nested left and right columns
        Dock* p = Dock_of(docks, d.parent);
        if (!d.visible || !Is_side(d.kind) || !p) continue;
        if (d.kind == 1) {
            Place(d, p->x, p->y, d.W, p->hgt);
            p->x += d.W;
        } else {
            Place(d, p->x + p->w - d.W, p->y, d.W, p->hgt);
        }
        // Both sides take width from the parent, but just a left column moves its x; a right
        // column leaves the left edge alone.
        p->w -= d.W;
    }
    for (const Dock& d : docks) {  // 9. apply, then each column's controls
        if (!d.visible || !d.placed) continue;
        C_QX9_form::Set_column_origin_pixels(d.h, d.y, d.x);
        // A side column keeps its own width unless the width is shared, and top and bottom columns
        // keep their own height.
        if (!Is_side(d.kind) || shared) C_QX9_form::Set_column_width_pixels(d.h, d.w);
        if (!Is_row_kind(d.kind)) C_QX9_form::Set_column_height_pixels(d.h, d.hgt);
    }
    // A separate pass, so that controls flow into columns that all have their final place and
    // size.
    for (const Dock& d : docks)
        if (d.visible && d.placed) C_QX9_form::Layout_column(d.h);  // not while its own layout runs
}

// ---- The flow of one column's controls (points)

void C_Form::Layout_column(Column_id column) {
    KX_NULL_RETURN();
    if (column.Value() <= 0) return;
    KX_HOLD_SELF();
    // Once more when it placed controls: captions sized by the first run count.
    if (Flow_column(column)) Flow_column(column);
}

// Chooses the controls, plans a place for each in a local list, lets the stretching one take the
// rest, then applies the plan. True means at least one control was placed, which makes
// Layout_column run it a second time.
bool C_Form::Flow_column(Column_id column) {
    if (closed || creating) return false;
    const int64_t index = column_handles.Index_of(column.Value());
    if (index < 0) return false;
    Temporary_name temporary(column_names, index);
    // Cleared first, so a column without controls leaves a null cursor; Fit_height reads that as
    // empty.
    layout_cursor = Ref<C_Control>();
    record_list.Clear();

    const int64_t kind = C_QX9_form::Column_kind(column);
    const int64_t arrangement = C_QX9_form::Column_arrangement(column);
    double margin = 0, gap = 0;
    if (C_QX9_form::Column_has_padding(column)) {
        margin = 2;
        const bool tight = column_style_flag || Column_count() == 1;
        if (!tight && Is_row_kind(kind)) gap = 2;
        if (!tight && Is_side(kind)) margin = 8;
    }
    const double W = C_QX9_form::Column_width(column);
    const double client_h = C_QX9_form::Column_height(column);
    // Arrangement 5 makes a top or bottom column stack its controls like the other kinds.
    const bool row = Is_row_kind(kind) && arrangement != 5;
    double s = C_QX9_form::Column_spacing(column);
    // From here on a positive value is the distance from a label's left edge to its control, and a
    // negative one is measured back from the column's right edge. Values from -2 to 0 mean half
    // the column width.
    if (s >= -2 && s <= 0) s = W / 2;
    const bool right_align_labels = column_flags.Get(index) != 0;

    // The controls that take part, in creation order.
    std::vector<Ref<C_Control>> list;
    const int64_t n_all = C_QX9_form::Column_control_count(column);
    for (int64_t k = 0; k < n_all; ++k) {
        Ref<C_Control> c = Ref_cast<C_Control>(C_QX9_form::Column_control(column, k));
        if (c.Is_null() || !c->Is_visual()) continue;
        if (hide_rule_controls.Index_of(c) >= 0) {
            const Ref<C_Control> saved = event_sender;
            // Is_control_hidden takes no argument, so the control in question is set as the
            // sender. The old sender must come back on both paths, or a running handler would go
            // on with the wrong one.
            event_sender = c;
            bool hidden = false;
            try {
                hidden = Is_control_hidden();
            } catch (...) {
                event_sender = saved;
                throw;
            }
            event_sender = saved;
            if (hidden) continue;
        }
        list.push_back(c);
    }

    double x = margin, a = 0;
    if (row) {  // 5. the row's spacing
        const int64_t n = static_cast<int64_t>(list.size());
        double total = margin;
        for (const Ref<C_Control>& c : list) total += c->Width() + margin;
        if (arrangement == 2) {
            // Spreads the free width over n + 1 spaces. With W 300, three controls of 50, margin 2
            // and gap 2, total is 158 and a is (300 - 158 - 4) / 4 = 34.5, so they start at 34.5,
            // 119 and 203.5. Controls too wide for the row get 0.
            a = std::max(0.0, (W - total - (n - 1) * gap) / (n + 1));
            x = a;
        } else if (arrangement == 4) {
            a = margin;
        }
    }
    double y = gap;
    std::vector<St_c_rep__C_Form> placed;
    int64_t stretching = -1;
    for (size_t k = 0; k < list.size(); ++k) {
        const Ref<C_Control>& c = list[k];
        St_c_rep__C_Form p;
        p.control = c;
        const bool label = Is_label(c);
        const bool last = k + 1 == list.size();
        bool width_given = false;
        if (row) {
            if (arrangement == 4 && last) {
                p.width = c->Width();
                p.position.x = W - gap - p.width;
                p.position.y = y;
            } else {
                // This has to come before Width() is read, because x advances by that width.
                if (second_realign && Sizes_to_caption(c)) {
                    if (label)
                        C_QX9_form::Set_control_size(c->native_handle, C_QX9_form::Control_text_width(c->native_handle), 0);
                    else
                        C_QX9_form::Set_control_text(c->native_handle, C_QX9_form::Control_text(c->native_handle));
                }
                p.width = c->Width();
                p.position.x = x;
                p.position.y = y;
                x += p.width + a;
            }
            // A column high enough stretches its controls between the margins: height 30 with
            // margin 2 gives y 2 and height 26. In a lower one the height is set further down from
            // the gap.
            if (client_h > 2 * margin + 8) {
                p.position.y = margin;
                p.height = client_h - 2 * margin;
            }
        } else {
            // Points into placed, so changes through it must be made before the push_back at the
            // end of this pass, which may move the elements.
            St_c_rep__C_Form* prev = placed.empty() ? nullptr : &placed.back();
            const Ref<C_Control> prev_control = prev ? prev->control.Lock() : Ref<C_Control>();
            const bool after_label = prev && Is_label(prev_control);
            double text_w = after_label ? C_QX9_form::Control_text_width(prev_control->native_handle) : 0;
            // The label's text must fit in the space before the control; otherwise the control
            // goes on a line of its own below the label.
            const bool fits = (s >= 0 && text_w <= s) || (s < 0 && W + s + 1 >= text_w);
            if (after_label && !label && !(c->Can_stretch && c->Stretch) && fits) {
                prev->beside = 1;
                // The label ends one point before its control. With W 300 and the label at x 2, s
                // 100 gives width 99 and a control at 102; s -120 gives width 179 and a control at
                // 180.
                prev->width = s > 0 ? s - 1 : W + s - 1;
                if (right_align_labels) prev_control->Set_alignment(2);
                p.position.x = s >= 0 ? prev->position.x + s : W + s;
                p.position.y = prev->position.y;
            } else if (prev && !after_label && c->Is_turtle_button()) {
                // The button shares the line of the control before it, at the right margin, and
                // that control gives up the room. With W 200, margin 2 and a button 16 wide, the
                // button goes to 182 and a control at x 2 becomes 178 wide.
                p.position.x = W - margin - C_QX9_form::Control_width(c->native_handle);
                p.position.y = prev->position.y;
                prev->width = std::max(0.0, p.position.x - margin - prev->position.x);
                prev->beside = 1;
                if (c->Width() > 0) {
                    p.width = c->Width();
                    width_given = true;
                }
            } else {
                p.position.x = margin;
                p.position.y = y;
            }
        }
        if (p.height <= 0) p.height = row ? client_h - 2 * gap : C_QX9_form::Control_height(c->native_handle);
        if (!row && !label) {
            if (!width_given) p.width = W - margin - p.position.x;
        } else if (!p.beside) {
            if (!row || !(arrangement == 4 && last)) p.width = p.width > 0 ? p.width : c->Width();
            // A blank label is half its height wide per character, so four spaces at height 14
            // make 28. An empty text gives 0, and the apply step then leaves the label's size
            // alone.
            if (label && Is_blank(c->Text()))
                p.width = c->Text().Length() * (p.height / 2);
            else if (label && !row)
                p.width = s > 0 ? s - 1 : W + s - 1;
        }
        // The size of placed is this control's index, as it is appended just below. If several
        // controls stretch, the last one wins.
        if (c->Can_stretch && c->Stretch) stretching = static_cast<int64_t>(placed.size());
        layout_cursor = c;
        placed.push_back(p);
        // The maximum keeps the next line below the taller of two controls that share a line.
        if (!row) y = std::max(y, p.position.y + p.height + gap);
    }

    if (stretching >= 0) {  // 9. the stretching control takes what is left
        double far_w = W, far_h = client_h;
        // Goes from the end back to the stretching control, pushing the later ones against the far
        // edge. In a row with W 400 and margin 2, a button of 60 moves to 338 and a stretching
        // control at x 2 gets 334.
        for (int64_t k = static_cast<int64_t>(placed.size()) - 1; k >= stretching; --k) {
            St_c_rep__C_Form& p = placed[static_cast<size_t>(k)];
            if (k > stretching) {
                if (row) {
                    p.position.x = far_w - margin - p.width;
                    far_w = p.position.x;
                } else if (p.beside && Is_label(p.control.Lock()) && k + 1 < static_cast<int64_t>(placed.size())) {
                    // The label's partner comes later in the list and has already moved, so the
                    // label takes over its new y.
                    p.position.y = placed[static_cast<size_t>(k + 1)].position.y;
                } else {
                    p.position.y = far_h - gap - p.height;
                    far_h = p.position.y;
                }
            } else if (row) {
                p.width = std::max(10.0, far_w - margin - p.position.x);
            } else {
                p.height = std::max(10.0, far_h - gap - p.position.y);
            }
        }
    }

    for (const St_c_rep__C_Form& p : placed) {  // 10. apply
        const Ref<C_Control> c = p.control.Lock();
        C_QX9_form::Set_control_position(c->native_handle, p.position.x, p.position.y);
        if (!Is_label(c) || p.width > 0) C_QX9_form::Set_control_size(c->native_handle, p.width, p.height);
        record_list.Append(p);
    }
    return !placed.empty();
}

// ---- Fitting the height to the content

void C_Form::Fit_height() {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    pending_height = 0;
    // Brings the columns to the current client size before they are measured; Layout takes pixels,
    // while the client size is in points.
    Layout(C_QX9_form::Points_to_pixels(Client_width()), C_QX9_form::Points_to_pixels(Client_height()));
    double need = 0, bottoms = 0;
    for (int64_t i = 0; i < column_handles.Count(); ++i) {
        const Column_id h(column_handles.Get(i));
        // A hidden column keeps the place it had when last shown: it takes no room.
        if (C_QX9_form::Is_column_hidden(h)) continue;
        const int64_t kind = C_QX9_form::Column_kind(h);
        const double top = C_QX9_form::Pixels_to_points(C_QX9_form::Column_bounds_pixels(h, "T"));
        const double height = C_QX9_form::Pixels_to_points(C_QX9_form::Column_bounds_pixels(h, "H"));
        if (kind == 4) {
            // Bottom columns hang on the current client height, so their tops say nothing about
            // the height needed; their heights are summed and added at the end.
            bottoms += height;
            continue;
        }
        if (kind == 3 && C_QX9_form::Column_arrangement(h) != 5) {
            need = std::max(need, top + height);
            continue;
        }
        {
            // Flow_column refuses to work while the form is being created, so the flag is lowered
            // for this one call.
            Byte_scope not_creating(creating, 0);
            Layout_column(h);
        }
        const Ref<C_Control> last = layout_cursor;
        if (!last.Is_null() && !last->Is_separator()) {
            const St_rect r = last->Bounds();
            // The content ends 8 points below the last control placed. A bottom edge at 140 gives
            // 148; with a bottom column of 30 the value is 178 and the client height is set to
            // 182.
            need = std::max(need, r.y + r.height + 8);
        } else {
            need = std::max(need, top + 4);
        }
    }
    const double value = need + bottoms;
    if (value <= 0) return;
    const double outer = Height();
    Set_client_size(2, Client_width(), value + 4);
    // If the outer height is the same as before the client size was set, the outer size is set
    // directly, with 20 points added instead of 4.
    if (Height() == outer) Set_size(2, Width(), value + 20);
}
