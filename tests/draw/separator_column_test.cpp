// The column a separator resizes, and the size a drag gives it.
#include <gtest/gtest.h>

#include "draw/separator_column.h"

// Two plain calculations behind dragging a separator are checked without a form: which
// neighbouring column it resizes, and what size and cursor position a drag gives.
TEST(Separator_column, ChosenFromTheNeighbours) {
    using C = Separator_column_entry;
    struct Case {
        const char* name;
        std::vector<C> columns;
        // Empty when no column can be resized.
        const char* chosen;
    };
    // A neighbour docked along the other axis is dropped, so a top-docked bar ignores left and
    // right. Of what remains, a docked column wins over a filling one, which is taken only when it
    // stands alone.
    const Case cases[] = {
        {"docked before, fill after", {{"P1", COLUMN_TOP}, {"SEP", COLUMN_TOP}, {"P2", COLUMN_CENTER}}, "P1"},
        {"fill before, docked after", {{"P1", COLUMN_CENTER}, {"SEP", COLUMN_TOP}, {"P2", COLUMN_TOP}}, "P2"},
        {"docked across is dropped", {{"P1", COLUMN_LEFT}, {"SEP", COLUMN_TOP}, {"P2", COLUMN_TOP}}, "P2"},
        {"both along: the leading one", {{"P1", COLUMN_TOP}, {"SEP", COLUMN_TOP}, {"P2", COLUMN_BOTTOM}}, "P1"},
        {"both across: none", {{"P1", COLUMN_LEFT}, {"SEP", COLUMN_TOP}, {"P2", COLUMN_RIGHT}}, ""},
        {"bottom-docked separator swaps the roles",
         {{"P1", COLUMN_CENTER}, {"SEP", COLUMN_BOTTOM}, {"P2", COLUMN_BOTTOM}}, "P2"},
        {"vertical separator between left-docked and fill",
         {{"P1", COLUMN_LEFT}, {"SEP", COLUMN_LEFT}, {"P2", COLUMN_CENTER}}, "P1"},
        {"last column, fill before", {{"P1", COLUMN_CENTER}, {"SEP", COLUMN_TOP}}, "P1"},
        {"first column, docked after", {{"SEP", COLUMN_TOP}, {"P2", COLUMN_TOP}}, "P2"},
        {"own column unknown", {{"P1", COLUMN_TOP}, {"P2", COLUMN_CENTER}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Separator_drag_column(c.columns, "SEP"), c.chosen) << c.name;
}

TEST(Separator_column, DraggedSizeAndCursorLimits) {
    EXPECT_EQ(Separator_dragged_size(100, 300, 340, true), 140);   // column above: grows as the bar goes down
    EXPECT_EQ(Separator_dragged_size(100, 300, 340, false), 60);   // column below: shrinks
    // The cursor moved 200, and 100 - 200 = -100 is raised to 1.
    EXPECT_EQ(Separator_dragged_size(100, 300, 500, false), 1);    // never below 1
    // Form from 50, 400 high; separator 8 high grabbed 3 into it.
    EXPECT_EQ(Separator_clamped_cursor(1000, 3, 50, 400, 8), 50 + 400 - 8 + 3);
    // The bar's top stops at the form's top, 50, and the cursor stays 3 into the bar.
    EXPECT_EQ(Separator_clamped_cursor(0, 3, 50, 400, 8), 53);
    EXPECT_EQ(Separator_clamped_cursor(200, 3, 50, 400, 8), 200);
}
