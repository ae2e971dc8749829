// The table's painting: the header line, then every row meeting the dirty
// rectangle in two passes (backgrounds, then texts), each cell meeting the
// visible width with the owner's hooks around it.
#include <algorithm>
#include <cmath>

#include "draw/bitmap.h"
#include "draw/paint_table.h"
#include "gui/form.h"

namespace {

// The canvas state a hook may change for one cell, put back after it.
struct Cell_canvas_state {
    // Pen style, pen width and clip are not part of this state. Paint_row saves the clip around
    // the cell by itself, and the code that changes pen style or width puts those back where it
    // does so.
    int64_t fill_style, fill_color, pen_color;
    Str font_name;
    double font_size;
    uint8_t bold, italic;
    explicit Cell_canvas_state(C_Canvas& c)
        : fill_style(c.Fill_style), fill_color(c.Fill_color), pen_color(c.Pen_color), font_name(c.Font->Name),
          font_size(c.Font->Size), bold(c.Font->Bold), italic(c.Font->Italic) {}
    // The font values are written into whatever font object the canvas holds at this moment; the
    // object itself is not saved.
    void Restore(C_Canvas& c) const {
        c.Fill_style = fill_style;
        c.Fill_color = fill_color;
        c.Pen_color = pen_color;
        c.Font->Name = font_name;
        c.Font->Size = font_size;
        c.Font->Bold = bold;
        c.Font->Italic = italic;
    }
};

// The cast keeps the low 32 bits and the top byte is then forced to FF, so 0x00123456 goes into
// Color_value as 0xFF123456.
int64_t Opaque(int64_t color) { return Color_value(static_cast<uint32_t>(color) | 0xFF000000u); }

}  // namespace

// The order matters: the base cycle runs first, then the geometry members are set that the row
// code reads, then the background is wiped, and header and rows are painted over it. The remainder
// bands come last, because they are collected while the rows are painted.
void C_Paint_table::Paint_cycle() {
    KX_NULL_RETURN();
    C_Paint_lines::Paint_cycle();
    ++Paint_state.Cycle;
    Ref<C_Canvas> cv = Canvas;
    Ref<C_Form> f = form.Lock();
    if (cv.Is_null() || f.Is_null()) return;
    const Rect visible = Visible_rect();
    // Scrolling right moves the columns left: with the view at x 30 this is -30, so column 0
    // starts 30 points before the visible edge.
    paint_left_ = -visible.x;
    paint_width_ = visible.width;
    pixel_ = Pixels_to_points(1);

    cv->Reset_origin();
    // A repaint of the window alone (Refresh) shows the bitmap as it is:
    // painting the header again would wipe what the owner drew over it.
    const Rect dirty = Dirty_rect();
    if (dirty.width <= 0 || dirty.height <= 0) return;
    const bool own_colors = f->colors_set != 0;
    // A table whose control colour was never set paints on the window colour.
    cv->Fill_color = own_colors ? f->background_color : (Back_color_set ? Back_color : System_color(WINDOW));
    const int64_t pen = cv->Pen_color;
    // The rectangle is outlined with the pen, so the pen takes the fill colour for this one call
    // to leave no frame.
    cv->Pen_color = cv->Fill_color;
    cv->Rectangle(Dirty_rect());
    cv->Pen_color = pen;

    cv->Pen_color = own_colors ? Color_value(0xFFFFFFFF) : System_color(WINDOW_TEXT);
    const Str style = Font_style();
    cv->Font->Name = Font_name();
    cv->Font->Size = Font_size();
    // The style is a set of capital letters: "BI" gives bold and italic, while a small "b" is not
    // recognised.
    cv->Font->Bold = style.View().find('B') != std::string_view::npos;
    cv->Font->Italic = style.View().find('I') != std::string_view::npos;

    remainders_.clear();
    // The header occupies y from 0 to one line height. With a height of 12, a dirty area starting
    // at 11 repaints it and one starting at 12 leaves it alone.
    if (First_row_header && dirty.y < Line_height()) Paint_header();
    Paint_rows();
    Fill_remainders();
}

// The header goes through the same Paint_row as the data: the captions stand in for the row's
// texts, and Painted_row -1 lets a hook tell it from a real row.
void C_Paint_table::Paint_header() {
    Ref<C_Canvas> cv = Canvas;
    const double h = Line_height();
    Paint_state.Painted_row = -1;
    Row_texts.Clear();
    const int64_t painted = Painted_column_count(Columns, Hidden_columns);
    for (int64_t c = 0; c < painted; ++c) Row_texts.Append(Columns.Get(c).Caption);
    // With the fill off, the first pass still runs the hooks, but Paint_cell returns before the
    // background unless a hook turns the fill on. It is on again for the text pass, where it also
    // lets the last column note its remainder.
    Paint_state.Fill_cells = 0;
    Paint_row(true, 0);
    Paint_state.Fill_cells = 1;
    Paint_row(false, 0);

    // This edge stays at the view's left side, while the lines in the loop start at paint_left_
    // and scroll with the columns.
    cv->Line(Point_make(0, 0), Point_make(0, h));
    double x = paint_left_;
    for (int64_t c = 0; c < painted; ++c) {
        const double w = Columns.Get(c).Width;
        cv->Line(Point_make(x, 0), Point_make(x + w, 0));
        cv->Line(Point_make(x, h - 1), Point_make(x + w, h - 1));
        x += w;
    }
}

void C_Paint_table::Paint_rows() {
    Ref<C_Canvas> cv = Canvas;
    Ref<C_Form> f = form.Lock();
    const double h = Line_height();
    const double top = First_row_header ? h : 0;
    const Rect dirty = Dirty_rect();
    const int64_t first = First_visible_line();
    // The loop includes this index, so one row more than the visible count is tried, which covers
    // a row cut off at the bottom. First 5 with 10 visible lines gives rows 5 to 15, limited by
    // the item count.
    const int64_t last = first + Visible_line_count();
    const int64_t count = Item_count();
    const int64_t columns = Columns.Count();
    const bool dark_own = f->colors_set && Color_is_dark(f->foreground_color);
    for (int64_t r = first; r <= last && r < count; ++r) {
        // With first row 5, line height 12 and a header, row 7 lands at 2 * 12 + 12 = 36.
        const double y = static_cast<double>(r - first) * h + top;
        // The comparison is loose by design of its bounds: a row whose bottom just touches the
        // dirty area is painted, and so is one starting less than a pixel below it.
        if (dirty.y > y + h || y >= Rect_bottom(dirty) + pixel_) continue;
        const int32_t saved_row = Paint_state.Painted_row;
        Paint_state.Painted_row = static_cast<int32_t>(r);
        Row_texts.Clear();
        // For virtual rows the list stays empty here and the row hook has to fill it. Paint_row
        // takes its cell count from Row_texts, so a hook that adds nothing gets no cells painted.
        if (!Virtual_rows) {
            // The row's cells are copied once; the hooks may replace them.
            const DynAStr& cells = Rows.Get(r).Cells;
            for (const Str& cell : cells) Row_texts.Append(cell);
            // A short row is padded so that its empty cells still get a background and hooks: 2
            // cells in a table of 5 columns receive 3 empty texts.
            for (int64_t c = cells.Count(); c < columns; ++c) Row_texts.Append(Str());
        }
        const int64_t saved_pen = cv->Pen_color, saved_fill = cv->Fill_color;
        if (Is_row_selected(r)) {
            cv->Fill_color = System_color(HIGHLIGHT);
            cv->Pen_color = System_color(HIGHLIGHT_TEXT);
            if (dark_own) {
                cv->Fill_color = Color_invert_lightness(cv->Fill_color);
                cv->Pen_color = Color_invert_lightness(cv->Pen_color);
            }
            const int64_t pen_style = cv->Pen_style;
            cv->Pen_style = CLEAR_PEN;
            // A selected row gets this call in addition to the one at the start of Paint_row. The
            // highlight colours are already set, so a hook can replace them, and its choice holds
            // for both passes until the saved colours return below.
            Call_row_hook(-1);
            cv->Pen_style = pen_style;
        }
        // Paint_row restores this flag per cell, but not when the row hook itself clears it.
        // Setting it here keeps such a change within one row, where it then applies to both
        // passes.
        Paint_state.Fill_cells = 1;
        Paint_row(true, y);
        Paint_row(false, y);
        cv->Pen_color = saved_pen;
        cv->Fill_color = saved_fill;
        Paint_state.Painted_row = saved_row;
    }
}

// Column -1 announces the whole row; Paint_cell passes 0 for virtual rows. The hook finds the
// table through the form's event_sender, and both values are put back afterwards so that a call
// made inside another event leaves that event's sender intact.
void C_Paint_table::Call_row_hook(int64_t column) {
    KX_NULL_RETURN();
    Ref<C_Form> f = form.Lock();
    if (f.Is_null()) return;
    const int64_t saved_column = Hook_column;
    const Ref<C_Control> saved_sender = f->event_sender;
    Hook_column = column;
    f->event_sender = Ref_of(this);
    f->On_paint_table();
    f->event_sender = saved_sender;
    Hook_column = saved_column;
    const int64_t columns = Columns.Count();
    // A virtual row's hook may append its texts on more than one call for the same row. With 3
    // columns, a second round of 3 makes 6 and is cut back to the first 3.
    if (Row_texts.Count() > columns) Row_texts.Delete_range(columns, Row_texts.Count() - columns);
}

void C_Paint_table::Paint_row(bool first_pass, double y) {
    KX_NULL_RETURN();
    Ref<C_Canvas> cv = Canvas;
    Paint_state.Paint_pass = first_pass;
    if (first_pass) Call_row_hook(-1);
    // Both counts limit the loop, so a cell has a text as well as a visible column. With no texts
    // this is -1 and the loop does not run.
    const int64_t last = std::min(Row_texts.Count(), Painted_column_count(Columns, Hidden_columns)) - 1;
    const double h = Line_height();
    double x = paint_left_;
    for (int64_t c = 0; c <= last; ++c) {
        const double w = Columns.Get(c).Width;
        Hook_column = c;
        const Cell_canvas_state saved(*cv);
        // A hook may turn the pass flag and the cell fill off for its own cell only.
        Paint_state.Paint_pass = first_pass;
        const uint8_t fill_cells = Paint_state.Fill_cells;
        // Cells out of view are skipped together with their hooks, but x still advances. Starting
        // at -30 with widths of 20, cell 0 ends at -10 and is skipped, while cell 1 reaches 10 and
        // is painted.
        if (x + w >= 0 && x <= paint_width_) {
            Paint_state.Cell_rect = Rect_make(x, y, w, h);
            const Rect clip = cv->Clip_rect;
            // The clip keeps long text and the oversized background rectangle out of the
            // neighbouring cells.
            cv->Clip_rect = Paint_state.Cell_rect;
            Paint_cell(first_pass, c, y, x);
            cv->Clip_rect = clip;
        }
        x += w;
        // The separator is drawn in both passes. In the first one the next cell's background
        // starts at the same x and can cover it, so the line from the second pass is the one that
        // stays. It runs one pixel past the row to join the next row's line.
        if (Grid_lines && x >= 0 && x <= paint_width_ + 1) {
            const double pen_width = cv->Pen_width;
            const int64_t pen_style = cv->Pen_style, pen_color = cv->Pen_color;
            cv->Pen_width = 1.0;
            cv->Pen_style = SOLID_PEN;
            cv->Pen_color = Grid_color;
            cv->Line(Point_make(x, y), Point_make(x, y + h + pixel_));
            cv->Pen_width = pen_width;
            cv->Pen_style = pen_style;
            cv->Pen_color = pen_color;
        }
        saved.Restore(*cv);
        Paint_state.Fill_cells = fill_cells;
    }
}

void C_Paint_table::Paint_cell(bool first_pass, int64_t column, double y, double x) {
    KX_NULL_RETURN();
    Ref<C_Canvas> cv = Canvas;
    Paint_state.Paint_column = column;
    Paint_state.Paint_pass_saved = Paint_state.Paint_pass;
    // This call comes once per pass, and not at all when column 0 is scrolled out of view, since
    // Paint_row skips that cell.
    if (Virtual_rows && column == 0) Call_row_hook(0);
    Paint_item_hook();
    // Read after the hooks, so a text they replaced is the one measured and painted.
    const Str text = Row_texts.Get(column);
    const St_column__C_Paint_table& col = Columns.Get(column);
    const double w = col.Width;
    const double h = Line_height();
    if (first_pass) {
        if (!Paint_state.Fill_cells) return;
        const int64_t row = Paint_state.Painted_row;
        const int64_t pen_style = cv->Pen_style, fill_style = cv->Fill_style;
        cv->Pen_style = CLEAR_PEN;
        cv->Fill_style = SOLID_BRUSH;
        // The rectangle reaches one unit beyond the row above and below; the cell clip trims it,
        // leaving no seam at the edges.
        cv->Rectangle(Rect_make(x, y - 1, w, h + 2));
        // The test for row >= 0 keeps the header's -1 from matching a current line of -1.
        if (row >= 0 && row == Current_line() && !Is_row_selected(row)) {
            // The current row that is not selected shows as a hatch over its background.
            const int64_t fill = cv->Fill_color;
            cv->Fill_style = DIAGONAL;
            cv->Fill_color = Color_average(-1, System_color(WINDOW));
            cv->Rectangle(Rect_make(x, y - 1, w, h + 2));
            cv->Fill_color = fill;
        }
        cv->Pen_style = pen_style;
        cv->Fill_style = fill_style;
        // The fade belongs to the background pass, so the text is later drawn over it. A hook that
        // clears Paint_pass drops the fade for its cell and keeps the background.
        if (Fade_overflow && Paint_state.Paint_pass && !text.View().empty() && cv->Text_extent(text).width > w)
            Paint_fade(y, column, x);
        return;
    }
    Paint_text(text, x, y, w, col.Alignment);
    // With 5 columns and 1 hidden, column 3 is the last one painted and the space to its right is
    // noted. This happens in the text pass, so the fill colour is the one in force after this
    // pass's hook.
    if (Paint_state.Fill_cells && column >= Columns.Count() - 1 - Hidden_columns) Note_remainder(x, w, y);
}

void C_Paint_table::Paint_text(const Str& text, double x, double y, double width, uint8_t alignment) {
    if (text.View().empty()) return;
    Ref<C_Canvas> cv = Canvas;
    const Rect extent = cv->Text_extent(text);
    const double left = Cell_text_left(x, width, extent.width, alignment);
    // Centres the text in the line: a height of 12 in a line of 20 starts 4 below the top.
    const double top = y + (Line_height() - extent.height) / 2;
    if (Emboss_offset != 0) {
        const double s = Emboss_offset;
        const int64_t pen = cv->Pen_color;
        // From 100 upward the emboss colour is used as it is; below that it is mixed with the
        // cell's fill, made opaque first. The shifted copies must come before the real text, which
        // covers them.
        cv->Pen_color = Emboss_strength >= 100 ? Emboss_color : Color_mix(Emboss_color, Opaque(cv->Fill_color), Emboss_strength);
        cv->Text_out(Point_make(left + s, top + s), text);
        if (Emboss_twice) {
            cv->Pen_color = cv->Fill_color;
            cv->Text_out(Point_make(left - s, top - s), text);
        }
        cv->Pen_color = pen;
    }
    cv->Text_out(Point_make(left, top), text);
}

void C_Paint_table::Note_remainder(double x, double width, double y) {
    Ref<C_Canvas> cv = Canvas;
    // The space lies outside the cell whose clip is in force: the box's own clip holds there.
    const Rect clip = Clip_rect.width > 0 && Clip_rect.height > 0 ? Clip_rect : Rect_empty();
    // A remainder colour of 0 means none was chosen, and the cell's own fill continues to the
    // right.
    const int64_t color = Paint_state.Remainder_color != 0 ? Paint_state.Remainder_color : cv->Fill_color;
    const double left = x + width, h = Line_height();
    if (!remainders_.empty()) {
        Remainder_band& b = remainders_.back();
        // A row directly below a band with the same edge, colour and clip extends it: a band at y
        // 12 with height 12 and a row at y 24 become one band of height 24. The vertical test has
        // a tolerance because the positions are computed in floating point.
        if (b.x == left && b.color == color && std::fabs(b.y + b.height - y) < 0.001 && b.clip.x == clip.x &&
            b.clip.y == clip.y && b.clip.width == clip.width && b.clip.height == clip.height) {
            b.height += h;
            return;
        }
    }
    remainders_.push_back({left, y, h, color, clip});
}

void C_Paint_table::Fill_remainders() {
    Ref<C_Canvas> cv = Canvas;
    const int64_t pen = cv->Pen_color, fill = cv->Fill_color, pen_style = cv->Pen_style, fill_style = cv->Fill_style;
    const double pen_width = cv->Pen_width;
    const Rect clip = cv->Clip_rect;
    for (const Remainder_band& b : remainders_) {
        // The band is filled under the clip noted with it, and the canvas clip returns before the
        // separator is drawn.
        cv->Clip_rect = b.clip;
        cv->Pen_width = 1.0;
        cv->Pen_style = SOLID_PEN;
        cv->Fill_style = SOLID_BRUSH;
        cv->Fill_color = b.color;
        cv->Pen_color = b.color;
        cv->Rectangle(Rect_make(b.x, b.y, Width() - b.x, b.height));
        // The rows drew the last column's separator before this fill.
        cv->Clip_rect = clip;
        if (Grid_lines && b.x >= 0 && b.x <= paint_width_ + 1) {
            cv->Pen_color = Grid_color;
            cv->Line(Point_make(b.x, b.y), Point_make(b.x, b.y + b.height + pixel_));
        }
    }
    remainders_.clear();
    cv->Pen_color = pen;
    cv->Fill_color = fill;
    cv->Pen_style = pen_style;
    cv->Fill_style = fill_style;
    cv->Pen_width = pen_width;
    cv->Clip_rect = clip;
}

// Six strips of 3 points step left from the cell's right edge, covering 18 points. The first has
// the average of background and grid colour, and after each strip the colour is averaged with the
// background again, so the tint weakens towards the text.
void C_Paint_table::Paint_fade(double y, int64_t column, double x) {
    KX_NULL_RETURN();
    Ref<C_Canvas> cv = Canvas;
    const double w = Columns.Get(column).Width;
    const double h = Line_height();
    const int64_t f0 = cv->Fill_color;
    cv->Fill_color = Color_average(f0, Grid_color);
    for (int i = 1; i <= 6; ++i) {
        const int64_t pen = cv->Pen_color;
        cv->Pen_color = cv->Fill_color;
        cv->Rectangle(Rect_make(x + w - 3 * i, y + pixel_, 3, h - 2 * pixel_));
        cv->Pen_color = pen;
        cv->Fill_color = Opaque(Color_average(f0, cv->Fill_color));
    }
    cv->Fill_color = f0;
}
