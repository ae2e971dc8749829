// The folder view's mouse: presses, moves and releases over the list, the
// filter bar and the status line; the selection they make, drag selection,
// header sorting and column widths; the wheel.
//
// Selection work costs the rows it touches plus one pass over the positions:
// a drag over a folder of 100,000 items never looks an item up in Selected.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/time/date_time.h"
#include "draw/paint_table.h"
#include "panel/directory.h"
#include "panel/shown_selection.h"

namespace {

// A press, move or release arrives as a window point, is shifted into the list's coordinates and
// becomes a row through Hit_test; Visible turns the row into a position in Names, and Selected
// holds such positions, not rows. Mouse_down leaves the gesture's state (Drag_selecting,
// Drag_last_row, Press_on_selection, Pressed_header_column), which Mouse_move acts on and the next
// press sets afresh. Changes to the selection mostly go through Selection_edit, whose removals
// reach Selected when it finishes. Double_click stamps two times that Mouse_up reads to ignore the
// releases that follow it.
constexpr int64_t kLeft = 1, kRight = 2, kMiddle = 3;
// A press that moved no further than this (|dx| + |dy|, points) still sorts by its header.
constexpr double kHeader_click_slack = 8;
// A press on a selected item that moves further sideways picks that item alone.
constexpr double kPick_slack = 4;
// The distance must be less than this on either side: a border at 100 is caught for x above 98 and
// below 102.
constexpr double kColumn_edge_slack = 2;
constexpr double kMin_column_width = 10;
// Mouse_up drops a release that comes sooner than this after a double click, unless it is the
// right button's.
constexpr double kRelease_after_double_click_ms = 50;
constexpr double kLeft_release_after_double_click_ms = 400;

// An empty rectangle (a control or box not shown) holds no point.
bool Inside(const St_rect& r, const St_point& p) {
    // Both edges count as inside, so two boxes that share an edge both hold a point on it and the
    // one tested first gets it.
    return r.width > 0 && r.height > 0 && p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

St_point Minus(const St_point& p, double x, double y) {
    St_point q;
    q.x = p.x - x;
    q.y = p.y - y;
    return q;
}

// The selection as one flag per position, edited in place; Finish writes the
// removals back to Selected in one pass that keeps the order of the rest.
class Selection_edit {
public:
    // Positions in Selected that lie outside Names get no flag. Building the flags costs one byte
    // per name and one pass over Selected.
    explicit Selection_edit(C_Directory& d) : d_(d), on_(static_cast<size_t>(d.Names.Count()), 0) {
        for (int64_t q : d.Selected)
            if (In(q)) on_[static_cast<size_t>(q)] = 1;
    }
    // An early return from a method that edits the selection still writes its removals back here.
    ~Selection_edit() { Finish(); }
    bool Has(int64_t p) const { return In(p) && on_[static_cast<size_t>(p)] != 0; }
    // An addition reaches Selected at once, at its end, so Selected keeps the order in which items
    // were picked. A position already selected, or the -1 of a missing row, changes nothing.
    void Select(int64_t p) {
        if (!In(p) || Has(p)) return;
        on_[static_cast<size_t>(p)] = 1;
        d_.Selected.Append(p);
    }
    // This drops the flag and leaves the entry in Selected until Finish, so until then Selected
    // and its count still include the item. Don't select the same position again before Finish:
    // the old entry is still there and the item would be listed twice.
    void Deselect(int64_t p) {
        if (!Has(p)) return;
        on_[static_cast<size_t>(p)] = 0;
        removed_ = true;
    }
    // Selected is emptied right away, so removals still waiting have nothing left to act on and
    // the mark for them is dropped too.
    void Clear() {
        std::fill(on_.begin(), on_.end(), 0);
        d_.Selected.Clear();
        removed_ = false;
    }
    // Without removals this writes nothing, so an edit used for lookups leaves Selected alone, and
    // the destructor may follow an explicit call.
    void Finish() {
        if (!removed_) return;
        removed_ = false;
        DynAInt kept;
        for (int64_t q : d_.Selected)
            if (Has(q)) kept.Append(q);
        d_.Selected = kept;
    }

private:
    // Callers rely on this test to pass -1 for "no item" without checking it themselves.
    bool In(int64_t p) const { return p >= 0 && p < static_cast<int64_t>(on_.size()); }
    C_Directory& d_;
    std::vector<char> on_;
    bool removed_ = false;
};

}  // namespace

// ---- Hit test and selected rows

C_Directory::Hit C_Directory::Hit_test(const St_point& tp) {
    Hit h;
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return h;
    const double lh = table->Line_height();
    const bool header = table->First_row_header != 0;
    // Measured from the top of the first row, so it is negative over the header; callers use that
    // sign to recognise a header press.
    h.y = header ? tp.y - lh : tp.y;
    h.columns_width = table->Columns_width(table->Columns.Count());
    if (lh <= 0 || h.y < 0) return h;
    int64_t r = table->First_visible_line() + static_cast<int64_t>(std::trunc(h.y / lh));
    if (Compact) {
        // Below a compact column's last row lies no item (not the next column's first).
        const int64_t per_column = Rows_per_column();
        if (r >= per_column) return h;
        double s = 0;
        for (int64_t k = 0; k + 1 < table->Columns.Count(); ++k) {
            const double w = table->Columns.Get(k).Width;
            if (s + w > tp.x) break;
            s += w;
            r += per_column;
        }
    }
    h.row = r < Visible.Count() ? r : -1;
    return h;
}

// Selected is in picking order, so the rows are scanned instead. Selected items that a filter
// hides are not met, and -1 can come back although the selection is not empty.
int64_t C_Directory::First_selected_row() {
    KX_NULL_RETURN(-1);
    if (Selected.Count() == 0) return -1;
    const Selection_edit sel(*this);
    for (int64_t r = 0; r < Visible.Count(); ++r)
        if (sel.Has(Visible.Get(r))) return r;
    return -1;
}

int64_t C_Directory::Last_selected_row() {
    KX_NULL_RETURN(-1);
    if (Selected.Count() == 0) return -1;
    const Selection_edit sel(*this);
    for (int64_t r = Visible.Count() - 1; r >= 0; --r)
        if (sel.Has(Visible.Get(r))) return r;
    return -1;
}

// ---- Press

namespace {

// The preview shown for the last selected item, when it lies under the point
// (none for an item a filter hides: its preview is not drawn).
Ref<C_Preview> Preview_under(C_Directory& d, const St_point& tp) {
    const int64_t last = Last_shown_selected(d);
    if (last < 0) return Ref<C_Preview>();
    const Ref<C_Preview> p = d.Window_cached_preview(C_Directory::In_folder(d.Path, d.Names.Get(last)));
    if (p.Is_null() || !Inside(p->Rect, tp)) return Ref<C_Preview>();
    return p;
}

// A window point in the list's coordinates.
St_point In_list(const Ref<C_Paint_table>& table, const St_point& at) {
    const St_rect b = table->Bounds();
    return Minus(at, b.x, b.y);
}

St_point In_preview(const Ref<C_Preview>& p, const St_point& tp) { return Minus(tp, p->Rect.x, p->Rect.y); }

}  // namespace

void C_Directory::Mouse_down(const St_point& at, int64_t button) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Keys_held = Window_mouse_keys();
    const Mouse_keys k = Keys_held;
    Pressed_button = button;
    User_scrolled = false;
    // Taken before the press changes anything: a drag with ctrl toggles items against this state,
    // not against the current one.
    Selected_before_drag = Selected.Copy();
    if (Inside(Window_filters_bounds(), at)) {
        Filter_bar_mouse_down(at);
        Drag_selecting = false;
        Pressed_button = 0;
        return;
    }
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    const St_point tp = In_list(table, at);
    const Hit h = Hit_test(tp);
    const int64_t r = h.row, item = r >= 0 ? Visible.Get(r) : -1;
    const double W = h.columns_width;
    Press_on_selection = false;
    bool select = true;
    // A plain left press on one of several selected items takes just that item out: with 3, 7 and
    // 9 selected, a press on 7 leaves 3 and 9. Press_on_selection then tells the later moves that
    // the rest may still have to go. The edit ends with this block, so Selected is up to date for
    // the code below.
    if (button == kLeft && tp.x < W && !k.ctrl && !k.shift && !k.alt && Selected.Count() >= 2 && item >= 0) {
        Selection_edit sel(*this);
        if (sel.Has(item)) {
            sel.Deselect(item);
            Press_on_selection = true;
            select = false;
        }
    }
    if (!Press_on_selection) Select_after_refresh(DynAStr());
    const bool in_list = tp.x >= 0 && tp.y >= 0 && tp.x < table->Client_width() && tp.y < table->Client_height();
    // The header row lies inside this area too, so a header press also sets the flag; Mouse_move
    // checks Pressed_header_column before it selects rows.
    if (button == kLeft && in_list) {
        Drag_selecting = true;
        Drag_last_row = r;
    }
    Press_point = tp;
    Pressed_header_column = -1;
    // With columns 100 and 50 wide, x = 100 falls in column 1 and x = 200 gives 2, the column
    // count.
    if (h.y < 0 && tp.y >= 0) {
        // Right of the last column counts as one more column.
        int64_t c = 0;
        double left = 0;
        const int64_t n = table->Columns.Count();
        while (c < n && tp.x >= left + table->Columns.Get(c).Width) left += table->Columns.Get(c++).Width;
        Pressed_header_column = c;
    } else {
        // This edit stays open while Select_on_press makes its own. Being const it can record no
        // removal, so its destructor does not overwrite what the other one wrote.
        const Selection_edit sel(*this);
        // A right press on a selected item keeps the whole selection, so the menu shown at the
        // release finds it unchanged.
        if (button == kRight && sel.Has(item)) {
            select = false;
        } else if (Press_open_with_button(tp, at, W)) {
            return;
        }
        if (const Ref<C_Preview> p = Preview_under(*this, tp); !p.Is_null()) {
            p->Mouse_down(In_preview(p, tp), button);
            return;
        }
        if (select && !Select_on_press(tp, at, h, button)) return;
    }
    if (!Inside(Window_status_bounds(), at) && Window_above_status_row(at)) {
        Window_sync_attributes();
        Window_invalidate_soon();
        return;
    }
    Status_line_menu(at);
}

// A press on one of the open-with bar's buttons runs it; true when one did.
bool C_Directory::Press_open_with_button(const St_point& tp, const St_point& at, double W) {
    // The button rectangles are relative to where the bar was drawn: the list for the side bar,
    // the status line otherwise. The point is therefore moved to the status line's origin in the
    // second case.
    const int64_t count = Open_with_button_count();
    if (count == 0) return false;
    St_point q = tp;
    const Ref<C_Paint_table> table = Table.Lock();
    if (Has_room_for_side_bar()) {
        if (!(W <= tp.x && W > 0)) return false;
    } else {
        if (!(tp.y > table->Client_height())) return false;
        const St_rect s = Window_status_bounds();
        q = Minus(at, s.x, s.y);
    }
    for (int64_t i = 0; i < count; ++i) {
        if (!Inside(Open_with_button_rect(i), q)) continue;
        // The press ends here, before the button's action runs, so later moves don't go on
        // selecting rows.
        Drag_selecting = false;
        Pressed_button = 0;
        Run_open_with_button(i);
        return true;
    }
    return false;
}

// The selection a press makes; false when the press ends there.
bool C_Directory::Select_on_press(const St_point& tp, const St_point& at, const Hit& h, int64_t button) {
    const Mouse_keys k = Keys_held;
    const int64_t r = h.row;
    const double W = h.columns_width;
    const Ref<C_Paint_table> table = Table.Lock();
    // A press on empty space inside the list keeps the selection and starts no drag. A right press
    // goes on with item -1, which in the plain case below clears the selection and adds nothing.
    if ((r < 0 || (r == 0 && h.y < 0)) && button != kRight && tp.y < table->Client_height()) {
        Drag_selecting = false;
        Pressed_button = 0;
        return false;
    }
    const int64_t item = r >= 0 ? Visible.Get(r) : -1;
    Selection_edit sel(*this);
    if (k.ctrl && tp.x <= W) {
        if (sel.Has(item))
            sel.Deselect(item);
        else
            sel.Select(item);
    } else if (k.shift && tp.x <= W) {
        if (r < 0) return true;
        // The clicked row is compared with the first and last selected rows. With rows 3 to 6
        // selected, shift on 1 adds 1 and 2, on 9 adds 7 to 9, and on 4 removes 5 and 6. Gaps
        // between the ends are not filled.
        int64_t a = First_selected_row(), b = Last_selected_row();
        // With no selected row shown, this empty range just before r makes the second case below
        // add row r alone.
        if (a < 0) a = r, b = r - 1;
        if (r < a) {
            for (int64_t i = r; i < a; ++i) sel.Select(Visible.Get(i));
        } else if (b < r) {
            for (int64_t i = b + 1; i <= r; ++i) sel.Select(Visible.Get(i));
        } else {
            for (int64_t i = r + 1; i <= b; ++i) sel.Deselect(Visible.Get(i));
        }
        // Written back now rather than at the end of the method, so that the next call already
        // finds the removals in Selected.
        sel.Finish();
        Window_sync_attributes();
    } else if (!k.alt && Window_above_status_row(at)) {
        // A press in the side area that hit no button or preview leaves the selection as it is.
        if (tp.x > W && Has_room_for_side_bar()) {
            Drag_selecting = false;
            Pressed_button = 0;
            return false;
        }
        if (!k.ctrl) sel.Clear();
        sel.Select(item);
    }
    return true;
}

// A press on the status line or below it: the panel menu, or near the
// window's right edge the recent messages.
void C_Directory::Status_line_menu(const St_point& at) {
    // In a window 1000 wide, x = 800 still opens the panel menu and 801 the messages.
    if (at.x <= 0.8 * Window_width())
        Show_menu(Panel_menu_text());
    else
        Show_menu(Last_messages_menu_text());
}

// ---- Move

void C_Directory::Mouse_move(const St_point& at) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Keys_held = Window_mouse_keys();
    // A move event that reports the same point again does not count as movement, so the time stays
    // that of the last real one.
    if (at.x != Last_mouse_point.x || at.y != Last_mouse_point.y) {
        Last_mouse_move_time = Date_time_now();
        Last_mouse_point = at;
    }
    const St_rect bar = Window_filters_bounds();
    Filter_bar_mouse = Minus(at, bar.x, bar.y);
    if (bar.width < Filter_bar_width) Window_repaint(Str("FILTERS"));
    // A filter drag keeps getting moves after the pointer has left the bar.
    if (Filter_dragging || Inside(bar, at)) Filter_bar_mouse_move(at);
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    const St_point tp = In_list(table, at);
    const Hit h = Hit_test(tp);
    const int64_t r = h.row;
    const double W = h.columns_width;
    // The paste marker over a single selected folder follows the clipboard.
    if (Selected.Count() == 1 && Is_folder_name(Names.Get(Selected.Get(0)).View()) &&
        Clipboard_has_files_other_than(Path))
        table->Invalidate();
    if (const Ref<C_Preview> p = Preview_under(*this, tp); !p.Is_null()) {
        p->Mouse_move(In_preview(p, tp), Pressed_button);
        return;
    }
    // The new selection is the item now under the pointer, or nothing where there is no row. The
    // flag is cleared first, so this happens once per press and the drag then adds rows to it.
    if (Press_on_selection && Drag_selecting && std::abs(Press_point.x - tp.x) > kPick_slack) {
        Press_on_selection = false;
        Selected.Clear();
        if (r >= 0) Selected.Append(Visible.Get(r));
        if (!Delete_window_shown && Selected.Count() > 0)
            Window_preview_for(In_folder(Path, Names.Get(Selected.Get(Selected.Count() - 1))),
                               Preview_rect);
    }
    if (r != Hover_row && tp.x <= W) {
        Hover_row = r;
        table->Invalidate();
    }
    if (Pressed_header_column < 0 && Drag_selecting) {
        // Moves within one row cost no selection work, and points right of the columns don't
        // extend the drag.
        if (r >= 0 && r != Drag_last_row && tp.x <= W) {
            Drag_rows(r);
            Window_sync_attributes();
            // Set after Drag_rows, which reads the old value as the start of its range.
            Drag_last_row = r;
            Window_invalidate_soon();
        }
        return;
    }
    if (Pressed_header_column >= 0 && table->First_row_header) Resize_column_to(tp.x, r);
}

// Every row from the last one the drag reached to `r` (both included).
void C_Directory::Drag_rows(int64_t r) {
    const Mouse_keys k = Keys_held;
    // The last row can be -1 or lie past a list that has become shorter. The caller passes a valid
    // r, so Visible is not empty and the clamp's bounds are in order.
    const int64_t from = std::clamp<int64_t>(Drag_last_row, 0, Visible.Count() - 1);
    // A fast move from row 2 to row 9 also covers the rows in between, which sent no move of their
    // own.
    const int64_t lo = std::min(from, r), hi = std::max(from, r);
    Selection_edit sel(*this);
    std::vector<char> before;
    if (k.ctrl && !k.shift) {
        before.assign(static_cast<size_t>(Names.Count()), 0);
        for (int64_t q : Selected_before_drag)
            if (q >= 0 && q < Names.Count()) before[static_cast<size_t>(q)] = 1;
    }
    for (int64_t i = lo; i <= hi; ++i) {
        const int64_t item = Visible.Get(i);
        if (k.shift) {
            sel.Select(item);
        } else if (k.ctrl) {
            // The outcome depends on the state before the press, so an item crossed several times
            // ends up the same as one crossed once.
            if (before[static_cast<size_t>(item)])
                sel.Deselect(item);
            else
                sel.Select(item);
        } else if (k.alt) {
            sel.Deselect(item);
        } else if (!sel.Has(item)) {
            // The drag began on a selected item and now meets an unselected row, so the old
            // selection gives way to a new one. Resetting the flag keeps the next row from
            // clearing what this one added.
            if (Press_on_selection) {
                sel.Clear();
                Press_on_selection = false;
            }
            sel.Select(item);
        }
    }
}

// A header press that reaches a column border drags it.
void C_Directory::Resize_column_to(double x, int64_t r) {
    const Ref<C_Paint_table> table = Table.Lock();
    const int64_t n = table->Columns.Count();
    // The border is looked for until one is found, and while the pointer is on no row. After that
    // the column stays fixed until the release, even when the pointer strays over the rows.
    if (Resized_column < 0 && r == -1) {
        double left = 0;
        for (int64_t i = 0; i < n; ++i) {
            const double right = left + table->Columns.Get(i).Width;
            // A border belongs to the column on its left: with widths 100 and 50, x = 101 gives
            // column 0 and x = 149 gives column 1.
            if (i >= 1 && std::abs(left - x) < kColumn_edge_slack) {
                Resized_column = i - 1;
                break;
            }
            if (std::abs(right - x) < kColumn_edge_slack) {
                Resized_column = i;
                break;
            }
            left = right;
        }
    }
    if (Resized_column < 0 || Resized_column >= n) return;
    const double left = table->Columns_width(Resized_column);
    // For a column starting at 100, x = 105 gives the minimum of 10, not 5. The table's width is
    // applied last and wins if it is smaller still.
    const double width = std::min(std::max(kMin_column_width, x - left), table->Client_width());
    table->Set_column_width(width, Resized_column);
    Setup_columns();
    Window_invalidate_soon();
}

// ---- Release

void C_Directory::Mouse_up(const St_point& at, int64_t button) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Keys_held = Window_mouse_keys();
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    // Done ahead of the returns below, so a button drawn as pressed is released even when the rest
    // of the event is ignored.
    if (Pressed_open_with >= 0) {
        Pressed_open_with = -1;
        table->Invalidate();
    }
    const Date_time now = Date_time_now();
    const double since_double = Date_time_diff_ms(now, Last_double_click);
    if (!(since_double >= kRelease_after_double_click_ms || button == kRight)) return;
    // A release without a button number still counts while a filter is being dragged.
    if (!(button > 0 || Filter_dragging)) return;
    Drag_selecting = false;
    Pressed_button = 0;
    const St_point tp = In_list(table, at);
    if (Release_on_process_box(tp, button, now)) return;
    const Hit h = Hit_test(tp);
    if (button == kRight && tp.x > h.columns_width && tp.y > 0) {
        Show_menu(Preview_menu_text());
        return;
    }
    if (const Ref<C_Preview> p = Preview_under(*this, tp); !p.Is_null()) {
        p->Mouse_up(In_preview(p, tp), button);
        return;
    }
    Filter_dragging = false;
    if (Inside(Window_filters_bounds(), at)) {
        Filter_bar_click(at, button);
        return;
    }
    Select_after_refresh(DynAStr());
    Menu_row = h.row;
    if (button == kMiddle && h.row >= 0) {
        Open_item_at(h.row, true);
        Build_open_with_bar(Ref<C_Canvas>(), Point_make(0, 0), false, true);
        return;
    }
    // A right release after a header press goes on to Header_release, where it sorts instead of
    // opening the item menu.
    if (button == kRight && Pressed_header_column < 0) {
        Show_item_menu(false);
        return;
    }
    Header_release(button, tp);
}

// The waited, queued and offered programs' boxes; true when the release was theirs.
bool C_Directory::Release_on_process_box(const St_point& tp, int64_t button, Date_time now) {
    const Ref<C_Process_queue> q = Window_process_queue(false);
    const bool waited = !q.Is_null() && !q->Waited_process.Program.Empty();
    const bool queued = !q.Is_null() && !q->Queued_process.Program.Empty();
    const bool offered = !Launch_offer.Program.Empty();
    // The waited program's box answers to whichever button was released; the other two boxes tell
    // left from right.
    if (waited && Inside(q->Waited_process.Box, tp)) {
        Show_menu(Waited_process_menu_text());
        return true;
    }
    const St_rect qb = queued ? q->Queued_process.Box : St_rect();
    const bool on_queued = queued && qb.x + qb.width > 1 && Inside(qb, tp);
    if (button == kRight && on_queued) {
        Show_menu(Queued_process_menu_text());
        return true;
    }
    const bool on_offer = offered && Inside(Launch_offer.Box, tp);
    if (button == kRight && on_offer) {
        Show_menu(Launch_offer_menu_text());
        return true;
    }
    if (button != kLeft) return false;
    // Returning true here swallows a left release anywhere in the list, not just on a box, so the
    // end of a double click neither launches a program nor sorts.
    if (Date_time_diff_ms(now, Last_double_click_hit) < kLeft_release_after_double_click_ms) return true;
    if (on_offer) {
        Do_command(Str("QUEUE_PROCESS"));
        // The queue is fetched again because there may have been none before the command. The
        // program is launched at once unless another was being waited for; then it stays queued.
        const Ref<C_Process_queue> after = Window_process_queue(false);
        if (!waited && !after.Is_null() && !after->Queued_process.Program.Empty()) Do_command(Str("LAUNCH_QUEUED"));
        return true;
    }
    if (on_queued) {
        Do_command(Str("LAUNCH_QUEUED"));
        return true;
    }
    return false;
}

// A release after a header press sorts by that column (the right button
// also makes the order the default and shows the list's end); one after a
// column drag keeps the widths.
void C_Directory::Header_release(int64_t button, const St_point& tp) {
    if (button == kLeft) Drag_selecting = false;
    const Ref<C_Paint_table> table = Table.Lock();
    // The two distances are added: 5 across and 4 down make 9, too far to sort.
    const double moved = std::abs(tp.x - Press_point.x) + std::abs(tp.y - Press_point.y);
    if (table->First_row_header && Pressed_header_column >= 0 && moved < kHeader_click_slack &&
        Resized_column < 0) {
        static constexpr uint8_t kOrders[] = {BY_NAME, BY_EXT, BY_SIZE, BY_DATE};
        // Columns without an order of their own, and the space right of the last one, sort by
        // name.
        uint8_t order = BY_NAME;
        if (Pressed_header_column < 4)
            order = kOrders[Pressed_header_column];
        else if (Pressed_header_column == 4 && Has_description_file())
            order = BY_DESCR;
        // A new order starts ascending; a release on the column already sorted by turns the
        // direction round.
        if (order != Get_sort_order()) {
            Set_sort_order(order);
            Set_sort_descending(false);
        } else {
            Set_sort_descending(!Get_sort_descending());
        }
        Keep_end_in_view = false;
        if (button == kRight) {
            Keep_end_in_view = true;
            Window_keep_default_sort(order, Get_sort_descending());
            // With 100 rows in a column and 30 lines visible this gives 69. A list shorter than
            // the window gives a negative number, which is raised to 0 below.
            const int64_t bottom = Rows_per_column() - table->Visible_line_count() - 1;
            Scroll_to_top_row(false, Get_sort_descending() ? 0 : std::max<int64_t>(0, bottom));
            Select_after_refresh(DynAStr());
        }
        Window_invalidate_soon();
    }
    // Tested before the resets below, which forget that a column was dragged.
    if (Resized_column >= 0) Window_save_settings();
    Pressed_header_column = -1;
    Resized_column = -1;
}

bool C_Directory::Has_description_file() {
    KX_NULL_RETURN(false);
    // Where reading the file could hold the window, there is no such order.
    if (C_Cached_dir::Is_network_path(Path)) return false;
    // The listing knows the folder's names: the folder is not asked again.
    const std::string own = "description." + Options.Language.Text();
    for (const Str& name : Names)
        if (name.View() == "descript.ion" || (!Options.Language.Empty() && name.View() == own)) return true;
    return false;
}

// ---- Double click, wheel, scrolling

bool C_Directory::Double_click(const St_point& at) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    // Stamped before the table is checked, so the release is recognised as part of a double click
    // even when this method returns early.
    Last_double_click = Date_time_now();
    Pressed_button = 0;
    Drag_selecting = false;
    Select_after_refresh(DynAStr());
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return false;
    const St_point tp = In_list(table, at);
    const Hit h = Hit_test(tp);
    // A second stamp, made once the table is known to exist; Release_on_process_box measures its
    // longer wait from it.
    Last_double_click_hit = Date_time_now();
    if (const Ref<C_Preview> p = Preview_under(*this, tp); !p.Is_null()) {
        p->Double_click(In_preview(p, tp), kLeft);
        return false;
    }
    return h.row >= 0 && Open_item_at(h.row, false);
}

void C_Directory::Mouse_wheel(double delta) {
    KX_NULL_RETURN();
    const double v = delta * -0.5;
    User_scrolled = true;
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    if (Window_mouse_in_status()) {
        Wheel_to_selection(v);
        return;
    }
    // A delta of 1 gives v = -0.5 and scrolls 6 lines up. A delta of 0.1 truncates to 0 lines and
    // is raised to a single one, so small wheel steps still move the list.
    int64_t n = static_cast<int64_t>(std::trunc(v * 12));
    if (n == 0) n = v > 0 ? 1 : -1;
    Window_scroll_table_by(n);
    table->Set_current_line(table->First_visible_line());
    Setup_columns();
}

// Over the status line the wheel brings the last (or first) selected item
// into view, or the list's end.
void C_Directory::Wheel_to_selection(double v) {
    const Ref<C_Paint_table> table = Table.Lock();
    int64_t q = -1;
    // This compares positions in Names, not rows: the highest position when v is positive,
    // otherwise the lowest.
    for (int64_t s : Selected)
        if (q < 0 || (v > 0 ? s > q : s < q)) q = s;
    int64_t p = -1;
    if (q >= 0)
        for (int64_t r = 0; r < Visible.Count() && p < 0; ++r)
            if (Visible.Get(r) == q) p = r;
    // Nothing is selected, or a filter hides the chosen item: the list's last or first row is used
    // instead.
    if (p < 0) {
        if (Visible.Count() == 0) return;
        p = v >= 0 ? Visible.Count() - 1 : 0;
    }
    const int64_t per_column = std::max<int64_t>(1, Rows_per_column());
    const int64_t line = Compact ? p % per_column : p;
    const int64_t first = table->First_visible_line();
    const int64_t shown = table->Visible_line_count();
    int64_t top = -1;
    if (first > line)
        top = line;
    else if (line >= first + shown)
        top = std::max<int64_t>(0, line - shown + 1);
    if (top < 0) return;
    Scroll_to_top_row(false, top);
    table->Set_current_line(line);
    Pending_top_row = -1;
}

void C_Directory::Scrolled() {
    KX_NULL_RETURN();
    const Ref<C_Paint_table> table = Table.Lock();
    // Scrolling is ignored while the window's editor is a different table from this list's.
    if (table.Is_null() || Window_editor().Get() != table.Get()) return;
    const int64_t per_column = std::max<int64_t>(1, Rows_per_column());
    table->Set_current_line(table->First_visible_line() % per_column);
}
