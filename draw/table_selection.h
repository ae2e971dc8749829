// Selection and row arithmetic of the painted table, without a window. A
// selection is a list of row indexes in the order they were selected; its
// first element is the anchor of keyboard range selection. The table applies
// these to its Selected_rows and does the repainting and the select events.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/runtime.h"

// Selects or deselects one row; answers whether the selection changed.
// Selecting in single mode leaves exactly that row; a negative row is never
// added. Deselecting removes every occurrence.
bool Selection_set(DynAInt& selection, bool on, int64_t row, bool multi);

// Multi-selection switched off: only the anchor stays. Answers whether anything went.
bool Selection_keep_anchor(DynAInt& selection);

// A row inserted at `index`: selected rows at or after it move down by one.
void Selection_row_inserted(DynAInt& selection, int64_t index);
// A row deleted at `index`: it leaves the selection, rows after it move up by one.
void Selection_row_deleted(DynAInt& selection, int64_t index);

// Rebuilds the selection as `from`, `from` ± 1, ..., `to` (the anchor stays first).
void Selection_range(DynAInt& selection, int64_t from, int64_t to);

// Selection after a key moved the current row to `row`; `before` is the
// selection as it was before the move (its first element the anchor). Shift
// selects from the anchor to the row, Ctrl toggles the row, neither leaves the
// row alone; Shift and Ctrl count only with an anchor.
void Selection_after_key(DynAInt& selection, const DynAInt& before, int64_t row, bool shift, bool ctrl);

// What a left press on a row does to the selection.
enum class Press_drag : uint8_t { none, select, deselect };
struct Press_result {
    bool handled = true;  // false: a Shift press on the last selected row does nothing
    Press_drag drag = Press_drag::none;
};
Press_result Selection_press(DynAInt& selection, int64_t row, bool multi, bool shift, bool ctrl);

// A drag selecting or deselecting passes over `row`; answers whether the selection changed.
bool Selection_drag_over(DynAInt& selection, int64_t row, bool multi, Press_drag drag);

// The row a navigation key moves to from the current row `current` with
// `count` rows and `visible` rows on screen; no value for other keys.
std::optional<int64_t> Table_key_row(int64_t key, int64_t current, int64_t count, int64_t visible);

// The first visible row that brings `row` into view from `first`, showing
// `visible` whole rows: above the view it scrolls to one row before it; below
// it, so the row is the last whole one.
int64_t Table_first_row_for(int64_t first, int64_t row, int64_t visible);

// The row at y (control coordinates) with lines `line_height` high and the
// first visible row `first`; -1 on a header line.
int64_t Table_row_at_y(double y, double line_height, int64_t first, bool header);
