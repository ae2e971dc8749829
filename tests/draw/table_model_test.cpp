// The painted table's window-free arithmetic: the column grammar, column
// geometry and the selection rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/table_columns.h"
#include "draw/table_selection.h"

namespace {

// Alignment is never set here, so the columns keep the default that the cases below read back as
// 0, left-aligned.
Table_columns Columns_of(std::initializer_list<double> widths) {
    Table_columns columns;
    for (const double w : widths) {
        St_column__C_Paint_table c;
        c.Caption = "c";
        c.Width = w;
        columns.Append(c);
    }
    return columns;
}

// "w/a" per column: width and alignment.
std::string Shape(const Table_columns& columns) {
    std::string s;
    for (const auto& c : columns) {
        if (!s.empty()) s += " ";
        // The cast drops the fraction, so a width of 10.5 reads as "10". A case with a fractional
        // width therefore proves only its whole part.
        s += std::to_string(static_cast<int>(c.Width)) + "/" + std::to_string(c.Alignment);
    }
    return s;
}

// A plain vector lets EXPECT_EQ compare order as well as content. The order matters because the
// first selected row is the anchor for keys and the last one is where a Shift press extends from.
std::vector<int64_t> Rows(const DynAInt& a) {
    std::vector<int64_t> v;
    for (const int64_t r : a) v.push_back(r);
    return v;
}

// Rows go in exactly as written, unsorted and with duplicates kept, so a test can start from a
// list such as {4, 1, 4}.
DynAInt Sel(std::initializer_list<int64_t> rows) {
    DynAInt a;
    for (const int64_t r : rows) a.Append(r);
    return a;
}

// ---- Column grammar

TEST(Table_column_text, Splits_captions_and_gathers_indexed_specs) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> captions;
        const char* specs;
    } cases[] = {
        {"three specced", "Name:200\r\nExt:40C\r\nSize:80R", {"Name", "Ext", "Size"}, "[0]200,[1]40C,[2]80R"},
        {"bare caption first", "A\r\nB:30", {"A", "B"}, "[1]30"},
        {"empty line kept", "A\r\n\r\nC:9", {"A", "", "C"}, "[2]9"},
        {"first colon splits", "T:1:2", {"T"}, "[0]1:2"},
        {"one line", "Only", {"Only"}, ""},
    };
    for (const auto& c : cases) {
        // Every line yields a caption, even an empty one, but only a line with a colon yields a
        // spec. The bracketed index ties a spec to its column: in "A\r\nB:30" the bare A adds no
        // spec, yet it still counts, so B's spec becomes "[1]30".
        const Column_text_parts p = Column_text_split(c.text);
        std::vector<std::string> captions;
        for (const Str& s : p.captions) captions.push_back(s.Text());
        EXPECT_EQ(captions, c.captions) << c.name;
        EXPECT_EQ(p.specs.Text(), c.specs) << c.name;
    }
}

TEST(Table_column_specs, Width_alignment_and_index_rules) {
    // A spec without an index goes to the column after the previous one: "[3]25R,7" sets column 3
    // to 25 and then column 4 to 7. With "[9]5,6" both parts fall past the five columns and are
    // dropped. A 50 in the expected shape marks a width that was left alone.
    struct Case {
        const char* name;
        const char* specs;
        const char* shape;  // five columns of 50, left-aligned, before
    } cases[] = {
        {"from the grammar", "[0]200,[1]40C,[2]80R", "200/0 40/1 80/2 50/0 50/0"},
        {"index then next column", "[3]25R,7", "50/0 50/0 50/0 25/2 7/0"},
        {"empty part skips a column", "5,,7", "5/0 50/0 7/0 50/0 50/0"},
        {"letters alone keep the width", "C,R,x", "50/1 50/2 50/0 50/0 50/0"},
        {"C wins over R, case matters", "80RC,9c", "80/1 9/0 50/0 50/0 50/0"},
        {"trimmed, underscores and fraction", "  1_0.5 , [4] 12", "10/0 50/0 50/0 50/0 12/0"},
        {"no closing bracket keeps the part", "[3 30", "50/0 50/0 50/0 50/0 50/0"},
        {"bracket without digits is column 0", "[]9,8", "9/0 8/0 50/0 50/0 50/0"},
        {"index beyond the columns", "[9]5,6", "50/0 50/0 50/0 50/0 50/0"},
    };
    for (const auto& c : cases) {
        // Specs are applied in place, so each case needs its own fresh columns or widths would
        // leak from one case into the next.
        Table_columns columns = Columns_of({50, 50, 50, 50, 50});
        Column_specs_apply(columns, c.specs);
        EXPECT_EQ(Shape(columns), c.shape) << c.name;
    }
}

// ---- Column geometry

TEST(Table_column_geometry, Widths_and_column_under_x) {
    const Table_columns columns = Columns_of({200, 40, 80});
    // The second argument counts columns, 200 + 40 = 240. A count past the end sums all three to
    // 320.
    EXPECT_EQ(Columns_width(columns, 2), 240);
    EXPECT_EQ(Columns_width(columns, 9), 320);
    // An index inside the table counts the columns up to and including it, one past the end gives
    // none, and -2 gives them all.
    EXPECT_EQ(Painted_column_count(columns, 1), 2);
    EXPECT_EQ(Painted_column_count(columns, 7), 0);
    EXPECT_EQ(Painted_column_count(columns, -2), 3);

    EXPECT_EQ(Column_at_x(columns, 3, 0), 0);
    EXPECT_EQ(Column_at_x(columns, 3, 200), 1);   // an edge belongs to the column on its right
    EXPECT_EQ(Column_at_x(columns, 3, 319.5), 2);
    EXPECT_EQ(Column_at_x(columns, 3, 320), -1);
    // With two columns painted the row ends at 240, so x = 260 misses although the third column
    // would span 240 to 320.
    EXPECT_EQ(Column_at_x(columns, 2, 260), -1);  // a hidden column is not found
}

TEST(Table_column_geometry, Edges_near_the_pointer) {
    const Table_columns columns = Columns_of({100, 2, 50});  // edges 100, 102, 152 from 0
    // The distance is 100 - 96.5 = 3.5, below the limit of 4. The comparison is strict here, while
    // the grab test below includes its limit.
    EXPECT_EQ(Column_edge_near(columns, 0, 96.5, 4), 0);
    EXPECT_EQ(Column_edge_near(columns, 0, 96, 4), -1);    // 4 away is not near
    EXPECT_EQ(Column_edge_near(columns, 0, 101, 4), 0);    // the first near edge
    // Edges 100 and 102 are both 1 away. Taking the last one picks the right edge of the 2-wide
    // column, which lies this close to its neighbour's edge.
    EXPECT_EQ(Column_edge_grabbed(columns, 0, 101, 3), 1);  // the last grabbable edge
    EXPECT_EQ(Column_edge_grabbed(columns, 0, 99, 3), 1);   // 102 - 99 = 3 counts
    // The offset shifts the edges to 70, 72 and 122, so the pointer is exactly on the last one.
    EXPECT_EQ(Column_edge_grabbed(columns, -30, 122, 3), 2);  // scrolled by 30
    EXPECT_EQ(Column_edge_grabbed(columns, 0, 130, 3), -1);
}

TEST(Table_column_geometry, Text_left_by_alignment) {
    // The arguments are cell x, cell width, text width and alignment. The free space is 100 - 40 =
    // 60: left adds 2, centre adds 60 / 2 + 2 and right adds all 60. Text wider than the cell
    // falls back to the left position, so its beginning stays in view.
    EXPECT_EQ(Cell_text_left(10, 100, 40, 0), 12);
    EXPECT_EQ(Cell_text_left(10, 100, 40, 1), 42);   // x + 32
    EXPECT_EQ(Cell_text_left(10, 100, 40, 2), 70);   // x + 60
    EXPECT_EQ(Cell_text_left(10, 100, 120, 2), 12);  // too wide: x + 2
    EXPECT_EQ(Cell_text_left(10, 100, 120, 1), 12);
}

// ---- Selection

TEST(Table_selection, Set_in_single_and_multi_mode) {
    DynAInt s = Sel({3});
    EXPECT_TRUE(Selection_set(s, true, 5, false));
    EXPECT_EQ(Rows(s), (std::vector<int64_t>{5}));
    // The result tells whether the selection changed, and here it already is exactly {5}.
    EXPECT_FALSE(Selection_set(s, true, 5, false));

    // Row 5 is already selected, but dropping row 2 still counts as a change.
    DynAInt written = Sel({5, 2});  // single mode with two rows written in directly
    EXPECT_TRUE(Selection_set(written, true, 5, false));
    EXPECT_EQ(Rows(written), (std::vector<int64_t>{5}));

    EXPECT_TRUE(Selection_set(s, true, 7, true));
    // A negative row is refused and leaves the list as it was.
    EXPECT_FALSE(Selection_set(s, true, -1, true));
    EXPECT_EQ(Rows(s), (std::vector<int64_t>{5, 7}));

    // Deselecting removes every copy of the row, so the second call finds nothing to do.
    DynAInt twice = Sel({4, 1, 4});
    EXPECT_TRUE(Selection_set(twice, false, 4, true));
    EXPECT_EQ(Rows(twice), (std::vector<int64_t>{1}));
    EXPECT_FALSE(Selection_set(twice, false, 4, true));

    DynAInt multi = Sel({5, 2, 9});
    EXPECT_TRUE(Selection_keep_anchor(multi));
    EXPECT_EQ(Rows(multi), (std::vector<int64_t>{5}));
    EXPECT_FALSE(Selection_keep_anchor(multi));
}

TEST(Table_selection, Renumbered_on_insert_and_delete) {
    DynAInt s = Sel({1, 3});
    Selection_row_inserted(s, 2);
    EXPECT_EQ(Rows(s), (std::vector<int64_t>{1, 4}));
    // A selected row at the insert position moves down as well: 1 becomes 2 and 4 becomes 5.
    Selection_row_inserted(s, 1);
    EXPECT_EQ(Rows(s), (std::vector<int64_t>{2, 5}));

    DynAInt d = Sel({1, 4, 6});
    // The deleted row leaves the selection and the rows after it move up, 6 to 5. Deleting the
    // unselected row 0 next only shifts the others.
    Selection_row_deleted(d, 4);
    EXPECT_EQ(Rows(d), (std::vector<int64_t>{1, 5}));
    Selection_row_deleted(d, 0);
    EXPECT_EQ(Rows(d), (std::vector<int64_t>{0, 4}));
}

TEST(Table_selection, After_a_key_move) {
    // `before` is the selection as it was before the key, and its first row is the anchor. Shift
    // rebuilds the range from that anchor and keeps it first, so going from 5 to 4 gives {5, 4}
    // and not {4, 5}.
    struct Case {
        const char* name;
        std::vector<int64_t> before;
        int64_t row;
        bool shift, ctrl;
        std::vector<int64_t> after;
    } cases[] = {
        {"plain", {5, 6}, 7, false, false, {7}},
        {"plain to no row", {5}, -1, false, false, {}},
        {"shift down from the anchor", {5, 6, 7}, 8, true, false, {5, 6, 7, 8}},
        {"shift back past the anchor", {5, 6, 7, 8}, 4, true, false, {5, 4}},
        {"shift keeps ctrl out", {5}, 6, true, true, {5, 6}},
        {"ctrl adds", {5}, 6, false, true, {5, 6}},
        {"ctrl removes", {5, 6}, 6, false, true, {5}},
        {"no anchor: shift is plain", {}, 3, true, false, {3}},
        {"no anchor: ctrl is plain", {}, 3, false, true, {3}},
    };
    for (const auto& c : cases) {
        DynAInt before;
        for (const int64_t r : c.before) before.Append(r);
        // The stale row 99 must vanish in every case, which shows that the result is built from
        // `before` and not from what the list held.
        DynAInt s = Sel({99});
        Selection_after_key(s, before, c.row, c.shift, c.ctrl);
        EXPECT_EQ(Rows(s), c.after) << c.name;
    }
}

TEST(Table_selection, A_press_and_the_drag_it_arms) {
    // Unlike the keys, a Shift press extends from the last selected row and appends only rows not
    // yet selected: {7, 5} pressed at 8 walks 6, 7, 8 and adds 6 and 8. A Ctrl press that removes
    // a row arms a deselecting drag. Shift with Ctrl acts as a plain press.
    struct Case {
        const char* name;
        std::vector<int64_t> before;
        int64_t row;
        bool multi, shift, ctrl;
        std::vector<int64_t> after;
        Press_drag drag;
        bool handled;
    } cases[] = {
        {"plain", {1, 2}, 4, true, false, false, {4}, Press_drag::select, true},
        {"single mode ignores ctrl", {1}, 4, false, false, true, {4}, Press_drag::select, true},
        {"ctrl adds", {1}, 4, true, false, true, {1, 4}, Press_drag::select, true},
        {"ctrl removes", {1, 4}, 4, true, false, true, {1}, Press_drag::deselect, true},
        {"shift down from the last", {2, 5}, 9, true, true, false, {2, 5, 6, 7, 8, 9}, Press_drag::none, true},
        {"shift up from the last", {5}, 3, true, true, false, {5, 4, 3}, Press_drag::none, true},
        {"shift skips selected", {7, 5}, 8, true, true, false, {7, 5, 6, 8}, Press_drag::none, true},
        {"shift on the last", {5}, 5, true, true, false, {5}, Press_drag::none, false},
        {"shift on nothing", {}, 3, true, true, false, {3}, Press_drag::none, true},
        {"shift and ctrl", {2}, 6, true, true, true, {6}, Press_drag::select, true},
    };
    for (const auto& c : cases) {
        DynAInt s;
        for (const int64_t r : c.before) s.Append(r);
        const Press_result r = Selection_press(s, c.row, c.multi, c.shift, c.ctrl);
        EXPECT_EQ(Rows(s), c.after) << c.name;
        EXPECT_EQ(r.drag, c.drag) << c.name;
        EXPECT_EQ(r.handled, c.handled) << c.name;
    }
}

TEST(Table_selection, Dragging_over_rows) {
    // A Ctrl press deselected 4; the drag over 5, 6, 7 deselects those selected.
    DynAInt s = Sel({1, 6});
    // Row 5 was not selected, so there is nothing to remove and no change to report.
    EXPECT_FALSE(Selection_drag_over(s, 5, true, Press_drag::deselect));
    EXPECT_TRUE(Selection_drag_over(s, 6, true, Press_drag::deselect));
    EXPECT_FALSE(Selection_drag_over(s, 7, true, Press_drag::deselect));
    EXPECT_EQ(Rows(s), (std::vector<int64_t>{1}));

    EXPECT_TRUE(Selection_drag_over(s, 3, true, Press_drag::select));
    EXPECT_FALSE(Selection_drag_over(s, 3, true, Press_drag::select));
    EXPECT_EQ(Rows(s), (std::vector<int64_t>{1, 3}));
    // Outside multi mode a drag replaces the whole selection instead of adding to it.
    EXPECT_TRUE(Selection_drag_over(s, 8, false, Press_drag::select));
    EXPECT_EQ(Rows(s), (std::vector<int64_t>{8}));
    EXPECT_FALSE(Selection_drag_over(s, 2, true, Press_drag::none));
}

// ---- Rows, keys and scrolling

TEST(Table_rows, Key_moves) {
    // With 100 rows and pages of 10, moves are held to 0 and 99: page down from 95 would reach 105
    // and stops at 99. A current row of -1 means none, and both arrows then go to row 0.
    struct Case {
        int64_t key, current, expected;
    } cases[] = {
        {33, 12, 2},  {33, 3, 0},  {34, 5, 15}, {34, 95, 99}, {35, 4, 99}, {36, 50, 0},
        {38, 0, 0},   {38, -1, 0}, {38, 7, 6},  {40, -1, 0},  {40, 7, 8},  {40, 99, 99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Table_key_row(c.key, c.current, 100, 10), c.expected) << "key " << c.key << " from " << c.current;
    // An empty result separates a key that does not navigate from a move that stays on the same
    // row.
    EXPECT_FALSE(Table_key_row(65, 3, 100, 10).has_value());
}

TEST(Table_rows, Scrolling_a_row_into_view) {
    // The arguments are the first shown row, the wanted row and the number of whole rows that fit.
    // Rows 10 to 19 are in view here, so 20 needs 20 - 10 + 1 = 11 as the first row.
    EXPECT_EQ(Table_first_row_for(10, 15, 10), 10);  // in view
    EXPECT_EQ(Table_first_row_for(10, 9, 10), 8);    // above: one row of context
    EXPECT_EQ(Table_first_row_for(1, 0, 10), 0);
    EXPECT_EQ(Table_first_row_for(10, 20, 10), 11);  // below: the last whole row
    EXPECT_EQ(Table_first_row_for(0, 3, 2), 2);
}

TEST(Table_rows, Row_at_y) {
    EXPECT_EQ(Table_row_at_y(5, 12, 40, true), -1);  // the header, whatever the scroll
    EXPECT_EQ(Table_row_at_y(12, 12, 40, true), 40);
    EXPECT_EQ(Table_row_at_y(35.9, 12, 40, true), 41);
    EXPECT_EQ(Table_row_at_y(5, 12, 40, false), 40);
}

}  // namespace
