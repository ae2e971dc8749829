// The main window's mouse and wheel through the real input path: clicks on
// the tab strip told from drags, the right-click menus by place, the wheel
// by place and with Ctrl, and the filter bar shared by both panels.
#include <gtest/gtest.h>

#include <string>

#include "draw/paint_tabs.h"
#include "draw/paintbox.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"

KX_DECLARE(Wheel_recording_view)

// A folder view that records the wheel turns it is given.
class Wheel_recording_view : public C_Directory {
    KX_CLASS(Wheel_recording_view)
public:
    int turns = 0;
    void Mouse_wheel(double) override {
        KX_NULL_RETURN();
        ++turns;
    }
};
KX_DEFINE(Wheel_recording_view)

namespace {

// Mouse input at a point of the window's client area, aimed at the control there.
// A null control aims at the window itself, at client coordinates.
void Mouse(C_Kestrel& k, const Ref<C_Control>& c, int kind, const St_point& p, int button) {
    if (c.Is_null()) {
        Input_mouse(k.native_handle, Control_id(), kind, p.x, p.y, button);
        return;
    }
    const St_rect b = c->Bounds();
    Input_mouse(k.native_handle, c->native_handle, kind, p.x - b.x, p.y - b.y, button);
}

St_point Inside(const Ref<C_Control>& c, double dx = 0, double dy = 0) {
    const St_rect b = c->Bounds();
    return Point_make(b.x + b.width / 2 + dx, b.y + b.height / 2 + dy);
}

// The popup a right click opens there ("" when none opens), described and closed.
std::string Right_click_menu(C_Kestrel& k, const Ref<C_Control>& c, const St_point& p) {
    std::string seen;
    const Testing_timer look(0, [&] {
        seen = Testing_popup_describe();
        Testing_popup_close();
    });
    Mouse(k, c, kInput_down, p, 2);
    Mouse(k, c, kInput_up, p, 2);
    return seen;
}

class Kestrel_mouse : public ::testing::Test {
protected:
    Started s;
    C_Kestrel& k = s.k();
    void SetUp() override { s.f->Resize(700, 500); }
};

TEST_F(Kestrel_mouse, A_release_on_the_tab_strip_within_four_points_is_a_click) {
    const St_point p = Inside(k.Tabs);
    k.Last_action_time = Date_time();
    Mouse(k, k.Tabs, kInput_down, p, 1);
    Mouse(k, k.Tabs, kInput_up, Point_make(p.x + 3, p.y + 1), 1);
    EXPECT_EQ(k.Last_action_time.value, 0) << "a click: no release handling";
    Mouse(k, k.Tabs, kInput_down, p, 1);
    Mouse(k, k.Tabs, kInput_up, Point_make(p.x + 3, p.y + 2), 1);
    EXPECT_NE(k.Last_action_time.value, 0) << "5 points: the full release handling";
}

TEST_F(Kestrel_mouse, Right_clicks_open_the_tab_menu_on_the_strip_the_panel_menu_on_the_status_line_and_else_the_common_menu) {
    EXPECT_NE(Right_click_menu(k, k.Tabs, Inside(k.Tabs)).find("Duplicate tab"), std::string::npos);
    // The status line belongs to the panel: its own menu, not the common one.
    const std::string status = Right_click_menu(k, k.Status_box, Inside(k.Status_box));
    EXPECT_NE(status.find("Select all"), std::string::npos) << status;
    EXPECT_EQ(status.find("Find files..."), std::string::npos) << status;
    // The sizer may be too narrow to aim at: the press goes to the window at its place.
    const St_rect sizer = k.Sizer_box->Bounds();
    const std::string common = Right_click_menu(k, Ref<C_Control>(), Point_make(sizer.x, sizer.y + sizer.height / 2));
    EXPECT_NE(common.find("Find files..."), std::string::npos) << common;
    EXPECT_TRUE(k.Timer_refresh->Enabled()) << "closed without a choice: the refresh runs again";
}

// A right click on the "Address:" button opens the common menu once: after
// an Escape it does not come back.
TEST_F(Kestrel_mouse, A_right_click_on_Address_opens_the_common_menu_once) {
    int opened = 0;
    const auto close_one = [&] {
        if (Testing_popup_describe().find("Find files...") != std::string::npos) ++opened;
        Testing_popup_close();
    };
    const Testing_timer first(0, close_one), second(200, close_one), third(400, close_one);
    const St_point p = Inside(k.Address_caption);
    Mouse(k, k.Address_caption, kInput_down, p, 2);
    Mouse(k, k.Address_caption, kInput_up, p, 2);
    const Testing_timer settle(600, [] {});
    for (int i = 0; i < 60; ++i) k.Process_messages();
    EXPECT_EQ(opened, 1);
}

TEST_F(Kestrel_mouse, The_wheel_over_the_status_line_scrolls_the_current_content_only_without_the_split_view) {
    const Ref<Wheel_recording_view> view = Make<Wheel_recording_view>();
    view->Content_mode = 1;
    view->Main_window = Ref_of(&k);
    view->Path = k.Current_content()->Get_path();
    view->Table = k.Table;
    k.Contents.Append(view);
    k.Replace_content_in_place(view);
    if (k.Split_view_on()) k.Toggle_split_view();
    Input_wheel(k.native_handle, k.Status_box->native_handle, -120);
    EXPECT_EQ(view->turns, 1);
    k.Toggle_split_view();
    ASSERT_TRUE(k.Split_view_on());
    Input_wheel(k.native_handle, k.Status_box->native_handle, -120);
    EXPECT_EQ(view->turns, 1);
    Input_wheel(k.native_handle, k.Table->native_handle, -120);
    EXPECT_EQ(view->turns, 2);
}

TEST_F(Kestrel_mouse, Ctrl_wheel_zooms_within_its_limits_once_per_repaint) {
    struct Case {
        const char* name;
        double from;
        double delta;
        double expected;
    };
    const Case cases[] = {
        {"at the top, towards the user", 4.0, -0.25, 4.0},
        {"near the bottom, away from the user", 0.21, 0.25, 0.2},
        {"one step in", 1.0, -0.25, 1.1},
        {"one step out", 1.1, 0.25, 1.0},
    };
    k.key_info = St_key_info__C_Form();
    k.key_info.ctrl = 1;
    for (const Case& c : cases) {
        k.Set_scale(c.from);
        k.Zoom_ready = true;
        EXPECT_FALSE(k.Wheel(c.delta)) << c.name;
        EXPECT_NEAR(k.Scale, c.expected, 1e-9) << c.name;
        k.Wheel(c.delta);  // no repaint in between: no second step
        EXPECT_NEAR(k.Scale, c.expected, 1e-9) << c.name;
    }
    k.key_info = St_key_info__C_Form();
}

TEST_F(Kestrel_mouse, A_release_on_the_filter_bar_gives_the_second_panel_a_copy_of_the_filters) {
    s.home.Write("a.txt", "a");
    s.home.Write("b.doc", "b");
    k.Refresh_on_select(k.Current_content());
    Settle_listings(k);
    if (!k.Split_view_on()) k.Toggle_split_view();
    Settle_listings(k);
    k.Filters_box->Invalidate();
    k.Process_messages();
    const Ref<C_Directory> first = Ref_cast<C_Directory>(k.Current_content());
    const Ref<C_Directory> second = Ref_cast<C_Directory>(k.Second_content());
    ASSERT_FALSE(second.Is_null());
    const St_point p = Extension_filter_button_middle(k, "txt");
    ASSERT_GE(p.x, 0);
    Mouse(k, k.Filters_box, kInput_down, p, 1);
    Mouse(k, k.Filters_box, kInput_up, p, 1);
    ASSERT_EQ(first->Active_filters.Count(), 1);
    ASSERT_EQ(second->Active_filters.Count(), 1);
    EXPECT_EQ(second->Active_filters.Get(0).Text, Str("txt"));
}

}  // namespace
