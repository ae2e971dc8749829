// The columns and rows of the painted table as plain values, and the column
// arithmetic that needs no window: the column-text grammar, widths, the
// column under an x position, the column edge under the mouse and where a
// cell's text starts. C_Paint_table keeps its model in these records.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/runtime.h"

// One column: header caption, width in points, alignment (0 left, 1 centre, 2 right).
struct St_column__C_Paint_table : Structure_any {
    Str Caption;
    double Width = 0;
    uint8_t Alignment = 0;
};

// One stored row: cell texts by column (may be shorter than the column
// count) and an object the owner attaches; a copied row refers to the same object.
struct St_table_row__C_Paint_table : Structure_any {
    Rec_array<DynAStr> Cells;
    Weak<QX9_object> Data;
};

using Table_columns = DynARec<St_column__C_Paint_table>;

// A column text split into its parts: line i of the text (lines end at CR LF)
// is column i, "caption:spec" or a bare caption; the specs are gathered as
// ",[i]spec" pieces without the leading comma.
struct Column_text_parts {
    DynAStr captions;
    Str specs;
};
Column_text_parts Column_text_split(std::string_view text);

// Applies "width+letters" parts, separated by commas, to the columns in turn;
// "[i]" before a part moves to column i, from which the next parts go on. A
// leading number sets the width, "C" centres, else "R" aligns right; parts
// naming no existing column change nothing.
void Column_specs_apply(Table_columns& columns, std::string_view specs);

// The columns that are painted: all but `hidden` trailing ones (never below 0).
int64_t Painted_column_count(const Table_columns& columns, int64_t hidden);

// Sum of the widths of the first `count` columns (missing ones add 0): the
// left edge of column `count`.
double Columns_width(const Table_columns& columns, int64_t count);

// The first of the first `painted` columns whose right edge lies past x; -1
// when x is beyond them.
int64_t Column_at_x(const Table_columns& columns, int64_t painted, double x);

// Column edges under the pointer, walking the right edges of every column
// (hidden ones too) from `left`. Near: the first edge closer than `limit`
// (the resize cursor). Grabbed: the last edge within `limit` inclusive (the
// edge a header press takes). -1 when none.
int64_t Column_edge_near(const Table_columns& columns, double left, double x, double limit);
int64_t Column_edge_grabbed(const Table_columns& columns, double left, double x, double limit);

// Left edge of a cell text `text_width` wide in a column at x, `width` wide:
// 2 points in from the left, centred or flush right; a centred or right text
// wider than the column starts where a left one would.
double Cell_text_left(double x, double width, double text_width, uint8_t alignment);
