// The tab strip on an offscreen form with a fixed font: layout from the
// measured captions, moving and deleting tabs with the select events they
// fire, presses, dragging, the scroll that brings a tab into view and the
// captions cut to their tabs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "draw/paint_tabs.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "tests/draw/paint_form.h"
#include "tests/common/wait.h"

namespace {

class Tab_strip : public ::testing::Test, public Form_fixture {
protected:
    Tab_strip() : Form_fixture(300, 120) {}
    Ref<C_Paint_tabs> Strip(std::initializer_list<const char*> captions, double width = 280) {
        Ref<C_Paint_tabs> s = C_Paint_tabs::Create_in_form(form, Str("TABS"));
        s->Set_font_name(Str("Liberation Sans"));
        s->Set_font_size(9);
        int64_t i = 0;
        for (const char* c : captions) s->Insert_tab(Str(c), Ref<QX9_object>(), i++);
        return Sized(s, width, 24);
    }
    // Twelve tabs, wider together than the strip the layout gives them.
    Ref<C_Paint_tabs> Many() {
        return Strip({"Documents", "Downloads", "Music", "Pictures", "Videos", "Projects", "Archive", "Backups",
                      "Notes", "Mail", "Photos", "Templates"});
    }
    std::string Captions(const Ref<C_Paint_tabs>& s) {
        std::string r;
        for (int64_t i = 0; i < s->Item_count(); ++i) r += s->Captions.Get(i).Text() + (s->Marks.Get(i) ? "*" : "");
        return r;
    }
    void Press(const Ref<C_Paint_tabs>& s, int kind, double x, double y, int button) {
        Input_mouse(form->native_handle, s->native_handle, kind, x, y, button);
        form->Process_messages();
    }
};

}  // namespace

TEST_F(Tab_strip, LaysTabsOutFromTheMeasuredCaptions) {
    const Ref<C_Paint_tabs> s = Strip({"One", "Two", "Three"});
    s->Set_active_tab(1);
    form->Process_messages();
    const double t = s->Tab_height;
    EXPECT_GT(t, 8);
    ASSERT_EQ(s->Shapes.Lefts.Count(), 3);
    EXPECT_EQ(s->Shapes.Lefts.Get(0), 0);
    const double w0 = s->Shapes.Lefts.Get(1), w1 = s->Shapes.Lefts.Get(2) - w0;
    EXPECT_GT(w0, t);                                // T plus the caption's width
    EXPECT_NEAR(s->Tab_width(0), w0 + t / 4, 1e-9);  // leaning left
    EXPECT_NEAR(s->Tab_width(1), w1 + t, 1e-9);      // the active one
    EXPECT_EQ(s->Shapes.Corners.Count(), 12);
    EXPECT_EQ(s->Shapes.Corners.Get(4).y, 24);       // the active tab stands on the bottom edge
    EXPECT_NEAR(s->Shapes.Corners.Get(5).y, 24 - t - t / 4, 1e-9);
    EXPECT_EQ(s->Tab_left(2), s->Shapes.Lefts.Get(2));  // not scrolled
}

TEST_F(Tab_strip, MoveTabKeepsMarksAndTheActiveIndex) {
    struct Case {
        int64_t from, to;
        const char* after;
    };
    const Case cases[] = {{2, 0, "C*AB"}, {0, 2, "BC*A"}, {2, 5, "ABC*"}, {7, 0, "ABC*"}};
    for (const Case& c : cases) {
        const Ref<C_Paint_tabs> s = Strip({"A", "B", "C"});
        s->Marks.Set(2, 1);
        s->Set_active_tab(1);
        const int selects = form->selects;
        s->Move_tab(c.from, c.to);
        EXPECT_EQ(Captions(s), c.after) << c.from << " to " << c.to;
        EXPECT_EQ(s->Active_tab(), 1);
        EXPECT_EQ(form->selects, selects);
        Ref_dispose_now(s);
    }
}

TEST_F(Tab_strip, DeleteTabFiresSelectAsTheActiveTabMoves) {
    const Ref<C_Paint_tabs> only = Strip({"A"});
    int selects = form->selects;
    only->Delete_tab(0);
    EXPECT_EQ(only->Item_count(), 0);
    EXPECT_EQ(only->Active_tab(), 0);
    EXPECT_EQ(form->selects, selects);
    Ref_dispose_now(only);

    const Ref<C_Paint_tabs> s = Strip({"A", "B", "C", "D"});
    selects = form->selects;
    s->Delete_tab(3);  // the last, while the first is active: the new last becomes active
    EXPECT_EQ(Captions(s), "ABC");
    EXPECT_EQ(s->Active_tab(), 2);
    EXPECT_EQ(form->selects, selects + 1);
    s->Set_active_tab(1);
    selects = form->selects;
    s->Delete_tab(1);  // a middle tab: the one that moves into its place is active
    EXPECT_EQ(Captions(s), "AC");
    EXPECT_EQ(s->Active_tab(), 1);
    EXPECT_EQ(form->selects, selects + 1);
    EXPECT_EQ(form->select_sender, "TABS");
    s->Delete_tab(0);  // before the active last tab: the index would pass the end
    EXPECT_EQ(Captions(s), "C");
    EXPECT_EQ(s->Active_tab(), 0);
}

TEST_F(Tab_strip, PressesHitLeaningPartsAndARightPressDoesNotDrag) {
    const Ref<C_Paint_tabs> s = Strip({"First", "Second", "Third"});
    s->Set_active_tab(1);
    form->Process_messages();
    const int selects = form->selects;
    // Low in the leaning left edge of the last tab, right of the active one's end.
    const St_point c1 = s->Shapes.Corners.Get(8), c4 = s->Shapes.Corners.Get(11);
    Press(s, kInput_down, c4.x - 4, c4.y - 2, 2);
    EXPECT_EQ(s->Active_tab(), 2);
    EXPECT_EQ(form->selects, selects + 1);
    EXPECT_FALSE(s->Dragging);
    Press(s, kInput_up, c4.x - 4, c4.y - 2, 2);
    // Above the slope of the left tab: nothing.
    s->Set_active_tab(2);
    form->Process_messages();
    const St_point l1 = s->Shapes.Corners.Get(0);
    Press(s, kInput_down, l1.x + 1, 3, 1);
    EXPECT_EQ(s->Active_tab(), 2);
    Press(s, kInput_up, l1.x + 1, 3, 1);
    EXPECT_LT(c1.x, c4.x);
}

TEST_F(Tab_strip, DraggingClampsTheOffset) {
    const Ref<C_Paint_tabs> s = Many();
    form->Process_messages();
    Press(s, kInput_down, 100, 12, 1);
    EXPECT_TRUE(s->Dragging);  // the tabs do not fit
    Press(s, kInput_move, 150, 12, 0);
    EXPECT_EQ(s->Offset, 0);   // never positive
    Press(s, kInput_move, -2000, 12, 0);
    const int64_t last = s->Item_count() - 1;
    EXPECT_NEAR(s->Offset + s->Shapes.Lefts.Get(last) + s->Shapes.Widths.Get(last), s->Visible_width() - 12, 1e-9);
    Press(s, kInput_up, -2000, 12, 1);
    EXPECT_FALSE(s->Dragging);
    EXPECT_EQ(s->Clamp_offset(-1e6), s->Offset);
}

TEST_F(Tab_strip, ATabPastTheRightEdgeScrollsInAndRepaintsAfterOneTick) {
    const Ref<C_Paint_tabs> s = Many();
    form->Process_messages();
    EXPECT_EQ(s->Offset, 0);
    s->Set_active_tab(9);
    form->Process_messages();
    EXPECT_LT(s->Offset, 0);
    EXPECT_EQ(Testing_animation_timer_count(form->native_handle), 1);
    const int paints = form->paints;
    kx_test::Wait_until([&] { return Testing_animation_timer_count(form->native_handle) <= 0; }, [&] {
        form->Process_messages();
    });
    form->Process_messages();
    EXPECT_GT(form->paints, paints);  // the tick repainted with the new offset
    // Its right end at the visible edge, with up to one strip height of the next tab showing.
    const double right = s->Tab_left(9) + s->Tab_width(9);
    EXPECT_LE(right, s->Visible_width() + 1e-9);
    EXPECT_GE(right, s->Visible_width() - 24 - 1e-9);
}

TEST_F(Tab_strip, CaptionsAreCutWithoutEllipsisAndKeptWhole) {
    const char* path = "/home/user/projects/kestrel/a/very/long/folder/name";
    const Ref<C_Paint_tabs> s = Strip({path, "B"});
    form->Process_messages();
    EXPECT_EQ(s->Captions.Get(0), path);
    const Ref<C_Canvas> c = s->Bitmap->Canvas();
    const double width = s->Tab_width(0);
    const Str fitted = C_Paint_tabs::Fitted_caption(*c, Str(path), width);
    EXPECT_LT(fitted.Length(), Str(path).Length());
    EXPECT_EQ(std::string(path).rfind(fitted.Text(), 0), 0u);  // a prefix, nothing added
    EXPECT_LT(c->Text_extent(fitted).width, width);
    const Str one_more(std::string(path).substr(0, fitted.Text().size() + 1));
    EXPECT_GE(c->Text_extent(one_more).width, width);
    EXPECT_EQ(C_Paint_tabs::Fitted_caption(*c, Str("\xc3\xa9\xc3\xa9\xc3\xa9"), 0.5), "\xc3\xa9");  // whole characters
}

TEST_F(Tab_strip, WithoutTabsOnlyTheBackground) {
    const Ref<C_Paint_tabs> s = Strip({});
    form->Process_messages();
    Press(s, kInput_down, 10, 12, 1);
    Press(s, kInput_up, 10, 12, 1);
    EXPECT_EQ(s->Active_tab(), 0);
    EXPECT_EQ(s->Shapes.Lefts.Count(), 0);
}
