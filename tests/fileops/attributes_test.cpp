// The attributes window and the change-attributes dialog on real files: what
// they show, what their controls change (a link as itself, never its
// target), which controls are disabled and why, and pictures of both.
#include "fileops/attributes.h"
#include "fileops/change_attributes.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/files/files.h"
#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "base/threads/job.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "gui/screen.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"
#include "tests/common/wait.h"

namespace fileops_attributes_tests {

struct Stat_of {
    struct stat st {};
    explicit Stat_of(const std::string& path, bool follow = true) {
        (follow ? stat : lstat)(path.c_str(), &st);
    }
};

struct Attributes_window {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<C_Attributes> w = Make<C_Attributes>(screen);
    Attributes_window() { w->Show(); }
    ~Attributes_window() { Ref_dispose_now(w); }
    // Shows the item; with `settle` waits for the read and takes it, as the window's timer would.
    void Show(const std::string& path, bool settle = true) {
        w->Path = Str(path);
        w->Refresh_from_path();
        if (settle) Settle();
    }
    void Settle() {
        if (!w->Reading()) return;
        EXPECT_TRUE(w->Wait_read(20000));
        w->Take_read();
    }
    bool Disabled(const Ref<C_Control>& c) {
        w->Update_controls();
        return c->Is_disabled();
    }
};

// Waits for the change dialog's job and takes its end, as the dialog's timer would.
void Settle_change(const Ref<C_Change_attributes>& d) {
    for (int i = 0; i < 1000 && d->Changing(); ++i) {
        EXPECT_TRUE(d->Wait_change(kx_test::kHang_guard_ms));
        d->Take_change();
    }
}

void Save_render(const Ref<C_Form>& f, const char* name) {
    f->Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(f->native_handle, std::string(KX_RENDER_DIR) + "/" + name));
}

TEST(Attributes, Sizes_group_their_digits_by_three) {
    struct Row {
        int64_t value;
        const char* text;
    } const rows[] = {{0, "0"}, {999, "999"}, {1000, "1 000"}, {1234567, "1 234 567"}, {100000, "100 000"}};
    for (const Row& r : rows) EXPECT_EQ(Size_group_digits(r.value).Text(), r.text) << r.value;
}

TEST(Attributes, The_window_shows_one_item_or_nothing) {
    Temp_dir dir;
    dir.Write("k999", std::string(999, 'x'));
    dir.Write("k1000", std::string(1000, 'x'));
    dir.Write("sub/f", "x");
    Attributes_window a;
    // A local item is read by a job too: the window shows it on its way, then what the job read.
    a.Show(dir / "k999", false);
    EXPECT_TRUE(a.w->Reading());
    EXPECT_EQ(a.w->NAME->Text().Text(), dir / "k999");
    EXPECT_EQ(a.w->SIZE->Text(), "");
    a.Settle();
    EXPECT_EQ(a.w->SIZE->Text(), "999");
    EXPECT_EQ(a.w->NAME->Text().Text(), dir / "k999");
    EXPECT_FALSE(a.w->MODIFIED->Text().Empty());
    a.Show(dir / "k1000");
    EXPECT_EQ(a.w->SIZE->Text(), "1 000");
    a.Show(dir / "sub/");
    EXPECT_EQ(a.w->SIZE->Text(), "");
    EXPECT_FALSE(a.w->CREATED->Text().Empty());
    EXPECT_FALSE(a.Disabled(a.w->GET_OWNER));
    a.w->Show_owner();
    a.Settle();
    const std::string me = getpwuid(geteuid())->pw_name;
    EXPECT_EQ(a.w->M_OWNER->Text().Text().rfind(me + ":", 0), 0u) << a.w->M_OWNER->Text().Text();
    // Several items selected: the panel hands an empty path.
    a.Show("");
    EXPECT_EQ(a.w->NAME->Text(), "");
    EXPECT_EQ(a.w->MODIFIED->Text(), "");
    EXPECT_FALSE(a.w->READONLY->Checked());
    EXPECT_TRUE(a.Disabled(a.w->GET_OWNER));
    EXPECT_TRUE(a.Disabled(a.w->SYSTEM));
}

TEST(Attributes, Check_boxes_act_at_once_on_the_item) {
    Temp_dir dir;
    const std::string f = dir.Write("notes.txt", "x");
    Attributes_window a;
    a.Show(f);
    a.w->HIDDEN->Set_checked(true);
    a.Settle();
    a.w->READONLY->Set_checked(true);
    a.Settle();
    EXPECT_EQ(File_info(Str(f)).attributes & (kAttr_hidden | kAttr_read_only), kAttr_hidden | kAttr_read_only);
    a.w->READONLY->Set_checked(false);
    a.Settle();
    EXPECT_EQ(File_info(Str(f)).attributes & (kAttr_hidden | kAttr_read_only), kAttr_hidden);
    EXPECT_NE(Stat_of(f).st.st_mode & S_IWUSR, 0u);
    // Showing another item changes the boxes, never the item's attributes.
    const std::string g = dir.Write("plain", "x");
    a.Show(g);
    EXPECT_FALSE(a.w->HIDDEN->Checked());
    EXPECT_EQ(File_info(Str(f)).attributes & kAttr_hidden, kAttr_hidden);
    // A dot name is hidden by its name: the box can't say otherwise.
    a.Show(dir.Write(".profile", "x"));
    EXPECT_TRUE(a.w->HIDDEN->Checked());
    EXPECT_TRUE(a.Disabled(a.w->HIDDEN));
    EXPECT_FALSE(a.w->HIDDEN->Hint().Empty());
    Save_render(Ref<C_Form>(a.w), "attributes_window.png");
}

TEST(Attributes, A_link_changes_as_itself_never_through_its_target) {
    Temp_dir dir;
    const std::string target = dir.Write("target.txt", "x");
    dir.Write("folder/f", "x");
    ASSERT_EQ(symlink(target.c_str(), (dir / "to_file").c_str()), 0);
    ASSERT_EQ(symlink((dir / "folder").c_str(), (dir / "to_folder").c_str()), 0);
    const Stat_of file_before(target), folder_before(dir / "folder");
    Attributes_window a;
    a.Show(dir / "to_folder/");
    EXPECT_EQ(a.w->Path.Text(), dir / "to_folder");  // the link's path, without a folder mark
    EXPECT_TRUE(a.Disabled(a.w->READONLY));
    a.w->HIDDEN->Set_checked(true);
    a.Settle();
    EXPECT_NE(File_info(Str(dir / "to_folder")).attributes & kAttr_hidden, 0);
    EXPECT_EQ(File_info(Str(dir / "folder/")).attributes & kAttr_hidden, 0);

    const Ref<C_Screen> screen = Make<C_Screen>();
    const Ref<C_Form> owner = Make<C_Form>(screen);
    owner->Show();
    // An hour the files were not made in: the link's new time must differ
    // from its target's (a run between 03:00 and 04:00 set the same time).
    struct tm made {};
    localtime_r(&file_before.st.st_mtim.tv_sec, &made);
    const char* hour = made.tm_hour == 3 ? "05" : "03";
    screen->quiet = 1;  // a link can't be made read-only: each run says so
    for (const std::string& link : {dir / "to_file", dir / "to_folder/"}) {
        const Ref<C_Change_attributes> d = Make<C_Change_attributes>(screen);
        d->Paths.Append(Str(link));
        Testing_timer timer(30, [&] {
            Settle_change(d);
            d->TIME_HH->Set_text(Str(hour));
            d->SET_MODIFIED->Click();
            Settle_change(d);
            d->SET_RONLY->Click();
            Settle_change(d);
            d->Close_with(Str("CANCEL"));
        });
        d->Run_modal(owner);
        Ref_dispose_now(d);
    }
    screen->quiet = 0;
    ASSERT_EQ(screen->quiet_texts.Count(), 2);
    EXPECT_EQ(screen->quiet_texts.Get(0).View(), "Not read-only: 1 of 1\r\n\r\n\"to_file\": only files can be made read-only");
    const Stat_of file_after(target), folder_after(dir / "folder");
    EXPECT_EQ(file_after.st.st_mtim.tv_sec, file_before.st.st_mtim.tv_sec);
    EXPECT_EQ(file_after.st.st_mode, file_before.st.st_mode);
    EXPECT_EQ(folder_after.st.st_mtim.tv_sec, folder_before.st.st_mtim.tv_sec);
    EXPECT_NE(Stat_of(dir / "to_file", false).st.st_mtim.tv_sec, file_before.st.st_mtim.tv_sec);
    Ref_dispose_now(owner);
    Ref_dispose_now(screen);
}

TEST(Attributes, On_a_path_that_may_block_a_job_reads_and_changes_the_item) {
    Temp_dir dir;
    const std::string f = dir.Write("k1000", std::string(1000, 'x'));
    const std::string g = dir.Write("k999", std::string(999, 'x'));
    Volume_fixture_set("21 1 0:30 / / rw - ext4 /dev/fixture1 rw\n"
                       "22 21 0:40 / " + dir.Path() + " rw - fuse.sshfs host:/x rw\n");
    Attributes_window a;
    auto taken = [&] {
        EXPECT_TRUE(a.w->Reading());
        EXPECT_TRUE(a.w->Read_timer->Enabled());
        EXPECT_TRUE(a.w->Wait_read(20000));
        a.w->Take_read();
        return !a.w->Reading() && !a.w->Read_timer->Enabled();
    };
    // A read still on its way when another item is chosen fills nothing.
    a.Show(g, false);
    a.Show(f, false);
    EXPECT_EQ(a.w->NAME->Text().Text(), f);  // the item, while its information is on the way
    EXPECT_EQ(a.w->SIZE->Text(), "");
    EXPECT_TRUE(a.Disabled(a.w->HIDDEN));
    EXPECT_TRUE(a.Disabled(a.w->GET_OWNER));
    ASSERT_TRUE(taken());
    EXPECT_EQ(a.w->SIZE->Text(), "1 000");
    EXPECT_FALSE(a.Disabled(a.w->HIDDEN));
    // A box acts through a job too, and shows what the item holds afterwards.
    a.w->HIDDEN->Set_checked(true);
    ASSERT_TRUE(taken());
    EXPECT_NE(File_info(Str(f)).attributes & kAttr_hidden, 0);
    EXPECT_TRUE(a.w->HIDDEN->Checked());
    EXPECT_EQ(a.w->SIZE->Text(), "1 000");
    a.w->Show_owner();
    ASSERT_TRUE(taken());
    const std::string me = getpwuid(geteuid())->pw_name;
    EXPECT_EQ(a.w->M_OWNER->Text().Text().rfind(me + ":", 0), 0u) << a.w->M_OWNER->Text().Text();
    EXPECT_EQ(a.w->SIZE->Text(), "1 000");  // the owner alone was read
    Volume_fixture_set("");
}

// ---- The change dialog

struct Change_run {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<C_Form> owner = Make<C_Form>(screen);
    Ref<C_Change_attributes> d = Make<C_Change_attributes>(screen);
    explicit Change_run(const std::vector<std::string>& paths) {
        owner->Show();
        for (const std::string& p : paths) d->Paths.Append(Str(p));
    }
    ~Change_run() {
        Ref_dispose_now(d);
        Ref_dispose_now(owner);
        Ref_dispose_now(screen);
    }
    // Runs the dialog; `inside` starts once the first look at the items came back.
    void Run(const std::function<void()>& inside, bool settled = true) {
        Testing_timer timer(30, [&] {
            if (settled) Settle();
            inside();
            d->Close_with(Str("CANCEL"));
        });
        d->Run_modal(owner);
    }
    bool Disabled(const Ref<C_Control>& c) {
        d->Update_controls();
        return c->Is_disabled();
    }
    void Settle() { Settle_change(d); }
};

TEST(Change_attributes, Times_set_on_every_item_read_back_to_the_millisecond) {
    Temp_dir dir;
    const std::vector<std::string> files = {dir.Write("a", "1"), dir.Write("b", "2"), dir.Write("c d", "3")};
    Change_run r(files);
    Date_time chosen;
    r.Run([&] {
        EXPECT_EQ(r.d->NAME->Text().Text(), "3 files are selected in directory:: " + dir.Path() + "/");
        r.d->DATE->Set_value(Date_time_from_ymd(2021, 3, 4));
        r.d->TIME_HH->Set_text(Str("24"));
        EXPECT_TRUE(r.Disabled(r.d->SET_MODIFIED));
        EXPECT_TRUE(r.Disabled(r.d->SET_ACCESSED));
        r.d->TIME_HH->Set_text(Str("23"));
        r.d->TIME_MM->Set_text(Str("05"));
        r.d->TIME_SS->Set_text(Str("09"));
        EXPECT_FALSE(r.Disabled(r.d->SET_MODIFIED));
        EXPECT_TRUE(r.Disabled(r.d->SET_CREATED));  // Linux keeps no settable creation time
        EXPECT_FALSE(r.d->SET_CREATED->Hint().Empty());
        chosen = r.d->Chosen_time();
        r.d->SET_MODIFIED->Click();
        r.Settle();
        r.d->SET_ACCESSED->Click();
        r.Settle();
        Save_render(Ref<C_Form>(r.d), "change_attributes.png");
    });
    EXPECT_EQ(Date_time_hour(chosen), 23);
    for (const std::string& f : files) {
        const File_info_rec info = File_info(Str(f));
        EXPECT_EQ(Date_time_to_unix_ms(info.modified), Date_time_to_unix_ms(chosen)) << f;
        EXPECT_EQ(Date_time_to_unix_ms(info.accessed), Date_time_to_unix_ms(chosen)) << f;
    }
}

TEST(Change_attributes, Buttons_keep_the_other_attributes_and_the_counters_follow) {
    Temp_dir dir;
    std::vector<std::string> files;
    for (const char* n : {"1", "2", "3", "4", "5"}) files.push_back(dir.Write(n, "x"));
    File_set_attributes(Str(files[0]), Str("R"));
    File_set_attributes(Str(files[1]), Str("RH"));
    Change_run r(files);
    r.Run([&] {
        // Local items are looked at by a job too: the counters come with its answer.
        EXPECT_TRUE(r.d->Changing());
        EXPECT_TRUE(r.Disabled(r.d->SET_HIDDEN));
        r.Settle();
        EXPECT_EQ(r.d->Ronly_counter->Text(), "Now 2 are r/only from 5");
        EXPECT_EQ(r.d->Hidden_counter->Text(), "Now 1 are hidden from 5");
        r.d->SET_HIDDEN->Click();
        r.Settle();
        EXPECT_EQ(r.d->Hidden_counter->Text(), "Now 5 are hidden from 5");
        EXPECT_EQ(r.d->Ronly_counter->Text(), "Now 2 are r/only from 5");
        r.d->RESET_RONLY->Click();
        r.Settle();
        EXPECT_EQ(r.d->Ronly_counter->Text(), "Now 0 are r/only from 5");
        EXPECT_EQ(r.d->Hidden_counter->Text(), "Now 5 are hidden from 5");
    }, false);
    EXPECT_EQ(Attribute_letters_for("SET_HIDDEN", kAttr_read_only | kAttr_system).Text(), "HSR");
    EXPECT_EQ(Attribute_letters_for("RESET_RONLY", kAttr_read_only | kAttr_system | kAttr_hidden).Text(), "SH");
    EXPECT_EQ(Time_field_value("1_2x3"), 12);
    EXPECT_EQ(Time_field_value("-5"), -5);
    EXPECT_EQ(Time_field_value(""), 0);
}

// As the dialog opens (no update asked for), what can't act on Linux is
// disabled with its reason; a change the system refuses says why.
TEST(Change_attributes, What_cannot_act_is_disabled_at_once_and_a_refused_change_says_why) {
    Temp_dir dir;
    const std::vector<std::string> files = {dir.Write("new\nline", "x"), dir.Write("plain", "x")};
    Change_run r(files);
    r.screen->quiet = 1;
    r.Run([&] {
        for (const Ref<C_Button>& b : {r.d->SET_SYSTEM, r.d->RESET_SYSTEM, r.d->SET_CREATED}) {
            EXPECT_TRUE(b->Is_disabled()) << b->Text().View();
            EXPECT_FALSE(b->Hint().Empty()) << b->Text().View();
        }
        EXPECT_EQ(r.d->BECOME_OWNER->Is_disabled(), !Owner_change_refusal().Empty());
        r.d->SET_HIDDEN->Click();
        r.Settle();
        EXPECT_EQ(r.d->Hidden_counter->Text(), "Now 1 are hidden from 2");
        r.d->RESET_HIDDEN->Click();
        r.Settle();
        Save_render(Ref<C_Form>(r.d), "change_attributes_refused.png");
    });
    r.screen->quiet = 0;
    ASSERT_EQ(r.screen->quiet_texts.Count(), 1);
    EXPECT_EQ(r.screen->quiet_texts.Get(0).View(),
              "Not hidden: 1 of 2\r\n\r\n\"new\u21B5line\": a name with a line break can't be listed in the folder's "
              "\".hidden\"");
}

TEST(Change_attributes, On_items_that_may_block_jobs_act_and_a_cancel_stops_between_items) {
    Temp_dir dir;
    std::vector<std::string> files;
    for (const char* n : {"1", "2", "3"}) files.push_back(dir.Write(n, "x"));
    File_set_attributes(Str(files[0]), Str("R"));
    const Stat_of before(files[1]);
    Volume_fixture_set("21 1 0:30 / / rw - ext4 /dev/fixture1 rw\n"
                       "22 21 0:40 / " + dir.Path() + " rw - fuse.sshfs host:/x rw\n");
    // The first time set is held in the system until the test lets it go.
    std::atomic<bool> reached{false}, go{false};
    kx_os::Fault hold;
    hold.call = kx_os::Call::Utimens;
    hold.action = kx_os::Fault::Before;
    hold.before = [&] {
        reached = true;
        while (!go) std::this_thread::yield();
    };
    Fault_plan_scope plan({hold});
    Change_run r(files);
    const auto taken = [&] {
        EXPECT_TRUE(r.d->Changing());
        EXPECT_TRUE(r.Disabled(r.d->SET_HIDDEN));
        EXPECT_TRUE(r.Disabled(r.d->GRANT));
        EXPECT_TRUE(r.d->Wait_change(kx_test::kHang_guard_ms));
        r.d->Take_change();
        return !r.d->Changing() && !r.d->Change_timer->Enabled() && r.d->CANCEL_PROGRESS->Is_hidden();
    };
    r.Run([&] {
        // The first look comes from a job: the counters and the grant hint.
        EXPECT_TRUE(taken());
        EXPECT_EQ(r.d->Ronly_counter->Text(), "Now 1 are r/only from 3");
        EXPECT_EQ(r.d->Hidden_counter->Text(), "Now 0 are hidden from 3");
        EXPECT_FALSE(r.Disabled(r.d->GRANT));
        r.d->SET_HIDDEN->Click();
        EXPECT_TRUE(taken());
        EXPECT_EQ(r.d->Hidden_counter->Text(), "Now 3 are hidden from 3");
        EXPECT_EQ(r.d->Ronly_counter->Text(), "Now 1 are r/only from 3");
        // A cancel while the first item's time is being set: the others keep theirs.
        r.d->DATE->Set_value(Date_time_from_ymd(2021, 3, 4));
        r.d->SET_MODIFIED->Click();
        EXPECT_FALSE(r.d->CANCEL_PROGRESS->Is_hidden());
        EXPECT_TRUE(kx_test::Wait_until([&] { return reached.load(); }));
        r.d->CANCEL_PROGRESS->Click();
        go = true;
        EXPECT_TRUE(taken());
    }, false);
    go = true;
    // The window itself never reached for the items (it reads only its own
    // process's status in /proc).
    for (const kx_os::Call c : {kx_os::Call::Stat, kx_os::Call::Utimens, kx_os::Call::Chmod, kx_os::Call::Xattr,
                                kx_os::Call::Chown, kx_os::Call::Rename})
        EXPECT_EQ(kx_os::Calls_counted_here(c), 0) << kx_os::Call_name(c);
    EXPECT_EQ(Date_time_year(File_info(Str(files[0])).modified), 2021);
    for (const std::string& f : {files[1], files[2]})
        EXPECT_EQ(Stat_of(f).st.st_mtim.tv_sec, before.st.st_mtim.tv_sec) << f;
    Volume_fixture_set("");
}

TEST(Change_attributes, Owner_buttons_say_why_they_cannot_act) {
    Temp_dir dir;
    dir.Write("mine", "x");
    Hand_over_tree(dir.Path());
    const std::string root_file = "/etc/hostname";
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        // Not root: no CAP_CHOWN, and a file of another user can't be granted.
        if (Owner_change_refusal().Empty()) return "an unprivileged process may take files over";
        if (Access_grant_refusal(Str(root_file)).Empty()) return "a file of root may be granted";
        if (!Access_grant_refusal(Str(dir / "mine")).Empty()) return "the user's own file may not be granted";
        return std::string();
    });
    // The dialog itself, as that user: what its owner buttons offer and the reasons they give.
    const std::function<std::string()> dialog_as_user = [&]() -> std::string {
        struct Row {
            std::vector<std::string> paths;
            bool grant;  // "Grant access" may act on one of them
        } const rows[] = {{{dir / "mine"}, true}, {{root_file}, false}, {{root_file, dir / "mine"}, true}};
        std::string failed;
        for (const Row& row : rows) {
            Change_run r(row.paths);
            r.Run([&] {
                const std::string what = " with " + row.paths[0] + (row.paths.size() > 1 ? " ..." : "") + "; ";
                if (!r.Disabled(r.d->BECOME_OWNER)) failed += "Become owner enabled" + what;
                if (r.d->BECOME_OWNER->Hint().Empty()) failed += "Become owner gives no reason" + what;
                if (r.Disabled(r.d->GRANT) == row.grant) failed += "Grant access enabled wrongly" + what;
                if (r.d->GRANT->Hint().Empty() == !row.grant) failed += "Grant access hint wrong" + what;
            });
        }
        return failed;
    };
    KX_RUN_UNPRIVILEGED(dialog_as_user);
    Change_run r({dir / "mine"});
    r.Run([&] {
        EXPECT_EQ(r.Disabled(r.d->BECOME_OWNER), !Owner_change_refusal().Empty());
        EXPECT_EQ(r.d->BECOME_OWNER->Hint(), Owner_change_refusal());
        EXPECT_TRUE(r.d->CANCEL_PROGRESS->Is_hidden());
    });
}

}  // namespace fileops_attributes_tests
