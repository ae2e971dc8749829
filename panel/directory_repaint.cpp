// Which lines a refresh tick repaints. A tick that took in names used to
// repaint the whole list, so a folder that fills for seconds was painted
// again at every tick though the lines on screen rarely change. Each line's
// content is summed up in a signature (the items it shows with what is drawn
// of them) when it is painted, and the tick repaints the lines whose
// signature differs now; anything around the lines that moved (scroll,
// columns, options, the day that "today" names) repaints them all.
#include <string_view>
#include <vector>

#include "panel/directory.h"

struct C_Directory::Painted_lines {
    int64_t cycle = -1;              // the table's paint cycle last seen
    uint64_t frame = 0;              // the frame the signatures belong to
    std::vector<uint64_t> lines;     // by line from the first visible; 0: not known
};

namespace {

// FNV-1a, fed field by field.
class Signature {
public:
    void Add(std::string_view bytes) {
        Add_raw(bytes.data(), bytes.size());
        Add_raw("\0", 1);  // "ab" + "c" differs from "a" + "bc"
    }
    template <typename T>
    void Add(const T& value) {
        Add_raw(&value, sizeof value);
    }
    // Never 0, which stands for a line not known.
    uint64_t Value() const { return h_ | 1; }

private:
    void Add_raw(const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 1099511628211ull;
    }
    uint64_t h_ = 1469598103934665603ull;
};

// What a line beyond the last row shows: the table's background.
constexpr uint64_t kNo_row = 2;

}  // namespace

C_Directory::Painted_lines& C_Directory::Lines_memo() {
    if (!painted_lines_) painted_lines_ = std::make_shared<Painted_lines>();
    return *painted_lines_;
}

uint64_t C_Directory::Frame_signature() {
    const Ref<C_Paint_table> table = Table.Lock();
    Signature s;
    const Rect visible = table->Visible_rect();
    s.Add(visible.x), s.Add(visible.y), s.Add(visible.width), s.Add(visible.height);
    s.Add(table->Line_height());
    s.Add(table->First_row_header);
    s.Add(table->Hidden_columns);
    s.Add(table->Columns.Count());
    for (int64_t c = 0; c < table->Columns.Count(); ++c) s.Add(table->Columns.Get(c).Width);
    s.Add(Compact), s.Add(Compact ? Compact_column_count : 0), s.Add(Compact ? Rows_per_column() : 0);
    // The empty folder's text (nothing yet, "no items" or why it can't be
    // read) is taller than a line: a change of it repaints the whole list.
    s.Add(Names.Count() == 0);
    if (Names.Count() == 0) {
        s.Add(Listing_complete);
        s.Add(Cached.Is_null() ? std::string_view() : Cached->Listing_error.View());
    }
    s.Add(Path.View());
    const Panel_options& o = Options;
    s.Add(o.Scale), s.Add(o.Dark_theme), s.Add(o.Grayscale_fore), s.Add(o.Grayscale_back), s.Add(o.Dir_color);
    s.Add(o.Dir_bold), s.Add(o.All_bold), s.Add(o.Highlight_percents), s.Add(o.Cursor_in_window);
    s.Add(o.Dir_mark.View()), s.Add(o.Font_name.View()), s.Add(o.Unfinished_extensions.View());
    s.Add(o.Left_button_down), s.Add(o.Right_button_down);
    // "today" and "yesterday" move with the day.
    s.Add(Date_time_date_part(Date_time_now()).value);
    return s.Value();
}

uint64_t C_Directory::Line_signature(int64_t line) {
    const Ref<C_Paint_table> table = Table.Lock();
    const int64_t per_column = Rows_per_column();
    const int64_t columns = Compact ? Compact_column_count : 1;
    if (Names.Count() == 0) return line == 0 ? 3 : kNo_row;
    if (line < 0 || line >= (Compact ? per_column : Visible.Count())) return kNo_row;
    Signature s;
    s.Add(line == table->Current_line());
    s.Add(line == Hover_row);
    const bool few_selected = Selected.Count() <= 16;
    const std::vector<uint32_t>* flags = few_selected ? nullptr : &Selection_flags();
    for (int64_t k = 0; k < columns; ++k) {
        const int64_t row = line + k * per_column;
        if (row >= Visible.Count()) {
            s.Add(int64_t{-1});
            continue;
        }
        const int64_t p = Visible.Get(row);
        s.Add(p);
        s.Add(Names.Get(p).View());
        const File_info_rec& item = Items.Get(p);
        s.Add(item.attributes), s.Add(item.size), s.Add(item.modified.value);
        const bool selected = few_selected ? Selected.Contains(p)
                                           : p >= 0 && p < static_cast<int64_t>(flags->size()) &&
                                                 (*flags)[static_cast<size_t>(p)] != 0;
        s.Add(selected);
        s.Add(row == Hover_row);
    }
    return s.Value();
}

// Called for every line the table paints (from the row hook).
void C_Directory::Note_painted_line(int64_t line) {
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null() || line < 0) return;
    Painted_lines& m = Lines_memo();
    const int64_t first = table->First_visible_line();
    if (m.cycle != table->Paint_state.Cycle) {
        m.cycle = table->Paint_state.Cycle;
        const uint64_t frame = Frame_signature();
        if (frame != m.frame) {
            m.frame = frame;
            m.lines.assign(static_cast<size_t>(table->Visible_line_count() + 1), 0);
        }
    }
    const int64_t at = line - first;
    if (at < 0 || at >= static_cast<int64_t>(m.lines.size())) return;
    m.lines[static_cast<size_t>(at)] = Line_signature(line);
}

// The end of a refresh tick: the lines whose content differs from what they
// show are repainted, each as its band of the table.
void C_Directory::Repaint_changed_lines() {
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    Painted_lines& m = Lines_memo();
    const uint64_t frame = Frame_signature();
    const int64_t shown = table->Visible_line_count() + 1;  // the rows a paint draws
    if (frame != m.frame || static_cast<int64_t>(m.lines.size()) != shown) {
        Window_repaint(Str("EDITOR"));
        // The coming paint fills the signatures in again.
        m.frame = frame;
        m.lines.assign(static_cast<size_t>(shown), 0);
        return;
    }
    const int64_t first = table->First_visible_line();
    const double h = table->Line_height();
    const double top = table->First_row_header ? h : 0;
    const double width = table->Visible_rect().width;
    for (int64_t at = 0; at < shown; ++at) {
        const uint64_t now = Line_signature(first + at);
        if (now == m.lines[static_cast<size_t>(at)]) continue;
        // Expected from now on: a line that the paint leaves blank is not asked again.
        m.lines[static_cast<size_t>(at)] = now;
        table->Invalidate_rect(Rect_make(0, top + static_cast<double>(at) * h, width, h));
    }
}
