// The table driven by synthetic input: keys with Shift and Ctrl, presses,
// drags over rows, header edges dragged and the resize cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/native/testing/synthetic_input.h"
#include "tests/draw/table_form.h"

namespace {

// Sends synthetic keys and mouse events to a table on a real form, then reads back its selection,
// current row, scroll position and column widths. The fixture gives every test the same 40 rows
// and three columns, and Key and Mouse send their events through the form's native handle to the
// table's. Row_y turns a row number into a y position from the current scroll, so click positions
// stay right after scrolling. Tests that count select events zero the form's counter after their
// own setup, because the setup moves fire events too.
constexpr int kDown = 40, kUp = 38, kEnd = 35;

// Copies the rows in stored order, so the comparisons below also check the order in which rows
// were selected.
std::vector<int64_t> Selection(const Ref<C_Paint_table>& t) {
    std::vector<int64_t> v;
    for (const int64_t r : t->Selected_rows) v.push_back(r);
    return v;
}

class Table_input : public ::testing::Test {
protected:
    void SetUp() override {
        screen = Make<C_Screen>();
        form = Make_table_form(screen, "VF", 300, 144);  // twelve whole lines
        t = form->table;
        // Puts the column edges at 100, 160 and 240 points; the header tests aim at these
        // positions.
        t->Set_columns_text("Name:100\r\nSize:60R\r\nDate:80");
        // Forty rows and the header make 41 lines against twelve on screen, so End has to scroll.
        for (int i = 0; i < 40; ++i) t->Add_row_text(Str("row " + std::to_string(i) + "\r\n1\r\n2"));
        form->Focus_control(t);
        form->Process_messages();
    }
    void TearDown() override {
        // The form goes before the screen it was made on. The last call is static because no form
        // is left to pump through.
        Ref_dispose_now(form);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    void Key(int vk, int modifiers = 0) { Input_type(form->native_handle, t->native_handle, vk, Str(), modifiers); }
    // The middle of a row on screen.
    double Row_y(int64_t row) { return (row - t->First_visible_line() + 1.5) * t->Line_height(); }
    void Mouse(int kind, double x, double y, int modifiers = 0) {
        Input_mouse(form->native_handle, t->native_handle, kind, x, y, 1, false, modifiers);
    }
    void Click_row(int64_t row, int modifiers = 0) {
        Mouse(kInput_down, 20, Row_y(row), modifiers);
        Mouse(kInput_up, 20, Row_y(row), modifiers);
    }
    Ref<C_Screen> screen;
    Ref<Table_form> form;
    Ref<C_Paint_table> t;
};

TEST_F(Table_input, Shift_keys_select_from_the_anchor_and_ctrl_keys_toggle) {
    t->Set_multi_select(true);
    // Sets the anchor. Three Shift+Down steps reach row 8; four Shift+Up steps then cross the
    // anchor to row 4, which leaves 5 first and 4 after it.
    t->Go_to_row(true, 5);
    ASSERT_EQ(Selection(t), (std::vector<int64_t>{5}));
    for (int i = 0; i < 3; ++i) Key(kDown, kInput_shift);
    EXPECT_EQ(Selection(t), (std::vector<int64_t>{5, 6, 7, 8}));
    for (int i = 0; i < 4; ++i) Key(kUp, kInput_shift);
    EXPECT_EQ(Selection(t), (std::vector<int64_t>{5, 4}));
    EXPECT_EQ(t->Current_line(), 4);

    Key(kDown, kInput_ctrl);  // onto 5, selected: off
    EXPECT_EQ(Selection(t), (std::vector<int64_t>{4}));
    Key(kDown, kInput_ctrl);  // onto 6: on
    EXPECT_EQ(Selection(t), (std::vector<int64_t>{4, 6}));
    // A plain key drops the whole selection, toggled rows included, and selects the row it lands
    // on.
    Key(kDown);
    EXPECT_EQ(Selection(t), (std::vector<int64_t>{7}));
}

TEST_F(Table_input, A_key_move_fires_the_select_event_twice) {
    t->Go_to_row(true, 2);
    form->selects = 0;
    Key(kDown);
    EXPECT_EQ(form->selects, 2);
    EXPECT_EQ(t->Current_line(), 3);
}

TEST_F(Table_input, A_key_move_keeps_the_current_row_wholly_in_view) {
    Key(kEnd);
    EXPECT_EQ(t->Current_line(), 39);
    const double visible_height = t->Paint_area_size("V");
    EXPECT_LE(t->Current_line_y() + t->Line_height(), visible_height + 0.01);
    EXPECT_GE(t->Current_line_y(), t->Line_height());  // below the header
    // Thirty-nine steps up from row 39 end exactly at row 0 and must scroll the view back to the
    // top.
    for (int i = 0; i < 39; ++i) Key(kUp);
    EXPECT_EQ(t->Current_line(), 0);
    EXPECT_EQ(t->First_visible_line(), 0);
}

TEST_F(Table_input, Shift_click_extends_from_the_last_selected_row) {
    t->Set_multi_select(true);
    Click_row(5);
    form->selects = 0;
    Click_row(9, kInput_shift);
    EXPECT_EQ(Selection(t), (std::vector<int64_t>{5, 6, 7, 8, 9}));
    EXPECT_EQ(t->Current_line(), 9);
    EXPECT_EQ(form->selects, 2);  // the current row changed, then the selection settled
}

TEST_F(Table_input, A_ctrl_press_on_a_selected_row_deselects_the_rows_dragged_over) {
    t->Set_multi_select(true);
    Click_row(2);
    Click_row(3, kInput_ctrl);
    Click_row(5, kInput_ctrl);
    ASSERT_EQ(Selection(t), (std::vector<int64_t>{2, 3, 5}));
    // The press on selected row 3 decides the mode for the whole drag: 3 and 5 go off, while 4 and
    // 6, which were off, stay off.
    Mouse(kInput_down, 20, Row_y(3), kInput_ctrl);
    for (int64_t r = 4; r <= 6; ++r) Mouse(kInput_move, 20, Row_y(r), kInput_ctrl);
    Mouse(kInput_up, 20, Row_y(6), kInput_ctrl);
    EXPECT_EQ(Selection(t), (std::vector<int64_t>{2}));
}

TEST_F(Table_input, A_fast_drag_selects_every_row_passed) {
    t->Set_multi_select(true);
    Mouse(kInput_down, 20, Row_y(1));
    // One move jumps from row 1 to row 8, so the table itself has to fill in the rows between.
    Mouse(kInput_move, 20, Row_y(8));
    Mouse(kInput_up, 20, Row_y(8));
    EXPECT_EQ(Selection(t), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(t->Drag_select);
}

TEST_F(Table_input, A_header_edge_dragged_resizes_its_column_never_below_0) {
    Mouse(kInput_down, 101, 6);
    Mouse(kInput_move, 151, 6);
    Mouse(kInput_up, 151, 6);
    // The width follows the pointer: 151, not the old 100 plus the 50 points dragged, which the
    // tolerance of 0.8 would reject.
    EXPECT_NEAR(t->Columns.Get(0).Width, 151, 0.8);
    EXPECT_EQ(t->Resize_column, -1);
    EXPECT_NEAR(t->Content_width, t->Columns_width(3), 1e-9);

    const double edge = t->Columns_width(2);  // the right edge of column 1
    Mouse(kInput_down, edge, 6);
    // Column 1 runs from about 151 to 211, so the pointer ends near 111, left of the column's own
    // start. The width stops at 0 and column 0 keeps its size.
    Mouse(kInput_move, edge - 100, 6);
    Mouse(kInput_up, edge - 100, 6);
    EXPECT_EQ(t->Columns.Get(1).Width, 0);
    EXPECT_NEAR(t->Columns.Get(0).Width, 151, 0.8);
}

TEST_F(Table_input, The_resize_cursor_follows_the_header_edges_also_when_scrolled) {
    for (const bool scrolled : {false, true}) {
        // The header stays at the top when the rows scroll, so the same y of 6 must hit it in both
        // rounds.
        if (scrolled) t->Set_first_visible_line(20);
        ASSERT_EQ(t->First_visible_line(), scrolled ? 20 : 0);
        Mouse(kInput_move, 50, 6);
        EXPECT_EQ(t->Cursor_kind, 0);
        Mouse(kInput_move, 97, 6);  // 3 points from the edge at 100
        EXPECT_EQ(t->Cursor_kind, 9);
        Mouse(kInput_move, 97, 30);  // off the header line
        EXPECT_EQ(t->Cursor_kind, 0);
    }
}

TEST_F(Table_input, A_header_press_without_column_resizing_selects_nothing) {
    t->Column_resizing = 0;
    Click_row(4);
    form->selects = 0;
    Mouse(kInput_down, 20, 6);
    Mouse(kInput_up, 20, 6);
    EXPECT_EQ(Selection(t), (std::vector<int64_t>{4}));
    EXPECT_EQ(t->Current_line(), 4);
    EXPECT_EQ(form->selects, 0);
}

}  // namespace
