// The non-modal message window on a clock the test steps by hand: its
// countdown caption, when it closes, and its beeps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/system/sound.h"
#include "dialogs/non_modal_message.h"
#include "gui/native/testing/synthetic_input.h"
#include "gui/timer.h"
#include "tests/dialogs/dialogs_env.h"
#include "tests/common/wait.h"

namespace {

// Milliseconds that Test_clock reports. It is a global because the clock hook takes a plain
// function, which has no fixture to read from; time stands still until a test changes it.
double g_now_ms = 0;
Date_time Test_clock() { return Date_time_from_ms(g_now_ms); }

// Counts tones that start and return at once apart from tones that wait.
class Counting_backend : public Sound_backend {
public:
    int waiting = 0, started = 0;
    Str Send(std::string_view) override { return Str(); }
    void Tone(uint32_t, uint32_t) override { ++waiting; }
    void Tone_start(uint32_t, uint32_t) override { ++started; }
};

class Non_modal_message : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock and the sound backend are replaced for the whole process, so the old ones are
        // kept and TearDown puts them back for the tests that follow.
        previous_clock = Date_time_clock_set(&Test_clock);
        g_now_ms = 45000.0 * 86400000.0;  // some day in 2023
        sound = std::make_shared<Counting_backend>();
        previous_sound = Sound_backend_set(sound);
        screen = Make<C_Screen>();
        main = Make<C_Form_common>(screen);
        screen->Set_main_form(main);
        Testing_set_cursor(2000, 700);  // away from the window
    }
    void TearDown() override {
        Ref_dispose_now(window);
        Ref_dispose_now(main);
        Ref_dispose_now(screen);
        Sound_backend_set(previous_sound);
        Date_time_clock_set(previous_clock);
        C_QX9_form::Process_messages();
    }
    void Open(int64_t lifetime, bool beep) {
        window = Make<C_Non_modal_message>(screen);
        window->message = "Copied 3 files.";
        window->lifetime = lifetime;
        window->beep = beep;
        window->timer->Set_enabled(false);  // the test ticks it by hand
        window->Show();
    }
    // The timer's tick at `seconds` after the show.
    std::string Tick_at(double seconds) {
        // Counted from shown_at, not from the last tick, so each call sets an absolute moment and
        // rounding doesn't add up over many ticks.
        g_now_ms = Date_time_to_ms(window->shown_at) + seconds * 1000.0;
        window->event_sender = window->timer;
        window->On_timer();
        return window->Caption().Text();
    }
    Date_time_clock previous_clock = nullptr;
    std::shared_ptr<Counting_backend> sound;
    std::shared_ptr<Sound_backend> previous_sound;
    Ref<C_Screen> screen;
    Ref<C_Form_common> main;
    Ref<C_Non_modal_message> window;
};

TEST_F(Non_modal_message, Counts_down_in_its_caption_and_closes_at_the_end) {
    Open(10, false);
    EXPECT_EQ(window->message_view->Text().Text(), "Copied 3 files.");
    // The caption shows the whole seconds left, with the fraction cut: 10 - 0.1 = 9.9 gives 9, 10
    // - 8.95 = 1.05 gives 1, and 10 - 9.5 = 0.5 leaves no number at all.
    EXPECT_EQ(Tick_at(0.1), "Message: 9 sec");
    EXPECT_EQ(Tick_at(5.0), "Message: 5 sec");
    EXPECT_EQ(Tick_at(8.95), "Message: 1 sec");
    EXPECT_EQ(Tick_at(9.5), "Message");
    EXPECT_TRUE(window->Is_visible());
    Tick_at(10.0);
    EXPECT_FALSE(window->Is_visible()) << "closed (hidden, as common forms close)";
    EXPECT_FALSE(window->timer->Enabled());
}

TEST_F(Non_modal_message, Stays_open_while_the_pointer_rests_on_it) {
    Open(10, false);
    const St_rect r = window->Bounds();
    Testing_set_cursor(r.x + r.width, r.y + 1);  // on the edge counts
    Tick_at(9.5);
    // Past the 10 second lifetime: without the pointer on the window this tick would close it.
    Tick_at(10.2);
    EXPECT_TRUE(window->Is_visible());
    EXPECT_FALSE(window->timer->Enabled()) << "no more countdown";
    Input_click(window->native_handle, window->close_button->native_handle, 2, 2, 1);
    EXPECT_FALSE(window->Is_visible()) << "the button still closes it";
}

TEST_F(Non_modal_message, Beeps_once_a_second_without_waiting_and_a_lifetime_of_0_never_closes) {
    Open(0, true);
    // 25 ticks a tenth of a second apart cover 0.1 to 2.5 seconds. The first one beeps, then one
    // after each full second, which makes three. The caption has no number, since a lifetime of 0
    // has no end to count to.
    for (int tenth = 1; tenth <= 25; ++tenth) EXPECT_EQ(Tick_at(tenth / 10.0), "Message");
    EXPECT_EQ(sound->started, 3) << "at 0.1, 1.1 and 2.1 seconds";
    EXPECT_EQ(sound->waiting, 0) << "a waiting beep would stall input from the timer";
    Tick_at(100000);
    EXPECT_TRUE(window->Is_visible());
}

TEST_F(Non_modal_message, A_click_in_the_text_closes_it) {
    Open(10, false);
    Tick_at(1.0);
    Input_click(window->native_handle, window->message_view->native_handle, 5, 5, 1);
    EXPECT_FALSE(window->Is_visible());
    // Closing only hides the window, so the timer is checked on its own: left enabled, it would go
    // on ticking.
    EXPECT_FALSE(window->timer->Enabled());
}

// The window's own timer runs from Init at 100 ms.
TEST_F(Non_modal_message, Its_timer_ticks_on_its_own) {
    // Test_clock stands still unless moved by hand, so it is taken out here; the countdown needs
    // time that passes.
    Date_time_clock_set(nullptr);
    Open(10, false);
    window->timer->Set_enabled(true);
    // The awaited caption stays for about a second, while 9 to 10 seconds are left, so the loop
    // has to look more often than that to see it.
    kx_test::Wait_until([&] { return window->Caption().Text() == "Message: 9 sec"; }, [&] {
        Testing_timer pause(20, [] {});
        C_QX9_form::Process_messages();
    });
    EXPECT_EQ(window->Caption().Text(), "Message: 9 sec");
}

}  // namespace
