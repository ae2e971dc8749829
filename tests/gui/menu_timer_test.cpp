// Menus described as text, opened as real popup menus, and the timers of forms.
#include <gtest/gtest.h>

#include "gui/label.h"
#include "gui/menu.h"
#include "gui/timer.h"
#include "gui/native/testing/native_testing.h"
#include "tests/common/wait.h"
#include "tests/gui/recording_form.h"

KX_DECLARE(Ticking_label)

class Ticking_label : public C_Label {
    KX_CLASS(Ticking_label)
public:
    int ticks = 0;
    // Counts the ticks without passing them on to C_Label, so the tests can compare the number
    // with the limit given to Start_animation.
    void Animation_tick() override {
        KX_NULL_RETURN();
        ++ticks;
    }
};
KX_DEFINE(Ticking_label)

namespace {

class Menus_and_timers : public ::testing::Test {
protected:
    void SetUp() override {
        screen = Make<C_Screen>();
        form = Make<Recording_form>(screen);
        form->Show();
        // Showing the form brings events of its own. They are worked off here and the log is
        // emptied below, so each test starts with a quiet form.
        form->Process_messages();
        form->log_brackets = false;
        form->log.clear();
    }
    void TearDown() override {
        Ref_dispose_now(form);
        Ref_dispose_now(screen);
        // Handles what disposal may have left in the message queue, so that it does not run into
        // the next test.
        C_QX9_form::Process_messages();
    }
    // Pumps the message loop until `done` answers true.
    template <class F>
    void Pump(F done) {
        kx_test::Wait_until([&] { return done(); }, [] { C_QX9_form::Process_messages(); });
    }
    // Pumps until a timer of the same interval on another form has ticked `n`
    // times: time enough for a timer here to tick, however busy the machine,
    // without counting milliseconds. The other form stays hidden: showing it
    // would send this one events of its own.
    void Pump_witness_ticks(int64_t interval_ms, int n) {
        const Ref<Recording_form> other = Make<Recording_form>(screen);
        const Ref<C_Timer> w = New_timer(other, Str("W"), interval_ms);
        const auto ticks = [&] {
            int k = 0;
            // rfind with position 0 is a prefix test, so the nesting written after the name does
            // not matter. Each match adds 1.
            for (const auto& l : other->log) k += l.rfind("timer(W)", 0) == 0;
            return k;
        };
        Pump([&] { return ticks() >= n; });
        // Stopped before the form goes, so that the witness timer is no longer running during
        // disposal.
        w->Set_enabled(false);
        Ref_dispose_now(other);
    }
    int Count(const std::string& what) {
        int n = 0;
        // The whole entry has to match, so callers include the nesting, as in "timer(T)@2".
        for (const auto& l : form->log) n += l == what;
        return n;
    }
    // Opens the menu, describes it and chooses `caption` from inside the running menu.
    std::string Open_and_choose(const std::string& text, const std::string& caption) {
        std::string seen;
        // Popup_menu runs its own message loop and returns once the menu has closed. The timer is
        // therefore set up first and fires inside that loop, where the menu can be described and a
        // choice made.
        Testing_timer t(0, [&] {
            seen = Testing_popup_describe();
            Testing_popup_choose(caption);
        });
        form->Popup_menu(Str(text));
        return seen;
    }

    Ref<C_Screen> screen;
    Ref<Recording_form> form;
};

// Each row gives a menu text and the menu built from it. Flags follow the name after a comma, in
// any case; blanks around a name are dropped, but those in a caption stay. A ")" without an open
// submenu ends the menu, so B is missing there. A line with no colon is both name and caption, and
// its ",c" still checks the item.
TEST_F(Menus_and_timers, The_menu_grammar) {
    struct Row {
        const char* name;
        const char* text;
        // As described by Testing_popup_describe: "|" between items, parentheses around a submenu,
        // and /d, /c and /h for disabled, checked and hidden.
        const char* shown;
    } rows[] = {
        {"flags in any case", "COPY,disabled:Copy\r\nMOVE,Checked:Move\r\nA:&Amp", "Copy/d|Move/c|&Amp"},
        {"blanks around names, before captions", "  CUT  :  Cut it  \r\nB:b", "Cut it  |b"},
        {"separator", "A:a\r\n-\r\nB:b", "a|-|b"},
        {"empty submenu", "S:Sub\r\n(\r\n)\r\nB:b", "Sub/d()|b"},
        {"submenu", "S:Sub\r\n(\r\nI:Inner\r\n)\r\nB:b", "Sub(Inner)|b"},
        {"outer ) ends the menu", "A:a\r\n)\r\nB:b", "a"},
        {"blank lines", "A:a\r\n   \r\n\r\nB:b", "a|b"},
        {"no colon", "Plain line,c", "Plain line,c/c"},
    };
    for (const Row& r : rows) EXPECT_EQ(Open_and_choose(r.text, ""), r.shown) << r.name;
}

// On_menu finds the item's name, not its caption, in Event_name(): choosing "Deep" gives DEEP,
// even from a submenu. The name is gone once Popup_menu has returned, so a handler has to read it
// while it runs.
TEST_F(Menus_and_timers, A_choice_names_the_item_inside_On_menu_only) {
    std::string inside;
    form->action = [&](const std::string& what) {
        if (what == "menu") inside = form->Event_name().Text();
    };
    Open_and_choose("S:Sub\r\n(\r\nDEEP:Deep\r\n)\r\nTOP:Top", "Deep");
    EXPECT_EQ(inside, "DEEP");
    EXPECT_EQ(form->Event_name().View(), "");
    // Through the screen's preset answer, the same.
    screen->preset_popup_answer = "TOP";
    // The preset holds an item's name and answers for the user, so no timer has to choose from a
    // running menu.
    form->Popup_menu("TOP:Top");
    EXPECT_EQ(inside, "TOP");
    EXPECT_EQ(form->Event_name().View(), "");
}

// Items that wait for an answer: hidden or disabled until the form's poll
// names them; an answer already in shows with the menu.
TEST_F(Menus_and_timers, The_poll_offers_hidden_and_disabled_items) {
    const std::string text = "A:a\r\nRUN,hidden:Run\r\nLINK,disabled:Link\r\nB,hidden:b";
    std::string before, after;
    // Describes the menu before any answer is in, then supplies one that names RUN and LINK. B is
    // never named and so stays hidden.
    Testing_timer first(0, [&] {
        before = Testing_popup_describe();
        form->menu_poll_answer = "RUN\r\nLINK\r\n";
    });
    // The wait gives the form's poll time to pick up the answer and change the menu while it is
    // open.
    Testing_timer later(400, [&] {
        after = Testing_popup_describe();
        Testing_popup_close();
    });
    form->Popup_menu(Str(text));
    EXPECT_EQ(before, "a|Run/h|Link/d|b/h");
    EXPECT_EQ(after, "a|Run|Link|b/h");
    std::string at_once;
    // The answer is still set from the first round, so the very first look at the new menu already
    // shows both items.
    Testing_timer again(0, [&] {
        at_once = Testing_popup_describe();
        Testing_popup_close();
    });
    form->Popup_menu(Str(text));
    EXPECT_EQ(at_once, "a|Run|Link|b/h");
}

// Item keeps the name before the colon, replaces the caption and ends the line. Item_with_shortcut
// first removes the trailing blank and line break, so the tab follows "Cap" directly. Mark_checked
// puts its flag before the colon; in a line without one, the flag lands in front of the text.
TEST_F(Menus_and_timers, Builders_write_the_lines) {
    EXPECT_EQ(C_Menu::Item("A:b", "Cap").View(), "A:Cap\r\n");
    EXPECT_EQ(C_Menu::Item_with_shortcut("A:Cap \r\n", "Ctrl+C").View(), "A:Cap\tCtrl+C\r\n");
    EXPECT_EQ(C_Menu::Mark_checked("COPY:Copy", true).View(), "COPY,checked:Copy");
    EXPECT_EQ(C_Menu::Mark_checked("COPY:Copy", false).View(), "COPY:Copy");
    EXPECT_EQ(C_Menu::Mark_checked("", true).View(), "");
    EXPECT_EQ(C_Menu::Mark_checked("Line", true).View(), ",checkedLine");
}

TEST_F(Menus_and_timers, A_name_with_line_breaks_adds_no_menu_lines) {
    // A crafted file name must not add items of its own to a menu.
    const Str name = C_Menu::Caption_from_name("a\r\nRUN:Run\r\nb");
    // CR and LF each become "?", so a line break gives two. The colon may stay, since the item's
    // own colon comes first and ends the name.
    EXPECT_EQ(name.View(), "a??RUN:Run??b");
    std::string chosen;
    form->action = [&](const std::string&) { chosen = form->Event_name().Text(); };
    // No item has the caption "Run", so nothing is chosen and the whole name shows as a single
    // item.
    EXPECT_EQ(Open_and_choose(C_Menu::Item("OPEN", name.View()).Text(), "Run"), "a??RUN:Run??b");
    EXPECT_EQ(chosen, "");
}

// Start_animation takes the number of ticks and then the interval; a zero in either starts no
// timer. The second call with (3, 5) takes over the running timer, so there is one timer and three
// ticks in all, not six.
TEST_F(Menus_and_timers, An_animation_ticks_its_limit_and_a_restart_reuses_the_timer) {
    Ref<Ticking_label> l = New_control<Ticking_label>(form, "L");
    l->Start_animation(0, 10);
    l->Start_animation(3, 0);
    EXPECT_EQ(Testing_animation_timer_count(form->native_handle), 0);
    l->Start_animation(3, 5);
    l->Start_animation(3, 5);
    EXPECT_EQ(Testing_animation_timer_count(form->native_handle), 1);
    Pump([&] { return l->ticks >= 3; });
    // Waits for three more intervals on another form, in which a fourth tick would have shown
    // itself.
    Pump_witness_ticks(5, 3);
    EXPECT_EQ(l->ticks, 3);
    EXPECT_EQ(Testing_animation_timer_count(form->native_handle), 0);
}

// Being disabled and being blocked by a modal window are tried in turn, and both must silence the
// timer without stopping it. Ticks return once the state is lifted, with no call on the timer
// itself.
TEST_F(Menus_and_timers, A_disabled_or_blocked_form_hears_no_ticks_then_resumes) {
    Ref<C_Timer> t = New_timer(form, "T", 5);
    EXPECT_FALSE(t->Is_visual());
    Pump([&] { return Count("timer(T)@2") > 0; });
    for (int mode = 0; mode < 2; ++mode) {
        if (mode == 0) form->Set_enabled(false);
        else C_QX9_form::Set_form_modal_blocked(form->native_handle, true);
        // Ticks already waiting are delivered before the log is cleared, so that none of them is
        // counted against the silent stretch.
        C_QX9_form::Process_messages();
        form->log.clear();
        Pump_witness_ticks(5, 3);
        EXPECT_EQ(Count("timer(T)@2"), 0) << mode;
        if (mode == 0) form->Set_enabled(true);
        else C_QX9_form::Set_form_modal_blocked(form->native_handle, false);
        Pump([&] { return Count("timer(T)@2") > 0; });
    }
    // Switching off the timer itself has to silence it as well, on a form that is enabled again.
    t->Set_enabled(false);
    C_QX9_form::Process_messages();
    form->log.clear();
    Pump_witness_ticks(5, 3);
    EXPECT_EQ(Count("timer(T)@2"), 0);
}

// The interval is kept while the timer is stopped, so Set_enabled(true) is all it needs to start.
TEST_F(Menus_and_timers, A_timer_made_stopped_ticks_only_once_switched_on) {
    Ref<C_Timer> t = New_timer_disabled(form, "T", 5);
    EXPECT_FALSE(t->Enabled());
    EXPECT_EQ(t->Interval, 5);
    Pump_witness_ticks(5, 3);
    EXPECT_EQ(Count("timer(T)@2"), 0);
    t->Set_enabled(true);
    Pump([&] { return Count("timer(T)@2") > 0; });
}

}  // namespace
