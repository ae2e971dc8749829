// The event bracket and its queue, driven directly as the event bridge drives it.
#include <gtest/gtest.h>

#include "tests/gui/recording_form.h"

namespace {

// Each test gets a fresh screen and a form with two named controls, EDIT and LIST, which serve as
// event senders. The tests call Begin_event and End_event themselves, so no message loop has to
// run. The form was made from the screen and is disposed of before it.
class Form_queue : public ::testing::Test {
protected:
    void SetUp() override {
        screen = Make<C_Screen>();
        form = Make<Recording_form>(screen);
        edit = New_control<C_Control>(form, "EDIT");
        list = New_control<C_Control>(form, "LIST");
        form->log_brackets = false;
    }
    void TearDown() override {
        Ref_dispose_now(form);
        Ref_dispose_now(screen);
    }
    Ref<QX9_object> Self() { return form; }

    Ref<C_Screen> screen;
    Ref<Recording_form> form;
    Ref<C_Control> edit, list;
};

// An event that arrives while another is handled opens no level: it is recorded for the outer
// End_event to replay, or dropped. A repeated change removes its older equal and goes to the end,
// while a repeated mouse move is itself dropped. So change(EDIT), move(LIST), change(EDIT) replays
// as move(LIST), change(EDIT). Events are equal when both code and sender match.
TEST_F(Form_queue, Recorded_events_replay_by_the_rules_of_their_kind) {
    struct Row {
        const char* name;
        std::vector<std::pair<int, const char*>> nested;  // code, sender ("" = the form)
        const char* replay;
    } rows[] = {
        {"an older equal change is replaced", {{5, "EDIT"}, {5, "EDIT"}}, "change(EDIT)@2"},
        {"the first of two mouse moves is kept", {{10, "EDIT"}, {5, "LIST"}, {10, "EDIT"}},
         "move(EDIT)@2 | change(LIST)@2"},
        {"a newer equal change moves to the end", {{5, "EDIT"}, {10, "LIST"}, {5, "EDIT"}},
         "move(LIST)@2 | change(EDIT)@2"},
        {"different senders replay in arrival order", {{10, "LIST"}, {5, "EDIT"}},
         "move(LIST)@2 | change(EDIT)@2"},
        {"wheel and focus events are dropped", {{14, "EDIT"}, {24, "EDIT"}, {6, ""}}, "select()@2"},
        {"changes of two controls both stay", {{5, "EDIT"}, {5, "LIST"}}, "change(EDIT)@2 | change(LIST)@2"},
    };
    for (const Row& r : rows) {
        // The outer event must open a level, or the events after it would be handled at once
        // instead of being recorded.
        ASSERT_TRUE(form->Begin_event(0, Self()));
        for (auto& [code, who] : r.nested) {
            Ref<QX9_object> sender = std::string(who) == "EDIT" ? Ref<QX9_object>(edit)
                                     : std::string(who) == "LIST" ? Ref<QX9_object>(list)
                                                                  : Self();
            // False means that no level was opened, so these calls get no End_event of their own.
            EXPECT_FALSE(form->Begin_event(static_cast<uint8_t>(code), sender)) << r.name;
        }
        // Cleared right before the end, so that the comparison sees the replay alone.
        form->log.clear();
        form->End_event(0);
        EXPECT_EQ(form->Joined(), r.replay) << r.name;
        EXPECT_EQ(form->event_nesting, 0) << r.name;
    }
}

// Code 0 does not wait behind a running event but opens a second level. A level adds 2 to
// event_nesting, hence 4 for two. Ending the inner level brings back the sender and code of the
// outer one.
TEST_F(Form_queue, A_click_while_nested_opens_a_level) {
    form->Begin_event(5, edit);
    EXPECT_TRUE(form->Begin_event(0, list));
    EXPECT_EQ(form->event_nesting, 4);
    EXPECT_EQ(form->Event_name(), Str("LIST"));
    form->End_event(0);
    EXPECT_EQ(form->Event_name(), Str("EDIT"));
    EXPECT_EQ(form->current_event_code, 5);
    form->End_event(5);
    EXPECT_EQ(form->event_nesting, 0);
}

// The result of Begin_event is handed on to End_event. With false, End_event replays the queue but
// closes nothing, so the nesting stays 2 and the sender is still LIST until End_event(0).
TEST_F(Form_queue, A_recorded_event_keeps_the_enclosing_level) {
    form->Begin_event(0, list);
    const bool opened = form->Begin_event(5, edit);
    EXPECT_FALSE(opened);
    form->End_event(5, opened);  // replays the change, leaves the click's level open
    EXPECT_EQ(form->Joined(), "change(EDIT)@2");
    EXPECT_EQ(form->event_nesting, 2);
    EXPECT_EQ(form->Event_name(), Str("LIST"));
    EXPECT_EQ(form->long_operation_nesting, 1);
    form->End_event(0);
    EXPECT_EQ(form->event_nesting, 0);
    EXPECT_EQ(form->long_operation_nesting, 0);
}

// The handler's exception reaches the caller of End_event, yet the level, the sender, the queue
// and the long operation count must all be reset first. Otherwise the form would take every later
// event for a nested one.
TEST_F(Form_queue, A_failing_replay_still_closes_the_level) {
    form->action = [](const std::string& what) {
        if (what == "change") Stop_raise("failed in replay");
    };
    form->Begin_event(0, list);
    form->Begin_event(5, edit);
    EXPECT_THROW(form->End_event(0), Stop_exception);
    EXPECT_EQ(form->event_nesting, 0);
    EXPECT_TRUE(form->Event_sender().Is_null());
    EXPECT_EQ(form->replay_list.Count(), 0);
    EXPECT_EQ(form->long_operation_nesting, 0);
}

// An unmatched End_event must not push the nesting below zero. Code 0 is also a real event code,
// so it alone does not mean idle; the zero nesting and the null sender do.
TEST_F(Form_queue, End_without_begin_leaves_the_form_idle) {
    form->End_event(3);
    EXPECT_EQ(form->event_nesting, 0);
    EXPECT_EQ(form->current_event_code, 0);
    EXPECT_TRUE(form->Event_sender().Is_null());
}

// The first level registers its form in screen->event_form, and the inner event 15 only raises the
// long operation count to 2. The entry is cleared when the count returns to 0, and the native form
// is enabled again although it was disabled beforehand.
TEST_F(Form_queue, The_outermost_tracked_event_owns_the_registry_event_form) {
    form->Set_enabled(false);
    form->Begin_event(0, edit);
    EXPECT_EQ(Ref_target(screen->event_form.Cell()), form.Get());
    EXPECT_EQ(form->long_operation_event_name, Str("EDIT"));
    form->Begin_event(15, list);
    EXPECT_EQ(form->long_operation_nesting, 2);
    form->End_event(15);
    EXPECT_EQ(Ref_target(screen->event_form.Cell()), form.Get());
    form->End_event(0);
    EXPECT_TRUE(screen->event_form.Is_null());
    EXPECT_TRUE(C_QX9_form::Is_enabled(form->native_handle));
}

// Releasing takes 1 off the level's 2, and a second release changes nothing. The odd value 1 marks
// a level that is still open but no longer counts as a running event; End_event brings it to 0.
TEST_F(Form_queue, Releasing_the_timer_level_leaves_an_odd_nesting) {
    form->Begin_event(18, edit);
    form->Release_timer_level();
    EXPECT_EQ(form->event_nesting, 1);
    form->Release_timer_level();
    EXPECT_EQ(form->event_nesting, 1);
    form->End_event(18);
    EXPECT_EQ(form->event_nesting, 0);
}

// A form whose second fill column and one control follow rules.
}  // namespace

KX_DECLARE(Rule_form)
class Rule_form : public Recording_form {
    KX_CLASS(Rule_form)
public:
    using Recording_form::Recording_form;
    int updates = 0;
    bool disable = true;
    void Update_controls() override {
        // Counts only calls that arrive with no lock, no running event and no creation under way.
        // A nesting of 1, a released timer level, still counts.
        if (update_lock <= 0 && event_nesting <= 1 && !creating) ++updates;
        C_Form::Update_controls();
    }
    // The control being asked about is known by Event_name(), so the rule applies to EDIT alone.
    bool Is_control_disabled() override { return disable && Event_name() == "EDIT"; }
};
KX_DEFINE(Rule_form)

namespace {

TEST_F(Form_queue, Control_states_are_re_evaluated_after_the_event_and_the_lock) {
    Ref<Rule_form> f = Make<Rule_form>(screen);
    Ref<C_Button> b = New_button(f, "EDIT", "Edit");
    f->disable_rule_controls.Append(b);
    f->Begin_event(0, f);
    f->Update_controls();
    EXPECT_FALSE(b->Is_disabled());  // deferred while the event runs
    f->End_event(0);
    EXPECT_TRUE(b->Is_disabled());
    f->disable = false;
    // Reset so that the count covers just the locked stretch that follows.
    f->updates = 0;
    f->Begin_update();
    f->Update_controls();
    f->Update_controls();
    // The rule already answers false, but both calls fell under the lock, so the old state stands.
    EXPECT_TRUE(b->Is_disabled());
    f->End_update();
    EXPECT_FALSE(b->Is_disabled());
    EXPECT_EQ(f->updates, 1);  // once, at the final End_update
    Ref_dispose_now(f);
}

TEST_F(Form_queue, Only_the_first_of_two_fill_columns_is_shown) {
    form->Add_column("A", 0, C_Form::New_sizes_col());
    form->Add_column("B", 0, C_Form::New_sizes_col());
    St_sizes_col__C_Form top = C_Form::New_sizes_col();
    // The 30 given here is not used as the starting height: 28 points at 96 dpi are 28 * 96 / 72 =
    // 37.3, hence 37 pixels below.
    top.size = 30;
    form->Add_column("TOP", 3, top);
    form->Update_controls();
    EXPECT_TRUE(C_QX9_form::Is_column_visible(form->Column_handle("A")));
    EXPECT_FALSE(C_QX9_form::Is_column_visible(form->Column_handle("B")));
    EXPECT_TRUE(C_QX9_form::Is_column_visible(form->Column_handle("TOP")));
    EXPECT_EQ(form->Column_kind("TOP"), 3);
    // An unknown column name gives the handle -1 and the width 0 instead of raising.
    EXPECT_EQ(form->Column_handle("none").Value(), -1);
    EXPECT_EQ(form->Column_width("none"), 0);
    // A top or bottom column starts 28 points high, whatever size it was given.
    EXPECT_EQ(C_QX9_form::Column_bounds_pixels(form->Column_handle("TOP"), "H"), 37);
    EXPECT_EQ(C_QX9_form::Column_bounds_pixels(form->Column_handle("TOP"), "Q"), 0);
}

}  // namespace
