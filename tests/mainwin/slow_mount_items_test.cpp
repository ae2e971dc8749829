// Items of a started window on the tests' FUSE mount (every call there
// waiting): a link in a local folder that leads onto the mount while it
// hangs (Enter, the item menu, open-with), a folder at a second a call whose
// names show before their details, and a delete there whose window names
// its items before its job answers. What the window needs of an item comes
// from a job or from what its listing knows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/system/sysinfo.h"
#include "base/threads/job.h"
#include "fileops/delete.h"
#include "gui/native/keys.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_previews.h"
#include "panel/directory.h"
#include "panel/open_by.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"

namespace {

// A mount that waits this long a call hangs for the length of a test.
constexpr int kHung_ms = 120000;

// Runs each piece of the window's work and notes the first that reached the
// mount from the window's thread (and so would hang with it): the mount
// counts its callers by thread, whatever the machine's load.
class Answer_watch {
public:
    explicit Answer_watch(const Slow_mount& m) : m_(m) {}
    void Run(const char* what, const std::function<void()>& work) {
        const int before = m_.Calls_from();
        work();
        if (m_.Calls_from() != before && what_.empty()) what_ = what;
    }
    // The first piece of work that waited for the mount ("" when none did).
    const std::string& Waited() const { return what_; }

private:
    const Slow_mount& m_;
    std::string what_;
};

// Once the mount answers again, the jobs left on its lane end.
bool Jobs_on_mount_end(const Slow_mount& m) {
    (void)Jobs_cancel_all(0);
    return Jobs_finish_lane(Job_lane_of_path(m.Path()), 20000);
}

Ref<C_Directory> Shown(C_Kestrel& k) { return Ref_cast<C_Directory>(k.Current_content()); }

void Select_only(C_Directory& d, std::initializer_list<const char*> names) {
    d.Selected.Clear();
    for (const char* n : names) {
        const int64_t p = d.Position_of(Str(n));
        ASSERT_GE(p, 0) << n;
        d.Select_item(p);
    }
}

// The programs to open files with, for one test: the associations file
// holds `text` while it lives and is gone after it, so no later test of the
// process meets a default program of an earlier one.
class Associations_file {
public:
    explicit Associations_file(const std::string& text) : path_(std::string(Program_user_data_dir().View()) + "Associations.ini") {
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~Associations_file() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    Associations_file(const Associations_file&) = delete;
    Associations_file& operator=(const Associations_file&) = delete;

private:
    std::string path_;
};

}  // namespace

// ~/nas leads onto the mount, which hangs: Enter on it, alone and with
// another item (its default program), the item menu and its Open-in-new-tab,
// and open-with each answer within the window's bound. Last-use stamps are
// on: one written through the link would hang too.
TEST(Slow_mount_items, Enter_the_item_menu_and_open_with_on_a_link_answer_while_the_mount_hangs) {
    class Temp_dir backing;
    backing.Write("doc.txt", "words\n");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    class Temp_dir home;
    ASSERT_EQ(symlink(m.Path().c_str(), (home / "nas").c_str()), 0);
    std::filesystem::create_directory(home / "local");
    // Folders' programs: the default for a selection of several, one to choose in open-with.
    const Associations_file programs("[*]\n*(Mark)=\"/bin/true\" \n[\\]\n(Look)=\"/bin/true\" \n");
    Answer_watch watch(m);
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        k.Store_time_used = true;
        const Str folder(home.Path() + "/");
        k.Open_folder(folder, false, 0);
        Settle_listings(k);
        // Its kind comes from a look on the mount's lane, then a pass shows it.
        for (const auto start = std::chrono::steady_clock::now();
             Shown(k)->Position_of(Str("nas/")) < 0 && !kx_test::Past_guard(start);) {
            k.Refresh_tick_step();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GE(Shown(k)->Position_of(Str("nas/")), 0) << "the link shows as the folder it leads to";
        m.Set_wait(kHung_ms);
        const auto back_home = [&] {
            while (k.Tabs->Item_count() > 2) k.Close_current_tab();
            if (k.Current_content()->Get_path() != folder) k.Open_in_place(folder);
            Settle_listings(k);
        };

        // Enter on the link alone: its folder opens, its listing waits in a job.
        Select_only(*Shown(k), {"nas/"});
        k.Focus_control(k.Table);
        watch.Run("Enter on the link", [&] { Input_type(k.native_handle, k.Table->native_handle, kVk_return, Str()); });
        EXPECT_EQ(k.Current_content()->Get_path().Text(), home.Path() + "/nas/");
        for (int i = 0; i < 5; ++i) watch.Run("a tick on the link's folder", [&] { k.Refresh_tick_step(); });
        watch.Run("back", [&] { back_home(); });

        // Enter on it (the last selected) with another item: the default
        // program's start looks at the link in its job.
        Select_only(*Shown(k), {"local/", "nas/"});
        watch.Run("Enter on the link and another item",
                  [&] { Input_type(k.native_handle, k.Table->native_handle, kVk_return, Str()); });
        EXPECT_EQ(k.Current_content()->Get_path(), folder) << "several items go to their program";
        EXPECT_FALSE(k.Process_queue()->Launching.empty()) << "its start waits for the look at the link";
        for (int i = 0; i < 5; ++i) watch.Run("a tick while the start waits", [&] { k.Refresh_tick_step(); });

        // The item menu on the link, and its Open in new tab.
        Select_only(*Shown(k), {"nas/"});
        bool chosen = false;
        watch.Run("the item menu", [&] {
            const Testing_timer choose(0, [&] { chosen = Testing_popup_choose("Open in new tab\tMiddle button"); });
            Input_type(k.native_handle, k.Table->native_handle, kVk_space, Str(" "), kInput_ctrl);
        });
        ASSERT_TRUE(chosen);
        watch.Run("the menu's choice", [&] {
            k.event_sender = k.Timer_menu;
            k.On_timer();
            k.event_sender = Ref<C_Control>();
        });
        const std::vector<std::string> tabs = Tab_paths(k);
        EXPECT_NE(std::find(tabs.begin(), tabs.end(), home.Path() + "/nas/"), tabs.end());
        watch.Run("back", [&] { back_home(); });

        // Open with: the dialog's program for a folder, chosen and started.
        Select_only(*Shown(k), {"nas/"});
        bool offered = false;
        watch.Run("open with", [&] {
            const Testing_timer pick(100, [&] {
                for (const Ref<C_Form>& form : k.registry->forms) {
                    const Ref<C_Open_by> dialog = Ref_cast<C_Open_by>(form);
                    if (dialog.Is_null()) continue;
                    offered = dialog->View->Item_count() == 1;
                    Input_click(dialog->native_handle, dialog->View->native_handle, 30, 8, 1);
                    dialog->Ok_button->Click();
                }
            });
            k.Pending_command = Str("OPENWITH");
            k.Run_pending_command();
        });
        EXPECT_TRUE(offered);
        for (int i = 0; i < 5; ++i) watch.Run("a tick after open with", [&] { k.Refresh_tick_step(); });
        EXPECT_EQ(watch.Waited(), "");
    }
    m.Set_wait(0);
    EXPECT_TRUE(Jobs_on_mount_end(m));
}

// A folder on a mount at a second a call: its names show once the folder is
// read, each entry's details (a look of a second each) after them.
TEST(Slow_mount_items, Names_of_a_folder_at_a_second_a_call_show_before_their_details) {
    constexpr int kFiles = 6;
    class Temp_dir backing;
    for (int i = 0; i < kFiles; ++i) backing.Write("f" + std::to_string(i) + ".txt", std::string(100 * (i + 1), 'x'));
    backing.Write("sub/inner.txt", "x");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        m.Set_wait(1000);
        k.Open_in_place(Str(m.Path() + "/"));
        const Ref<C_Directory> d = Shown(k);
        ASSERT_FALSE(d.Is_null());
        bool named = false;
        for (const auto start = std::chrono::steady_clock::now(); !d->Listing_complete && !kx_test::Past_guard(start);) {
            k.Refresh_tick_step();
            if (!named && d->Names.Count() > 0) {
                named = true;
                EXPECT_EQ(d->Names.Count(), kFiles + 1) << "the names came with one read";
                EXPECT_GE(d->Position_of(Str("sub/")), 0) << "a folder is known by its kind";
                int64_t with_size = 0;
                for (int64_t p = 0; p < d->Items.Count(); ++p) with_size += d->Items.Get(p).size > 0 ? 1 : 0;
                EXPECT_LT(with_size, kFiles) << "the names waited for every entry's look";
                EXPECT_FALSE(d->Listing_complete);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(named);
        ASSERT_TRUE(d->Listing_complete);
        EXPECT_EQ(d->Names.Count(), kFiles + 1);
        for (int i = 0; i < kFiles; ++i) {
            const int64_t p = d->Position_of(Str("f" + std::to_string(i) + ".txt"));
            ASSERT_GE(p, 0) << i;
            EXPECT_EQ(d->Items.Get(p).size, 100.0 * (i + 1)) << i;
            EXPECT_GT(d->Items.Get(p).modified.value, 0) << i;
        }
        m.Set_wait(0);
    }
    EXPECT_TRUE(Jobs_on_mount_end(m));
}

// A mount at a second a call whose folders give no entry kinds (DT_UNKNOWN):
// the names show after the folder's read, a folder among them not known as
// one yet (never guessed). Enter on it says that it is being read, and its
// look goes ahead of the listing's looks at the other entries (a second
// each): the folder opens while files are still to be looked at, never
// handed to a program as a file.
TEST(Slow_mount_items, A_folder_of_unknown_kind_opens_by_enter_ahead_of_the_listings_looks) {
    constexpr int kFiles = 30;
    class Temp_dir backing;
    for (int i = 0; i < kFiles; ++i) backing.Write("f" + std::to_string(i) + ".txt", "x");
    backing.Write("sub/inner.txt", "x");
    Slow_mount m(backing.Path(), "", false);
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        m.Set_wait(1000);
        const std::string folder = m.Path() + "/";
        k.Open_in_place(Str(folder));
        const Ref<C_Directory> d = Shown(k);
        ASSERT_TRUE(kx_test::Wait_until([&] { return d->Names.Count() > 0; }, [&] { k.Refresh_tick_step(); }));
        const int64_t sub = d->Position_of(Str("sub"));
        ASSERT_GE(sub, 0) << "its kind is not known yet";
        EXPECT_NE(d->Items.Get(sub).attributes & kAttr_kind_unknown, 0);
        EXPECT_FALSE(d->Listing_complete) << "the names came before the entries' looks";
        Select_only(*d, {"sub"});
        k.Focus_control(k.Table);
        Input_type(k.native_handle, k.Table->native_handle, kVk_return, Str());
        EXPECT_TRUE(k.Process_queue()->Launching.empty()) << "no program is started for it";
        EXPECT_EQ(d->Status_text(false).Text(), "Reading " + folder + "sub ...");
        k.Process_messages();  // the status line repaints with it (the split view's too)
        std::filesystem::create_directories(KX_RENDER_DIR);
        EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, Str(KX_RENDER_DIR "/enter_reading_unknown_kind.png")));
        ASSERT_TRUE(kx_test::Wait_until([&] { return k.Current_content()->Get_path().Text() == folder + "sub/"; },
                                        [&] { k.Refresh_tick_step(); }))
            << k.Status_text.Text();
        // The files the mount was asked about by the time the folder opened.
        int looked_at = 0;
        for (const std::string& p : m.Paths_called()) looked_at += p.starts_with("/f") ? 1 : 0;
        EXPECT_LT(looked_at, kFiles) << "Enter was answered after every file's look";
        m.Set_wait(0);
    }
    EXPECT_TRUE(Jobs_on_mount_end(m));
}

// A local folder of 15 links into folders on a mount at a second a call:
// the looks at their kinds queue on the mount's lane. Enter on one of them
// (its own look goes first) opens its folder there, whose listing goes ahead
// of the looks queued for the folder left, and those are withdrawn: from
// Enter until the folder is listed, the mount is asked about the other
// links no more than the few calls already under way.
TEST(Slow_mount_items, A_folder_entered_through_a_link_lists_ahead_of_the_looks_of_the_folder_left) {
    constexpr int kLinks = 15;
    class Temp_dir backing;
    for (int i = 0; i < kLinks; ++i) backing.Write("d" + std::to_string(i) + "/x.txt", "x");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    class Temp_dir home;
    std::filesystem::create_directories(home / "links");
    for (int i = 0; i < kLinks; ++i)
        ASSERT_EQ(symlink((m.Path() + "/d" + std::to_string(i)).c_str(), (home / "links/l" + std::to_string(i)).c_str()), 0);
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        m.Set_wait(1000);
        k.Open_in_place(Str(home / "links/"));
        const Ref<C_Directory> d = Shown(k);
        ASSERT_TRUE(kx_test::Wait_until([&] { return d->Listing_complete && d->Names.Count() == kLinks; },
                                        [&] { k.Refresh_tick_step(); }));
        const size_t before = m.Paths_called().size();
        Select_only(*d, {"l7"});
        k.Focus_control(k.Table);
        Input_type(k.native_handle, k.Table->native_handle, kVk_return, Str());
        const std::string entered = home.Path() + "/links/l7/";
        ASSERT_TRUE(kx_test::Wait_until(
            [&] {
                const Ref<C_Directory> now = Shown(k);
                return !now.Is_null() && now->Get_path().Text() == entered && now->Listing_complete &&
                       now->Position_of(Str("x.txt")) >= 0;
            },
            [&] { k.Refresh_tick_step(); }))
            << k.Status_text.Text();
        const std::vector<std::string> calls = m.Paths_called();
        int others = 0;
        for (size_t i = before; i < calls.size(); ++i)
            others += calls[i].starts_with("/d") && !calls[i].starts_with("/d7") ? 1 : 0;
        EXPECT_LE(others, 3) << "the entered folder waited for the looks of the folder left";
        m.Set_wait(0);
    }
    EXPECT_TRUE(Jobs_on_mount_end(m));
}

namespace {
int64_t g_items_clock_ms = 0;
int64_t Items_clock() { return g_items_clock_ms; }
}  // namespace

// Rows of links onto the mount, their looks answered while it did, then the
// mount hangs: the cursor goes over them, each row's preview starting its
// look on the mount's lane (a sound's tag, an archive's kind), the first
// held there, the rest queued. Leaving a row withdraws what
// its preview queued: once the mount answers, the folder entered meanwhile
// lists with its own calls, and of the rows left only the look already at
// the mount is asked about.
TEST(Slow_mount_items, Rows_left_withdraw_their_previews_looks_on_the_mount) {
    class Temp_dir backing;
    const std::vector<std::string> rows = {"s1.mp3", "s2.mp3", "s3.mp3", "z1.zip", "z2.zip", "z3.zip"};
    for (const std::string& r : rows) backing.Write(r, std::string(4096, 'a'));
    backing.Write("e/in.txt", "in");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    class Temp_dir home;
    std::filesystem::create_directories(home / "links");
    for (const std::string& r : rows)
        ASSERT_EQ(symlink((m.Path() + "/" + r).c_str(), (home / "links/" + r).c_str()), 0);
    ASSERT_EQ(symlink((m.Path() + "/e").c_str(), (home / "links/e").c_str()), 0);
    const std::string links = home / "links/";
    // The looks' answers stay fresh while this clock stands.
    g_items_clock_ms = 1000000;
    Job_clock_set(&Items_clock);
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        k.Open_in_place(Str(links));
        const Ref<C_Directory> d = Shown(k);
        ASSERT_TRUE(kx_test::Wait_until(
            [&] {
                // The links' kinds come from their looks on the mount: folders end with "/".
                return d->Listing_complete && d->Names.Count() == static_cast<int64_t>(rows.size()) + 1 &&
                       d->Position_of(Str("e/")) >= 0;
            },
            [&] { k.Refresh_tick_step(); }));
        for (const std::string& r : rows) {
            const Str path(links + r);
            ASSERT_TRUE(kx_test::Wait_until([&] { return !k.Preview_for(path, St_rect()).Is_null(); })) << r;
        }
        m.Set_wait(kHung_ms);
        std::filesystem::create_directories(KX_RENDER_DIR);
        // Where the mount's call log stood when each row was left.
        std::vector<size_t> left_at;
        for (const std::string& r : rows) {
            Select_only(*d, {r.c_str()});
            k.Table->Invalidate();
            ASSERT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, Str(KX_RENDER_DIR "/rows_left_withdraw.png")));
            ASSERT_EQ(d->Preview->Path.Text(), links + r)
                << "the row's preview shows; selected " << d->Selected.Count() << " pending " << Preview_lookups_pending()
                << " for " << k.Preview_for(Str(links + r), d->Preview_rect)->Path.Text();
            left_at.push_back(m.Paths_called().size());
        }
        // A row whose own look is still to come: the last row is left all the same.
        Select_only(*d, {"e/"});
        k.Table->Invalidate();
        ASSERT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, Str(KX_RENDER_DIR "/rows_left_withdraw.png")));
        left_at.push_back(m.Paths_called().size());
        left_at.erase(left_at.begin());  // row r was left when row r + 1 was painted
        k.Focus_control(k.Table);
        Input_type(k.native_handle, k.Table->native_handle, kVk_return, Str());
        const size_t answered_at = m.Paths_called().size();
        m.Set_wait(0);
        ASSERT_TRUE(kx_test::Wait_until(
            [&] {
                const Ref<C_Directory> now = Shown(k);
                return !now.Is_null() && now->Get_path().Text() == links + "e/" && now->Listing_complete &&
                       now->Position_of(Str("in.txt")) >= 0;
            },
            [&] { k.Refresh_tick_step(); }))
            << k.Status_text.Text();
        // The first row's look was at the mount when its row was left: it
        // ends there. Those queued behind it are never asked of the mount.
        const auto queued_row = [&](const std::string& path) {
            for (size_t r = 1; r < rows.size(); ++r)
                if (path == "/" + rows[r]) return true;
            return false;
        };
        const std::vector<std::string> listed = m.Paths_called();
        std::string others;
        for (size_t i = answered_at; i < listed.size(); ++i)
            if (queued_row(listed[i])) others += listed[i] + " ";
        EXPECT_EQ(others, "") << "the entered folder waited for the looks of the rows left";
        ASSERT_TRUE(Jobs_finish_lane(Job_lane_of_path(m.Path()), 20000));
        const std::vector<std::string> calls = m.Paths_called();
        std::string after_left;
        for (size_t r = 1; r < rows.size(); ++r)
            for (size_t i = left_at[r]; i < calls.size(); ++i)
                if (calls[i] == "/" + rows[r]) after_left += calls[i] + " ";
        EXPECT_EQ(after_left, "") << "the looks queued for rows left still ran";
    }
    Job_clock_set(nullptr);
    m.Set_wait(0);
    EXPECT_TRUE(Jobs_on_mount_end(m));
}

// A delete on a mount that hangs: its window names the group's first item
// and the count at its first tick, while its job still waits for the mount.
TEST(Slow_mount_items, A_deletes_window_names_its_items_at_once) {
    class Temp_dir backing;
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) backing.Write(n, "x");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        k.Open_in_place(Str(m.Path() + "/"));
        Settle_listings(k);
        const Ref<C_Directory> d = Shown(k);
        ASSERT_EQ(d->Names.Count(), 3);
        m.Set_wait(kHung_ms);
        // A look of the folder's re-listing holds the mount's lane: the delete's job waits behind it.
        const Job<int> relisting =
            Job<int>::Start(Job_lane_of_path(m.Path()), [entry = m.Path() + "/c.txt"](Job_context<int>&) {
                const int fd = open(entry.c_str(), O_RDONLY | O_CLOEXEC);  // an open always asks the mount
                if (fd >= 0) close(fd);
            });
        Select_only(*d, {"a.txt", "b.txt"});
        k.registry->preset_answer = 1;  // Yes, delete them
        d->Hand_to_delete_window(Str("PERMANENT_DEL"));
        const Ref<C_Delete> w = k.Delete_window;
        ASSERT_FALSE(w.Is_null());
        ASSERT_TRUE(w->Is_visible());
        k.Process_messages();  // the window's show starts its timer
        ASSERT_TRUE(w->Timer->Enabled());
        for (int i = 0; i < 3; ++i) {
            w->event_sender = w->Timer;
            w->On_timer();
        }
        EXPECT_TRUE(w->Busy()) << "its job waits for the mount";
        EXPECT_EQ(w->Current_path.Text(), "*" + m.Path() + "/a.txt") << "the entry: its kind and path";
        EXPECT_EQ(w->Info_text.Text(), "Deleted 0 objects / from 2");
        std::filesystem::create_directories(KX_RENDER_DIR);
        EXPECT_TRUE(C_QX9_form::Grab_to_png(w->native_handle, Str(KX_RENDER_DIR "/delete_names_at_once.png")));
        // The mount answers (read-only: nothing goes), and the window ends its run.
        m.Set_wait(0);
        EXPECT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
        EXPECT_FALSE(w->Is_visible());
    }
    EXPECT_TRUE(Jobs_on_mount_end(m));
}

// Enter on a file of unknown kind on a mount that hangs: its look waits.
// Pressed twice, the file starts once when the mount answers; pressed, then
// the panel goes to a local folder holding a file of the same name, the
// answer is left with the panel it was for: nothing the user did not choose
// starts. No program is associated: the item itself is what starts.
TEST(Slow_mount_items, Enter_on_an_item_of_unknown_kind_starts_it_once_and_only_where_it_was) {
    class Temp_dir backing;
    backing.Write("prog", "data\n");
    backing.Write("f.txt", "x");
    Slow_mount m(backing.Path(), "", false);
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    const Associations_file no_programs("");
    class Temp_dir home;
    home.Write("other/prog", "data\n");
    const std::string folder = m.Path() + "/";
    for (const bool go_elsewhere : {false, true}) {
        SCOPED_TRACE(go_elsewhere ? "the panel goes elsewhere" : "Enter twice");
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        m.Set_wait(1000);
        k.Open_in_place(Str(folder));
        const Ref<C_Directory> d = Shown(k);
        ASSERT_TRUE(kx_test::Wait_until([&] { return d->Position_of(Str("prog")) >= 0; }, [&] { k.Refresh_tick_step(); }));
        ASSERT_NE(d->Items.Get(d->Position_of(Str("prog"))).attributes & kAttr_kind_unknown, 0);
        m.Set_wait(kHung_ms);
        Select_only(*d, {"prog"});
        k.Focus_control(k.Table);
        const int presses = go_elsewhere ? 1 : 2;
        for (int i = 0; i < presses; ++i) Input_type(k.native_handle, k.Table->native_handle, kVk_return, Str());
        EXPECT_TRUE(k.Process_queue()->Waited_process.Program.Empty()) << "its look waits";
        if (go_elsewhere) {
            k.Open_in_place(Str(home / "other/"));
            ASSERT_TRUE(kx_test::Wait_until([&] { return Shown(k)->Position_of(Str("prog")) >= 0; },
                                            [&] { k.Refresh_tick_step(); }));
        }
        m.Set_wait(0);
        // Every start the ticks see, in order, until the look has answered
        // and been taken (the panel left keeps its answer: it ticks no more).
        std::vector<std::string> started;
        const auto tick = [&] {
            k.Refresh_tick_step();
            const std::string now = k.Process_queue()->Waited_process.Program.Text();
            if (!now.empty() && (started.empty() || started.back() != now)) started.push_back(now);
        };
        ASSERT_TRUE(kx_test::Wait_until([&] { return d->Open_kind_probe.Is_null() || d->Open_kind_probe.Is_ended(); }, tick));
        for (int i = 0; i < 3; ++i) tick();
        EXPECT_EQ(started, go_elsewhere ? std::vector<std::string>{} : std::vector<std::string>{folder + "prog"});
        m.Set_wait(0);
        EXPECT_TRUE(Jobs_on_mount_end(m));
    }
}

// Enter on a link of unknown kind onto a mount that hangs, then the user goes
// on before its look answers: Enter on another item (that item starts, and
// only it), or another tab shown and this one shown again after the answer
// (nothing starts). The look's answer never acts on what the user left; its
// tab moved along the strip is still the one shown, and its look answers
// there (the link starts).
TEST(Slow_mount_items, A_pending_enter_is_dropped_once_the_user_goes_on) {
    class Temp_dir backing;
    // A program of its own for each case: the kernel keeps a mount's answers
    // about a name for a second, and the case before has its look answered.
    for (const char* name : {"prog0", "prog1", "prog2"}) backing.Write(name, "data\n");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    const Associations_file no_programs("");
    struct Case {
        const char* name;
        enum { kEnter_another, kTab_left_and_back, kTab_moved } then;
        std::vector<std::string> started;  // below the case's folder
    };
    int index = 0;
    for (const Case& c : {Case{"Enter on another item", Case::kEnter_another, {"near"}},
                          Case{"another tab, then back", Case::kTab_left_and_back, {}},
                          Case{"its tab moved right", Case::kTab_moved, {"far"}}}) {
        SCOPED_TRACE(c.name);
        // A folder of its own: the link's kind learned by the case before is not known here.
        class Temp_dir home;
        const std::string prog = m.Path() + "/prog" + std::to_string(index++);
        ASSERT_EQ(symlink(prog.c_str(), (home / "far").c_str()), 0);
        home.Write("near", "data\n");
        home.Write("other/x", "");
        const std::string folder = home.Path() + "/";
        std::vector<std::string> expected;
        for (const std::string& name : c.started) expected.push_back(folder + name);
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        m.Set_wait(kHung_ms);
        k.Open_in_place(Str(folder));
        const Ref<C_Directory> d = Shown(k);
        ASSERT_TRUE(kx_test::Wait_until([&] { return d->Position_of(Str("near")) >= 0 && d->Position_of(Str("far")) >= 0; },
                                        [&] { k.Refresh_tick_step(); }));
        ASSERT_NE(d->Items.Get(d->Position_of(Str("far"))).attributes & kAttr_kind_unknown, 0) << "its look waits on the mount";
        std::vector<std::string> started;
        const auto tick = [&] {
            k.Refresh_tick_step();
            for (const Str& p : {k.Process_queue()->Waited_process.Program, k.Process_queue()->Queued_process.Program})
                if (!p.Empty() && std::find(started.begin(), started.end(), p.Text()) == started.end()) started.push_back(p.Text());
        };
        Select_only(*d, {"far"});
        k.Focus_control(k.Table);
        Input_type(k.native_handle, k.Table->native_handle, kVk_return, Str());
        const Job<bool> look = d->Open_kind_probe;
        ASSERT_FALSE(look.Is_null());
        if (c.then == Case::kEnter_another) {
            Select_only(*d, {"near"});
            Input_type(k.native_handle, k.Table->native_handle, kVk_return, Str());
            EXPECT_EQ(d->Status_text(false).Text().rfind("Reading", 0), std::string::npos) << "the look is no longer waited for";
        } else if (c.then == Case::kTab_left_and_back) {
            k.Open_folder(Str(folder + "other/"), true, 0);
            ASSERT_EQ(k.Current_content()->Get_path().Text(), folder + "other/");
        } else {
            // As Ctrl+] does it.
            ASSERT_EQ(k.Tabs->Active, 0);
            k.Tabs->Move_tab(0, 1);
            k.Select_tab(1);
            ASSERT_EQ(k.Current_content().Get(), d.Get());
        }
        m.Set_wait(0);
        ASSERT_TRUE(kx_test::Wait_until([&] { return look.Is_ended(); }, tick));
        if (c.then == Case::kTab_left_and_back) k.Select_tab(0);
        ASSERT_EQ(k.Current_content().Get(), d.Get());
        for (int i = 0; i < 3; ++i) tick();
        EXPECT_EQ(started, expected);
        EXPECT_EQ(d->Status_text(false).Text().rfind("Reading", 0), std::string::npos);
        EXPECT_TRUE(Jobs_on_mount_end(m));
    }
}

// Enter in the second panel of a split view on a folder, known or of a kind
// still to be looked at (a mount that gives no kinds), and on a file of
// unknown kind: the folder opens in the second panel, the file starts once,
// and the first panel stays where it was.
TEST(Slow_mount_items, Enter_in_the_second_panel_acts_there_alone) {
    class Temp_dir backing;
    backing.Write("sub/x", "x");
    backing.Write("prog", "data\n");
    Slow_mount m(backing.Path(), "", false);
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    const Associations_file no_programs("");
    class Temp_dir home;
    home.Write("a.txt", "a");
    home.Write("two/sub/y", "y");
    const std::string far = m.Path() + "/";
    const std::string near = home / "two/";
    const struct {
        std::string folder;  // the second panel's
        const char* item;
        std::string second_after;
        std::vector<std::string> started;
    } cases[] = {
        {near, "sub/", near + "sub/", {}},
        {far, "sub", far + "sub/", {}},
        {far, "prog", far, {far + "prog"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + c.item);
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        m.Set_wait(c.folder == far ? 1000 : 0);
        k.Open_folder_tab(Str(home.Path() + "/"));
        k.Toggle_split_view();
        k.Open_in_second_panel(Str(c.folder));
        const Ref<C_Directory> d = Ref_cast<C_Directory>(k.Second_content());
        ASSERT_TRUE(kx_test::Wait_until([&] { return d->Position_of(Str(c.item)) >= 0; }, [&] { k.Refresh_tick_step(); }));
        if (c.folder == far) {
            ASSERT_NE(d->Items.Get(d->Position_of(Str(c.item))).attributes & kAttr_kind_unknown, 0);
        }
        std::vector<std::string> started;
        const auto tick = [&] {
            k.Refresh_tick_step();
            for (const Str& p : {k.Process_queue()->Waited_process.Program, k.Process_queue()->Queued_process.Program})
                if (!p.Empty() && std::find(started.begin(), started.end(), p.Text()) == started.end()) started.push_back(p.Text());
        };
        Select_only(*d, {c.item});
        k.Focus_control(k.Table_2);
        Input_type(k.native_handle, k.Table_2->native_handle, kVk_return, Str());
        ASSERT_TRUE(kx_test::Wait_until([&] { return d->Open_kind_probe.Is_null(); }, tick));
        ASSERT_TRUE(kx_test::Wait_until([&] { return !k.Second_content().Is_null() && k.Second_content()->Get_path().Text() == c.second_after && started == c.started; }, tick))
            << (k.Second_content().Is_null() ? "no second panel" : k.Second_content()->Get_path().Text());
        EXPECT_EQ(k.Current_content()->Get_path().Text(), home.Path() + "/");
        m.Set_wait(0);
        EXPECT_TRUE(Jobs_on_mount_end(m));
    }
}
