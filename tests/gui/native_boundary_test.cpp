// What crosses between the forms and the toolkit: names with any bytes, files
// handed over by descriptor, and a box whose form goes while it is open.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "gui/native/testing/native_testing.h"
#include "tests/common/temp_dir.h"
#include "tests/gui/recording_form.h"

namespace {

// A name with invalid bytes, and a mix of Cyrillic and 0xFF (no NUL in either).
const std::string kOdd_names[] = {"bad\xff\xfe\xc3name\x80.txt", "При\xffвет\xff.png"};

// The registry and recording form are set up and taken down by the shared fixture.
class Native_boundary : public Recording_form_test {};

TEST_F(Native_boundary, Captions_and_control_texts_keep_every_byte) {
    Ref<C_Button> button = New_button(form, "B", "B");
    for (const std::string& name : kOdd_names) {
        form->Set_caption(Str(name));
        EXPECT_EQ(form->Caption().Text(), name);
        button->Set_text(Str(name));
        EXPECT_EQ(button->Text().Text(), name);
    }
}

TEST_F(Native_boundary, A_screenshot_goes_to_the_named_file_byte_for_byte) {
    Temp_dir dir;
    const std::string path = dir / kOdd_names[1];
    ASSERT_TRUE(C_QX9_form::Grab_to_png(form->native_handle, Str(path)));
    std::ifstream in(path, std::ios::binary);
    const std::string head(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(head.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_FALSE(C_QX9_form::Grab_to_png(form->native_handle, Str(dir / "no folder/x.png")));
    EXPECT_FALSE(C_QX9_form::Grab_to_png(form->native_handle, Str(std::string("a\0b", 3))));
}

// A timer frees the form while its message box runs: the box's run ends with
// the form, and the box answers "no".
TEST_F(Native_boundary, A_form_freed_while_its_message_box_runs_takes_the_box_with_it) {
    Weak<Recording_form> weak = form;
    Testing_timer free_form(50, [&] { Ref_dispose_now(form); });
    bool closed_by_hand = false;
    Testing_timer give_up(5000, [&] { closed_by_hand = Testing_close_modal(); });  // never hangs the suite
    form->Show();
    EXPECT_FALSE(form->Message_box("text", true));
    EXPECT_FALSE(closed_by_hand);
    EXPECT_TRUE(weak.Is_null());
    C_QX9_form::Process_messages();
}

}  // namespace
