/*
 * Chooses the neighbour a separator resizes and turns cursor positions into sizes, using only the
 * values passed in. The size change takes its sign from the side the chosen column lies on, so the
 * choice comes before the arithmetic.
 */
#include "draw/separator_column.h"

namespace {
bool Is_horizontal(int64_t kind) { return kind == COLUMN_LEFT || kind == COLUMN_RIGHT; }
}  // namespace

Str Separator_drag_column(const std::vector<Separator_column_entry>& columns, const Str& own_column) {
    size_t at = 0;
    while (at < columns.size() && !(columns[at].name == own_column)) ++at;
    if (at == columns.size()) return Str();
    // A missing neighbour reads as an unknown name: no name, centre.
    Separator_column_entry leading = at > 0 ? columns[at - 1] : Separator_column_entry();
    Separator_column_entry trailing = at + 1 < columns.size() ? columns[at + 1] : Separator_column_entry();
    const int64_t own = columns[at].kind;
    // For a bar docked right or bottom the next entry takes the leading role and so wins a tie:
    // with A, bar, B all docked right, B is chosen.
    if (own == COLUMN_RIGHT || own == COLUMN_BOTTOM) std::swap(leading, trailing);
    bool keep_leading = !leading.name.Empty(), keep_trailing = !trailing.name.Empty();
    if (trailing.kind != COLUMN_CENTER) {
        if (leading.kind == COLUMN_CENTER) keep_leading = false;
    } else {
        keep_trailing = false;
    }
    if (keep_leading && keep_trailing) {
        if (Is_horizontal(leading.kind) != Is_horizontal(own)) keep_leading = false;
        if (Is_horizontal(trailing.kind) != Is_horizontal(own)) keep_trailing = false;
        if (keep_leading && keep_trailing) keep_trailing = false;
    }
    if (keep_leading) return leading.name;
    if (keep_trailing) return trailing.name;
    return Str();
}

double Separator_dragged_size(double start_size, double start_cursor, double cursor, bool column_before) {
    const double moved = cursor - start_cursor;
    // From size 200, a move from 500 to 530 gives 230 for a column before the bar, 170 for one
    // after it.
    const double size = column_before ? start_size + moved : start_size - moved;
    return size < 1 ? 1 : size;
}

double Separator_clamped_cursor(double cursor, double grab, double form_start, double form_size,
                                double separator_size) {
    double at = cursor - grab;
    if (at > form_start + form_size - separator_size) at = form_start + form_size - separator_size;
    // Tested last, so the form's start wins when the form is smaller than the separator.
    if (at < form_start) at = form_start;
    return at + grab;
}
