// Unusual paths of the event bracket and the native layer: forms and controls
// that go away inside their own handlers, pumps inside handlers, and a replayed
// handler that raises further events.
#include <gtest/gtest.h>

#include "gui/long_operation.h"
#include "gui/native/synthetic_input.h"
#include "tests/gui/recording_form.h"

namespace {

// Also logs the form's own resize and move events.
class Geometry_form : public Recording_form {
public:
    using Recording_form::Recording_form;
    void On_resize() override { Note("resized"); }
    void On_move() override { Note("moved"); }
};

class Form_faults : public ::testing::Test {
protected:
    void SetUp() override {
        screen = Make<C_Screen>();
        form = Make<Recording_form>(screen);
        form->Set_size(2, 300, 150);
        form->Show();
        form->Process_messages();
        button = C_Button::Create(form, "OK", "OK");
        form->log.clear();
        form->log_brackets = false;
    }
    void TearDown() override {
        Ref_dispose_now(form);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    int64_t H() { return form->native_handle; }

    Ref<C_Screen> screen;
    Ref<Recording_form> form;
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
