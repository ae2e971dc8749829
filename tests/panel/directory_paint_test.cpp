// Cell painting of the folder view: last-use strength and stripe colours,
// the size column's font, the name hint, the drag guard, the header's parent
// colour, and last-use times carried by the listing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/files/files.h"
#include "base/system/os_calls.h"
#include "draw/colors.h"
#include "content/colors.h"
#include "tests/common/temp_dir.h"
#include "tests/panel/panel_form.h"
#include "tests/common/wait.h"

namespace {

Date_time g_now;
Date_time Fixed_now() { return g_now; }

// Date_time_now answers `g_now` while one lives.
struct Clock_guard {
    Date_time_clock old;
    explicit Clock_guard(Date_time now) {
        g_now = now;
        old = Date_time_clock_set(&Fixed_now);
    }
    ~Clock_guard() { Date_time_clock_set(old); }
};

const Date_time kNow = Date_time_add_hours(Date_time_from_ymd(2026, 12, 14), 12);
Date_time Days_ago(double days) { return Date_time_add_days(kNow, -days); }

File_info_rec Item(Date_time created, Date_time modified, double size = 10) {
    File_info_rec r;
    r.created = created;
    r.modified = modified;
    r.size = size;
    return r;
}

// A panel (no main window) on a shown table whose cells the tests call one by one.
struct Cells {
    Ref<Panel_form> form = Make_panel_form(400, 200);
    Ref<C_Directory> d = Panel_on(form, Test_home() + "/paint/");
    C_Paint_table& t = *form->table;
    C_Canvas& cv = *form->table->Canvas;

    void Add(const std::string& name, const File_info_rec& item) {
        d->Visible.Append(d->Names.Count());
        d->Names.Append(Str(name));
        d->Items.Append(item);
    }
    // Makes the table stand on one cell of a pass, as it does before calling its hook.
    void On(int64_t row, int64_t column, bool background, double width = 100) {
        t.Paint_state.Painted_row = static_cast<int32_t>(row);
        t.Paint_state.Paint_column = column;
        t.Paint_state.Paint_pass = background;
        t.Paint_state.Fill_cells = 1;
        t.Paint_state.Cell_rect = Rect_make(10, 20, width, t.Line_height());
        t.Hook_column = column;
    }
    void Paint(int64_t row, int64_t column, bool background, double width = 100) {
        On(row, column, background, width);
        d->Paint_cell(Str("EDITOR"));
    }
};

TEST(Directory_paint, Use_percent_and_stripe_colours_follow_the_age_of_the_last_use) {
    const Clock_guard clock(kNow);
    const int64_t red = Color_value(0xFF0000FF), white = Color_value(0xFFFFFFFF);
    struct Case {
        const char* name;
        Date_time used, modified, oldest;  // oldest: another item's use (0: none)
        bool selected;
        int64_t percent;
        bool striped;
        uint32_t stripe_fill;  // 0: not looked at
    };
    const Case cases[] = {
        {"span 0: every use is now", kNow, Days_ago(1), Date_time(), false, 100, true, 0},
        {"used now, 100-day span", kNow, Days_ago(200), Days_ago(100), false, 100, true, 0},
        // 100 - trunc(0.1^0.3 x 100) = 50; u = 25, h = 30.
        {"10 of 100 days", Days_ago(10), Days_ago(200), Days_ago(100), false, 50, true, 0xFFEBEBFF},
        // 0.5^0.3 = 0.812: 19 is below the stripe limit of 40, so 0.
        {"50 of 100 days", Days_ago(50), Days_ago(200), Days_ago(100), false, 0, false, 0},
        {"the span stops at 100 days", Days_ago(10), Days_ago(900), Days_ago(400), false, 50, true, 0},
        // Selected: u and h count as 100, so the fill is the half-way mix.
        {"selected", Days_ago(10), Days_ago(200), Days_ago(100), true, 100, true, 0xFF7F7FFF},
        {"used when modified", kNow, kNow, Days_ago(100), false, 0, false, 0},
        {"no stored use", Date_time(), Days_ago(3), Days_ago(100), false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cells x;
        x.d->Options.Store_time_used = true;
        x.Add("subject.txt", Item(c.used, c.modified));
        if (c.oldest.value != 0) x.Add("old.txt", Item(c.oldest, Days_ago(1000)));
        if (c.selected) x.d->Selected.Append(0);
        x.On(0, 0, true);
        x.cv.Pen_color = red;
        x.cv.Fill_color = white;
        x.d->Compute_last_use_highlight(0);
        EXPECT_EQ(x.d->Use_percent, c.percent);
        EXPECT_EQ(x.d->Row_striped, c.striped);
        if (c.stripe_fill != 0) {
            EXPECT_EQ(x.d->Stripe_back_color, Color_value(c.stripe_fill));
            EXPECT_EQ(x.d->Stripe_color, white);
        }
    }
}

// A size reads like the other columns whatever the file's size: a small
// file's size in smaller print was hard to read beside its name and date.
TEST(Directory_paint, Sizes_print_as_large_as_the_other_columns) {
    const double bytes[] = {0, 6, 1023, 1024, 102399, 102400, 10485760};
    Cells x;
    x.t.Set_line_height(20);  // a zoomed row: 15-point print, well above the least
    for (const double b : bytes) {
        x.d->Names.Clear();
        x.d->Items.Clear();
        x.d->Visible.Clear();
        x.Add("f.bin", Item(Days_ago(1), Days_ago(1), b));
        x.Paint(0, 3, false);
        const double date_points = x.cv.Font->Size;
        x.Paint(0, 2, false);
        EXPECT_DOUBLE_EQ(x.cv.Font->Size, date_points) << b;
        EXPECT_DOUBLE_EQ(x.cv.Font->Size, x.t.Line_height() - 5) << b;
    }
}

TEST(Directory_paint, A_name_wider_than_its_cell_is_left_to_the_overlay) {
    Cells x;
    const Str name("a-rather-long-file-name.txt");
    x.Add(name.Text(), Item(Days_ago(1), Days_ago(1)));
    x.d->Hover_row = 0;
    x.cv.Font->Size = x.t.Line_height() - 5;
    x.cv.Font->Bold = 0;
    const double w = x.cv.Text_extent(Str("a-rather-long-file-name")).width;
    for (const double cell : {w, w - 1}) {
        x.t.Row_texts.Clear();
        x.t.Row_texts.Append(Str("a-rather-long-file-name"));
        x.d->Name_hint_shown = false;
        x.Paint(0, 0, true, cell);
        const bool wider = cell < w;
        EXPECT_EQ(x.d->Name_hint_shown, wider) << cell;
        EXPECT_EQ(x.t.Row_texts.Get(0).Empty(), wider);
        if (wider) {
            EXPECT_EQ(x.d->Name_hint_text, name);
            EXPECT_DOUBLE_EQ(x.d->Name_hint_rect.width, x.t.Get_width() - 10);
        }
    }
}

TEST(Directory_paint, Folder_fills_wait_while_a_button_is_held_for_a_drag) {
    const Clock_guard clock(kNow);
    Cells x;
    x.Add("Music/", Item(Days_ago(1), Days_ago(1)));
    const int64_t own = kx_colors::Dir_color(x.d->Path.Text() + "Music/", -1, kx_theme::Switches{});
    x.d->Options.Left_button_down = true;
    for (const int64_t held : {600, 601}) {
        x.d->Options.Mouse_down_time = Date_time_add_ms(kNow, -held);
        x.cv.Fill_color = Color_value(0xFF123456);
        x.Paint(0, 1, true);
        EXPECT_EQ(x.cv.Fill_color == own, held <= 600) << held;
    }
}

TEST(Directory_paint, Header_shows_the_parent_colour_only_over_a_folder) {
    const int64_t parent = kx_colors::Dir_color(Test_home() + "/", -1, kx_theme::Switches{});
    for (const bool folder_first : {true, false}) {
        Cells x;
        x.Add(folder_first ? "Alpha/" : "alpha.txt", Item(Days_ago(1), Days_ago(1)));
        x.Paint(-1, 1, true);
        EXPECT_EQ(x.cv.Fill_color, folder_first ? parent : Color_value(0xFF404040)) << folder_first;
    }
    Cells empty;
    empty.Paint(-1, 2, true);
    EXPECT_EQ(empty.cv.Fill_color, Color_value(0xFF404040));
}

// The listing carries a file's stored use in place of its birth time, only
// while the option is on; with it off no attribute is read at all.
TEST(Directory_paint, Last_use_times_come_from_the_listing_only_when_asked) {
    Temp_dir dir;
    const std::string used = dir.Write("used.txt", "x");
    dir.Write("plain.txt", "x");
    const Date_time stamp = Date_time_add_seconds(Date_time_now(), 60);  // later than its modification
    if (!File_set_used_time(Str(used), stamp)) GTEST_SKIP() << "this file system keeps no user attributes";

    kx_os::Fault_plan_set({kx_os::Fault{kx_os::Call::Xattr, 1 << 30}});  // counts, never fails
    Cells x;
    Ref<C_Directory> d = Panel_on(x.form, dir.Path());
    Tick_until_complete(d);
    EXPECT_EQ(kx_os::Calls_counted(kx_os::Call::Xattr), 0);

    d->Options.Store_time_used = true;
    d->Store_time_used_changed();
    // The new listing replaces the records as it goes: tick until it has.
    const auto relisted = [&] {
        const int64_t at = d->Position_of(Str("plain.txt"));
        return at >= 0 && d->Items.Get(at).created.value == 0;
    };
    kx_test::Wait_until([&] { return relisted(); }, [&] { d->Refresh_tick(); });
    EXPECT_GE(kx_os::Calls_counted(kx_os::Call::Xattr), 2);
    kx_os::Fault_plan_clear();

    const int64_t u = d->Position_of(Str("used.txt")), p = d->Position_of(Str("plain.txt"));
    ASSERT_GE(u, 0);
    ASSERT_GE(p, 0);
    EXPECT_NEAR(Date_time_to_ms(d->Items.Get(u).created), Date_time_to_ms(stamp), 1.0);
    EXPECT_EQ(d->Items.Get(p).created.value, 0);
    d->Options.Store_time_used = true;
    x.On(0, 0, true);
    d->Compute_last_use_highlight(u);
    EXPECT_TRUE(d->Row_striped);
    d->Row_striped = false;
    d->Compute_last_use_highlight(p);
    EXPECT_FALSE(d->Row_striped);
}

}  // namespace
