#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/basic_types.h"
#include "base/files/data_file_problems.h"
#include "base/system/os_calls.h"
#include "base/text/ui_text_ids.h"
#include "base/text/ui_texts.h"
#include "base/time/date_time.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/string_arrays.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"

namespace {

using Lng = C_Basic_types;

constexpr const char* kMark = "\xEF\xBB\xBF";

Lines Table_lines() {
    DynAStr t;
    Ui_texts_dump(t);
    return Lines_of(t);
}

// A language file as the program writes it: mark, then every line and CR LF.
std::string File_bytes(const Lines& lines) {
    std::string s = kMark;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

Date_time Fixed_clock() { return Date_time{46005.5 * kMs_per_day}; }

timespec Modified_time(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

// Each test starts as a fresh process would: the built-in English table, the
// default step not run yet, and its own language folder.
class Language_files : public ::testing::Test {
protected:
    Temp_dir dir;
    std::string folder = dir.Path() + "/";

    void SetUp() override {
        Reset();
        Lng::Lng_set_folder(dir.Path());
    }
    void TearDown() override {
        Reset();
        Ui_language_set_dir("");
        Date_time_clock_set(nullptr);
        kx_os::Fault_plan_clear();
    }
    static void Reset() {
        DynAStr keys, texts;
        for (const auto& e : kUi_defaults) keys.Append(e.key), texts.Append(e.text);
        Ui_texts_load(keys, texts);
        Ui_texts_set_flag(false);
    }
    // A start of the program: the default step, once per process.
    static void Start() {
        Ui_texts_set_flag(false);
        Lng::Lng_write_default("EN", "English");
    }
    std::string English() const { return folder + "English_EN.lng"; }
    static std::string Address() { return Ui_text("Kestrel", "Address").Text(); }
};

}  // namespace

TEST_F(Language_files, First_start_writes_the_table_as_the_default_file) {
    // The folder does not exist yet: writing makes it.
    Lng::Lng_set_folder(dir / "data");
    Start();
    const std::string bytes = Read_file(dir / "data/English_EN.lng");
    const Lines table = Table_lines();
    EXPECT_EQ(bytes, File_bytes(table));
    ASSERT_EQ(table.size(), size_t(kUi_text_count));
    size_t headers = 0, crlf = 0;
    for (const auto& l : table) headers += l.starts_with("[{");
    for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) ++crlf;
    EXPECT_EQ(headers, 45u);
    EXPECT_EQ(crlf, size_t(kUi_text_count));
    EXPECT_TRUE(Ui_texts_flag());

    // Once per process: a second call writes nothing.
    std::remove((dir / "data/English_EN.lng").c_str());
    Lng::Lng_write_default("EN", "English");
    EXPECT_EQ(Read_file(dir / "data/English_EN.lng"), "");
}

TEST_F(Language_files, Second_start_leaves_other_language_files_untouched) {
    Start();
    // Lacks nearly every key: any update would change it.
    const std::string german = dir.Write("Deutsch_DE.lng", "[{Kestrel}]\r\nAddress=Adresse:\r\nGone=x\r\n");
    const std::string notes = dir.Write("notes.lng", "[{Nowhere}]\n");
    const timespec old_time{1000000000, 0};
    const timespec times[2] = {old_time, old_time};
    ASSERT_EQ(utimensat(AT_FDCWD, german.c_str(), times, 0), 0);
    Start();
    EXPECT_EQ(Read_file(german), "[{Kestrel}]\r\nAddress=Adresse:\r\nGone=x\r\n");
    EXPECT_EQ(Modified_time(german).tv_sec, old_time.tv_sec);
    EXPECT_EQ(Read_file(notes), "[{Nowhere}]\n");
    EXPECT_EQ(Read_file(English()), File_bytes(Table_lines()));
}

TEST_F(Language_files, After_a_table_change_every_file_is_brought_in_line) {
    Date_time_clock_set(&Fixed_clock);
    const Lines table = Table_lines();
    // The default file of an older table: it lacked Journal_view's last key.
    Lines old_table = table;
    std::erase(old_table, "CouldNotDir=Could not find directory");
    dir.Write("English_EN.lng", File_bytes(old_table));

    // A translation: a stray key before the first header, Journal_view with
    // one translated key, one the table no longer has and an empty line; no
    // Run_with_parameters section; a section the table no longer has.
    Lines german = {"Stray=x"};
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i] == "[{Journal_view}]") {
            german.insert(german.end(), {"[{Journal_view}]", "Op_journal=Vorgangsjournal", "Gone=Weg", ""});
            i += 4;
        } else if (table[i] == "[{Run_with_parameters}]") {
            i += 6;
        } else {
            german.push_back(table[i]);
        }
    }
    german.insert(german.end(), {"[{Old_section}] // did not used ? long ago", "Foo=Bar"});
    const std::string path = dir.Write("Deutsch_DE.lng", File_bytes(german));

    Start();

    Lines expected;
    for (const auto& l : german) {
        if (l == "Stray=x" || l == "Gone=Weg") continue;
        if (l.starts_with("[{Old_section}]")) {
            expected.push_back("[{Old_section}] // did not used ? " + Date_time_to_text(Fixed_clock()).Text());
            continue;
        }
        expected.push_back(l);
        // Missing keys go right after the header, so they end up in reverse order.
        if (l == "[{Journal_view}]")
            expected.insert(expected.end(), {"CouldNotDir=Could not find directory",
                                             "OpenDst=Open destination directory", "OpenSrc=Open source directory"});
    }
    const auto run = std::find(table.begin(), table.end(), "[{Run_with_parameters}]");
    expected.insert(expected.end(), run, run + 7);  // a whole missing section goes at the end
    EXPECT_EQ(Read_file(path), File_bytes(expected));
    EXPECT_EQ(Read_file(English()), File_bytes(table));
}

TEST_F(Language_files, Apply_changes_only_exact_keys_of_known_sections) {
    struct Case {
        const char* name;
        Lines lines;
        const char* prefix;
        std::string address;  // the text of Kestrel's Address afterwards
    } cases[] = {
        {"known key", {"[{Kestrel}]", "Address=Adresse:"}, "", "Adresse:"},
        {"text holding =", {"[{Kestrel}]", "Address=a = b"}, "", "a = b"},
        {"text after ] ignored", {"[{Kestrel}] // did not used ? x", "Address=A"}, "", "A"},
        {"before the first header", {"Address=Vorn"}, "", "Vorn"},
        {"unknown section", {"[{Nowhere}]", "Address=X"}, "", "Address:"},
        {"key in other case", {"[{Kestrel}]", "address=X"}, "", "Address:"},
        {"key of another section", {"[{Directory}]", "Address=X"}, "", "Address:"},
        {"no =", {"[{Kestrel}]", "Address"}, "", "Address:"},
        {"prefix matches", {"[{Kestrel}]", "Address=P"}, "Addr", "P"},
        {"prefix does not match", {"[{Kestrel}]", "Address=P"}, "Tabs", "Address:"},
    };
    for (const Case& c : cases) {
        Reset();
        Lng::Lng_apply(Array_of(c.lines), Str(c.prefix));
        EXPECT_EQ(Address(), c.address) << c.name;
    }
    // An emptied text stays an entry of its section: later keys of the
    // section can still be changed, and the key stays the key.
    Reset();
    Lng::Lng_apply(Array_of({"[{Kestrel}]", "Address="}), "");
    Lng::Lng_apply(Array_of({"[{Kestrel}]", "Tabs_cnt=Reiter:"}), "");
    EXPECT_EQ(Address(), "");
    EXPECT_EQ(Ui_key(Ui_id("Kestrel", "Address")), "Address");
    EXPECT_EQ(Ui_text("Kestrel", "Tabs_cnt"), "Reiter:");
    // Nothing but that entry changes.
    Reset();
    const Lines before = Table_lines();
    Lng::Lng_apply(Array_of({"[{Run_with_parameters}]", "Cancel=Abbrechen", "[{Kestrel}]", "Cancel=nope"}), "");
    const Lines after = Table_lines();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i], i == 140 ? "Cancel=Abbrechen" : before[i]) << i;
}

TEST_F(Language_files, Codes_find_files_without_regard_to_case) {
    dir.Write("Deutsch_DE.lng", File_bytes({"[{Kestrel}]", "Address=Adresse:"}));
    dir.Write("Francais_FR.LNG", File_bytes({"[{Kestrel}]", "Address=Adresse (fr):"}));
    dir.Write("notes.lng", File_bytes({"[{Kestrel}]", "Address=notes"}));
    dir.Write("Dansk_DA.txt", "");
    EXPECT_EQ(Lng::Lng_find_file("de", Str(folder)), folder + "Deutsch_DE.lng");
    EXPECT_EQ(Lng::Lng_find_file("fr", Str(dir.Path())), folder + "Francais_FR.LNG");
    EXPECT_EQ(Lng::Lng_find_file("notes", Str(folder)), "");  // no base name ends with "_notes"
    EXPECT_EQ(Lng::Lng_find_file("da", Str(folder)), "");
    EXPECT_EQ(Lng::Lng_find_file("de", Str(dir / "missing")), "");

    Lng::Lng_load("notes", "", false);
    EXPECT_EQ(Address(), "Address:");
    Lng::Lng_load("de", "", false);
    EXPECT_EQ(Address(), "Adresse:");
}

// A language file that is there but can't be read: the built-in texts stay,
// the user is told naming the file, and the file is left alone.
TEST_F(Language_files, An_unreadable_file_is_told_and_kept) {
    const std::string path = dir.Write("Deutsch_DE.lng", File_bytes({"[{Kestrel}]", "Address=Adresse:"}));
    Hand_over_tree(dir.Path());
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    Data_file_problems_take();
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        Lng::Lng_load("de", "", false);
        if (Address() != "Address:") return "texts changed to " + Address();
        const std::vector<Data_file_problem> told = Data_file_problems_take();
        if (told.size() != 1 || told[0].file != path) return "not told of " + path;
        if (told[0].what.find("can't be read") == std::string::npos) return "told: " + told[0].what;
        return std::string();
    });
    chmod(path.c_str(), 0644);
    EXPECT_EQ(Read_file(path), File_bytes({"[{Kestrel}]", "Address=Adresse:"}));
}

TEST_F(Language_files, Load_falls_back_to_the_per_user_folder) {
    const std::string user = Ui_texts_user_dir().Text() + "Suomi_FI.lng";
    ASSERT_TRUE(Lng::Lng_write_file(Str(user), Array_of({"[{Kestrel}]", "Address=Osoite:"})));
    Lng::Lng_load("fi", "", false);
    std::remove(user.c_str());
    EXPECT_EQ(Address(), "Osoite:");
}

TEST_F(Language_files, Read_file_detects_the_encoding) {
    struct Case {
        const char* name;
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"UTF-8 mark, CR LF", File_bytes({"[{Kestrel}]", "Address=Adresse:"}), {"[{Kestrel}]", "Address=Adresse:"}},
        // No mark: UTF-8, and bytes that are not UTF-8 stay as they are.
        {"no mark", "A=\xC3\xA4\nB=\xE9\r\n", {"A=\xC3\xA4", "B=\xE9"}},
        {"UTF-16 mark", std::string("\xFF\xFE" "A\0=\0\xE4\0\r\0\n\0", 12), {"A=\xC3\xA4"}},
        {"empty lines kept, last line end dropped", "a\r\n\r\n", {"a", ""}},
        {"lone CR at the ends", "\ra\r\r\n", {"a"}},
    };
    for (const Case& c : cases) {
        const std::string path = dir.Write("x.lng", c.bytes);
        DynAStr lines = Array_of({"stale"});
        EXPECT_TRUE(Lng::Lng_read_file(Str(path), lines)) << c.name;
        EXPECT_EQ(Lines_of(lines), c.lines) << c.name;
    }
    DynAStr lines = Array_of({"stale"});
    EXPECT_FALSE(Lng::Lng_read_file(Str(dir / "missing.lng"), lines));
    EXPECT_EQ(lines.Count(), 0);
}

TEST_F(Language_files, Section_lookups) {
    const DynAStr lines = Array_of({"x=1", "[{A}] // marked", "a=1", "", "[{B}]", "b=2  "});
    EXPECT_EQ(Lng::Lng_find_section(lines, "[{A}]"), 1);
    EXPECT_EQ(Lng::Lng_find_section(lines, "[{B}] trailing"), 4);
    EXPECT_EQ(Lng::Lng_find_section(lines, "[{C}]"), -1);
    EXPECT_EQ(Lng::Lng_section_end(lines, 1), 3);
    EXPECT_EQ(Lng::Lng_section_end(lines, 4), 5);
    EXPECT_EQ(Lng::Lng_find_line(lines, "a=1 \r\n", 0), 2);
    EXPECT_EQ(Lng::Lng_find_line(lines, "a=1", 3), -1);
    // Same lines in another order and other blank lines: the same section;
    // the header itself must be the same line in both.
    const DynAStr old_lines = Array_of({"[{A}]", "a=1", "b=2", "[{B}]", "b=2"});
    const DynAStr table = Array_of({"[{B}]", "c=3", "[{A}]", "", "b=2", "a=1"});
    EXPECT_TRUE(Lng::Lng_same_section("[{A}]", old_lines, table));
    EXPECT_FALSE(Lng::Lng_same_section("[{B}]", old_lines, table));
    EXPECT_FALSE(Lng::Lng_same_section("[{A}] // marked", lines, table));
    EXPECT_FALSE(Lng::Lng_same_section("[{C}]", old_lines, table));
    EXPECT_EQ(Lng::Lng_trim_crlf("\r\n a \r\n"), " a ");
}

// A rewrite that fails part-way (a full disk) must not cost a translation:
// the old file stays whole and the start goes on with the built-in texts.
TEST_F(Language_files, A_rewrite_failing_halfway_keeps_the_old_file) {
    const Lines table = Table_lines();
    Lines old_table = table;
    old_table.pop_back();  // an older table: the update step runs
    // A translation far larger than the default file, which lacks a key.
    Lines german = table;
    german.pop_back();
    german.push_back("[{Old_section}]");
    for (int i = 0; i < 2000; ++i) german.push_back("Key" + std::to_string(i) + "=" + std::string(60, 'x'));
    const std::string german_bytes = File_bytes(german);
    const std::string path = dir.Write("Deutsch_DE.lng", german_bytes);

    // How many write calls a whole default file takes, so a fault can hit the
    // translation's rewrite right after it.
    kx_os::Fault_plan_set({{kx_os::Call::Symlink, 1000000}});
    ASSERT_TRUE(Lng::Lng_write_file(Str(dir / "scratch"), Array_of(table)));
    const int writes = static_cast<int>(kx_os::Calls_counted(kx_os::Call::Write));
    std::remove((dir / "scratch").c_str());

    struct Case {
        const char* name;
        std::function<void()> start;
        bool default_written;
    } cases[] = {
        {"no room for the default file", [] {
             File_size_limit limit(4096);
             Start();
         }, false},
        {"no room for the translation", [&] {
             File_size_limit limit(File_bytes(table).size() + 1000);
             Start();
         }, true},
        {"short write, then no room", [&] {
             kx_os::Fault_plan_set({{kx_os::Call::Write, writes + 1, 0, kx_os::Fault::Short},
                                    {kx_os::Call::Write, writes + 2, ENOSPC, kx_os::Fault::Fail, true}});
             Start();
             kx_os::Fault_plan_clear();
         }, true},
    };
    for (const Case& c : cases) {
        dir.Write("English_EN.lng", File_bytes(old_table));
        c.start();
        EXPECT_EQ(Read_file(English()), File_bytes(c.default_written ? table : old_table)) << c.name;
        EXPECT_EQ(Read_file(path), german_bytes) << c.name;
        EXPECT_EQ(Address(), "Address:") << c.name;
    }
    // With room again the translation gets the missing key.
    dir.Write("English_EN.lng", File_bytes(old_table));
    Start();
    EXPECT_NE(Read_file(path), german_bytes);

    kx_os::Fault_plan_set({{kx_os::Call::Write, 1, ENOSPC, kx_os::Fault::Fail, true}});
    EXPECT_FALSE(Lng::Lng_write_file(Str(path), Array_of({"[{Kestrel}]"})));
    kx_os::Fault_plan_clear();
}
