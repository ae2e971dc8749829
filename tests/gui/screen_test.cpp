/*
 * Checks the screen registry and what its settings do to the forms made on it, then the size of a
 * rendered form. The first three tests use recording forms, whose log shows which handlers ran and
 * at what event nesting. Preset answers on the screen stand in for a user, so questions and popup
 * menus return without input. Each test builds its own screen and forms and disposes of them
 * itself at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "tests/gui/recording_form.h"

namespace {

TEST(Screen, Run_takes_the_first_form_as_main_and_keeps_hidden_forms_hidden) {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Recording_form> main = Make<Recording_form>(screen);
    Ref<Recording_form> hidden = Make<Recording_form>(screen);
    hidden->Hide();
    // Once the loop runs, a click on the main form closes it, which ends the loop.
    main->action = [&](const std::string& what) {
        if (what == "click") main->Close();
    };
    // The click is posted, so it waits in the queue until Run starts the loop; delivered at once,
    // it would close the form too early.
    Input_click(main->native_handle, {}, 5, 5, 1, /*post=*/true);
    screen->Run(Ref<C_Form>());
    EXPECT_EQ(Ref_target(screen->main_form.Cell()), main.Get());
    EXPECT_NE(main->Joined().find("show()"), std::string::npos);
    EXPECT_TRUE(main->closed);
    EXPECT_TRUE(hidden->log.empty());
    EXPECT_FALSE(hidden->Is_visible());
    // The screen goes first while the test still holds the hidden form, so the form's flag can be
    // read afterwards.
    Ref_dispose_now(screen);
    EXPECT_TRUE(hidden->close_requested);  // releasing the registry closes its forms
    Ref_dispose_now(hidden);
    Ref_dispose_now(main);
}

TEST(Screen, Quiet_questions_take_the_preset_answer) {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Recording_form> f = Make<Recording_form>(screen);
    screen->quiet = 1;
    screen->preset_answer = 1;
    EXPECT_TRUE(f->Ask_yes_no("Delete?"));
    screen->preset_answer = 0;
    EXPECT_FALSE(f->Ask_yes_no("Delete?"));
    f->Message("shown to nobody");
    Ref_dispose_now(f);
    Ref_dispose_now(screen);
}

TEST(Screen, A_preset_popup_answer_calls_the_menu_handler_directly) {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Recording_form> f = Make<Recording_form>(screen);
    f->log_brackets = true;
    screen->preset_popup_answer = "COPY";
    f->menu_item_name = "BEFORE";
    f->Popup_menu("COPY:Copy\r\nMOVE:Move\r\n");
    EXPECT_EQ(f->Joined(), "menu(COPY)@0");  // no event bracket
    // The handler ran under the name COPY, yet the item name set before the call is still there
    // afterwards.
    EXPECT_EQ(f->menu_item_name, Str("BEFORE"));
    f->log.clear();
    // A menu of blank lines has no items, so the handler stays silent although the preset answer
    // is still COPY.
    f->Popup_menu("   \r\n ");
    EXPECT_TRUE(f->log.empty());
    Ref_dispose_now(f);
    Ref_dispose_now(screen);
}

// PNG stores its numbers with the high byte first: 00 00 01 90 gives 0x190 = 400.
uint32_t Be32(const unsigned char* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

TEST(Screenshot, A_form_sized_in_points_renders_to_a_png_of_the_expected_size) {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<C_Form> f = Make<C_Form>(screen);
    f->Set_caption("Kestrel screenshot");
    f->Set_client_size(2, 300, 150);  // 400 x 200 pixels at 96 dpi
    f->Set_colors(0x000000, 0xF0E0D0);
    St_sizes_col__C_Form top = C_Form::New_sizes_col();
    top.size = 30;
    f->Add_column("TOP", 3, top);
    New_button(f, "OK", "OK");
    f->Add_fill_column();
    f->Show();
    f->Process_messages();
    EXPECT_EQ(f->Caption(), Str("Kestrel screenshot"));
    // The offscreen window system draws a frame too: the outer size is larger.
    EXPECT_GE(f->Width(), 300);
    std::filesystem::create_directories(KX_RENDER_DIR);
    const std::string path = std::string(KX_RENDER_DIR) + "/form_screenshot.png";
    ASSERT_TRUE(C_QX9_form::Grab_to_png(f->native_handle, path));
    std::ifstream in(path, std::ios::binary);
    // 24 bytes reach just past the height: 8 of signature, 8 of chunk length and type, then 4 each
    // for width and height. Zeros make a short read fail the checks.
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head) + 1, 3), "PNG");
    EXPECT_EQ(Be32(head + 16), 400u);  // IHDR width
    EXPECT_EQ(Be32(head + 20), 200u);  // IHDR height
    Ref_dispose_now(f);
    Ref_dispose_now(screen);
}

}  // namespace
