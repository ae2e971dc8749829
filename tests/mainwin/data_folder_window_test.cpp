// The program's data folder reached through a link, as dotfile managers set
// it up: onto the tests' FUSE mount, the window's thread never reaches the
// mount (a hung one leaves the start with its defaults and writes nothing
// there; one that answers has its favourites read and saved by jobs); onto a
// local folder, the favourites and the colours are read and saved there.
// The settings database's folder linked the same ways.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files/data_file_problems.h"
#include "base/settings/config.h"
#include "base/settings/native_configuration.h"
#include "base/system/data_folder.h"
#include "base/threads/job.h"
#include "content/colors.h"
#include "gui/native/testing/native_testing.h"
#include "gui/timer.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"
#include "tools/setup_colors.h"

namespace {

// A mount that waits this long a call hangs for the length of a test.
constexpr int kData_folder_hung_ms = 120000;

class Env_value {
public:
    Env_value(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~Env_value() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }
    Env_value(const Env_value&) = delete;
    Env_value& operator=(const Env_value&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// A home whose data folder ($XDG_DATA_HOME/Kestrel), or with `linked` its
// settings database's folder, is a link to `target` (no link when "").
struct Linked_home {
    class Temp_dir dir;  // "class": sysinfo.h has a Temp_dir function too
    Env_value home{"HOME", dir.Path()};
    Env_value config{"XDG_CONFIG_HOME", dir / ".config"};
    Env_value data{"XDG_DATA_HOME", dir / ".local/share"};
    std::string linked;
    explicit Linked_home(const std::string& target, const std::string& folder = ".local/share/Kestrel")
        : linked(folder) {
        Registry_close();
        std::filesystem::create_directories(dir / ".config");
        std::filesystem::create_directories(dir / ".local/share");
        dir.Write("gamma.txt", "g");
        if (!target.empty()) {
            EXPECT_EQ(symlink(target.c_str(), (dir / linked).c_str()), 0);
        }
        Data_folder_forget();
        Config_folder_forget();
        Data_file_problems_take();  // earlier tests' notes
    }
    ~Linked_home() {
        Registry_close();
        Data_folder_forget();
        Config_folder_forget();
        Data_file_problems_take();
    }
    std::string Link() const { return dir / linked; }
};

void Run_data_command(C_Kestrel& k, const std::string& id) {
    k.Pending_command = Str(id);
    k.Run_pending_command();
}

// Selects gamma.txt in the home and paints the rows and the status line,
// whose open-with buttons read the associations.
void Show_open_with(C_Kestrel& k, const Linked_home& h) {
    k.Open_folder(Str(h.dir.Path() + "/"), false, 0);
    Settle_listings(k);
    const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
    view->Selected.Clear();
    view->Select_item(view->Position_of(Str("gamma.txt")));
    k.Update_controls();
    k.Table->Invalidate();
    k.Status_box->Invalidate();
    k.Process_messages();
}

// A clock that runs 50 ms a look: the start's bounded wait passes at once.
std::atomic<int64_t> g_fast_ms{0};
int64_t Fast_clock() { return g_fast_ms.fetch_add(50); }

}  // namespace

// The data folder is a link onto a mount that hangs from before the start:
// the start goes on with the built-in settings and says so once; the
// favourites menu, the open-with buttons and dialog, the colours and the
// alerts ask nothing of the mount from the window's thread; an added favourite is not written there,
// so the user's file is whole when the mount answers again.
TEST(Kestrel_data_folder, Linked_onto_a_hung_mount_it_never_holds_the_window_and_takes_no_write) {
    class Temp_dir backing;
    // A folder below the mount point: its look reaches the file system
    // (the mount point's own status may come from the kernel's cache).
    backing.Write("data/Favorites.fav", "/kept/");
    backing.Write("data/Associations.ini", "[.txt]\r\n*/usr/bin/true\r\n");
    backing.Write("data/Colors.kcf", "[Kestrel colors]\r\n0 FALSE x\r\nFF0000FF qq");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Linked_home h(m.Path() + "/data");
    m.Set_wait(kData_folder_hung_ms);
    const int before = m.Calls_from();
    {
        Job_clock_set(&Fast_clock);
        Kestrel_fixture f;
        Job_clock_set(nullptr);
        C_Kestrel& k = *f.window;
        EXPECT_EQ(Data_folder_settle(), Data_folder_way::kUnanswered);
        EXPECT_EQ(k.Favorites_menu_text().View().find("/kept/"), std::string_view::npos);
        Show_open_with(k, h);
        bool dialog_shown = false;
        {
            // The open-with dialog on gamma.txt: it says it can't store there, and closes.
            const Testing_timer close(100, [&] { dialog_shown = Testing_close_modal(); });
            Run_data_command(k, "OPENWITH");
        }
        EXPECT_TRUE(dialog_shown);
        k.Color_sets = Color_sets_array();
        k.Extension_color(Str("qq"));
        EXPECT_GT(k.Color_sets.Count(), 20) << "the built-in groups";
        Run_data_command(k, "ADD_TO_FAV");
        Run_data_command(k, "MONITOR_DISK");
        k.Save_settings();
        k.event_sender = k.Timer_refresh;  // the refresh tick tells the data-file notes
        k.On_timer();
        k.event_sender = Ref<C_Control>();
        int told = 0;
        for (const Str& t : k.registry->quiet_texts) told += t.View().find("did not answer at start") != std::string_view::npos;
        EXPECT_EQ(told, 1) << "told once";
        EXPECT_EQ(m.Calls_from(), before) << "the window's thread reached the hung mount";
    }
    m.Set_wait(0);
    (void)Jobs_cancel_all(0);
    EXPECT_TRUE(Jobs_finish_lane(Job_lane_of_path(m.Path()), kx_test::kHang_guard_ms));
    EXPECT_EQ(Read_file(backing / "data/Favorites.fav"), "/kept/") << "nothing of the user's is overwritten";
    EXPECT_FALSE(std::filesystem::exists(backing / "data/Alerts.txt"));
}

// A local data folder, moved away while the window runs and a link onto the
// hung mount left in its place (as a user moving it to a network disk does):
// the window's next uses walk it again, take it as one on such a disk (told
// once), and never reach the mount from the window's thread.
TEST(Kestrel_data_folder, Moved_onto_a_hung_mount_while_the_window_runs_it_is_the_jobs_from_then_on) {
    class Temp_dir backing;
    backing.Write("data/Favorites.fav", "/kept/");
    backing.Write("data/Associations.ini", "[.txt]\r\n*/usr/bin/true\r\n");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Linked_home h("");
    h.dir.Write(".local/share/Kestrel/Favorites.fav", "/local/");
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        ASSERT_EQ(Data_folder_settle(), Data_folder_way::kDirect);
        ASSERT_TRUE(k.Favorites.Contains(Str("/local/")));
        const std::string folder = h.Link();
        ASSERT_EQ(rename(folder.c_str(), (folder + ".old").c_str()), 0);
        ASSERT_EQ(symlink((m.Path() + "/data").c_str(), folder.c_str()), 0);
        m.Set_wait(kData_folder_hung_ms);
        const int before = m.Calls_from();
        Show_open_with(k, h);
        Run_data_command(k, "ADD_TO_FAV");
        Run_data_command(k, "MONITOR_DISK");
        k.Save_settings();
        EXPECT_EQ(Data_folder_settle(), Data_folder_way::kJobs);
        // The refresh tick tells the data-file notes (on a loaded machine its
        // timer may have told some already).
        k.event_sender = k.Timer_refresh;
        k.On_timer();
        k.event_sender = Ref<C_Control>();
        int told = 0;
        for (const Str& t : k.registry->quiet_texts)
            told += t.View().find("reached through a link onto one") != std::string_view::npos;
        EXPECT_EQ(told, 1) << "told once";
        EXPECT_EQ(m.Calls_from(), before) << "the window's thread reached the hung mount";
        EXPECT_EQ(Read_file(h.dir / ".local/share/Kestrel.old/Favorites.fav"), "/local/");
        m.Set_wait(0);
    }
    (void)Jobs_cancel_all(0);
    EXPECT_TRUE(Jobs_finish_lane(Job_lane_of_path(m.Path()), kx_test::kHang_guard_ms));
    EXPECT_EQ(Read_file(backing / "data/Favorites.fav"), "/kept/");
}

// The same link onto a mount that answers: the favourites come by a job and
// show in the menu; one added is saved by a job, whose failure (the test
// mount is read-only) is told, not lost; the window's thread never reaches
// the mount.
TEST(Kestrel_data_folder, Linked_onto_a_mount_that_may_block_its_favourites_go_by_jobs) {
    class Temp_dir backing;
    backing.Write("Favorites.fav", "/kept/");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Linked_home h(m.Path());
    const int before = m.Calls_from();
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        EXPECT_EQ(Data_folder_settle(), Data_folder_way::kJobs);
        kx_test::Wait_until([&] { return k.Favorites_menu_text().View().find("FAV_0:/kept/") != std::string_view::npos; },
                            [&] { k.Refresh_tick_step(); });
        ASSERT_TRUE(k.Favorites.Contains(Str("/kept/")));
        Show_open_with(k, h);
        Data_file_problems_take();
        Run_data_command(k, "ADD_TO_FAV");
        EXPECT_TRUE(Jobs_finish_lane(Job_lane_of_path(m.Path()), kx_test::kHang_guard_ms));
        int told = 0;
        for (const Data_file_problem& p : Data_file_problems_take())
            told += p.file == h.Link() + "/Favorites.fav" && p.what.find("could not be saved") != std::string::npos;
        EXPECT_EQ(told, 1) << "the save was made, and its failure told";
        EXPECT_EQ(Read_file(backing / "Favorites.fav"), "/kept/");
        EXPECT_EQ(m.Calls_from(), before) << "the window's thread reached the mount";
    }
    (void)Jobs_cancel_all(0);
    EXPECT_TRUE(Jobs_finish_lane(Job_lane_of_path(m.Path()), kx_test::kHang_guard_ms));
}

// A link to a local folder is the common dotfile set-up: the favourites and
// the colour scheme are read from where it leads and saved there, and the
// link stays a link.
TEST(Kestrel_data_folder, Linked_to_a_local_folder_favourites_and_colours_are_read_and_saved_there) {
    class Temp_dir real;
    real.Write("Favorites.fav", "/kept/");
    real.Write("Colors.kcf", "[Kestrel colors]\r\n0 FALSE x\r\nFF0000FF qq");
    Linked_home h(real.Path());
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    EXPECT_EQ(Data_folder_settle(), Data_folder_way::kDirect);
    EXPECT_TRUE(k.Favorites.Contains(Str("/kept/")));
    k.Color_sets = Color_sets_array();
    EXPECT_EQ(k.Extension_color(Str("qq")), k.Theme_fore_color(Color_value(0xFF0000FFu)));

    Run_data_command(k, "ADD_TO_FAV");
    EXPECT_EQ(Read_file(real / "Favorites.fav"), "/kept/\r\n" + k.Current_content()->Get_path().Text());
    const Ref<C_Setup_colors> d = Make<C_Setup_colors>(f.screen, Ref_of(&k), Str(""));
    d->event_sender = d->Button_ok;
    d->On_click();
    Ref_dispose_now(d);
    EXPECT_TRUE(Read_file(real / "Colors.kcf").starts_with("[Kestrel colors]\r\n")) << "the dialog saved it there";
    EXPECT_NE(Read_file(real / "Colors.kcf").find(" qq"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_symlink(h.Link())) << "the link stays a link";
}

// The mount hangs through the start's wait and answers again just after: the
// folder counts as unanswered for the run, so a copy made then writes no
// journal there (and, its journal refused, copies nothing), and closing the
// window saves nothing there either.
TEST(Kestrel_data_folder, Hung_through_the_start_then_released_it_takes_no_journal_this_run) {
    class Temp_dir backing;
    backing.Write("data/Favorites.fav", "/kept/");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Linked_home h(m.Path() + "/data");
    h.dir.Write("src/a.txt", "alpha");
    std::filesystem::create_directories(h.dir / "dst");
    m.Set_wait(kData_folder_hung_ms);
    {
        Job_clock_set(&Fast_clock);
        Kestrel_fixture f;
        Job_clock_set(nullptr);
        C_Kestrel& k = *f.window;
        ASSERT_EQ(Data_folder_settle(), Data_folder_way::kUnanswered);
        m.Set_wait(0);
        ASSERT_TRUE(Jobs_finish_lane(Job_lane_of_path(m.Path()), kx_test::kHang_guard_ms));
        const int64_t target = k.Add_menu_path(Str(h.dir.Path() + "/dst/"));
        k.Open_folder(Str(h.dir.Path() + "/src/"), false, 0);
        Settle_listings(k);
        const Ref<C_Directory> view = Ref_cast<C_Directory>(k.Current_content());
        view->Selected.Clear();
        view->Select_item(view->Position_of(Str("a.txt")));
        Run_data_command(k, "COPY " + std::to_string(target));
        ASSERT_FALSE(k.Copy_window.Is_null());
        ASSERT_TRUE(k.Copy_window->Run_until_idle(kx_test::kHang_guard_ms));
        // No journal, no act: the source stays where it was.
        EXPECT_FALSE(std::filesystem::exists(h.dir / "dst/a.txt"));
        EXPECT_EQ(Read_file(h.dir / "src/a.txt"), "alpha");
        std::string told;
        for (const auto* list : {&k.Copy_window->Errors, &k.Copy_window->Reported_problems})
            for (int64_t i = 0; i < list->Count(); ++i) told += list->Get(i).Message.Text() + "\n";
        EXPECT_NE(told.find("did not answer at start"), std::string::npos) << told;
        ASSERT_TRUE(Jobs_finish_lane(Job_lane_named("journal"), kx_test::kHang_guard_ms));
        EXPECT_TRUE(k.Journal_log_path().Empty());
    }
    ASSERT_TRUE(Jobs_finish_lane(Job_lane_named("journal"), kx_test::kHang_guard_ms));
    EXPECT_FALSE(std::filesystem::exists(backing / "data/Operations.log")) << "a write to a folder that did not answer";
    EXPECT_EQ(Read_file(backing / "data/Favorites.fav"), "/kept/");
}

// In a local data folder, the journal file a link onto a hung mount: the
// window's hold on the journal and the journal view never follow it; the user
// is told and the link is left as it is.
TEST(Kestrel_data_folder, A_journal_file_that_is_a_link_is_refused_and_left_as_it_is) {
    class Temp_dir backing;
    backing.Write("Operations.log", "");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    class Temp_dir real;
    ASSERT_EQ(symlink((m.Path() + "/Operations.log").c_str(), (real / "Operations.log").c_str()), 0);
    Linked_home h(real.Path());
    m.Set_wait(kData_folder_hung_ms);
    const int before = m.Calls_from();
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        ASSERT_EQ(Data_folder_settle(), Data_folder_way::kDirect);
        EXPECT_TRUE(k.Journal_log_path().Empty());
        Run_data_command(k, "JOURNAL");
        k.Process_messages();
        int told = 0;
        for (const Data_file_problem& p : Data_file_problems_take()) told += p.file == real / "Operations.log";
        // A refresh tick while the messages were processed may have told it already.
        for (const Str& t : k.registry->quiet_texts)
            told += t.View().find(real / "Operations.log" + "\n") != std::string_view::npos;
        EXPECT_GE(told, 1) << "told, naming it";
        EXPECT_EQ(m.Calls_from(), before) << "the window's thread reached the hung mount";
    }
    m.Set_wait(0);
    (void)Jobs_cancel_all(0);
    EXPECT_TRUE(std::filesystem::is_symlink(real / "Operations.log"));
}

// $XDG_CONFIG_HOME a link onto a mount that answers slowly: the settings
// database there is not opened from the window's thread (a start waited on
// each of its calls); the start goes on with the built-in settings and says so.
TEST(Kestrel_data_folder, Settings_folder_linked_onto_a_slow_mount_is_not_opened_from_the_window) {
    class Temp_dir backing;
    std::filesystem::create_directories(backing / "config/Kestrel");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    class Temp_dir real;
    Linked_home h(real.Path());
    // The toolkit's font set-up reads the config folder once a process, and
    // is none of the window's: it is made before the link.
    { Kestrel_fixture fonts; }
    Registry_close();
    std::filesystem::remove_all(h.dir / ".config");
    ASSERT_EQ(symlink((m.Path() + "/config").c_str(), (h.dir / ".config").c_str()), 0);
    Registry_close();
    Config_folder_forget();  // the next start looks at the folder afresh, as a new process does
    m.Set_wait(300);
    const int before = m.Calls_from();
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        k.event_sender = k.Timer_refresh;  // the refresh tick tells the data-file notes
        k.On_timer();
        k.event_sender = Ref<C_Control>();
        int told = 0;
        for (const Str& t : k.registry->quiet_texts) told += t.View().find("lies on a network, FUSE or removable disk") != std::string_view::npos;
        EXPECT_EQ(told, 1);
        EXPECT_EQ(m.Calls_from(), before) << "the window's thread reached the slow mount";
        // The settings are not saved, but the favourites (a file of the local data folder) are.
        k.Favorites.Append(Str("/kept/"));
        try {
            k.Save_settings();
        } catch (...) {
        }
        EXPECT_NE(Read_file(real / "Favorites.fav").find("/kept/"), std::string::npos);
    }
    Registry_close();
    m.Set_wait(0);
}

// The settings database's folder is a link onto a mount that hangs from
// before the start: the start neither looks there nor waits, goes on with
// the built-in settings and says why once; a setting changed and saved asks
// nothing of the mount from the window's thread; once the mount answers
// again, the next opens still write nothing there.
TEST(Kestrel_data_folder, Settings_folder_linked_onto_a_hung_mount_never_holds_the_window_and_takes_no_write) {
    class Temp_dir backing;
    backing.Write("config/kept.txt", "k");  // below the mount point, as above
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Linked_home h(m.Path() + "/config", ".config/Kestrel");
    m.Set_wait(kData_folder_hung_ms);
    const int before = m.Calls_from();
    {
        Job_clock_set(&Fast_clock);
        Kestrel_fixture f;
        Job_clock_set(nullptr);
        C_Kestrel& k = *f.window;
        std::string resolved;
        EXPECT_EQ(Config_folder_settle(h.Link() + "/", resolved), Data_folder_way::kJobs);
        EXPECT_EQ(Data_folder_settle(), Data_folder_way::kDirect) << "the data folder is not the one linked";
        const bool hidden = k.Show_hidden;
        Run_data_command(k, "HIDDEN");
        EXPECT_NE(k.Show_hidden, hidden) << "the window takes the change";
        k.Save_settings();
        k.event_sender = k.Timer_refresh;  // the refresh tick tells the data-file notes
        k.On_timer();
        k.On_timer();
        k.event_sender = Ref<C_Control>();
        int told = 0;
        for (const Str& t : k.registry->quiet_texts)
            told += t.View().find("settings database") != std::string_view::npos &&
                    t.View().find("lies on a network, FUSE or removable disk") != std::string_view::npos;
        EXPECT_EQ(told, 1) << "told once";
        EXPECT_EQ(m.Calls_from(), before) << "the window's thread reached the hung mount";
        for (const std::string& p : m.Paths_called()) EXPECT_FALSE(p.starts_with("/config")) << "looked at " << p;
    }
    m.Set_wait(0);
    (void)Jobs_cancel_all(0);
    EXPECT_TRUE(Jobs_finish_lane(Job_lane_of_path(m.Path()), kx_test::kHang_guard_ms));
    // The look has answered by now: a save and a close still open nothing there.
    C_Config::Open_write("Kestrel", false, Str())->Write_str("Language", "DE");
    Registry_close();
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(backing / "config")) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"kept.txt"}) << "nothing written there";
}

// A clock that stands still: a start that waited for a look by it would never end.
int64_t Still_clock() { return 1000; }

// Both the data folder and the settings folder linked onto one mount that
// hangs (a dotfile manager links both): the start waits on neither (by a
// clock that stands still, a wait would never end), and each is told for
// what holds: the data folder did not answer, the settings folder lies on a
// disk Kestrel does not wait on; neither is called what it is not.
TEST(Kestrel_data_folder, Both_folders_linked_onto_one_hung_mount_the_start_waits_on_neither_and_says_why) {
    class Temp_dir backing;
    backing.Write("data/Favorites.fav", "/kept/");
    backing.Write("config/kept.txt", "k");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Linked_home h(m.Path() + "/data");
    ASSERT_EQ(symlink((m.Path() + "/config").c_str(), (h.dir / ".config/Kestrel").c_str()), 0);
    m.Set_wait(kData_folder_hung_ms);
    const int before = m.Calls_from();
    {
        Job_clock_set(&Still_clock);
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        EXPECT_EQ(Data_folder_settle(), Data_folder_way::kUnanswered);
        EXPECT_FALSE(Data_folder_writes_allowed());
        Job_clock_set(nullptr);  // the look's time is up
        k.event_sender = k.Timer_refresh;  // the refresh tick takes the look's answer and tells the notes
        k.On_timer();
        k.On_timer();
        k.event_sender = Ref<C_Control>();
        EXPECT_EQ(Data_folder_settle(), Data_folder_way::kUnanswered);
        int data_told = 0, settings_told = 0;
        for (const Str& t : k.registry->quiet_texts) {
            EXPECT_EQ(t.View().find("it is no folder"), std::string_view::npos) << t.View();
            data_told += t.View().find("data folder did not answer at start") != std::string_view::npos;
            settings_told += t.View().find("settings database") != std::string_view::npos &&
                             t.View().find("which Kestrel does not wait on") != std::string_view::npos;
        }
        EXPECT_EQ(data_told, 1);
        EXPECT_EQ(settings_told, 1);
        EXPECT_EQ(k.Favorites_menu_text().View().find("/kept/"), std::string_view::npos);
        k.Save_settings();
        EXPECT_EQ(m.Calls_from(), before) << "the window's thread reached the hung mount";
    }
    m.Set_wait(0);
    (void)Jobs_cancel_all(0);
    EXPECT_TRUE(Jobs_finish_lane(Job_lane_of_path(m.Path()), kx_test::kHang_guard_ms));
    EXPECT_EQ(Read_file(backing / "data/Favorites.fav"), "/kept/");
    EXPECT_FALSE(std::filesystem::exists(backing / "config/registry.db"));
}

// A settings folder linked to a local folder (a dotfile manager's set-up):
// a setting changed in one start is saved where the link leads and read
// back by the next start of the session, and the link stays a link.
TEST(Kestrel_data_folder, Settings_folder_linked_to_a_local_folder_saves_and_reads_back_there) {
    class Temp_dir real;
    Linked_home h(real.Path(), ".config/Kestrel");
    bool hidden = false;
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        std::string resolved;
        EXPECT_EQ(Config_folder_settle(h.Link() + "/", resolved), Data_folder_way::kDirect);
        Run_data_command(k, "HIDDEN");
        hidden = k.Show_hidden;
        k.Save_settings();
        C_Config::Open_write("Kestrel", false, k.Session_id)->Write_int("Closed", 1);  // as the window's close leaves it
    }
    Registry_close();  // the next start opens the database as a new process does
    EXPECT_TRUE(std::filesystem::is_regular_file(real / "registry.db"));
    {
        Kestrel_fixture f;
        EXPECT_EQ(f.window->Show_hidden, hidden) << "read back through the link";
    }
    EXPECT_TRUE(std::filesystem::is_symlink(h.Link())) << "the link stays a link";
}

// What stands at the data folder's or the settings folder's name is no
// folder that can be used: the start goes on with the built-in settings, the
// user is told once, settings and favourites changed and saved write nothing
// anywhere, and the thing is left as it was (a dangling link's target is not
// made).
TEST(Kestrel_data_folder, No_usable_folder_at_either_name_is_told_once_and_left_as_it_is) {
    enum class Kind { Fifo, File, Dangling_link, Link_loop };
    for (const bool config : {false, true}) {
        for (const Kind kind : {Kind::Fifo, Kind::File, Kind::Dangling_link, Kind::Link_loop}) {
            SCOPED_TRACE(std::string(config ? "settings" : "data") + " folder, kind " +
                         std::to_string(static_cast<int>(kind)));
            // Relative targets: "nowhere/Kestrel" is missing, "Kestrel" is the link itself.
            Linked_home h(kind == Kind::Link_loop ? "Kestrel" : "nowhere/Kestrel",
                          config ? ".config/Kestrel" : ".local/share/Kestrel");
            const std::string named = h.Link();
            if (kind == Kind::Fifo || kind == Kind::File) {
                std::filesystem::remove(named);
                if (kind == Kind::Fifo) {
                    ASSERT_EQ(mkfifo(named.c_str(), 0600), 0);
                } else {
                    h.dir.Write(config ? ".config/Kestrel" : ".local/share/Kestrel", "mine");
                }
            }
            {
                Kestrel_fixture f;
                C_Kestrel& k = *f.window;
                std::string resolved;
                EXPECT_EQ(config ? Config_folder_settle(named + "/", resolved) : Data_folder_settle(),
                          Data_folder_way::kRefused);
                Run_data_command(k, "HIDDEN");
                Run_data_command(k, "ADD_TO_FAV");
                k.Save_settings();
                ASSERT_TRUE(Jobs_finish_lane(Job_lane_of_path(named), kx_test::kHang_guard_ms));
                k.event_sender = k.Timer_refresh;  // the refresh tick tells the data-file notes
                k.On_timer();
                k.On_timer();
                k.event_sender = Ref<C_Control>();
                int told = 0;
                for (const Str& t : k.registry->quiet_texts)
                    told += t.View().find("can't be used") != std::string_view::npos;
                EXPECT_EQ(told, 1) << "told once";
            }
            Registry_close();
            struct stat st {};
            ASSERT_EQ(lstat(named.c_str(), &st), 0);
            EXPECT_TRUE(kind == Kind::Fifo   ? S_ISFIFO(st.st_mode)
                        : kind == Kind::File ? S_ISREG(st.st_mode)
                                             : S_ISLNK(st.st_mode))
                << "left as it was";
            if (kind == Kind::File) {
                EXPECT_EQ(Read_file(named), "mine");
            }
            const std::string beside = config ? h.dir / ".config/nowhere" : h.dir / ".local/share/nowhere";
            EXPECT_FALSE(std::filesystem::exists(beside)) << "the dangling link's target was made";
        }
    }
}

// The settings folder a link to a local folder at the start, switched onto
// a hung mount while the window runs: a setting changed, saved and the
// window closed still go to the folder resolved at the start, and the
// window's thread never reaches the mount.
TEST(Kestrel_data_folder, Settings_folder_link_switched_onto_a_hung_mount_after_start_keeps_the_start_folder) {
    class Temp_dir backing;
    backing.Write("config/kept.txt", "k");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    class Temp_dir real;
    Linked_home h(real.Path(), ".config/Kestrel");
    const int before = m.Calls_from();
    bool hidden = false;
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        std::string resolved;
        ASSERT_EQ(Config_folder_settle(h.Link() + "/", resolved), Data_folder_way::kDirect);
        // As a dotfile manager switches it: a new link renamed over the old.
        const std::string swap = h.dir / ".config/Kestrel.new";
        ASSERT_EQ(symlink((m.Path() + "/config").c_str(), swap.c_str()), 0);
        ASSERT_EQ(rename(swap.c_str(), h.Link().c_str()), 0);
        m.Set_wait(kData_folder_hung_ms);
        Run_data_command(k, "HIDDEN");
        hidden = k.Show_hidden;
        k.Save_settings();
        Registry_close();  // as a fork or the exit closes it; the next write opens it again
        k.Save_settings();
        C_Config::Open_write("Kestrel", false, k.Session_id)->Write_int("Closed", 1);
    }
    Registry_close();
    EXPECT_EQ(m.Calls_from(), before) << "the window's thread reached the hung mount";
    m.Set_wait(0);
    (void)Jobs_cancel_all(0);
    EXPECT_TRUE(Jobs_finish_lane(Job_lane_of_path(m.Path()), kx_test::kHang_guard_ms));
    EXPECT_FALSE(std::filesystem::exists(backing / "config/registry.db")) << "written onto the mount";
    // Switched back, the next start reads the change where the first start saved it.
    std::filesystem::remove(h.Link());
    ASSERT_EQ(symlink(real.Path().c_str(), h.Link().c_str()), 0);
    Config_folder_forget();
    {
        Kestrel_fixture f;
        EXPECT_EQ(f.window->Show_hidden, hidden);
    }
}


// As an ordinary user, the data folder, the settings folder or the settings
// database made mode 000 by its owner: one message says why it can't be
// used, a setting saved goes nowhere, and what is there is left as it was.
// Before, the data folder passed the gate and each file the window read gave
// a message of its own, and the database told only SQLite's "unable to open
// database file".
TEST(Kestrel_data_folder, Mode_000_as_an_ordinary_user_is_told_once_and_left_as_it_is) {
    struct Case {
        const char* what;
        const char* locked;  // below the home
        const char* told;
    };
    const Case cases[] = {
        {"the data folder", ".local/share/Kestrel", "data folder can't be used"},
        {"the settings folder", ".config/Kestrel", "its folder can't be used"},
        {"the settings database", ".config/Kestrel/registry.db", "Kestrel may not read and write it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Linked_home h("");
        h.dir.Write(".local/share/Kestrel/Favorites.fav", "/kept/");
        // The gates' looks are waited for as long as they take: load never decides them.
        std::string resolved;
        ASSERT_EQ(Config_folder_settle(Config_folder_named(), resolved, kx_test::kHang_guard_ms), Data_folder_way::kDirect);
        C_Config::Open_write("Kestrel", false, Str())->Write_int("Kept", 7);
        Registry_close();
        Hand_over_tree(h.dir.Path());
        const std::string locked = h.dir / c.locked;
        const bool in_data = std::string_view(c.locked).starts_with(".local");
        const std::string kept =
            in_data ? h.dir / ".local/share/Kestrel/Favorites.fav" : h.dir / ".config/Kestrel/registry.db";
        const std::string before = Read_file(kept);
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        // Qt's painting waits on its thread pool, which a forked child lacks:
        // the child starts as the window does up to its first paint, by the
        // gates and the store alone.
        KX_RUN_UNPRIVILEGED([&]() -> std::string {
            Data_folder_forget();  // a new process looks afresh
            Config_folder_forget();
            Data_file_problems_take();
            const Data_folder_way way = Data_folder_settle(kx_test::kHang_guard_ms);
            std::string config;
            (void)Config_folder_settle(Config_folder_named(), config, kx_test::kHang_guard_ms);
            if ((way == Data_folder_way::kRefused) != in_data)
                return "the data folder's way: " + std::to_string(static_cast<int>(way));
            C_Config::Open_write("Kestrel", false, Str())->Write_int("Kept", 8);
            Registry_close();
            std::string all;
            int told = 0;
            const std::vector<Data_file_problem> notes = Data_file_problems_take();
            for (const Data_file_problem& p : notes) {
                all += Data_file_problem_text(p) + "\n---\n";
                told += p.what.find(c.told) != std::string::npos;
            }
            if (notes.size() != 1 || told != 1) return "not told once:\n" + all;
            return std::string();
        });
        ASSERT_EQ(chmod(locked.c_str(), std::string_view(c.locked).ends_with(".db") ? 0600 : 0700), 0);
        EXPECT_EQ(Read_file(kept), before) << "left as it was";
    }
}
