// The activity chart, painted onto a recording drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "base/text/ui_text_ids.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "gui/native/qx9_form.h"
#include "panel/panel_drawing.h"
#include "tests/monitor/monitor_env.h"

namespace {

// The pen and fill are the canvas colours at the moment of the call. For a line, r holds the start
// and the signed distance to the end, so its width or height can be negative; a text has its
// position and no size.
struct Shape {
    char kind;  // 'R' rectangle, 'L' line, 'T' text
    Rect r;
    int64_t pen = 0, fill = 0;
    std::string text;
    bool bold = false;
};

// Construction installs the recorder as the drawing in use and destruction puts the former one
// back, so recorders must end in the reverse of the order they began. Shapes add up over all
// paints in its lifetime; a test that wants one paint makes a new recorder.
class Recorder : public Panel_drawing {
public:
    std::vector<Shape> shapes;
    Recorder() { previous_ = Panel_drawing::Set(this); }
    ~Recorder() override { Panel_drawing::Set(previous_); }
    void Rectangle(C_Canvas& c, const Rect& r) override {
        shapes.push_back({'R', r, c.Pen_color, c.Fill_color, {}, false});
        c.Rectangle(r);
    }
    void Line(C_Canvas& c, const Point& a, const Point& b) override {
        shapes.push_back({'L', Rect_make(a.x, a.y, b.x - a.x, b.y - a.y), c.Pen_color, c.Fill_color, {}, false});
    }
    void Text_out(C_Canvas& c, const Point& at, const Str& text) override {
        shapes.push_back({'T', Rect_make(at.x, at.y, 0, 0), c.Pen_color, c.Fill_color, text.Text(), c.Font->Bold != 0});
        c.Text_out(at, text);
    }
    // A rectangle belongs to the strip that holds its middle. The top edge counts and the bottom
    // edge doesn't, so no bar is found in two neighbouring strips. Silver rectangles are left out
    // because they mark the selected second.
    std::vector<Shape> Bars(double top, double height) const {
        std::vector<Shape> out;
        for (const Shape& s : shapes)
            if (s.kind == 'R' && s.r.y + s.r.height / 2 >= top && s.r.y + s.r.height / 2 < top + height &&
                s.fill != Color_value(0xFFC0C0C0))
                out.push_back(s);
        return out;
    }

private:
    Panel_drawing* previous_;
};

// A shown monitor whose chart is `strip` points high per area, over areas of its own.
struct Chart_env : Monitor_env {
    explicit Chart_env(int64_t areas, double strip = 40, double width = 500) {
        // With the timer off, no step of its own can add counts or move the chart while a test
        // looks at it.
        m->Update_timer->Set_enabled(false);
        Area_monitor blank;
        m->Areas.Clear();
        for (int64_t i = 0; i < areas; ++i) {
            blank.name = Str("Area " + std::to_string(i));
            // Every area gets the time of the standing test clock, so all strips end at the same
            // second.
            blank.counted_to = Date_time_now();
            m->Areas.Append(blank);
        }
        m->Show();
        m->Process_messages();
        const double want = strip * static_cast<double>(areas);
        // The window is resized by what the chart still lacks: a chart 470 wide in a window of 600
        // that should be 500 asks for 630. Layout and rounding to pixels can leave a rest, which
        // the next rounds take up.
        for (int k = 0; k < 3; ++k) {
            m->Set_client_size(0, m->Client_width() + width - m->Chart->Client_width(),
                               m->Client_height() + want - m->Chart->Client_height());
            m->Process_messages();
        }
    }
    void Set_counts(int64_t area, std::vector<int64_t> counts) {
        // The storage is reached directly so that the counts land in the monitor's own area and
        // not in a copy.
        Area_monitor& a = m->Areas.Kx_storage()[static_cast<size_t>(area)];
        a.counts = DynAInt();
        for (int64_t c : counts) a.counts.Append(c);
    }
    Recorder Paint() {
        Recorder r;
        m->Chart->Invalidate();
        m->Process_messages();
        return r;
    }
};

TEST(Monitor_chart, bars_are_sized_by_the_square_root_scale_and_coloured_by_count) {
    Chart_env env(2);
    // The strips are as near 40 points as whole pixels allow.
    const double h0 = env.m->Chart->Client_height() / 2;
    ASSERT_NEAR(h0, 40, 0.5);
    env.Set_counts(0, {1, 0, 9});
    Recorder r;
    env.m->Chart->Invalidate();
    env.m->Process_messages();
    // Counts are stored oldest first but bars are drawn from the right edge, so bars[0] is the 9
    // and bars[1] the 1.
    const std::vector<Shape> bars = r.Bars(0, h0);
    ASSERT_EQ(bars.size(), 2u) << "a zero count draws nothing";
    // Scale 4 while every count is at most 9: sqrt(9 x h0 / 4) and sqrt(1 x h0 / 4), 9.49 and 3.16 at 40 points.
    EXPECT_NEAR(bars[0].r.height, std::sqrt(9 * h0 / 4), 0.001);
    EXPECT_NEAR(bars[1].r.height, std::sqrt(h0 / 4), 0.001);
    EXPECT_NEAR(bars[0].r.y + bars[0].r.height / 2, h0 / 2, 0.001) << "centred in the strip";
    EXPECT_EQ(bars[0].fill, Color_value(0xFF00FF00));
    EXPECT_EQ(bars[1].fill, Color_value(0xFFFFFFFF));
    // With a bar width of 2, the newest bar begins 2 points left of the edge.
    EXPECT_NEAR(bars[0].r.x, env.m->Chart->Client_width() - 2, 0.01) << "newest at the right edge";

    // All strips share one scale, so a large count here also shrinks the first strip. The two
    // scales fit the root of the largest count plus one, 3 + 1 = 4 and 100 + 1 = 101, and the bar
    // of 9 drops from 9.49 to about 1.89 points.
    env.Set_counts(1, {10000, 50});
    Recorder big;
    env.m->Chart->Invalidate();
    env.m->Process_messages();
    const std::vector<Shape> second = big.Bars(h0, h0);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].fill, Color_value(0xFF3399FF)) << "orange from 10000";
    EXPECT_EQ(second[0].fill, Color_value(0xFFFFFF00));
    // Scale 101: the bar of 9 in the first strip is sqrt(9 x 40 / 101).
    EXPECT_NEAR(big.Bars(0, h0)[0].r.height, std::sqrt(9.0 * h0 / 101), 0.001);
    EXPECT_EQ(C_Monitor_files_changing::Bar_color(100), Color_value(0xFF00FFFF));
    EXPECT_EQ(C_Monitor_files_changing::Bar_color(1000), Color_value(0xFF800080));
}

TEST(Monitor_chart, a_fired_alert_takes_the_height_of_its_strip_beside_busy_volumes) {
    Chart_env env(2);
    const double h0 = env.m->Chart->Client_height() / 2;
    Area_monitor& alerts = env.m->Areas.Kx_storage()[1];
    // The name is what makes the monitor treat this area as the alerts strip.
    alerts.name = Ui_text(Ui_id("Monitor_files_changing", "AlertsArea"));
    env.Set_counts(0, {5000, 20000});
    env.Set_counts(1, {1, 0, 1});
    Recorder r;
    env.m->Chart->Invalidate();
    env.m->Process_messages();
    const std::vector<Shape> bars = r.Bars(h0, h0);
    ASSERT_EQ(bars.size(), 2u);
    for (const Shape& b : bars) {
        // On the shared scale, a count of 1 beside 20000 would be about half a point high. The
        // alerts strip is measured by itself, so the bar has to pass 0.8 x 40 = 32 points.
        EXPECT_GT(b.r.height, h0 * 0.8) << "one alert among volumes counting thousands";
        EXPECT_GE(b.r.width, 3 * Pixels_to_points(1) - 0.001);
    }
}

TEST(Monitor_chart, the_bar_width_decides_how_many_seconds_show) {
    // 450 points are whole pixels at any usual resolution.
    Chart_env env(1, 40, 450);
    ASSERT_DOUBLE_EQ(env.m->Chart->Client_width(), 450);
    env.Set_counts(0, std::vector<int64_t>(600, 1));
    // The chart is 450 points wide: 450 / 5 = 90 bars or 450 / 1 = 450. The 600 counts are more
    // than either needs, so the width alone sets the limit.
    for (const auto& [width, shown] : {std::pair<int64_t, size_t>{5, 90}, {1, 450}}) {
        env.m->Bar_width = width;
        Recorder r;
        env.m->Chart->Invalidate();
        env.m->Process_messages();
        EXPECT_EQ(r.Bars(0, 100).size(), shown) << width;
    }
}

TEST(Monitor_chart, a_click_picks_the_strip_and_a_second_and_lists_its_log) {
    Chart_env env(2);
    const St_rect chart = env.m->Chart->Bounds();
    Area_monitor& a = env.m->Areas.Kx_storage()[1];
    // Changes 30 s and 10 s before the end of the counted time.
    const double end = Date_time_to_ms(a.counted_to);
    // The half second puts each change in the middle of its one-second slot, away from rounding at
    // the edges.
    for (double ago : {30.5, 10.5}) {
        a.log_times.Append(Date_time_from_ms(end - ago * 1000).value);
        a.log_lines.Append(Str("ADDED /x/" + std::to_string(static_cast<int>(ago))));
    }
    std::vector<int64_t> counts(600, 0);
    // A change 30.5 s back falls in the 31st slot from the end, index 569 of 600; the one 10.5 s
    // back falls in index 589.
    counts[600 - 31] = counts[600 - 11] = 1;
    env.Set_counts(1, counts);
    // The bar of the change 30 s back (bar width 2): 30 bars left of the right edge.
    const double x = chart.x + chart.width - 30 * 2 - 1;
    // The strips are about 40 points high, so 50 lies in the second one, area 1.
    env.m->Chart_click(x, chart.y + 50, false);
    EXPECT_EQ(env.m->Shown_area, 1);
    // The whole log of the strip is listed; the clicked second only sets the selection.
    EXPECT_EQ(env.m->Log_table->Item_count(), 2);
    EXPECT_LE(env.m->Selection_start.value, a.log_times.Get(0));
    EXPECT_GE(env.m->Selection_end.value, a.log_times.Get(0));
    Recorder r;
    env.m->Chart->Invalidate();
    env.m->Process_messages();
    int silver = 0;
    for (const Shape& s : r.shapes) {
        if (s.kind == 'R' && s.fill == Color_value(0xFFC0C0C0)) ++silver;
        if (s.kind == 'T' && s.pen != Color_value(0xFF000000)) {
            // The label over its shadow: white and bold for the shown area, silver otherwise.
            EXPECT_EQ(s.bold, s.text == "Area 1") << s.text;
            EXPECT_EQ(s.pen, s.text == "Area 1" ? Color_value(0xFFFFFFFF) : Color_value(0xFFC0C0C0)) << s.text;
        }
    }
    EXPECT_EQ(silver, 1) << "only the selected second with a change gets the silver column";

    // A second without changes: the next later change is selected.
    env.m->Chart_click(chart.x + chart.width - 20 * 2 - 1, chart.y + 50, false);
    // Log times run oldest first: entry 0 is the change 30 s back and entry 1 the one 10 s back.
    // The click at 20 s lies between them and must move forward in time.
    EXPECT_LE(env.m->Selection_start.value, a.log_times.Get(1));
    EXPECT_GE(env.m->Selection_end.value, a.log_times.Get(1));
    EXPECT_GT(env.m->Selection_start.value, a.log_times.Get(0));
}

TEST(Monitor_chart, keys_and_right_clicks_change_the_bar_width_within_its_bounds) {
    Chart_env env(2);
    env.m->Bar_width = 2;
    // Six presses from 2 would reach 8, so stopping at 5 shows the upper bound.
    for (int i = 0; i < 6; ++i) {
        env.m->key_info.key_text = Str("+");
        (void)env.m->On_key_down();
    }
    EXPECT_EQ(env.m->Bar_width, 5);
    const St_rect chart = env.m->Chart->Bounds();
    // A right click in the left half narrows the bars. Five of them from 5 would give 0, but the
    // width stays at 1.
    for (int i = 0; i < 5; ++i) env.m->Chart_click(chart.x + 10, chart.y + 10, true);
    EXPECT_EQ(env.m->Bar_width, 1);
    env.m->Chart_click(chart.x + chart.width - 10, chart.y + 10, true);
    EXPECT_EQ(env.m->Bar_width, 2) << "the right half widens";
    env.m->key_info.key_text = Str("_");
    (void)env.m->On_key_down();
    EXPECT_EQ(env.m->Bar_width, 1);
}

TEST(Monitor_chart, hovering_a_bar_shows_its_count_and_an_empty_second_keeps_it) {
    Chart_env env(2);
    env.Set_counts(0, {7, 0});
    const St_rect chart = env.m->Chart->Bounds();
    // At bar width 2, the empty newest second covers the last 2 points and the count of 7 the 2
    // before it. So 3 points from the edge is the bar of 7, and 1 point is the empty second, which
    // leaves the hint text alone.
    EXPECT_TRUE(env.m->Chart_hint(chart.x + chart.width - 3, chart.y + 5));
    EXPECT_EQ(env.m->Hint_text.Text(), "7");
    EXPECT_TRUE(env.m->Chart_hint(chart.x + chart.width - 1, chart.y + 5));
    EXPECT_EQ(env.m->Hint_text.Text(), "7");
    EXPECT_FALSE(env.m->Chart_hint(chart.x + 5, chart.y + chart.height + 5)) << "below the chart";
}

TEST(Render_tool, monitor_with_three_strips_a_selection_and_a_filtered_log) {
    Chart_env env(3, 60, 600);
    const char* names[] = {"Documents", "/ [Hard-disk]", "Alerts"};
    for (int64_t i = 0; i < 3; ++i) {
        Area_monitor& a = env.m->Areas.Kx_storage()[static_cast<size_t>(i)];
        a.name = Str(names[i]);
        std::vector<int64_t> counts(600, 0);
        // 17 is prime and i + 3 is smaller, so only every 17th second can have a count. The factor
        // raises the peaks from strip to strip: 4 x 3 = 12, 4 x 43 = 172 and 4 x 83 = 332.
        for (int k = 0; k < 600; ++k) counts[k] = (k * (i + 3)) % 17 == 0 ? (k % 5) * (i * 40 + 3) : 0;
        env.Set_counts(i, counts);
    }
    Area_monitor& disk = env.m->Areas.Kx_storage()[1];
    const double end = Date_time_to_ms(disk.counted_to);
    const char* ops[] = {"ADDED", "CHANGED", "RENAMED", "DELETED"};
    for (int k = 0; k < 40; ++k) {
        // The forty changes lie 1.5 s apart, from 60 s back to 1.5 s back, oldest first as the log
        // expects.
        disk.log_times.Append(Date_time_from_ms(end - (40 - k) * 1500.0).value);
        disk.log_lines.Append(Str(std::string(ops[k % 4]) + " /home/user/project/src/file" + std::to_string(k) +
                                  (k % 3 ? ".cpp" : ".txt")));
    }
    const St_rect chart = env.m->Chart->Bounds();
    // The letters leave out R, so the ten RENAMED lines (k = 2, 6 and so on up to 38) are filtered
    // from the log.
    env.m->Operation_filter = Str("ACD");
    env.m->Chart_click(chart.x + chart.width - 20, chart.y + 90, false);
    env.m->Refresh_log();
    env.m->Log_table->Set_row_selected(true, 3);
    env.m->Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    // Only the saving of the picture is checked; how it looks is not compared with anything.
    EXPECT_TRUE(C_QX9_form::Grab_to_png(env.m->native_handle, Str(std::string(KX_RENDER_DIR) + "/monitor.png")));
}

}  // namespace
