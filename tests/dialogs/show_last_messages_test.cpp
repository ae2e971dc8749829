// The last-messages window over a shared log: rows newest first, one line per
// message, the refresh on showing, hiding on close, the zoomed font, and a render.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dialogs/show_last_messages.h"
#include "draw/paint_table.h"
#include "gui/native/testing/drawing_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "tests/dialogs/dialogs_env.h"

namespace {

St_log_reports__C_Kestrel Entry(int h, int m, int s, const char* text) {
    St_log_reports__C_Kestrel e;
    e.Time = Date_time_from_ms(Date_time_to_ms(Date_time_from_ymd(2026, 12, 14)) + ((h * 60 + m) * 60 + s) * 1000.0);
    e.Text = text;
    return e;
}

class Last_messages : public ::testing::Test {
public:
    void SetUp() override {
        Testing_pin_list_palette(0xFFFFFF, 0x000000, 0x3366CC, 0xFFFFFF);
        screen = Make<C_Screen>();
        main = Make<C_Form_common>(screen);
        screen->Set_main_form(main);
        window = Make<C_Show_last_messages>(screen);
    }
    void TearDown() override {
        Ref_dispose_now(window);
        Ref_dispose_now(main);
        Ref_dispose_now(screen);
        C_QX9_form::Process_messages();
    }
    // Row r's two cells, as the window gives them to its table.
    std::string Row(int64_t r) {
        const Ref<C_Paint_table> t = window->Table;
        t->Paint_state.Painted_row = static_cast<int32_t>(r);
        window->event_sender = t;
        window->On_paint_table();
        window->event_sender = Ref<C_Control>();
        return t->Row_texts.Get(0).Text() + " " + t->Row_texts.Get(1).Text();
    }
    Ref<C_Screen> screen;
    Ref<C_Form_common> main;
    Ref<C_Show_last_messages> window;
    DynARec<St_log_reports__C_Kestrel> log;
};

TEST_F(Last_messages, Builds_a_table_of_time_and_message) {
    EXPECT_EQ(window->Caption().Text(), "Last messages fired");
    ASSERT_EQ(window->Table->Columns.Count(), 2);
    EXPECT_EQ(window->Table->Columns.Get(0).Caption.Text(), "Time");
    EXPECT_EQ(window->Table->Columns.Get(1).Caption.Text(), "Message");
    EXPECT_TRUE(window->Table->Virtual_rows);
    window->Show_log(log, 1.0);
    EXPECT_EQ(window->Table->Item_count(), 0);  // an empty log, an empty table
    // The message column takes what the time column and the bar leave.
    window->Set_size(2, 700, 300);
    window->Process_messages();
    EXPECT_DOUBLE_EQ(window->Table->Columns.Get(1).Width, window->Table->Width() - 18 - 60);
    // The table fills the window.
    EXPECT_GT(window->Table->Bounds().height, window->Client_height() - 20);
}

TEST_F(Last_messages, Shows_the_newest_first_on_one_line_each) {
    log.Append(Entry(9, 5, 7, "Copied 3 files"));
    log.Append(Entry(10, 0, 0, "a\r\nb"));
    log.Append(Entry(11, 30, 59, "Deleting finished"));
    window->Show_log(log, 1.0);
    EXPECT_EQ(window->Table->Item_count(), 3);
    EXPECT_EQ(Row(0), "11:30:59 Deleting finished");
    EXPECT_EQ(Row(1), "10:00:00 a | b");
    EXPECT_EQ(Row(2), "09:05:07 Copied 3 files");
    EXPECT_EQ(Row(3), " ");  // past the log: nothing
}

TEST_F(Last_messages, Line_breaks_of_every_kind_become_bars) {
    const char* cases[][2] = {
        {"a\r\nb", "a | b"}, {"a\nb\rc", "a | b | c"}, {"\r\n\r\nx", " |  | x"}, {"plain", "plain"}};
    for (const auto& c : cases) {
        DynARec<St_log_reports__C_Kestrel> one;
        one.Append(Entry(1, 2, 3, c[0]));
        EXPECT_EQ(Last_message_text(one, 0).Text(), c[1]) << c[0];
    }
}

// Closing hides the window; shown again, it lists the log as it is then.
TEST_F(Last_messages, Closing_hides_and_reopening_shows_the_current_log) {
    log.Append(Entry(8, 0, 0, "first"));
    window->Show_log(log, 1.0);
    window->Close();
    window->Process_messages();
    EXPECT_FALSE(window->Is_visible());
    EXPECT_FALSE(window->native_handle.Is_none());
    log.Append(Entry(8, 0, 1, "second"));  // the main window goes on logging into the shared list
    window->Show_log(log, 1.0);
    EXPECT_TRUE(window->Is_visible());
    EXPECT_EQ(window->Table->Item_count(), 2);
    EXPECT_EQ(Row(0), "08:00:01 second");
}

TEST_F(Last_messages, The_font_follows_the_zoom_factor) {
    for (const auto& [zoom, points] : {std::pair{1.0, 12.0}, {1.25, 15.0}, {2.0, 24.0}}) {
        window->Show_log(log, zoom);
        EXPECT_DOUBLE_EQ(window->Table->Font_size(), points) << zoom;
        EXPECT_DOUBLE_EQ(window->Table->Line_height(), points + 2) << zoom;  // rows drawn at that size
    }
}

TEST_F(Last_messages, Renders_for_a_person_to_look_at) {
    log.Append(Entry(9, 14, 2, "Copied 12 files to /home/ann/Pictures/Holiday"));
    log.Append(Entry(9, 15, 40, "Cannot open \"report.odt\":\r\nPermission denied"));
    log.Append(Entry(9, 17, 5, "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0 \xC2\xAB\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83"
                               "\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B\xC2\xBB renamed"));
    log.Append(Entry(9, 20, 31, "Deleting finished"));
    window->Show_log(log, 1.0);
    window->Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(window->native_handle, KX_RENDER_DIR "/last_messages.png"));
}

}  // namespace
