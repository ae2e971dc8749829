// The shorter name a too long target name gets: half of its bytes cut where
// a UTF-8 character starts, plus one character; numbered past taken names;
// and the folders a task made shorter, found again below them.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "fileops/shorten_names.h"

namespace {

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(Shorten_names, The_first_half_plus_one_character_cut_at_a_character) {
    struct Case {
        const char* what;
        std::string name;
        bool folder;
        std::string shortened;
    } const cases[] = {
        {"ASCII: 20 div 2 + 1", Repeat("a", 20) + ".txt", false, Repeat("a", 11) + ".txt"},
        {"8 characters are not shortened", "abcdefgh.txt", false, ""},
        {"8 letters of two bytes neither", Repeat("д", 8) + ".txt", false, ""},
        {"9 are", "abcdefghi", false, "abcde"},
        // 61 letters of three bytes: the half (91 bytes) falls inside the 31st letter, which is kept whole.
        {"a cut inside a letter", Repeat("語", 61) + ".md", false, Repeat("語", 31) + ".md"},
        {"letters of four bytes", Repeat("😀", 11), false, Repeat("😀", 6)},
        {"spaces at the cut are dropped", "ab     cdefg.x", false, "ab.x"},
        {"leading spaces are dropped", "     abcdefghijklm", false, "abcde"},
        {"a folder is shortened whole", "release.notes.2024.final", true, "release.notes"},
        {"a name that is all extension", ".configuration-of-something", false, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(kx_copy::Shortened_name(c.name, c.folder), c.shortened) << c.what;
}

TEST(Shorten_names, Taken_names_are_passed_over_and_other_refusals_end_the_tries) {
    const std::string path = "/t/" + Repeat("x", 20) + ".txt";
    std::set<std::string> taken = {"/t/" + Repeat("x", 11) + ".txt", "/t/" + Repeat("x", 11) + "1.txt"};
    std::vector<std::string> tried;
    const auto make = [&](const std::string& c) {
        tried.push_back(c);
        return taken.count(c) ? EEXIST : 0;
    };
    EXPECT_EQ(kx_copy::Open_shortened(path, false, make), "/t/" + Repeat("x", 11) + "2.txt");
    EXPECT_EQ(tried.size(), 3u);
    // Still too long: no number makes it shorter.
    tried.clear();
    int error = 0;
    EXPECT_EQ(kx_copy::Open_shortened(path, false, [&](const std::string& c) {
        tried.push_back(c);
        return ENAMETOOLONG;
    }, &error), "");
    EXPECT_EQ(tried.size(), 1u);
    EXPECT_EQ(error, ENAMETOOLONG);
    // A name not shortened is never tried.
    EXPECT_EQ(kx_copy::Open_shortened("/t/short.txt", false, make, &error), "");
    EXPECT_EQ(error, ENAMETOOLONG);
}

TEST(Shorten_names, Folders_made_shorter_are_found_again_below_each_other) {
    kx_copy::Shortened_folders f;
    EXPECT_EQ(f.Map("/t/long/x"), "/t/long/x");
    f.Add("/t/long", "/t/lo");
    f.Add("/t/lo/deeper", "/t/lo/de");  // made below the shortened one
    EXPECT_EQ(f.Map("/t/long"), "/t/lo");
    EXPECT_EQ(f.Map("/t/long/"), "/t/lo/");
    EXPECT_EQ(f.Map("/t/long/deeper/file"), "/t/lo/de/file");
    EXPECT_EQ(f.Map("/t/longer/file"), "/t/longer/file");  // only whole names
    EXPECT_EQ(f.Map("/u/long/file"), "/u/long/file");
}

}  // namespace
