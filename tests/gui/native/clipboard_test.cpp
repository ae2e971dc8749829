/*
 * Checks how file paths become file URIs and back, and how file lists, text and the change count
 * pass through Qt's clipboard. Odd_names supplies paths that are hard to encode, and Put_foreign
 * writes to the clipboard directly, as another program would, to test reading alone. The clipboard
 * is shared by the whole process, so each clipboard test first puts its own contents there.
 * ClipboardTest sets up the GUI application that Qt's clipboard needs; the URI test does without
 * it.
 */
#include "gui/native/clipboard.h"

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>

#include "base/text/encodings.h"
#include "tests/gui/native/gui_app_for_tests.h"

namespace {

// File names are bytes, not always valid UTF-8, and may hold line breaks, percent signs and
// quotes. The first two names must stay first, since the round trip test compares the start of the
// clipboard data with them.
DynAStr Odd_names() {
    DynAStr a;
    for (const char* s : {"/tmp/a.txt", "/home/u/My Files/b c.txt", "/x/100%/#1?&.txt", "/y/ünï cödé/名前",
                          "/z/line\nbreak", "/z/-lead \"q\" 'a' $(x)"})
        a.Append(Str(s));
    a.Append(Str(std::string("/bad/\xff\xfe utf8")));
    a.Append(Str(std::string("/mix/При\xffвет\xff.mp3")));
    a.Append(Str("/long/" + std::string(400, 'n')));  // beyond the old 260-byte limit
    return a;
}

void Put_foreign(const char* format, const QByteArray& data, const char* format2 = nullptr,
                 const QByteArray& data2 = {}) {
    // The clipboard takes ownership in setMimeData, so the object is not deleted here.
    auto* m = new QMimeData;
    m->setData(format, data);
    if (format2) m->setData(format2, data2);
    QGuiApplication::clipboard()->setMimeData(m);
}

}  // namespace

// Decoding accepts an empty host or localhost and an absolute path; for anything else it answers
// with an empty path. Escapes are decoded once, so %252f becomes the literal text %2f and not a
// slash.
TEST(FileUri, EncodesEveryByteAndDecodesBack) {
    EXPECT_EQ(File_uri_from_path("/a b/%c"), "file:///a%20b/%25c");
    const DynAStr names = Odd_names();
    for (int64_t i = 0; i < names.Count(); ++i)
        EXPECT_EQ(File_uri_to_path(File_uri_from_path(names.Get(i).View()).View()), names.Get(i));
    EXPECT_EQ(File_uri_to_path("file://localhost/etc/x"), "/etc/x");
    EXPECT_EQ(File_uri_to_path("file://other/etc/x"), "");
    EXPECT_EQ(File_uri_to_path("https://example.org/x"), "");
    EXPECT_EQ(File_uri_to_path("file:/etc/one%20slash"), "/etc/one slash");
    EXPECT_EQ(File_uri_to_path("FILE:///etc/x"), "/etc/x");
    EXPECT_EQ(File_uri_to_path("file:etc/x"), "");
    EXPECT_EQ(File_uri_to_path("file://"), "");
    EXPECT_EQ(File_uri_to_path("file:///etc/a%00b"), "");  // no name holds a NUL byte
    for (const char* slash : {"file://localhost/tmp/a%2fb", "file:///tmp/a%2Fb", "file:/a%2f"})
        EXPECT_EQ(File_uri_to_path(slash), "") << slash;  // an escaped "/" would name another file
    EXPECT_EQ(File_uri_to_path("file:///tmp/a%252fb"), "/tmp/a%2fb");
    // Mixed line ends are accepted. The comment, the blank line, the smb address and the path with
    // a NUL are skipped, leaving two of the six lines.
    const DynAStr list = Uri_list_paths("# comment\r\nfile:///a\r\n\r\nsmb://h/s\nfile:///n%00ul\nfile:/b%20c");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0), "/a");
    EXPECT_EQ(list.Get(1), "/b c");
}

class ClipboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Ensure_gui_app(); }
};

TEST_F(ClipboardTest, FileListRoundTripCutAndCopy) {
    const DynAStr names = Odd_names();
    // Cut comes first and copy last, because the checks after the loop expect the copy to be on
    // the clipboard.
    for (bool cut : {true, false}) {
        Clipboard_set_files(names, cut);
        EXPECT_TRUE(Clipboard_has_files());
        DynAStr got;
        // A leftover entry shows that Clipboard_get_files replaces the list; if it appended, the
        // count would be one too high.
        got.Append(Str("left over"));
        EXPECT_EQ(Clipboard_get_files(got), cut);
        ASSERT_EQ(got.Count(), names.Count());
        for (int64_t i = 0; i < names.Count(); ++i) EXPECT_EQ(got.Get(i), names.Get(i)) << i;
    }
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(m->data("x-special/gnome-copied-files").startsWith("copy\nfile:///tmp/a.txt\n"));
    EXPECT_TRUE(m->data("text/uri-list").startsWith("file:///tmp/a.txt\r\n"));
    // The plain text is for other programs, which read UTF-8 there.
    const QByteArray plain = m->data("text/plain");
    EXPECT_TRUE(Utf8_is_valid(std::string_view(plain.constData(), static_cast<size_t>(plain.size()))));
    EXPECT_TRUE(plain.startsWith("/tmp/a.txt\n/home/u/My Files/b c.txt\n"));
    // The two bytes that are not valid UTF-8 each become U+FFFD, written here as EF BF BD. The URI
    // formats keep the real bytes.
    EXPECT_TRUE(plain.contains("/bad/\xEF\xBF\xBD\xEF\xBF\xBD utf8\n"));
}

// A plain URI list does not say cut, so it counts as a copy. The mark comes either as the first
// line of the GNOME format or as a separate KDE format holding "1" beside the list.
TEST_F(ClipboardTest, ListsWrittenByOtherFileManagers) {
    DynAStr got;
    Put_foreign("text/uri-list", "file:///a\r\nfile:///b\r\n");
    EXPECT_FALSE(Clipboard_get_files(got));
    EXPECT_EQ(got.Count(), 2);
    Put_foreign("x-special/gnome-copied-files", "cut\nfile:///a%20b\nfile:///c");
    EXPECT_TRUE(Clipboard_get_files(got));
    ASSERT_EQ(got.Count(), 2);
    EXPECT_EQ(got.Get(0), "/a b");
    Put_foreign("text/uri-list", "file:///k\r\n", "application/x-kde-cutselection", "1");
    EXPECT_TRUE(Clipboard_get_files(got));
    EXPECT_EQ(got.Get(0), "/k");
}

TEST_F(ClipboardTest, TextIsNoFileList) {
    Clipboard_set_text("héllo");
    EXPECT_EQ(Clipboard_get_text(), "héllo");
    EXPECT_FALSE(Clipboard_has_files());
    DynAStr got;
    // The list has to come back empty even when the clipboard holds no files, so that old entries
    // are not taken for its contents.
    got.Append(Str("x"));
    EXPECT_FALSE(Clipboard_get_files(got));
    EXPECT_EQ(got.Count(), 0);
}

TEST_F(ClipboardTest, ChangesAreCountedAndTheFileListCopiedWithoutAReadAtTheCall) {
    DynAStr one;
    one.Append(Str("/d/one.txt"));
    Clipboard_set_files(one, false);
    // Later counts are compared with this value, as the count need not start at zero.
    const int64_t start = Clipboard_change_count();
    ASSERT_EQ(Clipboard_files_seen().Count(), 1);  // read when watching started
    Clipboard_set_text("plain");
    EXPECT_EQ(Clipboard_change_count(), start + 1);
    EXPECT_EQ(Clipboard_files_seen().Count(), 0);
    // Another program's list arrives through the change, not through the call.
    Put_foreign("text/uri-list", "file:///a\r\nfile:///b%20c\r\n");
    // No messages are pumped after Put_foreign, so the change must have been counted, and its list
    // read, while the data was being set.
    EXPECT_EQ(Clipboard_change_count(), start + 2);
    const DynAStr seen = Clipboard_files_seen();
    ASSERT_EQ(seen.Count(), 2);
    EXPECT_EQ(seen.Get(1), "/b c");
    EXPECT_EQ(Clipboard_change_count(), start + 2);  // asking changes nothing
}
