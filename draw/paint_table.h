// C_Paint_table: the owner-drawn table, a header line of column captions over
// a scrolling list of rows, each a list of cell texts. Rows are stored in the
// table or, with Virtual_rows, asked from the owning form each time a row is
// painted (C_Form::On_paint_table, reading Paint_state.Painted_row and
// filling Row_texts). Line 0 is the header line when First_row_header is set,
// so data row r is line r + 1 of the line list below it.
//
// The model lives in paint_table.cpp, the painting in paint_table_paint.cpp,
// mouse and keys in paint_table_input.cpp; the arithmetic that needs no window
// is in table_columns.h and table_selection.h.
#pragma once

#include "draw/paint_lines.h"
#include "draw/table_columns.h"

#include <vector>

KX_DECLARE(C_Paint_table)

// What the table is painting now; the owner's hooks read it.
struct St_paint_state__C_Paint_table : Structure_any {
    uint8_t Paint_pass = 0;        // 1 in the first (background) pass over a row, 0 in the second (text) pass
    int32_t Painted_row = 0;       // row being painted or hinted; -1 for the header line
    int64_t Paint_column = 0;      // column whose cell is being painted
    uint8_t Paint_pass_saved = 0;  // Paint_pass when the current cell began
    uint8_t Fill_cells = 0;        // cell backgrounds and the space after the last column are filled
    Rect Cell_rect;                // the cell being painted: left x, row top, column width, line height
    int64_t Remainder_color = 0;   // fill right of the last column; 0 = the row's fill colour
    int64_t Cycle = 0;             // counts paint cycles, so a hook can tell a new one
};

class C_Paint_table : public C_Paint_lines {
    KX_CLASS(C_Paint_table)
public:
    DynARec<St_table_row__C_Paint_table> Rows;  // stored rows; unused with virtual rows
    uint8_t Virtual_rows = 0;
    Table_columns Columns;
    uint8_t First_row_header = 1;
    int64_t Hidden_columns = 0;  // trailing columns neither painted, found nor counted in the width
    St_paint_state__C_Paint_table Paint_state;
    int64_t Hook_column = 0;     // -1 in the whole-row call, else the column being painted
    DynAStr Row_texts;           // texts of the row being painted or hinted, one per column
    int64_t Emboss_color = Color_value(0xFF000000);
    double Emboss_offset = 0;    // shadow copy of each text; 0 = none
    uint8_t Emboss_twice = 0;    // also a copy at the opposite offset in the fill colour
    int64_t Emboss_strength = 100;  // percent of Emboss_color over the fill in the shadow; below 100 softens it
    int64_t Grid_color = Color_value(0xFF000000);
    uint8_t Grid_lines = 1;
    uint8_t Fade_overflow = 1;
    DynAInt Selected_rows;       // in selection order; the first is the anchor of Shift ranges
    uint8_t Multi_select = 0;
    uint8_t Mouse_selection = 1;
    uint8_t Column_resizing = 1;
    Point Press_point;
    int64_t Press_row = 0;       // -1: the last press was on the header line
    uint8_t Resize_armed = 0;
    int64_t Resize_column = -1;
    uint8_t Drag_select = 0;
    uint8_t Drag_deselect = 0;
    uint8_t Resize_cursor = 0;
    double Last_mouse_y = 0;
    double Last_mouse_x = 0;

    // A table on the form: options "v" vertical bar, "h" horizontal bar, "f" focusable (any case).
    static Ref<C_Paint_table> Create_in_form(const Ref<C_Form>& form, const Str& name, const Str& options);
    void Init() override;
    void Release_fields() override;

    // ---- Columns
    void Set_columns_text(const Str& text);
    void Set_columns(const DynAStr& captions);
    void Set_column_specs(const Str& specs);
    void Add_column(const Str& caption, uint8_t alignment, double width);
    void Set_column_width(double width, int64_t column);
    double Columns_width(int64_t count);
    int64_t Column_at_x(double x);
    void Set_hidden_columns(int64_t count);
    void Set_first_row_header(bool on);
    void Update_layout();

    // ---- Stored rows (ignored with virtual rows, but Cell_text and Clear)
    Str Cell_text(int64_t column, int64_t row);
    void Set_cell_text(const Str& text, int64_t column, int64_t row);
    void Insert_row(const Str& text, int64_t index);
    // Cells joined by CR LF; a negative index appends.
    void Insert_row_text(const Str& text, int64_t index);
    void Add_row_text(const Str& text) { Insert_row_text(text, -1); }
    void Delete_row(int64_t index);

    // ---- Virtual rows
    void Set_virtual_rows(bool on) { Virtual_rows = on; }
    void Set_row_count(int64_t count);

    // ---- Rows and lines
    void Go_to_row(bool flag, int64_t row);
    int64_t Row_at_y(double y);

    // ---- Selection
    bool Is_row_selected(int64_t row) { return Selected_rows.Contains(row); }
    void Set_row_selected(bool on, int64_t row);
    void Set_multi_select(bool on);
    void Clear_selection();

    // ---- C_Control slots
    Str Item(int64_t column, int64_t row) override;  // null-safe
    int64_t Item_count() override;
    void Clear() override;
    void Mouse_move_hook() override;
    void Mouse_down_hook() override;
    void Mouse_up_hook() override;
    void Double_click_hook() override;

    // ---- Line list and paint box overrides
    void Paint_cycle() override;
    void Set_line_count(int64_t n) override;
    int64_t Visible_line_count() override;
    int64_t Line_at_y(double y) override;
    int64_t Current_line() override;
    void Set_current_line(int64_t row) override;
    double Current_line_y() override;
    void Key_down(const St_key_info__C_Form& key) override;

    // ---- Painting steps (paint_table_paint.cpp)
    void Call_row_hook(int64_t column);
    void Paint_row(bool first_pass, double y);
    void Paint_cell(bool first_pass, int64_t column, double y, double x);
    void Paint_fade(double y, int64_t column, double x);

    // ---- Mouse steps (paint_table_input.cpp)
    void Drag_to(double x, double y);

private:
    void Paint_header();
    void Paint_rows();
    void Paint_text(const Str& text, double x, double y, double width, uint8_t alignment);
    // The space right of the last column is filled once per run of rows of
    // one colour, after the rows: a fill per row made each row a large fill.
    void Note_remainder(double x, double width, double y);
    void Fill_remainders();
    void Resize_cursor_follow(double x, int64_t row);
    // Back to idle between presses: no column follows the mouse, no drag selects.
    void End_drag();
    void Bring_row_into_view(int64_t row);
    // Where column 0 starts in control coordinates: minus the horizontal scroll offset.
    double Scroll_left() { return -Visible_rect().x; }
    // Set once per paint cycle: the horizontal scroll offset and the visible width.
    double paint_left_ = 0;
    double paint_width_ = 0;
    double pixel_ = 1;  // one pixel in points
    struct Remainder_band {
        double x, y, height;
        int64_t color;
        Rect clip;
    };
    std::vector<Remainder_band> remainders_;  // this cycle's, top to bottom
};
