/*
 * Checks the filter, extension and placement helpers on tables of values, then runs the dialog
 * itself through Execute. The answer must be set before each Execute, and the record of what the
 * dialog showed is read after it.
 */
#include <gtest/gtest.h>

#include "gui/native/qx9_file_dialog.h"
#include "gui/native/testing/file_dialog_testing.h"
#include "tests/common/temp_dir.h"

namespace {

// Input alternates label and patterns, split by |. A pattern list already in the label is not
// added twice, and an empty pattern becomes *.
TEST(File_dialog, Filters_become_the_toolkits) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"Text|*.txt", "Text (*.txt)"},
        {"Images|*.png;*.jpg|All files|*", "Images (*.png *.jpg);;All files (*)"},
        {"Text file (*.txt)|*.txt", "Text file (*.txt)"},
        {"Pictures (*.png;*.jpg)|*.png;*.jpg", "Pictures (*.png *.jpg)"},
        {"Odd|", "Odd (*)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Qx9_file_dialog::Qt_filter(Str(c.in)).View(), c.out) << c.in;
}

// A given extension wins over the filter. Otherwise the first pattern of the first pair decides,
// and an extension with a wildcard, such as .* or .t?t, gives none.
TEST(File_dialog, Default_extension_from_the_first_pattern) {
    const struct {
        const char* given;
        const char* filter;
        const char* out;
    } cases[] = {
        {"", "Text|*.txt", ".txt"},
        {"", "Images|*.png;*.jpg", ".png"},
        {"", "Text|*.txt;*.log|All|*", ".txt"},
        {"", "All|*", ""},
        {"", "All|*.*", ""},
        {"", "Some|*.t?t", ""},
        {"", "", ""},
        {".md", "Text|*.txt", ".md"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Qx9_file_dialog::Default_extension(Str(c.given), Str(c.filter)).View(), c.out) << c.filter;
}

TEST(File_dialog, Centred_but_at_least_twenty_pixels_inside) {
    int x = 0, y = 0;
    // Centred: 100 + (800 - 400) / 2 = 300 and 50 + (600 - 300) / 2 = 200.
    Qx9_file_dialog::Centred_origin(100, 50, 800, 600, 400, 300, x, y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);
    // Centring would give 100 + (300 - 900) / 2 = -200, so the minimum applies: 100 + 20 and 50 +
    // 20.
    Qx9_file_dialog::Centred_origin(100, 50, 300, 200, 900, 700, x, y);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 70);
}

TEST(File_dialog, The_real_save_dialog_adds_the_extension_and_guards_overwrites) {
    Temp_dir dir;
    File_dialog_request r;
    r.save = true;
    r.title = Str("Save");
    r.initial_folder = Str(dir.Path() + "/");
    r.filter = Str("Text file|*.txt;*.log");
    File_dialog_seen seen;
    Answer_next_file_dialog(Str("notes"), &seen);
    Str chosen("kept");
    ASSERT_TRUE(Qx9_file_dialog::Execute(Form_id(), r, chosen));
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.save);
    EXPECT_TRUE(seen.confirms_overwrite);
    EXPECT_EQ(seen.default_suffix.View(), "txt");
    EXPECT_EQ(seen.name_filters.View(), "Text file (*.txt *.log)");
    EXPECT_EQ(seen.directory.View(), dir.Path());
    EXPECT_EQ(chosen.View(), dir / "notes.txt");
}

TEST(File_dialog, The_real_open_dialog_cancelled_answers_false) {
    Temp_dir dir;
    dir.Write("a.txt", "x");
    File_dialog_request r;
    r.initial_folder = Str(dir.Path() + "/");
    File_dialog_seen seen;
    // An empty answer cancels the dialog, and the caller's string must then stay as it was.
    Answer_next_file_dialog(Str(), &seen);
    Str chosen("kept");
    EXPECT_FALSE(Qx9_file_dialog::Execute(Form_id(), r, chosen));
    EXPECT_TRUE(seen.shown);
    EXPECT_FALSE(seen.save);
    EXPECT_EQ(chosen.View(), "kept");
    Answer_next_file_dialog(Str("a.txt"), &seen);
    ASSERT_TRUE(Qx9_file_dialog::Execute(Form_id(), r, chosen));
    EXPECT_EQ(chosen.View(), dir / "a.txt");
}

}  // namespace
