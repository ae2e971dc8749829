/*
 * Reads column texts into captions and widths and answers position questions by summing widths
 * from the left. Column_text_split tags each spec with its line index, so its output can go
 * straight into Column_specs_apply even when some captions carry no spec. Column edges are
 * computed anew on every call; nothing is cached.
 */
#include "draw/table_columns.h"

#include <cmath>

#include "base/text/numbers.h"
#include "base/text/text.h"

Column_text_parts Column_text_split(std::string_view text) {
    Column_text_parts parts;
    DynAStr lines;
    Str_split(lines, text, "\r\n");
    for (int64_t i = 0; i < lines.Count(); ++i) {
        const std::string_view line = lines.Get(i).View();
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            parts.captions.Append(Str(line));
            continue;
        }
        parts.captions.Append(Str(line.substr(0, colon)));
        // The index keeps specs with their captions: the lines "Name:80", "Note", "Size:60R" give
        // "[0]80,[2]60R".
        parts.specs += ",[" + Int_to_text(i) + "]" + Str(line.substr(colon + 1));
    }
    if (!parts.specs.View().empty()) parts.specs = Str(parts.specs.View().substr(1));
    return parts;
}

namespace {

// "[n]rest": n (leading digits, none giving 0) becomes the index and the part
// is what follows the first "]". Without a "]" the part stays as it is.
void Take_index_prefix(Str& part, int64_t& index) {
    const std::string_view p = part.View();
    if (p.empty() || p[0] != '[') return;
    const size_t close = p.find(']');
    // An unclosed bracket leaves the index alone too, so the part applies to the column next in
    // turn.
    if (close == std::string_view::npos) return;
    int64_t n = 0;
    for (size_t k = 1; k < p.size() && p[k] >= '0' && p[k] <= '9'; ++k) {
        // An absurd index names no column; stop growing before it overflows.
        if (n < (int64_t{1} << 40)) n = n * 10 + (p[k] - '0');
    }
    index = n;
    part = Str_trim(p.substr(close + 1));
}

}  // namespace

void Column_specs_apply(Table_columns& columns, std::string_view specs) {
    DynAStr parts;
    Str_split(parts, specs, ",");
    int64_t index = -1;
    for (int64_t i = 0; i < parts.Count(); ++i) {
        // Counts on even past a part that is skipped below. "80,[3]50R,20" addresses columns 0, 3
        // and 4.
        ++index;
        Str part = Str_trim(parts.Get(i).View());
        Take_index_prefix(part, index);
        if (index < 0 || index >= columns.Count()) continue;
        // A copy, so the changes take effect only through the Set at the end of the turn.
        St_column__C_Paint_table column = columns.Get(index);
        const std::string_view p = part.View();
        // A part without a leading digit, such as "R", keeps the column's width.
        if (!p.empty() && p[0] >= '0' && p[0] <= '9') column.Width = Str_to_real(p);
        if (p.find('C') != std::string_view::npos)
            column.Alignment = 1;
        else if (p.find('R') != std::string_view::npos)
            column.Alignment = 2;
        columns.Set(index, column);
    }
}

int64_t Painted_column_count(const Table_columns& columns, int64_t hidden) {
    const int64_t n = columns.Count() - (hidden > 0 ? hidden : 0);
    return n > 0 ? n : 0;
}

double Columns_width(const Table_columns& columns, int64_t count) {
    double sum = 0;
    for (int64_t i = 0; i < count && i < columns.Count(); ++i) sum += columns.Get(i).Width;
    return sum;
}

int64_t Column_at_x(const Table_columns& columns, int64_t painted, double x) {
    double right = 0;
    for (int64_t i = 0; i < painted && i < columns.Count(); ++i) {
        right += columns.Get(i).Width;
        // A position exactly on an edge belongs to the next column: with widths 50 and 30, x 50
        // gives column 1 and x 80 gives -1. Columns of zero width are passed over.
        if (right > x) return i;
    }
    return -1;
}

int64_t Column_edge_near(const Table_columns& columns, double left, double x, double limit) {
    double edge = left;
    for (int64_t i = 0; i < columns.Count(); ++i) {
        edge += columns.Get(i).Width;
        if (std::fabs(edge - x) < limit) return i;
    }
    return -1;
}

int64_t Column_edge_grabbed(const Table_columns& columns, double left, double x, double limit) {
    int64_t found = -1;
    double edge = left;
    for (int64_t i = 0; i < columns.Count(); ++i) {
        edge += columns.Get(i).Width;
        // Letting later edges overwrite the result makes a column shrunk to zero reachable: with
        // widths 50 and 0 both edges lie at 50, and column 1 is taken, so it can be widened again.
        if (std::fabs(edge - x) <= limit) found = i;
    }
    return found;
}

double Cell_text_left(double x, double width, double text_width, uint8_t alignment) {
    double left = x;
    if (alignment == 1)
        left = x + (width - text_width) / 2;
    else if (alignment == 2)
        left = x + width - text_width - 2;
    if (left < x) left = x;
    return left + 2;
}
