// The copy conflict prompts on their own: where two texts first differ, which
// buttons each problem offers, and how keys and the frame answer them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileops/ask_merge_error.h"
#include "fileops/ask_overwrite.h"
#include "fileops/copy_move.h"
#include "fileops/copy_move_records.h"
#include "gui/native/testing/synthetic_input.h"
#include "gui/screen.h"
#include "tests/common/temp_dir.h"

namespace {

// Builds the string lists for the text comparison; the tests here check the copy prompts without
// running a copy. Two tables cover plain rules that need no window. The window tests set a
// prompt's fields, show it, send key events to its native window and read Answer_text. An answer
// given by key hides the prompt and the next showing clears the answer, so one prompt object
// serves a whole test.
DynAStr Lines(const std::vector<std::string>& v) {
    DynAStr out;
    for (const std::string& s : v) out.Append(Str(s));
    return out;
}

TEST(Copy_prompts, First_difference_of_two_texts) {
    struct Case {
        const char* name;
        std::vector<std::string> a, b;
        bool found;
        // Columns count characters, not bytes: the accented letter takes two bytes in UTF-8, yet
        // the last letter of that row is at column 6 and not 7. A line that is merely longer in
        // the second text is reported at column 0.
        int64_t line_a, column_a, line_b;
    } const cases[] = {
        {"equal", {"one", "two"}, {"one", "two"}, false, 0, 0, 0},
        {"trailing blanks count as equal", {"one  \t", "two"}, {"one", "two "}, false, 0, 0, 0},
        {"a changed word", {"one", "two three"}, {"one", "two thrEe"}, true, 1, 7, 1},
        {"runs of blank lines are passed over", {"one", "", "", "two", "x"}, {"one", " ", "two", "y"}, true, 4, 0, 3},
        // Blank lines are passed over only where both texts have them.
        {"blank lines in the second only", {"one", "two"}, {"one", "", "two"}, true, 1, 0, 1},
        {"the second has extra lines at its end", {"one", "two"}, {"one", "two", "three", "four"}, false, 0, 0, 0},
        {"the first has extra lines", {"one", "two"}, {"one"}, true, 1, 0, 1},
        {"a line longer in the second", {"abc"}, {"abcd"}, true, 0, 0, 0},
        {"a letter beyond ASCII", {"h\xc3\xa9llo w"}, {"h\xc3\xa9llo x"}, true, 0, 6, 0},
    };
    for (const Case& c : cases) {
        const Text_difference d = C_Ask_overwrite::First_difference(Lines(c.a), Lines(c.b));
        EXPECT_EQ(d.found, c.found) << c.name;
        EXPECT_EQ(d.line_a, c.line_a) << c.name;
        EXPECT_EQ(d.column_a, c.column_a) << c.name;
        EXPECT_EQ(d.line_b, c.line_b) << c.name;
    }
}

// True when the folder is the one that holds the source, or lies below it. For "/a/x.txt" that
// takes in "/a/sub/" but not "/", which is above, nor "/ab/", which shares only its first letters.
// A folder as source is judged by the folder around it: "/a/dir/" is under "/a/".
TEST(Copy_prompts, Under_the_source_folder_is_a_plain_path_comparison) {
    struct Case {
        const char* source;
        const char* folder;
        bool under;
    } const cases[] = {
        {"/a/x.txt", "/a/", true},        {"/a/x.txt", "/a", true},      {"/a/x.txt", "/a/sub/", true},
        {"/a/x.txt", "/ab/", false},      {"/a/x.txt", "/b/", false},    {"/a/dir/", "/a/", true},
        {"/a/dir/", "/a/dir/in/", true},  {"/a/x.txt", "/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(C_Copy_move::Is_under_source_folder(Str(c.source), Str(c.folder)), c.under)
            << c.source << " " << c.folder;
}

// There is no TearDown that removes a prompt, so each test disposes of its own at its end.
class Prompt_windows : public ::testing::Test {
protected:
    Ref<C_Screen> screen = Make<C_Screen>();
    template <class T>
    Ref<T> Shown(Ref<T> p) {
        // The tests read the buttons at once, so the controls are brought up to date and the
        // messages handled here, without waiting for an event loop.
        p->Show();
        p->Update_controls();
        p->Process_messages();
        return p;
    }
    // The frame's close does nothing: the prompt stays, unanswered.
    template <class T>
    void Expect_close_refused(Ref<T> p) {
        // Shows the prompt again, which also clears an earlier answer, and leaves it open, so a
        // caller can send the next key straight away.
        Shown(p);
        p->Close();
        p->Process_messages();
        EXPECT_TRUE(p->Is_visible());
        EXPECT_EQ(p->Answer_text, Str());
    }
};

TEST_F(Prompt_windows, File_exists_prompt_offers_what_the_conflict_allows) {
    Ref<C_Ask_overwrite> p = Make<C_Ask_overwrite>(screen);
    // Overwriting is off when source and target are the same path, since a file cannot replace
    // itself. Renaming the target is offered exactly in the rows where the target lies under the
    // source's folder.
    struct Case {
        const char* source;
        const char* target;
        bool under;
        bool overwrite_enabled, rename_dest_shown;
    } const cases[] = {
        {"/s/a.txt", "/t/a.txt", false, true, false},
        {"/s/a.txt", "/s/a.txt", true, false, true},  // both in one folder
        {"/s/a.txt", "/s/sub/a.txt", true, true, true},
    };
    for (const Case& c : cases) {
        p->Source_path = Str(c.source);
        p->Target_path = Str(c.target);
        // Worked out by the caller and passed in; it has to be set before the prompt is shown.
        p->Target_under_source = c.under;
        Shown(p);
        EXPECT_EQ(p->Overwrite_button->Is_enabled(), c.overwrite_enabled) << c.target;
        EXPECT_EQ(!p->Rename_dest_button->Is_hidden(), c.rename_dest_shown) << c.target;
        // Hidden without an answer, so that the next row starts from a new showing.
        p->Hide();
    }
    // Keys: Ctrl+A ticks "for all", Enter renames the source, Escape cancels.
    Shown(p);
    EXPECT_FALSE(p->For_all_checked());
    // 65 is the key code of the letter A. The shortcut is a switch: the same key again takes the
    // tick away.
    Input_key(p->native_handle, {}, 65, "a", true, kInput_ctrl);
    EXPECT_TRUE(p->For_all_checked());
    Input_key(p->native_handle, {}, 65, "a", true, kInput_ctrl);
    EXPECT_FALSE(p->For_all_checked());
    Input_key(p->native_handle, {}, 13, "\r", true);
    EXPECT_EQ(p->Answer_text, Str("RenameSource"));
    EXPECT_FALSE(p->Is_visible());
    Shown(p);
    EXPECT_EQ(p->Answer_text, Str());  // each showing starts unanswered
    Input_key(p->native_handle, {}, 27, "\x1b", true);
    EXPECT_EQ(p->Answer_text, Str("CANCEL"));
    Expect_close_refused(p);
    Ref_dispose_now(p);
}

// The sizes and times of the comparison line come from a job, for local
// files too; a prompt shown for other files reads those.
TEST_F(Prompt_windows, File_exists_prompt_reads_both_files_through_a_job) {
    Temp_dir dir;
    Ref<C_Ask_overwrite> p = Make<C_Ask_overwrite>(screen);
    // Both rounds write to the same two paths, so the second passes only if the files are read
    // anew: a kept result would still say 1000 and 2000 instead of 7 and 14.
    for (const int64_t size : {int64_t(1000), int64_t(7)}) {
        p->Source_path = Str(dir.Write("s/a.txt", std::string(size_t(size), 's')));
        p->Target_path = Str(dir.Write("t/a.txt", std::string(size_t(size) * 2, 't')));
        Shown(p);
        // The job may be done by the time the prompt is up, so the wait is needed only while it is
        // pending. Take_infos then brings the job's result into the prompt.
        if (p->Infos_pending()) {
            ASSERT_TRUE(p->Wait_infos(20000));
            p->Take_infos();
        }
        EXPECT_FALSE(p->Infos_pending());
        EXPECT_EQ(p->Source_info.size, double(size));
        EXPECT_EQ(p->Target_info.size, double(size * 2));
        p->Hide();
    }
    Ref_dispose_now(p);
}

TEST_F(Prompt_windows, Error_prompt_offers_retry_and_ignore_for_a_full_disk_only) {
    Ref<C_Ask_error> p = Make<C_Ask_error>(screen);
    // Retry and ignore show for a full disk alone, and No_retry greys the retry button without
    // hiding it. Shown and enabled are checked apart: in the first row the button is hidden but
    // still enabled.
    struct Case {
        uint8_t kind;
        bool no_retry;
        bool retry_shown, retry_enabled, ignore_shown;
    } const cases[] = {
        {COULD_NOT_READ, false, false, true, false},
        {CANNOT_MOVE, true, false, false, false},
        {NO_SPACE_ON_DISK, false, true, true, true},
        {NO_SPACE_ON_DISK, true, true, false, true},
    };
    for (const Case& c : cases) {
        p->Error_kind = c.kind;
        p->No_retry = c.no_retry;
        Shown(p);
        // The kind is a uint8_t, which a stream would print as a character, hence the cast.
        EXPECT_EQ(!p->Retry_button->Is_hidden(), c.retry_shown) << int(c.kind);
        EXPECT_EQ(p->Retry_button->Is_enabled(), c.retry_enabled) << int(c.kind);
        EXPECT_EQ(!p->Ignore_button->Is_hidden(), c.ignore_shown) << int(c.kind);
        EXPECT_FALSE(p->Skip_button->Is_hidden());
        p->Hide();
    }
    // The last row left No_retry set; with retry disabled, Enter could not be expected to answer
    // RETRY.
    p->Error_kind = NO_SPACE_ON_DISK;
    p->No_retry = false;
    Shown(p);
    Input_key(p->native_handle, {}, 13, "\r", true);
    EXPECT_EQ(p->Answer_text, Str("RETRY"));
    Expect_close_refused(p);
    Input_key(p->native_handle, {}, 27, "\x1b", true);
    EXPECT_EQ(p->Answer_text, Str("CANCEL"));
    Ref_dispose_now(p);
}

TEST_F(Prompt_windows, Folder_exists_prompt_keys_and_frame) {
    Ref<C_Ask_merge> p = Make<C_Ask_merge>(screen);
    Shown(p);
    // The tick outlives the showing while the answer does not, so the second showing starts ticked
    // and unanswered.
    Input_key(p->native_handle, {}, 65, "a", true, kInput_ctrl);
    EXPECT_TRUE(p->For_all_checked());
    Input_key(p->native_handle, {}, 13, "\r", true);
    EXPECT_EQ(p->Answer_text, Str("MERGE"));
    EXPECT_FALSE(p->Is_visible());
    Shown(p);
    EXPECT_TRUE(p->For_all_checked());  // kept from one showing to the next
    Expect_close_refused(p);
    Input_key(p->native_handle, {}, 27, "\x1b", true);
    EXPECT_EQ(p->Answer_text, Str("CANCEL"));
    Ref_dispose_now(p);
}

}  // namespace
