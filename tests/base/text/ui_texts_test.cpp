/*
 * Tests the process-wide table of user interface texts: dumping it as lines, finding entries by
 * section and key, and loading changed arrays over it. Entries are known by their position; a
 * section starts with a line such as "[{Kestrel}]" and its keys follow as "key=text".
 * Ui_texts_load changes the table that later tests read, so the fixture loads the built-in one
 * before and after each test.
 */
#include "base/text/ui_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/text/ui_text_ids.h"

namespace {

// Every test starts and ends with the built-in English table.
class Ui_texts_test : public ::testing::Test {
protected:
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }
    static void Restore() {
        DynAStr keys, texts;
        // Every default entry is passed, because Ui_texts_load leaves entries beyond the arrays'
        // ends as they were.
        for (const auto& e : kUi_defaults) keys.Append(e.key), texts.Append(e.text);
        Ui_texts_load(keys, texts);
    }
    // Keys and texts from a dump, as the language-file routines split it.
    static void Split(const DynAStr& lines, DynAStr& keys, DynAStr& texts) {
        for (const Str& l : lines) {
            // The first "=" divides the line, so a text may hold more of them: "SourceDir=%s =
            // source directory name" gives the key "SourceDir" and the rest as text. A section
            // line has none and becomes a key with an empty text.
            const size_t eq = l.Text().find('=');
            keys.Append(eq == std::string::npos ? l : Str(l.Text().substr(0, eq)));
            texts.Append(eq == std::string::npos ? Str() : Str(l.Text().substr(eq + 1)));
        }
    }
};

// Position 0 is the section line, so its first key is 1. An entry added or removed before one of
// these shifts its number and stops the build here.
static_assert(Ui_id("Kestrel", "RestartIsRequired") == 1);
static_assert(Ui_id("Run_with_parameters", "Cancel") == 140);
static_assert(Ui_id("[{Open_by_dialog}]", "t_current_time") == 352);

}  // namespace

TEST_F(Ui_texts_test, Dump_gives_every_entry_in_its_section) {
    DynAStr lines;
    lines.Append("stale");
    Ui_texts_dump(lines);
    ASSERT_EQ(lines.Count(), kUi_text_count);
    EXPECT_EQ(lines.Get(0), "[{Kestrel}]");
    EXPECT_EQ(lines.Get(1), "RestartIsRequired=Restart is required to apply language settings. Restart now?");
    EXPECT_EQ(lines.Get(58), "HintLMBstatus=Press left mouse button on status |to show menu with commands "
                             "|controlling selection");
    EXPECT_EQ(lines.Get(857), "Select_directory=" + Ui_text(857));
    int sections = 0;
    for (const Str& l : lines) sections += l.View().starts_with("[{");
    EXPECT_EQ(sections, 45);
    // Every keyed entry has an English text; section lines have none.
    for (int64_t i = 0; i < kUi_text_count; ++i)
        EXPECT_EQ(Ui_text(i).Empty(), Ui_key(i).View().starts_with("[{")) << i << " " << Ui_key(i).Text();
}

TEST_F(Ui_texts_test, Lookup_by_section_and_key) {
    EXPECT_EQ(Ui_text("Kestrel", "today"), "[Today]");
    EXPECT_EQ(Ui_text("Run_with_parameters", "RunEnter"), "Run [ENTER]");
    EXPECT_EQ(Ui_text("Open_by_dialog", "SourceDir"), "%s = source directory name");
    EXPECT_NE(Ui_text("Directory", "Size"), Str());
    EXPECT_EQ(Ui_text_index("Kestrel", "Size"), -1);  // Size is not in that section
    EXPECT_EQ(Ui_text_index("Nowhere", "Cancel"), -1);
    // The not-found index -1 reads as the empty text, so it can be passed on without a check.
    EXPECT_EQ(Ui_text(-1), Str());
    EXPECT_EQ(Ui_text(kUi_text_count), Str());
}

TEST_F(Ui_texts_test, Load_of_a_changed_dump_changes_exactly_that_entry) {
    DynAStr lines, keys, texts;
    Ui_texts_dump(lines);
    Split(lines, keys, texts);
    texts.Set(140, "Abbrechen [ESC]");
    Ui_texts_load(keys, texts);
    DynAStr after;
    Ui_texts_dump(after);
    for (int64_t i = 0; i < kUi_text_count; ++i) {
        if (i == 140) continue;
        EXPECT_EQ(after.Get(i), lines.Get(i)) << i;
    }
    EXPECT_EQ(after.Get(140), "Cancel=Abbrechen [ESC]");
    EXPECT_EQ(Ui_text("Run_with_parameters", "Cancel"), "Abbrechen [ESC]");
}

TEST_F(Ui_texts_test, Short_arrays_change_only_their_entries) {
    DynAStr keys, texts;
    for (int i = 0; i < 10; ++i) keys.Append("K" + std::to_string(i)), texts.Append("T" + std::to_string(i));
    // Index 10 has a text only, so eleven entries change and entry 11 is the first to keep its
    // default.
    texts.Append("only a text");  // no key beside it: the key reads as empty
    Ui_texts_load(keys, texts);
    EXPECT_EQ(Ui_key(0), "K0");
    EXPECT_EQ(Ui_text(9), "T9");
    EXPECT_EQ(Ui_key(10), "");
    EXPECT_EQ(Ui_text(10), "only a text");
    EXPECT_EQ(Ui_key(11), kUi_defaults[11].key);
    EXPECT_EQ(Ui_text(11), kUi_defaults[11].text);
}

TEST_F(Ui_texts_test, Entry_without_text_dumps_as_its_key_in_brackets) {
    DynAStr keys, texts;
    keys.Append("[{Kestrel}]"), texts.Append("");
    keys.Append("RestartIsRequired"), texts.Append("");
    Ui_texts_load(keys, texts);
    DynAStr lines;
    Ui_texts_dump(lines);
    EXPECT_EQ(lines.Get(0), "[{Kestrel}]");
    // The line has no "=" and no braces, which keeps it apart from both a normal entry and a
    // section line.
    EXPECT_EQ(lines.Get(1), "[RestartIsRequired]");
}

TEST_F(Ui_texts_test, Folder_flag_and_user_dir) {
    EXPECT_EQ(Ui_language_folder(), Str());
    Ui_set_language_folder("/x/lang/");
    EXPECT_EQ(Ui_language_dir(), "/x/lang/");
    EXPECT_FALSE(Ui_texts_flag());
    Ui_set_default_written(true);
    EXPECT_TRUE(Ui_default_written());
    Ui_texts_set_flag(false);
    Ui_language_set_dir("");
    // XDG_DATA_HOME must be set for this run, as std::string can't be made from a null pointer.
    EXPECT_EQ(Ui_texts_user_dir(), Str(std::string(std::getenv("XDG_DATA_HOME")) + "/Kestrel/"));
}
