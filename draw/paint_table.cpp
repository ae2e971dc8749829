// The table's model: creation, columns, stored and virtual rows, the mapping
// between rows and lines, and the selection.
#include "draw/paint_table.h"

#include "base/text/text.h"
#include "draw/table_selection.h"
#include "gui/form.h"

KX_DEFINE(C_Paint_table)

// ---- Creation

Ref<C_Paint_table> C_Paint_table::Create_in_form(const Ref<C_Form>& form, const Str& name, const Str& options) {
    const Str lower = Str_lower(options.View());
    const auto has = [&](char letter) { return lower.View().find(letter) != std::string_view::npos; };
    Ref<C_Paint_table> table = New_control<C_Paint_table>(form, name, [&](C_Paint_table& t) {
        t.Vertical_bar = has('v');
        t.Horizontal_bar = has('h');
        t.Focusable = has('f');
        t.Options = lower;
    });
    // The header line is the only line until rows come.
    table->Set_line_count(0);
    table->Bitmap_width_margin = 20;
    table->Bitmap_height_margin = 20;
    return table;
}

void C_Paint_table::Init() {
    KX_NULL_RETURN();
    // The base goes first, so the height of 12 set below replaces whatever it leaves.
    C_Paint_lines::Init();
    // Make's own call comes before the form and the native panel: the height alone.
    if (native_handle.Is_none())
        Scroll_step = 12;
    else
        Set_line_height(12);
}

void C_Paint_table::Release_fields() {
    // The table's own DynA fields are freed before the base releases its fields; a new field of
    // that kind belongs in this list too.
    DynA_free(Rows);
    DynA_free(Columns);
    DynA_free(Row_texts);
    DynA_free(Selected_rows);
    C_Paint_lines::Release_fields();
}

// ---- Columns

void C_Paint_table::Set_columns_text(const Str& text) {
    KX_NULL_RETURN();
    const Column_text_parts parts = Column_text_split(text);
    // Captions come before specs: Set_columns rebuilds every column at width 50, which would wipe
    // out specs applied earlier.
    Set_columns(parts.captions);
    if (parts.specs.View().empty()) return;
    Set_column_specs(parts.specs);
    Update_layout();  // the content follows the widths just given
}

void C_Paint_table::Set_columns(const DynAStr& captions) {
    KX_NULL_RETURN();
    Columns.Clear();
    for (const Str& caption : captions) {
        St_column__C_Paint_table column;
        column.Caption = caption;
        column.Width = 50;
        Columns.Append(column);
    }
    // Update_layout repaints nothing without columns or while Keep_picture is set, so new captions
    // ask for their own repaint.
    if (First_row_header) Invalidate();
    Update_layout();
}

void C_Paint_table::Set_column_specs(const Str& specs) {
    KX_NULL_RETURN();
    // Changes the columns but not the content width; Set_columns_text calls Update_layout after it
    // for that reason.
    Column_specs_apply(Columns, specs);
}

void C_Paint_table::Add_column(const Str& caption, uint8_t alignment, double width) {
    KX_NULL_RETURN();
    St_column__C_Paint_table column;
    column.Caption = caption;
    column.Alignment = alignment;
    column.Width = width;
    Columns.Append(column);
    Update_layout();
}

void C_Paint_table::Set_column_width(double width, int64_t column) {
    KX_NULL_RETURN();
    if (column < 0 || column >= Columns.Count()) return;
    // c is a local record, so the new width takes effect only when Set writes it back.
    St_column__C_Paint_table c = Columns.Get(column);
    if (c.Width == width) return;
    c.Width = width;
    Columns.Set(column, c);
    Update_layout();
    Invalidate();
}

// The leading :: is needed: a plain Columns_width would find this one-argument member and not
// compile.
double C_Paint_table::Columns_width(int64_t count) { return ::Columns_width(Columns, count); }

int64_t C_Paint_table::Column_at_x(double x) {
    return ::Column_at_x(Columns, Painted_column_count(Columns, Hidden_columns), x);
}

void C_Paint_table::Set_hidden_columns(int64_t count) {
    KX_NULL_RETURN();
    Hidden_columns = count < 0 ? 0 : count;
    Invalidate();
}

void C_Paint_table::Set_first_row_header(bool on) {
    KX_NULL_RETURN();
    if (static_cast<bool>(First_row_header) == on) return;
    First_row_header = on;
    Invalidate();
}

void C_Paint_table::Update_layout() {
    KX_NULL_RETURN();
    // Without columns the previous lines width stays in force.
    if (Columns.Count() == 0) return;
    // Widths of 50, 80 and 60 with one hidden column give 130, which the line list then uses as
    // its content width.
    Set_lines_width(::Columns_width(Columns, Painted_column_count(Columns, Hidden_columns)));
}

// ---- Stored rows

Str C_Paint_table::Cell_text(int64_t column, int64_t row) { return Rows.Get(row).Cells.Get(column); }

void C_Paint_table::Set_cell_text(const Str& text, int64_t column, int64_t row) {
    KX_NULL_RETURN();
    if (Virtual_rows) return;
    // A table without columns gets a blank one of width 0, so that column 0 passes the range test
    // below.
    if (Columns.Count() == 0) Add_column(Str(), 0, 0);
    // Writing to the row just past the end creates it: with 3 rows, row 3 is added, while row 5
    // fails the range test and stores nothing.
    if (row == Item_count()) {
        Rows.Append(St_table_row__C_Paint_table());
        Set_line_count(Rows.Count());  // the new row scrolls into reach like an inserted one
    }
    if (column >= 0 && column < Columns.Count() && row >= 0 && row < Rows.Count()) {
        // The row is changed in a local record and written back. Missing cells are filled with
        // empty texts first, so writing column 3 of a one-cell row leaves four cells.
        St_table_row__C_Paint_table r = Rows.Get(row);
        while (r.Cells.Count() <= column) r.Cells.Append(Str());
        r.Cells.Set(column, text);
        Rows.Set(row, r);
    }
    Invalidate();
}

void C_Paint_table::Insert_row(const Str& text, int64_t index) {
    KX_NULL_RETURN();
    // An index equal to the row count is allowed and appends.
    if (Virtual_rows || index < 0 || index > Rows.Count()) return;
    St_table_row__C_Paint_table r;
    r.Cells.Append(text);
    Rows.Insert(index, r);
    Set_line_count(Rows.Count());
    // Selected_rows holds row indexes, so it has to be told of the insertion to stay matched to
    // the same rows.
    Selection_row_inserted(Selected_rows, index);
}

void C_Paint_table::Insert_row_text(const Str& text, int64_t index) {
    KX_NULL_RETURN();
    if (Virtual_rows) return;
    // The end is resolved to a real index here because the cell loop below needs the same row
    // again.
    if (index < 0) index = Item_count();
    // An empty text is still one row with one empty cell.
    DynAStr parts;
    DynAStr_split_append(parts, text, "\r\n");
    Insert_row(parts.Get(0), index);
    // The row exists by now, so these calls fill its other cells. "A", "B", "C" go to columns 0, 1
    // and 2; with only two columns "C" is dropped, since Set_cell_text ignores a column out of
    // range.
    for (int64_t i = 1; i < parts.Count(); ++i) Set_cell_text(parts.Get(i), i, index);
}

void C_Paint_table::Delete_row(int64_t index) {
    KX_NULL_RETURN();
    if (Virtual_rows || index < 0 || index >= Rows.Count()) return;
    Rows.Delete_range(index, 1);
    Set_line_count(Rows.Count());
    Invalidate();
    // As with insertion, the stored indexes must follow the rows that moved up.
    Selection_row_deleted(Selected_rows, index);
}

// ---- Virtual rows

void C_Paint_table::Set_row_count(int64_t count) {
    KX_NULL_RETURN();
    Set_line_count(count);
    // Handles a shrinking list: if the view still starts at 500 when the count becomes 10, row 9
    // is asked for, and Set_first_visible_line may lower that further. A count of 0 asks for -1,
    // which ends at offset 0.
    if (First_visible_line() >= count - 1) Set_first_visible_line(count - 1);
}

// ---- Rows and lines

Str C_Paint_table::Item(int64_t column, int64_t row) { return Cell_text(column, row); }  // null-safe

int64_t C_Paint_table::Item_count() {
    KX_NULL_RETURN(0);
    if (!Virtual_rows) return Rows.Count();
    const int64_t lines = Line_count();
    // Virtual rows are not stored, so their number comes from the line count: 11 lines with a
    // header are 10 rows.
    return First_row_header && lines > 0 ? lines - 1 : lines;
}

void C_Paint_table::Clear() {
    KX_NULL_RETURN();
    Rows.Clear();
    Clear_selection();
    Invalidate();
}

void C_Paint_table::Set_line_count(int64_t n) {
    KX_NULL_RETURN();
    // Callers count in rows, the line list in lines: 10 rows under a header become 11 lines.
    C_Paint_lines::Set_line_count(First_row_header ? n + 1 : n);
    Update_layout();
}

int64_t C_Paint_table::Visible_line_count() {
    KX_NULL_RETURN(0);
    if (Line_height() <= 0) return 0;
    // The header takes one of the lines that fit, so 8 lines leave 7 rows.
    const int64_t n = C_Paint_lines::Visible_line_count();
    return First_row_header ? n - 1 : n;
}

int64_t C_Paint_table::Line_at_y(double y) {
    KX_NULL_RETURN(0);
    return Row_at_y(y);
}

int64_t C_Paint_table::Current_line() {
    KX_NULL_RETURN(-1);
    const int64_t line = C_Paint_lines::Current_line();
    // A new list has no current line (-1), which is no current row either.
    if (!First_row_header) return line;
    return line > 0 ? line - 1 : -1;
}

void C_Paint_table::Set_current_line(int64_t row) {
    KX_NULL_RETURN();
    // Setting the same row again raises no event and leaves the selection alone.
    if (row == Current_line()) return;
    Invalidate();
    if (!First_row_header) {
        C_Paint_lines::Set_current_line(row);
        return;
    }
    C_Paint_lines::Set_current_line(row + 1);
    // A row that is already selected keeps the whole selection; another row replaces it. Callers
    // that work out their own selection, such as the mouse press and Key_down, save the rows
    // before this call and rebuild them after it.
    if (!Is_row_selected(row)) {
        Selected_rows.Clear();
        if (row >= 0) Selected_rows.Append(row);
    }
}

void C_Paint_table::Go_to_row(bool /*flag*/, int64_t row) {
    KX_NULL_RETURN();
    if (row == Current_line()) return;
    Invalidate();
    // Changes the current row without scrolling to it.
    Set_current_line(row);
}

double C_Paint_table::Current_line_y() {
    KX_NULL_RETURN(0);
    // The painted top of the current row: rows are counted from the first
    // visible line, and the header line sits above them.
    const double top = First_row_header ? Line_height() : 0;
    // With lines of 12, current row 4 and first row 2 under a header, the top is 2 x 12 + 12 = 36.
    return static_cast<double>(Current_line() - First_visible_line()) * Line_height() + top;
}

int64_t C_Paint_table::Row_at_y(double y) {
    KX_NULL_RETURN(0);
    return Table_row_at_y(y, Line_height(), First_visible_line(), First_row_header != 0);
}

// ---- Selection

void C_Paint_table::Set_row_selected(bool on, int64_t row) {
    KX_NULL_RETURN();
    if (!Selection_set(Selected_rows, on, row, Multi_select != 0)) return;
    const int64_t first = First_visible_line();
    // The upper bound is inclusive, so a row cut off at the bottom is repainted too: first row 10
    // with 5 visible covers rows 10 to 15.
    if (first <= row && row <= first + Visible_line_count()) Invalidate();
}

void C_Paint_table::Set_multi_select(bool on) {
    KX_NULL_RETURN();
    Multi_select = on;
    if (!on && Selection_keep_anchor(Selected_rows)) Invalidate();
}

void C_Paint_table::Clear_selection() {
    KX_NULL_RETURN();
    // Cleared here because Set_current_line returns at once when there is no current row, and
    // without a header it never touches the selection.
    Selected_rows.Clear();
    Set_current_line(-1);
}
