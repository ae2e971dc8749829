// The archive listing preview: the listing parser on the archivers' output
// shapes, and the real archivers on archives the tests make.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/files/fs_helpers.h"
#include "base/system/process.h"
#include "base/system/sysinfo.h"
#include "gui/screen.h"
#include "preview/archivers.h"
#include "preview/preview.h"
#include "tests/common/fault_plan.h"
#include "tests/common/run_program.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

#include "tests/preview/audio/archive_host.h"

// Checks archive listings at three levels: the parser on fixed output texts, the command lines
// built for each archive type, and the whole preview running archivers on archives made in a
// temporary folder. The preview tests go through the fixture's List, which paints again and again
// until the preview is no longer busy, and the host's choice and program maps steer which archiver
// is used. Tests that need zip, unzip or 7z skip, or log and go on, where those are not installed.
// Environment variables belong to the whole process, so the tests that change PATH or TMPDIR put
// them back.
KX_DEFINE(Archive_test_host)

namespace {

using Lines = std::vector<std::string>;

DynAStr To_lines(const std::string& text) { return Listing_lines(text); }

// Turns the parsed listing into plain strings, so a test can compare the entire result, order
// included. The success flag is written only when the caller passes a place for it.
Lines Parse(const std::string& text, Listing_style style, bool rar, bool* ok = nullptr) {
    DynAStr listing;
    const bool parsed = Archive_listing_parse(To_lines(text), style, rar, listing);
    if (ok) *ok = parsed;
    Lines out;
    for (const Str& s : listing) out.push_back(s.Text());
    return out;
}

}  // namespace

// Each sample is given with the style and rar flag that select how it is read; the same 7-Zip text
// is read in two styles to show the difference.
TEST(Archive_listing, Output_shapes_give_the_top_level_folders_first) {
    const std::string unzip =
        "Archive:  /tmp/x.zip\n"
        "  Length      Date    Time    Name\n"
        "---------  ---------- -----   ----\n"
        "        0  2024-01-01 00:00   docs/\n"
        "        5  2024-01-01 00:00   docs/a.txt\n"
        "        5  2024-01-01 00:00   docs/deep/b.txt\n"
        "        5  2024-01-01 00:00   zeta.txt\n"
        "        5  2024-01-01 00:00    lead.txt\n"
        "        5  2024-01-01 00:00   !bang.txt\n"
        "        5  2024-01-01 00:00   odd>name.txt\n"
        "        5  2024-01-01 00:00   Alpha.txt\n"
        "---------                     -------\n"
        "       30                     8 files\n";
    // The three docs lines fold into one "docs/", and the total below the second row of dashes
    // adds nothing. The extra blank before lead.txt is gone, only "name.txt" is left of
    // "odd>name.txt", and "!bang.txt" sorts ahead even of the folder.
    EXPECT_EQ(Parse(unzip, Listing_style::table, false),
              (Lines{"!bang.txt", "docs/", "Alpha.txt", "lead.txt", "name.txt", "zeta.txt"}));
    // The folder "empty" has no members, so its D attribute is the only sign that it is a folder;
    // "music" could also be told from music/song.mp3.
    const std::string seven =
        "7-Zip [64] 16.02\n\n--\nPath = /tmp/x.7z\nType = 7z\n\n"
        "   Date      Time    Attr         Size   Compressed  Name\n"
        "------------------- ----- ------------ ------------  ------------------------\n"
        "2024-01-01 00:00:00 D....            0            0  music\n"
        "2024-01-01 00:00:00 D....            0            0  empty\n"
        "2024-01-01 00:00:00 ....A            5            5  music/song.mp3\n"
        "2024-01-01 00:00:00 ....A            5            5  readme\n"
        "------------------- ----- ------------ ------------  ------------------------\n";
    // Listed from a 7z by 7-Zip, folders are known by their attribute too.
    EXPECT_EQ(Parse(seven, Listing_style::seven_zip, false), (Lines{"empty/", "music/", "readme"}));
    // Read as a plain table, a folder's own entry without "/" shows plain beside the folder its members make.
    EXPECT_EQ(Parse(seven, Listing_style::table, false), (Lines{"music/", "empty", "music", "readme"}));
    // The folder's own line has no "/" at its end. With the rar flag set it is merged into
    // "pics/", where the plain table reading above kept both.
    const std::string unrar =
        "UNRAR 6.21 freeware      Copyright (c) 1993-2023 Alexander Roshal\n\n"
        "Archive: /tmp/x.rar\nDetails: RAR 4\n\n"
        " Attributes      Size     Date    Time   Name\n"
        "----------- ---------  ---------- -----  ----\n"
        " ...D...            0  2024-01-01 00:00  pics\n"
        " ..A....            5  2024-01-01 00:00  pics/cat.png\n"
        " ..A....            7  2024-01-01 00:00  notes with blanks.txt\n"
        "----------- ---------  ---------- -----  ----\n";
    EXPECT_EQ(Parse(unrar, Listing_style::table, true), (Lines{"pics/", "notes with blanks.txt"}));
    // This shape has one heading line and no rows of dashes, and its folders end in "/".
    const std::string lsar = "/tmp/x.rar: RAR\npics/\npics/cat.png\nnotes.txt\n";
    EXPECT_EQ(Parse(lsar, Listing_style::lsar, true), (Lines{"pics/", "notes.txt"}));
}

TEST(Archive_listing, No_separator_fails_and_a_separator_alone_gives_one_empty_line) {
    // Starts as true, so the false expected below must have been written by the parser.
    bool ok = true;
    // An error message has no row of dashes, and that is how a failed run is told from an archive
    // with nothing in it.
    EXPECT_TRUE(Parse("unzip:  cannot find or open x.zip\n", Listing_style::table, false, &ok).empty());
    EXPECT_FALSE(ok);
    // Dashes with nothing between them count as a successful listing, and the result is one empty
    // entry, not an empty list.
    EXPECT_EQ(Parse("Name\n-----\n-----\n", Listing_style::table, false, &ok), (Lines{""}));
    EXPECT_TRUE(ok);
    // tar's own listing: members by line, collapsed; nothing at all fails.
    EXPECT_EQ(Parse("z.txt\na/\na/b\n", Listing_style::tar, false, &ok), (Lines{"a/", "z.txt"}));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(Parse("", Listing_style::tar, false, &ok).empty());
    EXPECT_FALSE(ok);
}

TEST(Archive_listing, List_commands_are_argument_vectors_by_type_and_choice) {
    struct Case {
        const char* archive;
        const char* choice;
        std::string want;  // program, then the arguments joined by "|"
    } cases[] = {
        {"/a/x.zip", "", "unzip|-l|/a/x.zip"},
        {"/a/x.ZIP", "path", "/opt/uz|-l|/a/x.ZIP"},
        {"/a/x.zip", "7z", "/opt/7z|l|-y|-p|-spd|--|/a/x.zip"},
        {"/a/x.7z", "default", "7z|l|-y|-p|-spd|--|/a/x.7z"},
        {"/a/x.tar", "", "tar|-tf|/a/x.tar"},
        {"/a/x.tar.gz", "", "tar|-tzf|/a/x.tar.gz"},
        {"/a/x.bz2", "", "tar|-tjf|/a/x.bz2"},
        {"/a/x.tar", "7z", "/opt/7z|l|-spd|--|/a/x.tar"},
        {"/a/-x $(touch PWNED).zip", "", "unzip|-l|/a/-x $(touch PWNED).zip"},
        {"/a[1]/*[?]\\.zip", "", "unzip|-l|/a[1]/[*][[][?]][\\\\].zip"},
    };
    // Answers a different path for each type, so the result shows whether the set program or the
    // bare default name was used: "unzip" for an empty choice, "/opt/uz" for "path".
    auto programs = [](void*, const Str& type) {
        return Str(type == "zip" ? "/opt/uz" : type == "7z" ? "/opt/7z" : "/opt/rar");
    };
    for (const Case& c : cases) {
        const Archiver_command cmd = Archiver_list_command(Str(c.archive), Str(c.choice), programs, nullptr);
        // Joining with "|" makes the argument borders visible; a name split at a blank would show
        // an additional "|".
        std::string got = cmd.program.Text();
        for (const Str& a : cmd.args) got += "|" + a.Text();
        EXPECT_EQ(got, c.want) << c.archive << " " << c.choice;
    }
}

// unrar would read "*" or "?" in the archive's own name as a pattern: such a
// name goes to lsar (listing) or unar (extracting), an ordinary one to unrar.
TEST(Archive_listing, A_rar_name_with_a_pattern_character_never_reaches_unrar) {
    class Temp_dir bin;
    for (const char* p : {"unrar", "lsar", "unar"}) {
        // The stubs are never run: the test reads only the program name in the finished command,
        // so they just have to be found.
        bin.Write(p, "#!/bin/sh\n");
        // Sets the execute bits, without which a file on the PATH doesn't count as a program.
        chmod((bin.Path() + "/" + p).c_str(), 0755);
    }
    const char* old = getenv("PATH");
    // The value is copied because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string saved = old ? old : "";
    // With only the stub folder on the PATH, the outcome doesn't depend on which archivers the
    // machine has.
    setenv("PATH", bin.Path().c_str(), 1);
    auto programs = [](void*, const Str&) { return Str(); };
    auto list = [&](const char* a) {
        return Archiver_list_command(Str(a), Str(""), programs, nullptr).program.Text();
    };
    auto extract = [&](const char* a) {
        return Archiver_extract_command(Str("unrar"), Str(a), Str("/t")).program.Text();
    };
    EXPECT_EQ(list("/a/x.rar"), "unrar");
    EXPECT_EQ(list("/a/*.rar"), "lsar");
    EXPECT_EQ(list("/a/x?.rar"), "lsar");
    EXPECT_EQ(extract("/a/x.rar"), "unrar");
    // The extracting command carries the full path of unar, while the listing commands above carry
    // bare names.
    EXPECT_EQ(extract("/a/*.rar"), bin.Path() + "/unar");
    // Reached even when a check above fails, since EXPECT carries on where ASSERT would leave the
    // test with the PATH still changed.
    setenv("PATH", saved.c_str(), 1);
}

// Gives each test a fresh folder, screen and host, so settings made in one test don't reach the
// next. Members are built in the order they stand: folder needs dir, and host needs screen.
class Archives : public ::testing::Test {
protected:
    class Temp_dir dir;
    // Ends in "/", so tests append a file name directly.
    std::string folder = dir.Path() + "/";
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Archive_test_host> host = Make<Archive_test_host>(screen);

    void TearDown() override {
        // The host was made on the screen, so it goes first, while the screen still exists.
        Ref_dispose_now(host);
        Ref_dispose_now(screen);
    }
    // A tree to pack: docs/a.txt, docs/deep/b.txt, top.txt.
    std::string Tree() {
        // Has a file at the top, one in a folder and one in a nested folder, so a correct top
        // level is exactly "docs/" and "top.txt". The returned path has no "/" at its end.
        dir.Write("tree/docs/a.txt", "alpha");
        dir.Write("tree/docs/deep/b.txt", "beta");
        dir.Write("tree/top.txt", "top");
        return folder + "tree";
    }
    // Paints (without a canvas) until the listing is read; answers the entries.
    Lines List(const std::string& archive, Ref<C_Preview_zip>* keep = nullptr) {
        Ref<C_Preview_zip> z = Make<C_Preview_zip>();
        // The preview gets its archiver settings from its owner, so choice and program must be set
        // on the host before List is called.
        z->Owner = Ref_cast<C_Form>(host);
        z->Path = Str(archive);
        // Busy drops after a failure as well as after a success. An empty result alone therefore
        // doesn't tell the two apart; callers check Failed for that.
        kx_test::Wait_until([&] {
            z->Paint(Ref<C_Canvas>(), Rect_make(0, 0, 300, 200));
            return !z->Busy;
        });
        Lines out;
        for (const Str& s : z->Listing) out.push_back(s.Text());
        // Hands out the finished preview for tests that look at its state, such as Failed or
        // Process, after the listing.
        if (keep) *keep = z;
        return out;
    }
};

TEST_F(Archives, Real_archivers_list_the_top_level) {
    const std::string tree = Tree();
    const Lines want{"docs/", "top.txt"};
    if (Have("zip") && Have("unzip")) {
        ASSERT_EQ(Run_in(tree, {"zip", "-qr", folder + "x.zip", "."}), 0);
        EXPECT_EQ(List(folder + "x.zip"), want);
    } else {
        GTEST_LOG_(INFO) << "zip or unzip is not installed: zip listings not tried";
    }
    // tar has no check for being installed: without it this test fails where the others log. The
    // members are named one by one, which keeps a "./" from being put in front of them.
    ASSERT_EQ(Run_in(tree, {"tar", "-cf", folder + "x.tar", "docs", "top.txt"}), 0);
    ASSERT_EQ(Run_in(tree, {"tar", "-czf", folder + "x.tar.gz", "docs", "top.txt"}), 0);
    // A plain .bz2 name is listed with tar -tjf, so the file must hold a tar packed with bzip2,
    // not a single packed file.
    ASSERT_EQ(Run_in(tree, {"tar", "-cjf", folder + "x.bz2", "docs", "top.txt"}), 0);
    for (const char* t : {"x.tar", "x.tar.gz", "x.bz2"}) EXPECT_EQ(List(folder + t), want) << t;
    if (Have("7z")) {
        ASSERT_EQ(Run_in(tree, {"7z", "a", "-bd", folder + "x.7z", "docs", "top.txt"}), 0);
        EXPECT_EQ(List(folder + "x.7z"), want);
        // Tar through 7-Zip is a table with folder attributes.
        host->choice["tar"] = "7z";
        EXPECT_EQ(List(folder + "x.tar"), want);
        // Goes back to the default archiver for any listing added after this block.
        host->choice.clear();
    } else {
        GTEST_LOG_(INFO) << "7z is not installed: 7z listings not tried";
    }
}

TEST_F(Archives, Hostile_archive_names_list_and_run_nothing) {
    if (!Have("zip") || !Have("unzip")) GTEST_SKIP() << "zip or unzip is not installed";
    const std::string tree = Tree();
    // One archive is copied under every name, so the wanted listing stays the same and only the
    // name varies.
    ASSERT_EQ(Run_in(tree, {"zip", "-qr", folder + "plain.zip", "."}), 0);
    // Covers quotes, a command separator, both forms of command substitution, a line break and a
    // leading dash.
    for (const char* name : {"say \"hi\".zip", "a;b.zip", "$(touch PWNED).zip", "`touch PWNED`.zip", "new\nline.zip",
                             "-x.zip"}) {
        std::filesystem::copy_file(folder + "plain.zip", folder + name);
        EXPECT_EQ(List(folder + name), (Lines{"docs/", "top.txt"})) << name;
    }
    // A shell that expanded one of these names would run touch; its file is looked for in the two
    // folders the test uses.
    EXPECT_FALSE(Entry_exists(folder + "PWNED"));
    EXPECT_FALSE(Entry_exists(tree + "/PWNED"));
}

// Names an archiver could read as patterns: beside plain.zip and each
// other, every preview lists its own archive only.
TEST_F(Archives, Pattern_characters_in_names_match_only_that_archive) {
    if (!Have("zip") || !Have("unzip")) GTEST_SKIP() << "zip or unzip is not installed";
    // Read as patterns, "[p]lain.zip" matches plain.zip, "q?.zip" matches qx.zip and "*.zip"
    // matches all of them, so each has a wrong archive to hit.
    const std::vector<std::string> names = {"plain.zip", "[p]lain.zip", "*.zip", "q?.zip", "qx.zip", "back\\slash.zip"};
    auto member = [](size_t i) { return "m" + std::to_string(i) + ".txt"; };
    for (size_t i = 0; i < names.size(); ++i) {
        // Every archive holds one member named after its index, m0.txt for plain.zip and m1.txt
        // for "[p]lain.zip", so reading the wrong archive shows in the listing.
        dir.Write("members/" + member(i), "x");
        ASSERT_EQ(Run_in(folder + "members", {"zip", "-q", folder + names[i], member(i)}), 0);
    }
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(List(folder + names[i]), Lines{member(i)}) << names[i];
    // The unzip half is complete by now, so without 7z the test ends as passed, not as skipped.
    if (!Have("7z")) return;
    host->choice["zip"] = "7z";
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(List(folder + names[i]), Lines{member(i)}) << "7z " << names[i];
    host->choice.clear();
}

TEST_F(Archives, A_missing_program_fails_with_its_name) {
    // The archive exists, so the failure comes from the program; with a path that leads nowhere
    // the content is never read.
    dir.Write("x.zip", "PK");
    host->choice["zip"] = "7z";
    host->program["7z"] = "/nowhere/7z";
    Ref<C_Preview_zip> z;
    EXPECT_TRUE(List(folder + "x.zip", &z).empty());
    EXPECT_TRUE(z->Failed);
    EXPECT_EQ(z->Missing_program.Text(), "/nowhere/7z");
    // A click on the link opens the setup; one outside it does nothing.
    Ref<C_Bitmap> bitmap = C_Bitmap::Create_sized(300, 200, 32);
    // List painted without a canvas. This paint has one, and the link's rectangle is read only
    // after it.
    z->Paint(bitmap->Canvas(), Rect_make(0, 0, 300, 200));
    const St_rect link = z->Link_rect;
    z->Mouse_down(Point_make(link.x + 1, link.y + 1), 1);
    // Five pixels left of the link. The count of 1 below means that the first click was taken and
    // this one was not.
    z->Mouse_down(Point_make(link.x - 5, link.y), 1);
    EXPECT_EQ(host->setups, 1);
}

TEST_F(Archives, An_endless_lister_is_ended_and_fails) {
    // exec puts yes in the place of the shell, so the process the preview ends is the one that
    // writes, with no child left printing. The output never stops and holds no row of dashes.
    const std::string lister = dir.Write("lister", "#!/bin/sh\nexec yes 0123456789012345678901234567890123456789\n");
    chmod(lister.c_str(), 0755);
    dir.Write("x.zip", "PK");
    host->choice["zip"] = "path";
    host->program["zip"] = lister;
    Ref<C_Preview_zip> z;
    EXPECT_TRUE(List(folder + "x.zip", &z).empty());
    EXPECT_TRUE(z->Failed);
    // After the failure the preview must have let go of the process as well.
    EXPECT_TRUE(z->Process.Is_null());
}

TEST_F(Archives, A_7z_with_encrypted_headers_fails_instead_of_waiting) {
    if (!Have("7z")) GTEST_SKIP() << "7z is not installed";
    const std::string tree = Tree();
    // -mhe=on encrypts the list of names too, so even listing needs the password. The list
    // command's bare -p gives an empty one, which makes 7z fail instead of asking for input that
    // never comes.
    ASSERT_EQ(Run_in(tree, {"7z", "a", "-bd", "-psecret", "-mhe=on", folder + "locked.7z", "top.txt"}), 0);
    Ref<C_Preview_zip> z;
    EXPECT_TRUE(List(folder + "locked.7z", &z).empty());
    EXPECT_TRUE(z->Failed);
}

TEST_F(Archives, A_fifo_named_like_an_archive_starts_nothing) {
    const std::string fifo = folder + "x.zip";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> writer_opened{false};
    std::thread writer([&] {
        // Opening a FIFO for writing blocks until somebody opens it for reading, so writer_opened
        // turns true only if a reader came.
        const int fd = open(fifo.c_str(), O_WRONLY);
        writer_opened = true;
        if (fd >= 0) close(fd);
    });
    // Every open of the FIFO through the system layer is seen before it is made.
    std::atomic<int> opens{0};
    Fault_plan_scope plan({Count_calls(kx_os::Call::Open, fifo, opens)});
    Ref<C_Preview_zip> z;
    List(fifo, &z);
    EXPECT_TRUE(z->Failed);
    EXPECT_TRUE(z->Process.Is_null());
    // The count covers opens through the system layer; the writer's flag below would also show a
    // reader outside it, such as a started archiver.
    EXPECT_EQ(opens, 0);
    EXPECT_FALSE(writer_opened.load());
    // Releases the writer, which would otherwise block in its open and keep the join from
    // returning. O_NONBLOCK lets this open succeed whether or not the writer is there yet.
    const int r = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    // Closed only after the join: a writer that had not reached its open yet would find no reader
    // and block.
    if (r >= 0) close(r);
}

namespace {

// Works bit by bit, lowest bit first. Empty input gives 0, the value a folder entry gets for its
// data.
uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    // The bytes are taken as unsigned, since a negative char would spread its sign over the upper
    // bits of the sum.
    for (const unsigned char b : bytes) {
        crc ^= b;
        // 0u - (crc & 1u) is all ones when the lowest bit is set and 0 otherwise, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void Put16(std::string& s, uint32_t v) {
    // Low byte first, whatever the machine's own byte order: 0x80E0 is written as E0 80.
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    // Low half first, so 0x12345678 comes out as 78 56 34 12.
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A block: its CRC (low half of the CRC-32 of everything after the CRC field) in front.
std::string Block(const std::string& after_crc) {
    std::string b;
    Put16(b, Crc32(after_crc) & 0xFFFF);
    return b + after_crc;
}

// A RAR 4 member stored (no compression), made on Unix.
std::string Rar4_member(const std::string& name, const std::string& data, bool folder) {
    // Collects the header without its CRC, which Block puts in front once everything else is
    // known.
    std::string h;
    h += '\x74';                                  // FILE_HEAD
    Put16(h, 0x8000 | (folder ? 0x00E0 : 0));     // LONG_BLOCK; E0 = dictionary bits all set: a folder
    // The fixed fields take 32 bytes including the 2 of the CRC that Block adds, so "pics" gives
    // 36. A new field here must be counted in.
    Put16(h, static_cast<uint32_t>(32 + name.size()));  // HEAD_SIZE
    Put32(h, static_cast<uint32_t>(data.size()));  // PACK_SIZE
    Put32(h, static_cast<uint32_t>(data.size()));  // UNP_SIZE
    h += '\x03';                                  // HOST_OS: Unix
    Put32(h, Crc32(data));                        // FILE_CRC
    // DOS dates count years from 1980, so 44 is 2024; the month starts at bit 21 and the day at
    // bit 16.
    Put32(h, (44u << 25) | (1u << 21) | (1u << 16));  // FTIME: DOS date 2024-01-01 00:00
    h += '\x14';                                  // UNP_VER 2.0
    h += '\x30';                                  // METHOD: store
    Put16(h, static_cast<uint32_t>(name.size()));  // NAME_SIZE
    // Both modes are octal: 040755 is a directory, 0100644 a regular file.
    Put32(h, folder ? 040755 : 0100644);          // ATTR: the Unix mode
    h += name;
    // The data follows the header and is not part of its CRC; it has its own in FILE_CRC.
    return Block(h) + data;
}

std::string Rar4_archive() {
    // The length is given because the marker ends in a zero byte, which a plain C string would
    // lose.
    std::string a("Rar!\x1A\x07\x00", 7);  // marker block
    std::string main;
    main += '\x73';  // MAIN_HEAD
    Put16(main, 0);
    // The block's size with its CRC: 2 + 1 + 2 + 2, then 2 and 4 reserved bytes, make 13.
    Put16(main, 13);
    Put16(main, 0);  // reserved
    Put32(main, 0);
    a += Block(main);
    a += Rar4_member("pics", "", true);
    a += Rar4_member("pics/cat.txt", "meow", false);
    a += Rar4_member("notes with blanks.txt", "written by hand", false);
    std::string end;
    end += '\x7B';  // ENDARC_HEAD
    Put16(end, 0x4000);
    // No fields follow, so the size is just CRC, type, flags and size: 2 + 1 + 2 + 2 = 7.
    Put16(end, 7);
    return a + Block(end);
}

}  // namespace

TEST_F(Archives, A_stored_rar4_archive_lists_through_lsar_or_unrar) {
    dir.Write("hand.rar", Rar4_archive());
    const Lines want{"pics/", "notes with blanks.txt"};
    if (Have("lsar")) {
        // lsar is the fallback only where unrar is missing: a PATH without it.
        const std::string bin = folder + "bin";
        std::filesystem::create_directories(bin);
        // lsar must be looked up before the PATH is replaced below; afterwards it would be found
        // only through this link.
        std::filesystem::create_symlink(Program_find("lsar").Text(), bin + "/lsar");
        const char* old = getenv("PATH");
        const std::string saved = old ? old : "";
        setenv("PATH", bin.c_str(), 1);
        Ref<C_Preview_zip> z;
        const Lines got = List(folder + "hand.rar", &z);
        // Put back before the checks, so the rest of the test sees the normal PATH whatever they
        // find.
        setenv("PATH", saved.c_str(), 1);
        EXPECT_EQ(got, want);
        // Both programs give the same entries, so the style is what proves that lsar did the
        // listing.
        EXPECT_EQ(z->Output_style, static_cast<uint8_t>(Listing_style::lsar));
    } else {
        GTEST_LOG_(INFO) << "lsar is not installed: the rar listing through it not tried";
    }
    if (Have("unrar"))
        EXPECT_EQ(List(folder + "hand.rar"), want);
    else
        GTEST_LOG_(INFO) << "unrar is not installed: the rar listing through it not tried";
}

// The archiver's output goes to the private temporary folder: a TMPDIR with
// blanks in it changes nothing. A fresh process, since that folder is made once.
TEST_F(Archives, A_temporary_folder_with_blanks_works) {
    if (!Have("zip") || !Have("unzip")) GTEST_SKIP() << "zip or unzip is not installed";
    ASSERT_EQ(Run_in(Tree(), {"zip", "-qr", folder + "x.zip", "."}), 0);
    // Two blanks in a row: a command line split and joined again would keep only one.
    const std::string tmp = folder + "temp with  blanks";
    std::filesystem::create_directories(tmp);
    const char* old = getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    // In this style the child starts the test program anew and runs this test from its beginning,
    // so the private folder is first made there, under the changed TMPDIR. A plain fork would
    // inherit a folder made by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 only if the private folder lies under the new
    // TMPDIR and the listing is right.
    EXPECT_EXIT(
        {
            const bool in_tmp = Private_temp_dir().Text().rfind(tmp, 0) == 0;
            std::exit(in_tmp && List(folder + "x.zip") == Lines{"docs/", "top.txt"} ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // A variable that was not set before is removed, since an empty TMPDIR is not the same as
    // none.
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// On a mount that may block the file's kind is looked at too, by a job: the
// paint doesn't wait for the mount, an archive there lists, and a folder
// named like an archive goes to no archiver.
TEST_F(Archives, On_a_slow_mount_the_kind_is_looked_at_by_a_job) {
    const std::string tree = Tree();
    class Temp_dir backing;
    // The archive is made in the backing folder, not through the mount.
    ASSERT_EQ(Run_in(tree, {"tar", "-cf", backing / "x.tar", "docs", "top.txt"}), 0);
    ASSERT_EQ(mkdir((backing / "folder.zip").c_str(), 0700), 0);
    Slow_mount mount(backing.Path());
    if (!mount.Available()) GTEST_SKIP() << mount.Why_not();

    Ref<C_Preview_zip> z = Make<C_Preview_zip>();
    z->Owner = Ref_cast<C_Form>(host);
    z->Path = Str(mount.Path() + "/x.tar");
    // The wait is set right before the paint, and the calls are counted from here, so only the
    // paint can raise the number.
    mount.Set_wait(3000);
    const int calls = mount.Calls_from();
    z->Paint(Ref<C_Canvas>(), Rect_make(0, 0, 300, 200));
    EXPECT_EQ(mount.Calls_from(), calls) << "the paint waited for the mount";
    // An unchanged count could also mean that nothing was begun; Busy shows that the work is under
    // way.
    EXPECT_TRUE(z->Busy);
    // With the wait gone, List can run a preview of its own on the same archive to its end.
    mount.Set_wait(0);
    EXPECT_EQ(List(mount.Path() + "/x.tar"), (Lines{"docs/", "top.txt"}));

    const std::string ran = folder + "lister_ran";
    // Leaves a file behind if it is ever run, which is how the last check knows that no archiver
    // was started for the folder.
    const std::string lister = dir.Write("lister", "#!/bin/sh\ntouch '" + ran + "'\n");
    chmod(lister.c_str(), 0755);
    host->choice["zip"] = "path";
    host->program["zip"] = lister;
    Ref<C_Preview_zip> f;
    EXPECT_TRUE(List(mount.Path() + "/folder.zip", &f).empty());
    EXPECT_TRUE(f->Failed);
    EXPECT_FALSE(Entry_exists(ran));
    // This preview was painted once and never waited for, so it is ended here explicitly.
    Ref_dispose_now(z);
}
