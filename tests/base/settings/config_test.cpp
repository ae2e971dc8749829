/*
 * Checks typed settings kept as registry-style keys and values in one SQLite database. C_Config
 * objects hold a numbered configuration slot, and the Registry_ and Configuration_ functions reach
 * the same keys underneath, so a test can write by one way and look by another. The plain tests
 * share the process's database and use separate sections; the Registry_file tests each get a fresh
 * folder, where they can close, damage, forbid or lock the file. Tests with a second process fork
 * a child and learn from a pipe, its exit status or the stored values how it went, and some open
 * the file with sqlite3 directly to see what was really committed.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include "base/files/data_file_problems.h"
#include "base/settings/config.h"
#include "base/settings/native_configuration.h"
#include "runtime/exceptions.h"
#include "tests/common/fork_child.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"

namespace {

const Str kRoot = "Kestrel";
// The key that Open_write(kRoot, false, section) works on, spelled in full for the Registry_
// functions. The false in those calls selects the current user's hive.
Str Full(const Str& section) { return "HKEY_CURRENT_USER\\Software\\Kestrel\\" + section; }

TEST(Config, Each_type_round_trips) {
    Ref<C_Config> w = C_Config::Open_write(kRoot, false, "Round");
    w->Write_str("Path", "/home/пользователь/Документы");
    w->Write_str("Empty", "");
    w->Write_bool("On", true);
    w->Write_bool("Off", false);
    w->Write_real("Ratio", 1.5);
    w->Write_real("Tiny", -2.5e-7);

    Ref<C_Config> r = C_Config::Open_read(kRoot, false, "Round");  // another object: nothing cached
    EXPECT_EQ(r->Read_str("Path"), "/home/пользователь/Документы");
    EXPECT_EQ(r->Read_str("Empty"), "");
    // Read_str answers "" for an empty value and for a missing one alike; only Has_value tells
    // them apart. The same holds for false and "Off" below.
    EXPECT_TRUE(r->Has_value("Empty"));
    EXPECT_TRUE(r->Read_bool("On"));
    EXPECT_FALSE(r->Read_bool("Off"));
    EXPECT_TRUE(r->Has_value("Off"));
    EXPECT_EQ(r->Read_real("Ratio"), 1.5);
    // A real is stored as its decimal text, so it can be read as a string too, and its registry
    // type below is kReg_sz. A bool is stored as a 32-bit number.
    EXPECT_EQ(r->Read_str("Ratio"), "1.5");
    EXPECT_EQ(r->Read_real("Tiny"), -2.5e-7);
    EXPECT_EQ(Registry_value_type(Full("Round"), "On"), kReg_dword);
    EXPECT_EQ(Registry_value_type(Full("Round"), "Ratio"), kReg_sz);
}

TEST(Config, Integers_keep_their_low_32_bits_sign_extended) {
    Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Ints");
    // 2147483648 is 0x80000000, whose top bit is read back as the sign, giving -2147483648.
    // 4294967295 has all 32 low bits set and gives -1. 4294967301 is 2^32 + 5 and leaves 5, while
    // -4294967296 is -2^32 and leaves 0.
    const std::pair<int64_t, int64_t> rows[] = {
        {0, 0},
        {7, 7},
        {-1, -1},
        {2147483647, 2147483647},
        {2147483648LL, -2147483648LL},
        {4294967295LL, -1},
        {4294967301LL, 5},
        {-4294967296LL, 0},
    };
    for (const auto& [written, read] : rows) {
        c->Write_int("V", written);
        EXPECT_EQ(c->Read_int("V"), read) << written;
    }
}

TEST(Config, Missing_values_answer_defaults_and_the_section_is_created) {
    // The test means something only if the section is new, so no other test may use this name.
    ASSERT_FALSE(Registry_key_exists(Full("Fresh\\Nested")));
    Ref<C_Config> c = C_Config::Open_read(kRoot, false, "Fresh\\Nested");
    EXPECT_FALSE(Registry_key_exists(Full("Fresh\\Nested")));  // opening touches no key
    EXPECT_EQ(c->Read_str("x"), "");
    EXPECT_EQ(c->Read_int("x"), 0);
    EXPECT_FALSE(c->Read_bool("x"));
    EXPECT_EQ(c->Read_real("x"), 0.0);
    EXPECT_FALSE(c->Has_value("x"));
    // The reads above created the key, and its parent with it, although the object was opened for
    // reading only.
    EXPECT_TRUE(Registry_key_exists(Full("Fresh\\Nested")));
    EXPECT_TRUE(Registry_key_exists("HKEY_CURRENT_USER\\Software\\KESTREL\\fresh"));  // any case
}

TEST(Config, Values_of_other_types_read_as_the_registry_reads_them) {
    const Str key = Full("Foreign");
    // Numbers are stored as little-endian bytes, lowest first. The lengths are passed with the
    // data below because a plain C string would end at the first zero byte.
    const char dword7[] = {7, 0, 0, 0};
    const char dword65[] = {65, 0, 0, 0};
    const char qword[] = {1, 0, 0, 0, 0, 0, 0, 0};
    Registry_set_value(key, "Seven", kReg_dword, std::string_view(dword7, 4));
    Registry_set_value(key, "A", kReg_dword, std::string_view(dword65, 4));
    Registry_set_value(key, "Q", kReg_qword, std::string_view(qword, 8));
    // These are the 16-bit characters h, i, zero and j. Reading as text stops at the zero, so "hi"
    // comes out and the j is dropped.
    Registry_set_value(key, "Bin", kReg_binary, std::string_view("h\0i\0\0\0j\0", 8));
    Registry_set_value(key, "Zero", kReg_sz, std::string_view("text\0", 5));
    // Two strings, each ended by a zero, and one more zero to end the list: 6 + 7 + 1 = 14 bytes.
    // Read_str stops at the first zero and answers "first".
    Registry_set_value(key, "Multi", kReg_multi_sz, std::string_view("first\0second\0\0", 14));
    Registry_set_value(key, "Num", kReg_sz, "12");

    Ref<C_Config> c = C_Config::Open_read(kRoot, false, "Foreign");
    EXPECT_TRUE(c->Read_bool("Seven"));
    EXPECT_EQ(c->Read_int("Seven"), 7);
    // Integers read as text give their decimal text; the native routine
    // underneath reads their little-endian halves as characters.
    EXPECT_EQ(c->Read_str("A"), "65");
    EXPECT_EQ(c->Read_str("Seven"), "7");
    EXPECT_EQ(c->Read_real("Seven"), 7.0);
    Str native;
    // The native routine takes a 32-bit handle, so the low half of Handle is passed. The last
    // argument is false for a read and true for a write.
    Configuration_str(static_cast<int32_t>(c->Handle & 0xFFFFFFFF), "A", "", native, false);
    // 65 is 0x00000041: its low half 0x0041 is the letter A, and its high half is zero and ends
    // the text.
    EXPECT_EQ(native, "A");
    EXPECT_EQ(c->Read_int("Q"), 0);         // only a 32-bit value is an integer
    EXPECT_EQ(c->Read_str("Q"), "1");
    EXPECT_EQ(c->Read_int("Bin"), 0);
    EXPECT_EQ(c->Read_str("Bin"), "hi");
    EXPECT_EQ(c->Read_str("Zero"), "text");
    EXPECT_EQ(c->Read_str("Multi"), "first");
    // Text is not parsed as an integer or a bool, even when it holds digits. Read_real does parse
    // it, because text is the form in which reals are stored.
    EXPECT_EQ(c->Read_int("Num"), 0);
    EXPECT_FALSE(c->Read_bool("Num"));
    EXPECT_EQ(c->Read_real("Num"), 12.0);
}

TEST(Config, Value_names_keep_first_order_and_case) {
    Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Order");
    for (const char* n : {"Zeta", "alpha", "Mid"}) c->Write_str(n, n);
    c->Write_int("ALPHA", 3);  // the same value: its place and first spelling stay
    EXPECT_EQ(c->Read_int("alpha"), 3);
    DynAStr names;
    // Value_names must empty the list before filling it, otherwise "stale" would make the count 4.
    names.Append("stale");
    c->Value_names(names);
    ASSERT_EQ(names.Count(), 3);
    EXPECT_EQ(names[0], "Zeta");
    EXPECT_EQ(names[1], "alpha");
    EXPECT_EQ(names[2], "Mid");
    c->Delete_value("ZETA");
    // Deleting a name that doesn't exist changes nothing and raises no error.
    c->Delete_value("never");
    c->Value_names(names);
    ASSERT_EQ(names.Count(), 2);
    EXPECT_EQ(names[0], "alpha");
}

TEST(Config, Read_only_objects_change_nothing) {
    Ref<C_Config> w = C_Config::Open_write(kRoot, false, "Guarded");
    w->Write_str("s", "kept");
    w->Write_int("i", 4);
    Ref<C_Config> r = C_Config::Open_read(kRoot, false, "Guarded");
    // On an object from Open_read, writes and deletes return without effect and without an
    // exception, so the caller gets no sign that nothing was saved.
    r->Write_str("s", "changed");
    r->Write_int("i", 9);
    r->Write_bool("b", true);
    r->Write_real("x", 2.0);
    r->Delete_value("s");
    // Looked up through the writable object, so the answer doesn't rest on what the read-only one
    // reports about itself.
    EXPECT_EQ(w->Read_str("s"), "kept");
    EXPECT_EQ(w->Read_int("i"), 4);
    EXPECT_FALSE(w->Has_value("b"));
    EXPECT_FALSE(w->Has_value("x"));
}

TEST(Config, Delete_key_removes_only_a_key_without_subkeys) {
    Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Sessions");
    // Writing to One\Player also makes One exist, as a key with a subkey and no value of its own.
    C_Config::Open_write(kRoot, false, "Sessions\\One\\Player")->Write_int("Volume", 5);
    C_Config::Open_write(kRoot, false, "Sessions\\Two")->Write_str("Tabs", "x");
    // Refused silently, because Player is below it. A caller who wants a whole branch gone has to
    // delete from the bottom up, as the last two calls here do.
    c->Delete_key("One");
    EXPECT_TRUE(Registry_key_exists(Full("Sessions\\One\\Player")));
    // Two holds a value but no subkey, so it goes, value included. The name is matched in any
    // case.
    c->Delete_key("two");
    EXPECT_FALSE(Registry_key_exists(Full("Sessions\\Two")));
    c->Delete_key("One\\Player");
    c->Delete_key("One");
    EXPECT_FALSE(Registry_key_exists(Full("Sessions\\One")));
    EXPECT_TRUE(Registry_key_exists(Full("Sessions")));
}

TEST(Config, Key_paths_are_composed_from_root_flag_and_path) {
    // With 0 as the first argument the path is put below Software and the root name in the user's
    // hive. With 1 the root name is left out and the path starts at the hive, with
    // HKEY_LOCAL_MACHINE put in front if it names none.
    const int32_t a = Configuration_open(0, "Common", "Kestrel", true, true);
    const int32_t b = Configuration_open(1, "SOFTWARE\\X", "Kestrel", true, true);
    const int32_t c = Configuration_open(1, "HKEY_USERS\\S-1", "Kestrel", true, true);
    const int32_t d = Configuration_open(0, "hkey_users\\x", "Kestrel", true, true);
    const int32_t e = Configuration_open(0, "", "Kestrel", true, true);
    EXPECT_EQ(Configuration_path(a), "HKEY_CURRENT_USER\\Software\\Kestrel\\Common");
    EXPECT_EQ(Configuration_path(b), "HKEY_LOCAL_MACHINE\\SOFTWARE\\X");
    EXPECT_EQ(Configuration_path(c), "HKEY_USERS\\S-1");
    // With 0 a hive name at the start of the path has no special meaning: it becomes an ordinary
    // key below Kestrel.
    EXPECT_EQ(Configuration_path(d), "HKEY_CURRENT_USER\\Software\\Kestrel\\hkey_users\\x");
    // An empty path leaves the separator at the end.
    EXPECT_EQ(Configuration_path(e), "HKEY_CURRENT_USER\\Software\\Kestrel\\");
    // Other hives hold nothing on Linux: writes vanish, reads give defaults.
    Configuration_int(b, "v", 5, true);
    EXPECT_EQ(Configuration_int(b, "v", 0, false), 0);
    EXPECT_FALSE(Configuration_has_value(c, "v"));
    // The lowest free slot is taken again.
    Configuration_close(b);
    Configuration_close(a);
    // Which of the two freed slots is lower depends on the slots in use before this test, hence
    // the min.
    EXPECT_EQ(Configuration_open(0, "x", "Kestrel", true, true), std::min(a, b));
    // The other freed slot is not in this list, since it was closed above and not opened again.
    for (int32_t h : {c, d, e, std::min(a, b)}) Configuration_close(h);
    // A closed handle answers an empty path instead of the old one.
    EXPECT_EQ(Configuration_path(a), "");
}

TEST(Config, The_null_object_touches_no_key) {
    Ref<C_Config> live = C_Config::Open_write(kRoot, false, "Live");
    live->Write_str("k", "v");
    Ref<C_Config> none;
    // An empty Ref can still be called through: writes do nothing and reads give defaults, so
    // callers need no null check for these.
    none->Write_str("k", "overwritten");
    none->Delete_value("k");
    EXPECT_EQ(none->Read_str("k"), "");
    EXPECT_EQ(live->Read_str("k"), "v");
    // Disposal closes the configuration: its slot is free for the next object.
    const int64_t slot = live->Handle;
    // The last reference goes here and the slot must be free at once, because the next line
    // expects to receive the same number. The handle was copied first, while the object still
    // existed.
    live = Ref<C_Config>();
    EXPECT_EQ(C_Config::Open_read(kRoot, false, "Live")->Handle, slot);
}

TEST(Config, Reals_keep_a_dot_under_a_comma_locale) {
    // The C++ locale gets a comma; the C locale too where one is installed.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The locale takes over the facet made with new and deletes it when the last locale using it
    // goes. Everything but the decimal point stays as in the classic locale.
    const std::locale old = std::locale::global(std::locale(std::locale::classic(), new Comma));
    // Copied into a string, because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string old_c = setlocale(LC_NUMERIC, nullptr);
    for (const char* name : {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8"})
        if (setlocale(LC_NUMERIC, name)) break;
    Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Locale");
    c->Write_real("r", 1.5);
    // A comma here would make the stored text depend on the user's language, and a later run under
    // another locale would misread it.
    EXPECT_EQ(c->Read_str("r"), "1.5");
    EXPECT_EQ(c->Read_real("r"), 1.5);
    c->Write_str("s", "2.25");
    EXPECT_EQ(c->Read_real("s"), 2.25);
    // Both locales belong to the whole process, so later tests would inherit the comma if they
    // were not put back.
    setlocale(LC_NUMERIC, old_c.c_str());
    std::locale::global(old);
}

TEST(Config, Reals_read_as_the_number_reader_reads_them) {
    Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Reals");
    // The longest number at the start of the text counts: "2.5xyz" gives 2.5, and "abc" gives 0. A
    // leading blank is not skipped, so " 2" gives 0 too. Underscores between digits are dropped,
    // -0.25E2 is -0.25 times 100, and a number too large for a double becomes infinity.
    const std::pair<const char*, double> rows[] = {
        {"1.5", 1.5},       {"-0.25E2", -25.0}, {"1_000.5", 1000.5}, {"+3", 3.0},
        {"2.5xyz", 2.5},    {"abc", 0.0},       {"", 0.0},           {" 2", 0.0},
        {"1E400", INFINITY}, {"INF", INFINITY}, {"-INF", -INFINITY},
    };
    for (const auto& [text, value] : rows) {
        c->Write_str("r", text);
        EXPECT_EQ(c->Read_real("r"), value) << text;
    }
    c->Write_str("r", "NAN");
    // NaN is unequal to itself, so it can't be a row in the table above and needs isnan.
    EXPECT_TRUE(std::isnan(c->Read_real("r")));
    for (double v : {double(INFINITY), -double(INFINITY), 1e300, -2.5e-7}) {
        c->Write_real("w", v);
        EXPECT_EQ(c->Read_real("w"), v);
    }
    c->Write_real("w", NAN);
    EXPECT_TRUE(std::isnan(c->Read_real("w")));
}

// ---- The database file

// Gives the test a settings database of its own in a fresh folder, and
// puts the process's one back afterwards.
class Registry_file : public ::testing::Test {
protected:
    // The connection is closed before the variable changes, so that the next use opens a database
    // below dir_ and not the old one. The log and the list of problems are emptied because the
    // tests count what is in them.
    void SetUp() override {
        Registry_close();
        old_ = getenv("XDG_CONFIG_HOME");
        setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
        Error_log_clear();
        Data_file_problems_take();
    }
    // Runs before the members are destroyed, so the database is closed while its folder still
    // exists. The busy timeout belongs to the process and would otherwise stay short for later
    // tests.
    void TearDown() override {
        Registry_close();
        Registry_set_busy_timeout(30000);
        setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    }
    std::string Db() const { return dir_ / "Kestrel/registry.db"; }
    // Counts lines, not occurrences: a line that holds the part twice counts once.
    int Log_lines_with(const std::string& part) const {
        int n = 0;
        for (int i = 0; i < Error_log_count(); ++i) n += Error_log_line(i).Text().find(part) != std::string::npos;
        return n;
    }

    Temp_dir dir_;
    std::string old_;
};

TEST_F(Registry_file, Is_private_and_whole_in_one_file_after_close) {
    C_Config::Open_write(kRoot, false, "File")->Write_str("k", "v");
    struct stat st;
    ASSERT_EQ(stat(Db().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Registry_close();
    // When its last connection closes, SQLite moves the write-ahead log into the database and
    // removes it. A log left behind could hold values that a copy of registry.db alone would miss.
    EXPECT_FALSE(std::filesystem::exists(Db() + "-wal"));
    // registry.db alone holds the value: a copy without the log reads it.
    const std::string copy = dir_ / "copy.db";
    std::filesystem::copy_file(Db(), copy);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    // The column lname holds the name in lower case. The fresh database has a single value called
    // k, so the query needn't name its key.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT data FROM vals WHERE lname='k'", -1, &q, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "v");
    sqlite3_finalize(q);
    sqlite3_close(db);
}

TEST_F(Registry_file, A_damaged_database_is_moved_aside_and_started_afresh) {
    C_Config::Open_write(kRoot, false, "Damaged")->Write_str("k", "v");
    // The file is replaced only after the close: an open connection could still write to it or
    // answer from its cache.
    Registry_close();
    std::string noise(16384, '\0');
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (char& ch : noise) ch = static_cast<char>(rng());
    dir_.Write("Kestrel/registry.db", noise);

    Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Damaged");
    EXPECT_EQ(c->Read_str("k"), "");  // the old value went with the old file
    c->Write_int("n", 5);
    EXPECT_EQ(c->Read_int("n"), 5);
    EXPECT_EQ(Log_lines_with("moved to"), 1);
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "Kestrel")) {
        const std::string name = e.path().filename().string();
        // A file whose name contains "-wal" is passed over, so a log moved aside along with the
        // database doesn't count as a second one.
        if (name.rfind("registry.db.damaged-", 0) == 0 && name.find("-wal") == std::string::npos) {
            ++aside;
            EXPECT_EQ(Read_file(e.path().string()), noise);  // kept as it was, for the user to look at
        }
    }
    EXPECT_EQ(aside, 1);
    // Apart from the log line, the damage is reported once for the user, with the path of the file
    // and a text that says what happened.
    const std::vector<Data_file_problem> told = Data_file_problems_take();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, Db());
    EXPECT_NE(told[0].what.find("damaged"), std::string::npos) << told[0].what;
    // The fresh database is sound: closing and opening again logs nothing more.
    Registry_close();
    EXPECT_EQ(C_Config::Open_read(kRoot, false, "Damaged")->Read_int("n"), 5);
    // The one line is the "moved to" line from above, which names the file as well.
    EXPECT_EQ(Log_lines_with("registry.db"), 1);
}

// A database the user may not open, or may not write (left by a run as
// root): it is no damage, so it stays where it is, unchanged; Kestrel runs
// on its defaults, saves nothing and says so once.
TEST_F(Registry_file, One_that_cant_be_opened_or_written_is_left_alone_and_said_so) {
    C_Config::Open_write(kRoot, false, "Mine")->Write_str("k", "v");
    Registry_close();
    const std::string before = Read_file(Db());
    Hand_over_tree(dir_.Path());
    // 0000 forbids even opening the file; 0400 lets its owner read but not write. Both must end in
    // the same single report.
    for (const mode_t mode : {0000, 0400}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(Db().c_str(), mode), 0);
        // Root ignores these permission bits, so the check needs a child without root's rights. It
        // opens a connection of its own, as the parent's was closed above.
        KX_RUN_UNPRIVILEGED([&]() -> std::string {
            Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Mine");
            c->Write_str("k", "changed");
            // A second access to the same database, so that a report made per access instead of
            // per file would give two.
            c->Read_str("k");
            const std::vector<Data_file_problem> told = Data_file_problems_take();
            if (told.size() != 1) return "told " + std::to_string(told.size()) + " times";
            if (told[0].file != Db()) return "told of " + told[0].file;
            if (told[0].what.find("can't be opened") == std::string::npos) return "told: " + told[0].what;
            return std::string();
        });
        ASSERT_EQ(chmod(Db().c_str(), 0600), 0);
        // Compared byte by byte: neither a failed write nor an attempt to start afresh may have
        // touched the file.
        EXPECT_EQ(Read_file(Db()), before);
        for (const auto& e : std::filesystem::directory_iterator(dir_ / "Kestrel"))
            EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos) << e.path();
    }
}

// A child process that holds the database's write lock until the parent
// closes its end of the pipe.
class Lock_holder {
public:
    // The child sends one byte through ready once it has tried for the lock, and then waits on
    // release. The parent reads that byte before the constructor returns, so Held() gives the
    // final answer from the start.
    explicit Lock_holder(const std::string& db_path) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = kx_test::Fork_child();
        if (pid_ == 0) {
            close(ready[0]);
            // Without this the child would itself keep the write end open, and its read below
            // would never see the end of the pipe.
            close(release[1]);
            sqlite3* db = nullptr;
            char ok = 0;
            // BEGIN IMMEDIATE takes the write lock at once instead of at the first change. The
            // UPDATE gives every value a text that a reader would show if it saw uncommitted data.
            if (sqlite3_open(db_path.c_str(), &db) == SQLITE_OK &&
                sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE vals SET data='uncommitted';", nullptr, nullptr, nullptr) ==
                    SQLITE_OK)
                ok = 1;
            // Sent on failure too, with 0 in it, so the parent learns of it instead of waiting.
            if (write(ready[1], &ok, 1) != 1) _exit(1);
            char c;
            while (read(release[0], &c, 1) > 0) {
            }
            _exit(0);  // the lock ends with the process, nothing committed
        }
        // With the parent's copy closed, a child that dies early makes the read below end with 0
        // bytes instead of blocking.
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char ok = 0;
        held_ = read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
    }
    // The pipe has to be closed before the wait, since the child leaves only when it sees the end
    // of the pipe; the other way round both would wait forever. After waitpid the process is gone,
    // and the lock with it.
    ~Lock_holder() {
        close(release_);
        int status = 0;
        if (pid_ > 0) waitpid(pid_, &status, 0);
    }
    bool Held() const { return held_; }

private:
    // Stays -1 if a pipe couldn't be made, and then the destructor has no child to wait for.
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

TEST_F(Registry_file, Another_process_holding_the_write_lock_blocks_no_read) {
    Ref<C_Config> w = C_Config::Open_write(kRoot, false, "Locked");
    w->Write_str("s", "kept");
    w->Write_int("i", 42);
    Registry_close();  // the reads below come from a fresh start, as a second instance's would
    // Lets the writes that must fail below give up after a tenth of a second each, instead of the
    // usual 30 s.
    Registry_set_busy_timeout(100);
    Lock_holder holder(Db());
    ASSERT_TRUE(holder.Held());

    // The lock is held until the holder is released below, so these answers
    // came without the write lock.
    Ref<C_Config> r = C_Config::Open_write(kRoot, false, "Locked");
    // In write-ahead mode a reader sees the last committed state, so this is "kept" and not the
    // holder's "uncommitted". An object opened for writing takes no write lock merely to read.
    EXPECT_EQ(r->Read_str("s"), "kept");
    EXPECT_EQ(r->Read_int("i"), 42);
    EXPECT_TRUE(r->Has_value("i"));
    DynAStr names;
    r->Value_names(names);
    EXPECT_EQ(names.Count(), 2);
    EXPECT_EQ(C_Config::Open_read(kRoot, false, "Locked\\New")->Read_str("x"), "");  // no key, no wait

    // Writes can't get the lock: they fail, and say which value, where and why.
    try {
        r->Write_int("i", 7);
        ADD_FAILURE() << "an integer write under another's lock answered success";
    } catch (const Registry_error& e) {
        const std::string m = e.what();
        // The name is looked for in quotes, because a bare i would be found in almost every
        // message.
        EXPECT_NE(m.find("\"i\""), std::string::npos) << m;
        EXPECT_NE(m.find("Locked"), std::string::npos) << m;
        EXPECT_NE(m.find(Db()), std::string::npos) << m;
        EXPECT_NE(m.find("locked"), std::string::npos) << m;
    }
    // Unlike the integer write, a failed string write throws nothing: the log line is the only
    // trace, and the old value stays.
    r->Write_str("s", "lost");
    EXPECT_EQ(Log_lines_with("\"s\" of HKEY_CURRENT_USER\\Software\\Kestrel\\Locked"), 1);
    EXPECT_EQ(r->Read_str("s"), "kept");
    EXPECT_EQ(r->Read_int("i"), 42);
}

TEST_F(Registry_file, Writes_go_through_once_the_lock_is_released) {
    C_Config::Open_write(kRoot, false, "Later")->Write_int("i", 1);
    Registry_set_busy_timeout(100);
    {
        Lock_holder holder(Db());
        ASSERT_TRUE(holder.Held());
        // Expected to throw after the 100 ms timeout. The next write, after the holder has gone,
        // must succeed on the same connection without a close in between.
        EXPECT_THROW(C_Config::Open_write(kRoot, false, "Later")->Write_int("i", 2), Registry_error);
    }
    C_Config::Open_write(kRoot, false, "Later")->Write_int("i", 3);
    EXPECT_EQ(C_Config::Open_read(kRoot, false, "Later")->Read_int("i"), 3);
}

// The window's thread never waits out another instance's lock: its writes
// queue after a short wait, read back at once, and reach the database when
// the lock is free; the last value of each wins and deletes keep their turn.
TEST_F(Registry_file, The_window_queues_writes_while_another_holds_the_lock) {
    C_Config::Open_write(kRoot, false, "Queued")->Write_str("gone", "x");
    // Set for the calling thread. From here on a write that can't get the lock is queued instead
    // of failing with Registry_error.
    Registry_queue_writes_here(true);
    int64_t longest_ms = 0;
    {
        Lock_holder holder(Db());
        ASSERT_TRUE(holder.Held());
        Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Queued");
        for (int i = 0; i < 20; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            // Writes n0 to n9 with 0 to 9 and then again with 10 to 19, so n3 ends as 13.
            c->Write_int("n" + Int_to_text(i % 10), i);  // the second round overwrites the first
            c->Write_str("s", Int_to_text(i));
            longest_ms = std::max<int64_t>(longest_ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            std::chrono::steady_clock::now() - t0).count());
        }
        c->Delete_value("gone");
        // Reads look through the queue first: the file still holds neither n3 nor s, and it still
        // holds "gone".
        EXPECT_EQ(c->Read_int("n3"), 13);
        EXPECT_EQ(c->Read_str("s"), "19");
        EXPECT_FALSE(c->Has_value("gone"));
        DynAStr names;
        c->Value_names(names);
        // n0 to n9 and s make 11; "gone" is left out although its delete is still waiting.
        EXPECT_EQ(names.Count(), 11);
        // The 11 values and the one delete. Of the 40 writes above only the last for each name
        // stays queued.
        EXPECT_EQ(Registry_queued_writes(), 12);
        EXPECT_FALSE(Registry_flush_writes());  // still held: nothing is lost, all stays queued
        EXPECT_EQ(Registry_queued_writes(), 12);
    }
    // Far below the 30 s that any other write waits (a generous bound: it
    // catches a wait for the lock, not a slow machine).
    EXPECT_LT(longest_ms, 5000);
    // The block has ended, so the holder has exited and the lock is free.
    EXPECT_TRUE(Registry_flush_writes());
    EXPECT_EQ(Registry_queued_writes(), 0);
    // Switched off again, because later tests on this thread expect a blocked integer write to
    // throw.
    Registry_queue_writes_here(false);

    // What another instance finds in the file.
    sqlite3* db = nullptr;
    // A separate connection knows nothing of the process's queue, so it shows only what was
    // committed.
    ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
    // Answers "(none)" when no row is found, which a deleted value must give. The text is copied
    // before finalize, as SQLite frees it there.
    auto value_of = [&](const char* lname) {
        sqlite3_stmt* q = nullptr;
        std::string v = "(none)";
        const std::string sql = std::string("SELECT data FROM vals WHERE lname='") + lname + "'";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
            v = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        sqlite3_finalize(q);
        return v;
    };
    for (int i = 0; i < 10; ++i) EXPECT_EQ(value_of(("n" + std::to_string(i)).c_str()), std::to_string(10 + i));
    EXPECT_EQ(value_of("s"), "19");
    EXPECT_EQ(value_of("gone"), "(none)");
    sqlite3_close(db);
}

// Closing (and so the exit) writes what waits.
TEST_F(Registry_file, Closing_writes_the_queued_values) {
    C_Config::Open_write(kRoot, false, "Exit")->Write_int("i", 1);
    Registry_queue_writes_here(true);
    {
        Lock_holder holder(Db());
        ASSERT_TRUE(holder.Held());
        C_Config::Open_write(kRoot, false, "Exit")->Write_int("i", 2);
        EXPECT_EQ(Registry_queued_writes(), 1);
    }
    // The close comes after the holder has gone, since writing the queue out needs the lock.
    Registry_close();
    Registry_queue_writes_here(false);
    EXPECT_EQ(Registry_queued_writes(), 0);
    // This read opens the database again, so the 2 comes from the file and not from the queue.
    EXPECT_EQ(C_Config::Open_read(kRoot, false, "Exit")->Read_int("i"), 2);
}

// ---- Several processes

// Writes `count` values named prefix + i into the section, then exits.
void Writer_child(const char* prefix, int count) {
    Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Shared");
    for (int i = 0; i < count; ++i) c->Write_int(Str(prefix) + Int_to_text(i), i);
    // Leaves without running destructors or the rest of the test program. Nothing is closed or
    // flushed here, so each write must already be committed when Write_int returns.
    _exit(0);
}

TEST(Config, Two_processes_writing_at_once_lose_nothing) {
    // A SQLite connection must not be carried across a fork, so each child has to work with one of
    // its own even though the parent's is open.
    C_Config::Open_write(kRoot, false, "Shared")->Read_str("warm");  // the parent's connection exists too
    const pid_t a = kx_test::Fork_child();
    // Writer_child doesn't return, so the first child never reaches the second fork.
    if (a == 0) Writer_child("a", 500);
    const pid_t b = kx_test::Fork_child();
    if (b == 0) Writer_child("b", 500);
    int sa = 0, sb = 0;
    waitpid(a, &sa, 0);
    waitpid(b, &sb, 0);
    EXPECT_EQ(WEXITSTATUS(sa), 0);
    EXPECT_EQ(WEXITSTATUS(sb), 0);
    Ref<C_Config> c = C_Config::Open_read(kRoot, false, "Shared");
    DynAStr names;
    c->Value_names(names);
    // The prefixes keep the 500 names of each child apart, so a single lost write would make the
    // count fall below 1000.
    EXPECT_EQ(names.Count(), 1000);
    EXPECT_EQ(c->Read_int("a499"), 499);
    EXPECT_EQ(c->Read_int("b250"), 250);
}

TEST(Config, A_writer_killed_midway_leaves_the_old_or_new_value) {
    Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Crash");
    // Much longer than a usual database page, so one write touches several pages and can be
    // interrupted between them.
    const std::string big(20000, 'x');
    c->Write_str("v", Str("0:" + big));
    const pid_t child = kx_test::Fork_child();
    if (child == 0) {
        Ref<C_Config> w = C_Config::Open_write(kRoot, false, "Crash");
        // The loop has no end: only the kill below stops the child.
        for (int i = 1;; ++i) w->Write_str("v", Str(std::to_string(i) + ":" + big));
    }
    // Gives the child time to be in the middle of its writes. The checks below also hold if it
    // hasn't written yet, as value 0 has the same form.
    usleep(150000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string v = C_Config::Open_read(kRoot, false, "Crash")->Read_str("v").Text();
    const size_t colon = v.find(':');
    ASSERT_NE(colon, std::string::npos);
    // The number before the colon may be any that the child reached; only the length and content
    // after it are fixed.
    EXPECT_EQ(v.substr(colon + 1), big);  // one whole value, never a torn one
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Registry_database_path().C_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    // The journal mode is stored in the file, so a new connection shows what the program has set.
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST(Config, Data_version_changes_with_every_write_and_only_then) {
    Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Version");
    c->Write_int("v", 1);
    const int64_t before = Registry_data_version();
    EXPECT_EQ(Registry_data_version(), before);  // a read alone changes nothing
    c->Read_int("v");
    EXPECT_EQ(Registry_data_version(), before);

    c->Write_int("v", 2);  // this process's own write
    // SQLite's own data_version doesn't move for commits made on the same connection, so the
    // process's own writes have to be counted in addition.
    const int64_t own = Registry_data_version();
    EXPECT_NE(own, before);

    // The child's commit comes from another connection. The parent must notice it without having
    // read or written anything in between.
    const pid_t child = kx_test::Fork_child();  // another instance's write
    if (child == 0) {
        C_Config::Open_write(kRoot, false, "Version")->Write_int("v", 3);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const int64_t other = Registry_data_version();
    EXPECT_NE(other, own);
    EXPECT_EQ(c->Read_int("v"), 3);

    Registry_close();  // a new connection starts SQLite's count afresh
    // A number that came up again after reopening would make a reader believe that what it had
    // cached is still current.
    EXPECT_NE(Registry_data_version(), other);
}

TEST(Config, Read_values_answers_the_section_at_once_as_the_single_reads_do) {
    Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Bulk");
    c->Write_str("Dir0", "/home/пользователь");
    c->Write_int("Color0", -5);
    c->Write_bool("Subdir0", true);
    c->Write_str("Text_number", "7");
    std::vector<Configuration_value> v;
    c->Read_values(v);
    ASSERT_EQ(v.size(), 4u);
    // The values come in the order in which they were first written, which is why the indexes
    // below can be fixed. Names are given in lower case, so a caller has to look them up that way.
    EXPECT_EQ(v[0].lower_name, "dir0");
    EXPECT_EQ(v[0].text, c->Read_str("Dir0"));
    EXPECT_FALSE(v[0].is_number);
    EXPECT_EQ(v[1].number, c->Read_int("Color0"));
    // A bool is stored as a number, so it arrives with is_number set and nonzero meaning true.
    EXPECT_TRUE(v[2].is_number);
    EXPECT_EQ(v[2].number != 0, c->Read_bool("Subdir0"));
    EXPECT_EQ(v[3].number, c->Read_int("Text_number"));  // a text is no number: 0
    // The vector still holds four values from before. A missing section must empty it, or a caller
    // that reuses one vector would take the old section's values for this one's.
    C_Config::Open_read(kRoot, false, "No such section")->Read_values(v);
    EXPECT_TRUE(v.empty());
}

}  // namespace
