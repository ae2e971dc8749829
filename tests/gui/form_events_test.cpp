// Real input on offscreen forms: the handler calls, their brackets and senders.
#include <gtest/gtest.h>

#include <stdexcept>

#include "gui/native/keys.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "tests/gui/recording_form.h"

namespace {

// Sends synthetic mouse, key and wheel input to a shown form with one button and compares the
// handler calls it logs. An event logs "begin n", its handler with the sender in brackets and the
// event counter after @, then "end n"; tests that look only at handlers turn log_brackets off.
// Input runs the handlers before the input routine returns, unless it is posted, when it waits for
// Process_messages. SetUp clears the log last, so that showing the form leaves no entries, and
// TearDown disposes the form before its screen and then pumps.
class Form_input : public ::testing::Test {
protected:
    void SetUp() override {
        screen = Make<C_Screen>();
        form = Make<Recording_form>(screen);
        form->Set_size(2, 300, 150);
        form->Show();
        form->Process_messages();
        button = New_button(form, "OK", "OK");
        form->log.clear();
    }
    void TearDown() override {
        Ref_dispose_now(form);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    Form_id H() { return form->native_handle; }

    Ref<C_Screen> screen;
    Ref<Recording_form> form;
    Ref<C_Button> button;
};

TEST_F(Form_input, A_form_opens_shows_and_is_registered) {
    Ref<Recording_form> f = Make<Recording_form>(screen);
    EXPECT_GT(f->native_handle.Value(), 0);
    // Index 0 is the fixture's form.
    EXPECT_EQ(screen->forms.Index_of(f), 1);
    EXPECT_FALSE(f->Is_visible());
    // A new native form is 300 x 200 points.
    EXPECT_DOUBLE_EQ(f->Client_width(), 300);
    // 200 points are 266.67 pixels; cut to 266 they make 199.5 points, which is within the
    // tolerance.
    EXPECT_NEAR(f->Client_height(), 200, 0.75);  // 266 whole pixels
    f->Show();
    EXPECT_TRUE(f->Is_visible());
    EXPECT_NE(f->Joined().find("begin 9 | show()@2 | end 9"), std::string::npos) << f->Joined();
    f->Hide();
    EXPECT_TRUE(f->Is_hidden());
    Ref_dispose_now(f);
    EXPECT_EQ(screen->forms.Index_of(f), -1);
}

TEST_F(Form_input, The_pointer_counts_as_inside_until_the_last_crossing_was_a_leave) {
    EXPECT_TRUE(C_QX9_form::Is_pointer_inside(H()));  // no crossing yet
    Input_crossing(H(), false);
    EXPECT_FALSE(C_QX9_form::Is_pointer_inside(H()));
    // A move while a button is held arrives outside the window too: it is no enter.
    Input_mouse(H(), {}, kInput_move, 30, 15, 0);
    EXPECT_FALSE(C_QX9_form::Is_pointer_inside(H()));
    Input_crossing(H(), true);
    EXPECT_TRUE(C_QX9_form::Is_pointer_inside(H()));
    EXPECT_FALSE(C_QX9_form::Is_pointer_inside(Form_id()));  // no form
}

TEST_F(Form_input, Click_on_the_form_gives_down_up_click_without_sender) {
    Input_click(H(), {}, 30, 15, 1);
    EXPECT_EQ(form->Joined(),
              "begin 11 | down()@2 | end 11 | begin 12 | up()@2 | end 12 | begin 0 | click()@2 | end 0");
    // The button and position of the last mouse event stay readable after it ends, but the sender
    // does not.
    EXPECT_EQ(form->Mouse_button(), 1);
    EXPECT_NEAR(form->Mouse_position().x, 30, 0.75);
    EXPECT_NEAR(form->Mouse_position().y, 15, 0.75);
    EXPECT_EQ(form->event_nesting, 0);
    EXPECT_TRUE(form->Event_sender().Is_null());
}

TEST_F(Form_input, A_press_records_the_keys_held_with_it) {
    std::string held;
    form->action = [&](const std::string& what) {
        // Read inside the handler, shift first and then ctrl, so "10" means shift alone. The last
        // press, without keys, checks that old flags are cleared.
        if (what == "down") held = std::to_string(form->key_info.shift) + std::to_string(form->key_info.ctrl);
    };
    Input_mouse(H(), {}, kInput_down, 30, 15, 1, false, kInput_shift);
    EXPECT_EQ(held, "10");
    Input_mouse(H(), {}, kInput_down, 30, 15, 1, false, kInput_ctrl);
    EXPECT_EQ(held, "01");
    Input_mouse(H(), {}, kInput_down, 30, 15, 1);
    EXPECT_EQ(held, "00");
}

TEST_F(Form_input, A_control_reads_the_mouse_in_its_own_coordinates) {
    Input_mouse(H(), button->native_handle, kInput_down, 5, 7, 1);
    EXPECT_NEAR(button->Mouse_position().x, 5, 0.75);
    EXPECT_NEAR(button->Mouse_position().y, 7, 0.75);
}

TEST_F(Form_input, Left_click_on_a_button_names_it_and_places_the_click_below_it) {
    form->log_brackets = false;
    Input_click(H(), button->native_handle, 5, 5, 1);
    EXPECT_EQ(form->Joined(), "down(OK)@2 | up(OK)@2 | click(OK)@2");
    // Inside the form's 2-point border and the column's one-pixel border.
    const St_rect b = button->Bounds();
    const St_point p = form->Click_position();
    // The expected point is the button's lower left corner in form coordinates: 2 points of form
    // border, 0.75 for the one-pixel column border, then the button's own offset, with its height
    // added for y. The tolerance is just over one pixel.
    EXPECT_NEAR(p.x, 2 + 0.75 + b.x, 0.8);
    EXPECT_NEAR(p.y, 2 + 0.75 + b.y + b.height, 0.8);
}

TEST_F(Form_input, Right_click_on_a_button_clicks_after_the_mouse_up) {
    form->log_brackets = false;
    Input_click(H(), button->native_handle, 5, 5, 2);
    EXPECT_EQ(form->Joined(), "down(OK)@2 | up(OK)@2 | click(OK)@2");
    EXPECT_EQ(form->Mouse_button(), 2);
}

TEST_F(Form_input, Mouse_down_inside_a_running_handler_is_dropped) {
    form->log_brackets = false;
    form->action = [&](const std::string& what) {
        // This press arrives while the click handler is still running and must leave no entry, so
        // the log equals that of a plain click.
        if (what == "click") Input_mouse(H(), {}, kInput_down, 1, 1, 1);
    };
    Input_click(H(), {}, 5, 5, 1);
    EXPECT_EQ(form->Joined(), "down()@2 | up()@2 | click()@2");
}

TEST_F(Form_input, A_click_runs_one_level_deep_and_is_dropped_two_levels_deep) {
    form->log_brackets = false;
    int depth = 0;
    form->action = [&](const std::string& what) {
        // The bound on depth is a backstop: if the second nested click were not dropped, the log
        // would gain a third entry and the recursion would still end.
        if (what == "click" && depth++ < 2) C_QX9_form::Click_control(button->native_handle);
    };
    C_QX9_form::Click_control(button->native_handle);
    // Counter 2: the nested click still runs (at 4); at counter 4 the next one is dropped.
    EXPECT_EQ(form->Joined(), "click(OK)@2 | click(OK)@4");
}

TEST_F(Form_input, Keys_fill_the_key_record) {
    form->log_brackets = false;
    Input_type(H(), {}, 'A', "a", kInput_shift);
    EXPECT_EQ(form->Joined(), "keydown 65 'A'()@2 | press 'a'()@2 | keyup 65()@2");
    // The record keeps the state of the last key after its events are over.
    EXPECT_EQ(form->key_info.shift, 1);
    form->log.clear();
    Input_key(H(), {}, 186, ";", true);  // the semicolon key: a name and code 0
    EXPECT_EQ(form->log.front(), "keydown 0 ';'()@2");
    form->log.clear();
    Input_key(H(), {}, kVk_apps, "", true);  // the menu key keeps its code
    EXPECT_EQ(form->Joined(), "keydown 93 ''()@2");
}

TEST_F(Form_input, A_media_key_pressed_between_two_asks_answers_down_once_and_others_while_held) {
    Input_type(H(), {}, 176, "");  // next track: pressed and released before the poll
    // The first ask uses up the remembered press of a key that is already released, so the second
    // gets false. Q, which is still held, answers true each time until its release.
    EXPECT_TRUE(C_Form::Is_key_down(176));
    EXPECT_FALSE(C_Form::Is_key_down(176));
    EXPECT_FALSE(C_Form::Is_key_down(179));
    Input_key(H(), {}, 'Q', "q", true);
    EXPECT_TRUE(C_Form::Is_key_down('Q'));
    EXPECT_TRUE(C_Form::Is_key_down('Q'));
    Input_key(H(), {}, 'Q', "q", false);
    EXPECT_FALSE(C_Form::Is_key_down('Q'));
}

TEST_F(Form_input, Keys_of_a_focused_control_name_it) {
    form->Focus_control(button);
    EXPECT_EQ(form->Focused_control().Get(), button.Get());
    form->log.clear();
    form->log_brackets = false;
    // The input names no control; the sender OK comes from the focus alone.
    Input_key(H(), {}, 'X', "x", true);
    EXPECT_EQ(form->Joined(), "keydown 88 'X'(OK)@2 | press 'x'(OK)@2");
}

TEST_F(Form_input, Enter_presses_the_default_button_and_Escape_the_cancel_button) {
    Ref<C_Button> cancel = New_button(form, "CANCEL", "Cancel");
    form->Set_default_button(button);
    form->Set_default_button(button);
    EXPECT_EQ(button->Font_style(), Str("B"));  // one "B", however often it is set
    form->Set_cancel_button(cancel);
    form->log_brackets = false;
    form->log.clear();
    // The default button takes Enter after the keydown handler, so no press entry follows. Escape
    // goes to the cancel button in the same way.
    Input_key(H(), {}, 13, "\r", true);
    EXPECT_EQ(form->Joined(), "keydown 13 '\r'()@2 | click(OK)@2");
    form->log.clear();
    Input_key(H(), {}, 27, "\x1b", true);
    EXPECT_EQ(form->Joined(), "keydown 27 ''()@2 | click(CANCEL)@2");
    // An empty reference removes the default button and its bold style. Enter is then an ordinary
    // key again and reaches the press handler.
    form->Set_default_button(Ref<C_Button>());
    EXPECT_EQ(button->Font_style(), Str(""));
    form->log.clear();
    Input_key(H(), {}, 13, "\r", true);
    EXPECT_EQ(form->Joined(), "keydown 13 '\r'()@2 | press '\r'()@2");
}

TEST_F(Form_input, Two_wheel_notches_give_half_a_unit_after_an_empty_bracket_for_the_focus) {
    // One notch is 120 and counts as a quarter, so 240 gives 0.5 and the -120 below gives -0.25.
    Input_wheel(H(), {}, 240);
    EXPECT_EQ(form->Joined(), "begin 14 | wheel()@2 | end 14");
    EXPECT_DOUBLE_EQ(form->Wheel_delta(), 0.5);
    form->Focus_control(button);
    form->log.clear();
    Input_wheel(H(), {}, -120);
    EXPECT_EQ(form->Joined(), "begin 14 | end 14 | begin 14 | wheel(OK)@2 | end 14");
    EXPECT_DOUBLE_EQ(form->Wheel_delta(), -0.25);
}

TEST_F(Form_input, A_stop_in_a_handler_reaches_the_caller_of_the_pump) {
    form->action = [](const std::string& what) {
        if (what == "click") Stop_raise("stopped in a handler");
    };
    // Posted input runs nothing yet. The handler runs inside the pump, so the stop has to come out
    // of Process_messages.
    Input_click(H(), {}, 5, 5, 1, /*post=*/true);
    EXPECT_THROW(form->Process_messages(), Stop_exception);
    // Both counters must return to 0 even when a handler throws; otherwise later input would count
    // as nested and could be dropped.
    EXPECT_EQ(form->event_nesting, 0);  // the end of the event ran
    EXPECT_EQ(form->message_pump_nesting, 0);
    // Delivered at once, the same reaches the caller of the input routine.
    EXPECT_THROW(Input_click(H(), {}, 5, 5, 1), Stop_exception);
}

TEST_F(Form_input, A_second_stop_in_one_pump_is_logged_the_first_reaches_the_caller) {
    int stops = 0;
    form->action = [&](const std::string& what) {
        if (what == "click") Stop_raise(Str("stop " + std::to_string(++stops)));
    };
    // Empties the error log first, so that the entry found below comes from this pump.
    Error_log_clear();
    Input_click(H(), {}, 5, 5, 1, /*post=*/true);
    Input_click(H(), {}, 5, 5, 1, /*post=*/true);
    try {
        form->Process_messages();
        ADD_FAILURE() << "the first stop did not reach the caller of the pump";
    } catch (const Stop_exception& e) {
        EXPECT_EQ(e.Message(), "stop 1");
    }
    // The first stop does not end the pump at once: the second posted click is still handled, and
    // only then does "stop 1" reach the caller.
    EXPECT_EQ(stops, 2);
    EXPECT_NE(Error_log_text().find("Stop_exception: stop 2"), std::string::npos) << Error_log_text();
}

TEST_F(Form_input, Other_exceptions_are_discarded_and_the_form_goes_on) {
    form->action = [](const std::string& what) {
        if (what == "down") throw std::runtime_error("library failure");
    };
    Error_log_clear();
    Input_click(H(), {}, 5, 5, 1, /*post=*/true);
    EXPECT_NO_THROW(form->Process_messages());
    // Dropped, but not without a trace: its kind and text are in the recent errors.
    EXPECT_NE(Error_log_text().find("std::runtime_error: library failure"), std::string::npos) << Error_log_text();
    // With the throwing action removed, a plain click must again give its full sequence, which
    // shows that the failed event left nothing open.
    form->action = nullptr;
    form->log.clear();
    form->log_brackets = false;
    Input_click(H(), {}, 5, 5, 1);
    EXPECT_EQ(form->Joined(), "down()@2 | up()@2 | click()@2");
}

TEST_F(Form_input, Closing_asks_then_closes_unregisters_and_frees) {
    form->refuse_close = true;
    form->Close();
    // A refused close ends with the bracket of the query; no close handler follows, and the form
    // stays visible.
    EXPECT_EQ(form->log.back(), "end 1");
    EXPECT_TRUE(form->Is_visible());
    form->refuse_close = false;
    form->log_brackets = false;
    form->log.clear();
    // Taken before the close and compared only after a pump, whereas the handle and the screen's
    // list are already cleared when Close returns.
    const int64_t live = Testing_form_count();
    form->Close();
    EXPECT_EQ(form->Joined(), "close query()@2 | close()@2");
    EXPECT_TRUE(form->closed);
    EXPECT_TRUE(form->close_requested);
    EXPECT_TRUE(form->native_handle.Is_none());
    EXPECT_EQ(screen->forms.Index_of(form), -1);
    C_QX9_form::Process_messages();
    EXPECT_EQ(Testing_form_count(), live - 1);
}

TEST_F(Form_input, A_freed_handle_is_reused_by_the_next_form) {
    Ref<Recording_form> a = Make<Recording_form>(screen);
    Ref<Recording_form> b = Make<Recording_form>(screen);
    Ref<Recording_form> c = Make<Recording_form>(screen);
    // Copied before the disposal, because b is null afterwards.
    const Form_id hb = b->native_handle;
    Ref_dispose_now(b);
    Ref<Recording_form> d = Make<Recording_form>(screen);
    // a and c are still open, so b's handle is the only one of the three that is free to be given
    // out again.
    EXPECT_EQ(d->native_handle, hb);
    for (auto* f : {&a, &c, &d}) Ref_dispose_now(*f);
}

}  // namespace

TEST(Form_lifetime, Freeing_a_form_releases_its_controls) {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Recording_form> form = Make<Recording_form>(screen);
    // Only a weak reference is kept, so the form side must be what keeps the button alive. The
    // assertion below proves that it does; without it, the final null check could pass for a
    // button that was never held.
    Weak<C_Button> button = New_button(form, "OK", "OK");
    ASSERT_FALSE(button.Is_null());
    Ref_dispose_now(form);
    C_QX9_form::Process_messages();
    EXPECT_TRUE(button.Is_null());  // nothing keeps a closed form's controls alive
    Ref_dispose_now(screen);
}
