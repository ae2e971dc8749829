// A local folder `far` is a link to a local folder, and the window's answer
// for the paths below it ("local: the window may look") is held; then the
// link is turned onto the tests' FUSE mount, which hangs. The window's own
// work on those paths (Enter on a program, a link made or followed, the
// overwrite prompt's previews and comparison) never reaches the mount from
// the window's thread: each look that follows a link is a job's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/settings/config.h"
#include "base/system/volumes.h"
#include "base/threads/job.h"
#include "fileops/ask_merge_error.h"
#include "fileops/ask_overwrite.h"
#include "fileops/copy_move.h"
#include "gui/native/clipboard.h"
#include "gui/native/keys.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "preview/preview.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/mainwin/turned_link.h"

namespace {

// A mount that waits this long a call hangs for the length of a test.
constexpr int kCalls_hung_ms = 120000;

// Notes the first piece of the window's work that reached the mount from
// the window's thread (the mount counts its callers by thread).
class Thread_calls_on_mount {
public:
    explicit Thread_calls_on_mount(const Slow_mount& m) : m_(m) {}
    void Run(const std::string& what, const std::function<void()>& work) {
        const int before = m_.Calls_from();
        work();
        if (m_.Calls_from() != before && what_.empty()) what_ = what;
    }
    const std::string& Waited() const { return what_; }

private:
    const Slow_mount& m_;
    std::string what_;
};

bool Turned_mount_jobs_end(const Slow_mount& m) {
    m.Set_wait(0);
    (void)Jobs_cancel_all(0);
    return Jobs_finish_lane(Job_lane_of_path(m.Path()), 20000);
}

Ref<C_Directory> Turned_panel(C_Kestrel& k) { return Ref_cast<C_Directory>(k.Current_content()); }

// Two texts that differ from line 23 on.
std::string Turned_report(bool revised) {
    std::string t;
    for (int i = 0; i < 40; ++i)
        t += i == 23 && revised ? std::string("line 23 of the revised report\n")
                                : "line " + std::to_string(i) + " of the report\n";
    return t;
}

}  // namespace

// The panel's commands on items below the turned link: each one's look (can
// the item be started? the link made, the link read) is a job's, which
// waits on the mount; the window's thread goes on.
TEST(Slow_mount_calls, Panel_commands_below_a_link_turned_onto_a_hung_mount_never_hold_the_window) {
    class Temp_dir backing;
    backing.Write("prog", "#!/bin/sh\nexit 0\n");
    backing.Write("x.txt", "x\n");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    class Temp_dir home;
    const std::string prog = home.Write("near/prog", "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(chmod(prog.c_str(), 0755), 0);
    home.Write("near/x.txt", "x\n");
    ASSERT_EQ(symlink("near", (home / "far").c_str()), 0);
    const std::string far = home / "far/";
    struct Case {
        const char* name;
        const char* item;
        std::function<void(C_Directory&, int64_t)> act;
    };
    const Case cases[] = {
        {"Enter on a program", "prog", [](C_Directory& d, int64_t row) { (void)d.Open_item_at(row, false); }},
        {"make a link", "x.txt", [](C_Directory& d, int64_t) { d.Run_command(Str("MAKE_LINK")); }},
        {"go to a link's target", "x.txt", [](C_Directory& d, int64_t) { d.Run_command(Str("GOTO_LINK")); }},
    };
    Thread_calls_on_mount calls(m);
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        k.Open_folder_tab(Str(far));
        const Ref<C_Directory> d = Turned_panel(k);
        ASSERT_TRUE(kx_test::Wait_until([&] { return d->Position_of(Str("prog")) >= 0 && d->Position_of(Str("x.txt")) >= 0; },
                                        [&] { k.Refresh_tick_step(); }));
        const Turned_link turned(m, home / "far", {far + "prog", far + "x.txt", far + "x (link).txt"});
        ASSERT_TRUE(turned.Ready());
        for (const Case& c : cases) {
            const int64_t item = d->Position_of(Str(c.item));
            ASSERT_GE(item, 0) << c.name;
            int64_t row = -1;
            for (int64_t r = 0; r < d->Visible.Count(); ++r)
                if (d->Visible.Get(r) == item) row = r;
            ASSERT_GE(row, 0) << c.name;
            d->Selected.Clear();
            d->Select_item(item);
            calls.Run(c.name, [&] { c.act(*d, row); });
            for (int i = 0; i < 5; ++i) calls.Run(std::string("a tick after: ") + c.name, [&] { k.Refresh_tick_step(); });
        }
        EXPECT_EQ(calls.Waited(), "");
    }
    EXPECT_TRUE(Turned_mount_jobs_end(m));
}

// A copy into `far` meets report.txt there: the prompt opens, its sizes come;
// then the link turns onto the hung mount before its previews are made. The
// prompt paints and ticks without a call from the window's thread reaching
// the mount, nor does the asking of a folder there that could not be made
// (was it made meanwhile?). Once the mount answers, both previews fill and
// the first difference is marked in each, and the folder's problem is asked.
TEST(Slow_mount_calls, The_copy_prompts_open_and_fill_from_jobs) {
    class Temp_dir backing;
    backing.Write("report.txt", Turned_report(true));
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Thread_calls_on_mount calls(m);
    {
        Started s;
        C_Kestrel& k = s.k();
        s.home.Write("S/report.txt", Turned_report(false));
        s.home.Write("near/report.txt", Turned_report(true));
        const std::string far = s.home / "far";
        ASSERT_EQ(symlink("near", far.c_str()), 0);
        const std::string target = far + "/report.txt";
        DynAStr src, dst;
        src.Append(Str(s.home / "S/report.txt"));
        dst.Append(Str(far));
        Copy_start(k.Copy_window, Ref_of(&k), Copy_mode::Copy, src, dst, false, false);
        C_Copy_move& w = *k.Copy_window;
        const auto prompt_shown = [&] { return !k.Ask_overwrite_window.Is_null() && k.Ask_overwrite_window->Is_visible(); };
        ASSERT_TRUE(kx_test::Wait_until(prompt_shown, [&] {
            if (!w.Running && !w.Paused) {
                w.Running = true;
                w.Run_task();
                w.Running = false;
            }
        }));
        C_Ask_overwrite& p = *k.Ask_overwrite_window;
        ASSERT_EQ(p.Target_path.Text(), target);
        ASSERT_TRUE(p.Wait_infos(kx_test::kHang_guard_ms));  // read, not taken yet: no preview made
        ASSERT_TRUE(p.Source_preview.Is_null() && p.Target_preview.Is_null());
        {
            const Turned_link turned(m, far, {far, target, far + "/new"});
            ASSERT_TRUE(turned.Ready());
            St_problem__C_Copy_move made;
            made.Kind = CANNOT_CREATE_DIR;
            made.Op.Source = Str(s.home / "S/report.txt");
            made.Op.Target_dir = Str(far + "/new/");
            made.Target = Str(far + "/new");
            made.Message = Str("Target directory could not be created");
            w.Errors.Append(made);
            calls.Run("the folder problem's asking", [&] { w.Ask_problems(); });
            // Where a mount elsewhere came or went meanwhile, the folder was
            // judged anew to be on the hung mount, and asked at once.
            if (turned.Still_held()) {
                EXPECT_FALSE(k.Ask_error_window->Is_visible()) << "asked before its look answered";
            }
            for (int i = 0; i < 10; ++i) {
                calls.Run("the prompt's paint and tick " + std::to_string(i), [&] {
                    p.Preview_box->Invalidate();
                    p.Process_messages();
                    p.event_sender = p.Timer_invalid;
                    p.On_timer();
                    p.event_sender = Ref<C_Control>();
                });
            }
            EXPECT_EQ(calls.Waited(), "");
            EXPECT_TRUE(p.Is_visible());
            EXPECT_TRUE(p.Texts_pending() || p.Target_preview.Is_null()) << "the target's text can't have come";
            m.Set_wait(0);
        }
        // The mount answers: the looks and reads come, the previews fill.
        const auto marked = [&](const Ref<C_Preview>& preview) {
            const Ref<C_Preview_text> t = Ref_cast<C_Preview_text>(preview);
            return !t.Is_null() && t->Sel_start_line == 23;
        };
        EXPECT_TRUE(kx_test::Wait_until([&] { return !p.Texts_pending() && marked(p.Source_preview) && marked(p.Target_preview); },
                                        [&] {
                                            p.Preview_box->Invalidate();
                                            p.Process_messages();
                                        }));
        EXPECT_EQ(Ref_cast<C_Preview_text>(p.Target_preview)->Sel_start_column, 17);
        EXPECT_TRUE(kx_test::Wait_until([&] { return k.Ask_error_window->Is_visible(); }, [&] { w.Ask_problems(); }));
        EXPECT_EQ(k.Ask_error_window->Destination_text.Text(), far + "/new/");
        Input_click(k.Ask_error_window->native_handle, k.Ask_error_window->Skip_button->native_handle, 4, 4, 1);
        Input_click(p.native_handle, p.Skip_button->native_handle, 4, 4, 1);
    }
    EXPECT_TRUE(Turned_mount_jobs_end(m));
}

// A copy meets a file of its name that is no plain text: a FIFO, a link to
// /dev/zero, a file far past the preview's limit, a link to a file on the
// mount while it hangs. The prompt opens, paints and ticks, and is answered
// Skip before its texts may have come; no call from the window's thread
// reaches the mount, nothing hangs, the existing file stays as it was.
TEST(Slow_mount_calls, A_conflict_with_a_file_that_is_no_plain_text_is_asked_and_skipped) {
    class Temp_dir backing;
    backing.Write("report.txt", Turned_report(true));
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;  // makes the target at the path
        bool hung;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, false},
        {"a link to /dev/zero", [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; }, false},
        {"a huge file", [](const std::string& p) { return truncate(p.c_str(), 0) == 0 && truncate(p.c_str(), 20LL << 30) == 0; }, false},
        {"a link onto the hung mount", [&](const std::string& p) { return symlink((m.Path() + "/report.txt").c_str(), p.c_str()) == 0; }, true},
    };
    Thread_calls_on_mount calls(m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Started s;
        C_Kestrel& k = s.k();
        s.home.Write("S/report.txt", Turned_report(false));
        s.home.Write("T/keep", "");
        const std::string target = s.home / "T/report.txt";
        if (std::string(c.name) == "a huge file") s.home.Write("T/report.txt", "");
        ASSERT_TRUE(c.make(target));
        struct stat before {};
        ASSERT_EQ(lstat(target.c_str(), &before), 0);
        if (c.hung) m.Set_wait(kCalls_hung_ms);
        DynAStr src, dst;
        src.Append(Str(s.home / "S/report.txt"));
        dst.Append(Str(s.home / "T/"));
        calls.Run(std::string(c.name) + ": the copy's start", [&] {
            Copy_start(k.Copy_window, Ref_of(&k), Copy_mode::Copy, src, dst, false, false);
        });
        C_Copy_move& w = *k.Copy_window;
        const auto prompt_shown = [&] { return !k.Ask_overwrite_window.Is_null() && k.Ask_overwrite_window->Is_visible(); };
        ASSERT_TRUE(kx_test::Wait_until(prompt_shown, [&] {
            calls.Run(std::string(c.name) + ": the copy's tick", [&] {
                if (w.Running || w.Paused) return;
                w.Running = true;
                w.Run_task();
                w.Running = false;
            });
        }));
        C_Ask_overwrite& p = *k.Ask_overwrite_window;
        EXPECT_EQ(p.Target_path.Text(), target);
        for (int i = 0; i < 10; ++i)
            calls.Run(std::string(c.name) + ": the prompt's paint and tick", [&] {
                p.Preview_box->Invalidate();
                p.Process_messages();
                p.event_sender = p.Timer_invalid;
                p.On_timer();
                p.event_sender = Ref<C_Control>();
            });
        calls.Run(std::string(c.name) + ": Skip",
                  [&] { Input_click(p.native_handle, p.Skip_button->native_handle, 4, 4, 1); });
        EXPECT_FALSE(p.Is_visible());
        m.Set_wait(0);
        EXPECT_TRUE(w.Run_until_idle(kx_test::kHang_guard_ms));
        struct stat after {};
        ASSERT_EQ(lstat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(calls.Waited(), "");
        EXPECT_TRUE(Turned_mount_jobs_end(m));
    }
}

// A file copied into its own folder below the turned link, Ctrl+V pressed
// while the mount hangs: its free name is found by a job, and the paste
// is tried once the mount answers, once, by that name (the mount is
// read-only: refused there), and the file of its source's name stays.
TEST(Slow_mount_calls, A_paste_into_a_folder_turned_onto_a_hung_mount_is_tried_once_by_a_free_name) {
    class Temp_dir backing;
    backing.Write("a.txt", "on the mount\n");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Thread_calls_on_mount calls(m);
    {
        Started s;
        C_Kestrel& k = s.k();
        s.home.Write("near/a.txt", "near\n");
        ASSERT_EQ(symlink("near", (s.home / "far").c_str()), 0);
        const std::string far = s.home / "far/";
        k.Open_in_place(Str(far));
        const Ref<C_Directory> d = Turned_panel(k);
        ASSERT_TRUE(kx_test::Wait_until([&] { return d->Position_of(Str("a.txt")) >= 0; }, [&] { k.Refresh_tick_step(); }));
        DynAStr files;
        files.Append(Str(far + "a.txt"));
        Clipboard_set_files(files, false);
        {
            const Turned_link turned(m, s.home / "far", {far, far + "a.txt"});
            ASSERT_TRUE(turned.Ready());
            k.Focus_control(k.Table);
            calls.Run("Ctrl+V", [&] {
                Input_type(k.native_handle, k.Table->native_handle, 'V', Str("v"), kInput_ctrl);
                k.Process_messages();
            });
            for (int i = 0; i < 5; ++i) calls.Run("a tick after Ctrl+V", [&] { k.Refresh_tick_step(); });
            EXPECT_EQ(calls.Waited(), "");
            m.Set_wait(0);
        }
        ASSERT_TRUE(kx_test::Wait_until([&] { return !k.Copy_window.Is_null(); }, [&] { k.Refresh_tick_step(); }));
        // The mount is read-only: the one copy is refused there, by its free name.
        C_Copy_move& w = *k.Copy_window;
        const auto asked = [&] { return !k.Ask_error_window.Is_null() && k.Ask_error_window->Is_visible(); };
        ASSERT_TRUE(kx_test::Wait_until(asked, [&] { (void)w.Run_until_idle(1); }));
        ASSERT_EQ(w.Errors.Count(), 1);
        EXPECT_NE(w.Errors.Get(0).Message.Text().find(far + "a1.txt"), std::string::npos) << w.Errors.Get(0).Message.Text();
        Input_click(k.Ask_error_window->native_handle, k.Ask_error_window->Skip_button->native_handle, 4, 4, 1);
        ASSERT_TRUE(w.Run_until_idle(kx_test::kHang_guard_ms));
        for (int i = 0; i < 3; ++i) k.Refresh_tick_step();
        EXPECT_TRUE(w.Run_until_idle(kx_test::kHang_guard_ms));
        EXPECT_FALSE(asked()) << "asked again: pasted twice";
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(backing.Path())) names.push_back(e.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
        EXPECT_EQ(Read_file(backing.Path() + "/a.txt"), "on the mount\n");
        EXPECT_EQ(Read_file(s.home / "near/a.txt"), "near\n");
        Clipboard_set_text(Str());
    }
    EXPECT_TRUE(Turned_mount_jobs_end(m));
}

// Two conflicts: a.txt's existing file is a link onto the mount, b.txt's a
// local file. a.txt's texts wait on the hung mount and it is answered Skip
// before they come; b.txt's prompt then fills and marks its difference
// from its own job while a.txt's still waits, and its Overwrite is carried
// out; a.txt's link stays.
TEST(Slow_mount_calls, A_second_conflict_fills_while_the_first_ones_texts_wait_on_the_hung_mount) {
    class Temp_dir backing;
    backing.Write("a.txt", Turned_report(true));
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Thread_calls_on_mount calls(m);
    {
        Started s;
        C_Kestrel& k = s.k();
        s.home.Write("S/a.txt", Turned_report(false));
        s.home.Write("S/b.txt", Turned_report(false));
        s.home.Write("T/b.txt", Turned_report(true));
        const std::string a_link = s.home / "T/a.txt";
        ASSERT_EQ(symlink((m.Path() + "/a.txt").c_str(), a_link.c_str()), 0);
        DynAStr src, dst;
        src.Append(Str(s.home / "S/a.txt"));
        src.Append(Str(s.home / "S/b.txt"));
        dst.Append(Str(s.home / "T/"));
        Copy_start(k.Copy_window, Ref_of(&k), Copy_mode::Copy, src, dst, false, false);
        C_Copy_move& w = *k.Copy_window;
        const auto tick_copy = [&] {
            calls.Run("the copy's tick", [&] {
                if (w.Running || w.Paused) return;
                w.Running = true;
                w.Run_task();
                w.Running = false;
            });
        };
        const auto prompt_for = [&](const std::string& target) {
            return !k.Ask_overwrite_window.Is_null() && k.Ask_overwrite_window->Is_visible() &&
                   k.Ask_overwrite_window->Target_path.Text() == target;
        };
        ASSERT_TRUE(kx_test::Wait_until([&] { return prompt_for(a_link); }, tick_copy));
        C_Ask_overwrite& p = *k.Ask_overwrite_window;
        ASSERT_TRUE(p.Wait_infos(kx_test::kHang_guard_ms));
        m.Set_wait(kCalls_hung_ms);
        const auto paint_and_tick = [&](const char* what) {
            calls.Run(what, [&] {
                p.Preview_box->Invalidate();
                p.Process_messages();
                p.event_sender = p.Timer_invalid;
                p.On_timer();
                p.event_sender = Ref<C_Control>();
            });
        };
        for (int i = 0; i < 5; ++i) paint_and_tick("a.txt's prompt");
        EXPECT_TRUE(p.Texts_pending() || p.Target_preview.Is_null()) << "a.txt's text can't have come";
        calls.Run("Skip", [&] { Input_click(p.native_handle, p.Skip_button->native_handle, 4, 4, 1); });
        const std::string b = s.home / "T/b.txt";
        ASSERT_TRUE(kx_test::Wait_until([&] { return prompt_for(b); }, tick_copy));
        const auto marked = [&](const Ref<C_Preview>& preview) {
            const Ref<C_Preview_text> t = Ref_cast<C_Preview_text>(preview);
            return !t.Is_null() && t->Sel_start_line == 23;
        };
        EXPECT_TRUE(kx_test::Wait_until(
            [&] { return !p.Texts_pending() && marked(p.Source_preview) && marked(p.Target_preview); },
            [&] { paint_and_tick("b.txt's prompt"); }))
            << "b.txt's texts wait behind a.txt's";
        calls.Run("Overwrite", [&] { Input_click(p.native_handle, p.Overwrite_button->native_handle, 4, 4, 1); });
        EXPECT_EQ(calls.Waited(), "");
        m.Set_wait(0);
        ASSERT_TRUE(w.Run_until_idle(kx_test::kHang_guard_ms));
        EXPECT_EQ(Read_file(b), Turned_report(false));
        struct stat st {};
        ASSERT_EQ(lstat(a_link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(Read_file(backing.Path() + "/a.txt"), Turned_report(true));
    }
    EXPECT_TRUE(Turned_mount_jobs_end(m));
}

// "No space" in two folders below the turned link and in a local one: Skip
// for the first is the answer for the other below the link (one mount, by
// the mount table, no call on the mount), while the local folder's problem
// is asked on its own.
TEST(Slow_mount_calls, No_space_below_a_link_turned_onto_a_hung_mount_is_answered_by_mount) {
    class Temp_dir backing;
    backing.Write("sub/x", "");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Thread_calls_on_mount calls(m);
    {
        Started s;
        C_Kestrel& k = s.k();
        s.home.Write("S/x.txt", "x\n");
        s.home.Write("near/sub/x", "");
        s.home.Write("T/keep", "");
        ASSERT_EQ(symlink("near", (s.home / "far").c_str()), 0);
        const std::string far = s.home / "far/";
        DynAStr src, dst;
        src.Append(Str(s.home / "S/x.txt"));
        dst.Append(Str(s.home / "T/"));
        Copy_start(k.Copy_window, Ref_of(&k), Copy_mode::Copy, src, dst, false, false);
        C_Copy_move& w = *k.Copy_window;
        ASSERT_TRUE(w.Run_until_idle(kx_test::kHang_guard_ms));
        const Turned_link turned(m, s.home / "far", {far, far + "sub/"});
        ASSERT_TRUE(turned.Ready());
        for (const std::string& folder : {far, far + "sub/", s.home / "T/"}) {
            St_problem__C_Copy_move e;
            e.Kind = NO_SPACE_ON_DISK;
            e.Op.Source = Str(s.home / "S/x.txt");
            e.Op.Target_dir = Str(folder);
            e.Message = Str("Not enough space on the disk");
            w.Errors.Append(e);
        }
        const auto asked = [&] { return !k.Ask_error_window.Is_null() && k.Ask_error_window->Is_visible(); };
        calls.Run("the first asking", [&] { w.Ask_problems(); });
        ASSERT_TRUE(asked());
        EXPECT_EQ(k.Ask_error_window->Destination_text.Text(), far);
        calls.Run("Skip and its settling", [&] {
            Input_click(k.Ask_error_window->native_handle, k.Ask_error_window->Skip_button->native_handle, 4, 4, 1);
            w.Settle_answered_problems();
            w.Ask_problems();
        });
        EXPECT_EQ(calls.Waited(), "");
        // A mount elsewhere that came or went between the two judged the
        // folders apart: the test tells nothing then.
        if (turned.Still_held()) {
            ASSERT_EQ(w.Errors.Count(), 1);
            EXPECT_EQ(w.Errors.Get(0).Op.Target_dir.Text(), s.home / "T/");
            EXPECT_TRUE(asked());
            EXPECT_EQ(k.Ask_error_window->Destination_text.Text(), s.home / "T/");
            Input_click(k.Ask_error_window->native_handle, k.Ask_error_window->Skip_button->native_handle, 4, 4, 1);
            w.Settle_answered_problems();
        }
        m.Set_wait(0);
    }
    EXPECT_TRUE(Turned_mount_jobs_end(m));
}

// The window is closed as a user closes it (its close box: the question, the
// session's save, then its release) while its tabs, a closed tab's path and
// the copy window's question name folders below the link turned onto the
// hung mount: no call from the window's thread reaches the mount, and the
// window is gone at once.
TEST(Slow_mount_calls, A_window_closed_below_a_link_turned_onto_a_hung_mount_closes_at_once) {
    class Temp_dir backing;
    backing.Write("sub/x", "");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Thread_calls_on_mount calls(m);
    {
        Started s;
        C_Kestrel& k = s.k();
        s.home.Write("S/x.txt", "x\n");
        s.home.Write("near/sub/x", "");
        s.home.Write("T/keep", "");
        ASSERT_EQ(symlink("near", (s.home / "far").c_str()), 0);
        const std::string far = s.home / "far/";
        k.Open_folder_tab(Str(far));
        k.Close_current_tab();
        k.Open_folder_tab(Str(far + "sub/"));
        k.Open_folder_tab(Str(far));
        Settle_listings(k);
        DynAStr src, dst;
        src.Append(Str(s.home / "S/x.txt"));
        dst.Append(Str(s.home / "T/"));
        Copy_start(k.Copy_window, Ref_of(&k), Copy_mode::Copy, src, dst, false, false);
        C_Copy_move& w = *k.Copy_window;
        ASSERT_TRUE(w.Run_until_idle(kx_test::kHang_guard_ms));
        const Turned_link turned(m, s.home / "far", {far, far + "sub/"});
        ASSERT_TRUE(turned.Ready());
        St_problem__C_Copy_move e;
        e.Kind = NO_SPACE_ON_DISK;
        e.Op.Source = Str(s.home / "S/x.txt");
        e.Op.Target_dir = Str(far + "sub/");
        e.Message = Str("Not enough space on the disk");
        w.Errors.Append(e);
        calls.Run("the asking", [&] { w.Ask_problems(); });
        calls.Run("the close", [&] {
            k.Close();
            k.Process_messages();
        });
        EXPECT_TRUE(k.closed);
        const Str session = k.Session_id;
        calls.Run("the release", [&] {
            delete s.f;
            s.f = nullptr;
        });
        EXPECT_EQ(calls.Waited(), "");
        // The session the close saved is no closed one that a later test's
        // window would start on (its tabs lay in this test's folders).
        ASSERT_FALSE(session.Empty());
        C_Config::Open_write(C_Kestrel::Settings_root_name(), false, session)->Write_int("Closed", 0);
    }
    EXPECT_TRUE(Turned_mount_jobs_end(m));
}

// The window closed while the folders below the turned link are in the other
// panel and the current one, a copy into one of them runs (its job held by
// the mount; the user does not wait for it) and Enter on a folder there
// waits for its listing: the close makes no call on the mount from the
// window's thread and ends at once.
TEST(Slow_mount_calls, A_window_closed_with_a_copy_and_the_other_panel_on_a_hung_mount_closes_at_once) {
    class Temp_dir backing;
    backing.Write("sub/x", "");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Thread_calls_on_mount calls(m);
    {
        Started s;
        C_Kestrel& k = s.k();
        s.home.Write("S/x.txt", "x\n");
        s.home.Write("near/sub/x", "");
        ASSERT_EQ(symlink("near", (s.home / "far").c_str()), 0);
        const std::string far = s.home / "far/";
        k.Open_folder_tab(Str(far));
        k.Toggle_split_view();
        k.Open_in_second_panel(Str(far + "sub/"));
        Settle_listings(k);
        ASSERT_TRUE(k.Split_view_on());
        const Turned_link turned(m, s.home / "far", {far, far + "sub/"});
        ASSERT_TRUE(turned.Ready());
        DynAStr src, dst;
        src.Append(Str(s.home / "S/x.txt"));
        dst.Append(Str(far + "sub/"));
        calls.Run("the copy's start", [&] {
            Copy_start(k.Copy_window, Ref_of(&k), Copy_mode::Copy, src, dst, false, false);
            for (int i = 0; i < 5; ++i) k.Refresh_tick_step();
        });
        ASSERT_TRUE(k.Copy_or_move_visible()) << "the copy waits on the mount";
        calls.Run("Enter on the folder", [&] {
            Turned_panel(k)->Selected.Clear();
            Turned_panel(k)->Select_item(Turned_panel(k)->Position_of(Str("sub/")));
            k.Focus_control(k.Table);
            Input_type(k.native_handle, k.Table->native_handle, kVk_return, Str());
            for (int i = 0; i < 5; ++i) k.Refresh_tick_step();
        });
        k.registry->preset_answer = 0;  // "Wait finishing copy/move operations?": no, close
        calls.Run("the close", [&] {
            k.Close();
            k.Process_messages();
        });
        EXPECT_TRUE(k.closed);
        calls.Run("the release", [&] {
            delete s.f;
            s.f = nullptr;
        });
        EXPECT_EQ(calls.Waited(), "");
    }
    EXPECT_TRUE(Turned_mount_jobs_end(m));
}
