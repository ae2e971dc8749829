// The about box: the change history read from a small fixture text and from
// the built-in one, the two faces, how the box closes, and its renders.
#include "tools/about.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "content/colors.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

// Each literal becomes one array element without a line end, the form in which Parse_history takes
// its text.
DynAStr Lines(std::initializer_list<const char*> lines) {
    DynAStr a;
    for (const char* l : lines) a.Append(Str(l));
    return a;
}

// A history of three versions; the items show each way a text can run on.
const DynAStr& Fixture() {
    // Each item holds the English text first and the Russian one after a comma, and a quoted piece
    // on the next line continues the text before it. "Hyphen-" and "ated word" join to "Hyphenated
    // word", "Blank " and "joined" keep their one blank, "Plain" and "joined" get one. The REMOVED
    // and ADDEDX items must yield nothing, and the last item has no closing comma or stop, so it
    // runs on until the pieces end.
    static const DynAStr lines = Lines({
        "==========",
        "HISTORY:",
        "CREATED (2020-1-2), VER \"1.0\" BY \"Ann\":",
        "    ADDED: \"First\", \"Pervyj\";",
        "    FIXED: \"Hyphen-\"",
        "           \"ated word\", \"Pere-\"",
        "           \"nos\".",
        "some stray line without quotes",
        "------",
        "UPDATED (2021-10-20), VER \"1.1\":",
        "    CHANGED: \"Blank \"",
        "             \"joined\", \"Probel \"",
        "             \"vmeste\";",
        "    ADDED: \"Plain\"",
        "           \"joined\", \"Prostoe\"",
        "           \"soedinenie\";",
        "    REMOVED: \"Unknown kind\", \"Neizvestno\";",
        "    ADDEDX: \"Not a keyword\", \"Net\";",
        "UPDATED (2022-3-4), VER \"2.0\":",
        "    FIXED: \"No quotes here;",
        "    ADDED: \"Never ends\"",
        "           \"and runs\"",
        "           \"to the end\"",
        "HISTORY ENDED",
    });
    return lines;
}

// Each word differs from the keyword it replaces, if just by case as "Changed:" does from CHANGED,
// so finding it in a result proves the translation.
About_words Test_words() {
    About_words w;
    w.version = "Ver.";
    w.by = "from";
    w.added = "New:";
    w.changed = "Changed:";
    w.fixed = "Mended:";
    return w;
}

// A stored line is a kind letter, A, C or F, followed at once by the text: "AFirst" is an ADDED
// item reading "First".
std::vector<std::string> Items(const DynARec<St_update__C_About>& updates, int64_t u) {
    std::vector<std::string> out;
    for (const Str& l : updates.Get(u).Lines) out.push_back(l.Text());
    return out;
}

TEST(About_history, pieces_join_by_hyphen_blank_or_one_blank_in_either_language) {
    struct Case {
        const char* code;
        std::vector<std::vector<std::string>> items;  // per version, oldest first
    };
    const Case cases[] = {
        {"EN",
         {{"AFirst", "FHyphenated word"},
          {"CBlank joined", "APlain joined"},
          {"F", "ANever ends and runs to the end"}}},
        {"RU",
         {{"APervyj", "FPerenos"},
          {"CProbel vmeste", "AProstoe soedinenie"},
          // No Russian text: the English one is all there is.
          {"F", "ANever ends and runs to the end"}}},
        {"ru", {{"AFirst", "FHyphenated word"}, {"CBlank joined", "APlain joined"}, {}}},
        {"", {{"AFirst", "FHyphenated word"}, {"CBlank joined", "APlain joined"}, {}}},
    };
    for (const Case& c : cases) {
        DynARec<St_update__C_About> updates;
        // Is_russian takes "RU" in capitals; "ru" and an empty code give the English texts.
        kx_about::Parse_history(Fixture(), kx_about::Is_russian(c.code), Test_words(), updates);
        // A wrong count has to stop the test here, since the loop below reads versions 0 to 2 by
        // index.
        ASSERT_EQ(updates.Count(), 3) << c.code;
        for (int64_t u = 0; u < 3; ++u) {
            // An empty list leaves that version uncompared. The last two rows do so for version
            // 2.0, whose texts read the same in both languages.
            if (c.items[static_cast<size_t>(u)].empty()) continue;
            EXPECT_EQ(Items(updates, u), c.items[static_cast<size_t>(u)]) << c.code << " version " << u;
        }
    }
}

// An item with an opening quote but no closing one, or with no quote at all, still counts: its
// kind letter is stored with no text behind it. The broken lines must not swallow the good one
// after them, which gives "Cok".
TEST(About_history, a_text_without_both_quotes_is_empty) {
    DynARec<St_update__C_About> updates;
    const DynAStr lines = Lines({"CREATED (2020-1-2), VER \"1\":", "  FIXED: \"unclosed;", "  ADDED: none;",
                                 "  CHANGED: \"ok\", \"da\"."});
    kx_about::Parse_history(lines, false, Test_words(), updates);
    ASSERT_EQ(updates.Count(), 1);
    EXPECT_EQ(Items(updates, 0), (std::vector<std::string>{"F", "A", "Cok"}));
}

// The leading CREATED or UPDATED is dropped and VER and BY are replaced, while date, quotes and
// colon stay as written. Index 0 is the oldest version, as the array keeps the order of the text.
TEST(About_history, headers_show_the_translated_keywords) {
    DynARec<St_update__C_About> updates;
    kx_about::Parse_history(Fixture(), false, Test_words(), updates);
    ASSERT_EQ(updates.Count(), 3);
    EXPECT_EQ(updates.Get(0).Header.Text(), "(2020-1-2), Ver. \"1.0\" from \"Ann\":");
    EXPECT_EQ(updates.Get(1).Header.Text(), "(2021-10-20), Ver. \"1.1\":");
    EXPECT_EQ(updates.Get(2).Header.Text(), "(2022-3-4), Ver. \"2.0\":");
}

// Version_line takes a finished header, not a raw history line, and needs the same version word
// that the header was built with. The quoted number is required: a date without one gives an empty
// line. The date is the bracket before the word, which keeps "(team)" out.
TEST(About_history, the_version_line_reads_word_number_then_date) {
    const struct {
        const char* header;
        const char* line;
    } cases[] = {
        {"(2026-12-14), Version \"0.3\":", "Version 0.3 (2026-12-14)"},
        {"(2020-1-2), Version \"1.0\" by \"Ann (team)\":", "Version 1.0 (2020-1-2)"},
        {"Version \"2\" by \"Ann (team)\":", "Version 2"},  // the bracket after the number is not a date
        {"(2020-1-2), Version:", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kx_about::Version_line(c.header, "Version").Text(), c.line) << c.header;
}

TEST(About_history, the_memo_lists_the_newest_version_first_each_followed_by_an_empty_line) {
    DynARec<St_update__C_About> updates;
    const DynAStr lines = Lines({"CREATED (2020-1-2), VER \"1\" BY \"Ann\":", "  ADDED: \"a\", \"b\";",
                                 "  FIXED: \"c\", \"d\".", "UPDATED (2021-1-1), VER \"2\":", "  CHANGED: \"e\", \"f\"."});
    kx_about::Parse_history(lines, false, Test_words(), updates);
    // Parsing keeps the oldest version first, so the memo has to run through the array backwards.
    // Each kind letter turns into its word behind four blanks: the stored "Ce" becomes "
    // Changed: e".
    EXPECT_EQ(kx_about::History_text(updates, Test_words()).Text(),
              "(2021-1-1), Ver. \"2\":\r\n"
              "    Changed: e\r\n"
              "\r\n"
              "(2020-1-2), Ver. \"1\" from \"Ann\":\r\n"
              "    New: a\r\n"
              "    Mended: c\r\n"
              "\r\n");
    DynARec<St_update__C_About> none;
    EXPECT_EQ(kx_about::History_text(none, Test_words()).Text(), "");
}

TEST(About_history, next_quoted_moves_past_each_piece_and_to_the_end_without_one) {
    int64_t cursor = 0;
    const std::string_view text = R"(x "one" y "two" "open)";
    EXPECT_EQ(kx_about::Next_quoted(text, cursor).Text(), "one");
    // The closing quote of "one" stands at index 6, and the cursor goes just past it, ready for
    // the next search.
    EXPECT_EQ(cursor, 7);
    EXPECT_EQ(kx_about::Next_quoted(text, cursor).Text(), "two");
    // The last quote opens a piece that never closes: the answer is empty and the cursor jumps to
    // the end, so a loop over the pieces cannot stall there.
    EXPECT_EQ(kx_about::Next_quoted(text, cursor).Text(), "");
    EXPECT_EQ(cursor, static_cast<int64_t>(text.size()));
    EXPECT_EQ(kx_about::Next_quoted(text, cursor).Text(), "");
}

TEST(About_history, the_built_in_history_has_no_empty_item_in_either_language) {
    DynAStr lines;
    kx_colors::History_lines(lines);
    for (const bool russian : {false, true}) {
        DynARec<St_update__C_About> updates;
        kx_about::Parse_history(lines, russian, Test_words(), updates);
        ASSERT_GT(updates.Count(), 0);
        int64_t items = 0;
        for (int64_t u = 0; u < updates.Count(); ++u) {
            EXPECT_FALSE(updates.Get(u).Header.Empty());
            for (const Str& l : updates.Get(u).Lines) {
                ++items;
                // A lone kind letter is one byte, so more than one means that the item has a text.
                EXPECT_GT(l.Bytes(), 1) << "version " << u << (russian ? " RU" : " EN");
                EXPECT_EQ(l.View().find('"'), std::string_view::npos) << l.Text();
            }
        }
        // The checks in the inner loop never run if the parser drops the items; the total guards
        // against that.
        EXPECT_GT(items, updates.Count());
    }
}

// ---- The window

class About_box : public Shared_kestrel_test {
protected:
    // The tests set language and zoom on the main window itself, so both are put back here, also
    // after a failed assertion.
    void TearDown() override {
        W().Language_code = "EN";
        W().Set_scale(1.0);
    }
    // Runs "ABOUT" through the dispatcher; `act` gets the box once it runs
    // and answers whether it ended the run itself. Answers whether the box
    // opened and is gone once the command ended.
    bool Run_about(const std::function<void(C_About&)>& act, Str* result = nullptr) {
        bool seen = false;
        // Run_menu_command does not return while the modal box runs, so the work on the box is
        // armed beforehand and fires from inside its loop.
        Testing_timer later(50, [&] {
            const Ref<C_About> d = Ref_cast<C_About>(W().modal_child);
            // Another modal window, or none, leaves `seen` false, and with it the answer of
            // Run_about.
            if (d.Is_null()) return;
            seen = true;
            act(*d);
            // Read right after `act`, while `d` still holds the box, so the value counts if `act`
            // itself has ended the run.
            if (result) *result = d->modal_result;
        });
        // A box that `act` fails to close is shut after five seconds instead of blocking the
        // suite.
        Testing_timer never_hang(5000, [] { Testing_close_modal(); });
        W().menu_item_name = "ABOUT";
        W().Run_menu_command();
        return seen && W().modal_child.Is_null();
    }
    // Goes through synthetic mouse input near the left end of the check box, half way down, so the
    // control's own click handling does the switch.
    static void Click_box(C_About& d) {
        Input_click(d.native_handle, d.Show_history_box->native_handle, 8, d.Show_history_box->Get_height() / 2, 1);
    }
    // Several passes, because handling one message can queue another, such as a repaint after the
    // faces swap.
    static void Pump() {
        for (int i = 0; i < 5; ++i) C_QX9_form::Process_messages();
    }
};

TEST_F(About_box, the_history_box_swaps_the_panel_and_the_memo) {
    std::string memo_start;
    ASSERT_TRUE(Run_about([&](C_About& d) {
        EXPECT_EQ(d.Caption().Text(), "About Kestrel");
        EXPECT_TRUE(d.Info_box->Is_shown());
        EXPECT_FALSE(d.History_memo->Is_shown());
        Click_box(d);
        Pump();
        EXPECT_TRUE(d.Show_history_box->Checked());
        EXPECT_FALSE(d.Info_box->Is_shown());
        EXPECT_TRUE(d.History_memo->Is_shown());
        // The memo goes on after its first header, so it is cut to the length of Version_text
        // before the two are compared.
        memo_start = d.History_memo->Text().Text().substr(0, d.Version_text.Bytes());
        EXPECT_EQ(memo_start, d.Version_text.Text());  // the newest version first
        Click_box(d);
        Pump();
        EXPECT_TRUE(d.Info_box->Is_shown());
        Testing_close_modal();
    }));
    // With an empty Version_text the comparison inside would hold between two empty strings; this
    // rules that out.
    EXPECT_FALSE(memo_start.empty());
}

TEST_F(About_box, a_click_on_the_panel_closes_it_but_not_once_the_history_shows) {
    Str result;
    // The click itself ends the run, with the result "ok", so no closing call follows.
    ASSERT_TRUE(Run_about([&](C_About& d) { Input_click(d.native_handle, d.Info_box->native_handle, 20, 20, 1); },
                          &result));
    EXPECT_EQ(result.Text(), "ok");

    bool still_open = false;
    ASSERT_TRUE(Run_about(
        [&](C_About& d) {
            d.Show_history_box->Set_checked(true);
            Pump();
            Input_click(d.native_handle, d.History_memo->native_handle, 20, 20, 1);
            // A default Control_id names no control, so this click is aimed at the form itself.
            Input_click(d.native_handle, Control_id(), 5, 5, 1);
            Pump();
            // Sampled before the click on the OK button, which ends the run.
            still_open = d.modal_result_set == 0;
            Input_click(d.native_handle, d.Ok_button->native_handle, 3, 3, 1);
        },
        &result));
    EXPECT_TRUE(still_open);
    // The button gives an empty result, unlike the panel. `result` still held "ok" from the first
    // run, so the empty text also shows that the second run wrote it.
    EXPECT_EQ(result.Text(), "");
}

TEST_F(About_box, russian_shows_the_russian_history) {
    W().Language_code = "RU";
    std::string memo;
    ASSERT_TRUE(Run_about([&](C_About& d) {
        // The memo is read without checking the history box: its text is in place while the panel
        // still shows.
        memo = d.History_memo->Text().Text();
        Testing_close_modal();
    }));
    // Cyrillic letters are two bytes starting 0xD0 or 0xD1.
    EXPECT_NE(memo.find('\xD0'), std::string::npos);
}

TEST_F(About_box, the_two_faces_render_at_two_zooms) {
    std::filesystem::create_directories(KX_RENDER_DIR);
    for (const double zoom : {1.0, 1.5}) {
        // The zoom is set before the box opens, so the box is laid out at that scale from the
        // start.
        W().Set_scale(zoom);
        const std::string tag = zoom == 1.0 ? "1" : "1_5";
        ASSERT_TRUE(Run_about([&](C_About& d) {
            if (zoom == 1.0) {
                EXPECT_NEAR(d.Width(), 500, 2);  // at 1.5 it is cut to the test screen
            }
            // Pending layout and painting must be done before each grab, or the picture could show
            // the face from before.
            Pump();
            EXPECT_TRUE(C_QX9_form::Grab_to_png(d.native_handle, Str(KX_RENDER_DIR "/about_panel_" + tag + ".png")));
            d.Show_history_box->Set_checked(true);
            Pump();
            EXPECT_TRUE(C_QX9_form::Grab_to_png(d.native_handle, Str(KX_RENDER_DIR "/about_history_" + tag + ".png")));
            Testing_close_modal();
        }));
    }
}

}  // namespace
