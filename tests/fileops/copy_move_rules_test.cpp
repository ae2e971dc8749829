// Free names, the ignore list's masks, durations and the progress percent.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "base/files/files.h"
#include "fileops/copy_move_rules.h"

namespace {

using kx_copy::Free_file_name;
using kx_copy::Free_folder_name;

// One row of the free-name tables. The path itself isn't listed in `taken`, yet it is never the
// expected answer: the functions go straight to the next numbered name.
struct Free_case {
    const char* path;
    // Full paths, because the predicate is asked about whole candidates; an empty set means the
    // first candidate is free.
    std::set<std::string> taken;
    const char* expected;
};

TEST(Copy_free_names, File_names_number_within_their_folder) {
    // The last run of digits before the extension counts up, so ver1.2 gives ver1.3. Without one,
    // a 1 is appended, and file0 keeps its 0 and becomes file01. A closed bracket pair around the
    // number stays, while the unclosed one in x(12 is dropped.
    const Free_case cases[] = {
        {"/d/report.txt", {}, "/d/report1.txt"},
        {"/d/report1.txt", {}, "/d/report2.txt"},
        {"/d/report (3).txt", {}, "/d/report (4).txt"},
        {"/d/report(3).txt", {}, "/d/report(4).txt"},
        {"/d/file0.txt", {}, "/d/file01.txt"},
        {"/d/x", {}, "/d/x1"},
        {"/d/a (b).txt", {}, "/d/a (b)1.txt"},
        {"/d/ver1.2.txt", {}, "/d/ver1.3.txt"},
        {"/d/x(12.txt", {}, "/d/x13.txt"},
        {"/d/a?.txt", {"/d/ab.txt"}, "/d/a?1.txt"},  // a wildcard is a plain character
        {"/t/v1.0/readme", {}, "/t/v1.0/readme1"},    // the extension of the last name only
        {"/t/.bashrc", {}, "/t/.bashrc1"},            // a leading dot is no extension: stays hidden
        {"/t/x.tar.gz", {}, "/t/x.tar1.gz"},
        {"/t/12", {}, "/t/13"},
        {"/d/report.txt", {"/d/report1.txt", "/d/report2.txt"}, "/d/report3.txt"},
        // Numbers of any length count on, carries included.
        {"/d/IMG_20240101123456.jpg", {}, "/d/IMG_20240101123457.jpg"},
        {"/d/f4294967295.txt", {}, "/d/f4294967296.txt"},
        {"/d/f99999999999999999999.txt", {"/d/f100000000000000000000.txt"}, "/d/f100000000000000000001.txt"},
        {"/d/shot (2147483647).png", {}, "/d/shot (2147483648).png"},
    };
    for (const Free_case& c : cases) {
        auto exists = [&](const std::string& p) { return c.taken.count(p) > 0; };
        EXPECT_EQ(Free_file_name(c.path, exists), c.expected) << c.path;
    }
}

TEST(Copy_free_names, Folder_names_number_the_whole_name) {
    // A folder has no extension to set aside, so the 0 of v2.0 is what counts up. A trailing slash
    // on the path is kept on the answer.
    const Free_case cases[] = {
        {"/t/photos", {}, "/t/photos1"},
        {"/t/v2.0", {}, "/t/v2.1"},
        {"/t/photos/", {"/t/photos1"}, "/t/photos2/"},
        {"/t/.cfg", {}, "/t/.cfg1"},
    };
    for (const Free_case& c : cases) {
        // The photos/ row lists "/t/photos1" without a slash, so it reaches photos2/ only if the
        // candidate is asked about without one. The second look-up also lets a row list a folder
        // with its slash.
        auto exists = [&](const std::string& p) { return c.taken.count(p) > 0 || c.taken.count(p + "/") > 0; };
        EXPECT_EQ(Free_folder_name(c.path, exists), c.expected) << c.path;
    }
}

TEST(Copy_free_names, A_candidate_never_leaves_the_source_folder) {
    // A fixed seed gives the same 3000 paths on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // Dots, brackets, digits, blanks and slashes are where a name is split into stem, number and
    // extension; slashes also put such characters into parent folders.
    const std::string alphabet = "ab.()0123 9/";
    auto none = [](const std::string&) { return false; };
    for (int n = 0; n < 3000; ++n) {
        std::string p = "/t";
        const int len = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < len; ++i) p += alphabet[rng() % alphabet.size()];
        // The last name must not be empty, or the file case would have nothing to number.
        if (p.back() == '/') p += "f";
        for (const std::string& c : {Free_file_name(p, none), Free_folder_name(p, none)}) {
            ASSERT_FALSE(c.empty()) << p;
            EXPECT_EQ(Path_dir(Str(c)).Text(), Path_dir(Str(p)).Text()) << p << " -> " << c;
            // Even when the predicate calls everything free, the path given must not come back.
            EXPECT_NE(c, p);
        }
    }
}

TEST(Copy_free_names, Only_a_folder_full_of_taken_names_gives_nothing) {
    // Nothing is ever free here, so the search has to end by itself; an empty string is how it
    // says that it found no name. The file's number starts just below the largest 32-bit signed
    // value, so counting on soon passes it.
    auto all = [](const std::string&) { return true; };
    EXPECT_EQ(Free_file_name("/d/f2147483646.txt", all), "");
    EXPECT_EQ(Free_folder_name("/d/f", all), "");
}

TEST(Copy_ignore_list, Masks_match_as_the_list_means_them) {
    // A mask must cover the whole text: "*b" fails on "abc". A star may stand for nothing, so
    // "*.tmp" takes ".tmp", while "?" needs exactly one character, not one byte: it takes the
    // two-byte "é". A slash in a mask is matched literally.
    struct Case {
        const char* text;
        const char* mask;
        bool match;
    } const cases[] = {
        {"x.tmp", "*.tmp", true},        {".tmp", "*.tmp", true},          {"x.tmpl", "*.tmp", false},
        {"~$report.doc", "~$*.doc", true}, {"a.~tmp", "*.~*", true},       {"buildlog.html", "*log.html", true},
        {"__old__/", "__old__/", true},  {"__old__", "__old__/", false},   {"ab", "a?", true},
        {"a", "a?", false},              {"abc", "a?", false},             {"x.vshost.exe", "*.vshost.*", true},
        {"thumbs.db", "thumbs.db", true}, {"", "*", true},                 {"", "*.o", false},
        {"édition.o", "?dition.o", true}, {"a.b.c", "*.b*", true},         {"abc", "*b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(kx_copy::Mask_match(c.text, c.mask), c.match) << c.text << " ~ " << c.mask;
}

TEST(Copy_ignore_list, The_defaults_skip_what_they_name_and_blank_lines_match_nothing) {
    const auto& d = kx_copy::Default_ignore_masks();
    // The size and last entry are pinned, so adding or dropping a default mask fails here until
    // these lines follow.
    ASSERT_EQ(d.size(), 32u);
    EXPECT_EQ(d.back(), "__old__/");
    for (const char* name : {"x.obj", "Thumbs.db", "a.tmp", "__old__/", "Big.PART", "m.o"})
        EXPECT_TRUE(kx_copy::Is_ignored(name, d)) << name;
    // Without its slash "__old__" is not the folder the mask names, and an empty name is not
    // ignored.
    for (const char* name : {"x.txt", "__old__", "", "old/"}) EXPECT_FALSE(kx_copy::Is_ignored(name, d)) << name;
    // An old list's "\" after a folder name, blanks around a mask, a blank line.
    const auto masks = kx_copy::Masks_from_lines({"__old__\\\r", "  *.bak  ", "   ", ""});
    // The carriage return is cut and the backslash read as "/", which makes the line a folder
    // mask.
    EXPECT_TRUE(kx_copy::Is_ignored("__old__/", masks));
    EXPECT_TRUE(kx_copy::Is_ignored("a.bak", masks));
    // Had a blank line become a mask taking everything, this name would be ignored.
    EXPECT_FALSE(kx_copy::Is_ignored("a", masks));
}

// A list is prepared once and kept: a different list given next, or the same
// list changed in place, must be read afresh.
TEST(Copy_ignore_list, Each_list_answers_for_itself_when_lists_alternate) {
    // The masks' letter case differs from that of the names asked below, so a match also shows
    // that case is not compared.
    std::vector<std::string> a = {"*.BAK", "~$*.doc"};
    const std::vector<std::string> b = {"*.tmp", "*.Trash-*"};
    // The second round returns to `a` after `b` was used last, which would expose masks kept from
    // the other list.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(kx_copy::Is_ignored("X.bak", a));
        EXPECT_FALSE(kx_copy::Is_ignored("X.bak", b));
        EXPECT_TRUE(kx_copy::Is_ignored("~$a.doc", a));
        EXPECT_TRUE(kx_copy::Is_ignored("Été.TMP", b));  // a name beyond ASCII meets a plain tail
        EXPECT_FALSE(kx_copy::Is_ignored("été.tm", b));
        EXPECT_TRUE(kx_copy::Is_ignored(".Trash-0", b));
        EXPECT_FALSE(kx_copy::Is_ignored("Trash-0", b));
    }
    // The vector stays at the same address with the same size, and the new mask is as long as the
    // old one, so only comparing the contents reveals the change.
    a[0] = "*.old";
    EXPECT_FALSE(kx_copy::Is_ignored("x.bak", a));
    EXPECT_TRUE(kx_copy::Is_ignored("x.OLD", a));
    EXPECT_FALSE(kx_copy::Is_ignored("x.bak", std::vector<std::string>{}));
}

TEST(Copy_progress, Durations_read_as_seconds_minutes_and_hours) {
    // Below 60 the unit given is appended, negatives included. From there the leading part is
    // unpadded and the rest take two digits: 3725 is 1 hour, 2 minutes and 5 seconds, so 1:02:05.
    const std::pair<int64_t, const char*> cases[] = {{0, "0 sec."},     {59, "59 sec."},  {-3, "-3 sec."},
                                                     {60, "1:00"},      {75, "1:15"},     {3599, "59:59"},
                                                     {3600, "1:00:00"}, {3725, "1:02:05"}};
    for (const auto& [s, text] : cases) EXPECT_EQ(kx_copy::Duration_text(s, "sec."), text) << s;
}

TEST(Copy_progress, The_percent_falls_back_to_the_objects_share) {
    // The objects' share is (done + skipped) / (ops + removed). In the row with removed records
    // that is 3 of 10, or 30, exactly 20 away from the weight's 50, so the weight stands; leaving
    // out the 6 removed would give 75 and change the answer.
    struct Case {
        double done_w, total_w;
        int64_t done, skipped, ops, removed, expected;
    } const cases[] = {
        {0, 0, 5, 0, 10, 0, 0},       // no weight: nothing to say
        {0.5, 1, 5, 0, 10, 0, 50},    // weight and objects agree
        {0, 1, 3, 0, 10, 0, 30},      // weight says 0: the objects' share
        {1, 1, 4, 0, 10, 0, 40},      // weight says 100: the objects' share
        {0.1, 1, 9, 0, 10, 0, 90},    // they differ by more than 20
        {0.5, 1, 2, 1, 4, 6, 50},     // removed records count among the objects
        {0.99, 1, 30, 0, 10, 0, 99},  // objects above 100 are not taken
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx_copy::Progress_percent(c.done_w, c.total_w, c.done, c.skipped, c.ops, c.removed), c.expected)
            << c.done_w << "/" << c.total_w << " " << c.done << "+" << c.skipped << " of " << c.ops << "+" << c.removed;
}

TEST(Copy_targets, Target_lists_split_at_line_ends) {
    // "\r\n" counts as one line end, so no empty target appears between the two folders.
    EXPECT_EQ(kx_copy::Split_targets("/a/\r\n/b/"), (std::vector<std::string>{"/a/", "/b/"}));
    EXPECT_EQ(kx_copy::Split_targets("/a/"), (std::vector<std::string>{"/a/"}));
    // Empty text gives an empty list, not a list holding one empty target.
    EXPECT_TRUE(kx_copy::Split_targets("").empty());
}

}  // namespace
