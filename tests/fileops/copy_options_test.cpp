// The copy window's options and end-action menus, its auto pause on a set
// clock, and the end actions run by recording stand-ins.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/time/date_time.h"
#include "dialogs/non_modal_message.h"
#include "fileops/copy_move.h"
#include "fileops/copy_move_rules.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "gui/screen.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

namespace {

// Drives real copy windows over files in a temporary folder and checks their menus, auto pause,
// end actions and end report. The fixture makes a screen, a main form and a copy window; Choose
// answers the popup menu in advance, Copy_one runs one small task until the window is idle, and
// Wait_end_process then polls until the end action's process is gone. The clock, the bell and the
// shutdown program are shared by the whole process, so TearDown puts them back. The last two tests
// do without the fixture and save the report window as PNG pictures.
Date_time g_now;
// Handed to Date_time_clock_set, so a test moves time by assigning g_now and never has to sleep.
Date_time Set_clock() { return g_now; }

// A namespace variable because Count_bell takes no context; SetUp zeroes it, so a count covers one
// test.
int g_bells = 0;
void Count_bell() { ++g_bells; }

class Copy_options : public ::testing::Test {
protected:
    // Declared before the windows: members are initialised in this order, and main is made from
    // the screen.
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<C_Form> main = Make<C_Form>(screen);
    Ref<C_Copy_move> w;
    Temp_dir d;

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(kx_copy::Ensure_ignore_list());
        w = Make<C_Copy_move>(screen);
        w->Mode = Copy_mode::Copy;
        // Off, so that the ignore list drops no file of a test that does not ask for it.
        w->Skip_temp = false;
        w->Main_window = main;
        g_bells = 0;
        C_Copy_move::Bell = &Count_bell;
    }
    void TearDown() override {
        // The three hooks are restored first because they outlive the fixture and would reach into
        // the next test of the same process.
        Date_time_clock_set(nullptr);
        C_Copy_move::Bell = &C_Sound::Beep_no_wait;
        C_Copy_move::Shutdown_program = Str("systemctl");
        // The windows go before the screen they were made from.
        Ref_dispose_now(w);
        Ref_dispose_now(main);
        Ref_dispose_now(screen);
    }
    // Presets the popup's answer, opens the menu, then clears the preset so that a later menu is
    // not answered with an old identifier. The menu text is a placeholder: the ids passed here do
    // not occur in it, the preset answer alone decides.
    void Choose(const char* id) {
        screen->preset_popup_answer = Str(id);
        w->Popup_menu(Str("X:x"));
        screen->preset_popup_answer = Str();
    }
    // The identifiers the menu shows checked.
    static std::string Checked(const Str& menu) {
        std::string out;
        std::string_view rest = menu.View();
        while (!rest.empty()) {
            // On a last line without a line break find gives npos, and substr(0, npos) then takes
            // the whole rest.
            const size_t end = rest.find("\r\n");
            const std::string_view line = rest.substr(0, end);
            // The identifier is what stands before the first comma: a line starting
            // "SILENT,checked:" adds "SILENT". The result follows the order of the menu, not the
            // order of choosing.
            if (line.find(",checked:") != std::string_view::npos)
                out += (out.empty() ? "" : " ") + std::string(line.substr(0, line.find(',')));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        }
        return out;
    }
    // A script at `path` that writes its arguments, one a line, and whether
    // `watch` still exists, to `record`, then exits with `code`.
    void Stand_in(const std::string& path, const std::string& record, const std::string& watch = "/nonexistent",
                  int code = 0) {
        // Write takes a path relative to d, so the folder and its slash are cut off: with d at
        // "/tmp/x", "/tmp/x/bin/after" becomes "bin/after". The script prints "$0" first, and one
        // argument a line shows an argument that was split as an extra line. The record and watch
        // paths stand in single quotes inside the script, so they must not hold one; the script's
        // own path may.
        d.Write(path.substr(d.Path().size() + 1),
                "#!/bin/sh\n{ for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done; "
                "if [ -e '" + watch + "' ]; then echo present; else echo gone; fi; } > '" + record + "'\nexit " +
                    std::to_string(code) + "\n");
        // Without the execute bit the kernel refuses to start the script.
        chmod(path.c_str(), 0755);
    }
    void Wait_end_process() {
        // Nothing else drives the window here, so every round of the wait polls the end action and
        // handles pending messages itself. End_process is also null when no process was started,
        // so callers check the record file as well.
        kx_test::Wait_until([&] { return w->End_process.Is_null(); }, [&] {
            w->Poll_end_action();
            C_QX9_form::Process_messages();
        });
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE(w->End_process.Is_null());
    }
    // Queues one file of 5 bytes and returns when the window is idle. The end action's process may
    // still be running then, which is why the tests of end actions call Wait_end_process next.
    void Copy_one() {
        d.Write("S/a.txt", "alpha");
        mkdir((d / "T").c_str(), 0755);
        DynAStr s, t;
        s.Append(Str(d / "S/a.txt"));
        t.Append(Str(d / "T"));
        w->Add_task(s, t);
        ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    }
};

TEST_F(Copy_options, Menus_check_exactly_what_is_chosen) {
    EXPECT_EQ(Checked(w->Options_menu_text()), "SHORTEN_LONG NO_PAUSE");
    Choose("SKIP_TEMP");
    Choose("SILENT");
    // A preset takes the place of NO_PAUSE, so the two are not checked together. Its first number
    // is the seconds of work, the second the seconds of pause.
    Choose("20+5");
    EXPECT_EQ(Checked(w->Options_menu_text()), "SKIP_TEMP SHORTEN_LONG SILENT 20+5");
    EXPECT_EQ(w->Auto_pause, "20+5");
    Choose("STOP_BUT_CURRENT");
    EXPECT_TRUE(w->Stop_after_current);

    // The rows build on each other: each expected text is the state left by the rows above it.
    // RESET_ONEND is shown checked when no end action is set, and choosing it clears the shutdown
    // and the bell together.
    struct Step {
        const char* choose;
        const char* checked;
    } const steps[] = {
        {"", "RESET_ONEND"},
        {"SHUTDOWN", "SHUTDOWN"},
        {"BELL_SOUND", "SHUTDOWN BELL_SOUND"},
        {"BELL_SOUND", "SHUTDOWN"},  // a switch: twice is off again
        {"BELL_SOUND", "SHUTDOWN BELL_SOUND"},
        {"RESET_ONEND", "RESET_ONEND"},
    };
    for (const Step& s : steps) {
        // The empty first row chooses nothing and reads the menu of a fresh window.
        if (s.choose[0]) Choose(s.choose);
        EXPECT_EQ(Checked(w->On_end_menu_text()), s.checked) << "after " << s.choose;
    }
}

TEST_F(Copy_options, Auto_pause_alternates_on_the_set_clock) {
    // Set before the hook goes in, so that a reading through Set_clock finds a real time.
    g_now = Date_time_from_ymd(2026, 5, 1);
    Date_time_clock_set(&Set_clock);
    // Sets the clock to so many seconds after the base time and ticks once by hand. The seconds
    // count from the base, not from the previous call.
    const auto at = [&](int seconds) {
        g_now = Date_time_add_seconds(Date_time_from_ymd(2026, 5, 1), seconds);
        w->Auto_pause_tick();
        return w->Paused;
    };
    Choose("10+5");
    // With "10+5" the pause starts at 0 and lasts 5 s, so second 4 is still paused and second 5 is
    // not. Ten seconds of work then run up to 14, and the tick at 15 pauses again.
    EXPECT_TRUE(at(0)) << "the first preset pauses at the next tick";
    EXPECT_TRUE(at(4));
    EXPECT_FALSE(at(5));
    EXPECT_FALSE(at(14));
    EXPECT_TRUE(at(15));
    EXPECT_TRUE(w->Timer->Enabled()) << "the tick goes on while paused";
    // Ends the switching without resuming: the window is still paused at 100 and runs on only
    // after Resume.
    Choose("NO_PAUSE");
    EXPECT_TRUE(at(100)) << "the window stays as it is";
    w->Resume();
    EXPECT_FALSE(at(200));

    // "5-30": a pause made with the button ends 30 s after the last switch.
    Choose("5-30");
    // This tick is the last switch, and neither Resume nor the button moves it. At 329 only 29 s
    // have passed since 300, so the pause holds; at 330 the full 30 s are over and the work goes
    // on.
    EXPECT_TRUE(at(300)) << "work time long over";
    w->Resume();
    EXPECT_FALSE(at(302));
    w->Pause();  // the button
    EXPECT_TRUE(at(329));
    EXPECT_FALSE(at(330));
}

TEST_F(Copy_options, Shutdown_runs_the_command_then_closes_the_main_window) {
    const std::string record = d / "record";
    // Must be set before the copy ends, or the end action would call the real systemctl.
    C_Copy_move::Shutdown_program = Str(d / "bin/systemctl");
    Stand_in(d / "bin/systemctl", record);
    // Shown first, so that being hidden at the end proves a close and not a window that was never
    // open.
    main->Show();
    Choose("SHUTDOWN");
    Choose("BELL_SOUND");
    Copy_one();
    Wait_end_process();
    // The lines are the program's own path, its single argument, and "gone" for the default watch
    // path, which does not exist.
    EXPECT_EQ(Read_file(record), d / "bin/systemctl" + "\npoweroff\ngone\n");
    EXPECT_EQ(g_bells, 1);
    EXPECT_FALSE(main->Is_visible()) << "closed";
}

TEST_F(Copy_options, A_refused_shutdown_leaves_the_main_window) {
    C_Copy_move::Shutdown_program = Str(d / "bin/systemctl");
    // Exit code 1 plays a shutdown that the system turned down.
    Stand_in(d / "bin/systemctl", d / "record", "/nonexistent", 1);
    main->Show();
    Choose("SHUTDOWN");
    Copy_one();
    Wait_end_process();
    // Shows that the command did run, so the main window stays because of the exit code and not
    // because nothing was started.
    EXPECT_TRUE(Entry_exists(d / "record"));
    EXPECT_TRUE(main->Is_visible());
}

TEST_F(Copy_options, A_picked_program_runs_as_one_argument_and_a_cancel_keeps_the_action) {
    // Blanks and both kinds of quotes in one path: a command line that is split or handed to a
    // shell unquoted would not start this file.
    const std::string program = d / "my \"tools\" dir/on end 'x'.sh";
    const std::string record = d / "record";
    std::filesystem::create_directories(d / "my \"tools\" dir");
    Stand_in(program, record);
    // Cancelled: nothing changes.
    {
        // Choose does not return while the picker is open, so the timer that answers it has to be
        // set beforehand.
        Testing_timer t(30, [&] { w->App_picker->Close_with(Str("CANCEL")); });
        Choose("RUN_APP");
    }
    EXPECT_EQ(Checked(w->On_end_menu_text()), "RESET_ONEND");
    {
        Testing_timer t(30, [&] {
            w->App_picker->Chosen_program = Str(program);
            w->App_picker->Close_with(Str("OK"));
        });
        Choose("RUN_APP");
    }
    Choose("BELL_SOUND");
    EXPECT_EQ(Checked(w->On_end_menu_text()), "BELL_SOUND RUN_APP");
    Copy_one();
    Wait_end_process();
    // One line before "gone" means that the path arrived whole and that no argument followed it.
    EXPECT_EQ(Read_file(record), program + "\ngone\n");
    EXPECT_EQ(g_bells, 1);
}

// The end action waits for the move's deferred deletions and the journal.
TEST_F(Copy_options, After_a_move_the_program_starts_once_the_sources_are_gone) {
    w->Mode = Copy_mode::Move;
    const std::string record = d / "record";
    // Watches the source file: the script writes "gone" only if S/a.txt was already removed when
    // the program started.
    Stand_in(d / "bin/after", record, d / "S/a.txt");
    // Put into the list directly, without the menu and its picker; an entry that is a path is run
    // as a program.
    w->On_end.Append(Str(d / "bin/after"));
    size_t journal_at_bell = 0;
    // Static, so that the lambda without captures below can reach it. The function inside refers
    // to locals of this test, so it may be called only while this body runs; TearDown takes the
    // bell back.
    static std::function<void()> at_bell;
    at_bell = [&] { journal_at_bell = w->Journal_lines.Flushed.size(); };
    C_Copy_move::Bell = [] { at_bell(); };
    w->On_end_bell = true;
    Copy_one();
    Wait_end_process();
    EXPECT_EQ(Read_file(record), d / "bin/after" + "\ngone\n");
    EXPECT_EQ(journal_at_bell, 1u) << "the MOVE line is written before the end action";
    ASSERT_EQ(w->Journal_lines.Flushed.size(), 1u);
    EXPECT_EQ(w->Journal_lines.Flushed[0].kind, 1);
}

}  // namespace

namespace {

// The report at the end of all work: built when many objects went, or none,
// shown with the bell or without it, naming an unfinished copy left behind.
TEST_F(Copy_options, The_end_report_counts_what_went_and_what_was_skipped) {
    w->Skip_temp = true;  // "*.tmp" is on the default ignore list
    mkdir((d / "T").c_str(), 0755);
    DynAStr s, t;
    // A hundred files of one byte are enough for a report without the bell and make the total
    // written exactly 100 bytes.
    for (int i = 0; i < 100; ++i) d.Write("S/D/f" + std::to_string(i), "x");
    d.Write("S/D/scratch.tmp", "t");
    s.Append(Str(d / "S/D/"));
    t.Append(Str(d / "T"));
    w->Add_task(s, t);
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    const std::string report = w->Report_text.Text();
    // The elapsed time differs from run to run, so the text is compared up to it and again from
    // after it.
    EXPECT_TRUE(report.starts_with("Operation finished. 100 objects copied (but 1 was skept).\r\nTotal time elapsed: "))
        << report;
    // What "Skip temporary files" left out is never left unsaid.
    EXPECT_TRUE(report.ends_with(" sec.\r\nTotal written: " + Size_text(100).Text() +
                                 "\r\n1 item was left out by \"Skip temporary files\" (listed in the last messages)."))
        << report;
    ASSERT_FALSE(w->Report_window.Is_null());
    EXPECT_TRUE(w->Report_window->Is_visible()) << "shown without the bell too";
    // Without the end bell the window has lifetime 10 and does not beep; the next test sees -1 and
    // 1 with the bell on.
    EXPECT_EQ(Ref_cast<C_Non_modal_message>(w->Report_window)->lifetime, 10);
    EXPECT_EQ(Ref_cast<C_Non_modal_message>(w->Report_window)->beep, 0);
}

TEST_F(Copy_options, A_copy_that_wrote_nothing_reports_it_and_a_few_watched_files_report_nothing) {
    Copy_one();
    EXPECT_EQ(w->Report_text.Text(), "") << "one file, nobody away: no report";
    EXPECT_TRUE(w->Report_window.Is_null());
    // Again: the target holds the same bytes, nothing is written.
    w->On_end_bell = true;
    DynAStr s, t;
    s.Append(Str(d / "S/a.txt"));
    t.Append(Str(d / "T"));
    w->Add_task(s, t);
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(w->Report_text.Text(), "Nothing copied");
    ASSERT_FALSE(w->Report_window.Is_null());
    const Ref<C_Non_modal_message> m = Ref_cast<C_Non_modal_message>(w->Report_window);
    EXPECT_EQ(m->message.Text(), "Nothing copied");
    EXPECT_EQ(m->lifetime, -1);
    EXPECT_EQ(m->beep, 1);
    // One ring for two copies: the first ran before the bell was switched on.
    EXPECT_EQ(g_bells, 1);
}

// Files of 0 bytes write nothing, yet they are copies made: the report
// counts them; "Nothing copied" stays for a copy that placed nothing.
TEST_F(Copy_options, Empty_files_placed_are_a_copy_not_nothing) {
    // Both runs write 0 bytes, so a report that judged by bytes alone could not tell the first,
    // which places two files, from the second, which places none.
    d.Write("S/E/empty1", "");
    d.Write("S/E/empty2", "");
    mkdir((d / "T").c_str(), 0755);
    DynAStr s, t;
    s.Append(Str(d / "S/E/"));
    t.Append(Str(d / "T"));
    w->Add_task(s, t);
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    ASSERT_TRUE(Entry_exists(d / "T/E/empty2"));
    EXPECT_EQ(w->Report_text.Text(), "") << "a few files, nobody away: no report, as for any copy";
    // Again: both are there already with the same (no) bytes, nothing is placed.
    w->Add_task(s, t);
    ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(w->Report_text.Text(), "Nothing copied");
}

TEST_F(Copy_options, A_failed_big_copy_names_the_part_it_leaves) {
    // 12 MiB, so that the data takes more than two calls to copy and the third one can fail.
    std::string bytes(12 << 20, 'b');
    d.Write("S/big", bytes);
    mkdir((d / "T").c_str(), 0755);
    DynAStr s, t;
    s.Append(Str(d / "S/big"));
    t.Append(Str(d / "T"));
    {
        // The data may go through either call, so both fail from their third use on. What the
        // first two brought over is the part that stays behind. The scope ends before the checks,
        // which then read the disk without faults.
        Fault_plan_scope plan({{kx_os::Call::Copy_range, 3, EIO, kx_os::Fault::Fail, true},
                               {kx_os::Call::Write, 3, EIO, kx_os::Fault::Fail, true}});
        w->Add_task(s, t);
        ASSERT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
    }
    ASSERT_TRUE(Entry_exists(d / "T/big.part"));
    EXPECT_NE(w->Report_text.View().find("\r\nUnfinished copy kept for a later resume: " + (d / "T/big.part")),
              std::string_view::npos)
        << w->Report_text.Text();
}

// The end's message window holds its whole text, a long line wrapped over
// several: its last line is never cut under the OK button.
TEST(Copy_end_report, Its_window_is_tall_enough_for_its_wrapped_lines) {
    const Ref<C_Screen> screen = Make<C_Screen>();
    const Ref<C_Form> main = Make<C_Form>(screen);
    const Ref<C_Copy_move> w = Make<C_Copy_move>(screen);
    w->Main_window = main;
    // Long and without blanks, so a line holding it twice has to wrap over several.
    const std::string folder = "/home/someone-with-a-rather-long-name/a-data-folder-of-its-own/and-another-folder-in-it/and-one-more-in-that/.local/share/Kestrel/";
    w->Report_text = Str("Nothing moved\r\nThe journal could not be written, so nothing more is copied or moved "
                         "(the sources stay): " + folder + "Operations.log and " + folder +
                         "Operations.pending are both locked by another process");
    // The text is set by hand and shown directly, so no copy has to run or fail for it.
    w->Show_report(-1);
    ASSERT_FALSE(w->Report_window.Is_null());
    const Ref<C_Non_modal_message> m = Ref_cast<C_Non_modal_message>(w->Report_window);
    // Lets the window finish its layout before anything is measured.
    m->Process_messages();
    const double text = C_QX9_form::Memo_fit_height(m->message_view->native_handle);
    // Guards the next check: text that did not wrap would fit in a window of almost any height and
    // prove nothing.
    EXPECT_GT(text, 5 * 12.0) << "its lines wrap: six or more, as the window sized by its two cut them";
    // The height the text needs and the button's height must fit together into the client area;
    // the half unit allows for rounding.
    EXPECT_LE(text + m->close_button->Get_height(), m->Client_height() + 0.5) << "the text runs under the button";
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(m->native_handle, std::string(KX_RENDER_DIR) + "/copy_journal_refused.png"));
    Ref_dispose_now(w);
    Ref_dispose_now(main);
}

// Saves the report window with sample text for a look by eye. It checks that the window appears
// and that the PNG is written, not how it looks.
TEST(Render_tool, Copy_end_report) {
    const Ref<C_Screen> screen = Make<C_Screen>();
    const Ref<C_Form> main = Make<C_Form>(screen);
    const Ref<C_Copy_move> w = Make<C_Copy_move>(screen);
    w->Main_window = main;
    w->Report_text = Str("Operation finished. 1532 objects copied (but 3 was skept).\r\nTotal time elapsed: 2:05\r\n"
                         "Total written: 4.2 GB\r\nUnfinished copy kept for a later resume: "
                         "/home/user/Videos/holiday.mkv.part");
    w->Show_report(-1);
    ASSERT_FALSE(w->Report_window.Is_null());
    w->Report_window->Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(w->Report_window->native_handle, std::string(KX_RENDER_DIR) + "/copy_end_report.png"));
    Ref_dispose_now(w);
    Ref_dispose_now(main);
}

}  // namespace
