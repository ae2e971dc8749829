// The descriptions collector and the ".hidden" list on disk: what lines a
// subfolder gets, that existing bytes stay, and "nothing lost" when the
// process dies, the disk is full or the old file can't be read.
#include "base/files/descriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/text/text.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"

namespace fileops_descriptions_tests {

Descriptions_outcome Collect(const Temp_dir& dir, const std::vector<std::string>& names, const std::string& lang = "EN") {
    return Collect_descriptions_in(dir.Path() + "/", names, lang, nullptr);
}

// A folder with two described subfolders and one without material.
void Make_trips(const Temp_dir& dir) {
    // Material is matched on the first ten characters of the names.
    dir.Write("Holiday Rome 2020/Holiday Rome notes.txt", "Rome in May\r\n  hot days  \n\n\tnight\n");
    dir.Write("Holiday Rome 2020/Holiday Rome thumb.jpg", "t");
    dir.Write("Holiday Rome 2020/Holiday Rome view.jpg", "p");
    dir.Write("Holiday Rome 2020/Holiday.jpg", "not it");
    dir.Write("Alps/alps.jpg", "a");
    dir.Write("Empty/other.txt", "x");
}

TEST(Descriptions, Subfolders_get_their_lines_once) {
    Temp_dir dir;
    Make_trips(dir);
    const Descriptions_outcome first = Collect(dir, {"Holiday Rome 2020", "Alps", "Empty"});
    EXPECT_FALSE(first.error.Failed()) << first.error.Text();
    EXPECT_EQ(first.described, 2);
    const std::string expected =
        "\n\"Holiday Rome 2020\" = Rome in May\n hot days\n night\n"
        "\t\tHoliday Rome 2020/Holiday Rome view.jpg\n"  // the thumbnail gives way
        "\nAlps = \n\t\tAlps/alps.jpg\n";
    EXPECT_EQ(Read_file(dir / "descript.ion"), expected);
    // Collected again: the keys are there, nothing is added or rewritten.
    EXPECT_EQ(Collect(dir, {"Holiday Rome 2020", "Alps"}).described, 0);
    EXPECT_EQ(Read_file(dir / "descript.ion"), expected);
    // Nothing found: no file is made.
    Temp_dir bare;
    bare.Write("Empty/x.txt", "x");
    EXPECT_EQ(Collect(bare, {"Empty"}).described, 0);
    EXPECT_FALSE(Entry_exists(bare / "descript.ion"));
}

TEST(Descriptions, Existing_bytes_stay_and_keys_are_read_as_written) {
    Temp_dir dir;
    Make_trips(dir);
    // A Latin-1 line (not UTF-8) and CR LF line ends, without a last line end.
    const std::string old = "caf\xe9.txt Menu du caf\xe9\r\n\"Alps\" old text";
    dir.Write("descript.ion", old);
    EXPECT_EQ(Collect(dir, {"Holiday Rome 2020", "Alps"}).described, 1);
    const std::string now = Read_file(dir / "descript.ion");
    EXPECT_EQ(now.substr(0, old.size() + 2), old + "\r\n");
    EXPECT_NE(now.find("\r\n\"Holiday Rome 2020\" = Rome in May\r\n"), std::string::npos) << now;
    EXPECT_EQ(now.find("Alps = "), std::string::npos);

    DynAStr lines;
    for (const char* l : {"\"a b\" text", "plain text", " x continued", "whole"}) lines.Append(Str(l));
    for (const char* key : {"a b", "plain", "whole"}) EXPECT_TRUE(Descriptions_have_key(key, lines)) << key;
    for (const char* key : {"x", "a", "text"}) EXPECT_FALSE(Descriptions_have_key(key, lines)) << key;
}

// Names a line-based file holds with care: a leading tab or control
// character would read as a continuation line, so the key is quoted; a name
// no line can give back (a line end, a leading quote with a blank) gets no
// lines. Either way a second run adds nothing.
TEST(Descriptions, Every_written_key_reads_back_so_a_second_run_adds_nothing) {
    Temp_dir dir;
    const std::vector<std::string> names = {"\tTab", "\x01ctl", "a\"b", "x y", "new\nline", "\"q y\""};
    for (const std::string& n : names) {
        const std::string trimmed = Str_trim(n).Text();
        dir.Write(n + "/" + trimmed + ".jpg", "p");
    }
    const Descriptions_outcome first = Collect(dir, names);
    EXPECT_FALSE(first.error.Failed()) << first.error.Text();
    EXPECT_EQ(first.described, 4);
    const std::string written = Read_file(dir / "descript.ion");
    EXPECT_NE(written.find("\n\"\tTab\" = \n"), std::string::npos) << written;
    EXPECT_NE(written.find("\n\"\x01ctl\" = \n"), std::string::npos) << written;
    EXPECT_NE(written.find("\na\"b = \n"), std::string::npos) << written;
    EXPECT_EQ(written.find("new\nline"), std::string::npos) << written;
    EXPECT_EQ(written.find("q y"), std::string::npos) << written;
    EXPECT_EQ(Collect(dir, names).described, 0);
    EXPECT_EQ(Read_file(dir / "descript.ion"), written);
}

TEST(Descriptions, A_language_file_is_used_only_when_descript_ion_is_missing) {
    Temp_dir dir;
    Make_trips(dir);
    dir.Write("description.DE", "x Eins\n");
    EXPECT_EQ(Collect(dir, {"Alps"}, "DE").file, dir / "description.DE");
    EXPECT_EQ(Read_file(dir / "description.DE"), "x Eins\n\nAlps = \n\t\tAlps/alps.jpg\n");
    EXPECT_EQ(Collect(dir, {"Alps"}, "EN").file, dir / "descript.ion");
}

// ---- Nothing lost

TEST(Descriptions, A_file_that_cannot_be_read_is_left_alone) {
    Temp_dir dir;
    Make_trips(dir);
    dir.Write("descript.ion", "keep me\n");
    Descriptions_outcome o;
    {
        Fault_plan_scope faults({{kx_os::Call::Read, 1, 5 /* EIO */}});
        o = Collect(dir, {"Alps"});
    }
    EXPECT_TRUE(o.error.Failed());
    EXPECT_EQ(Read_file(dir / "descript.ion"), "keep me\n");
}

TEST(Descriptions, A_full_disk_or_a_dying_process_keeps_the_old_file_or_the_new_one) {
    Temp_dir dir;
    Make_trips(dir);
    const std::string old = std::string(20000, 'o') + "\n";
    dir.Write("descript.ion", old);
    {
        Fault_plan_scope faults({{kx_os::Call::Write, 1, 28 /* ENOSPC */, kx_os::Fault::Fail, true}});
        const Descriptions_outcome o = Collect(dir, {"Alps"});
        EXPECT_EQ(o.error.code, 28);
        EXPECT_EQ(o.described, 1);
    }
    EXPECT_EQ(Read_file(dir / "descript.ion"), old);
    const std::string fresh = old + "\nAlps = \n\t\tAlps/alps.jpg\n";
    for (const kx_os::Fault& f : {kx_os::Fault{kx_os::Call::Write, 1, 0, kx_os::Fault::Exit},
                                  kx_os::Fault{kx_os::Call::Fsync, 1, 0, kx_os::Fault::Exit},
                                  kx_os::Fault{kx_os::Call::Rename, 1, 0, kx_os::Fault::Exit}}) {
        const int code = Run_in_child([&] {
            kx_os::Fault_plan_set({f});
            (void)Collect(dir, {"Alps"});
        });
        EXPECT_NE(code, 0);
        const std::string now = Read_file(dir / "descript.ion");
        EXPECT_TRUE(now == old || now == fresh) << kx_os::Call_name(f.call) << ": " << now.size() << " bytes";
    }
}

TEST(Hidden_list, A_dying_process_or_a_full_disk_never_leaves_a_partial_list) {
    Temp_dir dir;
    dir.Write("a", "x");
    dir.Write("b", "x");
    std::string old;
    for (int i = 0; i < 2000; ++i) old += "name" + std::to_string(i) + "\n";
    dir.Write(".hidden", old);
    {
        Fault_plan_scope faults({{kx_os::Call::Write, 1, 28 /* ENOSPC */, kx_os::Fault::Fail, true}});
        File_set_attributes(Str(dir / "a"), Str("H"));
    }
    EXPECT_EQ(Read_file(dir / ".hidden"), old);
    for (const kx_os::Call c : {kx_os::Call::Write, kx_os::Call::Fsync, kx_os::Call::Rename}) {
        const int code = Run_in_child([&] {
            kx_os::Fault_plan_set({{c, 1, 0, kx_os::Fault::Exit}});
            File_set_attributes(Str(dir / "b"), Str("H"));
        });
        EXPECT_NE(code, 0);
        const std::string now = Read_file(dir / ".hidden");
        EXPECT_TRUE(now == old || now == old + "b\n") << kx_os::Call_name(c) << ": " << now.size() << " bytes";
    }
}

}  // namespace fileops_descriptions_tests
