// The monitor reached from a real main window.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/settings/config.h"
#include "base/settings/native_configuration.h"
#include "base/system/sound.h"
#include "base/system/sysinfo.h"
#include "draw/colors.h"
#include "gui/native/testing/native_testing.h"
#include "monitor/settings_monitor.h"
#include "panel/directory.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/monitor/monitor_env.h"
#include "tests/common/wait.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

Ref<C_Config> Root() { return C_Config::Open_write(Str("Kestrel"), false, Str()); }
Ref<C_Config> Section(const std::string& id) { return C_Config::Open_write(Str("Kestrel"), false, Str(id)); }

// One fixed volume on a folder outside the temporary folder.
struct Volume_scope {
    Monitor_env::Volumes_dir dir;
    std::string vol = dir / "vol";
    Volume_scope() {
        fs::create_directories(vol);
        Volume_fixture_set("51 1 8:51 / " + vol + " rw - ext4 /dev/fixture_vol rw\n");
    }
    ~Volume_scope() { Volume_fixture_set(""); }
    // A volume without a label is named by its mount path and last folder, as in "/x/vol [vol]".
    std::string Area() const { return vol + " [vol]"; }
};

// Looks the program up in PATH, waits for it and returns its exit status. -1 means that it
// couldn't be started or was ended by a signal. The argv pointers lead into the strings of args,
// which is why args is a copy that stays unchanged until the call.
int Run_program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pointer leads into the monitor's own list and is null for an unknown name. The tests look
// the area up again after a Step instead of keeping the pointer.
const Area_monitor* Find_area(C_Monitor_files_changing& m, const std::string& name) {
    for (int64_t i = 0; i < m.Areas.Count(); ++i)
        if (m.Areas.Get(i).name.Text() == name) return &m.Areas.Get(i);
    return nullptr;
}

int64_t Count_lines(const Area_monitor& a, const std::string& op) {
    int64_t n = 0;
    // The added space makes the whole operation word count, not just its beginning.
    for (int64_t i = 0; i < a.log_lines.Count(); ++i) n += a.log_lines.Get(i).View().starts_with(op + " ");
    return n;
}

TEST(Monitor_kestrel, the_command_and_the_status_button_show_one_real_window) {
    Volume_scope v;
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    // Is_control_hidden and On_click answer for the control in event_sender, so it has to be set
    // before either call.
    k.event_sender = k.Link_to_monitor_button;
    EXPECT_TRUE(k.Is_control_hidden()) << "no monitor yet: no button";
    k.Dialog_command(Str("MONITOR_DISK"));
    ASSERT_FALSE(k.Monitor_window.Is_null());
    EXPECT_TRUE(k.Monitor_window->Is_visible());
    EXPECT_EQ(k.Monitor_window->Caption().Text(), "Monitor disk file operations");
    // The bare address is kept to tell later whether the button showed this window or built
    // another.
    const auto* cell = k.Monitor_window.Get();
    k.event_sender = k.Link_to_monitor_button;
    EXPECT_FALSE(k.Is_control_hidden());
    k.On_click();
    EXPECT_EQ(k.Monitor_window.Get(), cell) << "the same window";
    EXPECT_TRUE(k.Monitor_window->Is_visible());
    k.Save_settings();
    EXPECT_TRUE(Section(k.Session_id.Text())->Read_bool(Str("Show_monitor_change_files")));
    // Closed, it is gone from the screen and the status bar; the next command builds a new one.
    k.Monitor_window->Close();
    k.Process_messages();
    EXPECT_FALSE(k.Monitor_window->Is_visible());
    EXPECT_FALSE(k.Monitor_window->Update_timer->Enabled());
    k.event_sender = k.Link_to_monitor_button;
    EXPECT_TRUE(k.Is_control_hidden());
    k.Dialog_command(Str("MONITOR_DISK"));
    ASSERT_FALSE(k.Monitor_window.Is_null());
    // The closed window was still held, with its timer stopped, so a running timer is the sign of
    // a new one.
    EXPECT_TRUE(k.Monitor_window->Update_timer->Enabled()) << "a new window";
    Ref_dispose_now(k.Monitor_window);
    k.Save_settings();  // a later start of this session opens no monitor
}

TEST(Monitor_kestrel, a_session_saved_with_the_monitor_open_starts_with_it_open) {
    Volume_scope v;
    std::string id;
    {
        Kestrel_fixture f;
        f.window->Dialog_command(Str("MONITOR_DISK"));
        f.window->Save_settings();
        id = f.window->Session_id.Text();
        f.window->On_close();
    }
    Kestrel_fixture again;
    EXPECT_EQ(again.window->Session_id.Text(), id);
    ASSERT_FALSE(again.window->Monitor_window.Is_null());
    EXPECT_TRUE(again.window->Monitor_window->Is_visible());
    // Hiding is enough for the session to be saved without its monitor; the window need not be
    // closed.
    again.window->Monitor_window->Hide();
    again.window->Save_settings();
    EXPECT_FALSE(Section(id)->Read_bool(Str("Show_monitor_change_files")));
}

TEST(Monitor_kestrel, trimming_removes_a_session_that_had_a_monitor) {
    Volume_scope v;
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    k.Save_settings();
    // Eleven old sessions, 800_7 down to 790_7, each get a section, a nested Monitor_disk section
    // and an entry in the list of sessions.
    for (int i = 0; i < 11; ++i) {
        const std::string id = std::to_string(800 - i) + "_7";
        Section(id)->Write_str("Time", Str("2001-01-0" + std::to_string(1 + i % 9) + " 00:00:00"));
        Section(id + "\\Monitor_disk")->Write_int("Width_1_pulse", 3);
        Root()->Write_str(Str("session " + id), Str("2001-01-01 00:00:00"));
    }
    k.Save_settings();
    int left = 0;
    for (int i = 0; i < 11; ++i) {
        const std::string id = std::to_string(800 - i) + "_7";
        const bool listed = Root()->Has_value(Str("session " + id));
        left += listed;
        if (!listed) {
            // A session taken off the list must have lost its whole key, although a section was
            // nested in it.
            EXPECT_FALSE(Registry_key_exists(Str("HKEY_CURRENT_USER\\Software\\Kestrel\\" + id))) << id;
        }
    }
    // Without this, a run that trimmed nothing would pass, as the loop would have had no removed
    // session to check.
    EXPECT_LT(left, 11);
}

TEST(Monitor_kestrel, a_copied_tree_is_logged_in_its_volume_then_its_removal) {
    Volume_scope v;
    class Temp_dir fixture;
    for (const char* f : {"tree/a.txt", "tree/b.txt", "tree/sub/c.txt", "tree/sub/deeper/d.txt"}) fixture.Write(f, "data");
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    k.Dialog_command(Str("MONITOR_DISK"));
    C_Monitor_files_changing& m = *k.Monitor_window;
    const Area_monitor* area = Find_area(m, v.Area());
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(m.Watchers.Count(), 1);
    // The watches are set up on the worker: wait for a marker first.
    bool ready = false;
    const auto start = std::chrono::steady_clock::now();
    // A file made before the watch is in place raises no event, so a new marker is made on each
    // round until one gets logged.
    for (int i = 0; !ready && !kx_test::Past_guard(start); ++i) {
        std::ofstream(v.vol + "/.marker" + std::to_string(i)) << "m";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m.Step();
        ready = Count_lines(*Find_area(m, v.Area()), "ADDED") > 0;
    }
    ASSERT_TRUE(ready);
    // Markers already logged form the base: the seven entries of the copy come on top of it.
    const int64_t added = Count_lines(*Find_area(m, v.Area()), "ADDED");
    ASSERT_EQ(Run_program({"cp", "-r", fixture.Path() + "/tree", v.vol + "/tree"}), 0);
    // Steps the monitor until enough lines are logged or the waiting time is over. It returns the
    // count actually found, so the comparison fails for missing lines as well as for extra ones.
    const auto wait_for = [&](const char* op, int64_t want) {
        kx_test::Wait_until([&] { return Count_lines(*Find_area(m, v.Area()), op) >= want; }, [&] { m.Step(); });
        return Count_lines(*Find_area(m, v.Area()), op);
    };
    // Three folders and four files.
    EXPECT_EQ(wait_for("ADDED", added + 7), added + 7);
    ASSERT_EQ(Run_program({"rm", "-r", v.vol + "/tree"}), 0);
    // Nothing was removed before this, so the deletions are counted from zero.
    EXPECT_EQ(wait_for("DELETED", 7), 7);
    // A folder is logged with a closing "/" and a file without one.
    EXPECT_TRUE(Find_area(m, v.Area())->log_lines.Contains(Str("ADDED " + v.vol + "/tree/sub/deeper/")));
    EXPECT_TRUE(Find_area(m, v.Area())->log_lines.Contains(Str("DELETED " + v.vol + "/tree/sub/deeper/d.txt")));
}

// Records the beeps.
class Beeps : public Sound_backend {
public:
    int tones = 0;
    Str Send(std::string_view) override { return Str(); }
    void Tone(uint32_t hz, uint32_t ms) override { tones += hz == 1000 && ms == 100; }
};

TEST(Monitor_kestrel, an_alert_set_in_the_dialog_is_stored_and_fires_on_a_new_file) {
    Volume_scope v;
    auto beeps = std::make_shared<Beeps>();
    const std::shared_ptr<Sound_backend> previous = Sound_backend_set(beeps);
    // A file left by an earlier run would put its conditions into the dialog, so it goes before
    // the monitor is built.
    fs::remove(C_Monitor_files_changing::Alerts_file_path().Text());
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    k.Dialog_command(Str("MONITOR_DISK"));
    const Ref<C_Monitor_files_changing> m = k.Monitor_window;
    m->Update_timer->Set_enabled(false);
    {
        bool ran = false;
        // On_click below doesn't return until the dialog closes, so the editing has to happen in a
        // timer that fires while the dialog is open. The second timer closes the dialog after 10
        // s, so a failed edit can't hang the run.
        Testing_timer act(100, [&] {
            ran = true;
            const Ref<C_Settings_monitor> d = m->Alerts_dialog;
            d->Alerts_conf->Set_row_selected(true, 0);
            d->Fill_editors();
            d->Edit_name->Set_text(Str("Texts"));
            d->Edit_file_masks->Set_text(Str("*.txt"));
            d->Edit_count->Set_text(Str("1"));
            d->Check_on->Set_checked(true);
            // The box is repainted before its cells are read, so their positions are current.
            d->Operations_box->Invalidate();
            d->Process_messages();
            const Rect a = d->Operation_cells.Get(0);
            // Five points in from the corner lands inside the first cell, which is Add, as the
            // "Op=Add" line in the file confirms.
            d->Toggle_operation_at(a.x + 5, a.y + 5);
            d->Check_alerts_on->Set_checked(true);
            // Even when closed with CANCEL, the dialog keeps what was edited: the file and
            // Alerts_on are checked for it below.
            d->Close_with(Str("CANCEL"));
        });
        Testing_timer safety(10000, [] { Testing_close_modal(); });
        m->event_sender = m->Settings_button;
        m->On_click();
        EXPECT_TRUE(ran);
    }
    const std::string text = Read_file(C_Monitor_files_changing::Alerts_file_path().Text());
    EXPECT_NE(text.find("[Alert=Texts]\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Op=Add\r\n"), std::string::npos) << text;
    EXPECT_TRUE(m->Alerts_on);
    // The capital extension still has to match the "*.txt" mask set in the dialog.
    m->Queue_change(ADDED, Str(v.vol + "/note.TXT"));
    m->Step();
    EXPECT_EQ(beeps->tones, 1);
    EXPECT_EQ(m->Fired_alerts.Count(), 1);
    EXPECT_NE(m->Settings_button->Back_color, System_color(BUTTON)) << "it blinks";
    Sound_backend_set(previous);
    fs::remove(C_Monitor_files_changing::Alerts_file_path().Text());
}

TEST(Monitor_kestrel, opening_a_log_row_shows_its_folder_with_the_file_to_select) {
    Volume_scope v;
    fs::create_directories(v.vol + "/docs");
    std::ofstream(v.vol + "/docs/report.txt") << "r";
    Kestrel_fixture f;
    C_Kestrel& k = *f.window;
    k.Dialog_command(Str("MONITOR_DISK"));
    const Ref<C_Monitor_files_changing> m = k.Monitor_window;
    // With the timer off, the queued change is handled by the one Step below and at no other
    // moment.
    m->Update_timer->Set_enabled(false);
    m->Queue_change(CHANGED, Str(v.vol + "/docs/report.txt"));
    m->Step();
    for (int64_t i = 0; i < m->Areas.Count(); ++i)
        if (m->Areas.Get(i).name.Text() == v.Area()) m->Shown_area = i;
    // The table shows the log of Shown_area, so it is refilled after the index changes; row 0 is
    // then the queued change.
    m->Refresh_log();
    ASSERT_EQ(m->Log_table->Item_count(), 1);
    m->Open_row(0);
    EXPECT_EQ(k.Current_content()->Get_path().Text(), v.vol + "/docs/");
    const Ref<C_Directory> dir = Ref_cast<C_Directory>(k.Current_content());
    ASSERT_FALSE(dir.Is_null());
    // The log line holds the full path, but the folder view waits for the bare file name, the
    // folder being its own path.
    EXPECT_EQ(dir->Pending_selection.Count(), 1);
    EXPECT_EQ(dir->Pending_selection.Get(0).Text(), "report.txt");
}

}  // namespace
