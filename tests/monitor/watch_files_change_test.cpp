// The watchers: changes on a real tree, through inotify and (as root) fanotify.
#include <gtest/gtest.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/files/file_events.h"
#include "base/system/os_calls.h"
#include "monitor/watch_files_change.h"
#include "tests/common/fault_plan.h"
#include "tests/common/unprivileged.h"
#include "tests/monitor/monitor_env.h"
#include "tests/common/wait.h"

namespace fs = std::filesystem;

namespace {

bool Fanotify_available() {
    const int fd = fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME, O_RDONLY);
    if (fd < 0) return false;
    close(fd);
    return true;
}

void Touch(const std::string& path, const std::string& text = "x") { std::ofstream(path) << text; }

// A watcher on a fresh tree feeding a monitor whose queue records what it is given.
struct Watch_env {
    Monitor_env env{false};
    Temp_dir tree_dir;
    std::string tree;
    Ref<C_Watch_dir> w;
    std::vector<std::string> seen;

    explicit Watch_env(bool fanotify, int64_t queue_limit = 10000) {
        tree = fs::canonical(tree_dir.Path()).string();
        Volume_fixture_set("41 1 8:1 / /nonexistent-volume rw - ext4 /dev/none rw\n");  // no volume, no watcher of the window's own
        env.Build();
        env.m->Update_timer->Set_enabled(false);
        Start(fanotify, queue_limit);
    }
    ~Watch_env() {
        if (!w.Is_null()) Ref_dispose_now(w);
    }
    void Start(bool fanotify, int64_t queue_limit) {
        w = Make<C_Watch_dir>();
        w->Monitor = env.m;
        w->Path = Str(tree + "/");
        w->Options.allow_fanotify = fanotify;
        w->Options.queue_limit = queue_limit;
        w->Start_watching();
        // Ready once a marker is seen: the watches are set up on the worker, after the start.
        bool ready = false;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; !ready && !kx_test::Past_guard(start); ++i) {
            const std::string marker = tree + "/.ready" + std::to_string(i);
            Touch(marker);
            ready = Wait_for("ADDED " + marker, std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(ready) << "the watcher never reported";
        seen.clear();
    }
    // Replays what the worker posted into the monitor's queue and takes it.
    void Take() {
        w->Replay(Job_budget(1000));
        for (int64_t i = 0; i < env.m->Change_queue.Count(); ++i) {
            const Watch_change& c = env.m->Change_queue.Get(i);
            seen.push_back(Change_op_name(c.op).Text() + " " + c.path.Text());
        }
        env.m->Change_queue.Clear();
    }
    bool Has(const std::string& line) const { return std::find(seen.begin(), seen.end(), line) != seen.end(); }
    // Takes until `line` is seen; `within` bounds one try of a test that tries
    // again (a marker, a change), never the test as a whole.
    bool Wait_for(const std::string& line, std::chrono::milliseconds within = kx_test::kHang_guard) {
        const auto end = std::chrono::steady_clock::now() + within;
        kx_test::Wait_until([&] {
            Take();
            return Has(line) || std::chrono::steady_clock::now() > end;
        });
        return Has(line);
    }
    // Whether `first` was reported before `second`.
    bool Before(const std::string& first, const std::string& second) const {
        const auto a = std::find(seen.begin(), seen.end(), first), b = std::find(seen.begin(), seen.end(), second);
        return a != seen.end() && b != seen.end() && a < b;
    }
};

class Watchers : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && !Fanotify_available()) GTEST_SKIP() << "fanotify needs CAP_SYS_ADMIN; inotify is tested alone";
    }
};

TEST_P(Watchers, files_and_folders_created_written_and_deleted) {
    Watch_env e(GetParam());
    const std::string f = e.tree + "/a.txt", d = e.tree + "/sub";
    Touch(f);
    fs::create_directory(d);
    ASSERT_TRUE(e.Wait_for("ADDED " + f));
    ASSERT_TRUE(e.Wait_for("ADDED " + d + "/"));
    Touch(f, "more");
    ASSERT_TRUE(e.Wait_for("CHANGED " + f));
    fs::remove(f);
    fs::remove(d);
    ASSERT_TRUE(e.Wait_for("DELETED " + f));
    ASSERT_TRUE(e.Wait_for("DELETED " + d)) << "a deletion is not tested for a folder";
}

TEST_P(Watchers, a_rename_is_the_old_path_deleted_then_the_new_one_renamed) {
    Watch_env e(GetParam());
    Touch(e.tree + "/x.txt");
    fs::create_directory(e.tree + "/a");
    ASSERT_TRUE(e.Wait_for("ADDED " + e.tree + "/a/"));
    fs::rename(e.tree + "/x.txt", e.tree + "/y.txt");
    fs::rename(e.tree + "/a", e.tree + "/b");
    ASSERT_TRUE(e.Wait_for("RENAMED " + e.tree + "/b/"));
    EXPECT_TRUE(e.Before("DELETED " + e.tree + "/x.txt", "RENAMED " + e.tree + "/y.txt"));
    EXPECT_TRUE(e.Before("DELETED " + e.tree + "/a/", "RENAMED " + e.tree + "/b/"));
}

TEST_P(Watchers, a_folder_made_with_a_file_at_once_reports_both) {
    Watch_env e(GetParam());
    fs::create_directories(e.tree + "/new/deeper");
    Touch(e.tree + "/new/deeper/f.txt");
    EXPECT_TRUE(e.Wait_for("ADDED " + e.tree + "/new/"));
    EXPECT_TRUE(e.Wait_for("ADDED " + e.tree + "/new/deeper/f.txt"));
}

TEST_P(Watchers, folders_moved_in_out_and_within_the_tree) {
    Watch_env e(GetParam());
    Temp_dir outside;
    fs::create_directories(outside.Path() + "/in/inner");
    Touch(outside.Path() + "/in/inner/old.txt");
    fs::rename(outside.Path() + "/in", e.tree + "/in");
    ASSERT_TRUE(e.Wait_for("ADDED " + e.tree + "/in/"));
    // A change made before the moved-in folder's watches are set is the scan's,
    // not reported: change it again until one is (the watches come in time).
    bool reported = false;
    const auto start = std::chrono::steady_clock::now();
    for (int attempt = 0; !reported && !kx_test::Past_guard(start); ++attempt) {
        Touch(e.tree + "/in/inner/old.txt", "changed " + std::to_string(attempt));
        reported = e.Wait_for("CHANGED " + e.tree + "/in/inner/old.txt", std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(reported);

    fs::rename(e.tree + "/in", e.tree + "/moved");
    ASSERT_TRUE(e.Wait_for("RENAMED " + e.tree + "/moved/"));
    Touch(e.tree + "/moved/inner/old.txt", "again");
    EXPECT_TRUE(e.Wait_for("CHANGED " + e.tree + "/moved/inner/old.txt")) << "its watches follow the new name";

    fs::rename(e.tree + "/moved", outside.Path() + "/back");
    EXPECT_TRUE(e.Wait_for("DELETED " + e.tree + "/moved"));
}

INSTANTIATE_TEST_SUITE_P(Sources, Watchers, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "fanotify" : "inotify"; });

TEST(Watchers_inotify, a_flood_not_taken_gives_too_many_with_the_root) {
    Watch_env e(false, 5000);
    for (int i = 0; i < 20000; ++i) Touch(e.tree + "/f" + std::to_string(i));
    EXPECT_TRUE(e.Wait_for("TOO_MANY " + e.tree + "/"));
    EXPECT_LT(e.seen.size(), 20000u);
}

TEST(Watchers_inotify, a_spent_budget_says_too_many_once_and_the_top_still_reports) {
    Watch_env e(false);
    File_events_set_watch_budget(File_events_watches_in_use() + 10);
    for (int i = 0; i < 50; ++i) fs::create_directories(e.tree + "/d" + std::to_string(i % 5) + "/e" + std::to_string(i));
    EXPECT_TRUE(e.Wait_for("TOO_MANY " + e.tree + "/"));
    Touch(e.tree + "/top.txt");
    Touch(e.tree + "/d0/in_a_watched_folder.txt");
    EXPECT_TRUE(e.Wait_for("ADDED " + e.tree + "/top.txt"));
    EXPECT_TRUE(e.Wait_for("ADDED " + e.tree + "/d0/in_a_watched_folder.txt"));
    EXPECT_EQ(std::count(e.seen.begin(), e.seen.end(), "TOO_MANY " + e.tree + "/"), 1);
    File_events_set_watch_budget(-1);
}

// A volume takes seconds to walk: the folders a user works in are watched
// first, here before the walk runs out of watches far above them.
TEST(Watchers_inotify, the_first_folders_are_watched_before_the_walk_reaches_them) {
    Watch_env e(false);
    Ref_dispose_now(e.w);
    Temp_dir t;
    const std::string tree = fs::canonical(t.Path()).string();
    for (int i = 0; i < 30; ++i) fs::create_directories(tree + "/a" + std::to_string(i) + "/b");
    fs::create_directories(tree + "/zz/work");
    File_events_set_watch_budget(File_events_watches_in_use() + 6);
    e.w = Make<C_Watch_dir>();
    e.w->Monitor = e.env.m;
    e.w->Path = Str(tree + "/");
    e.w->Options.allow_fanotify = false;
    e.w->Options.first_folders = {tree + "/zz/work", "/elsewhere/"};
    e.w->Start_watching();
    EXPECT_TRUE(e.Wait_for("TOO_MANY " + tree + "/")) << "the walk ran out of watches";
    Touch(tree + "/zz/work/doc.txt");
    Touch(tree + "/top.txt");
    EXPECT_TRUE(e.Wait_for("ADDED " + tree + "/zz/work/doc.txt"));
    EXPECT_TRUE(e.Wait_for("ADDED " + tree + "/top.txt")) << "the walk still starts at the top";
    File_events_set_watch_budget(-1);
}

TEST(Watchers_inotify, a_link_loop_is_not_followed) {
    Temp_dir t;
    fs::create_directory(t.Path() + "/w");
    fs::create_directory_symlink(t.Path() + "/w", t.Path() + "/w/loop");
    const int64_t before = File_events_watches_in_use();
    Watch_env e(false);
    fs::create_directory_symlink(e.tree, e.tree + "/self");
    Touch(e.tree + "/after");
    ASSERT_TRUE(e.Wait_for("ADDED " + e.tree + "/after"));
    EXPECT_LE(File_events_watches_in_use() - before, 2) << "one watch for the tree, none through the link";
    EXPECT_TRUE(e.Has("ADDED " + e.tree + "/self")) << "the link itself is an entry, not a folder";
}

TEST(Watchers_fanotify, a_volume_mounted_inside_is_not_the_outer_watchers) {
    if (!Fanotify_available()) GTEST_SKIP() << "fanotify needs CAP_SYS_ADMIN";
    Watch_env e(true);
    fs::create_directory(e.tree + "/ram");
    if (mount("tmpfs", (e.tree + "/ram").c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs mount here";
    Touch(e.tree + "/ram/inside.txt");
    Touch(e.tree + "/outside.txt");
    EXPECT_TRUE(e.Wait_for("ADDED " + e.tree + "/outside.txt"));
    EXPECT_FALSE(e.Has("ADDED " + e.tree + "/ram/inside.txt"));
    umount(((e.tree + "/ram")).c_str());
}

TEST(Watchers_fanotify, refused_without_privileges_it_falls_back_to_inotify_and_says_why) {
    Temp_dir t;
    Hand_over_tree(t.Path());
    const std::string root = t.Path() + "/";
    KX_RUN_UNPRIVILEGED([root]() -> std::string {
        File_event_source s;
        if (!s.Start(root)) return "no source: " + s.Message();
        if (s.Uses_fanotify()) return "fanotify without the capability";
        if (s.Message().find("CAP_SYS_ADMIN") == std::string::npos) return "no reason given: " + s.Message();
        s.Stop();
        return "";
    });
}

TEST(Watch_dir, handlers_mark_folders_and_queue_renames_as_two_records) {
    Monitor_env env(false);
    Volume_fixture_set("41 1 8:1 / /nonexistent-volume rw - ext4 /dev/none rw\n");
    env.Build();
    Volume_fixture_set("");
    Temp_dir t;
    fs::create_directory(t.Path() + "/a");
    const Ref<C_Watch_dir> w = Make<C_Watch_dir>();
    w->Monitor = env.m;
    w->Path = Str("/vol/");
    // A direct call carries no answer: the path as written says what it is,
    // and the file system is not asked (a/ is a folder on disk).
    // A fixed mount table: its own reading (of /proc) counts no call here.
    Volume_fixture_set("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    (void)May_block("/");  // the table is read now, before the count
    kx_os::Fault_plan_set({kx_os::Fault{.call = kx_os::Call::Symlink, .nth = 1000000}});
    w->On_changed(Str(t.Path() + "/a"));
    w->On_changed(Str(t.Path() + "/a/"));
    w->On_deleted(Str(t.Path() + "/a"));
    w->On_renamed(Str(t.Path() + "/old"), Str(t.Path() + "/a/"));
    w->On_renamed(Str(t.Path() + "/was"), Str(t.Path() + "/a"));
    w->On_added(Str(t.Path() + "/file.txt"));
    w->On_too_many();
    EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Stat), 0);
    kx_os::Fault_plan_clear();
    Volume_fixture_set("");
    std::vector<std::string> got;
    for (int64_t i = 0; i < env.m->Change_queue.Count(); ++i)
        got.push_back(Change_op_name(env.m->Change_queue.Get(i).op).Text() + " " + env.m->Change_queue.Get(i).path.Text());
    const std::string p = t.Path();
    EXPECT_EQ(got, (std::vector<std::string>{"CHANGED " + p + "/a", "CHANGED " + p + "/a/", "DELETED " + p + "/a",
                                             "DELETED " + p + "/old/", "RENAMED " + p + "/a/", "DELETED " + p + "/was",
                                             "RENAMED " + p + "/a", "ADDED " + p + "/file.txt", "TOO_MANY /vol/"}));
    Ref_dispose_now(w);
}

TEST(Watchers_hung, a_hung_listing_holds_neither_the_window_nor_the_release) {
    Watch_env e(false);
    // The worker's reads of the new folder are held, as on a hung mount: a
    // step or a release that waited for the worker would never return.
    Call_gate gate;
    Fault_plan_scope held({gate.Hold(kx_os::Call::Open, 1, true, e.tree + "/slow")});
    fs::create_directory(e.tree + "/slow");
    ASSERT_TRUE(kx_test::Wait_until([&] { return gate.Held() > 0; }, [&] { e.Take(); }));
    e.env.m->Queue_change(ADDED, Str(e.tree + "/x"));
    for (int i = 0; i < 5; ++i) e.env.m->Step();
    const int64_t jobs = Jobs_active();
    Ref_dispose_now(e.w);  // released at once: nothing waits for the worker
    EXPECT_GT(gate.Held(), 0) << "the worker is still in the call";
    // Its worker ends once the held call returns.
    gate.Release();
    kx_test::Wait_until([&] { return Jobs_active() < jobs; });
    EXPECT_LT(Jobs_active(), jobs);
}

}  // namespace
