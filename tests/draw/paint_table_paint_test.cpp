// The table painted offscreen: the hook calls per row and pass, what meets
// the dirty rectangle, text placement, the overflow fade, the emboss, hidden
// columns, rows the owner draws, selection colours and the two renders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gui/native/qx9_forms.h"
#include "tests/draw/table_form.h"

namespace {

// Paints a table on a form and checks either the log of hook calls or the colour of single pixels.
// A log entry is R for a row hook or C for a cell hook, then row, column and pass; the header is
// row -1 and the call for a whole row has column -1. Tests set their hooks and options, clear the
// log where earlier painting would count, and repaint before they look. Colours passed to
// Color_value are 0xAABBGGRR, while pixels read back are 0xRRGGBB, so the same red is written
// 0xFF0000FF in one and 0xFF0000 in the other.
constexpr uint32_t kWhite = 0xFFFFFF;

bool Is_dark(uint32_t rgb) { return ((rgb >> 16) & 0xFF) < 110 && ((rgb >> 8) & 0xFF) < 110 && (rgb & 0xFF) < 110; }
// Red ink needs more than 150 in the red channel and dark ink less than 110, so no pixel counts as
// both.
bool Is_red(uint32_t rgb) { return ((rgb >> 16) & 0xFF) > 150 && ((rgb >> 8) & 0xFF) < 110 && (rgb & 0xFF) < 110; }

class Table_paint : public ::testing::Test {
protected:
    void SetUp() override { screen = Make<C_Screen>(); }
    void TearDown() override {
        // The form is made by the test, not by SetUp, so it may still be null here.
        if (!form.Is_null()) Ref_dispose_now(form);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    Ref<C_Paint_table> Table(const char* columns, double width = 300, double height = 200) {
        // Stores the form in the fixture, where Ink_left and TearDown find it.
        form = Make_table_form(screen, "", width, height);
        form->table->Set_columns_text(columns);
        return form->table;
    }
    // The leftmost ink (a pixel matching `ink`) in the band of row `row`
    // between two x positions, in points; -1 when none.
    double Ink_left(int64_t row, double from, double to, bool (*ink)(uint32_t)) {
        const double h = form->table->Line_height();
        // The header takes the first line, so row 0 starts one line down. This holds only while
        // the table is not scrolled.
        const double y = (row + 1) * h;
        // Walks pixel column by pixel column from the left, so the first match is the leftmost
        // ink. The band leaves out one point at the top and bottom of the row, to keep clear of
        // its neighbours.
        for (int64_t px = C_QX9_form::Points_to_pixels(from); px < C_QX9_form::Points_to_pixels(to); ++px)
            for (int64_t py = C_QX9_form::Points_to_pixels(y + 1); py < C_QX9_form::Points_to_pixels(y + h - 1); ++py) {
                const double x = C_QX9_form::Pixels_to_points(static_cast<double>(px));
                if (ink(Table_pixel(form->table, x, C_QX9_form::Pixels_to_points(static_cast<double>(py))))) return x;
            }
        return -1;
    }
    Ref<C_Screen> screen;
    Ref<Table_form> form;
};

TEST_F(Table_paint, Stored_rows_call_the_row_hook_once_and_each_cell_hook_once_per_pass) {
    Ref<C_Paint_table> t = Table("A:60\r\nB:60\r\nC:60");
    for (int i = 0; i < 4; ++i) t->Add_row_text("a\r\nb\r\nc");
    t->Set_row_selected(true, 2);
    form->on_row = [](C_Paint_table& table) {
        // Three stored texts and three extra make six, yet no cell hook may see more than three.
        for (int i = 0; i < 3; ++i) table.Row_texts.Append("extra");  // cut at the column count
    };
    int longest = 0;
    form->on_cell = [&](C_Paint_table& table) { longest = std::max<int>(longest, static_cast<int>(table.Row_texts.Count())); };
    // The log already holds calls from earlier painting; without this the exact counts below would
    // be off.
    form->hooks.clear();
    form->Repaint();
    EXPECT_EQ(longest, 3);

    EXPECT_EQ(form->Count("R-1:-1:1"), 1);  // the header line
    EXPECT_EQ(form->Count("C-1:2:1") + form->Count("C-1:2:0"), 2);
    for (int r = 0; r < 4; ++r) {
        const std::string row = std::to_string(r);
        int row_calls = 0;
        // Matches only at the start of the entry, and the colon keeps row 1 from also counting
        // rows such as 10.
        for (const auto& h : form->hooks) row_calls += h.rfind("R" + row + ":", 0) == 0;
        EXPECT_EQ(row_calls, r == 2 ? 2 : 1) << "row " << r;  // a selected row is announced once more
        EXPECT_EQ(form->Count("R" + row + ":-1:1"), 1);
        for (int c = 0; c < 3; ++c)
            for (int pass = 0; pass < 2; ++pass)
                EXPECT_EQ(form->Count("C" + row + ":" + std::to_string(c) + ":" + std::to_string(pass)), 1);
    }
}

TEST_F(Table_paint, Virtual_rows_are_asked_in_the_whole_row_call_and_at_column_0_of_each_pass) {
    Ref<C_Paint_table> t = Table("Name:100\r\nExt:40\r\nSize:60R", 300, 100);
    t->Set_virtual_rows(true);
    // With this many rows, a table that asked for every row instead of those on screen would fail
    // the exact count at the end.
    t->Set_row_count(100000);
    form->hooks.clear();
    form->Repaint();
    const int64_t visible = t->Visible_line_count();
    ASSERT_GT(visible, 3);
    // Runs up to and including the visible count, to take in the row that is only partly on
    // screen.
    for (int64_t r = 0; r <= visible; ++r) {
        const std::string row = std::to_string(r);
        EXPECT_EQ(form->Count("R" + row + ":-1:1"), 1) << row;
        EXPECT_EQ(form->Count("R" + row + ":0:1"), 1) << row;
        EXPECT_EQ(form->Count("R" + row + ":0:0"), 1) << row;
        EXPECT_EQ(form->Count("C" + row + ":2:0"), 1) << row;
    }
    // Only the rows on screen: the row after the last partly visible one is never asked.
    const std::string after = std::to_string(visible + 1);
    EXPECT_EQ(form->Count("R" + after + ":-1:1"), 0);
    EXPECT_EQ(form->Count("R-1:0:1") + form->Count("R-1:0:0"), 2);  // the header line too
    // Each line makes nine calls: one for the whole row, two at column 0 and six for three cells
    // in two passes. The lines are the header and rows 0 to visible, so visible + 2.
    EXPECT_EQ(form->hooks.size(), static_cast<size_t>((visible + 2) * 9));
}

TEST_F(Table_paint, Only_rows_meeting_the_dirty_rectangle_and_cells_meeting_the_width_are_painted) {
    Ref<C_Paint_table> t = Table("A:200\r\nB:200\r\nC:200", 300, 150);
    for (int i = 0; i < 8; ++i) t->Add_row_text("a\r\nb\r\nc");
    form->Repaint();
    for (const auto& h : form->hooks) EXPECT_EQ(h.find(":2:"), std::string::npos) << h;  // column 2 starts at 400

    form->hooks.clear();
    t->Invalidate_rect(Rect_make(0, 50, 10, 5));  // inside row 3 (rows start at 12)
    form->Process_messages();
    // Compares the first three characters, so a call for any row but 3, the header included,
    // fails.
    for (const auto& h : form->hooks) EXPECT_EQ(h.substr(0, 3), h[0] == 'R' ? "R3:" : "C3:") << h;
    EXPECT_EQ(form->Count("R3:-1:1"), 1);
}

TEST_F(Table_paint, A_refresh_with_nothing_dirty_paints_nothing_over_the_owners_drawing) {
    Ref<C_Paint_table> t = Table("A:100\r\nB:100", 300, 150);
    t->Set_first_row_header(true);
    t->Add_row_text("a\r\nb");
    form->Repaint();
    ASSERT_GT(form->Count("R-1:-1:1"), 0);
    form->hooks.clear();
    // Refreshing marks nothing dirty, so a repaint here would wipe out what the owner has drawn on
    // the table.
    t->Refresh();
    form->Process_messages();
    EXPECT_TRUE(form->hooks.empty());  // neither the header nor a row
    // Reaches from 0 to 5, inside the header line.
    t->Invalidate_rect(Rect_make(0, 0, 10, 5));
    form->Process_messages();
    EXPECT_EQ(form->Count("R-1:-1:1"), 1);  // a dirty header line is painted again
}

TEST_F(Table_paint, Texts_start_by_alignment) {
    Ref<C_Paint_table> t = Table("L:100\r\nC:100C\r\nR:100R", 360, 100);
    // Without this the separators would be found as dark ink at the cell edges and taken for text.
    t->Grid_lines = 0;
    t->Add_row_text("MMMM\r\nMMMM\r\nMMMM");
    t->Add_row_text("\r\n\r\nMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM");
    double text_width = 0;
    // Measures in the hook, on the canvas that is painting, so the width comes from the font in
    // use there.
    form->on_cell = [&](C_Paint_table& table) { text_width = table.Canvas->Text_extent("MMMM").width; };
    form->Repaint();
    ASSERT_GT(text_width, 10);
    // M has about a pixel of bearing on its left.
    EXPECT_NEAR(Ink_left(0, 0, 100, Is_dark), 2, 1.5);
    // With a text width of 40, the centred text is expected near 100 + 30 + 2 = 132 and the
    // right-aligned one near 300 - 40 = 260.
    EXPECT_NEAR(Ink_left(0, 100, 200, Is_dark), 100 + (100 - text_width) / 2 + 2, 1.5);
    EXPECT_NEAR(Ink_left(0, 200, 300, Is_dark), 300 - text_width, 1.5);
    EXPECT_NEAR(Ink_left(1, 200, 300, Is_dark), 202, 1.5);  // too wide: from the left
}

TEST_F(Table_paint, An_overflowing_cell_fades_out_in_six_strips) {
    Ref<C_Paint_table> t = Table("A:60\r\nB:60", 300, 100);
    t->Add_row_text("................................................\r\nshort");
    form->Repaint();
    // The dots sit low in the line, so at this height any shade found comes from the fade and not
    // from the text.
    const double y = 12 + 2.5;  // above the dots
    uint32_t previous = 0;
    for (int i = 1; i <= 6; ++i) {
        // Takes the middle of each 3-point strip, from 58.5 next to the column edge back to 43.5.
        // The fade covers 42 to 60, and the probe at 40 after the loop must be plain white.
        const uint32_t strip = Table_pixel(t, 60 - 3 * i + 1.5, y);
        EXPECT_GT(strip & 0xFF, previous & 0xFF) << "strip " << i;  // each lighter to the left
        EXPECT_LT(strip & 0xFF, 0xFF) << "strip " << i;
        previous = strip;
    }
    EXPECT_EQ(Table_pixel(t, 60 - 3 * 6 - 2, y), kWhite);
    EXPECT_EQ(Table_pixel(t, 120 - 3 * 1 + 1.5, y), kWhite);  // "short" fits
}

TEST_F(Table_paint, Emboss_draws_a_shadow_copy_right_and_down) {
    Ref<C_Paint_table> t = Table("A:150", 300, 100);
    t->Add_row_text("Embossed");
    form->Repaint();
    // Without an emboss there is no red at all, so red found after the change can only be the
    // shadow.
    EXPECT_EQ(Ink_left(0, 0, 150, Is_red), -1);
    t->Emboss_offset = 1;
    t->Emboss_color = Color_value(0xFF0000FF);
    form->Repaint();
    const double text_left = Ink_left(0, 1, 150, Is_dark);
    const double shadow_left = Ink_left(0, 1, 150, Is_red);
    ASSERT_GT(shadow_left, 0);
    EXPECT_NEAR(shadow_left - text_left, 1, 0.8);
}

TEST_F(Table_paint, Hidden_columns_are_neither_painted_nor_separated) {
    Ref<C_Paint_table> t = Table("A:60\r\nB:60\r\nC:60\r\nD:60", 300, 100);
    // A colour that nothing else here uses, so a separator can be told from text and background.
    t->Grid_color = Color_value(0xFF00C000);
    // Leaves A and B. The edge at 120 still gets its separator, as the last painted column, while
    // those at 180 and 240 must not appear.
    t->Set_hidden_columns(2);
    t->Add_row_text("a\r\nb\r\nc\r\nd");
    form->hooks.clear();
    form->Repaint();
    for (const auto& h : form->hooks) EXPECT_TRUE(h.find(":2:") == std::string::npos && h.find(":3:") == std::string::npos) << h;
    const double y = 12 + 6;
    const auto green_near = [&](double x) {
        // Probes at -1, -0.25 and 0.5 points around the edge, since the separator may fall on
        // either side of it.
        for (double dx = -1; dx <= 1; dx += 0.75)
            if (Table_pixel(t, x + dx, y) == 0x00C000u) return true;
        return false;
    };
    EXPECT_TRUE(green_near(60));
    EXPECT_TRUE(green_near(120));
    EXPECT_FALSE(green_near(180));
    EXPECT_FALSE(green_near(240));
}

TEST_F(Table_paint, A_row_the_owner_draws_gets_nothing_else) {
    Ref<C_Paint_table> t = Table("A:60\r\nB:60", 300, 100);
    for (int i = 0; i < 3; ++i) t->Add_row_text("text\r\nmore");
    form->on_row = [](C_Paint_table& table) {
        // The row hook also runs for other rows and for single columns; drawing in those calls
        // would repeat the work or hit the wrong row.
        if (table.Paint_state.Painted_row != 1 || table.Hook_column != -1) return;
        // Leaving no texts is what tells the table that the owner has drawn this row: no cell
        // hook, text or separator follows.
        table.Row_texts.Clear();
        table.Canvas->Fill_color = Color_value(0xFFFF00FF);
        // The outline takes the fill colour too, so the rectangle is one even area for the probes.
        table.Canvas->Pen_color = table.Canvas->Fill_color;
        table.Canvas->Rectangle(Rect_make(0, 24, 300, 11));
    };
    form->hooks.clear();
    form->Repaint();
    EXPECT_EQ(form->Count("C1:0:1") + form->Count("C1:0:0") + form->Count("C1:1:1"), 0);
    // The probe at 60 lies on the column edge, where a separator would show if the table still
    // drew one.
    for (const double x : {3.0, 20.0, 60.0, 120.0, 250.0}) EXPECT_EQ(Table_pixel(t, x, 30), 0xFF00FFu) << x;
    EXPECT_EQ(Table_pixel(t, 60, 42), 0u);  // the next row has its separator
}

TEST_F(Table_paint, Selected_rows_use_the_highlight_colours) {
    Ref<C_Paint_table> t = Table("A:100\r\nB:100", 300, 100);
    for (int i = 0; i < 3; ++i) t->Add_row_text("IIIIIIII\r\nx");
    t->Set_row_selected(true, 1);
    int64_t seen_fill = 0;
    form->on_row = [&](C_Paint_table& table) {
        // Records the fill the table has already set when it calls the hook; an owner that wants
        // another colour changes it there.
        if (table.Paint_state.Painted_row == 1) seen_fill = table.Canvas->Fill_color;
    };
    form->Repaint();
    EXPECT_EQ(seen_fill, System_color(HIGHLIGHT));
    EXPECT_EQ(Table_pixel(t, 90, 30), 0x3366CCu);
    // Row 0 is not selected and stays white at the same x, so the highlight keeps to its own row.
    EXPECT_EQ(Table_pixel(t, 90, 18), kWhite);
    // The columns end at 200, so this point lies beyond them.
    EXPECT_EQ(Table_pixel(t, 250, 30), 0x3366CCu);  // the rest of the line too
}

// The space right of the columns is filled after the rows, a run of rows of
// one colour at a time: each row still shows its own fill there, a row whose
// last cell is not filled shows the table's background, and the separator
// after the last column stays on top.
TEST_F(Table_paint, The_space_right_of_the_columns_takes_each_rows_fill) {
    Ref<C_Paint_table> t = Table("A:60\r\nB:60", 300, 120);
    for (int i = 0; i < 6; ++i) t->Add_row_text("a\r\nb");
    t->Grid_color = Color_value(0xFF00FF00);  // green, 0xAABBGGRR
    const int64_t red = Color_value(0xFF0000FF), blue = Color_value(0xFFFF0000);
    form->on_row = [&](C_Paint_table& table) {
        // Rows 0 and 1 turn red, 2 and 3 blue, and the later ones keep the fill they came with.
        // The header, row -1, is left alone.
        const int32_t row = table.Paint_state.Painted_row;
        if (row >= 0) table.Canvas->Fill_color = row < 2 ? red : row < 4 ? blue : table.Canvas->Fill_color;
    };
    form->on_cell = [&](C_Paint_table& table) {
        // Turns filling off only in the last cell of row 5, which decides what the space to its
        // right shows.
        if (table.Paint_state.Painted_row == 5 && table.Paint_state.Paint_column == 1) table.Paint_state.Fill_cells = 0;
    };
    form->Repaint();
    const double h = t->Line_height();
    const auto middle = [&](int row) { return (row + 1) * h + h / 2; };
    struct Case {
        int row;
        uint32_t rgb;
    } cases[] = {{0, 0xFF0000u}, {1, 0xFF0000u}, {2, 0x0000FFu}, {3, 0x0000FFu}, {5, kWhite}};
    for (const Case& c : cases)
        for (const double x : {130.0, 200.0, 290.0}) EXPECT_EQ(Table_pixel(t, x, middle(c.row)), c.rgb) << c.row << " " << x;
    // The edge at 120 must stay green in all six rows, so the late fill may not cover the
    // separator, whichever colour the row has.
    for (int row = 0; row < 6; ++row) EXPECT_EQ(Table_pixel(t, 120, middle(row)), 0x00FF00u) << row;
}

TEST_F(Table_paint, A_form_with_its_own_colours_paints_its_background_and_white_text) {
    Ref<C_Paint_table> t = Table("A:100", 300, 100);
    form->Set_colors(Color_value(0xFFE0E0E0), Color_value(0xFF402010));
    t->Add_row_text("WWWW");
    form->Repaint();
    // The point is right of the only column and below the only row, so it shows bare background:
    // 0xFF402010 read back as 0x102040.
    EXPECT_EQ(Table_pixel(t, 150, 60), 0x102040u);
    bool white = false;
    // Scans the middle of row 0 in half-point steps until it meets a light pixel. The dark
    // background is far below the limit, so only text can pass.
    for (double x = 2; x < 30 && !white; x += 0.5) white = Table_pixel(t, x, 18) > 0xD0D0D0u;
    EXPECT_TRUE(white);
}

// ---- Renders a person looks at

void Save(const Ref<Table_form>& form, const char* name) {
    // The folder comes from the build and may not exist yet. Only the writing is checked; no
    // stored image is compared.
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(form->native_handle, std::string(KX_RENDER_DIR) + "/" + name));
}

TEST_F(Table_paint, Render_of_100000_virtual_rows_scrolled_to_the_middle) {
    form = Make_table_form(screen, "VF", 390, 290);
    Ref<C_Paint_table> t = form->table;
    t->Set_columns_text("Name:150\r\nExt:40\r\nSize:70R\r\nDate:80C\r\nAttr:40C");
    t->Grid_color = Color_value(0xFFD8D8D8);
    t->Set_virtual_rows(true);
    t->Set_multi_select(true);
    t->Set_row_count(100000);
    // Computes the texts from the row number alone, so each run draws the same picture. Row 50004,
    // for example, gets the long name, "png" and "50148 KB", since 50004 * 37 % 900000 is 50148.
    form->row_texts = [](int64_t row) {
        std::string name = "photo_" + std::to_string(row);
        if (row % 7 == 3) name += "_with_a_name_longer_than_its_column";
        return std::vector<std::string>{name, row % 3 ? "jpg" : "png", std::to_string(row * 37 % 900000) + " KB",
                                        "2026-12-14", "a"};
    };
    t->Set_first_visible_line(50000);
    // These rows are near the top of the view. They include row 50004 with its long name, so the
    // picture shows the overflow fade on the highlight too.
    for (int64_t r = 50003; r <= 50006; ++r) t->Set_row_selected(true, r);
    form->Repaint();
    // Selecting the rows and repainting must not have moved the view.
    EXPECT_EQ(t->First_visible_line(), 50000);
    Save(form, "table_100k.png");
}

TEST_F(Table_paint, Render_of_stored_rows_on_the_forms_dark_colours) {
    form = Make_table_form(screen, "V", 390, 200);
    form->Set_colors(Color_value(0xFF202020), Color_value(0xFF302820));
    Ref<C_Paint_table> t = form->table;
    t->Set_columns_text("Operation:140\r\nFiles:50R\r\nState:90C\r\nTime:70R");
    t->Grid_color = Color_value(0xFF605850);
    // The second row's path is far too long for its 140-point column, which brings the fade into
    // the picture on a dark background.
    const char* rows[] = {"Copy to /home/ana/Pictures\r\n1,204\r\ndone\r\n0:42",
                          "Move to /media/backup/2026/December/holiday photos\r\n87\r\ndone\r\n0:08",
                          "Delete 3 items\r\n3\r\nin the trash\r\n0:01", "Copy to /srv/share\r\n15,000\r\nrunning\r\n3:10",
                          "Rename\r\n1\r\ndone\r\n0:00"};
    for (const char* r : rows) t->Add_row_text(r);
    // Puts the highlight into the picture next to the form's own colours.
    t->Set_row_selected(true, 3);
    form->Repaint();
    Save(form, "table_dark.png");
}

}  // namespace
