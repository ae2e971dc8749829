/*
 * Runs C_Text_file against real files in a Temp_dir made anew by each test: bytes loaded into
 * lines, lines saved into bytes, and the effect of a save on the file it replaces. Saved results
 * are mostly compared as raw bytes, so a wrong mark, separator or final line end shows up.
 * Counting the folder's entries after a save shows whether a temporary file stayed next to the
 * target. The later tests provoke trouble with a size limit, file permissions, links and injected
 * system call faults, and check that the old content survives a failed save.
 */
#include "base/streams/text_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <vector>

#include "base/streams/file_stream.h"
#include "base/system/os_calls.h"
#include "runtime/exceptions.h"
#include "tests/base/streams/stream_fixtures.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/string_arrays.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"

namespace {

// Builds a new object per call, so what one Load learned reaches a later Save only when the test
// keeps the returned Ref. With DEFAULT the encoding is left for Load to detect.
Ref<C_Text_file> Text_file(const std::string& path, Text_encoding e = Text_encoding::DEFAULT) {
    auto f = C_Text_file::Create();
    f->file_name = Str(path);
    f->encoding = e;
    return f;
}

// Counts direct entries only: a subfolder counts as one whatever it holds, and "." and ".." are
// not counted. The iterator throws when the folder can't be opened.
size_t Entries_in(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

}  // namespace

TEST(TextFile, LoadsLinesFromByteFixtures) {
    // Line ends separate pieces, so "a\r\nb\r\n" gives three lines, the last one empty, while a
    // file of no bytes gives no line at all. Where there is no mark, the choice between UTF-8 and
    // code page 1251 is made line by line: the mixed case expects the same word from both of its
    // lines.
    struct Case {
        const char* name;
        // A std::string with the "s" suffix keeps the zero bytes of the UTF-16 and UTF-32 cases; a
        // plain char pointer would end at the first of them.
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"crlf", "a\r\nb", {"a", "b"}},
        {"last line empty", "a\r\nb\r\n", {"a", "b", ""}},
        {"only a CR at a piece's end goes", "a\n\rb", {"a", "\rb"}},
        {"empty", "", {}},
        {"utf-8 mark", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\r\nx", {"été", "x"}},
        {"utf-8 without a mark", "\xC3\xA9t\xC3\xA9\nn\xC2\xB0", {"été", "n°"}},
        {"code page 1251", "\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xEC\xE8\xF0", {"Привет", "мир"}},
        {"1251 line among utf-8 lines", "\xD0\xB4\xD0\xB0\n\xE4\xE0", {"да", "да"}},
        {"leading tab stays plain", "\tx\r\ny", {"\tx", "y"}},
        {"utf-16 mark", "\xFF\xFE" "a\0\r\0\n\0b\0\r\0c\0\n\0d\0"s, {"a", "b", "c", "d"}},
        {"utf-16 big mark", "\xFE\xFF\0x\0\n\0y"s, {"x", "y"}},
        {"utf-16 pattern", "h\0i\0\n\0"s, {"hi", ""}},
        {"utf-32 mark", "\xFF\xFE\0\0" "a\0\0\0\n\0\0\0\x00\xF6\x01\x00"s, {"a", "😀"}},
        {"utf-7 mark", "+/v8-+BDYENg-\r\nz", {"жж", "z"}},
    };
    Temp_dir dir;
    for (const Case& c : cases) {
        // Starts with a leftover entry, so Load must replace the array's content and not append to
        // it. The empty file shows this best, as it must bring the count down to zero.
        DynAStr lines = Array_of({"stale"});
        EXPECT_TRUE(Text_file(dir.Write("in.txt", c.bytes))->Load(lines)) << c.name;
        EXPECT_EQ(Lines_of(lines), c.lines) << c.name;
    }
}

TEST(TextFile, LoadFailuresAndMissingFiles) {
    Temp_dir dir;
    DynAStr lines = Array_of({"stale"});
    EXPECT_TRUE(Text_file(dir / "missing.txt")->Load(lines));  // no lines, and nothing made
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.txt"));
    // Filled again because the load above emptied the array; otherwise a count of 0 below would
    // prove nothing.
    lines = Array_of({"stale"});
    EXPECT_TRUE(Text_file(dir / "no/folder/x.txt")->Load(lines));
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));

    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(Text_file(dir / "folder")->Load(lines));  // no regular file

    // Held open for writing elsewhere: the plain read is refused.
    const std::string busy = dir.Write("busy.txt", "x");
    // The variable keeps the writer alive through the Load below, which is refused only while the
    // file is open for writing.
    auto writer = C_File_stream::Open_write(busy, true);
    EXPECT_FALSE(Text_file(busy)->Load(lines));
}

TEST(TextFile, SavesByteFixtures) {
    Temp_dir dir;
    // Separators stand between lines and none follows the last: two empty lines give one "\r\n",
    // and no lines give an empty file. ASCII does not lose other characters but writes them as
    // UTF-8. A new object writes no mark for UTF8, yet does write one for UTF16 and UTF32_BIG.
    struct Case {
        Lines lines;
        const char* separator;
        Text_encoding e;
        std::string bytes;
    } cases[] = {
        {{"a", "b"}, "\r\n", Text_encoding::DEFAULT, "a\r\nb"},
        {{"a", "b"}, "\n", Text_encoding::DEFAULT, "a\nb"},
        {{}, "\r\n", Text_encoding::DEFAULT, ""},
        {{"", ""}, "\r\n", Text_encoding::DEFAULT, "\r\n"},
        {{"é", "ж"}, "\r\n", Text_encoding::ASCII, "\xC3\xA9\r\n\xD0\xB6"},
        {{"a\xFF", "ok"}, "\r\n", Text_encoding::UTF8, "a\xEF\xBF\xBD\r\nok"},  // repaired, no mark
        {{"a", "ж"}, "\r\n", Text_encoding::UTF16, "\xFF\xFE" "a\0\r\0\n\0\x36\x04"s},
        {{"a"}, "\r\n", Text_encoding::UTF32_BIG, "\0\0\xFE\xFF\0\0\0a"s},
    };
    for (const Case& c : cases) {
        // Every case saves to the same name, so from the second one on Save replaces an existing
        // file, and the single entry counted after the loop covers both creating and replacing.
        auto f = Text_file(dir / "out.txt", c.e);
        f->line_separator = c.separator;
        EXPECT_TRUE(f->Save(Array_of(c.lines)));
        EXPECT_EQ(Read_file(dir / "out.txt"), c.bytes) << testing::PrintToString(c.lines);
    }
    EXPECT_EQ(Entries_in(dir.Path()), 1u);  // no temporary file left behind

    // The two static writers take their arguments in opposite order and differ in separator: this
    // one joins with "\n", Write_lines with "\r\n".
    C_Text_file::Write_lines_lf(dir / "lf.txt", Array_of({"a", "b"}));
    EXPECT_EQ(Read_file(dir / "lf.txt"), "a\nb");
    C_Text_file::Write_lines(Array_of({"a", "b"}), dir / "crlf.txt");
    EXPECT_EQ(Read_file(dir / "crlf.txt"), "a\r\nb");
}

TEST(TextFile, SavedLinesLoadBackInEveryEncoding) {
    // Chosen to strain the encodings: an empty line in the middle, an emoji that needs a surrogate
    // pair in UTF-16, and "+", which opens an encoded run in UTF-7 and so must be escaped there.
    const Lines lines = {"Привет", "", "naïve 😀", "+1-2", "last"};
    const Text_encoding all[] = {Text_encoding::DEFAULT, Text_encoding::ASCII,     Text_encoding::UTF8,
                                 Text_encoding::UTF16,   Text_encoding::UTF16_BIG, Text_encoding::UTF7,
                                 Text_encoding::UTF32,   Text_encoding::UTF32_BIG};
    Temp_dir dir;
    for (Text_encoding e : all) {
        const std::string path = dir / "round.txt";
        C_Text_file::Write_lines_enc(Array_of(lines), path, e);
        DynAStr detected, given;
        // Reads without being told the encoding, so each written form must be recognisable from
        // its bytes alone; the read below is given the encoding and must agree.
        C_Text_file::Read_lines(detected, path);
        C_Text_file::Read_lines_enc(given, path, e);
        EXPECT_EQ(Lines_of(detected), lines) << Text_encoding_name(e).C_str();
        EXPECT_EQ(Lines_of(given), lines) << Text_encoding_name(e).C_str();
    }
}

TEST(TextFile, SaveMakesTheFolderAndKeepsTheFileMode) {
    Temp_dir dir;
    const std::string path = dir / "new/deeper/list.txt";
    // Neither "new" nor "deeper" exists yet, so Save has to make both levels.
    EXPECT_TRUE(Text_file(path)->Save(Array_of({"x"})));
    EXPECT_EQ(Read_file(path), "x");

    ::chmod(path.c_str(), 0640);
    EXPECT_TRUE(Text_file(path)->Save(Array_of({"y"})));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds and leaves the permission, set-id
    // and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Through a symbolic link: the file it points to changes, the link stays.
    const std::string link = dir / "link.txt";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    EXPECT_TRUE(Text_file(link)->Save(Array_of({"z"})));
    EXPECT_EQ(Read_file(path), "z");
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    dir.Write("plain", "p");
    EXPECT_FALSE(Text_file(dir / "plain/sub.txt")->Save(Array_of({"x"})));  // the folder is a file
    std::filesystem::create_directory(dir / "a_folder");
    EXPECT_FALSE(Text_file(dir / "a_folder")->Save(Array_of({"x"})));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a_folder"));
}

TEST(TextFile, AFullDiskDuringSaveLeavesTheOldFileWhole) {
    Temp_dir dir;
    const std::string path = dir.Write("keep.txt", "old line 1\r\nold line 2");
    Lines many;
    // 500 lines of 36 characters with 499 two-byte separators make 18,998 bytes, far beyond the
    // limit of 1000 set below, while the old content of 22 bytes fits within it.
    for (int i = 0; i < 500; ++i) many.push_back("a new line of text that will not fit");
    {
        // The inner block ends the limit before the checks and before the second save, which needs
        // the room.
        File_size_limit limit(1000);
        EXPECT_FALSE(Text_file(path)->Save(Array_of(many)));
    }
    EXPECT_EQ(Read_file(path), "old line 1\r\nold line 2");
    EXPECT_EQ(Entries_in(dir.Path()), 1u);  // the temporary file is gone

    EXPECT_TRUE(Text_file(path)->Save(Array_of(many)));  // room again
    DynAStr back;
    C_Text_file::Read_all_lines(path, back);
    EXPECT_EQ(Lines_of(back), many);
}

TEST(TextFile, SavesAFileWhoseNameIsAsLongAsTheSystemAllows) {
    Temp_dir dir;
    // 255 bytes is the longest single name Linux file systems usually take, so a temporary name
    // made by adding to this one would be refused.
    const std::string path = dir / std::string(255, 'n');
    EXPECT_TRUE(Text_file(path)->Save(Array_of({"a", "b"})));
    EXPECT_EQ(Read_file(path), "a\r\nb");
    EXPECT_EQ(Entries_in(dir.Path()), 1u);
}

// Load then Save gives the file back byte for byte: its mark (or none), its
// line ends and its last line end (or none) are kept.
TEST(TextFile, LoadThenSaveKeepsEveryByte) {
    using E = Text_encoding;
    struct Kind {
        const char* name;
        E e;
        bool mark;
    } kinds[] = {
        {"utf-8 with a mark", E::UTF8, true}, {"utf-8 without a mark", E::UTF8, false},
        {"utf-16 le", E::UTF16, true},        {"utf-16 be", E::UTF16_BIG, true},
        {"utf-32", E::UTF32, true},           {"utf-32 be", E::UTF32_BIG, true},
        {"utf-7", E::UTF7, true},
    };
    const std::string long_line(5000, 'w');  // longer than the line reader's block
    Temp_dir dir;
    // Each kind runs with both line ends, with and without a last one, and with the encoding
    // detected or given: eight files per kind.
    for (const Kind& k : kinds) {
        for (const char* end : {"\n", "\r\n"}) {
            for (bool last_end : {true, false}) {
                for (bool given : {false, true}) {
                    std::string text = std::string("Привет") + end + "naïve 😀" + end + end + "+1-2" + end + long_line;
                    // A stray byte that is no UTF-8 stays as it was.
                    if (k.e == Text_encoding::UTF8) text += "\xFF\xFE";
                    if (last_end) text += end;
                    const std::string bytes =
                        std::string(k.mark ? Byte_order_mark_of(k.e) : std::string_view()) + Encoded(k.e, text);
                    const std::string path = dir.Write("round.txt", bytes);
                    // Detected, or given before the load as a caller that knows the file does.
                    auto f = Text_file(path, given ? k.e : Text_encoding::DEFAULT);
                    DynAStr lines;
                    ASSERT_TRUE(f->Load(lines)) << k.name;
                    // The text has five lines, counting the empty one made by the doubled line
                    // end; a last line end adds a sixth, empty line.
                    EXPECT_EQ(lines.Count(), last_end ? 6 : 5) << k.name;
                    EXPECT_TRUE(f->Save(lines)) << k.name;
                    EXPECT_EQ(Read_file(path), bytes)
                        << k.name << (end[0] == '\r' ? " crlf" : " lf") << (last_end ? " with" : " without")
                        << " a last line end" << (given ? ", encoding given" : "");
                }
            }
        }
    }
}

// ---- Save's rules for the file it replaces

bool Mode_is(const std::string& path, mode_t mode) {
    struct stat st;
    // The mode is looked at only after stat succeeds, so a missing file gives false and st is
    // never read unset.
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == mode;
}

TEST(TextFile, SaveRefusesAReadOnlyFile) {
    Temp_dir dir;
    const std::string path = dir.Write("ro.txt", "old");
    ::chmod(path.c_str(), 0444);
    // Emptied first, so that "read-only" found below can only come from this save.
    Error_log_clear();
    EXPECT_FALSE(Text_file(path)->Save(Array_of({"new"})));  // also as root, who could write it
    EXPECT_EQ(Read_file(path), "old");
    EXPECT_TRUE(Mode_is(path, 0444));
    EXPECT_NE(Error_log_text().find("read-only"), std::string::npos) << Error_log_text();
    EXPECT_EQ(Entries_in(dir.Path()), 1u);

    // A file of someone else's that we may not write, as an ordinary user.
    const std::string theirs = dir.Write("theirs.txt", "old");
    ::chmod(theirs.c_str(), 0644);
    Hand_over_tree(dir.Path());
    // Comes after the handover of the whole tree, which would otherwise undo it. Renaming over a
    // file needs write permission on the folder and not on the file, so Save has to respect the
    // file's own permission by itself.
    if (geteuid() == 0) ::chown(theirs.c_str(), 0, 0);
    // The body reports through its result: an empty string is a pass, other text says what went
    // wrong.
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        if (Text_file(theirs)->Save(Array_of({"new"}))) return "saved over a file it may not write";
        return Read_file(theirs) == "old" ? "" : "the file changed";
    });
}

TEST(TextFile, SaveKeepsHardLinksOnlyWhenAsked) {
    Temp_dir dir;
    const std::string path = dir.Write("a.txt", "old");
    const std::string other = dir / "b.txt";
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    auto f = Text_file(path);
    f->line_separator = "\n";
    EXPECT_TRUE(f->Save(Array_of({"parted"})));
    EXPECT_EQ(Read_file(path), "parted");
    EXPECT_EQ(Read_file(other), "old");  // a replacement parts the link

    ::unlink(other.c_str());
    // The first save left b.txt as a separate file, and link fails on a name that exists, hence
    // the unlink before it. From here both names lead to one file again.
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    f->keep_hard_links = true;
    EXPECT_TRUE(f->Save(Array_of({"shared"})));
    // Read through the other name, so the new text shows only if Save wrote into the shared file
    // instead of replacing it.
    EXPECT_EQ(Read_file(other), "shared");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
}

TEST(TextFile, SaveThroughADanglingLinkMakesItsTarget) {
    Temp_dir dir;
    const std::string link = dir / "link.txt";
    // A relative target is resolved from the link's own folder, not from the working directory, so
    // the new file must appear beside the link.
    ASSERT_EQ(::symlink("target.txt", link.c_str()), 0);
    EXPECT_TRUE(Text_file(link)->Save(Array_of({"made"})));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Read_file(dir / "target.txt"), "made");
}

TEST(TextFile, SaveAsRootKeepsAUsersOwnership) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    Temp_dir dir;
    const std::string path = dir.Write("users.txt", "old");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ::chmod(path.c_str(), 0640);
    EXPECT_TRUE(Text_file(path)->Save(Array_of({"new"})));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A file newly made by root would normally belong to root, so a replacement must be given the
    // old owner and group as well as the old mode.
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Read_file(path), "new");
}

// A user's document in a folder that user can't write: a replacement is
// impossible; the direct write is taken only when the caller allows it.
TEST(TextFile, SaveInAReadOnlyFolderWritesInPlaceOnlyWhenAllowed) {
    Temp_dir dir;
    const std::string folder = dir / "locked";
    const std::string path = dir.Write("locked/doc.txt", "old");
    ::chmod(path.c_str(), 0666);
    Hand_over_tree(dir.Path());
    // Root ends up owning both: mode 0666 lets the ordinary user change the file's bytes, while
    // the folder's 0755 stops that user from creating or renaming entries in it.
    if (geteuid() == 0) {
        ::chown(folder.c_str(), 0, 0);
        ::chown(path.c_str(), 0, 0);
    }
    ::chmod(folder.c_str(), 0755);
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        auto f = Text_file(path);
        if (f->Save(Array_of({"new"}))) return "replaced a file in a folder it may not write";
        if (Read_file(path) != "old") return "the refused save changed the file";
        // Only this flag changes between the two saves, so the second one's success is due to it.
        f->direct_write_fallback = true;
        if (!f->Save(Array_of({"new"}))) return "the direct write failed: " + Error_log_text();
        return Read_file(path) == "new" ? "" : "the direct write wrote " + Read_file(path);
    });
}

// Every write, sync and rename of a save made to fail, and the process ended
// at each of them: the old file is whole every time.
TEST(TextFile, SaveFaultTableLeavesTheOldFileWhole) {
    Temp_dir dir;
    const std::string old_bytes = "old line 1\r\nold line 2";
    Lines many;
    // The number makes each line different, so a lost, repeated or cut-off part would show in the
    // comparison.
    for (int i = 0; i < 2000; ++i) many.push_back("a new line of text " + std::to_string(i));
    using kx_os::Call;
    struct Row {
        Call call;
        int nth;
        int err;
    } rows[] = {{Call::Write, 1, EIO}, {Call::Write, 1, ENOSPC}, {Call::Fsync, 1, EIO},
                {Call::Fsync, 1, ENOSPC}, {Call::Rename, 1, EIO}, {Call::Rename, 1, ENOSPC}};
    for (const Row& r : rows) {
        const std::string path = dir.Write("keep.txt", old_bytes);
        kx_os::Fault_plan_set({{r.call, r.nth, r.err, kx_os::Fault::Fail, false}});
        // The result is kept and checked later, so the plan is cleared before the reads and checks
        // below make system calls of their own.
        const bool saved = Text_file(path)->Save(Array_of(many));
        kx_os::Fault_plan_clear();
        EXPECT_FALSE(saved) << kx_os::Call_name(r.call) << " " << r.err;
        EXPECT_EQ(Read_file(path), old_bytes) << kx_os::Call_name(r.call) << " " << r.err;
        EXPECT_EQ(Entries_in(dir.Path()), 1u) << "a temporary file was left behind";
    }
    // Ended at each call of these kinds that a save makes.
    for (Call call : {Call::Open, Call::Write, Call::Fsync, Call::Close, Call::Rename, Call::Chmod}) {
        // A save may make fewer than three calls of a kind; the child then finishes its save, and
        // the new content is the right outcome.
        for (int nth = 1; nth <= 3; ++nth) {
            const std::string path = dir.Write("keep.txt", old_bytes);
            // The fault ends the process that meets it, so plan and save both run in a child, and
            // the parent goes on to inspect the file.
            const int code = Run_in_child([&] {
                kx_os::Fault_plan_set({{call, nth, 0, kx_os::Fault::Exit, false}});
                Text_file(path)->Save(Array_of(many));
            });
            // Ended before the rename: the old file; after it: the new one, whole.
            DynAStr back;
            C_Text_file::Read_all_lines(path, back);
            const bool old_whole = Read_file(path) == old_bytes;
            // Either whole version passes, but a mixture or a shortened file matches neither.
            // Entries are not counted here, because a process ended midway can't remove its
            // temporary file.
            EXPECT_TRUE(old_whole || Lines_of(back) == many)
                << "ended at " << kx_os::Call_name(call) << " " << nth << " (exit " << code << ")";
        }
    }
}
