// What a refresh tick repaints: nothing while the lines on screen stay as
// painted, one line whose item changed, the lines from an insertion down, and
// everything when the frame around the lines moves.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "panel/directory.h"
#include "tests/common/temp_dir.h"
#include "tests/panel/panel_form.h"
#include "tests/common/wait.h"

namespace {

class Directory_repaint : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 40; ++i) dir.Write(Name(i), "x");
        form = Make_panel_form(400, 200);
        panel = Panel_on(form, dir.Path());
        Tick_until_complete(panel);
        ASSERT_TRUE(panel->Listing_complete);
        Paint();
        ASSERT_GT(form->table->Visible_line_count(), 6);
    }
    static std::string Name(int i) { return "f" + std::string(i < 10 ? "0" : "") + std::to_string(i); }
    void Paint() {
        form->table->Invalidate();
        form->Process_messages();
        ASSERT_EQ(form->table->Repaint_requested, 0);
    }
    // Ticks until `done` holds (the folder is read again by a worker).
    template <class Done>
    void Tick_until(Done done) {
        kx_test::Wait_until([&] { return done(); }, [&] { panel->Refresh_tick(); });
        ASSERT_TRUE(done());
    }
    // The dirty band in lines below the header: first line and line count.
    std::pair<double, double> Dirty_lines() {
        const Rect d = form->table->Dirty_rect();
        const double h = form->table->Line_height();
        return {d.y / h - 1, d.height / h};
    }
    bool Shown(const std::string& name) {
        const int64_t p = panel->Position_of(Str(name));
        return p >= 0 && panel->Visible.Index_of(p) >= 0;
    }

    Temp_dir dir;
    Ref<Panel_form> form;
    Ref<C_Directory> panel;
};

TEST_F(Directory_repaint, A_name_added_below_the_screen_repaints_nothing) {
    dir.Write("zz", "x");
    Tick_until([&] { return Shown("zz"); });
    EXPECT_EQ(form->table->Repaint_requested, 0);
    for (int i = 0; i < 5; ++i) panel->Refresh_tick();  // quiet ticks stay quiet
    EXPECT_EQ(form->table->Repaint_requested, 0);
}

TEST_F(Directory_repaint, A_changed_item_repaints_its_line_and_an_insertion_the_lines_below_it) {
    dir.Write(Name(3), "longer");
    Tick_until([&] { return panel->Items.Get(panel->Position_of(Str(Name(3)))).size == 6; });
    EXPECT_EQ(form->table->Repaint_requested, 1);
    EXPECT_EQ(Dirty_lines(), (std::pair<double, double>{3, 1}));
    Paint();

    dir.Write("f045", "x");  // between f04 and f05: the lines from 5 on move down
    Tick_until([&] { return Shown("f045"); });
    const auto [first, count] = Dirty_lines();
    EXPECT_EQ(first, 5);
    EXPECT_GE(first + count, form->table->Visible_line_count());
    Paint();
    // What the paint showed is what the next tick finds: nothing more to do.
    panel->Refresh_tick();
    EXPECT_EQ(form->table->Repaint_requested, 0);
}

TEST_F(Directory_repaint, A_moved_frame_repaints_everything) {
    form->table->Set_column_width(form->table->Columns.Get(0).Width + 20, 0);
    form->table->Repaint_requested = 0;  // as if the change had not asked itself
    form->table->Whole_repaint_pending = 0;
    form->table->Dirty = Rect_empty();
    panel->Refresh_tick();
    EXPECT_EQ(form->table->Whole_repaint_pending, 1);
}

}  // namespace
