/*
 * Tests the readers that turn the text output of archive listing tools into members, and the check
 * for member names that lead out of a folder. Read splits a tool's output into lines and passes
 * them on with the listing kind; Show flattens the members into one text, so a whole listing is
 * compared at once. A reader answers with the members and also with a bool for whether the output
 * was a listing, because an empty archive has no members either.
 */
#include "search/find_archive_members.h"

#include <gtest/gtest.h>

namespace {

std::vector<Archive_member> Read(Member_listing kind, std::string_view output, bool* ok = nullptr) {
    std::vector<Archive_member> m;
    const bool r = Archive_members_read(Archive_listing_lines(output), kind, m);
    if (ok != nullptr) *ok = r;
    return m;
}

// name, size, folder, link: one text per member.
std::string Show(const std::vector<Archive_member>& members) {
    std::string s;
    for (const Archive_member& m : members)
        s += m.name + "|" + std::to_string(m.size) + (m.folder ? "|d" : "") + (m.link ? "|l" : "") + ";";
    return s;
}

}  // namespace

TEST(Archive_members, Each_listing_kind_reads_names_sizes_folders_and_links) {
    struct Case {
        const char* what;
        Member_listing kind;
        const char* output;
        const char* expected;
    } const cases[] = {
        {"zipinfo", Member_listing::zipinfo,
         "Archive:  t.zip\r\n"
         "Zip file size: 591 bytes, number of entries: 4\n"
         "-rw-r--r--  3.0 unx        6 tx stor 26-Dec-15 14:28 a.txt\n"
         "drwxr-xr-x  3.0 unx        0 bx stor 26-Dec-15 14:28 d/\n"
         "-rw-r--r--  3.0 unx        2 tx defN 26-Dec-15 14:28  two  blanks \n"
         "lrwxrwxrwx  3.0 unx       11 bx stor 26-Dec-15 14:28 lnk\n"
         "4 files, 19 bytes uncompressed, 19 bytes compressed:  0.0%\n",
         "a.txt|6;d/|0|d; two  blanks |2;lnk|11|l;"},
        {"7-Zip", Member_listing::seven_zip,
         "--\nPath = t.7z\nType = 7z\n\n----------\n"
         "Path = d\nSize = 0\nAttributes = D drwxr-xr-x\n\n"
         "Path = a b.txt\nSize = 6\nAttributes = A -rw-r--r--\n\n"
         "Path = lnk\nSize = 11\nAttributes = A lrwxrwxrwx\n\n"
         "Path = hard\nSize = 3\nAttributes = A\nHard Link = a b.txt\n\n"
         "Path = win\nFolder = +\nSize = 0\nAttributes = \n",
         "d|0|d;a b.txt|6;lnk|11|l;hard|3|l;win|0|d;"},
        {"unrar", Member_listing::unrar,
         "UNRAR 6.21 freeware\n\nArchive: t.rar\nDetails: RAR 5\n\n"
         "        Name: a.txt\n        Type: File\n        Size: 6\n\n"
         "        Name: d\n        Type: Directory\n\n"
         "        Name: lnk\n        Type: Unix symbolic link\n        Size: 0\n\n"
         "        Name: untyped\n",
         "a.txt|6;d|0|d;lnk|0|l;untyped|0|l;"},
        {"lsar", Member_listing::lsar_json,
         R"({"lsarFormatVersion": 2, "lsarContents": [
              {"XADFileName": "a\"\u00e9\ud83d\ude00", "XADFileSize": 6, "XADIndex": 0},
              {"XADFileName": "d", "XADIsDirectory": 1, "Nested": {"x": [1, {"y": null}]}},
              {"XADFileName": "lnk", "XADIsLink": 1},
              {"XADFileName": "mode", "XADPosixPermissions": 41471},
              {"XADFileSize": 1}
            ], "lsarEncoding": "utf-8"})",
         "a\"\xc3\xa9\xf0\x9f\x98\x80|6;d|0|d;lnk|0|l;mode|0|l;|1|l;"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(Show(Read(c.kind, c.output, &ok)), c.expected) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
}

TEST(Archive_members, Outputs_that_are_no_listing_are_refused) {
    struct Case {
        const char* what;
        Member_listing kind;
        // The zipinfo row that is cut short holds a valid member line but no closing totals, so
        // members already read must not be handed out either. The unrar row has a proper entry but
        // no Archive line before it.
        const char* output;
    } const cases[] = {
        {"zipinfo: an error", Member_listing::zipinfo, "unzip:  cannot find or open x.zip\n"},
        {"zipinfo: cut short", Member_listing::zipinfo, "Archive:  t.zip\n-rw-r--r--  3.0 unx 6 tx stor 26-Dec-15 14:28 a\n"},
        {"zipinfo: an unknown line", Member_listing::zipinfo, "Archive:  t.zip\nsomething else\n1 file, 6 bytes\n"},
        {"7-Zip: no table", Member_listing::seven_zip, "Error: cannot open the file as archive\n"},
        {"unrar: no archive", Member_listing::unrar, "Name: a\nType: File\n"},
        {"lsar: not JSON", Member_listing::lsar_json, "t.zip: Zip\n  0. ----- 6 a.txt\n"},
        {"lsar: no contents", Member_listing::lsar_json, R"({"lsarFormatVersion": 2})"},
        {"lsar: cut short", Member_listing::lsar_json, R"({"lsarContents": [{"XADFileName": "a)"},
        {"lsar: too deep", Member_listing::lsar_json,
         R"({"lsarContents": [{"x": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}]})"},
    };
    for (const Case& c : cases) {
        bool ok = true;
        EXPECT_TRUE(Read(c.kind, c.output, &ok).empty()) << c.what;
        EXPECT_FALSE(ok) << c.what;
    }
    bool ok = false;
    EXPECT_TRUE(Read(Member_listing::zipinfo, "Archive:  e.zip\nEmpty zipfile.\n", &ok).empty());
    EXPECT_TRUE(ok) << "an empty archive is a listing";
}

TEST(Archive_members, Names_that_leave_the_folder) {
    // A component of two dots is enough, even where the path would end up inside: a/.. is reported
    // although it leads back to the folder itself. Backslashes separate like slashes, and a name
    // that begins with either is reported too.
    for (const char* bad : {"../x", "a/../../x", "..", "/etc/passwd", "\\abs", "a\\..\\x", "a/.."})
        EXPECT_TRUE(Archive_member_escapes(bad)) << bad;
    // Here the dots belong to longer components, such as ..a or three dots, so none is exactly two
    // dots. An empty name does not count as leaving either.
    for (const char* good : {"a/b", "..a/b", "a../b", "a/...", ".hidden", "a b/c", ""})
        EXPECT_FALSE(Archive_member_escapes(good)) << good;
}
