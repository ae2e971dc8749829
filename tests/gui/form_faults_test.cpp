// Unusual paths of the event bracket and the native layer: forms and controls
// that go away inside their own handlers, pumps inside handlers, and a replayed
// handler that raises further events.
#include <gtest/gtest.h>

#include "gui/long_operation.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "tests/gui/recording_form.h"

// Also logs the form's own resize and move events.
KX_DECLARE(Geometry_form)
class Geometry_form : public Recording_form {
    KX_CLASS(Geometry_form)
public:
    using Recording_form::Recording_form;
    void On_resize() override { Note("resized"); }
    void On_move() override { Note("moved"); }
};
KX_DEFINE(Geometry_form)

namespace {

class Form_faults : public Recording_form_test {
protected:
    void SetUp() override {
        Recording_form_test::SetUp();
        Show_form(300, 150);
        button = New_button(form, "OK", "OK");
        form->log.clear();
    }

    Ref<C_Button> button;
};

// A replayed handler that raises a recorded event (a resize handler that moves
// the form) runs once: the nested end does not replay the entry being replayed.
TEST_F(Form_faults, A_replayed_handler_that_raises_an_event_is_not_replayed_again) {
    Ref<Geometry_form> f = Make<Geometry_form>(screen);
    Ref<QX9_object> self = f;
    int resizes = 0;
    f->action = [&](const std::string& what) {
        if (what != "resized" || ++resizes > 3) return;  // the bound only stops a runaway
        // As the bridge brackets the move event that moving the form raises.
        const bool opened = f->Begin_event(kEv_move, self);
        f->On_move();
        f->End_event(kEv_move, opened);
    };
    ASSERT_TRUE(f->Begin_event(kEv_click, self));
    EXPECT_FALSE(f->Begin_event(kEv_resize, self));
    f->End_event(kEv_click);
    EXPECT_EQ(resizes, 1) << f->Joined();
    EXPECT_EQ(f->Joined(), "resized()@2 | moved()@2 | moved()@2");
    EXPECT_EQ(f->event_nesting, 0);
    EXPECT_EQ(f->replay_list.Count(), 0);
    Ref_dispose_now(f);
}

}  // namespace

// A control whose mouse hooks can dispose it.
KX_DECLARE(Disposing_button)
class Disposing_button : public C_Button {
    KX_CLASS(Disposing_button)
public:
    bool dispose_on_down = false;
    void Mouse_down_hook() override {
        KX_NULL_RETURN();
        if (dispose_on_down) Ref_dispose_now(Ref_of(this));
    }
};
KX_DEFINE(Disposing_button)

namespace {

TEST_F(Form_faults, A_form_disposed_inside_its_own_handler_gets_no_further_calls) {
    Ref<Recording_form> f = Make<Recording_form>(screen);
    f->Show();
    Weak<Recording_form> w = f;
    f->action = [&](const std::string& what) {
        if (what == "down") Ref_dispose_now(w);
    };
    const Form_id h = f->native_handle;
    Input_click(h, {}, 5, 5, 1);
    EXPECT_TRUE(w.Is_null());
    C_QX9_form::Process_messages();
    EXPECT_EQ(C_QX9_form::Window_handle(h), 0);
}

TEST_F(Form_faults, A_form_closed_in_its_handler_survives_a_pump_in_the_same_handler) {
    form->action = [&](const std::string& what) {
        if (what != "click") return;
        form->Close();
        form->Process_messages();
        C_QX9_form::Process_messages();
    };
    const int64_t live = Testing_form_count();
    Input_click(H(), {}, 5, 5, 1);
    EXPECT_TRUE(form->closed);
    EXPECT_EQ(form->event_nesting, 0);
    C_QX9_form::Process_messages();
    EXPECT_EQ(Testing_form_count(), live - 1);
}

TEST_F(Form_faults, A_control_disposed_in_its_own_hook_ends_the_event) {
    Ref<Disposing_button> b = New_control<Disposing_button>(form, "GONE");
    b->dispose_on_down = true;
    const Control_id hb = b->native_handle;
    Input_mouse(H(), hb, kInput_down, 2, 2, 1);
    EXPECT_TRUE(b.Is_null());
    EXPECT_EQ(form->Joined(), "");  // the form's handler is not called for a gone control
    EXPECT_EQ(form->event_nesting, 0);
    C_QX9_form::Process_messages();
}

TEST_F(Form_faults, A_control_disposed_and_pumped_in_its_own_handler_is_freed_afterwards) {
    form->action = [&](const std::string& what) {
        if (what != "down") return;
        Ref_dispose_now(button);
        form->Process_messages();
    };
    Input_mouse(H(), button->native_handle, kInput_down, 2, 2, 1);
    EXPECT_TRUE(button.Is_null());
    C_QX9_form::Process_messages();
}

TEST_F(Form_faults, A_click_raised_by_the_program_survives_the_form_being_disposed) {
    Ref<Recording_form> f = Make<Recording_form>(screen);
    Ref<C_Button> b = New_button(f, "OK", "OK");
    Weak<Recording_form> w = f;
    f->action = [&](const std::string& what) {
        if (what == "click") Ref_dispose_now(w);
    };
    C_QX9_form::Click_control(b->native_handle);
    EXPECT_TRUE(w.Is_null());
    C_QX9_form::Process_messages();
}

TEST_F(Form_faults, A_tick_with_pumping_also_hides_the_long_operation_window) {
    Ref<C_Long_operation> w = form->Long_operation();
    w->Show();
    ASSERT_TRUE(w->Is_visible());  // its own show does not end a tracked event that hides it
    w->Tick(true);
    EXPECT_FALSE(w->Is_visible());
}

}  // namespace
