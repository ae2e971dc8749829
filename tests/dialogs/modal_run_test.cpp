// Modal runs: what Run_modal answers, what it leaves on the owner, where the
// dialog opens, and what the blocked owner hears meanwhile.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "gui/button.h"
#include "gui/native/testing/synthetic_input.h"
#include "gui/timer.h"
#include "tests/dialogs/dialogs_env.h"
#include "tests/common/wait.h"

KX_DECLARE(Owner_form)

class Owner_form : public C_Form_common {
    KX_CLASS(Owner_form)
public:
    using C_Form_common::C_Form_common;
    int ticks = 0;
    std::function<void()> on_key_down;
    void On_timer() override {
        KX_NULL_RETURN();
        ++ticks;
    }
    bool On_key_down() override {
        KX_NULL_RETURN(false);
        if (on_key_down) on_key_down();
        return C_Form_common::On_key_down();
    }
};

KX_DEFINE(Owner_form)

namespace {

class Modal_run : public ::testing::Test {
public:
    void SetUp() override {
        screen = Make<C_Screen>();
        owner = Make<Owner_form>(screen);
        screen->Set_main_form(owner);
        owner->Set_size(2, 800, 600);
        owner->Set_position(2, 100, 100);
        owner->Show();
        dialog = Make_test_dialog(screen, 300, 140);
    }
    void TearDown() override {
        Ref_dispose_now(dialog);
        Ref_dispose_now(owner);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    static Ref<C_Control> Control(const Ref<C_Form>& form, const char* name) {
        for (int64_t i = 0; i < form->controls.Count(); ++i)
            if (form->controls.Get(i)->name == name) return form->controls.Get(i);
        return Ref<C_Control>();
    }
    static Control_id Button(const Ref<C_Form>& form, const char* name) { return Control(form, name)->native_handle; }
    Ref<C_Screen> screen;
    Ref<Owner_form> owner;
    Ref<Test_dialog> dialog;
};

TEST_F(Modal_run, Answers_the_name_of_what_ended_it) {
    struct Case {
        const char* name;
        std::function<void(Modal_run&)> end;
        const char* answer;
    };
    const Case cases[] = {
        {"a clicked OK", [](Modal_run& t) { Input_click(t.dialog->native_handle, t.Button(t.dialog, "OK"), 2, 2, 1); },
         "OK"},
        {"Escape presses Cancel",
         [](Modal_run& t) { Input_type(t.dialog->native_handle, Control_id(), 27, "\x1b"); }, "CANCEL"},
        {"the close box", [](Modal_run&) { Testing_close_modal(); }, ""},
        {"two Close_with", [](Modal_run& t) { t.dialog->Close_with("first"); t.dialog->Close_with("second"); },
         "first"},
        {"a hide", [](Modal_run& t) { t.dialog->Hide(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KX_LATER(30, c.end(*this));
        KX_LATER(3000, Testing_close_modal());  // never hangs the suite
        EXPECT_EQ(dialog->Run_modal(owner).Text(), c.answer);
        // The same dialog object serves the next run; the owner has no child left.
        EXPECT_FALSE(dialog->native_handle.Is_none());
        EXPECT_TRUE(owner->modal_child.Is_null());
        EXPECT_FALSE(dialog->Is_visible());
    }
}

TEST_F(Modal_run, The_owner_has_the_dialog_as_child_only_while_it_runs) {
    Ref<C_Form> child_during;
    int64_t nesting_during = -1;
    owner->event_nesting = 2;  // as inside a handler that opened the dialog
    owner->menu_item_name = "Open";
    KX_LATER(30, {
        child_during = owner->modal_child;
        nesting_during = owner->event_nesting;
        dialog->Close_with("OK");
    });
    EXPECT_EQ(dialog->Run_modal(owner).Text(), "OK");
    EXPECT_EQ(child_during.Get(), dialog.Get());
    EXPECT_EQ(nesting_during, 0);
    EXPECT_TRUE(owner->modal_child.Is_null());
    EXPECT_EQ(owner->event_nesting, 2);
    EXPECT_EQ(owner->menu_item_name.Text(), "Open");
    owner->event_nesting = 0;
}

TEST_F(Modal_run, An_exception_in_the_run_ends_it_and_gives_the_owner_its_state_back) {
    owner->menu_item_name = "Open";
    dialog->on_click = [] { Stop_raise("stopped in the dialog"); };
    KX_LATER(30, Input_click(dialog->native_handle, Button(dialog, "OK"), 2, 2, 1));
    KX_LATER(3000, Testing_close_modal());
    EXPECT_THROW(dialog->Run_modal(owner), Stop_exception);
    EXPECT_EQ(owner->menu_item_name.Text(), "Open");
    EXPECT_EQ(owner->event_nesting, 0);
    EXPECT_TRUE(owner->modal_child.Is_null());
    EXPECT_FALSE(dialog->Is_visible());
}

TEST_F(Modal_run, A_second_dialog_over_the_owner_ends_the_first_with_no_answer) {
    Ref<Test_dialog> second = Make_test_dialog(screen, 300, 140);
    std::string second_answer = "not run";
    KX_LATER(30, second_answer = second->Run_modal(owner).Text());
    KX_LATER(80, second->Close_with("OK"));
    KX_LATER(3000, Testing_close_modal());
    EXPECT_EQ(dialog->Run_modal(owner).Text(), "");
    EXPECT_EQ(second_answer, "OK");
    EXPECT_TRUE(owner->modal_child.Is_null());
    Ref_dispose_now(second);
}

TEST_F(Modal_run, Runs_over_a_closing_owner_or_without_a_window_answer_at_once) {
    owner->close_requested = 1;
    EXPECT_EQ(dialog->Run_modal(owner).Text(), "");
    owner->close_requested = 0;
    EXPECT_EQ(Ref<C_Dialog>()->Run_modal(owner).Text(), "");
    EXPECT_EQ(owner->Run_modal(owner).Text(), "");  // a plain form does not run
}

TEST_F(Modal_run, A_dialog_shows_only_through_its_run) {
    dialog->Show();
    EXPECT_FALSE(dialog->Is_visible());
}

// 500 points is not under three quarters of 600: 60 points in from the
// owner's left edge; it is under three quarters of 800: centred.
TEST_F(Modal_run, Opens_centred_over_a_large_owner_and_60_points_in_over_a_small_one) {
    struct Case {
        double owner_width;
        double left;
    };
    for (const Case c : {Case{600, 160}, Case{800, 250}}) {
        SCOPED_TRACE(c.owner_width);
        owner->Set_size(2, c.owner_width, 600);
        Ref<Test_dialog> d = Make_test_dialog(screen, 500, 200);
        double left = -1, top = -1;
        KX_LATER(30, {
            left = d->Left();
            top = d->Top();
            d->Close_with("OK");
        });
        KX_LATER(3000, Testing_close_modal());
        d->Run_modal(owner);
        // Within a pixel (0.75 points): positions are whole pixels.
        EXPECT_NEAR(left, c.left, 0.75);
        EXPECT_NEAR(top, 100 + (600 - 200) / 2.0, 0.75);
        Ref_dispose_now(d);
    }
}

TEST_F(Modal_run, The_blocked_owner_hears_no_timer_and_hears_it_again_afterwards) {
    New_timer(owner, "T", 10);
    KX_LATER(300, dialog->Close_with("OK"));
    KX_LATER(3000, Testing_close_modal());
    dialog->Run_modal(owner);
    EXPECT_EQ(owner->ticks, 0);
    kx_test::Wait_until([&] { return owner->ticks != 0; }, [&] {
        Testing_timer pause(10, [] {});
        C_QX9_form::Process_messages();
    });
    EXPECT_GT(owner->ticks, 0);
}

// Space clicks the focused button once; Enter does so only while the
// default button is not there to take it.
TEST_F(Modal_run, Space_and_Enter_on_a_focused_button) {
    struct Case {
        const char* name;
        const char* focused;
        int key;
        bool default_hidden;
        const char* answer;
    };
    const Case cases[] = {
        {"Space on OK", "OK", 32, false, "OK"},
        {"Space on Cancel", "CANCEL", 32, false, "CANCEL"},
        {"Enter on Cancel: the default button takes it", "CANCEL", 13, false, "OK"},
        {"Enter on Cancel, the default hidden", "CANCEL", 13, true, "CANCEL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<Test_dialog> d = Make_test_dialog(screen, 300, 140);
        d->default_button->Set_hidden(c.default_hidden);
        KX_LATER(30, {
            // Keys reach the control that has the focus. The run's own
            // activation, which may come after this on a busy machine, keeps it.
            d->Focus_control(Control(d, c.focused));
            const Control_id b = Button(d, c.focused);
            Input_key(d->native_handle, b, c.key, c.key == 32 ? " " : "\r", true);
            Input_key(d->native_handle, b, c.key, c.key == 32 ? " " : "\r", false);
        });
        KX_LATER(15000, Testing_close_modal());  // only a failed case waits for it
        EXPECT_EQ(d->Run_modal(owner).Text(), c.answer);
        EXPECT_EQ(d->clicks, 1);
        Ref_dispose_now(d);
    }
}

// Keys reach a dialog opened from a key-down handler: the run suspends the
// guard that keeps key-down handlers from running inside each other.
TEST_F(Modal_run, A_dialog_opened_by_a_key_hears_keys) {
    Ref<C_Button> opener = New_button(owner, "OPEN", "Open");
    std::string answer = "not run";
    owner->on_key_down = [&] {
        owner->on_key_down = nullptr;
        answer = dialog->Run_modal(owner).Text();
    };
    KX_LATER(30, {
        Input_key(dialog->native_handle, Button(dialog, "OK"), 32, " ", true);
        Input_key(dialog->native_handle, Button(dialog, "OK"), 32, " ", false);
    });
    KX_LATER(3000, Testing_close_modal());
    Input_key(owner->native_handle, opener->native_handle, 'A', "a", true);
    EXPECT_EQ(answer, "OK");
    EXPECT_EQ(dialog->key_downs, 1);
}

// Once its run ended, a dialog closes without a close query and is only
// hidden, so it can run again.
TEST_F(Modal_run, A_dialog_with_its_result_set_closes_without_asking_and_stays) {
    KX_LATER(30, dialog->Close_with("OK"));
    KX_LATER(3000, Testing_close_modal());
    dialog->Run_modal(owner);
    dialog->Close();
    C_QX9_form::Process_messages();
    EXPECT_EQ(dialog->close_queries, 0);
    EXPECT_FALSE(dialog->native_handle.Is_none());
    KX_LATER(30, dialog->Close_with("again"));
    EXPECT_EQ(dialog->Run_modal(owner).Text(), "again");
}

// Closing a common form other than the main one hides it and keeps it.
TEST_F(Modal_run, Closing_a_common_form_hides_it_unless_it_is_the_main_one) {
    Ref<Owner_form> other = Make<Owner_form>(screen);
    other->Show();
    other->Close();
    EXPECT_FALSE(other->native_handle.Is_none());
    EXPECT_FALSE(other->Is_visible());
    EXPECT_FALSE(owner->On_close_query());  // the main form may close
    Ref_dispose_now(other);
}

}  // namespace
