// The ".kcf" colour-scheme format and the colour dialog's row rules, without
// a window: exact bytes written, what a reader makes of odd lines, and that a
// failed save leaves the old file whole.
#include "content/color_scheme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files/data_file_problems.h"
#include "base/files/files.h"
#include "base/text/text.h"
#include "draw/colors.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"

namespace {

using kx_scheme::Group_row;
using kx_scheme::Scheme;

// Extensions are kept as given, repeats included, so a test can build rows that the writer has to
// tidy.
Group_row Row(uint32_t color, std::initializer_list<const char*> extensions) {
    Group_row r;
    r.color = Color_value(color);
    for (const char* e : extensions) r.extensions.Append(Str(e));
    return r;
}

// Stands in for a file already split into lines, so Parse can be tested without a disk.
DynAStr Lines(std::initializer_list<const char*> lines) {
    DynAStr out;
    for (const char* l : lines) out.Append(Str(l));
    return out;
}

// "color:ext" for each entry, joined by blanks.
std::string Sets_text(const Color_sets_array& sets) {
    std::string out;
    for (const St_color_set__C_Kestrel& e : sets)
        out += (out.empty() ? "" : " ") + kx_scheme::Color_text(e.Color).Text() + ":" + e.Extension.Text();
    return out;
}

std::string Joined(const DynAStr& a) { return Str_join(a, "|").Text(); }

TEST(Color_scheme, The_default_scheme_is_written_as_four_lines_byte_for_byte) {
    Temp_dir dir;
    const std::string path = dir / "s.kcf";
    ASSERT_TRUE(kx_scheme::Write_file(Str(path), Scheme(), {Row(0xFF0000FF, {"exe", "bat"}), Row(0xFFC0C0C0, {})}));
    // CR LF stands between lines and not after the last one. A group without extensions still
    // keeps the blank after its colour.
    EXPECT_EQ(Read_file(path), "[Kestrel colors]\r\nFF5050A0 TRUE <>\r\nFF0000FF exe,bat\r\nFFC0C0C0 ");
}

TEST(Color_scheme, Colours_are_upper_case_hex_without_leading_zeros) {
    struct Case {
        uint32_t color;
        const char* text;
    } const cases[] = {{0x00FF0000u, "FF0000"}, {0, "0"}, {0xFFC0C0C0u, "FFC0C0C0"}, {0x0000000Au, "A"}};
    // Each case runs both ways. 0x0000000A is written as "A", and "FF0000" reads back with a zero
    // top byte.
    for (const Case& c : cases) {
        EXPECT_EQ(kx_scheme::Color_text(Color_value(c.color)).Text(), c.text);
        EXPECT_EQ(static_cast<uint32_t>(kx_scheme::Color_from_text(c.text)), c.color) << c.text;
    }
    // Reading: digits up to the first other character, low 32 bits kept, lower case too.
    EXPECT_EQ(static_cast<uint32_t>(kx_scheme::Color_from_text("ff00zz")), 0xFF00u);
    // Nine digits are one too many for 32 bits, so the leading 1 falls out.
    EXPECT_EQ(static_cast<uint32_t>(kx_scheme::Color_from_text("123456789")), 0x23456789u);
    // No digit stands before the "x", which leaves 0.
    EXPECT_EQ(kx_scheme::Color_from_text("x12"), 0);
}

TEST(Color_scheme, The_writer_adds_font_and_bold_lines_only_when_set_and_writes_each_extension_once) {
    Scheme s;
    s.dir_color = Color_value(0xFF112233);
    s.dir_bold = false;
    s.dir_text = "<DIR>";
    s.font = "DejaVu Sans";
    s.all_bold = true;
    // The second "a" is dropped within its row, and "b" is dropped from the green row because the
    // first row has written it. The row without extensions still gets its line.
    const DynAStr lines = kx_scheme::Format(
        s, {Row(0xFF0000FF, {"a", "b", "a"}), Row(0xFF00FF00, {"b", "c"}), Row(0xFF0000FF, {}), Row(0xFF0000FF, {"d"})});
    EXPECT_EQ(Joined(lines),
              "[Kestrel colors]|FF112233 FALSE <DIR>|All font=DejaVu Sans|All bold=TRUE|FF0000FF a,b|FF00FF00 c|"
              "FF0000FF |FF0000FF d");
    // Two rows of one colour come back as one group, in file order.
    Scheme back;
    ASSERT_TRUE(kx_scheme::Parse(lines, back));
    // The line "FF0000FF " has no extensions and so adds no entry; four entries come back from
    // four groups.
    EXPECT_EQ(Sets_text(back.sets), "FF0000FF:a FF0000FF:b FF00FF00:c FF0000FF:d");
    // Grouping goes by colour, not by line: "d" joins "a" and "b" although the green group stands
    // between them.
    ASSERT_EQ(kx_scheme::Rows_from_sets(back.sets).size(), 2u);
    EXPECT_EQ(Joined(kx_scheme::Rows_from_sets(back.sets)[0].extensions), "a|b|d");
    EXPECT_EQ(back.font.Text(), "DejaVu Sans");
    EXPECT_TRUE(back.all_bold);
    EXPECT_FALSE(back.dir_bold);
    EXPECT_EQ(back.dir_text.Text(), "<DIR>");
}

TEST(Color_scheme, The_reader_takes_odd_lines_as_they_stand) {
    Scheme s;
    // The second line is the folder's by its place. "E1,e2" has no blank, so the whole line serves
    // as colour and as list: the hex digits stop at the comma and give E1, and the pieces are "E1"
    // and "e2".
    ASSERT_TRUE(kx_scheme::Parse(Lines({"[Kestrel colors]", "FF0000 false <DIR> more text", "All font= Mono",
                                        "FF0000FF a,,b", "FF00FF00 c, d", "E1,e2", "FF0000FF "}),
                                 s));
    EXPECT_EQ(static_cast<uint32_t>(s.dir_color), 0x00FF0000u);
    EXPECT_FALSE(s.dir_bold);
    // The folder text ends at the next blank, so "more text" is lost.
    EXPECT_EQ(s.dir_text.Text(), "<DIR>");
    // The font is all that follows the equals sign, its leading blank included.
    EXPECT_EQ(s.font.Text(), " Mono");
    // Empty pieces and leading blanks stay; a line without a blank is a list of its own.
    EXPECT_EQ(Sets_text(s.sets), "FF0000FF:a FF0000FF: FF0000FF:b FF00FF00:c FF00FF00: d E1:E1 E1:e2");

    // Only the word "false" turns bold off, in either case and with blanks around it; "0" and an
    // empty value count as on.
    struct Bold_case {
        const char* line;
        bool on;
    } const bold[] = {{"All bold=false", false}, {"All bold= FALSE ", false}, {"All bold=0", true},
                      {"All bold=TRUE", true},   {"All bold=", true}};
    for (const Bold_case& c : bold) {
        Scheme b;
        // The folder line has to be there, or the bold line would be taken for it.
        ASSERT_TRUE(kx_scheme::Parse(Lines({"[Kestrel colors]", "0 TRUE x", c.line}), b));
        EXPECT_EQ(b.all_bold, c.on) << c.line;
    }
}

TEST(Color_scheme, A_file_without_the_exact_header_changes_nothing) {
    Scheme s;
    s.dir_text = "kept";
    // A trailing blank, a small letter and an empty line are each enough to refuse the file,
    // although the lines after them are well formed.
    for (const char* header : {"[Kestrel colors] ", "[kestrel colors]", ""})
        EXPECT_FALSE(kx_scheme::Parse(Lines({header, "0 TRUE x", "FF a"}), s)) << header;
    EXPECT_FALSE(kx_scheme::Parse(DynAStr(), s));
    // The refused calls must not have touched the scheme, neither its text nor its groups.
    EXPECT_EQ(s.dir_text.Text(), "kept");
    EXPECT_EQ(s.sets.Count(), 0);
    EXPECT_FALSE(kx_scheme::Read_file(Str(Temp_dir() / "missing.kcf"), s));
    // The header alone: folder colour 0, bold on, empty text, no groups.
    ASSERT_TRUE(kx_scheme::Parse(Lines({"[Kestrel colors]"}), s));
    EXPECT_EQ(s.dir_color, 0);
    EXPECT_TRUE(s.dir_bold);
    // A file that is accepted does replace the earlier state: "kept" is gone.
    EXPECT_EQ(s.dir_text.Text(), "");
}

// A scheme that is damaged or can't be read: the built-in colours stay, the
// user is told once naming the file, and the file is left as it is.
TEST(Color_scheme, A_damaged_or_unreadable_file_is_told_and_kept) {
    Temp_dir dir;
    const std::string damaged = dir.Write("damaged.kcf", "[Not the colours]\r\nFF a\r\n");
    const std::string unreadable = dir / "unreadable.kcf";
    ASSERT_TRUE(kx_scheme::Write_file(Str(unreadable), Scheme(), {Row(0xFF0000FF, {"exe"})}));
    const std::string bytes = Read_file(unreadable);
    // Drops notes left by earlier tests, so that the count below covers this read alone.
    Data_file_problems_take();
    Scheme s;
    EXPECT_FALSE(kx_scheme::Read_file(Str(damaged), s));
    std::vector<Data_file_problem> told = Data_file_problems_take();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, damaged);
    EXPECT_NE(told[0].what.find("damaged"), std::string::npos) << told[0].what;
    EXPECT_EQ(Read_file(damaged), "[Not the colours]\r\nFF a\r\n");

    // The tree changes hands so that the child can reach the folder and owns the file. Mode 0
    // keeps even the owner out, while root would read it regardless.
    Hand_over_tree(dir.Path());
    ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        Scheme u;
        if (kx_scheme::Read_file(Str(unreadable), u)) return "read";
        // The note is made in the child's own memory, so it is checked there and the verdict goes
        // back as text. The parent's list was emptied before the fork, which leaves exactly one
        // note to expect.
        const std::vector<Data_file_problem> notes = Data_file_problems_take();
        if (notes.size() != 1 || notes[0].file != unreadable) return "not told of " + unreadable;
        if (notes[0].what.find("can't be read") == std::string::npos) return "told: " + notes[0].what;
        return std::string();
    });
    // An ordinary user needs the read bit back before the bytes can be compared.
    chmod(unreadable.c_str(), 0644);
    EXPECT_EQ(Read_file(unreadable), bytes);
}

TEST(Color_scheme, A_scheme_saved_with_the_defaults_loads_them_back_over_other_state) {
    Temp_dir dir;
    const Str path(dir / "plain.kcf");
    ASSERT_TRUE(kx_scheme::Write_file(path, Scheme(), {Row(0xFF0000FF, {"exe"})}));
    Scheme s;
    // A default scheme is saved without font and bold lines, so the reader has to reset both
    // fields itself; values left from before would show here.
    s.all_bold = true;
    s.font = "Old font";
    ASSERT_TRUE(kx_scheme::Read_file(path, s));
    EXPECT_FALSE(s.all_bold);
    EXPECT_EQ(s.font.Text(), "");
}

TEST(Color_scheme, A_failed_save_leaves_the_old_file_whole) {
    const std::string path = kx_scheme::Default_path().Text();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(kx_scheme::Write_file(Str(path), Scheme(), {Row(0xFF0000FF, {"exe"})}));
    const std::string old = Read_file(path);
    Group_row big = Row(0xFF00FF00, {});
    // The names "ext0" to "ext1999" take 12890 bytes and the commas 1999 more, far beyond the 4096
    // allowed below, so the write must fail.
    for (int i = 0; i < 2000; ++i) big.extensions.Append(Str("ext" + std::to_string(i)));
    {
        // The limit lasts for this block only; the comparison after it runs without one.
        File_size_limit limit(4096);
        EXPECT_FALSE(kx_scheme::Write_file(Str(path), Scheme(), {big}));
    }
    EXPECT_EQ(Read_file(path), old);
    // The default path is shared by the tests of this process, so a scheme left there could colour
    // a later one.
    std::filesystem::remove(path);
}

// ---- The dialog's rows

TEST(Color_scheme_rows, Rows_group_entries_by_colour_and_skip_empty_extensions) {
    Color_sets_array sets;
    const auto add = [&](uint32_t c, const char* e) {
        St_color_set__C_Kestrel r;
        r.Color = Color_value(c);
        r.Extension = e;
        sets.Append(r);
    };
    add(0xFF0000FF, "a");
    add(0xFF00FF00, "");
    add(0x000000FF, "x");  // another colour in its 32 bits
    add(0xFF0000FF, "b");
    const std::vector<Group_row> rows = kx_scheme::Rows_from_sets(sets);
    // The two FF0000FF entries meet in one row though others stand between them. The green entry
    // has only an empty extension and makes no row.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Joined(rows[0].extensions), "a|b");
    EXPECT_EQ(Joined(rows[1].extensions), "x");
}

TEST(Color_scheme_rows, A_new_row_takes_extensions_from_groups_that_keep_others) {
    // "png2" shows that whole extensions are compared, not beginnings.
    std::vector<Group_row> rows = {Row(0xFF008000, {"gif", "jpg", "png2"}), Row(0xFF0000FF, {"png"})};
    std::vector<size_t> changed;
    ASSERT_TRUE(kx_scheme::Add_row(rows, "jpg,png", changed));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Joined(rows[0].extensions), "gif|png2");
    EXPECT_EQ(Joined(rows[1].extensions), "png") << "the only extension of its group stays";
    // "png" could not be taken from its group, so the new row gets "jpg" alone.
    EXPECT_EQ(Joined(rows[2].extensions), "jpg");
    // The new row takes the colour of the row that gave up an extension.
    EXPECT_EQ(static_cast<uint32_t>(rows[2].color), 0xFF008000u);
    // Only row 0 lost something, so only its index is reported.
    EXPECT_EQ(changed, std::vector<size_t>{0});
    // Nothing taken: silver, the hyphens; and one empty row at the end at most.
    std::vector<Group_row> none;
    ASSERT_TRUE(kx_scheme::Add_row(none, "", changed));
    EXPECT_EQ(none[0].color, kx_scheme::kSilver);
    EXPECT_EQ(kx_scheme::Row_text(none[0]).Text(), "-------------------");
    // The last row is already empty, so a second empty one is refused and the list stays as it
    // was.
    EXPECT_FALSE(kx_scheme::Add_row(none, "", changed));
    EXPECT_EQ(none.size(), 1u);
}

TEST(Color_scheme_rows, Memo_text_becomes_extensions) {
    // Blanks, tabs and line ends all separate, and one leading dot is removed from each piece. In
    // ". .." the first piece becomes empty and is left out, the second keeps one dot. Capitals
    // stay.
    struct Case {
        const char* text;
        const char* extensions;
    } const cases[] = {
        {".jpg .png ", "jpg|png"}, {". ..", "."}, {"JPG", "JPG"}, {"a\r\nb\nc\td", "a|b|c|d"}, {"  ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Joined(kx_scheme::Memo_extensions(c.text)), c.extensions) << c.text;
}

TEST(Color_scheme_rows, Duplicates_are_listed_and_the_first_row_wins) {
    // "a" repeats within one row and "b" across two; both count as duplicates, and each is listed
    // once.
    const std::vector<Group_row> rows = {Row(0xFF0000FF, {"a", "b", "a"}), Row(0xFF00FF00, {"b", "c"})};
    EXPECT_EQ(Joined(kx_scheme::Duplicates(rows)), "a|b");
    // The first row keeps "b", so green is left with "c".
    EXPECT_EQ(Sets_text(kx_scheme::Sets_from_rows(rows)), "FF0000FF:a FF0000FF:b FF00FF00:c");
}

}  // namespace
