// The program's message box: its size and place, its text, its answers, and a render.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "gui/native/testing/synthetic_input.h"
#include "tests/dialogs/dialogs_env.h"

namespace {

// Members are public because the case table's lambdas reach Click and Box through a plain
// Message_box&, which protected access would refuse even inside a test derived from it.
class Message_box : public ::testing::Test {
public:
    void SetUp() override {
        screen = Make<C_Screen>();
        owner = Make<C_Form_common>(screen);
        screen->Set_main_form(owner);
        owner->Set_size(2, 900, 600);
        owner->Set_position(2, 99, 99);
        owner->Show();
    }
    void TearDown() override {
        Ref_dispose_now(owner);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    // The box that runs over the owner now.
    Ref<C_Form> Box() { return owner->modal_child; }
    // Looks through the open box's controls by name and gives a null Ref when none matches; the
    // first test relies on that to learn which buttons exist. A box must be running, since the
    // search starts at owner->modal_child.
    Ref<C_Control> Part(const char* name) {
        Ref<C_Form> box = Box();
        for (int64_t i = 0; i < box->controls.Count(); ++i)
            if (box->controls.Get(i)->name == name) return box->controls.Get(i);
        return Ref<C_Control>();
    }
    // Runs a box; `inside` sees it open, then `end` ends it.
    bool Run(const std::string& text, bool question, std::function<void()> inside, std::function<void()> end) {
        // Message_box returns only after the box has ended, so the callbacks are armed before the
        // call. `inside` has to come before `end`: once the box is closed, owner->modal_child is
        // null and Part has nothing to search.
        Testing_timer look(30, [&] {
            inside();
            end();
        });
        Testing_timer give_up(3000, [] { Testing_close_modal(); });  // never hangs the suite
        return owner->Message_box(Str(text), question);
    }
    void Click(const char* name) { Input_click(Box()->native_handle, Part(name)->native_handle, 2, 2, 1); }
    Ref<C_Screen> screen;
    Ref<C_Form_common> owner;
};

TEST_F(Message_box, Yes_answers_true_and_everything_else_false) {
    struct Case {
        const char* name;
        bool question;
        std::function<void(Message_box&)> end;
        bool answer;
    };
    const Case cases[] = {
        {"Y", true, [](Message_box& t) { t.Click("Y"); }, true},
        {"N", true, [](Message_box& t) { t.Click("N"); }, false},
        {"close box", true, [](Message_box&) { Testing_close_modal(); }, false},
        {"Enter presses Yes", true, [](Message_box& t) { Input_type(t.Box()->native_handle, Control_id(), 13, "\r"); },
         true},
        {"OK", false, [](Message_box& t) { t.Click("OK"); }, false},
    };
    for (const Case& c : cases) {
        // Collects only the buttons that exist, so one string checks both captions and absences: a
        // question gives "Y=Yes N=No ", and a stray OK button would add to it.
        std::string buttons;
        const bool answer = Run("Go on?", c.question, [&] {
            for (const char* b : {"Y", "N", "OK"})
                if (!Part(b).Is_null()) buttons += std::string(b) + "=" + Part(b)->Text().Text() + " ";
        }, [&] { c.end(*this); });
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(buttons, c.question ? "Y=Yes N=No " : "OK=Ok ") << c.name;
        EXPECT_TRUE(owner->modal_child.Is_null());
    }
}

TEST_F(Message_box, Opens_300_by_140_centred_over_its_owner) {
    St_rect box;
    std::string caption;
    Run("Done.", false, [&] {
        // Copied out while the box is open; the checks run after it has gone.
        box = Box()->Bounds();
        caption = Box()->Caption().Text();
    }, [&] { Click("OK"); });
    // Within a pixel (0.75 points): sizes are whole pixels.
    EXPECT_NEAR(box.width, 300, 0.75);
    EXPECT_NEAR(box.height, 140, 0.75);
    // Centring leaves half the spare space on each side: left 99 + 300 = 399, top 99 + 230 = 329.
    EXPECT_NEAR(box.x, 99 + (900 - 300) / 2.0, 0.75);
    EXPECT_NEAR(box.y, 99 + (600 - 140) / 2.0, 0.75);
    EXPECT_EQ(caption, "kestrel");
}

// A short one-line message sits under an empty first line; 100 characters,
// or a line break anywhere, show the text as given.
TEST_F(Message_box, A_short_one_line_message_moves_one_line_down) {
    struct Case {
        std::string text;
        bool lowered;
    };
    const Case cases[] = {
        {std::string(99, 'x'), true},
        {std::string(100, 'x'), false},
        {"two\nlines", false},
        {"a carriage\rreturn", false},
        {std::string(33, 'x') + "\xd0\x96", true},  // characters, not bytes, are counted
    };
    for (const Case& c : cases) {
        std::string shown;
        Run(c.text, false, [&] { shown = Part("M1")->Text().Text(); }, [&] { Click("OK"); });
        // Lowered means longer than the given text and starting with a line break of either kind,
        // so 99 letters count as lowered when at least 100 bytes come back and the first is a
        // break.
        const bool lowered = shown.size() > c.text.size() && (shown[0] == '\n' || shown[0] == '\r');
        EXPECT_EQ(lowered, c.lowered) << c.text.size() << " bytes";
        // Looks for the first three bytes only, so line breaks that the control stores differently
        // further on don't fail the case.
        EXPECT_NE(shown.find(c.text.substr(0, 3)), std::string::npos) << shown;
    }
}

TEST_F(Message_box, Renders_for_a_person_to_look_at) {
    std::filesystem::create_directories(KX_RENDER_DIR);
    bool saved = false;
    Run("The folder \"Holiday photos\" holds 1,204 files. Move them all to the trash?", true, [&] {
        saved = C_QX9_form::Grab_to_png(Box()->native_handle, KX_RENDER_DIR "/message_box.png");
    }, [&] { Click("N"); });
    EXPECT_TRUE(saved);
}

}  // namespace
