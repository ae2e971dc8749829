/*
 * Checks the path and size functions as plain text work: the tables hold literal input and
 * expected output, and no file is created. Splitting goes by the last "/", and in each row the
 * folder part followed by the name gives the whole path back. The extension is taken from the name
 * alone and overlaps it, so it is not a third piece to join on.
 */
#include <gtest/gtest.h>

#include "base/files/files.h"

namespace {

struct Path_row {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
};

TEST(Paths, Split_by_slash_only) {
    const Path_row rows[] = {
        {"/home/u/file.txt", "/home/u/", "file.txt", ".txt"},
        {"/home/u/folder/", "/home/u/folder/", "", ""},
        {"name", "", "name", ""},
        {"name.tar.gz", "", "name.tar.gz", ".gz"},
        {"C:", "", "C:", ""},                       // ":" is an ordinary character
        {"/a\\b:c.d", "/", "a\\b:c.d", ".d"},         // so is "\"
        {"/home/u/.config/readme", "/home/u/.config/", "readme", ""},  // a folder's dot is no extension
        {"/home/u/.bashrc", "/home/u/", ".bashrc", ".bashrc"},
        {"/", "/", "", ""},
        {"", "", "", ""},
    };
    for (const Path_row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(Path_dir(r.path), r.dir);
        EXPECT_EQ(Path_name(r.path), r.name);
        EXPECT_EQ(Path_ext(r.path), r.ext);
    }
}

TEST(Paths, Change_ext_replaces_only_the_last_names_extension) {
    EXPECT_EQ(Path_change_ext("/a/b.txt", ".bak"), "/a/b.bak");
    EXPECT_EQ(Path_change_ext("/a/b", ".bak"), "/a/b.bak");
    // The only dot belongs to the folder, so the new extension is appended to "b" rather than
    // replacing ".d/b".
    EXPECT_EQ(Path_change_ext("/a.d/b", ".bak"), "/a.d/b.bak");
    EXPECT_EQ(Path_change_ext("/a/b.tar.gz", ""), "/a/b.tar");
    EXPECT_EQ(Path_change_ext("/a/b.txt", "x"), "/a/bx");  // the extension carries its own dot
}

// Decimals are cut, not rounded: 943718 / 1024 is about 921.599 and prints as 921.5. From KBytes
// on, the next unit starts at 0.9 of itself: 0.9 * 1048576 is 943718.4, so 943718 stays in KBytes
// while 943719 becomes 0.90 MBytes. Bytes differ, staying in use up to 1023.
TEST(Paths, Size_text_units_and_cut_decimals) {
    const std::pair<double, const char*> rows[] = {
        {0, "0 Bytes"},
        {1023, "1023 Bytes"},
        {1023.9, "1023 Bytes"},
        {1024, "1 KBytes"},
        {1100, "1.0 KBytes"},
        {1536, "1.5 KBytes"},
        {2048, "2 KBytes"},
        {943718, "921.5 KBytes"},
        {943719, "0.90 MBytes"},
        {1048576 * 1.5, "1.5 MBytes"},
        {966367641.6, "0.9 GBytes"}  /* whole decimals are not padded */,
        {824633720832.0, "0.75 TBytes"},
        {844424930131968.0, "0.75 PBytes"},
        {864691128455135232.0, "0.75 HBytes"},
    };
    for (const auto& [bytes, text] : rows) EXPECT_EQ(Size_text(bytes), text) << bytes;
}

}  // namespace
