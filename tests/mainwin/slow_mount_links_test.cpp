// Local folders whose entries are links onto the tests' FUSE mount: the
// window's thread never follows such a link (descriptions and folder
// companions are read by jobs), a hung mount holds only its own lane (a
// local folder lists beside a listing whose links lead there), and a link to
// a file there is a file once its look on the mount's lane answers; a folder
// reached through such a link is never looked at by the window's thread.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/system/sysinfo.h"
#include "base/system/volumes.h"
#include "base/threads/job.h"
#include "gui/native/keys.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "gui/timer.h"
#include "listing/native_scan_cat.h"
#include "mainwin/kestrel.h"
#include "mainwin/kestrel_previews.h"
#include "panel/directory.h"
#include "preview/preview.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/mainwin/turned_link.h"

namespace {

// A mount that waits this long a call hangs for the length of a test.
constexpr int kLinks_hung_ms = 120000;

// Notes the first piece of the window's work that reached the mount from
// the window's thread (the mount counts its callers by thread).
class Window_calls {
public:
    explicit Window_calls(const Slow_mount& m) : m_(m) {}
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

bool Link_jobs_end(const Slow_mount& m) {
    (void)Jobs_cancel_all(0);
    return Jobs_finish_lane(Job_lane_of_path(m.Path()), 20000);
}

Ref<C_Directory> Links_shown(C_Kestrel& k) { return Ref_cast<C_Directory>(k.Current_content()); }

// Ticks until `done` holds (or the hang guard passes); each tick lets the
// jobs' answers come.
bool Tick_until(C_Kestrel& k, const std::function<bool()>& done) {
    for (const auto start = std::chrono::steady_clock::now(); !kx_test::Past_guard(start);) {
        k.Refresh_tick_step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// XDG_CONFIG_HOME is `folder` while it lives, then as it was.
class Config_home_set {
public:
    explicit Config_home_set(const std::string& folder) {
        const char* v = getenv("XDG_CONFIG_HOME");
        had_ = v != nullptr;
        if (had_) was_ = v;
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~Config_home_set() {
        if (had_) {
            setenv("XDG_CONFIG_HOME", was_.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }
    Config_home_set(const Config_home_set&) = delete;
    Config_home_set& operator=(const Config_home_set&) = delete;

private:
    bool had_ = false;
    std::string was_;
};

int64_t Attributes_of(C_Directory& d, const char* name) {
    const int64_t p = d.Position_of(Str(name));
    return p < 0 ? -1 : d.Items.Get(p).attributes;
}

}  // namespace

// d holds a.txt, b.txt and descript.ion, a link onto the mount; d/box holds
// box.txt, its companion, also a link there. The mount hangs; the cursor
// walks d's rows with the side preview on: no call from the window's thread
// reaches the mount. Before it hangs, the description shows through the link.
TEST(Slow_mount_links, Descriptions_and_companions_linked_onto_a_hung_mount_never_hold_the_window) {
    class Temp_dir backing;
    backing.Write("descript.ion", "a.txt the first file\nb.txt the second file\n");
    backing.Write("box.txt", "inside the box\n");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    class Temp_dir home;
    home.Write("d/a.txt", "a\n");
    home.Write("d/b.txt", "b\n");
    std::filesystem::create_directories(home / "d/box");
    ASSERT_EQ(symlink((m.Path() + "/descript.ion").c_str(), (home / "d/descript.ion").c_str()), 0);
    ASSERT_EQ(symlink((m.Path() + "/box.txt").c_str(), (home / "d/box/box.txt").c_str()), 0);
    const std::string d = home / "d/";
    Window_calls calls(m);
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        k.Preview_descript_ion = true;
        k.Preview_dir = true;
        k.Open_in_place(Str(d));
        Settle_listings(k);
        // The mount answers: the description comes by its job, then shows.
        ASSERT_TRUE(Tick_until(k, [&] {
            return !Ref_cast<C_Preview_descr>(k.Preview_for(Str(d + "b.txt"), St_rect())).Is_null();
        })) << "the description is read through its link";
        EXPECT_EQ(k.Description_file_of(Str(d + "b.txt")).Text(), d + "descript.ion");
        ASSERT_TRUE(Tick_until(k, [&] {
            const Ref<C_Preview> p = k.Preview_for(Str(d + "box/"), St_rect());
            return !p.Is_null() && p->Path.Text() == d + "box/box.txt";
        })) << "the companion is found through its link";

        m.Set_wait(kLinks_hung_ms);
        Preview_lookups_forget();  // every look is asked again, of the hung mount
        k.Focus_control(k.Table);
        for (int row = 0; row < 6; ++row) {
            calls.Run("cursor row " + std::to_string(row), [&] {
                Input_type(k.native_handle, k.Table->native_handle, kVk_down, Str());
                k.Process_messages();
                (void)C_QX9_form::Grab_to_png(k.native_handle, Str(KX_RENDER_DIR "/links_hung_rows.png"));
                k.Refresh_tick_step();
            });
            for (const char* name : {"a.txt", "b.txt", "box/", "descript.ion"})
                calls.Run(std::string("the preview of ") + name, [&] { (void)k.Preview_for(Str(d + name), St_rect()); });
        }
        // Sorted by description: its file is read by a job too.
        calls.Run("sort by description", [&] { Links_shown(k)->Set_sort_order(BY_DESCR); });
        for (int i = 0; i < 5; ++i) calls.Run("a tick", [&] { k.Refresh_tick_step(); });
        EXPECT_EQ(calls.Waited(), "");
    }
    m.Set_wait(0);
    EXPECT_TRUE(Link_jobs_end(m));
}

// A local folder with links into the hung mount is entered; then a local
// folder without links lists while the mount still hangs. The links show
// by name, their kind not known yet (never a folder by guess).
TEST(Slow_mount_links, A_local_folder_lists_beside_one_whose_links_lead_onto_a_hung_mount) {
    class Temp_dir backing;
    backing.Write("one.txt", "1");
    backing.Write("two.txt", "2");
    backing.Write("sub/x.txt", "x");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    class Temp_dir home;
    std::filesystem::create_directories(home / "links");
    home.Write("media/song.txt", "la\n");
    home.Write("media/film.txt", "fa\n");
    const std::pair<const char*, std::string> links[] = {
        {"one", m.Path() + "/one.txt"}, {"two", m.Path() + "/two.txt"}, {"sub", m.Path() + "/sub"}, {"root", m.Path()}};
    for (const auto& [name, target] : links)
        ASSERT_EQ(symlink(target.c_str(), (home / "links/" + name).c_str()), 0);
    Window_calls calls(m);
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        m.Set_wait(kLinks_hung_ms);
        calls.Run("enter the folder of links", [&] { k.Open_in_place(Str(home / "links/")); });
        ASSERT_TRUE(Tick_until(k, [&] { return Links_shown(k)->Listing_complete; }));
        for (const auto& [name, target] : links) {
            const int64_t a = Attributes_of(*Links_shown(k), name);
            ASSERT_GE(a, 0) << name << ": a link shows by its name";
            EXPECT_NE(a & kAttr_kind_unknown, 0) << name;
            EXPECT_EQ(a & kAttr_folder, 0) << name << ": no kind is guessed";
        }
        // Neither files nor folders on the status line until their looks answer.
        const std::string status = Links_shown(k)->Status_text(false).Text();
        EXPECT_NE(status.find("[files: 0 dirs: 0 not known yet: 4]"), std::string::npos) << status;
        // The looks at the links wait on the mount's lane until the pool's
        // watcher tells them held there.
        ASSERT_TRUE(kx_test::Wait_until([&] { return Mount_stalled(m.Path()); },
                                        [&] { calls.Run("a tick on the links", [&] { k.Refresh_tick_step(); }); }));
        calls.Run("enter media", [&] { k.Open_in_place(Str(home / "media/")); });
        ASSERT_TRUE(Tick_until(k, [&] { return Links_shown(k)->Listing_complete; })) << "media waits for the mount";
        EXPECT_GE(Links_shown(k)->Position_of(Str("song.txt")), 0);
        EXPECT_GE(Links_shown(k)->Position_of(Str("film.txt")), 0);
        // Back to the links while the mount hangs: they are all still there.
        calls.Run("back to the links", [&] { k.Open_in_place(Str(home / "links/")); });
        ASSERT_TRUE(Tick_until(k, [&] { return Links_shown(k)->Listing_complete; }));
        for (const auto& [name, target] : links) EXPECT_GE(Attributes_of(*Links_shown(k), name), 0) << name;
        EXPECT_EQ(calls.Waited(), "");
    }
    m.Set_wait(0);
    EXPECT_TRUE(Link_jobs_end(m));
}

// A mount that hangs and answers again, round after round: each hang stalls
// the mount alone (its folder's listing held there; a local folder holding a
// link onto it stays local), each answer clears the stall, and the folder
// lists again with what came meanwhile.
TEST(Slow_mount_links, A_mount_that_hangs_and_answers_again_is_stalled_only_while_it_hangs) {
    class Temp_dir backing;
    backing.Write("sub/x0.txt", "x");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    class Temp_dir home;
    std::filesystem::create_directories(home / "links");
    ASSERT_EQ(symlink(m.Path().c_str(), (home / "links/nas").c_str()), 0);
    Window_calls calls(m);
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        k.Open_in_place(Str(m.Path() + "/sub/"));
        ASSERT_TRUE(Tick_until(k, [&] { return Links_shown(k)->Listing_complete; }));
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const std::string name = "x" + std::to_string(round) + ".txt";
            backing.Write("sub/" + name, "x");
            m.Set_wait(kLinks_hung_ms);
            calls.Run("a refresh of the hung folder", [&] {
                Links_shown(k)->Invalidate_listing();
                k.Refresh_tick_step();
            });
            ASSERT_TRUE(kx_test::Wait_until([&] { return Mount_stalled(m.Path()); },
                                            [&] { calls.Run("a tick", [&] { k.Refresh_tick_step(); }); }));
            EXPECT_FALSE(May_block((home / "links").c_str())) << "the local folder is never stalled";
            EXPECT_FALSE(Mount_stalled(Mount_point_of(home.Path()).View()));
            m.Set_wait(0);
            ASSERT_TRUE(kx_test::Wait_until([&] { return !Mount_stalled(m.Path()); },
                                            [&] { calls.Run("a tick", [&] { k.Refresh_tick_step(); }); }))
                << "the stall clears once the mount answers";
            ASSERT_TRUE(Tick_until(k, [&] {
                return Links_shown(k)->Listing_complete && Links_shown(k)->Position_of(Str(name)) >= 0;
            })) << "the folder lists again";
        }
        EXPECT_EQ(calls.Waited(), "");
    }
    m.Set_wait(0);
    EXPECT_TRUE(Link_jobs_end(m));
}

// A link to a file on a mount that answers is listed as a file once its look
// answers; a link to a folder there as a folder. Enter on the file link
// opens no folder, and its item menu counts a file.
TEST(Slow_mount_links, A_link_to_a_file_on_a_fuse_mount_is_a_file) {
    class Temp_dir backing;
    backing.Write("f", "data\n");
    backing.Write("dir/x.txt", "x");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    class Temp_dir home;
    std::filesystem::create_directories(home / "here");
    ASSERT_EQ(symlink((m.Path() + "/f").c_str(), (home / "here/f").c_str()), 0);
    ASSERT_EQ(symlink((m.Path() + "/dir").c_str(), (home / "here/dir").c_str()), 0);
    const std::string here = home / "here/";
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        k.Open_in_place(Str(here));
        ASSERT_TRUE(Tick_until(k, [&] {
            const Ref<C_Directory> d = Links_shown(k);
            return d->Position_of(Str("dir/")) >= 0 && Attributes_of(*d, "f") >= 0 &&
                   (Attributes_of(*d, "f") & kAttr_kind_unknown) == 0;
        })) << "the looks on the mount's lane tell the links' kinds";
        const Ref<C_Directory> d = Links_shown(k);
        EXPECT_EQ(Attributes_of(*d, "f") & kAttr_folder, 0);
        EXPECT_NE(Attributes_of(*d, "f") & kAttr_link, 0);
        EXPECT_LT(d->Position_of(Str("f/")), 0);
        EXPECT_LT(d->Position_of(Str("dir")), 0) << "the name of unknown kind went";

        // The item menu on the file link: a file to copy, no folder.
        d->Selected.Clear();
        d->Select_item(d->Position_of(Str("f")));
        const std::string menu = d->Item_menu_text(false).Text();
        // A single file is not counted (its name is on the screen); a folder would be.
        EXPECT_NE(menu.find("COPYTO:Copy  to..."), std::string::npos) << menu;
        EXPECT_EQ(menu.find("1 directory"), std::string::npos) << menu;
        k.Focus_control(k.Table);

        d->Selected.Clear();
        const std::string status = d->Status_text(false).Text();
        EXPECT_NE(status.find("[files: 1 dirs: 1]"), std::string::npos) << status;

        // Enter on it while its mount hangs: the folder stays, and the status
        // line says the file is being read until the mount answers; then the
        // file goes to its program.
        d->Select_item(d->Position_of(Str("f")));
        m.Set_wait(kLinks_hung_ms);
        Input_type(k.native_handle, k.Table->native_handle, kVk_return, Str());
        EXPECT_EQ(k.Current_content()->Get_path().Text(), here);
        EXPECT_EQ(d->Status_text(false).Text(), "Reading " + here + "f ...");
        m.Set_wait(0);
        EXPECT_TRUE(Tick_until(k, [&] { return !d->Status_text(false).View().starts_with("Reading"); }));
        EXPECT_EQ(k.Current_content()->Get_path().Text(), here);
    }
    EXPECT_TRUE(Link_jobs_end(m));
}

// A local link `far` leads to a local folder whose sub is shown; then the
// link is turned onto the hung mount. The shown folder's answer "local"
// stands a while (held, it is walked again only by a job); the window's own
// looks at paths through the link meanwhile (the cursor over the rows with
// the side preview on, whose picture beside a file is looked for, a row this
// panel deleted, a tab added on a path that may name a file, the tabs'
// circling to it) never reach the mount from the window's thread: they
// follow no link.
TEST(Slow_mount_links, A_shown_folder_whose_link_turns_onto_a_hung_mount_is_never_followed_by_the_window) {
    class Temp_dir backing;
    backing.Write("sub/note.txt", "n\n");
    backing.Write("sub/other.txt", "o\n");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    class Temp_dir home;
    home.Write("near/sub/note.txt", "n\n");
    home.Write("near/sub/other.txt", "o\n");
    ASSERT_EQ(symlink("near", (home / "far").c_str()), 0);
    const std::string sub = home / "far/sub/";
    Window_calls calls(m);
    {
        Kestrel_fixture f;
        C_Kestrel& k = *f.window;
        k.Open_folder_tab(Str(sub));
        const Ref<C_Directory> view = Links_shown(k);
        ASSERT_TRUE(Tick_until(k, [&] { return view->Position_of(Str("note.txt")) >= 0; }));
        const int64_t shown_tab = k.Tabs->Active;

        // Turned again until the answer stood through a turn: a mount made
        // or gone anywhere meanwhile (another test's) drops held answers.
        const Turned_link turned(m, home / "far", {sub});
        ASSERT_TRUE(turned.Ready()) << "the shown folder's answer stands";

        k.Preview_dir = true;
        k.Focus_control(k.Table);
        for (int row = 0; row < 3; ++row)
            calls.Run("cursor row " + std::to_string(row), [&] {
                Input_type(k.native_handle, k.Table->native_handle, kVk_down, Str());
                k.Process_messages();
            });

        File_info_rec item;
        item.attributes = C_Directory::kAttr_deleted_here;
        view->Names.Append(Str("later.txt"));
        view->Items.Append(item);
        bool shown = false;
        calls.Run("a deleted row's look", [&] { shown = view->Item_passes(Date_time_now(), view->Names.Count() - 1); });
        EXPECT_TRUE(shown) << "not known here: left to the cache's pass, as on a network folder";
        calls.Run("a tab on the shown folder", [&] { k.Open_folder_tab(Str(home / "far/sub")); });
        k.Select_tab(shown_tab);
        k.Circle_tabs = true;
        k.Circle_time = Date_time();
        Input_crossing(k.native_handle, false);
        calls.Run("the tabs' circling", [&] {
            k.event_sender = k.Timer_hint;
            k.On_timer();
            k.event_sender = Ref<C_Control>();
        });
        EXPECT_EQ(k.Tabs->Active, shown_tab + 1) << "a folder through a link is circled to; its job looks at it";
        k.Circle_tabs = false;
        EXPECT_EQ(calls.Waited(), "");
    }
    m.Set_wait(0);
    EXPECT_TRUE(Link_jobs_end(m));
}

// user-dirs.dirs of a window's start as a link onto the hung mount, a FIFO,
// a link to /dev/zero, a sparse gigabyte and a link to a local file: the
// window starts, a local folder lists meanwhile, no call of the window's
// thread reaches the mount, and the Documents command opens the folder
// named where a regular file was read, else the default.
TEST(Slow_mount_links, The_special_folders_come_whatever_user_dirs_is_and_hold_no_local_listing) {
    class Temp_dir backing;
    backing.Write("user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Far\"\n");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    const std::string home = getenv("HOME");
    // The default Documents folder is there to be opened (an absent folder's tab goes up).
    const bool made_documents = std::filesystem::create_directory(home + "/Documents");
    Window_calls calls(m);
    m.Set_wait(kLinks_hung_ms);
    class Temp_dir local;
    local.Write("a.txt", "a");
    std::filesystem::create_directories(local / "Big");
    std::filesystem::create_directories(local / "Near");
    struct Case {
        const char* name;
        std::function<void(class Temp_dir&)> make;  // user-dirs.dirs in the folder
        std::string documents;
        bool answers;                               // the start's look answers
    };
    const Case cases[] = {
        {"a link onto the hung mount",
         [&](class Temp_dir& c) { ASSERT_EQ(symlink((m.Path() + "/user-dirs.dirs").c_str(), (c / "user-dirs.dirs").c_str()), 0); },
         home + "/Documents", false},
        {"a FIFO", [](class Temp_dir& c) { ASSERT_EQ(mkfifo((c / "user-dirs.dirs").c_str(), 0644), 0); }, home + "/Documents", true},
        {"a link to /dev/zero", [](class Temp_dir& c) { ASSERT_EQ(symlink("/dev/zero", (c / "user-dirs.dirs").c_str()), 0); },
         home + "/Documents", true},
        {"a sparse gigabyte",
         [&](class Temp_dir& c) {
             c.Write("user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + (local / "Big") + "\"\n");
             ASSERT_EQ(truncate((c / "user-dirs.dirs").c_str(), off_t(1) << 30), 0);
         },
         local / "Big", true},
        {"a link to a local file",
         [&](class Temp_dir& c) {
             c.Write("real/dirs", "XDG_DOCUMENTS_DIR=\"" + (local / "Near") + "\"\n");
             ASSERT_EQ(symlink((c / "real/dirs").c_str(), (c / "user-dirs.dirs").c_str()), 0);
         },
         local / "Near", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        class Temp_dir config;
        c.make(config);
        const Config_home_set config_home(config.Path());
        {
            std::unique_ptr<Kestrel_fixture> f;
            calls.Run("the start", [&] { f = std::make_unique<Kestrel_fixture>(); });
            C_Kestrel& k = *f->window;
            calls.Run("a local folder", [&] { k.Open_in_place(Str(local.Path() + "/")); });
            ASSERT_TRUE(Tick_until(k, [&] { return Links_shown(k)->Listing_complete; }));
            EXPECT_GE(Links_shown(k)->Position_of(Str("a.txt")), 0);
            if (c.answers) {
                ASSERT_TRUE(kx_test::Wait_until(User_dirs_answered));
            }
            calls.Run("the Documents command", [&] {
                k.Open_documents_folder();
                for (int i = 0; i < 3; ++i) k.Refresh_tick_step();
            });
            EXPECT_EQ(k.Current_content()->Get_path().Text(), c.documents + "/");
            EXPECT_FALSE(User_dirs_answered() && !c.answers);
            calls.Run("the close", [&] { f.reset(); });
        }
    }
    if (made_documents) std::filesystem::remove(home + "/Documents");
    EXPECT_EQ(calls.Waited(), "");
    m.Set_wait(0);
    EXPECT_TRUE(Link_jobs_end(m));
}
