// The line list: line arithmetic, keys, the wheel, the select event and the
// caret, and a rendered list of 10,000 lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "draw/paint_lines.h"
#include "gui/native/drawing_probes.h"
#include "gui/native/qx9_drawing.h"
#include "tests/draw/paint_form.h"

namespace {

// The test framework builds a new object for each test, so every test has its own shown form and
// its event counters start at 0.
class Line_list : public ::testing::Test, public Form_fixture {
protected:
    // A list without bars of 100 lines of 20 points, 205 points high: 10 lines visible.
    Ref<C_Paint_lines> Hundred(const char* options = "") {
        // 205 / 20 = 10.25, so ten whole lines fit and the last possible first line is 100 - 10 =
        // 90.
        const Ref<C_Paint_lines> l = Sized(C_Paint_lines::Create_in_form(form, Str("L"), Str(options)), 200, 205);
        l->Set_line_count(100);
        return l;
    }
};

// Sets only the key code; the other fields stay as the struct's constructor leaves them.
St_key_info__C_Form Key(int64_t code) {
    St_key_info__C_Form k;
    k.key_code = code;
    return k;
}

TEST_F(Line_list, New_list_has_one_line_and_no_current_one) {
    const Ref<C_Paint_lines> l = C_Paint_lines::Create_in_form(form, Str("L"), Str("VF"));
    EXPECT_EQ(l->Line_count(), 1);
    EXPECT_EQ(l->Item_count(), 1);
    EXPECT_EQ(l->Line_height(), 20);
    EXPECT_EQ(l->Current_line(), -1);
    // The content height is the line count times the line height, here 1 * 20.
    EXPECT_EQ(std::make_pair(l->Content_width, l->Content_height), std::make_pair(1000.0, 20.0));
    EXPECT_EQ(l->Options, "vf");
    EXPECT_TRUE(l->Vertical_bar && l->Focusable && !l->Horizontal_bar);
    // A height of zero is raised to a tiny positive one, so the line height can still be divided
    // by.
    l->Set_line_height(0);
    EXPECT_EQ(l->Line_height(), 0.001);
    // A negative count is taken as an empty list.
    l->Set_line_count(-3);
    EXPECT_EQ(l->Line_count(), 0);
    l->Key_down(Key(36));
    EXPECT_EQ(l->Current_line(), -1);  // no lines: keys do nothing
}

TEST_F(Line_list, Visible_lines_first_line_and_line_at_y) {
    const Ref<C_Paint_lines> l = Hundred();
    EXPECT_EQ(l->Visible_line_count(), 10);
    l->Set_first_visible_line(95);
    // 95 is past the last page, so the list stops at 90.
    EXPECT_EQ(l->First_visible_line(), 90);
    // 30 / 20 = 1.5 gives 2, 50 / 20 = 2.5 also gives 2, and 70 / 20 = 3.5 gives 4.
    struct {
        double top;
        int64_t first;
    } const tops[] = {{30, 2}, {50, 2}, {70, 4}, {0, 0}};  // halves round to even
    for (const auto& t : tops) {
        l->Scroll_to(Point_make(0, t.top));
        EXPECT_EQ(l->First_visible_line(), t.first) << t.top;
    }
    l->Set_first_visible_line(10);
    // The y is measured from the top of the view: 45 points down is the third visible line, 10 + 2
    // = 12.
    EXPECT_EQ(l->Line_at_y(45), 12);
    l->Set_current_line(13);
    EXPECT_DOUBLE_EQ(l->Current_line_y(), 60);
}

TEST_F(Line_list, Keys_move_the_current_line_and_keep_it_in_view) {
    const Ref<C_Paint_lines> l = Hundred();
    struct {
        const char* name;
        int64_t from, key, to;
    } const cases[] = {
        {"page down near the end", 95, 34, 99}, {"page up near the top", 3, 33, 0}, {"up from line 0", 0, 38, -1},
        {"up from none", -1, 38, 0},           {"down on the last", 99, 40, 99}, {"down from none", -1, 40, 0},
        {"home", 50, 36, 0},                    {"other key", 50, 65, 50},        {"page down", 10, 34, 20},
    };
    for (const auto& c : cases) {
        // The field is set directly, because Set_current_line would fire the select event and
        // spoil the count checked at the end.
        l->Current = c.from;
        l->Key_down(Key(c.key));
        EXPECT_EQ(l->Current_line(), c.to) << c.name;
        // The view is checked only where a key really picked a line: -1 has no place in it, and
        // key 65 neither moves nor scrolls.
        if (c.to >= 0 && c.key != 65) {
            const int64_t f = l->First_visible_line();
            EXPECT_TRUE(f <= c.to && c.to < f + 10) << c.name << ": first " << f;
        }
    }
    l->Set_first_visible_line(0);
    l->Key_down(Key(35));  // End on a list at the top: the last line ends the page
    EXPECT_EQ(l->Current_line(), 99);
    EXPECT_EQ(l->First_visible_line(), 90);
    EXPECT_EQ(form->selects, 0);  // the key handler fires no select event
}

TEST_F(Line_list, The_bar_reaches_the_last_line_whole_when_the_height_holds_part_of_a_line) {
    // 215 points hold 10 lines and 3/4 of one: scrolled by whole lines, the
    // bar must still go far enough for line 90 to be the first.
    const Ref<C_Paint_lines> l = Sized(C_Paint_lines::Create_in_form(form, Str("L"), Str("V")), 200, 215);
    l->Set_line_count(100);
    ASSERT_EQ(l->Visible_line_count(), 10);
    l->Current = 0;
    l->Key_down(Key(35));  // End
    EXPECT_EQ(l->First_visible_line(), 90);
    EXPECT_NEAR(l->Visible_rect().y, 1800, 1);
    const double bottom = l->Visible_rect().y + l->Visible_rect().height;
    EXPECT_GE(bottom, 2000 - 1) << "the last line is cut";
    l->Set_first_visible_line(0);
    // Far more than the list holds, to show that scrolling stops at the same last position that
    // End reaches.
    l->Scroll_lines(-100);
    EXPECT_EQ(l->First_visible_line(), 90);
    // Asks the native bar as well, since its own range could hold it back while the list's
    // position looks right.
    EXPECT_NEAR(C_QX9_drawing::Scroll_position(l->native_handle, Str("v")), 1800, 1);
}

TEST_F(Line_list, Wheel_scrolls_three_quarters_of_a_page) {
    const Ref<C_Paint_lines> l = Hundred();
    l->Set_line_height(10);  // 20 lines visible
    ASSERT_EQ(l->Visible_line_count(), 20);
    l->Set_first_visible_line(30);
    // A positive amount scrolls up by that share of a page: 0.75 * 20 = 15 lines, from 30 to 15.
    l->Scroll_lines(0.75);  // one notch up
    EXPECT_EQ(l->First_visible_line(), 15);
    l->Scroll_lines(0.75);
    EXPECT_EQ(l->First_visible_line(), 0);  // not below 0
    l->Scroll_lines(-0.75);
    EXPECT_EQ(l->First_visible_line(), 15);
    l->Scroll_lines(0);  // no movement still moves a line down
    EXPECT_EQ(l->First_visible_line(), 16);
    // Each call moves a full page of 20 lines down: 16, 36, 56, 76, and then 96, which is held at
    // 100 - 20 = 80.
    l->Scroll_lines(-1);
    l->Scroll_lines(-1);
    l->Scroll_lines(-1);
    l->Scroll_lines(-1);
    EXPECT_EQ(l->First_visible_line(), 80);  // the last page
}

TEST_F(Line_list, Current_line_fires_select_and_places_the_caret_with_the_focus) {
    const Ref<C_Paint_lines> l = Hundred("f");
    // The caret checks below need the list to have the focus, so the messages are processed before
    // it is tested.
    form->Focus_control(l);
    form->Process_messages();
    ASSERT_TRUE(l->Is_focused());
    l->Set_current_line(3);
    EXPECT_EQ(form->selects, 1);
    EXPECT_EQ(form->select_sender, "L");
    EXPECT_TRUE(form->event_sender.Is_null());  // restored
    int64_t width = 0;
    EXPECT_TRUE(Paint_box_caret(l->native_handle, width));
    EXPECT_EQ(width, 1);  // 0.1 point is still a pixel
    EXPECT_TRUE(l->Caret_shown);
    // With no current line there is nowhere to put the caret, so it is hidden.
    l->Set_current_line(-1);
    EXPECT_FALSE(l->Caret_shown);
}

TEST_F(Line_list, A_bar_moved_by_the_user_repaints_the_list_and_raises_the_form_scroll) {
    const Ref<C_Paint_lines> l = Hundred("v");
    // Creating and sizing the list may already have painted it, so the test counts from here.
    const int painted = form->paints;
    Paint_box_drag_bar(l->native_handle, true, 200);  // pixels: 150 points, line 7.5 rounds to 8
    // The scroll event and the repaint request come at once, but the painting itself waits until
    // messages are processed, and then happens once.
    EXPECT_EQ(form->scrolls, 1);
    EXPECT_TRUE(l->Repaint_requested);
    EXPECT_EQ(l->First_visible_line(), 8);
    form->Process_messages();
    EXPECT_EQ(form->paints, painted + 1);
}

TEST_F(Line_list, Ten_thousand_lines_scrolled_to_the_middle_render) {
    const Ref<C_Paint_lines> l = Sized(C_Paint_lines::Create_in_form(form, Str("L"), Str("VF")), 380, 400);
    form->Focus_control(l);
    l->Set_line_count(10000);
    l->Set_line_height(18);
    form->painter = [](C_Paintbox& b) {
        // The cast holds because this list is the only paint box on the form.
        auto& list = static_cast<C_Paint_lines&>(b);
        const Ref<C_Canvas> c = list.Canvas;
        const double h = list.Line_height(), top = list.Visible_rect().y;
        // Rounds down, so a line cut by the top edge is drawn too, with a y of zero or less.
        const int64_t first = static_cast<int64_t>(top / h);
        c->Font->Name = Str("Liberation Sans");
        c->Font->Size = 10;
        // Ends at the first line whose top is below the view, so a paint draws some two dozen
        // lines and not all 10,000.
        for (int64_t i = first; i < list.Line_count() && (static_cast<double>(i) * h - top) < list.Get_height(); ++i) {
            const double y = static_cast<double>(i) * h - top;
            const bool current = i == list.Current_line();
            c->Pen_style = CLEAR_PEN;
            c->Fill_color = current ? System_color(HIGHLIGHT) : (i % 2 ? Color_value(0xFFF4EEE8) : -1);
            c->Rectangle(Rect_make(0, y, list.Get_width(), h));
            c->Pen_style = SOLID_PEN;
            c->Pen_color = current ? System_color(HIGHLIGHT_TEXT) : Color_value(0xFF303030);
            c->Text_out(Point_make(8, y + 2), Str("Line " + std::to_string(i + 1)));
        }
    };
    l->Set_first_visible_line(5000 - l->Visible_line_count() / 2);
    l->Set_current_line(5000);
    form->Process_messages();
    EXPECT_EQ(l->First_visible_line(), 5000 - l->Visible_line_count() / 2);
    EXPECT_NEAR(C_QX9_drawing::Scroll_position(l->native_handle, Str("v")), l->Scroll_y, 1);
    std::filesystem::create_directories(KX_RENDER_DIR);
    // Checks only that the picture was saved, not what it shows.
    EXPECT_TRUE(C_QX9_form::Grab_to_png(form->native_handle, std::string(KX_RENDER_DIR) + "/line_list.png"));
}

}  // namespace
