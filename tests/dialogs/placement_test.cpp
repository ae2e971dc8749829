// Window placement: the rectangle rules on their own, then on forms over the
// two test screens (0: 1440 x 810 points at the origin; 1: 960 x 768 to its
// right). The forms' values are multiples of 3 points, whole pixels at 96 dpi.
#include <gtest/gtest.h>

#include "draw/colors.h"
#include "gui/placement.h"
#include "gui/screen.h"

namespace {

St_rect R(double x, double y, double w, double h) { return Rect_make(x, y, w, h); }

std::string Text(const St_rect& r) {
    return std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + " " + std::to_string(int(r.width)) + "x" +
           std::to_string(int(r.height));
}

// The second monitor is 42 points shorter, so the strip from y 768 to 810 on its side belongs to
// neither.
const std::vector<St_rect> kMonitors = {R(0, 0, 1440, 810), R(1440, 0, 960, 768)};

TEST(Placement, The_monitor_a_window_belongs_to) {
    struct Case {
        const char* name;
        St_rect window;
        int64_t monitor;
    };
    // Overlap widths in the first three rows: 1240 to 1640 puts 200 on each side of x 1440, 1000
    // to 1500 splits 440 to 60, and 1400 to 1900 splits 40 to 460.
    const Case cases[] = {
        {"equal overlap of both: the higher index", R(1240, 100, 400, 300), 1},
        {"mostly on the first", R(1000, 100, 500, 300), 0},
        {"mostly on the second", R(1400, 100, 500, 300), 1},
        {"on none: monitor 0", R(5000, 5000, 100, 100), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Placement_monitor_for(kMonitors, c.window), c.monitor) << c.name;
    EXPECT_EQ(Placement_monitor_at(kMonitors, 1441, 1), 1);
    EXPECT_EQ(Placement_monitor_at(kMonitors, 1500, 790), -1) << "below the second, right of the first";
}

TEST(Placement, The_taskbar_is_cut_from_the_edge_it_lies_on) {
    const St_rect area = R(0, 0, 1440, 810);
    struct Case {
        const char* edge;
        St_rect bar;
        const char* left;
    };
    // The bar's thickness comes off one side: 810 - 40 = 770, or 1440 - 40 = 1400, and a top or
    // left bar also moves the origin by 40. The last bar starts at x 1440, where the area ends, so
    // touching edges don't count as overlap.
    const Case cases[] = {
        {"bottom", R(0, 770, 1440, 40), "0,0 1440x770"},
        {"top", R(0, 0, 1440, 40), "0,40 1440x770"},
        {"right", R(1400, 0, 40, 810), "0,0 1400x810"},
        {"left", R(0, 0, 40, 810), "40,0 1400x810"},
        {"none", R(0, 0, 0, 0), "0,0 1440x810"},
        {"on another monitor", R(1440, 728, 960, 40), "0,0 1440x810"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(Placement_cut_taskbar(area, c.bar)), c.left) << c.edge;
}

TEST(Placement, A_window_is_kept_inside_the_area) {
    const St_rect work = R(0, 0, 1440, 770);  // a taskbar below
    struct Case {
        const char* name;
        double x, y, w, h;
        double left, top;
    };
    // Near the bottom 700 + 200 would reach 900, so the top becomes 770 - 200 = 570; on the right
    // 1440 - 400 = 1040. For the oversized window 1440 - 2000 is negative, and the area's left and
    // top edges win.
    const Case cases[] = {
        {"near the bottom: its bottom edge on the taskbar's top", 100, 700, 400, 200, 100, 570},
        {"left of the area", -50, 10, 400, 200, 0, 10},
        {"past the right edge", 1300, 10, 400, 200, 1040, 10},
        {"larger than the area: at its top-left", 10, 10, 2000, 1000, 0, 0},
    };
    for (const Case& c : cases) {
        const St_point p = Placement_fit(work, c.x, c.y, c.w, c.h);
        EXPECT_EQ(p.x, c.left) << c.name;
        EXPECT_EQ(p.y, c.top) << c.name;
    }
}

class Form_placement : public ::testing::Test {
protected:
    void SetUp() override {
        screen = Make<C_Screen>();
        form = Make<C_Form>(screen);
    }
    void TearDown() override {
        Ref_dispose_now(form);
        Ref_dispose_now(screen);
    }
    Ref<C_Screen> screen;
    Ref<C_Form> form;
};

TEST_F(Form_placement, Fitting_moves_onto_the_monitor_the_window_overlaps_most) {
    form->Set_size(2, 402, 300);
    // The window spans 1239 to 1641, 201 points on each monitor, and the tie goes to the higher
    // index. A first argument of 0 fits the window, 2 takes the values as given.
    form->Set_position(0, 1239, 99);
    EXPECT_EQ(form->Left(), 1440) << "equal overlap: onto the second";
    form->Set_position(0, 4998, 4998);
    EXPECT_EQ(form->Left(), 1440 - 402) << "on none: the first, inside it";
    EXPECT_EQ(form->Top(), 810 - 300);
    form->Set_position(2, 4998, 4998);
    EXPECT_EQ(form->Left(), 4998) << "an exact move";
}

TEST_F(Form_placement, Fitting_a_size_cuts_it_to_the_monitor_of_the_corner) {
    // The corner 999,99 lies on monitor 0, which cuts the size to 1440 x 810; a window that large
    // fits only at 0,0, so it moves there too.
    form->Set_position(2, 999, 99);
    form->Set_size(0, 3000, 3000);
    EXPECT_EQ(form->Width(), 1440);
    EXPECT_EQ(form->Height(), 810);
    EXPECT_EQ(form->Left(), 0);
    EXPECT_EQ(form->Top(), 0);
    form->Set_position(2, 1500, 789);  // a corner on no monitor: no cut
    form->Set_size(0, 3000, 3000);
    EXPECT_EQ(form->Width(), 3000);
    EXPECT_EQ(form->Left(), 1500);
}

TEST_F(Form_placement, Sizes_of_zero_keep_the_current_one_and_minimums_have_a_ceiling) {
    form->Set_size(2, 600, 300);
    // Clears the pending size so the checks below see what Set_size puts there: 0 for the zero
    // width, 501 for the height.
    form->Set_pending_size(0, 0);
    form->Set_size(2, 0, 501);
    EXPECT_EQ(form->Width(), 600);
    EXPECT_EQ(form->Height(), 501);
    EXPECT_EQ(form->pending_width, 0);
    EXPECT_EQ(form->pending_height, 501);
    // One pixel is 0.75 points here, so the ceilings are 640 x 0.75 = 480 and 480 x 0.75 = 360,
    // both below the 1000 asked for.
    form->Set_min_size(1000, 1000);
    EXPECT_EQ(form->min_width, 480) << "640 pixels at 96 dpi";
    EXPECT_EQ(form->min_height, 360) << "480 pixels";
}

TEST_F(Form_placement, Without_a_window_nothing_moves) {
    // Calls through this null Ref must be harmless: the setters do nothing and Width gives 0.
    Ref<C_Form> none = Ref<C_Form>();
    none->Set_size(0, 100, 100);
    none->Set_position(0, 10, 10);
    EXPECT_EQ(none->Width(), 0);
    EXPECT_EQ(Text(C_Form::Avoid_taskbar(R(0, 0, 1440, 810))), "0,0 1440x810") << "no panel on the test screens";
}

}  // namespace
