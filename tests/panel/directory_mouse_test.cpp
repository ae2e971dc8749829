// The folder view's mouse: the hit test, presses with the press-on-selection
// rule, Shift and Ctrl, drag selection, header sorting, column widths, the
// release gates after a double click and the wheel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/time/date_time.h"
#include "tests/common/temp_dir.h"
#include "tests/panel/panel_form.h"

namespace {

constexpr int64_t kLeft = 1, kRight = 2;

// A detailed panel of ten files f0.txt ... f9.txt (no main window): points are
// given as row and x in the list, and turned into window points.
struct Mouse_panel {
    Temp_dir dir;
    Ref<Panel_form> form;
    Ref<C_Directory> d;
    C_Paint_table* t = nullptr;

    explicit Mouse_panel(int n = 10, bool compact = false, double height = 400) {
        form = Make_panel_form(500, height);
        d = Panel_on(form, dir.Path());
        t = form->table.Get();
        for (int i = 0; i < n; ++i) {
            d->Visible.Append(d->Names.Count());
            d->Names.Append(Str("f" + std::to_string(i) + ".txt"));
            File_info_rec r;
            r.size = 100 * (n - i);
            d->Items.Append(r);
        }
        d->Compact = compact;
        d->Setup_columns();
    }
    double Line() { return t->Line_height(); }
    // The middle of a data row, `x` points into the list.
    St_point Row(int64_t row, double x = 20) {
        const St_rect b = t->Bounds();
        const double header = t->First_row_header ? Line() : 0;
        return Point_make(b.x + x, b.y + header + (row - t->First_visible_line()) * Line() + Line() / 2);
    }
    St_point Header(double x) {
        const St_rect b = t->Bounds();
        return Point_make(b.x + x, b.y + Line() / 2);
    }
    void Keys(bool ctrl, bool shift, bool alt = false) { d->Keys_held = {ctrl, shift, alt, false}; }
    void Click(const St_point& p, int64_t button = kLeft) {
        d->Mouse_down(p, button);
        d->Mouse_up(p, button);
    }
    void Select(std::vector<int64_t> items) {
        d->Selected.Clear();
        for (int64_t i : items) d->Selected.Append(i);
    }
    std::vector<int64_t> Selected() {
        std::vector<int64_t> out;
        for (int64_t i : d->Selected) out.push_back(i);
        return out;
    }
};

TEST(Directory_mouse, Hit_test_finds_rows_in_both_views) {
    Mouse_panel p;
    const St_point b = Point_make(p.t->Bounds().x, p.t->Bounds().y);
    const auto row_at = [&](const St_point& at) { return p.d->Hit_test(Point_make(at.x - b.x, at.y - b.y)).row; };
    EXPECT_EQ(row_at(p.Row(0)), 0);
    EXPECT_EQ(row_at(p.Row(9)), 9);
    EXPECT_EQ(row_at(p.Row(10)), -1);  // below the last row
    EXPECT_EQ(row_at(p.Header(20)), -1);
    EXPECT_LT(p.d->Hit_test(Point_make(20, p.Line() / 2)).y, 0);
    EXPECT_DOUBLE_EQ(p.d->Hit_test(Point_make(0, 0)).columns_width, p.t->Columns_width(p.t->Columns.Count()));

    // Three columns of four rows: f0-f3, f4-f7, f8-f9.
    Mouse_panel c(10, true);
    ASSERT_EQ(c.d->Rows_per_column(), 4);
    const double w = c.t->Columns.Get(0).Width;
    const struct {
        int64_t line;
        double x;
        int64_t row;
    } cases[] = {{0, 5, 0}, {3, 5, 3}, {2, w + 5, 6}, {1, 2 * w + 5, 9}, {2, 2 * w + 5, -1}, {4, 5, -1}};
    for (const auto& k : cases) {
        const St_point at = c.Row(k.line, k.x);
        EXPECT_EQ(c.d->Hit_test(Point_make(at.x - c.t->Bounds().x, at.y - c.t->Bounds().y)).row, k.row)
            << k.line << " " << k.x;
    }
}

TEST(Directory_mouse, Click_inside_a_selection_then_a_sideways_drag_picks_one_item) {
    for (const double dx : {4.0, 5.0}) {
        Mouse_panel p;
        p.Select({2, 3, 4});
        p.d->Mouse_down(p.Row(3), kLeft);
        EXPECT_EQ(p.Selected(), (std::vector<int64_t>{2, 4})) << "the pressed item leaves the selection";
        EXPECT_TRUE(p.d->Press_on_selection);
        p.d->Mouse_move(p.Row(3, 20 + dx));
        const std::vector<int64_t> expected = dx > 4 ? std::vector<int64_t>{3} : std::vector<int64_t>{2, 4};
        EXPECT_EQ(p.Selected(), expected) << dx;
    }
    // A plain click elsewhere selects that item alone.
    Mouse_panel p;
    p.Select({2, 3, 4});
    p.Click(p.Row(7));
    EXPECT_EQ(p.Selected(), (std::vector<int64_t>{7}));
}

TEST(Directory_mouse, Shift_click_extends_or_trims_a_block) {
    const struct {
        const char* name;
        int64_t row;
        std::vector<int64_t> selected;
    } cases[] = {
        {"below extends it", 6, {3, 4, 5, 6}},
        {"above extends it", 1, {3, 4, 5, 1, 2}},
        {"inside drops the rows below", 3, {3}},
        {"at the block's middle", 4, {3, 4}},
    };
    for (const auto& c : cases) {
        Mouse_panel p;
        p.Select({3, 4, 5});
        p.Keys(false, true);
        p.Click(p.Row(c.row));
        EXPECT_EQ(p.Selected(), c.selected) << c.name;
    }
    Mouse_panel empty;
    empty.Keys(false, true);
    empty.Click(empty.Row(2));
    EXPECT_EQ(empty.Selected(), (std::vector<int64_t>{2})) << "with nothing selected";
}

TEST(Directory_mouse, Drag_selection_by_modifier) {
    const struct {
        const char* name;
        bool ctrl, alt;
        std::vector<int64_t> before, after;
    } cases[] = {
        // Ctrl's press takes row 1 out; the drag goes against the selection before the press.
        {"ctrl", true, false, {1, 2, 8}, {8, 3, 4}},
        {"alt deselects", false, true, {0, 1, 2, 3, 8}, {0, 8}},
        {"plain selects", false, false, {8}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        Mouse_panel p;
        p.Select(c.before);
        p.Keys(c.ctrl, false, c.alt);
        p.d->Mouse_down(p.Row(1), kLeft);
        p.d->Mouse_move(p.Row(2));
        p.d->Mouse_move(p.Row(4));
        p.d->Mouse_up(p.Row(4), kLeft);
        EXPECT_EQ(p.Selected(), c.after) << c.name;
    }
}

TEST(Directory_mouse, Clicks_outside_the_rows_keep_the_selection) {
    Mouse_panel p(10, false, 400);
    p.Select({2, 5});
    p.Click(p.Row(12));  // below the last row, inside the list
    EXPECT_EQ(p.Selected(), (std::vector<int64_t>{2, 5}));
    EXPECT_FALSE(p.d->Drag_selecting);
    EXPECT_EQ(p.d->Double_click(p.Row(12)), false);
}

TEST(Directory_mouse, Header_clicks_sort_and_a_second_click_turns_the_order) {
    Mouse_panel p;
    const double size_x = p.t->Columns_width(2) + 5;
    p.Click(p.Header(size_x));
    EXPECT_EQ(p.d->Get_sort_order(), BY_SIZE);
    EXPECT_FALSE(p.d->Get_sort_descending());
    p.Click(p.Header(size_x));
    EXPECT_EQ(p.d->Get_sort_order(), BY_SIZE);
    EXPECT_TRUE(p.d->Get_sort_descending());

    // A press that moved under 8 points still sorts; 8 or more does not.
    for (const double moved : {7.0, 8.0}) {
        Mouse_panel q;
        q.d->Mouse_down(q.Header(5), kLeft);
        q.Keys(false, false);
        q.d->Mouse_up(q.Header(5 + moved), kLeft);
        EXPECT_EQ(q.d->Get_sort_descending(), moved < 8) << moved;  // by name already: a sort turns it
    }
}

TEST(Directory_mouse, Right_of_the_last_column_sorts_by_description_only_with_a_description_file) {
    Mouse_panel p;
    const St_point right = p.Header(p.t->Columns_width(p.t->Columns.Count()) + 10);
    p.d->Set_sort_order(BY_SIZE);
    p.Click(right);
    EXPECT_EQ(p.d->Get_sort_order(), BY_NAME);
    // What counts is what the listing holds: the folder is not asked on a click.
    p.dir.Write("descript.ion", "f1.txt one\n");
    p.Click(right);
    EXPECT_EQ(p.d->Get_sort_order(), BY_NAME) << "not listed yet";
    p.d->Names.Append(Str("descript.ion"));
    p.d->Items.Append(File_info_rec());
    p.Click(right);
    EXPECT_EQ(p.d->Get_sort_order(), BY_DESCR);
}

TEST(Directory_mouse, Column_border_drag_is_limited_to_10_points_and_the_list_width) {
    const struct {
        double to;
        double width;
    } cases[] = {{3, 10}, {120, 120}, {5000, -1 /* the list's client width */}};
    for (const auto& c : cases) {
        Mouse_panel p;
        const double border = p.t->Columns.Get(0).Width;
        p.d->Mouse_down(p.Header(border + 1), kLeft);
        p.d->Mouse_move(p.Header(border));
        p.d->Mouse_move(p.Header(c.to));
        EXPECT_EQ(p.d->Resized_column, 0);
        EXPECT_DOUBLE_EQ(p.t->Columns.Get(0).Width, c.width < 0 ? p.t->Client_width() : c.width) << c.to;
        const uint8_t order = p.d->Get_sort_order();
        const bool descending = p.d->Get_sort_descending();
        p.d->Mouse_up(p.Header(c.to), kLeft);
        EXPECT_EQ(p.d->Get_sort_order(), order) << "a resize does not sort";
        EXPECT_EQ(p.d->Get_sort_descending(), descending);
        EXPECT_EQ(p.d->Resized_column, -1);
    }
}

std::vector<std::string> g_commands;
Date_time Still_clock() { return Date_time{Date_time_from_ymd(2026, 12, 15).value + 0.5}; }
void Record(C_Directory&, const Str& id) { g_commands.push_back(id.Text()); }

TEST(Directory_mouse, Releases_soon_after_a_double_click_are_ignored) {
    Mouse_panel p;
    p.d->Launch_offer.Program = Str("/bin/true");
    p.d->Launch_offer.Box = St_rect{};
    p.d->Launch_offer.Box.x = 400;
    p.d->Launch_offer.Box.y = 10;
    p.d->Launch_offer.Box.width = 60;
    p.d->Launch_offer.Box.height = 30;
    const St_point box = Point_make(p.t->Bounds().x + 420, p.t->Bounds().y + 20);
    C_Directory::Command_recorder = &Record;
    // A still clock: on a loaded machine a millisecond passes between the set-up and the release.
    const Date_time_clock before = Date_time_clock_set(&Still_clock);
    const struct {
        double since_ms;
        std::vector<std::string> commands;
    } cases[] = {{399, {}}, {401, {"QUEUE_PROCESS"}}};
    for (const auto& c : cases) {
        g_commands.clear();
        p.d->Last_double_click = Date_time_add_ms(Date_time_now(), -static_cast<int64_t>(c.since_ms));
        p.d->Last_double_click_hit = p.d->Last_double_click;
        p.d->Mouse_up(box, kLeft);
        EXPECT_EQ(g_commands, c.commands) << c.since_ms;
    }
    C_Directory::Command_recorder = nullptr;

    // Within 50 ms of a double click even a header release is dropped.
    p.d->Mouse_down(p.Header(5), kLeft);
    p.d->Last_double_click = Date_time_now();
    p.d->Mouse_up(p.Header(5), kLeft);
    EXPECT_FALSE(p.d->Get_sort_descending());
    Date_time_clock_set(before);
}

TEST(Directory_mouse, Wheel_over_the_status_line_shows_the_selection) {
    Mouse_panel p(40, false, 100);
    const int64_t shown = p.t->Visible_line_count();
    ASSERT_LE(shown, 5);
    p.Select({30, 25});
    p.d->Keys_held.over_status = true;
    p.d->Mouse_wheel(-0.25);  // towards the user: the greatest selected item
    EXPECT_EQ(p.t->First_visible_line(), 30 - shown + 1);
    EXPECT_EQ(p.t->Current_line(), 30);
    p.d->Last_scroll_time = Date_time();  // scrolls come at most every 100 ms
    p.d->Mouse_wheel(0.25);  // away: the smallest
    EXPECT_EQ(p.t->First_visible_line(), 25);

    // Elsewhere a notch scrolls by a row.
    p.d->Keys_held.over_status = false;
    p.d->Mouse_wheel(-0.25);
    EXPECT_EQ(p.t->First_visible_line(), 26);
    EXPECT_EQ(p.t->Current_line(), 26);
}

}  // namespace
