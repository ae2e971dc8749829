// Which layout column a separator resizes, chosen from its neighbours in the
// form's column order, and the size a drag gives it: no window needed.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/runtime.h"

// Column alignments of the form's layout.
enum : int64_t { COLUMN_CENTER = 0, COLUMN_LEFT = 1, COLUMN_RIGHT = 2, COLUMN_TOP = 3, COLUMN_BOTTOM = 4 };

struct Separator_column_entry {
    Str name;
    int64_t kind = COLUMN_CENTER;
};

// The neighbour to resize ("" for none). A fill (centre) neighbour gives way
// to a docked one; of two docked ones, one docked across the separator's own
// direction is dropped, and of two that still remain, the leading one is kept.
Str Separator_drag_column(const std::vector<Separator_column_entry>& columns, const Str& own_column);

// The column's size after the cursor moved from `start_cursor` to `cursor`
// along the drag: it grows with the move when it lies before the separator
// and shrinks otherwise; never below 1.
double Separator_dragged_size(double start_size, double start_cursor, double cursor, bool column_before);

// The cursor coordinate limited so the separator (grabbed `grab` into it)
// stays inside the form's span [form_start, form_start + form_size].
double Separator_clamped_cursor(double cursor, double grab, double form_start, double form_size,
                                double separator_size);
