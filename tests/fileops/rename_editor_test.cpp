/*
 * Drives the rename editor's model directly, without a window, from opening a list of names to the
 * final names it answers. Several names are split into a name column and an extension column that
 * are edited in all rows at once, while a single name is edited as one memo text. Tests fill the
 * lists, call Prepare, then change the state either by assigning fields or through Key, Typed and
 * the mouse calls, and read the columns, caret, selection and undo count back. Final names exist
 * only after Build_result, and rows are counted in sorted order, not in the order a test lists
 * them.
 */
#include "fileops/rename_editor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "base/time/date_time.h"
#include "tests/common/locale_guard.h"

namespace {

using kx_rename::Rename_editor;

// Letters go to the same Key call as their uppercase character, such as 'Z' for Ctrl+Z.
constexpr int64_t kEnd = 35, kHome = 36, kLeft = 37, kRight = 39, kDelete_key = 46;

DynAStr Names(std::initializer_list<const char*> names) {
    DynAStr a;
    for (const char* n : names) a.Append(Str(n));
    return a;
}

// Copies the raw bytes of each entry, so names that are not UTF-8 compare exactly.
std::vector<std::string> Column(const DynAStr& c) {
    std::vector<std::string> out;
    for (const Str& s : c) out.emplace_back(s.View());
    return out;
}

// An editor over `old` after the dialog opened it.
Rename_editor Opened(std::initializer_list<const char*> old, std::initializer_list<const char*> present = {}) {
    Rename_editor e;
    // Both lists must be in place before Prepare, which sorts Old_names and fills the two columns
    // from them.
    e.Old_names = Names(old);
    e.Present_names = Names(present);
    e.Prepare();
    return e;
}

// Writes the name column by sorted row and leaves the extensions alone: {"x", "x"} over a.jpg and
// b.jpg makes x.jpg twice. It assigns the cells directly instead of typing, so selection and caret
// stay as they were.
void Set_names(Rename_editor& e, std::initializer_list<const char*> names) {
    int64_t r = 0;
    for (const char* n : names) e.Name_column.Set(r++, Str(n));
}

// New_names is filled by Build_result, so every read of the results has to go through it first.
std::vector<std::string> Results(Rename_editor& e) {
    e.Build_result();
    return Column(e.New_names);
}

// `paste` plays the clipboard's text for Ctrl+V, and the null last argument means that nothing
// receives copied text. The answer tells whether the key calls for a repaint.
bool Key(Rename_editor& e, int64_t code, bool shift = false, bool ctrl = false, const char* paste = "") {
    return e.Key(code, shift, ctrl, Str(paste), nullptr);
}

TEST(RenameEditor, OpeningSortsSplitsAndSelectsTheNameColumn) {
    Rename_editor e = Opened({"b.txt", "A.txt", "Dir/", ".profile", "README"});
    // Capitals sort before small letters here, so README comes ahead of b.txt.
    EXPECT_EQ(Column(e.Old_names), (std::vector<std::string>{".profile", "A.txt", "Dir/", "README", "b.txt"}));
    // The split is at the dot: ".profile" has an empty name and the extension "profile". A folder
    // carries "/" as its extension, which the results below drop again.
    EXPECT_EQ(Column(e.Name_column), (std::vector<std::string>{"", "A", "Dir", "README", "b"}));
    EXPECT_EQ(Column(e.Ext_column), (std::vector<std::string>{"profile", "txt", "/", "", "txt"}));
    EXPECT_EQ(e.Sel_start, 0);
    // The selection spans the widest name, README with 6 characters, although the other rows are
    // shorter.
    EXPECT_EQ(e.Sel_end, 6);
    EXPECT_FALSE(e.Has_changes()) << "README gains no dot";
    EXPECT_EQ(Results(e), (std::vector<std::string>{".profile", "A.txt", "Dir", "README", "b.txt"}));
}

// A run of "#" gives the number's width: "###" from 1 makes 001 and 002, while "##" from 1000
// keeps the last two digits, 00 and then 01. A "#" that the old name already had is text, so
// "x#1-##" becomes "x#1-01". Blanks that only align a name to the right are gone from the result:
// "  a#" ends as "a1.jpg".
TEST(RenameEditor, NumberingTable) {
    const struct {
        const char* name;
        std::initializer_list<const char*> old;
        std::initializer_list<const char*> edited;
        const char* start;
        bool numbering;
        std::vector<std::string> result;
    } cases[] = {
        {"placeholders", {"a.jpg", "b.jpg"}, {"photo_###", "photo_###"}, "1", true, {"photo_001.jpg", "photo_002.jpg"}},
        {"an old # stays text", {"x#1.txt", "y.txt"}, {"x#1-##", "y"}, "1", true, {"x#1-01.txt", "y.txt"}},
        {"last digits of a long number", {"a.jpg", "b.jpg"}, {"n##", "n##"}, "1000", true, {"n00.jpg", "n01.jpg"}},
        {"numbering off keeps #", {"a.jpg", "b.jpg"}, {"x#", "y#"}, "1", false, {"x#.jpg", "y#.jpg"}},
        {"folders are numbered too", {"a/", "b/"}, {"d#", "d#"}, "7", true, {"d7", "d8"}},
        {"right-aligned names keep their digits in place", {"a.jpg", "bbb.jpg"}, {"  a#", "bbb#"}, "1", true,
         {"a1.jpg", "bbb2.jpg"}},
    };
    for (const auto& c : cases) {
        Rename_editor e = Opened(c.old);
        Set_names(e, c.edited);
        e.Start_text = Str(c.start);
        e.Numbering = c.numbering;
        EXPECT_EQ(Results(e), c.result) << c.name;
    }
}

TEST(RenameEditor, NameTestsTable) {
    const kx_rename::Volume_rules ext4 = kx_rename::Rules_for_file_system("ext4");
    const kx_rename::Volume_rules vfat = kx_rename::Rules_for_file_system("vfat");
    // Any present name is refused, even one that another row is about to give up, so a swap of
    // a.jpg and b.jpg marks both rows. Numbers count before the test: "x###" twice gives x001.jpg
    // and x002.jpg, which do not clash, but a present x002.jpg marks the second row. A present
    // folder "x1.jpg/" blocks the file name x1.jpg too. On vfat "B.txt" meets "b.txt" because case
    // is ignored there, while ext4 accepts it.
    const struct {
        const char* name;
        std::initializer_list<const char*> old;
        std::initializer_list<const char*> present;
        std::initializer_list<const char*> edited;  // empty: left as opened
        kx_rename::Volume_rules rules;
        bool ok;                 // "OK" enabled
        std::vector<bool> bad;   // per row
    } cases[] = {
        {"unchanged group", {"a.jpg", "b.jpg"}, {"a.jpg", "b.jpg"}, {}, ext4, false, {true, true}},
        {"two rows both x.jpg", {"a.jpg", "b.jpg"}, {"a.jpg", "b.jpg"}, {"x", "x"}, ext4, false, {true, true}},
        {"x### numbered apart", {"a.jpg", "b.jpg"}, {"a.jpg", "b.jpg"}, {"x###", "x###"}, ext4, true, {false, false}},
        {"a numbered name equal to a present one", {"a.jpg", "b.jpg"}, {"a.jpg", "b.jpg", "x002.jpg"},
         {"x###", "x###"}, ext4, false, {false, true}},
        {"a swap: each new name is present", {"a.jpg", "b.jpg"}, {"a.jpg", "b.jpg"}, {"b", "a"}, ext4, false,
         {true, true}},
        {"a present folder holds its name too", {"a.jpg", "b.jpg"}, {"a.jpg", "b.jpg", "x1.jpg/"}, {"x#", "y#"},
         ext4, false, {true, false}},
        {"an emptied name", {"a.jpg", "b.jpg"}, {}, {"", "c"}, ext4, true, {false, false}},
        {"an emptied folder name", {"a/", "b/"}, {}, {"", "c"}, ext4, false, {true, false}},
        {"dot and dot-dot", {"a/", "b/"}, {}, {".", ".."}, ext4, false, {true, true}},
        {"a slash", {"a.jpg", "b.jpg"}, {}, {"x/y", "c"}, ext4, false, {true, false}},
        {"colon on ext4", {"a.jpg", "b.jpg"}, {}, {"x:y", "c"}, ext4, true, {false, false}},
        {"colon on vfat", {"a.jpg", "b.jpg"}, {}, {"x:y", "c"}, vfat, false, {true, false}},
        {"case differs on ext4", {"a.txt", "c.txt"}, {"a.txt", "b.txt", "c.txt"}, {"B", "C2"}, ext4, true,
         {false, false}},
        {"case differs on vfat", {"a.txt", "c.txt"}, {"a.txt", "b.txt", "c.txt"}, {"B", "C2"}, vfat, false,
         {true, false}},
    };
    for (const auto& c : cases) {
        Rename_editor e = Opened(c.old, c.present);
        e.Rules = c.rules;
        if (c.edited.size() > 0) Set_names(e, c.edited);
        // The expected state of "OK" needs both halves: something changed, and no row is in error.
        EXPECT_EQ(e.Has_changes() && !e.Has_errors(), c.ok) << c.name;
        EXPECT_EQ(e.Bad_rows(), c.bad) << c.name;
        // Asking row by row must agree with Bad_rows. The row number goes along with the name; in
        // "two rows both x.jpg" nothing present is called x.jpg, so each row is bad only because
        // of the other.
        for (int64_t r = 0; r < e.Old_names.Count(); ++r)
            EXPECT_EQ(e.Is_bad_name(e.Final_name(r), r), c.bad[size_t(r)]) << c.name << " row " << r;
    }
}

TEST(RenameEditor, EmptyNameAndDotsAreBadWhereTheExtensionStays) {
    // "a.jpg" emptied keeps ".jpg", a usable (hidden) name; a file without
    // extension emptied is refused.
    Rename_editor e = Opened({"a", "b"});
    Set_names(e, {"", "c"});
    EXPECT_EQ(e.Bad_rows(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(e.Has_errors());
}

// With one old name the text comes from Memo_text, and the result is built even where "OK" stays
// off. CR LF counts as one line break: "a\r\nb.txt" gives "a b.txt" with a single blank. "Di/r"
// loses its slash and ends as "Dir", the old name.
TEST(RenameEditor, SingleMode) {
    const struct {
        const char* name;
        const char* old;
        const char* typed;
        bool ok;
        const char* result;
    } cases[] = {
        {"unchanged", "a.txt", "a.txt", false, "a.txt"},
        {"line break becomes a blank", "a.txt", "a\r\nb.txt", true, "a b.txt"},
        {"a lone LF too", "a.txt", "a\nb.txt", true, "a b.txt"},
        {"folder shows without its marker", "Dir/", "Dir", false, "Dir"},
        {"a slash typed into a folder", "Dir/", "Di/r", false, "Dir"},
        {"blanks around are trimmed", "a.txt", "  c.txt ", true, "c.txt"},
        {"emptied", "a.txt", "   ", false, ""},
        {"dot-dot", "a.txt", "..", false, ".."},
        {"a present name", "a.txt", "b.txt", false, "b.txt"},
    };
    for (const auto& c : cases) {
        Rename_editor e;
        e.Old_names = Names({c.old});
        e.Present_names = Names({"a.txt", "b.txt", "Dir/"});
        e.Prepare();
        // The memo opens with the old name, except that a folder's trailing "/" is left out.
        EXPECT_EQ(e.Memo_text, Str(std::string(c.old) == "Dir/" ? "Dir" : c.old)) << c.name;
        e.Memo_text = Str(c.typed);
        EXPECT_EQ(e.Has_changes() && !e.Has_errors(), c.ok) << c.name;
        EXPECT_EQ(Results(e), std::vector<std::string>{c.result}) << c.name;
    }
}

TEST(RenameEditor, BytesThatAreNotUtf8StayWhenOnlyTheExtensionIsEdited) {
    for (const char* old : {"a\nb.txt", "x\xFF\xFEy.txt"}) {
        Rename_editor e = Opened({old, "plain.txt"});
        ASSERT_TRUE(Key(e, kRight));    // clears the selection, moves one
        // Right crosses into the extension column only from the right edge of the name column, so
        // the caret is put there by hand.
        e.Caret = e.Column_width(0);
        ASSERT_TRUE(Key(e, kRight));    // into the extension column
        ASSERT_EQ(e.Column, 1);
        Key(e, kEnd, true);             // select the whole extension
        e.Sel_start = 0;
        // Typing replaces the selected extension in both rows, "txt" by "md", and must leave the
        // bytes of the name column untouched.
        e.Typed(Str("md"), false);
        const std::string name(old);
        const std::string want = name.substr(0, name.rfind('.')) + ".md";
        std::vector<std::string> results = Results(e);
        // Searched for rather than read from a fixed row, because sorting puts "a\nb.txt" before
        // plain.txt and the other name after it.
        EXPECT_TRUE(std::find(results.begin(), results.end(), want) != results.end()) << want;
    }
    // The single-mode memo hands the bytes back as they are.
    Rename_editor single;
    single.Old_names = Names({"x\xFF.txt"});
    single.Prepare();
    single.Memo_text = Str("x\xFF.md");
    EXPECT_EQ(Results(single), std::vector<std::string>{"x\xFF.md"});
    // Copying a selection holding such a byte answers those bytes.
    Rename_editor e = Opened({"x\xFFy.txt", "zzz.txt"});
    // Positions count characters, and a byte that is not UTF-8 counts as one, so 1 to 2 covers
    // just \xFF in the first row. The copied text is that row's part alone, without the "z" of the
    // second row.
    e.Sel_start = 1;
    e.Sel_end = 2;
    Str copied;
    ASSERT_TRUE(e.Key('C', false, true, Str(), &copied));
    EXPECT_EQ(copied, "\xFF");
    EXPECT_EQ(kx_rename::Char_count("x\xFFy"), 3);
}

// The worked examples of the column editor, as key sequences.
TEST(RenameEditor, EditorSequencesTable) {
    struct Step {
        int64_t key;        // 0: type `text`
        const char* text;
        bool shift;
        bool ctrl;
    };
    // Columns are given in sorted row order, after all steps. End pads short names on the left, so
    // "a" beside "bbb" becomes "  a" and a typed "1" lands at the end of both rows; Home moves the
    // padding to the right, and a second Home trims it.
    const struct {
        const char* name;
        std::initializer_list<const char*> old;
        std::vector<Step> steps;
        std::vector<std::string> names;
        std::vector<std::string> exts;
        int64_t caret, sel_start, sel_end;
        // Entries left on the undo stack after the last step. Moving the caret and aligning the
        // rows add none, and an undo takes its entry away, so a further Ctrl+Z at the start
        // changes nothing.
        int64_t undo_entries;
    } cases[] = {
        {"typing replaces the selection in every row", {"a.jpg", "bbb.jpg"}, {{0, "x"}}, {"x", "x"}, {"jpg", "jpg"},
         1, 1, 1, 1},
        {"undo brings back the names and the selection", {"a.jpg", "bbb.jpg"}, {{0, "x"}, {'Z', "", false, true}},
         {"a", "bbb"}, {"jpg", "jpg"}, 0, 0, 3, 0},
        {"End aligns right", {"a", "bbb"}, {{kEnd, ""}}, {"  a", "bbb"}, {"", ""}, 3, 0, 0, 0},
        {"End, then 1", {"a", "bbb"}, {{kEnd, ""}, {0, "1"}}, {"  a1", "bbb1"}, {"", ""}, 4, 4, 4, 1},
        {"End, 1, Home pads left", {"a", "bbb"}, {{kEnd, ""}, {0, "1"}, {kHome, ""}}, {"a1  ", "bbb1"}, {"", ""}, 0, 0,
         0, 1},
        {"Home again only trims", {"a", "bbb"}, {{kEnd, ""}, {0, "1"}, {kHome, ""}, {kHome, ""}}, {"a1", "bbb1"},
         {"", ""}, 0, 0, 0, 1},
        {"Backspace at 0 changes nothing", {"ab", "cd"}, {{kLeft, ""}, {0, "\b"}}, {"ab", "cd"}, {"", ""}, 0, 0, 0,
         0},
        {"Delete at 2", {"ab", "abcd"}, {{kRight, ""}, {kRight, ""}, {kDelete_key, ""}},
         {"ab", "abd"}, {"", ""}, 2, 2, 2, 1},
        {"Backspace with a selection removes it only", {"abcd", "wxyz"},
         {{kRight, ""}, {kRight, "", true}, {kRight, "", true}, {0, "\b"}}, {"ad", "wz"}, {"", ""}, 1, 1, 1, 1},
        {"Ctrl+V of two lines", {"a", "b"}, {{kEnd, ""}, {'V', "", false, true}}, {"a1  2", "b1  2"}, {"", ""}, 5, 5,
         5, 1},
        {"undo keeps names holding CR LF or a leading % on their rows", {"p\r\nq.txt", "r.txt", "%41.txt"},
         {{0, "x"}, {'Z', "", false, true}}, {"%41", "p\r\nq", "r"}, {"txt", "txt", "txt"}, 0, 0, 4, 0},
        {"Ctrl+Z back to the start", {"a.x", "b.x"},
         {{0, "p"}, {0, "q"}, {'Z', "", false, true}, {'Z', "", false, true}, {'Z', "", false, true}},
         {"a", "b"}, {"x", "x"}, 0, 0, 1, 0},
        {"Right into the extension column", {"ab.x", "c.y"}, {{kEnd, ""}, {kRight, ""}, {0, "z"}}, {"ab", " c"},
         {"zx", "zy"}, 1, 1, 1, 1},
        {"no extension column for folders only", {"ab/", "cd/"}, {{kEnd, ""}, {kRight, ""}}, {"ab", "cd"}, {"/", "/"},
         2, 0, 0, 0},
        {"Left from the extension column", {"ab.x", "c.y"}, {{kEnd, ""}, {kRight, ""}, {kLeft, ""}}, {"ab", " c"},
         {"x", "y"}, 2, 0, 0, 0},
        {"typing in the extension column skips folders", {"a.x", "d/"},
         {{kEnd, ""}, {kRight, ""}, {kEnd, ""}, {0, "1"}, {kHome, ""}}, {"a", "d"}, {"x1", "/"}, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        Rename_editor e = Opened(c.old);
        // Every key step is handed "1\r\n2" as the clipboard's text, which matters for Ctrl+V. CR
        // and LF each become a blank in the columns, so "a" turns into "a1  2" and the caret moves
        // from 1 to 5.
        for (const Step& s : c.steps) {
            if (s.key == 0)
                e.Typed(Str(s.text), false);
            else
                e.Key(s.key, s.shift, s.ctrl, Str("1\r\n2"), nullptr);
        }
        EXPECT_EQ(Column(e.Name_column), c.names) << c.name;
        EXPECT_EQ(Column(e.Ext_column), c.exts) << c.name;
        EXPECT_EQ(e.Caret, c.caret) << c.name;
        EXPECT_EQ(e.Sel_start, c.sel_start) << c.name;
        EXPECT_EQ(e.Sel_end, c.sel_end) << c.name;
        EXPECT_EQ(e.Undo_stack.Count(), c.undo_entries) << c.name;
    }
}

// Left at 0 answers false and yet drops the selection made on opening; the sequence "Backspace at
// 0 changes nothing" above depends on that, as Backspace would otherwise delete the selected
// names.
TEST(RenameEditor, KeysThatEndEarlyAskForNoRepaint) {
    Rename_editor e = Opened({"ab/", "cd/"});
    EXPECT_FALSE(Key(e, kLeft)) << "Left at 0 of the name column";
    // Both names are 2 wide, so this is the right edge. Their extensions are only the folder
    // marker, which leaves Right no column to enter.
    e.Caret = 2;
    EXPECT_FALSE(Key(e, kRight)) << "Right at the end with folders only";
    EXPECT_TRUE(Key(e, kLeft, true));
    EXPECT_EQ(e.Sel_start, 1);
    EXPECT_EQ(e.Sel_end, 2);
    // Shift+Home with a selection: its old start becomes its end.
    EXPECT_TRUE(Key(e, kHome, true));
    EXPECT_EQ(e.Sel_start, 0);
    EXPECT_EQ(e.Sel_end, 1);
    EXPECT_EQ(e.Caret, 0);
    // Ctrl with a typed character inserts nothing; CR, TAB and Escape are swallowed.
    EXPECT_TRUE(e.Typed(Str("q"), true));
    EXPECT_TRUE(e.Typed(Str("\t"), false));
    // Unlike the tab, a form feed answers false, but it leaves the names alone just the same.
    EXPECT_FALSE(e.Typed(Str("\x0c"), false));
    EXPECT_EQ(Column(e.Name_column), (std::vector<std::string>{"ab", "cd"}));
}

// 12 December 2026, 10:05:07. Day and month are both 12, so the date stamp reads the same
// whichever of them the locale puts first.
Date_time Fixed_day() { return Date_time_add_ms(Date_time_from_ymd(2026, 12, 12), 10 * 3600000 + 5 * 60000 + 7000); }

TEST(RenameEditor, StampsOnASetClock) {
    Comma_locale_guard locale;  // a day.month.year short date (or day/month/year)
    // The clock is shared by the whole process, so the old one must be put back at the end. The
    // checks in between are EXPECTs, which lets a failing one still reach that line.
    const Date_time_clock old = Date_time_clock_set(Fixed_day);
    Rename_editor e = Opened({"a.jpg", "b.jpg"});
    e.Key(kEnd, false, false, Str(), nullptr);
    e.Key('D', false, true, Str(), nullptr);
    // A "/" of the short date would make every name unusable: it becomes "-".
    if (locale.Ok()) {
        EXPECT_TRUE(e.Name_column.Get(1) == "b 12.12.2026" || e.Name_column.Get(1) == "b 12-12-2026")
            << e.Name_column.Get(1).View();
    }
    // One stamp is one undo entry, although it changed both rows.
    EXPECT_EQ(e.Undo_stack.Count(), 1);
    e.Key('T', false, true, Str(), nullptr);
    // The time is written with "-" in place of ":", and a blank separates it from what stands
    // before it.
    EXPECT_TRUE(e.Name_column.Get(0).View().ends_with(" 10-05-07")) << e.Name_column.Get(0).View();
    // The modified time of each row's own item.
    e.Modified_times = {Date_time_from_ymd(2020, 1, 2), Date_time_from_ymd(2021, 3, 4)};
    e.Key('M', false, true, Str(), nullptr);
    EXPECT_NE(e.Name_column.Get(0).View().find("2020"), std::string_view::npos) << e.Name_column.Get(0).View();
    EXPECT_NE(e.Name_column.Get(1).View().find("2021"), std::string_view::npos) << e.Name_column.Get(1).View();
    Date_time_clock_set(old);
}

TEST(RenameEditor, MouseSetsCaretAndDragSelects) {
    Rename_editor e = Opened({"abcdef.x", "g.y"});
    // The cells in pixels: six characters of 10 and 3 to spare make the name column 63 wide, and
    // the extension column covers 71 to 84.
    e.Char_width = 10;
    e.Name_left = 0;
    e.Name_width = 63;
    e.Ext_left = 71;
    e.Ext_width = 13;
    e.Press_at(25);
    EXPECT_EQ(e.Column, 0);
    EXPECT_EQ(e.Caret, 2);
    EXPECT_EQ(e.Sel_end, 2);
    // Dragging left past the pressed place keeps that place, 2, as the end of the selection and
    // moves its start to 0.
    e.Drag_to(5);
    EXPECT_EQ(e.Sel_start, 0);
    EXPECT_EQ(e.Sel_end, 2);
    e.Drag_to(500);  // held to the cell
    EXPECT_EQ(e.Caret, 6);
    // No release of the button is simulated, so the flag is cleared by hand before the next press.
    e.Dragging = false;
    // Position 75 lies 4 pixels into the extension column, within its first character, which gives
    // caret 0 there.
    e.Press_at(75);
    EXPECT_EQ(e.Column, 1);
    EXPECT_EQ(e.Caret, 0);
}

}  // namespace
