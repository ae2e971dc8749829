/*
 * Edits a list of selected row indexes in place and computes row movement and scrolling for a
 * table. The order of the list carries meaning: keyboard ranges start from its first entry, Shift
 * presses from its last. Presses and drags go through Selection_set in multi mode, which refuses
 * duplicates, and a press returns the action that a following drag repeats through
 * Selection_drag_over. The row functions at the end hold no state and work on indexes alone.
 */
#include "draw/table_selection.h"

#include <cmath>

namespace {

bool Is_only(const DynAInt& selection, int64_t row) { return selection.Count() == 1 && selection.Get(0) == row; }

void Remove_all(DynAInt& selection, int64_t row) {
    // Walks backwards so that a deletion does not shift entries still to be visited.
    for (int64_t i = selection.Count() - 1; i >= 0; --i)
        if (selection.Get(i) == row) selection.Delete_range(i, 1);
}

}  // namespace

bool Selection_set(DynAInt& selection, bool on, int64_t row, bool multi) {
    const bool selected = selection.Contains(row);
    if (!on) {
        if (!selected) return false;
        Remove_all(selection, row);
        return true;
    }
    if (multi) {
        // Appending at the end keeps the anchor first and makes this row the last selected one.
        if (selected || row < 0) return false;
        selection.Append(row);
        return true;
    }
    // Single mode keeps at most the one row, also when others were written in directly.
    if (row < 0 ? selection.Count() == 0 : Is_only(selection, row)) return false;
    // In single mode a negative row means no selection, so the list just ends up empty.
    selection.Clear();
    if (row >= 0) selection.Append(row);
    return true;
}

bool Selection_keep_anchor(DynAInt& selection) {
    if (selection.Count() <= 1) return false;
    selection.Delete_range(1, selection.Count() - 1);
    return true;
}

// The new row itself is not selected: an insertion at 3 turns 2, 3, 5 into 2, 4, 6.
void Selection_row_inserted(DynAInt& selection, int64_t index) {
    for (int64_t i = 0; i < selection.Count(); ++i)
        if (selection.Get(i) >= index) selection.Set(i, selection.Get(i) + 1);
}

// A deletion at 3 turns 2, 3, 5 into 2, 4. The walk runs backwards because entries disappear on
// the way.
void Selection_row_deleted(DynAInt& selection, int64_t index) {
    for (int64_t i = selection.Count() - 1; i >= 0; --i) {
        const int64_t s = selection.Get(i);
        if (s == index)
            selection.Delete_range(i, 1);
        else if (s > index)
            selection.Set(i, s - 1);
    }
}

void Selection_range(DynAInt& selection, int64_t from, int64_t to) {
    selection.Clear();
    const int64_t step = from <= to ? 1 : -1;
    for (int64_t r = from;; r += step) {
        // Appending before the end test includes both ends and gives one entry when they are
        // equal. From 5 to 3 the list is 5, 4, 3.
        selection.Append(r);
        if (r == to) break;
    }
}

void Selection_after_key(DynAInt& selection, const DynAInt& before, int64_t row, bool shift, bool ctrl) {
    const int64_t anchor = before.Count() > 0 ? before.Get(0) : -1;
    // Shift is tested before Ctrl, so it wins when both are held.
    if (anchor >= 0 && shift) {
        Selection_range(selection, anchor, row);
        return;
    }
    // `before` is still read after this, so it must not be the list being cleared.
    selection.Clear();
    if (anchor >= 0 && ctrl) {
        for (const int64_t s : before) selection.Append(s);
        // With 4 and 6 selected, Ctrl on 6 leaves 4, and on 7 gives 4, 6, 7. Toggling the anchor
        // off makes the next entry the anchor.
        if (selection.Contains(row))
            Remove_all(selection, row);
        else
            selection.Append(row);
        return;
    }
    if (row >= 0) selection.Append(row);
}

Press_result Selection_press(DynAInt& selection, int64_t row, bool multi, bool shift, bool ctrl) {
    Press_result result;
    if (multi && ctrl && !shift) {
        const bool was = selection.Contains(row);
        Selection_set(selection, !was, row, true);
        // The drag repeats what the press did, so rows passed over do not flicker between states.
        result.drag = was ? Press_drag::deselect : Press_drag::select;
        return result;
    }
    // Single mode comes here whatever keys are held, and so does Ctrl with Shift in multi mode.
    if (!multi || !shift || ctrl) {
        selection.Clear();
        selection.Append(row);
        result.drag = Press_drag::select;
        return result;
    }
    // Shift in multi mode extends from the last selected row towards the pressed one.
    if (selection.Count() == 0) {
        selection.Append(row);
        return result;
    }
    const int64_t last = selection.Get(selection.Count() - 1);
    if (row == last) {
        result.handled = false;
        return result;
    }
    const int64_t step = row > last ? 1 : -1;
    // Starts after the last selected row: with 2 and 5 selected, a press on 8 gives 2, 5, 6, 7, 8.
    // Rows already selected keep their place. The drag action stays none, so moving on adds
    // nothing.
    for (int64_t r = last + step;; r += step) {
        Selection_set(selection, true, r, true);
        if (r == row) break;
    }
    return result;
}

bool Selection_drag_over(DynAInt& selection, int64_t row, bool multi, Press_drag drag) {
    if (drag == Press_drag::deselect) return Selection_set(selection, false, row, multi);
    if (drag != Press_drag::select) return false;
    return Selection_set(selection, true, row, multi);
}

std::optional<int64_t> Table_key_row(int64_t key, int64_t current, int64_t count, int64_t visible) {
    switch (key) {
        case 33: return current - visible > 0 ? current - visible : 0;                  // Page Up
        // Pages count from the current row: from 10 with 8 visible of 15 rows, Page Down gives 14
        // and Page Up 2.
        case 34: return current + visible < count - 1 ? current + visible : count - 1;  // Page Down
        case 35: return count - 1;                                                       // End
        case 36: return 0;                                                               // Home
        case 38: return current > 0 ? current - 1 : 0;                                   // Up
        case 40:                                                                         // Down
            // A negative current row means none yet, so Down enters at the first row.
            if (current < 0) return 0;
            return current < count - 1 ? current + 1 : current;
        default: return std::nullopt;
    }
}

int64_t Table_first_row_for(int64_t first, int64_t row, int64_t visible) {
    int64_t target = first;
    if (first > row)
        target = row - 1;
    else if (first + visible <= row)
        target = row - visible + 1;
    return target > 0 ? target : 0;
}

int64_t Table_row_at_y(double y, double line_height, int64_t first, bool header) {
    const auto n = static_cast<int64_t>(std::trunc(y / line_height));
    if (!header) return n + first;
    return n == 0 ? -1 : n + first - 1;
}
