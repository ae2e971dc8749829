// Sessions in the settings store: saving and loading the running session,
// trimming the list, the newest closed session and its companions, and
// saves that run at once or die half-way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "base/settings/config.h"
#include "base/settings/native_configuration.h"
#include "base/system/sysinfo.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "gui/screen.h"
#include "panel/computer.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_language.h"
#include "mainwin/kestrel_sessions.h"
#include "panel/directory.h"
#include "tests/common/fork_child.h"
#include "tests/common/temp_dir.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

using kx_sessions::Parse_time;

// ---- Window-free rules

TEST(Session_rules, Time_texts_parse_only_as_whole_valid_dates) {
    const Date_time t = Parse_time("2026-12-14 18:05:09");
    EXPECT_EQ(kx_sessions::Time_text(t), "2026-12-14 18:05:09");
    // Each text breaks the form in one way: no time, month 13, 30 February, hour 24, minute 60, a
    // part too many, a letter O for a zero, a minus sign, the year 0. All give the value 0, which
    // stands for no time.
    for (const char* bad : {"", "2026-12-14", "2026-13-01 00:00:00", "2026-02-30 10:00:00", "2026-12-14 24:00:00",
                            "2026-12-14 10:60:00", "2026-12-14 10:00:00:00", "2026-12-14 1O:00:00",
                            "-2026-12-14 10:00:00", "0000-01-01 00:00:00"})
        EXPECT_EQ(Parse_time(bad).value, 0) << bad;
}

TEST(Session_rules, Sort_values_round_trip_and_name_ascending_has_none) {
    struct Row {
        uint8_t order;
        bool descending;
        const char* text;
    };
    const Row rows[] = {{BY_NAME, false, ""},           {BY_NAME, true, "'BY_NAME',desc"}, {BY_EXT, false, "'BY_EXT'"},
                        {BY_SIZE, true, "'BY_SIZE',desc"}, {BY_DATE, false, "'BY_DATE'"},   {BY_DESCR, true, "'BY_DESCR',desc"}};
    for (const Row& r : rows) {
        EXPECT_EQ(kx_sessions::Sort_text(r.order, r.descending), r.text);
        // Name ascending is stored as no value at all, so there is no text to read back.
        if (!*r.text) continue;
        // Both start out wrong on purpose, as 99 is no order and the direction is the opposite
        // one. A parse that left either alone would be noticed.
        uint8_t order = 99;
        bool descending = !r.descending;
        kx_sessions::Parse_sort_text(r.text, order, descending);
        EXPECT_EQ(order, r.order) << r.text;
        EXPECT_EQ(descending, r.descending) << r.text;
    }
    // The name and the direction are read apart from each other: the unknown name leaves BY_DATE
    // in place, while "asc" still turns the direction from true to false.
    uint8_t order = BY_DATE;
    bool descending = true;
    kx_sessions::Parse_sort_text("'BY_COLOUR',asc", order, descending);
    EXPECT_EQ(order, BY_DATE);  // an unknown name keeps the order
    EXPECT_FALSE(descending);
}

TEST(Session_rules, Sort_order_names_read_back_only_with_their_quotes) {
    // Counts through the orders, so BY_NAME has to be the first and BY_DESCR the last, with no
    // gaps between them.
    for (uint8_t order = BY_NAME; order <= BY_DESCR; ++order)
        EXPECT_EQ(kx_sessions::Sort_order_from_text(kx_sessions::Sort_order_text(order)), order);
    // No quotes, no text, a missing closing quote and small letters all fall back to BY_NAME.
    for (const char* other : {"BY_SIZE", "", "'BY_SIZE", "'by_size'"})
        EXPECT_EQ(kx_sessions::Sort_order_from_text(Str(other)), BY_NAME) << other;
}

TEST(Session_rules, Scale_is_clamped_and_the_seed_takes_the_last_digits) {
    // Each row holds the input and the result, for a range from 0.2 to 4. NAN compares false with
    // everything, so plain limits could let it through; it has to come out as 0.2.
    const double rows[][2] = {{9.5, 4}, {0.05, 0.2}, {1.5, 1.5}, {-1, 0.2}, {NAN, 0.2}};
    for (const auto& r : rows) EXPECT_EQ(kx_sessions::Clamp_scale(r[0]), r[1]) << r[0];
    EXPECT_EQ(kx_sessions::Identifier_seed(3912345678901.0), 678901);  // 345678901 below 1e9, then mod 1e6
}

TEST(Session_rules, A_trim_removes_the_oldest_and_never_the_running_session) {
    std::vector<kx_sessions::Entry> entries;
    // Identifiers in the opposite order of their times, the running one the oldest of all.
    for (int k = 0; k < 10; ++k)
        entries.push_back({std::to_string(900 - k) + "_1", "2026-01-" + std::to_string(10 + k) + " 00:00:00"});
    entries.push_back({"100_1", "2020-01-01 00:00:00"});
    // Eleven entries lose two and, below, twelve lose three, so nine are left each time. The
    // running session has the oldest time of all, but it is passed over and the next oldest go in
    // its place.
    EXPECT_EQ(kx_sessions::Sessions_to_trim(entries, "100_1"), (std::vector<std::string>{"900_1", "899_1"}));
    entries.push_back({"5_5", "damaged"});  // counts as the oldest
    EXPECT_EQ(kx_sessions::Sessions_to_trim(entries, "100_1"), (std::vector<std::string>{"5_5", "900_1", "899_1"}));
    // Cuts the list back to the first ten, without "100_1" and "5_5". Ten are still allowed, so
    // nothing is trimmed.
    entries.resize(10);
    EXPECT_TRUE(kx_sessions::Sessions_to_trim(entries, "").empty());
}

// ---- The store around a window

const Str kRoot = "Kestrel";

// A session lives in two places: a key named by its identifier, which this opens, and a value
// "session <id>" under the root, which holds its time. Code that adds or removes a session has to
// deal with both.
Ref<C_Config> Section(const std::string& id) { return C_Config::Open_write(kRoot, false, Str(id)); }
Ref<C_Config> Root() { return C_Config::Open_write(kRoot, false, Str()); }

// Removes every session, so a test starts from an empty list.
void Clear_sessions() {
    const Ref<C_Config> root = Root();
    DynAStr names;
    // The names are copied out first, so deleting values in the loop doesn't disturb the listing.
    root->Value_names(names);
    for (const Str& name : names) {
        if (!name.View().starts_with("session ")) continue;
        // "session " has eight characters, so "session 1_1" gives "1_1".
        const Str id(name.View().substr(8));
        root->Delete_value(name);
        // The subkeys go before the key that holds them.
        Section(id.Text())->Delete_key("FORM");
        Section(id.Text())->Delete_key("Player");
        root->Delete_key(id);
    }
}

// A session as another instance left it.
void Store_session(const std::string& id, const std::string& name, int closed, const std::string& time,
                   const std::vector<std::string>& tabs = {"/"}) {
    // Writes the key and the root entry without a window. The time is stored as given and in both
    // places, so tests can also leave a damaged one.
    const Ref<C_Config> s = Section(id);
    s->Write_str("Name", Str(name));
    s->Write_int("Closed", closed);
    s->Write_str("Time", Str(time));
    for (size_t i = 0; i < tabs.size(); ++i) s->Write_str(Str("Tab_" + std::to_string(i)), Str(tabs[i]));
    Root()->Write_str(Str("session " + id), Str(time));
}

// The clock is a plain function that can't carry a time of its own, so the time stands here,
// shared by every window of the process.
Date_time g_now;
Date_time Fixed_now() { return g_now; }
// The clock stands at the given time for the scope.
class Clock_at {
public:
    // The old clock is saved while the members are set up, before the time is changed. A text that
    // doesn't parse would leave the clock at the value 0.
    explicit Clock_at(const char* text) : old_(Date_time_clock_set(&Fixed_now)) { g_now = Parse_time(text); }
    ~Clock_at() { Date_time_clock_set(old_); }
    void Set(const char* text) { g_now = Parse_time(text); }

private:
    Date_time_clock old_;
};

// The window's tabs become these: "computer:" gives the Computer view.
void Set_tabs(C_Kestrel& w, const std::vector<std::string>& paths) {
    // The tabs are added in order and the last one added ends up as the current one; tests that
    // need another call Select_tab afterwards.
    w.Remove_all_tabs();
    for (const std::string& p : paths)
        w.Add_tab(p == "computer:" ? w.New_computer_view() : w.New_folder_content(Str(p)));
}

std::string Folder(const class Temp_dir& dir, const std::string& name) {
    // The result isn't looked at: a folder that is already there serves as well.
    mkdir((dir / name).c_str(), 0700);
    return dir / name + "/";
}

TEST(Kestrel_sessions, Root_the_Computer_view_and_a_sorted_folder_come_back_in_order) {
    Clear_sessions();
    class Temp_dir dir;  // "class": sysinfo.h has a Temp_dir function too
    const std::string data = Folder(dir, "data");
    std::string id;
    {
        Kestrel_fixture f;
        C_Kestrel& w = *f.window;
        Set_tabs(w, {"/", "computer:", data});
        const Ref<C_Prototype> sized = Ref_cast<C_Prototype>(w.Tabs->Objects.Get(2)).Lock();
        sized->Sort_order = BY_SIZE;
        sized->Sort_descending = true;
        const Ref<C_Directory> root = Ref_cast<C_Directory>(w.Tabs->Objects.Get(0)).Lock();
        root->Compact = true;
        root->Compact_column_count = 5;
        // The last added tab, 2, would be current by itself, so a stored 1 shows that the choice
        // was saved.
        w.Select_tab(1);
        w.Save_settings();
        id = w.Session_id.Text();
        const Ref<C_Config> s = Section(id);
        EXPECT_EQ(s->Read_str("Tab_1"), "computer:");
        // The first tab is sorted by name ascending, which is stored as no value. Only the third
        // tab, by size and descending, gets a sort text.
        EXPECT_FALSE(s->Has_value("Tab_0_sort"));
        EXPECT_FALSE(s->Has_value("Tab_1_sort"));
        EXPECT_EQ(s->Read_str("Tab_2_sort"), "'BY_SIZE',desc");
        // One number serves for two settings: that it is there means compact, and its value is the
        // column count.
        EXPECT_EQ(s->Read_int("Tab_0_compact"), 5);
        EXPECT_EQ(s->Read_int("Current_tab"), 1);
        EXPECT_EQ(s->Read_int("Closed"), 0);
        EXPECT_TRUE(Root()->Has_value(Str("session " + id)));
    }
    Section(id)->Write_int("Closed", 1);  // as the window's close leaves it

    Kestrel_fixture g;  // a plain start takes the newest closed session
    C_Kestrel& w = *g.window;
    EXPECT_EQ(w.Session_id.Text(), id);
    EXPECT_EQ(Tab_paths(w), (std::vector<std::string>{"/", "computer:", data}));
    EXPECT_FALSE(Ref_cast<C_Computer>(w.Tabs->Objects.Get(1)).Lock().Is_null());  // the Computer view
    const Ref<C_Prototype> sized = Ref_cast<C_Prototype>(w.Tabs->Objects.Get(2)).Lock();
    EXPECT_EQ(sized->Sort_order, BY_SIZE);
    EXPECT_TRUE(sized->Sort_descending);
    const Ref<C_Directory> root = Ref_cast<C_Directory>(w.Tabs->Objects.Get(0)).Lock();
    EXPECT_TRUE(root->Compact);
    EXPECT_EQ(root->Compact_column_count, 5);
    EXPECT_EQ(w.Tabs->Active, 1);
    // Loaded means open: a second plain start must not take it too.
    EXPECT_EQ(Section(id)->Read_int("Closed"), 0);
}

// A backup that copies only registry.db (not its log) while Kestrel runs.
TEST(Kestrel_sessions, A_copy_of_the_database_file_alone_holds_the_saved_session) {
    Clear_sessions();
    Kestrel_fixture f;
    Registry_close();  // the file holds everything so far; what follows goes to the log
    // SQLite first puts these changes into its log beside the database. The copy below leaves the
    // log out, so the save itself must have brought them into the main file.
    f.window->Save_settings();
    const std::string id = f.window->Session_id.Text();
    class Temp_dir dir;  // "class": sysinfo.h has a Temp_dir function too
    const std::string copy = dir / "backup.db";
    std::filesystem::copy_file(Registry_database_path().Text(), copy);
    sqlite3* db = nullptr;
    // Opened for writing, as SQLite may need to make the log's side files next to the copy.
    ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM vals WHERE lname = ?", -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    const std::string name = "session " + id;
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    // A count gives one row even when nothing matches, so this only shows that the query ran. The
    // number in the row tells whether the session is there.
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST(Kestrel_sessions, Tabs_beyond_the_last_are_removed_at_the_next_save) {
    Clear_sessions();
    class Temp_dir dir;  // "class": sysinfo.h has a Temp_dir function too
    std::vector<std::string> eight;
    for (int k = 0; k < 8; ++k) eight.push_back(Folder(dir, "f" + std::to_string(k)));
    Kestrel_fixture f;
    C_Kestrel& w = *f.window;
    Set_tabs(w, eight);
    for (int64_t i = 0; i < 8; ++i) {
        const Ref<C_Directory> v = Ref_cast<C_Directory>(w.Tabs->Objects.Get(i)).Lock();
        // A sort other than by name and the compact view make each tab write its "_sort" and
        // "_compact" values, so that there is something to remove later.
        v->Sort_order = BY_DATE;
        v->Compact = true;
    }
    w.Save_settings();
    const Ref<C_Config> s = Section(w.Session_id.Text());
    ASSERT_TRUE(s->Has_value("Tab_7_compact"));
    // These are new views with the default sort and no compact layout. So the extra values of tabs
    // 0 to 4 have to go as well, not just everything of tabs 5 to 7.
    Set_tabs(w, std::vector<std::string>(eight.begin(), eight.begin() + 5));
    w.Save_settings();
    for (int i = 0; i < 8; ++i) {
        const std::string t = "Tab_" + std::to_string(i);
        for (const char* suffix : {"", "_sort", "_compact"})
            EXPECT_EQ(s->Has_value(Str(t + suffix)), i < 5 && !*suffix) << t << suffix;
    }
    EXPECT_EQ(s->Read_str("Tab_4"), eight[4]);
    EXPECT_EQ(s->Read_int("Current_tab"), 4);
}

TEST(Kestrel_sessions, Eleven_sessions_lose_the_two_oldest_and_keep_the_running_one) {
    Clear_sessions();
    Clock_at clock("2026-06-01 12:00:00");
    Kestrel_fixture f;
    C_Kestrel& w = *f.window;
    Clear_sessions();  // one the window may have saved on its own
    // A root value that is no session, to show that the trim leaves such values alone.
    Root()->Write_str("Language", "DE");
    // The running session has the smallest identifier and the oldest time: sorting
    // by name or by time alone would remove it.
    w.Session_id = "1_1";
    Store_session("1_1", "", 0, "2020-01-01 00:00:00");
    C_Config::Open_write(kRoot, false, "1_1\\FORM")->Write_int("Width", 1);
    // Gives 900_9 the time 10 January and 891_9 the time 19 January. With the running one that
    // makes eleven, so 900_9 and 899_9 are the two to go.
    for (int k = 0; k < 10; ++k)
        Store_session(std::to_string(900 - k) + "_9", "", 1, "2026-01-" + std::to_string(10 + k) + " 00:00:00");
    C_Config::Open_write(kRoot, false, "900_9\\FORM")->Write_int("Width", 1);  // a subkey goes with its session
    w.Save_settings();
    const Ref<C_Config> root = Root();
    for (const char* gone : {"900_9", "899_9"}) {
        EXPECT_FALSE(root->Has_value(Str("session ") + gone)) << gone;
        // The root entry is only half of a session; its key has to be gone too, along with the
        // FORM subkey of 900_9.
        EXPECT_FALSE(Registry_key_exists(Str("HKEY_CURRENT_USER\\Software\\Kestrel\\") + gone)) << gone;
    }
    for (const char* kept : {"1_1", "898_9", "891_9"}) EXPECT_TRUE(root->Has_value(Str("session ") + kept)) << kept;
    EXPECT_EQ(root->Read_str("Language"), "DE");
    EXPECT_EQ(root->Read_str("theme"), "Light");
    // The save also wrote the running session's time anew from the clock, in place of the one from
    // 2020.
    EXPECT_EQ(root->Read_str("session 1_1"), "2026-06-01 12:00:00");
    // Left in place, it would give the windows of later tests another language.
    root->Delete_value("Language");
}

TEST(Kestrel_sessions, A_stored_scale_is_applied_within_the_zoom_range) {
    Clear_sessions();
    Kestrel_fixture f;
    C_Kestrel& w = *f.window;
    const std::pair<const char*, double> rows[] = {{"9.5", 4}, {"0.05", 0.2}, {"1.5", 1.5}};
    for (const auto& [stored, applied] : rows) {
        // Stored again in every round, because loading a session also saves it and so changes what
        // the round before stored.
        Store_session("7_7", "", 1, "2026-01-01 00:00:00");
        Section("7_7")->Write_str("scale", stored);
        w.Load_settings("7_7");
        EXPECT_EQ(w.Scale, applied) << stored;
    }
}

TEST(Kestrel_sessions, Stored_column_widths_go_to_their_tabs_within_the_monitor) {
    Clear_sessions();
    Kestrel_fixture f;
    C_Kestrel& w = *f.window;
    Store_session("6_6", "", 1, "2026-01-01 00:00:00", {"/", "/"});
    const Ref<C_Config> s = Section("6_6");
    s->Write_int("Tab_0col0", 123);
    s->Write_int("Tab_0col1", 99999);
    s->Write_int("Tab_1col0", 210);
    w.Load_settings("6_6");
    // A column may be as wide as the monitor less 30, which 99999 is far beyond.
    const double limit = C_Screen::Monitor_rect(0).width - 30;
    const Ref<C_Directory> first = Ref_cast<C_Directory>(w.Tabs->Objects.Get(0)).Lock();
    const Ref<C_Directory> second = Ref_cast<C_Directory>(w.Tabs->Objects.Get(1)).Lock();
    EXPECT_EQ(first->Column_widths.Get(0), 123);
    EXPECT_EQ(first->Column_widths.Get(1), limit);
    // The second tab has a width for its first column only; 210 must not end up in the first tab,
    // nor 123 here.
    EXPECT_EQ(second->Column_widths.Get(0), 210);
    EXPECT_EQ(w.Table->Columns.Get(0).Width, 123);  // the current tab's widths are on screen
    EXPECT_EQ(w.Table->Columns.Get(1).Width, limit);
    // The limit is a double and the store holds whole numbers, hence the rounding.
    EXPECT_EQ(s->Read_int("Tab_0col1"), std::llround(limit));  // the save after loading wrote them back
}

std::vector<std::string> g_started;
// Takes the place of the function that starts another instance, so no program is run. The
// arguments are joined with single blanks into one line per start.
void Record_start(const DynAStr& arguments) {
    std::string line;
    for (const Str& a : arguments) line += (line.empty() ? "" : " ") + a.Text();
    g_started.push_back(line);
}

TEST(Kestrel_sessions, Named_sessions_closed_within_30_seconds_start_with_the_loaded_one) {
    Clear_sessions();
    Kestrel_fixture f;
    C_Kestrel& w = *f.window;
    const Restart_starter old = Restart_starter_set(&Record_start);
    // The times of the others are measured against this one, 10:00:30. The distance counts both
    // ways and must be under 30 seconds: 10:00:59 is 29 s after and starts, 10:00:00 is exactly 30
    // s before and doesn't.
    Store_session("1_1", "Work", 1, "2026-03-01 10:00:30");
    Store_session("2_2", "Mail", 1, "2026-03-01 10:00:20");      // 10 s before: starts
    Store_session("3_3", "Late", 1, "2026-03-01 10:00:59");      // 29 s after: starts
    Store_session("4_4", "  ", 1, "2026-03-01 10:00:25");        // no name
    Store_session("5_5", "Open", 0, "2026-03-01 10:00:25");      // still open elsewhere
    Store_session("6_6", "Old", 1, "2026-03-01 10:00:00");       // 30 s: too far
    Store_session("8_8", "Damaged", 1, "2026-03-01 10:00:2x");   // no valid time
    // Making the window may already have started something, so the list is emptied right before
    // the load that is tested.
    g_started.clear();
    w.Load_settings("1_1");
    const std::string self = Param_str(0).Text();
    // The order of the starts isn't part of the rule, so it is taken out of the comparison.
    std::sort(g_started.begin(), g_started.end());
    EXPECT_EQ(g_started, (std::vector<std::string>{self + " /session:2_2", self + " /session:3_3"}));

    // A session whose own time is damaged has no companions, and it still loads.
    Store_session("9_9", "Broken", 1, "yesterday", {"/"});
    g_started.clear();
    w.Load_settings("9_9");
    EXPECT_TRUE(g_started.empty());
    // The tabs show that the session itself was loaded, so the empty list above doesn't come from
    // a load that was given up.
    EXPECT_EQ(Tab_paths(w), std::vector<std::string>{"/"});
    Restart_starter_set(old);
}

TEST(Kestrel_sessions, Only_session_entries_name_the_newest_closed_session) {
    Clear_sessions();
    Store_session("3_3", "", 1, "2026-03-01 10:00:00", {"/"});
    // Another root value whose name has eight characters before a key name: not a session.
    Root()->Write_str("Settings1_1", "x");
    Store_session("1_1", "", 1, "2027-01-01 00:00:00", {"computer:"});
    // Only the root entry goes. The key of 1_1 stays with its time in 2027, so a search that went
    // by keys and not by entries would choose it.
    Root()->Delete_value("session 1_1");
    Kestrel_fixture f;
    EXPECT_EQ(f.window->Session_id.Text(), "3_3");
    EXPECT_EQ(Tab_paths(*f.window), std::vector<std::string>{"/"});
    Root()->Delete_value("Settings1_1");
}

TEST(Kestrel_sessions, A_restart_brings_back_the_tabs_and_named_sessions_closed_together_return_together) {
    Clear_sessions();
    class Temp_dir dir;  // "class": sysinfo.h has a Temp_dir function too
    const std::string a = Folder(dir, "a"), b = Folder(dir, "b");
    Clock_at clock("2026-07-01 08:00:00");
    const Restart_starter old = Restart_starter_set(&Record_start);
    std::string mail, work;
    {
        // Two instances open at once, each on its own named session, closed 10 s apart.
        Kestrel_fixture m;
        Set_tabs(*m.window, {b, "/"});
        m.window->Session_name = "Mail";
        m.window->Save_settings();
        clock.Set("2026-07-01 08:00:05");
        // Made while the first window is still open. That one's session is saved as not closed, so
        // this start can't take it and gets one of its own.
        Kestrel_fixture w;
        Set_tabs(*w.window, {a});
        w.window->Session_name = "Work";
        w.window->Save_settings();
        mail = m.window->Session_id.Text();
        work = w.window->Session_id.Text();
        // The closes set the times that count, 09:00:00 and 09:00:10. They are 10 s apart, inside
        // the 30 s for sessions that return together.
        clock.Set("2026-07-01 09:00:00");
        m.window->On_close();
        clock.Set("2026-07-01 09:00:10");
        w.window->On_close();
    }
    ASSERT_NE(work, mail);
    g_started.clear();
    // Nearly a day later: the closeness is that of the two closes to each other, not to the
    // present time.
    clock.Set("2026-07-02 08:00:00");
    Kestrel_fixture f;
    EXPECT_EQ(f.window->Session_id.Text(), work);  // the newer of the two
    EXPECT_EQ(Tab_paths(*f.window), std::vector<std::string>{a});
    // The start of the other session is only recorded here, so its part has to be played by a
    // second window below.
    EXPECT_EQ(g_started, std::vector<std::string>{Param_str(0).Text() + " /session:" + mail});
    Kestrel_fixture companion;  // what that start does with its argument
    companion.window->Load_settings(Str(mail));
    EXPECT_EQ(Tab_paths(*companion.window), (std::vector<std::string>{b, "/"}));
    Restart_starter_set(old);
}

// ---- Saves at once and saves that die

// The session's stored values that a save writes, as text, and its root
// entry. Column widths are left out: those of tabs that went stay by design.
std::map<std::string, std::string> Stored_session(const std::string& id) {
    // Written in small letters because it is matched against lower_name. It has to fit the whole
    // name: "tab_0col1" is left out, "tab_0_compact" is kept.
    static const std::regex kWidth("tab_[0-9]+col[0-9]+");
    std::map<std::string, std::string> out;
    std::vector<Configuration_value> values;
    Section(id)->Read_values(values);
    for (const Configuration_value& v : values) {
        if (std::regex_match(v.lower_name.Text(), kWidth)) continue;
        // Numbers become text, so that one map holds both sorts of value and two states can be
        // compared with ==.
        out[v.lower_name.Text()] = v.is_number ? std::to_string(v.number) : v.text.Text();
    }
    // The root entry is part of the state. A save that had changed the key but not this entry
    // would otherwise go unseen.
    out["(root)"] = Root()->Read_str(Str("session " + id)).Text();
    return out;
}

TEST(Kestrel_sessions, Two_processes_saving_200_times_at_once_lose_nothing) {
    Clear_sessions();
    // Both windows are made before the fork, so each child saves from its own copy of one, and the
    // parent's windows stay as they were.
    Kestrel_fixture a, b;
    Set_tabs(*a.window, {"/", "computer:"});
    Set_tabs(*b.window, {"computer:", "/", "/"});
    a.window->Session_id = "1_1";
    b.window->Session_id = "2_2";
    auto saver = [](C_Kestrel& w, const char* name) {
        // The name changes with every save and ends as "a199" or "b199", so the stored name shows
        // that the last save got through.
        for (int k = 0; k < 200; ++k) {
            w.Session_name = Str(name + std::to_string(k));
            w.Save_settings();
        }
    };
    const pid_t pa = kx_test::Fork_child();
    if (pa == 0) {
        saver(*a.window, "a");
        // Leaves at once, so the child runs neither the rest of the test nor the destructors of
        // the windows it shares with the parent's state.
        _exit(0);
    }
    const pid_t pb = kx_test::Fork_child();
    if (pb == 0) {
        saver(*b.window, "b");
        _exit(0);
    }
    int sa = 0, sb = 0;
    // Both children are running before the first wait, so their saves overlap.
    waitpid(pa, &sa, 0);
    waitpid(pb, &sb, 0);
    EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0) << sa;  // an escaped store error ends the child otherwise
    EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0) << sb;
    EXPECT_EQ(Section("1_1")->Read_str("Name"), "a199");
    EXPECT_EQ(Section("2_2")->Read_str("Name"), "b199");
    EXPECT_EQ(Section("1_1")->Read_str("Tab_1"), "computer:");
    EXPECT_EQ(Section("2_2")->Read_str("Tab_2"), "/");
    EXPECT_TRUE(Root()->Has_value("session 1_1"));
    EXPECT_TRUE(Root()->Has_value("session 2_2"));
}

// A file layer over SQLite's own that ends the process at its nth write or
// sync: a crash at each point where the store touches its files.
int g_kill_at = 0;
// Counts the writes and syncs of all files opened through the layer together, the database as well
// as its log.
int g_io_count = 0;
sqlite3_vfs* g_real_vfs = nullptr;
// SQLite hands out one block of memory for each file. The base has to come first, so that a
// pointer to it is also a pointer to the whole; the real file's object lies right behind this
// struct.
struct Kill_file {
    sqlite3_file base;
    sqlite3_file* real;
};
sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<Kill_file*>(f)->real; }
void Count_io() {
    // The process ends before the counted write or sync is carried out, so the nth one never
    // reaches the file. SIGKILL can't be caught, so nothing gets tidied up. Counting starts at 1,
    // so a g_kill_at of 0 never matches.
    if (++g_io_count == g_kill_at) kill(getpid(), SIGKILL);
}
// The entries are filled by position and have to keep the order of SQLite's struct. Each passes
// its call on with the real file in place of the wrapper; only writing and syncing are counted.
const sqlite3_io_methods kKill_methods = {
    3,
    [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); },
    [](sqlite3_file* f, void* b, int n, sqlite3_int64 at) { return Real(f)->pMethods->xRead(Real(f), b, n, at); },
    [](sqlite3_file* f, const void* b, int n, sqlite3_int64 at) {
        Count_io();
        return Real(f)->pMethods->xWrite(Real(f), b, n, at);
    },
    [](sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); },
    [](sqlite3_file* f, int flags) {
        Count_io();
        return Real(f)->pMethods->xSync(Real(f), flags);
    },
    [](sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); },
    [](sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); },
    [](sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); },
    [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); },
    [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
    [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) { return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags); },
    [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
    [](sqlite3_file* f, int del) { return Real(f)->pMethods->xShmUnmap(Real(f), del); },
    [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) { return Real(f)->pMethods->xFetch(Real(f), at, n, out); },
    [](sqlite3_file* f, sqlite3_int64 at, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), at, p); },
};
// SQLite keeps the pointer it is given at registration, so this has to outlive the function that
// fills it.
sqlite3_vfs g_kill_vfs;
// Meant for a forked child: it changes the default file layer of the whole process, and the parent
// has to go on reading and restoring the store without being killed.
void Install_kill_vfs(int nth) {
    g_kill_at = nth;
    g_io_count = 0;
    g_real_vfs = sqlite3_vfs_find(nullptr);
    // Starts as a copy of the real layer, so that everything but the name, the file size and the
    // opening stays the same.
    g_kill_vfs = *g_real_vfs;
    g_kill_vfs.zName = "kx_kill";
    // Asks for room for both objects, the wrapper and the real file behind it.
    g_kill_vfs.szOsFile = static_cast<int>(sizeof(Kill_file)) + g_real_vfs->szOsFile;
    // SQLite takes a plain function here, so the lambda can't capture anything and finds the real
    // layer through the global.
    g_kill_vfs.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
        Kill_file* k = reinterpret_cast<Kill_file*>(f);
        // k + 1 is the first byte after the wrapper, where the extra room begins.
        k->real = reinterpret_cast<sqlite3_file*>(k + 1);
        const int rc = g_real_vfs->xOpen(g_real_vfs, name, k->real, flags, out);
        // After a failed open SQLite still calls xClose if the methods are set. They are set only
        // when the real file has some, as otherwise the close would go through a null pointer.
        k->base.pMethods = k->real->pMethods ? &kKill_methods : nullptr;
        return rc;
    };
    // The 1 makes it the default, so databases opened from now on without a named layer go through
    // it. Those already open keep the one they have.
    sqlite3_vfs_register(&g_kill_vfs, 1);
}

TEST(Kestrel_sessions, A_save_killed_at_any_point_leaves_the_old_session_or_the_new) {
    Clear_sessions();
    Clock_at clock("2026-05-01 08:00:00");
    class Temp_dir dir;  // "class": sysinfo.h has a Temp_dir function too
    Kestrel_fixture old_state, new_state;
    Set_tabs(*old_state.window, {"/", "computer:"});
    Set_tabs(*new_state.window, {Folder(dir, "a"), Folder(dir, "b"), "/", "computer:"});
    // Both windows save under the same identifier, so the new one writes over the old session.
    // They differ in tabs, name, scale and time, so a mixture of the two would equal neither.
    old_state.window->Session_id = new_state.window->Session_id = "4_4";
    old_state.window->Session_name = "old";
    new_state.window->Session_name = "new";
    new_state.window->Scale = 1.25;
    old_state.window->Save_settings();
    const auto before = Stored_session("4_4");
    clock.Set("2026-05-01 08:00:07");

    std::vector<std::map<std::string, std::string>> after_kills;
    std::map<std::string, std::string> after;
    // Each round kills the save one write or sync later, until a save gets through. Should 500
    // rounds not be enough, "after" stays empty and the check of its name fails.
    for (int nth = 1; nth < 500; ++nth) {
        const pid_t child = kx_test::Fork_child();
        if (child == 0) {
            Install_kill_vfs(nth);
            new_state.window->Save_settings();
            // Reached only when the save needed fewer than nth writes and syncs.
            _exit(0);
        }
        int status = 0;
        // A signal to the parent may interrupt the wait, which is then simply taken up again.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            // The first save that got through shows what the complete new session looks like; the
            // kills before it are judged against this at the end.
            after = Stored_session("4_4");
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        after_kills.push_back(Stored_session("4_4"));
        // The clock goes back as well, because the times are part of the compared state: the
        // restored session must carry 08:00:00 again, as in "before". The next child then inherits
        // 08:00:07 for its save.
        clock.Set("2026-05-01 08:00:00");
        old_state.window->Save_settings();  // back to the old session for the next point
        clock.Set("2026-05-01 08:00:07");
    }
    ASSERT_EQ(after["name"], "new");
    // Also shows that the layer was really in use. Without it no save would be killed, and the
    // loop below would have nothing to check.
    ASSERT_GT(after_kills.size(), 1u);
    for (size_t k = 0; k < after_kills.size(); ++k)
        EXPECT_TRUE(after_kills[k] == before || after_kills[k] == after) << "killed at I/O " << k + 1;
}

}  // namespace
