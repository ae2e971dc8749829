// The filter bar in the main window: the band and the column under the
// active tab are painted in the tab's folder colour, for ASCII and Cyrillic
// folder names alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "draw/bitmap.h"
#include "draw/paint_tabs.h"
#include "draw/paintbox.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/common/temp_dir.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/common/wait.h"

namespace {

// A pixel of the filter bar's picture as 0xAABBGGRR, at a point in points.
int64_t Bar_pixel(C_Kestrel& k, double x, double y) {
    const uint32_t argb = C_QX9_drawing::Bitmap_pixel(k.Filters_box->Bitmap->Native_bitmap_id, Points_to_pixels(x),
                                                      Points_to_pixels(y));
    return Color_value(0xFF000000u | ((argb & 0xFF) << 16) | (argb & 0xFF00) | ((argb >> 16) & 0xFF));
}

void Settle(C_Kestrel& k) {
    Settle_listings(k);
    k.Filters_box->Invalidate();
    k.Process_messages();
}

// A main window on a home folder holding `files`, its listing settled; the
// home is given back when it goes.
struct Bar_window {
    Temp_dir home;
    std::string old_home = std::getenv("HOME");
    std::unique_ptr<Kestrel_fixture> f;
    Ref<C_Directory> d;
    explicit Bar_window(std::initializer_list<const char*> files) {
        for (const char* name : files) home.Write(name, name);
        setenv("HOME", home.Path().c_str(), 1);
        f = std::make_unique<Kestrel_fixture>();
        f->Resize(600, 400);
        Settle(k());
        d = Ref_cast<C_Directory>(k().Current_content());
    }
    ~Bar_window() {
        d = Ref<C_Directory>();
        f.reset();
        setenv("HOME", old_home.c_str(), 1);
    }
    Bar_window(const Bar_window&) = delete;
    Bar_window& operator=(const Bar_window&) = delete;
    C_Kestrel& k() { return *f->window; }
};

}  // namespace

TEST(Filter_bar_window, The_band_under_the_active_tab_has_the_tabs_folder_colour) {
    Temp_dir home;
    for (const char* d : {"Projects", "Проекты"}) std::filesystem::create_directories(home.Path() + "/" + d);
    const std::string old_home = std::getenv("HOME");
    setenv("HOME", home.Path().c_str(), 1);
    {
        Kestrel_fixture f;
        f.Resize(600, 400);
        C_Kestrel& k = *f.window;
        for (const char* name : {"Projects", "Проекты"}) {
            k.Open_in_place(Str(home.Path() + "/" + name + "/"));
            Settle(k);
            const Ref<C_Prototype> content = k.Current_content();
            ASSERT_EQ(content->Get_path().Text(), home.Path() + "/" + name + "/");
            const int64_t folder = k.Dir_color(content->Get_path());
            const int64_t active = k.Tabs->Active_tab();
            const double tab_middle = k.Tabs->Bounds().x - k.Filters_box->Bounds().x + k.Tabs->Tab_left(active) +
                                      k.Tabs->Tab_width(active) / 2;
            const double h = k.Filters_box->Get_height();
            EXPECT_EQ(Bar_pixel(k, tab_middle, 2), folder) << name;
            EXPECT_EQ(Bar_pixel(k, 3, h - 3), folder) << name;
            EXPECT_NE(Bar_pixel(k, 3, 2), folder) << name;  // beside the tab: the bar's own grey
        }
    }
    setenv("HOME", old_home.c_str(), 1);
}

TEST(Filter_bar_window, A_press_and_release_on_a_button_switches_its_filter) {
    Bar_window w({"a.txt", "b.doc", "c.txt"});
    C_Kestrel& k = w.k();
    const Ref<C_Directory> d = w.d;
    ASSERT_FALSE(d.Is_null());
    {
        const St_point p = Extension_filter_button_middle(k, "txt");
        ASSERT_GE(p.x, 0);
        const St_rect bar = k.Filters_box->Bounds();
        d->Mouse_down(p, 1);
        d->Mouse_move(p);
        EXPECT_DOUBLE_EQ(d->Filter_bar_mouse.x, p.x - bar.x);  // kept in the bar's own points
        d->Mouse_up(p, 1);
        ASSERT_EQ(d->Active_filters.Count(), 1);
        EXPECT_EQ(d->Visible.Count(), 2);
        // A release elsewhere than the bar leaves the filters alone.
        d->Mouse_down(p, 1);
        d->Mouse_up(Point_make(bar.x + 5, bar.y + bar.height + 40), 1);
        EXPECT_FALSE(d->Filter_dragging);
        EXPECT_EQ(d->Active_filters.Count(), 1);
    }
}

// The bar is painted again when its buttons change, not at every refresh.
TEST(Filter_bar_window, Quiet_ticks_leave_the_bar_alone_and_a_new_button_repaints_it) {
    Bar_window w({"a.txt", "b.doc"});
    C_Kestrel& k = w.k();
    const Ref<C_Directory> d = w.d;
    ASSERT_FALSE(d.Is_null());
    {
        for (int i = 0; i < 5; ++i) k.Refresh_tick_step();
        EXPECT_EQ(k.Filters_box->Repaint_requested, 0);

        w.home.Write("c.pdf", "c");
        // The folder is read by a worker.
        kx_test::Wait_until([&] { return d->Position_of(Str("c.pdf")) >= 0; }, [&] { k.Refresh_tick_step(); });
        ASSERT_GE(d->Position_of(Str("c.pdf")), 0);
        EXPECT_EQ(k.Filters_box->Repaint_requested, 1);
    }
}

// Clicks on the bar through the window's input path: a left click switches
// a filter on, a right click resets them all, and the bar then shows no
// button active.
TEST(Filter_bar_window, A_right_click_resets_the_filters_and_no_button_stays_lit) {
    Bar_window w({"a.txt", "b.doc", "c.txt"});
    C_Kestrel& k = w.k();
    const Ref<C_Directory> d = w.d;
    ASSERT_FALSE(d.Is_null());
    {
        const St_point p = Extension_filter_button_middle(k, "txt");
        ASSERT_GE(p.x, 0);
        const St_rect bar = k.Filters_box->Bounds();
        const St_point in_bar = Point_make(p.x - bar.x, p.y - bar.y);
        St_filter_drawn__C_Directory txt;
        txt.Kind = FILTER_EXT;
        txt.Text = Str("txt");
        const St_rect r = d->Filter_buttons.Get(d->Find_filter_button(txt)).Drawn_rect;
        const int64_t green = Color_value(0xFF00FF00u);
        Input_click(k.native_handle, k.Filters_box->native_handle, in_bar.x, in_bar.y, 1);
        k.Process_messages();
        ASSERT_EQ(d->Active_filters.Count(), 1);
        EXPECT_EQ(d->Visible.Count(), 2);
        k.Filters_box->Invalidate();
        k.Process_messages();
        EXPECT_EQ(Bar_pixel(k, r.x + 2, r.y + 1), green);
        Input_click(k.native_handle, k.Filters_box->native_handle, in_bar.x, in_bar.y, 2);
        k.Process_messages();
        EXPECT_EQ(d->Active_filters.Count(), 0);
        EXPECT_EQ(d->Visible.Count(), 3);
        k.Filters_box->Invalidate();
        k.Process_messages();
        EXPECT_NE(Bar_pixel(k, r.x + 2, r.y + 1), green);
    }
}
