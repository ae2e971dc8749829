// The find window over a real main window: its fresh state and control
// rules, the switches, the translation options, a search end to end (rows
// over ticks, opening a result, stopping), the results' sorting and keys,
// and pictures of the filled window and the options dialog.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "base/settings/config.h"
#include "base/system/os_calls.h"
#include "base/threads/job.h"
#include "content/colors.h"
#include "content/readable.h"
#include "gui/native/testing/drawing_testing.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/keys.h"
#include "gui/native/window_helpers.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "search/find.h"
#include "search/options_find.h"
#include "tests/common/fault_plan.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"

extern char** environ;

namespace {

constexpr int kVk_f3 = 114;

// The fixture tree under the window's home, shown in the current tab, and
// the find window that F3 opens there.
Ref<C_Find> Open_find_on(Started& s) {
    C_Kestrel& k = s.k();
    s.home.Write("tree/a.txt", "hello world");
    s.home.Write("tree/b.md", "nothing");
    s.home.Write("tree/sub/c.txt", "more hello");
    k.Open_folder(Str(s.home.Path() + "/tree/"), false, 0);
    Settle_listings(k);
    Input_type(k.native_handle, k.Table->native_handle, kVk_f3, Str());
    C_QX9_form::Process_messages();
    return k.Find_window;
}

class Find_window : public ::testing::Test {
protected:
    Started s;
    C_Kestrel& k = s.k();
    Ref<C_Find> w;

    void SetUp() override {
        w = Open_find_on(s);
        ASSERT_FALSE(w.Is_null()) << "F3 opens the find window";
    }
    void TearDown() override {
        w->Stop_search();
        C_Config::Open_write("Kestrel", false, "Find")->Delete_value("Translations");
        C_Config::Open_write("Kestrel", false, "Find")->Delete_value("Use_translations");
        C_Config::Open_write("Kestrel", false, "Find")->Delete_value("Translations_in_files");
    }
    bool Disabled(const Ref<C_Control>& c) {
        w->event_sender = c;
        return w->Is_control_disabled();
    }
    bool Hidden(const Ref<C_Control>& c) {
        w->event_sender = c;
        return w->Is_control_hidden();
    }
    void Click(const Ref<C_Control>& c) {
        w->event_sender = c;
        w->On_click();
    }
    void Search(const std::string& pattern) {
        w->File_name_pattern->Set_text(Str(pattern));
        Click(w->Ok_button);
        w->Start_search();
        w->Finish_search_for_test();
    }
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (int64_t i = 0; i < w->Rows.Count(); ++i) out.push_back(w->Rows.Get(i).Name.Text());
        return out;
    }
    void Set_rows(std::initializer_list<std::tuple<const char*, const char*, double>> rows) {
        w->Rows.Clear();
        for (const auto& [name, dir, size] : rows) {
            St_row__C_Find r;
            r.Name = name;
            r.Directory = dir;
            r.Size = size;
            w->Rows.Append(r);
        }
        w->Found_table->Set_row_count(w->Rows.Count());
    }
};

}  // namespace

TEST_F(Find_window, Fresh_state_and_one_window) {
    EXPECT_EQ(w->Search_in->Item_index(), 0);
    EXPECT_EQ(w->Path_search_in->Read_text().Text(), s.home.Path() + "/tree/");
    EXPECT_TRUE(w->Subdirs->Checked());
    EXPECT_TRUE(w->Files_only->Checked());
    EXPECT_FALSE(w->Dirs_only->Checked());
    EXPECT_EQ(w->Combo_sign->Read_text().Text(), " >");
    EXPECT_EQ(w->Size_to_check->Read_text().Text(), "1 KB");
    EXPECT_EQ(w->Date_from->Item_index(), -1);
    EXPECT_EQ(w->Direction->Item_index(), -1);
    EXPECT_TRUE(w->Name_like);
    EXPECT_TRUE(w->Path_mask_is);
    EXPECT_EQ(w->Label_file_like->Read_text().Text(), "Where file name like:");
    EXPECT_EQ(w->Search_in->Item_count(), 3) << "\"Search on all disks\" walks the mounted volumes";
    k.Open_find();
    EXPECT_EQ(k.Find_window.Get(), w.Get());
}

TEST_F(Find_window, Check_box_group_and_switches) {
    w->Dirs_only->Set_checked(true);
    w->event_sender = w->Dirs_only;
    w->On_change();
    EXPECT_FALSE(w->Files_only->Checked());
    w->Files_only->Set_checked(true);
    w->event_sender = w->Files_only;
    w->On_change();
    EXPECT_FALSE(w->Dirs_only->Checked());
    w->Files_only->Set_checked(false);
    w->event_sender = w->Files_only;
    w->On_change();
    EXPECT_FALSE(w->Files_only->Checked());
    EXPECT_FALSE(w->Dirs_only->Checked()) << "both may be unchecked";

    Click(w->Switch_like);
    EXPECT_FALSE(w->Name_like);
    EXPECT_EQ(w->Label_file_like->Read_text().Text(), "Where file name unlike:");
    Click(w->Switch_like);
    EXPECT_EQ(w->Label_file_like->Read_text().Text(), "Where file name like:");
    Click(w->Switch_path);
    EXPECT_EQ(w->Label_path_mask->Read_text().Text(), "and path mask is not (%)");
    Click(w->Switch_path);
    EXPECT_EQ(w->Label_path_mask->Read_text().Text(), "and path mask is (%)");
}

TEST_F(Find_window, Ok_rules_and_visibility) {
    const std::string here = s.home.Path() + "/tree/";
    struct Case {
        const char* what;
        std::string folder;
        const char* pattern;
        bool text_on;
        const char* text;
        bool disabled;
    } cases[] = {
        {"empty pattern", here, "", false, "", true},
        {"a pattern", here, "a", false, "", false},
        {"missing folder", here + "nope/", "a", false, "", true},
        {"text checked, blank, no pattern", here, "", true, "  ", true},
        {"text checked, empty", here, "a", true, "", true},
        {"text wins over all", here + "nope/", "", true, "word", false},
    };
    for (const Case& c : cases) {
        w->Path_search_in->Set_text(Str(c.folder));
        w->File_name_pattern->Set_text(Str(c.pattern));
        w->Containing_text->Set_checked(c.text_on);
        w->Text_pattern->Set_text(Str(c.text));
        EXPECT_EQ(Disabled(w->Ok_button), c.disabled) << c.what;
    }
    w->Searching = true;
    EXPECT_TRUE(Disabled(w->Ok_button)) << "while searching";
    EXPECT_FALSE(Disabled(w->Cancel_button));
    EXPECT_TRUE(Disabled(w->Reset_button));
    w->Searching = false;
    EXPECT_TRUE(Disabled(w->Cancel_button));

    EXPECT_TRUE(Hidden(w->Year_select));
    w->Date_from->Set_item_index(6);
    EXPECT_FALSE(Hidden(w->Year_select)) << "Select a year";
    w->Date_from->Set_item_index(3);
    EXPECT_TRUE(Hidden(w->Year_select));
    for (int64_t scope : {1, 2}) {
        w->Search_in->Set_item_index(scope);
        EXPECT_TRUE(Hidden(w->Browse_button));
        EXPECT_TRUE(Hidden(w->Path_search_in));
    }
    w->Search_in->Set_item_index(0);
    EXPECT_FALSE(Hidden(w->Browse_button));
}

TEST_F(Find_window, Search_end_to_end_and_open_a_result) {
    Search(".txt");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(w->Found_table->Item_count(), 2);
    EXPECT_EQ(w->Status_text.Text(), "Found: 2");
    EXPECT_FALSE(w->Searching);
    EXPECT_TRUE(w->Ok_button->Is_enabled());
    // Text search too.
    w->Containing_text->Set_checked(true);
    w->Text_pattern->Set_text("more");
    Search("");
    EXPECT_EQ(Names(), (std::vector<std::string>{"c.txt"}));
    // A double click opens the row's folder with the item selected.
    w->Current_row = 0;
    w->event_sender = w->Found_table;
    w->On_double_click();
    EXPECT_EQ(k.Current_content()->Path.Text(), s.home.Path() + "/tree/sub/");
    const Ref<C_Directory> d = Ref_cast<C_Directory>(k.Current_content());
    ASSERT_EQ(d->Pending_selection.Count(), 1);
    EXPECT_EQ(d->Pending_selection.Get(0).Text(), "c.txt");
}

// The text search leaves files over 1,000,000 bytes unread, and its end line
// counts them, whether the text is read first or after the size criterion;
// a file of exactly the limit is searched.
TEST_F(Find_window, The_end_line_counts_the_files_too_large_for_the_text_search) {
    const std::string line = "hello there\n";
    std::string big;
    while (big.size() < 2000000) big += line;
    s.home.Write("tree/logs/big.log", big);
    s.home.Write("tree/logs/over.log", std::string(1000001 - line.size(), 'x') + line);
    s.home.Write("tree/logs/limit.log", std::string(1000000 - line.size(), 'x') + line);
    struct Case {
        bool text, and_size;
        std::vector<std::string> names;
        std::string end;
    } const cases[] = {
        {true, false, {"a.txt", "limit.log", "c.txt"},
         "Found: 3. 2 files over 1,000,000 bytes were not searched for text."},
        {true, true, {"limit.log"}, "Found: 1. 2 files over 1,000,000 bytes were not searched for text."},
        {false, false, {"big.log", "limit.log", "over.log"}, "Found: 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.text) + std::to_string(c.and_size));
        w->Containing_text->Set_checked(c.text);
        w->Text_pattern->Set_text(c.text ? "hello" : "");
        w->And_size->Set_checked(c.and_size);
        w->Combo_sign->Set_item_index(0);     // ">"
        w->Size_to_check->Set_item_index(2);  // 100 KB
        Search(c.text ? "" : ".log");
        std::vector<std::string> names = Names(), want = c.names;
        std::sort(names.begin(), names.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want);
        EXPECT_EQ(w->Status_text.Text(), c.end);
    }
    // One alone is counted as one.
    std::filesystem::remove(s.home.Path() + "/tree/logs/over.log");
    w->Containing_text->Set_checked(true);
    w->Text_pattern->Set_text("hello");
    w->And_size->Set_checked(false);
    Search("");
    EXPECT_EQ(w->Status_text.Text(), "Found: 3. 1 file over 1,000,000 bytes was not searched for text.");
}

TEST_F(Find_window, Hung_folder_stop_and_main_window_close) {
    for (int i = 0; i < 5; ++i) s.home.Write("slow/d" + std::to_string(i) + "/f.txt", "x");
    w->Path_search_in->Set_text(Str(s.home.Path() + "/slow/"));
    w->File_name_pattern->Set_text("f");
    {
        // Every folder read is held, as on a hung mount: the window's ticks
        // go on without it (one that waited would never return).
        // Only the searched tree hangs: other folders (sysfs, read for the
        // volume table when a mount elsewhere changes) answer, as they do
        // beside a hung mount, and the window may read them.
        const std::string slow = s.home.Path() + "/slow";
        Call_gate gate;
        std::atomic<int> window_reads{0};
        kx_os::Fault count = Count_calls(kx_os::Call::Readdir, slow, window_reads);
        count.before = [&window_reads, window = std::this_thread::get_id()] {
            if (std::this_thread::get_id() == window) ++window_reads;
        };
        Fault_plan_scope plan({gate.Hold(kx_os::Call::Readdir, 1, true, slow), count});
        w->Start_search();
        EXPECT_TRUE(w->Searching);
        ASSERT_TRUE(kx_test::Wait_until([&] { return gate.Held() > 0; })) << "the walk reads the folder";
        for (int i = 0; i < 5; ++i) w->Search_tick();
        EXPECT_EQ(window_reads.load(), 0) << "the window reads no folder itself";
        // The main window's close stops it; the stopped status shows at once.
        k.Stop_searches();
        EXPECT_FALSE(w->Searching);
        EXPECT_NE(w->Status_text.Text().find("Search operation stopped"), std::string::npos);
        // A second search runs while the first may still sit in the kernel.
        w->Path_search_in->Set_text(Str(s.home.Path() + "/tree/"));
        w->File_name_pattern->Set_text("b.md");
    }
    w->Start_search();
    w->Finish_search_for_test();
    EXPECT_EQ(Names(), (std::vector<std::string>{"b.md"}));
}

namespace {
int64_t g_find_clock_ms = 0;
int64_t Find_clock() { return g_find_clock_ms; }
// The window's clock is the test's while it lives.
struct Find_clock_scope {
    Find_clock_scope() { Job_clock_set(&Find_clock); }
    ~Find_clock_scope() { Job_clock_set(nullptr); }
};

// The tests' mount hangs (each call held two minutes) while the window's
// clock is the test's; Answer() lets it answer again and waits out the
// calls it held.
struct Hung_mount {
    Slow_mount& m;
    std::optional<Find_clock_scope> clock;
    explicit Hung_mount(Slow_mount& mount) : m(mount) {
        m.Set_wait(120000);
        g_find_clock_ms = 1000000;
        clock.emplace();
    }
    bool Answer() {
        clock.reset();
        m.Set_wait(0);
        return Jobs_finish_lane(Job_lane_of_path(m.Path()), 20000);
    }
    ~Hung_mount() {
        if (clock) Answer();
    }
};

// The search runs to its end, the window's clock a second further at each tick.
bool Run_to_end(const Ref<C_Find>& w) {
    return kx_test::Wait_until([&] { return !w->Searching; }, [&] {
        g_find_clock_ms += 1000;
        w->Search_tick();
    });
}
}  // namespace

// A search folder on a mount at 3 s a call: the Find button never greys for
// the window's own look at it. Only an answer that it is no folder greys the
// button, which stands while the next look runs; one press then starts.
TEST_F(Find_window, One_press_starts_a_search_on_a_slow_mount) {
    Temp_dir backing;
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    const std::string later = m.Path() + "/later/";
    m.Set_wait(3000);
    g_find_clock_ms = 1000000;
    std::optional<Find_clock_scope> clock(std::in_place);
    const auto poll = [&](bool disabled) {
        // A look's answer comes from its job: a bounded wait, the window's clock moved past a look each turn.
        for (const auto start = std::chrono::steady_clock::now();
             Disabled(w->Ok_button) != disabled && !kx_test::Past_guard(start);) {
            g_find_clock_ms += 3000;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return Disabled(w->Ok_button) == disabled;
    };
    w->File_name_pattern->Set_text("a");
    w->Path_search_in->Set_text(Str(later));
    EXPECT_FALSE(Disabled(w->Ok_button)) << "greyed for its own look";
    EXPECT_TRUE(poll(true)) << "the look found no folder";
    g_find_clock_ms += 3000;
    EXPECT_TRUE(Disabled(w->Ok_button)) << "the answer stands while the next look runs";
    backing.Write("later/a.txt", "a");
    EXPECT_TRUE(poll(false)) << "a look found the folder";
    g_find_clock_ms += 3000;
    EXPECT_FALSE(Disabled(w->Ok_button)) << "greyed while a look runs again";
    // Enter in the name's edit presses the Find button; the start timer's tick starts the search.
    w->Update_controls();
    w->Focus_control(w->File_name_pattern);
    Input_type(w->native_handle, w->File_name_pattern->native_handle, kVk_return, Str("\r"));
    EXPECT_TRUE(w->Timer_start->Enabled()) << "one press";
    w->event_sender = w->Timer_start;
    w->On_timer();
    EXPECT_TRUE(w->Searching);
    clock.reset();
    m.Set_wait(0);
    w->Finish_search_for_test();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt"}));
    EXPECT_TRUE(Jobs_finish_lane(Job_lane_of_path(m.Path()), 20000));
}

// A local folder holds matches beside links onto the tests' mount, which
// hangs: the walk finds the local matches, and the end (once the looks at
// the links have had their time by the window's clock) names the link that
// might match, not the one whose name can't. Once the mount answers, the
// link is found as the file it leads to.
TEST_F(Find_window, A_link_onto_a_hung_mount_leaves_the_local_matches_found_and_is_named_at_the_end) {
    Temp_dir backing;
    backing.Write("far.txt", "far");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    const std::string fmin = s.home.Path() + "/fmin";
    s.home.Write("fmin/r.txt", "r");
    s.home.Write("fmin/sub/r2.txt", "r2");
    ASSERT_EQ(symlink((m.Path() + "/far.txt").c_str(), (fmin + "/rfar.txt").c_str()), 0);
    ASSERT_EQ(symlink(m.Path().c_str(), (fmin + "/nas").c_str()), 0);
    Hung_mount hung(m);
    w->Path_search_in->Set_text(Str(fmin));
    w->File_name_pattern->Set_text("r*.txt");
    w->Start_search();
    ASSERT_TRUE(kx_test::Wait_until([&] { return Names().size() == 2; }, [&] { w->Search_tick(); }));
    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"r.txt", "r2.txt"}));
    // The end waits for the link's look while the clock stands, then gives it up.
    ASSERT_TRUE(Run_to_end(w));
    EXPECT_EQ(w->Status_text.Text(), "Found: 2. Not searched, its mount does not answer: " + fmin + "/rfar.txt");
    ASSERT_TRUE(hung.Answer());
    w->Start_search();
    w->Finish_search_for_test();
    names = Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"r.txt", "r2.txt", "rfar.txt"}));
    EXPECT_EQ(w->Status_text.Text(), "Found: 3");
}

// A text search reads the file behind a link onto the tests' mount on that
// mount's lane: while the mount answers the link is searched and found; once
// it hangs (its kind known from the search before), the local matches still
// come and the end, given its time by the window's clock, names the link
// as not searched instead of waiting on its read.
TEST_F(Find_window, A_text_search_reads_a_link_onto_a_hung_mount_on_its_lane_and_names_it_at_the_end) {
    Temp_dir backing;
    backing.Write("far.txt", "a needle far away");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    const std::string fmin = s.home.Path() + "/fmin";
    s.home.Write("fmin/r.txt", "a needle here");
    s.home.Write("fmin/q.txt", "nothing");
    ASSERT_EQ(symlink((m.Path() + "/far.txt").c_str(), (fmin + "/rfar.txt").c_str()), 0);
    w->Path_search_in->Set_text(Str(fmin));
    w->Containing_text->Set_checked(true);
    w->Text_pattern->Set_text("needle");
    w->File_name_pattern->Set_text("");
    w->Start_search();
    w->Finish_search_for_test();
    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"r.txt", "rfar.txt"}));
    EXPECT_EQ(w->Status_text.Text(), "Found: 2");

    Hung_mount hung(m);
    const int calls_before = m.Calls_from(0);
    w->Start_search();
    ASSERT_TRUE(Run_to_end(w));
    EXPECT_EQ(Names(), (std::vector<std::string>{"r.txt"}));
    EXPECT_EQ(w->Status_text.Text(), "Found: 1. Not searched, its mount does not answer: " + fmin + "/rfar.txt");
    EXPECT_EQ(m.Calls_from(0), calls_before) << "the window's thread never waited on the mount";
    ASSERT_TRUE(hung.Answer());
}

// Links onto a hung mount with names a person must still read right: a line
// break (which would start a false line in the end's words), a leading "-",
// one of 240 characters. The end names each on its one line, a line break
// shown as its mark, and a fourth past the first three as "...".
TEST_F(Find_window, Hostile_link_names_onto_a_hung_mount_are_named_on_one_line) {
    Temp_dir backing;
    backing.Write("far.txt", "far");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    const std::string f = s.home.Path() + "/fhost";
    s.home.Write("fhost/here.txt", "h");
    const std::string long_name(240, 'l');
    for (const std::string& link : {std::string("-rf"), std::string("a\nFound: 0"), long_name, std::string("z")})
        ASSERT_EQ(symlink((m.Path() + "/far.txt").c_str(), (f + "/" + link).c_str()), 0);
    Hung_mount hung(m);
    w->Path_search_in->Set_text(Str(f));
    w->File_name_pattern->Set_text("*");
    w->Start_search();
    bool waiting_shown_whole = true;
    ASSERT_TRUE(kx_test::Wait_until([&] { return !w->Searching; }, [&] {
        g_find_clock_ms += 1000;
        w->Search_tick();
        if (w->Status_text.View().find('\n') != std::string_view::npos) waiting_shown_whole = false;
    }));
    EXPECT_TRUE(waiting_shown_whole) << "the link waited for was shown with its line break";
    EXPECT_EQ(Names(), (std::vector<std::string>{"here.txt"}));
    EXPECT_EQ(w->Status_text.Text(), "Found: 1. 4 items not searched, their mounts do not answer: " + f + "/-rf, " + f +
                                         "/a\u21B5Found: 0, " + f + "/" + long_name + ", ...");
    ASSERT_TRUE(hung.Answer());
}

// Links that lead nowhere a walk may stop at: a named pipe, a loop, a link to
// itself, a dangling one, one to the folder itself; beside them one onto a
// hung mount. The search ends, finds every name, opens no pipe, and names only the link it could not look at.
TEST_F(Find_window, Links_to_a_pipe_a_loop_and_a_hung_mount_end_with_only_the_hung_one_named) {
    Temp_dir backing;
    backing.Write("far.txt", "far");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    const std::string f = s.home.Path() + "/fmix";
    s.home.Write("fmix/plain.txt", "p");
    s.home.Write("fmix/sub/in.txt", "i");
    ASSERT_EQ(mkfifo((f + "/pipe").c_str(), 0600), 0);
    for (const auto& [link, to] : std::vector<std::pair<std::string, std::string>>{
             {"to_pipe", f + "/pipe"}, {"loop_a", f + "/loop_b"}, {"loop_b", f + "/loop_a"}, {"self", f + "/self"},
             {"dangling", f + "/none"}, {"dir_loop", f}, {"hung", m.Path() + "/far.txt"}})
        ASSERT_EQ(symlink(to.c_str(), (f + "/" + link).c_str()), 0) << link;
    Hung_mount hung(m);
    w->Path_search_in->Set_text(Str(f));
    w->File_name_pattern->Set_text("*");
    w->Start_search();
    ASSERT_TRUE(Run_to_end(w));
    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end());
    // Folders, and links to them, are walked, not found.
    EXPECT_EQ(names, (std::vector<std::string>{"dangling", "in.txt", "loop_a", "loop_b", "pipe", "plain.txt", "self",
                                               "to_pipe"}));
    EXPECT_EQ(w->Status_text.Text(), "Found: 8. Not searched, its mount does not answer: " + f + "/hung");
    ASSERT_TRUE(hung.Answer());
}

// The child's half of the next test: a search whose first folder open hangs
// for good; the window goes on, stops it, searches again, and the program
// ends the way it does (cancel every job, then exit) while the open still
// hangs. A step that waited for the open would never return.
TEST(Find_window_hung_open, Child_searches_and_exits) {
    const char* report = std::getenv("KX_HUNG_OPEN_REPORT");
    if (!report) GTEST_SKIP() << "run by Find_window.Hung_open_stop_second_search_and_exit";
    Started s;
    const Ref<C_Find> w = Open_find_on(s);
    ASSERT_FALSE(w.Is_null());
    for (int i = 0; i < 5; ++i) s.home.Write("slow/d" + std::to_string(i) + "/f.txt", "x");
    w->Path_search_in->Set_text(Str(s.home.Path() + "/slow/"));
    w->File_name_pattern->Set_text("f");
    // Never released, never freed: the open is still held when the program ends.
    const Call_gate* gate = new Call_gate;
    // The first open is the window's own look at the typed folder (one openat2
    // that follows no link); the second is the walk's, which hangs.
    kx_os::Fault_plan_set({gate->Hold(kx_os::Call::Open, 2, false, s.home.Path() + "/slow")});
    {
        std::ofstream out(report);
        out << "armed\n";
    }
    // OK, then the start timer's ticks: the first starts the job, the rest drain it.
    w->event_sender = w->Ok_button;
    w->On_click();
    w->event_sender = w->Timer_start;
    w->On_timer();
    ASSERT_TRUE(kx_test::Wait_until([&] { return gate->Held() == 1; })) << "the walk opens the folder";
    for (int i = 0; i < 5; ++i) {
        w->event_sender = w->Timer_start;
        w->On_timer();
    }
    EXPECT_TRUE(w->Searching) << "the walk sits in the hung open";
    EXPECT_EQ(w->Rows.Count(), 0);
    // Stop: the stopped status shows at once.
    w->event_sender = w->Cancel_button;
    w->On_click();
    EXPECT_FALSE(w->Searching);
    EXPECT_EQ(w->Status_text.Text(), "Found: 0 Search operation stopped");
    EXPECT_EQ(w->Hint_text.Text(), w->Status_text.Text()) << "the hint line shows it";
    // A second search runs beside the stuck one.
    w->Path_search_in->Set_text(Str(s.home.Path() + "/tree/"));
    w->File_name_pattern->Set_text("b.md");
    w->Start_search();
    w->Finish_search_for_test();
    ASSERT_EQ(w->Rows.Count(), 1);
    EXPECT_EQ(w->Rows.Get(0).Name.Text(), "b.md");
    EXPECT_EQ(gate->Held(), 1) << "the first walk is still in its open";
    EXPECT_FALSE(Jobs_cancel_all(300)) << "the hung walk is still in its open";
    fflush(nullptr);
    std::exit(::testing::Test::HasFailure() ? 1 : 0);  // the way out of main: static destructors, atexit hooks
}

TEST_F(Find_window, Hung_open_stop_second_search_and_exit) {
    const std::string report = s.home.Path() + "/hung_open_report";
    std::string report_env = "KX_HUNG_OPEN_REPORT=" + report;
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=Find_window_hung_open.Child_searches_and_exits";
    char* argv[] = {self.data(), filter.data(), nullptr};
    // The leak check at exit would stop the thread held in the open.
    std::string no_leak_check = "ASAN_OPTIONS=detect_leaks=0";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (!v.starts_with("GTEST_SHARD_INDEX=") && !v.starts_with("GTEST_TOTAL_SHARDS=") && !v.starts_with("ASAN_OPTIONS="))
            env.push_back(*e);
    }
    env.push_back(no_leak_check.data());
    env.push_back(report_env.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, env.data()), 0);
    // The open never ends, so a child that waited for it never would either.
    int status = -1;
    const bool ended = kx_test::Wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "the window or its exit waited for the hung open";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed: " << status;
    std::ifstream in(report);
    std::string armed;
    EXPECT_TRUE(in >> armed && armed == "armed") << "the child never armed the hung open";
}

TEST_F(Find_window, Header_clicks_and_keys) {
    Set_rows({{"c", "/x/", 1}, {"a", "/x/", 2}, {"d", "/x/", 3}, {"b", "/x/", 4}});
    w->Header_clicked(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(w->Sort_column, 1);
    w->Header_clicked(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"d", "c", "b", "a"}));
    EXPECT_TRUE(w->Sort_descending);
    w->Header_clicked(0);
    EXPECT_EQ(w->Sort_column, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c", "d"})) << "ascending again, without a triangle";
    w->Header_clicked(0);
    EXPECT_EQ(w->Sort_column, 1);
    EXPECT_FALSE(w->Sort_descending);
    // Equal sizes: by name and directory, then by position.
    Set_rows({{"b", "/x/", 5}, {"a", "/y/", 5}, {"a", "/x/", 5}, {"z", "/x/", 1}});
    w->Header_clicked(3);
    std::vector<std::string> keyed;
    for (int64_t i = 0; i < w->Rows.Count(); ++i) keyed.push_back((w->Rows.Get(i).Name + w->Rows.Get(i).Directory).Text());
    EXPECT_EQ(keyed, (std::vector<std::string>{"z/x/", "a/x/", "a/y/", "b/x/"}));
    // Down and Page Down stop at the last row.
    w->Current_row = 2;
    w->Move_current_row(40);
    w->Move_current_row(40);
    EXPECT_EQ(w->Current_row, 3);
    w->Current_row = 1;
    w->Move_current_row(34);
    EXPECT_EQ(w->Current_row, 3);
    w->Move_current_row(38);
    EXPECT_EQ(w->Current_row, 2);
}

TEST_F(Find_window, Wheel_scrolls_from_any_control_and_brings_the_window_up) {
    w->Rows.Clear();
    for (int i = 0; i < 200; ++i) {
        St_row__C_Find r;
        r.Name = Str("f" + std::to_string(1000 + i));
        r.Directory = "/x/";
        w->Rows.Append(r);
    }
    w->Found_table->Set_row_count(w->Rows.Count());
    w->Current_row = 3;
    C_QX9_form::Process_messages();
    const int64_t visible = w->Found_table->Visible_line_count();
    ASSERT_GT(visible, 2);
    // The main window has the focus; a notch down over a criteria field scrolls the results.
    k.registry->Bring_to_front(Ref_of<C_Form>(&k));
    C_QX9_form::Process_messages();
    ASSERT_EQ(Foreground_window_native(), k.Window_handle());
    Input_wheel(w->native_handle, w->Path_mask->native_handle, -120);
    C_QX9_form::Process_messages();
    const int64_t first = w->Found_table->First_visible_line();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, visible) << "a notch moves at most a page less one";
    EXPECT_EQ(w->Found_table->Current_line(), first) << "the table's line follows the view";
    EXPECT_EQ(w->Current_row, 3) << "the result row stays";
    EXPECT_EQ(Foreground_window_native(), w->Window_handle()) << "the wheel brings the window up";
    // Far down: the view stops at the end.
    for (int i = 0; i < 100; ++i) Input_wheel(w->native_handle, w->Found_table->native_handle, -120);
    EXPECT_GE(w->Found_table->First_visible_line(), 200 - visible);
    EXPECT_EQ(w->Found_table->Current_line(), w->Found_table->First_visible_line());
    for (int i = 0; i < 100; ++i) Input_wheel(w->native_handle, w->Found_table->native_handle, 120);
    EXPECT_EQ(w->Found_table->First_visible_line(), 0);
    EXPECT_EQ(w->Found_table->Current_line(), 0);
}

TEST_F(Find_window, Hint_line_follows_the_pointer) {
    w->Status_text = "Found: 7";
    struct Case {
        Ref<C_Control> over;
        const char* hint;
    } cases[] = {
        {w->Label_file_like, "Use ';' to separate patterns. Leave empty to satisfy all."},
        {w->Label_path_mask, "Use * / ? to specify wildcards 'any characters' and 'single any character'."},
        {w->Text_pattern, "List of words space separated. Prefix - / + are allowed."},
        {w->Found_table, "Filename"},  // a control's own hint stays
        {w->Color_box, "Found: 7"},    // elsewhere the status line comes back
    };
    for (const Case& c : cases) {
        Input_mouse(w->native_handle, c.over->native_handle, kInput_move, 3, 3, 0);
        C_QX9_form::Process_messages();
        EXPECT_EQ(w->Hint_text.Text(), c.hint) << c.over->name.Text();
    }
}

TEST_F(Find_window, Activity_strip_shows_levels_and_the_level_done) {
    const double H = w->Color_box->Client_height(), W = w->Color_box->Client_width();
    ASSERT_GT(H, 40);
    ASSERT_GT(W, 20);
    const double step = std::min(10.0, H / 4);  // three levels walked
    const auto px = [](double points) { return static_cast<int>(C_QX9_form::Points_to_pixels(points)); };
    auto grab = [&](int64_t levels, double percent, bool next_level) {
        w->Level_count = levels;
        w->Level_percent = percent;
        w->Next_level_pending = next_level;
        w->Color_box->Invalidate();
        C_QX9_form::Process_messages();
        return Testing_grab_control(w->Color_box->native_handle);
    };
    const Testing_pixels idle = grab(0, 0, false);
    const uint32_t folder = idle.At(px(W / 2), px(H - 2));
    EXPECT_EQ(idle.At(px(W / 2), px(step / 2)), folder) << "no search: the folder's colour alone";
    // Three levels, half of the third walked: one band of done levels, then half a band.
    const Testing_pixels half = grab(3, 50, false);
    const uint32_t bar = half.At(px(W * 0.75), px(step / 2));
    EXPECT_NE(bar, folder);
    EXPECT_EQ(half.At(px(W * 0.25), px(step * 1.5)), bar) << "the walked half of the level";
    EXPECT_EQ(half.At(px(W * 0.75), px(step * 1.5)), folder) << "the rest of the level";
    EXPECT_EQ(half.At(px(step / 2), px(step * 1.5)), bar);
    EXPECT_EQ(half.At(px(W / 2), px(step * 2.5)), folder);
    // A next level waiting: the left square grows by one step.
    const Testing_pixels waiting = grab(3, 0, true);
    EXPECT_EQ(waiting.At(px(step / 2), px(step * 1.5)), bar);
    EXPECT_EQ(waiting.At(px(W * 0.5), px(step * 1.5)), folder);
    EXPECT_EQ(grab(3, 0, false).At(px(step / 2), px(step * 1.5)), folder);
    grab(0, 0, false);
}

TEST_F(Find_window, Message_box_wears_the_main_window_colours) {
    const bool was_dark = k.Dark_theme;
    k.Set_dark_theme(!was_dark);
    const Ref<C_Form> box = Make<C_Form>(w->registry);
    w->Prepare_message_box(box);
    EXPECT_EQ(box->foreground_color, k.foreground_color);
    EXPECT_EQ(box->background_color, k.background_color);
    EXPECT_TRUE(box->colors_set);
    k.Set_dark_theme(was_dark);
    Ref_dispose_now(box);
}

TEST_F(Find_window, Translations_saved_upper_cased_and_read_by_the_main_window) {
    const Ref<C_Options_find> d = Make<C_Options_find>(w->registry);
    d->Owner = w;
    d->On_show();  // the fill saves nothing
    EXPECT_FALSE(C_Config::Open_read("Kestrel", false, "Find")->Has_value("Translations"));
    d->Edits.Get(16)->Set_text("й ц");  // the key Q
    d->event_sender = d->Edits.Get(16);
    d->On_change();
    EXPECT_EQ(C_Config::Open_read("Kestrel", false, "Find")->Read_str("Translations").Text(), "QЙЦ ");
    EXPECT_EQ(w->Translations.Text(), "QЙЦ ");
    EXPECT_EQ(k.Translate_char("Й").Text(), "Q") << "the main window reads the new text at once";
    d->Use_in_files_box->Set_checked(true);
    d->event_sender = d->Use_in_files_box;
    d->On_change();
    EXPECT_TRUE(C_Config::Open_read("Kestrel", false, "Find")->Read_bool("Translations_in_files"));
    // Reopened: the field shows the letters without blanks.
    const Ref<C_Options_find> again = Make<C_Options_find>(w->registry);
    again->Owner = w;
    again->On_show();
    EXPECT_EQ(again->Edits.Get(16)->Read_text().Text(), "ЙЦ");
    EXPECT_EQ(C_Options_find::Entry_text("   ", "A").Text(), "");
    EXPECT_EQ(C_Options_find::Entry_text("x y", "A").Text(), "Axy ");
    Ref_dispose_now(d);
    Ref_dispose_now(again);
}

// Every result row's text reads on its fill in both themes: files of the
// archive, text and no-extension kinds and folders, in folders of every
// palette colour, the current row too. A round of folders per repaint.
TEST_F(Find_window, Every_row_kind_reads_on_its_fill_in_both_themes) {
    constexpr int kFolders = 10;
    const char* const names[] = {"a.zip", "b.txt", "plain", "sub/"};
    w->Set_size(2, 900, 900);
    std::vector<std::string> failures;
    size_t measured = 0;
    for (const bool dark : {false, true}) {
        k.Set_dark_theme(dark);
        for (int64_t first = 0; first < kx_colors::kPalette_size; first += kFolders) {
            w->Rows.Clear();
            for (int f = 0; f < kFolders; ++f) {
                const std::string folder = s.home.Path() + "/c" + std::to_string(f) + "/";
                ASSERT_NE(kx_colors::Store_dir_color(Str(folder), false, (first + f) % kx_colors::kPalette_size),
                          kx_colors::Store_result::kFull);
                for (const char* name : names) {
                    St_row__C_Find r;
                    r.Name = Str(name);
                    r.Directory = Str(folder);
                    r.Size = 10;
                    w->Rows.Append(r);
                }
            }
            w->Found_table->Set_row_count(w->Rows.Count());
            w->Current_row = static_cast<int32_t>(first % w->Rows.Count());
            Testing_text_probe_start();
            w->Found_table->Invalidate();
            C_QX9_form::Process_messages();
            for (const Testing_text_drawn& t : Testing_text_probe_stop()) {
                if (!(t.bitmap == w->Found_table->Native_offscreen_bitmap()) ||
                    t.text.find_first_not_of(' ') == std::string::npos)
                    continue;
                ++measured;
                const auto value = [](uint32_t rgb) {
                    return Color_value(0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
                };
                const double ratio = kx_theme::Contrast_ratio(value(t.color), value(t.ground));
                if (ratio < kx_theme::kReadable_contrast)
                    failures.push_back(std::string(dark ? "dark" : "light") + " palette " + std::to_string(first) +
                                       " \"" + t.text + "\": " + std::to_string(ratio));
            }
        }
        std::filesystem::create_directories(KX_RENDER_DIR);
        EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle, Str(std::string(KX_RENDER_DIR) + "/find_rows_" +
                                                                  (dark ? "dark" : "light") + ".png")));
    }
    k.Set_dark_theme(false);
    EXPECT_GT(measured, 2u * 12 * kFolders * 4);
    std::string first;
    for (size_t i = 0; i < failures.size() && i < 20; ++i) first += failures[i] + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " texts below 4.5:1, first:\n" << first;
}

// The window is kept once opened: made in the light theme, it follows the
// switch to dark and back as a window made after the switch would. Every
// shown control's text stands at 4.5:1 on what it lies on, and in dark an
// unticked check box's box stands out from the window at 3:1.
TEST_F(Find_window, A_window_made_before_a_theme_switch_follows_it_both_ways) {
    const auto ratio = [](uint32_t a, uint32_t b) {
        const auto value = [](uint32_t rgb) {
            return Color_value(0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
        };
        return kx_theme::Contrast_ratio(value(a), value(b));
    };
    w->Name_like = true;  // the switch label in the system's text colour
    w->Update_criteria_labels();
    std::filesystem::create_directories(KX_RENDER_DIR);
    for (const char* theme : {"light", "dark", "light_again"}) {
        const bool dark = std::string(theme) == "dark";
        k.Set_dark_theme(dark);
        C_QX9_form::Process_messages();
        EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle, Str(std::string(KX_RENDER_DIR) + "/find_kept_" +
                                                                  theme + ".png")));
        int measured = 0, boxes = 0;
        for (const Ref<C_Control>& c : w->controls) {
            // Painted parts are measured by their own tests; disabled ones may fade.
            if (!c->Is_shown() || c->Is_disabled() || !Ref_cast<C_Paintbox>(c).Is_null()) continue;
            const Testing_text_ground t = Testing_control_text_ground(c->native_handle);
            ++measured;
            EXPECT_GE(ratio(t.text, t.ground), kx_theme::kReadable_contrast)
                << theme << ": " << c->name.View() << " \"" << c->Text().View() << "\"";
            if (!dark || Ref_cast<C_Checkbox>(c).Is_null()) continue;
            const Ref<C_Checkbox> box = Ref_cast<C_Checkbox>(c);
            box->Set_checked(false);
            C_QX9_form::Process_messages();
            const Testing_pixels p = Testing_grab_control(c->native_handle);
            double best = 0;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < std::min(p.width, t.box_right); ++x) best = std::max(best, ratio(p.At(x, y), t.ground));
            ++boxes;
            EXPECT_GE(best, 3.0) << "the unticked box of " << c->name.View();
        }
        EXPECT_GT(measured, 10) << theme;
        EXPECT_GE(boxes, dark ? 3 : 0);
    }
}

// A line break in a hit's name or folder shows as its mark, as the folder
// view shows it, never as a break or as nothing.
TEST_F(Find_window, Line_breaks_in_names_and_folders_show_as_their_mark) {
    St_row__C_Find r;
    r.Name = Str("new\nline.txt");
    r.Directory = Str(s.home.Path() + "/a\nb/");
    r.Size = 10;
    w->Rows.Clear();
    w->Rows.Append(r);
    w->Found_table->Set_row_count(w->Rows.Count());
    Testing_text_probe_start();
    w->Found_table->Invalidate();
    C_QX9_form::Process_messages();
    std::string drawn;
    for (const Testing_text_drawn& t : Testing_text_probe_stop())
        if (t.bitmap == w->Found_table->Native_offscreen_bitmap()) drawn += t.text + "|";
    EXPECT_NE(drawn.find("new\u21B5line.txt"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("/a\u21B5b/"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find('\n'), std::string::npos) << drawn;
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle, Str(KX_RENDER_DIR "/find_line_break.png")));
}

// The window as F3 shows it, at every zoom the main window offers (steps of
// 1.1 from 0.2 to 4; the zoom sets the controls' print): each label and check
// box is as wide as its text needs, starts inside the window and ends
// before the control beside it, so no caption is cut.
TEST_F(Find_window, Every_label_fits_its_text_at_every_zoom) {
    std::filesystem::create_directories(KX_RENDER_DIR);
    std::vector<double> zooms{0.2, 4.0};
    for (int n = -16; n <= 14; ++n) zooms.push_back(std::pow(1.1, n));
    std::sort(zooms.begin(), zooms.end());  // as a user zooms in step by step
    for (const double zoom : zooms) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        w->Hide();
        k.Set_scale(zoom);
        Input_type(k.native_handle, k.Table->native_handle, kVk_f3, Str());
        C_QX9_form::Process_messages();
        ASSERT_TRUE(w->Is_visible());
        EXPECT_EQ(w->Direction_label->Text().Text(), "Search direction:");
        // Each caption and what follows it in its row ("" for the row's end).
        const std::pair<Ref<C_Control>, Ref<C_Control>> pairs[] = {
            {w->Subdirs, w->Files_only},          {w->Files_only, w->Dirs_only},
            {w->Dirs_only, Ref<C_Control>()},     {w->Label_file_like, w->File_name_pattern},
            {w->Label_path_mask, w->Path_mask},   {w->Label_3, w->Dir_check_present},
            {w->Containing_text, w->Text_pattern}, {w->And_date, w->Date_from},
            {w->And_size, w->Combo_sign},         {w->Direction_label, w->Direction},
            {w->Search_in, w->Browse_button},
        };
        for (const auto& [caption, next] : pairs) {
            SCOPED_TRACE(caption->Text().Text());
            // A check box needs its box and the gap to it besides its text, a combo box its arrow.
            const double box = !Ref_cast<C_Checkbox>(caption).Is_null() || !Ref_cast<C_Combo>(caption).Is_null() ? 16 : 0;
            EXPECT_GE(caption->Width(), C_QX9_form::Control_text_width(caption->native_handle) + box);
            EXPECT_GE(caption->Left(), 0);
            const double right = caption->Left() + caption->Width();
            if (next.Is_null()) {
                EXPECT_LE(right, w->Column_width("COL_RECURSIVE") + 0.5);
            } else {
                EXPECT_LE(right, next->Left() + 0.5);
                // Beside what follows it: on its row, not above it.
                EXPECT_NEAR(caption->Top(), next->Top(), C_QX9_form::Control_height(next->native_handle));
            }
        }
        // The rows' captions stand inside the window, down to its last row.
        for (const Ref<C_Control>& c : std::initializer_list<Ref<C_Control>>{w->Containing_text, w->And_date, w->Ok_button}) {
            SCOPED_TRACE(c->Text().Text());
            const St_point at = C_QX9_form::Control_origin(c->native_handle);
            EXPECT_LE(at.y + C_QX9_form::Control_height(c->native_handle), w->Client_height() + 0.5);
        }
        if (std::abs(zoom - 1.4641) < 0.01 || zoom == 4.0 || zoom == 1.0) {
            EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle, Str(std::string(KX_RENDER_DIR) + "/find_zoom_" +
                                                                      std::to_string(int(zoom * 100)) + ".png")));
        }
    }
    k.Set_scale(1.0);
}

TEST_F(Find_window, Render_tool_filled_window_and_options) {
    std::filesystem::create_directories(KX_RENDER_DIR);
    Search("");
    w->Header_clicked(0);
    w->Current_row = 1;
    k.Open_find();
    C_QX9_form::Process_messages();
    EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle, Str(KX_RENDER_DIR "/find_results_sorted.png")));
    w->Rows.Clear();
    w->Found_table->Set_row_count(0);
    w->Archive_failed = true;
    w->Failed_archives.Append(Str(s.home.Path() + "/broken.zip"));
    w->Found_table->Invalidate();
    C_QX9_form::Process_messages();
    EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle, Str(KX_RENDER_DIR "/find_extraction_notice.png")));
    const Ref<C_Options_find> d = Make<C_Options_find>(w->registry);
    d->Owner = w;
    d->Show();
    C_QX9_form::Process_messages();
    d->C_Form::Layout(C_QX9_form::Points_to_pixels(d->Client_width()), C_QX9_form::Points_to_pixels(d->Client_height()));
    C_QX9_form::Process_messages();
    EXPECT_TRUE(C_QX9_form::Grab_to_png(d->native_handle, Str(KX_RENDER_DIR "/find_translation_options.png")));
    Ref_dispose_now(d);
}
