// The table's model on a bare table, without a form or a window: columns,
// stored rows, virtual rows, rows and lines, the selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/paint_table.h"

namespace {

// Drives the table purely through its calls and reads back columns, cells, counts and selection.
// Row numbers leave out the header, while line numbers and the content height include it, so many
// checks come in pairs that differ by one. Columns are defined before rows where cells matter,
// because a row's text is cut to the columns that exist when it is added.
std::vector<std::string> Cells(const Ref<C_Paint_table>& t, int64_t row) {
    std::vector<std::string> v;
    for (const Str& s : t->Rows.Get(row).Cells) v.push_back(s.Text());
    return v;
}
std::vector<int64_t> Selection(const Ref<C_Paint_table>& t) {
    std::vector<int64_t> v;
    for (const int64_t r : t->Selected_rows) v.push_back(r);
    return v;
}

class Table_model : public ::testing::Test {
protected:
    void SetUp() override { t = Make<C_Paint_table>(); }
    void TearDown() override { Ref_dispose_now(t); }
    void Rows(int n) {
        for (int i = 0; i < n; ++i) t->Add_row_text(Str("r" + std::to_string(i)));
    }
    Ref<C_Paint_table> t;
};

TEST_F(Table_model, A_new_table_has_a_header_line_of_12_points) {
    EXPECT_EQ(t->Line_height(), 12);
    EXPECT_TRUE(t->First_row_header);
    EXPECT_EQ(t->Item_count(), 0);
    EXPECT_EQ(t->Current_line(), -1);
}

TEST_F(Table_model, Column_text_defines_captions_widths_and_alignments) {
    t->Set_columns_text("Name:200\r\nExt:40C\r\nSize:80R");
    ASSERT_EQ(t->Columns.Count(), 3);
    EXPECT_EQ(t->Columns.Get(1).Caption, "Ext");
    EXPECT_EQ(t->Columns.Get(0).Width, 200);
    // The letter after the width sets the alignment: C gives 1, R gives 2, and no letter gives 0.
    EXPECT_EQ(t->Columns.Get(1).Alignment, 1);
    EXPECT_EQ(t->Columns.Get(2).Alignment, 2);
    EXPECT_EQ(t->Content_width, 320);  // the layout follows the columns

    // A second text replaces the columns instead of adding to them, and a column without a width
    // gets 50.
    t->Set_columns_text("A\r\nB:30");
    ASSERT_EQ(t->Columns.Count(), 2);
    EXPECT_EQ(t->Columns.Get(0).Width, 50);
    EXPECT_EQ(t->Columns.Get(1).Width, 30);
    EXPECT_EQ(t->Columns.Get(1).Alignment, 0);
}

TEST_F(Table_model, A_row_text_is_one_row_of_cells_cut_at_the_columns) {
    t->Set_columns_text("A\r\nB\r\nC");
    t->Add_row_text("a\r\nb\r\nc");
    ASSERT_EQ(t->Item_count(), 1);
    EXPECT_EQ(Cells(t, 0), (std::vector<std::string>{"a", "b", "c"}));

    // Changing the columns keeps the stored row, so the next row added is number 1.
    t->Set_columns_text("A\r\nB");
    t->Add_row_text("x\r\ny\r\nz");
    ASSERT_EQ(t->Item_count(), 2);
    EXPECT_EQ(Cells(t, 1), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(t->Cell_text(1, 1), "y");
    EXPECT_EQ(t->Item(1, 1), "y");
    // Reading outside the stored rows or columns gives an empty text instead of failing.
    EXPECT_EQ(t->Cell_text(2, 1), "");
    EXPECT_EQ(t->Cell_text(0, 7), "");

    t->Add_row_text("");  // an empty text is still a row
    EXPECT_EQ(t->Item_count(), 3);
    t->Insert_row_text("first\r\n1", 0);
    EXPECT_EQ(Cells(t, 0), (std::vector<std::string>{"first", "1"}));
    EXPECT_EQ(t->Line_count(), 5);  // four rows and the header
}

TEST_F(Table_model, Cell_text_makes_a_column_and_a_row_when_needed) {
    // On an empty table this makes the first column, with no width and no caption, and the first
    // row. Once they exist, a column or row out of range is ignored, as the calls with 5 and 3
    // show.
    t->Set_cell_text("x", 0, 0);
    ASSERT_EQ(t->Columns.Count(), 1);
    EXPECT_EQ(t->Columns.Get(0).Width, 0);
    EXPECT_EQ(t->Columns.Get(0).Caption, "");
    EXPECT_EQ(t->Item_count(), 1);
    t->Add_column("Two", 0, 40);
    t->Set_cell_text("y", 1, 0);
    t->Set_cell_text("z", 5, 0);  // no such column
    t->Set_cell_text("w", 0, 3);  // no such row
    EXPECT_EQ(Cells(t, 0), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(t->Item_count(), 1);
}

TEST_F(Table_model, Inserting_and_deleting_rows_renumbers_the_selection) {
    t->Set_multi_select(true);
    Rows(8);
    t->Set_row_selected(true, 1);
    t->Set_row_selected(true, 3);
    // Row 3 moves down to 4, while row 1, above the insertion, keeps its number.
    t->Insert_row("new", 2);
    EXPECT_EQ(Selection(t), (std::vector<int64_t>{1, 4}));
    t->Insert_row("past the end", 99);
    EXPECT_EQ(t->Item_count(), 9);

    t->Set_row_selected(true, 6);
    // The selection is 1, 4, 6 before this. Deleting row 4 drops it from the selection and moves 6
    // up to 5.
    t->Delete_row(4);
    EXPECT_EQ(Selection(t), (std::vector<int64_t>{1, 5}));
    EXPECT_EQ(t->Item_count(), 8);
    EXPECT_EQ(t->Line_count(), 9);
}

TEST_F(Table_model, Multi_select_off_keeps_the_first_selected) {
    t->Set_multi_select(true);
    // No rows are stored here; the selection takes the numbers as given. The first selected means
    // the first picked, 5, not the lowest, 2.
    for (const int64_t r : {5, 2, 9}) t->Set_row_selected(true, r);
    t->Set_multi_select(false);
    EXPECT_EQ(Selection(t), (std::vector<int64_t>{5}));
    t->Set_row_selected(true, 7);
    EXPECT_EQ(Selection(t), (std::vector<int64_t>{7}));
}

TEST_F(Table_model, Virtual_rows_count_without_the_header) {
    t->Set_virtual_rows(true);
    t->Set_row_count(10);
    EXPECT_EQ(t->Line_count(), 11);
    EXPECT_EQ(t->Item_count(), 10);
    t->Add_row_text("ignored");
    EXPECT_EQ(t->Rows.Count(), 0);
    // Sets the base class's count to no lines at all, not even the header. The item count must
    // then stop at 0 and not become -1.
    t->C_Paint_lines::Set_line_count(0);
    EXPECT_EQ(t->Item_count(), 0);
    t->Set_first_row_header(false);
    t->Set_row_count(10);
    EXPECT_EQ(t->Line_count(), 10);
    EXPECT_EQ(t->Item_count(), 10);
}

TEST_F(Table_model, Rows_and_columns_under_a_position) {
    t->Set_columns_text("A:200\r\nB:40\r\nC:80");
    // Hides columns from the right, here C from 240 to 320. Columns_width still counts it.
    t->Set_hidden_columns(1);
    Rows(3);
    EXPECT_EQ(t->Row_at_y(6), -1);  // the header line
    EXPECT_EQ(t->Line_at_y(6), -1);
    // Rows start below the 12-point header: row 0 covers 12 to 24 and row 1 covers 24 to 36.
    EXPECT_EQ(t->Row_at_y(13), 0);
    EXPECT_EQ(t->Row_at_y(30), 1);
    EXPECT_EQ(t->Column_at_x(239), 1);
    EXPECT_EQ(t->Column_at_x(250), -1);  // over the hidden column
    EXPECT_EQ(t->Columns_width(3), 320);
}

TEST_F(Table_model, Content_holds_the_painted_columns_and_every_line) {
    t->Set_columns_text("A:200\r\nB:40\r\nC:80");
    t->Set_hidden_columns(1);
    Rows(3);
    // The hidden column is left out, 200 + 40, and the height is three rows and the header, 4 *
    // 12.
    EXPECT_EQ(t->Content_width, 240);
    EXPECT_EQ(t->Content_height, 48);
}

TEST_F(Table_model, Current_row_and_selection_follow_each_other) {
    Rows(10);
    t->Set_current_line(4);
    EXPECT_EQ(t->Current_line(), 4);
    EXPECT_EQ(t->C_Paint_lines::Current_line(), 5);  // the header is line 0
    EXPECT_EQ(Selection(t), (std::vector<int64_t>{4}));
    t->Go_to_row(true, 6);
    EXPECT_EQ(Selection(t), (std::vector<int64_t>{6}));
    // Clearing the selection also leaves the table without a current row.
    t->Clear_selection();
    EXPECT_EQ(t->Current_line(), -1);
    EXPECT_TRUE(Selection(t).empty());
    t->Set_row_selected(true, 3);
    // The selected row number must go with the rows, or it would point at a row that no longer
    // exists.
    t->Clear();
    EXPECT_EQ(t->Item_count(), 0);
    EXPECT_TRUE(Selection(t).empty());
}

}  // namespace
