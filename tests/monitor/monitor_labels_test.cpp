// The monitor's volume labels on a mount that may block: looked up off the
// window's thread, shown once they come, and never waited for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "listing/path_is_dir.h"
#include "tests/common/wait.h"
#include "tests/monitor/monitor_env.h"

namespace {

std::atomic<bool> g_dir_go{false};

bool Held_dir_probe(const Str&) {
    kx_test::Wait_until([] { return g_dir_go.load(); });
    return true;
}

// The folder check of a mount that may block answers from its job, which
// may come after the window's short wait: it is asked once beforehand and
// its late answer stands for the window's own check, whatever the load.
void Check_ahead(const std::string& mount) {
    g_dir_go = false;
    C_Path_is_dir::Set_probe_for_test(&Held_dir_probe);
    EXPECT_FALSE(C_Path_is_dir::Path_is_dir(Str(mount)));
    g_dir_go = true;
    kx_test::Wait_until([] { return C_Path_is_dir::In_flight() == 0; });
    C_Path_is_dir::Set_probe_for_test(nullptr);
}

// Waits until no job runs beyond `before`.
bool Jobs_back_to(int64_t before) {
    return kx_test::Wait_until([&] { return Jobs_active() <= before; });
}

TEST(Monitor_labels, a_mount_that_may_block_shows_its_mount_point_until_its_label_comes_from_a_job) {
    struct Case {
        const char* what;
        const char* label;      // what the look-up answers
        const char* name_tail;  // the area's name after the mount point, once it came
        bool close_first;       // the window closes while the look-up is held
    } const cases[] = {
        {"a label", "Net", " [Net]", false},
        {"no label: the type's name", "", " [Hard-disk]", false},
        {"closed while held", "Net", "", true},
    };
    for (const Case& k : cases) {
        Monitor_env env(false);
        const std::string fuse = env.vols / "fuse";
        std::filesystem::create_directories(fuse);
        Volume_fixture_set(env.mountinfo + "35 1 0:50 / " + fuse + " rw - fuse.gvfsd-fuse gvfsd-fuse rw\n");
        ASSERT_TRUE(May_block(fuse)) << k.what;
        Check_ahead(fuse);
        // The look-up of the mount holds until released, as on a hung mount.
        // The job may still be on its way out when the case ends: it holds
        // what it reads.
        struct Held {
            std::atomic<bool> go{false};
            std::atomic<int> asked{0};
            std::atomic<bool> answered{false};
            std::thread::id asked_on;
        };
        const auto held = std::make_shared<Held>();
        std::atomic<bool>& go = held->go;
        std::atomic<int>& asked = held->asked;
        std::atomic<bool>& answered = held->answered;
        const auto local = C_Monitor_files_changing::Volume_label_probe;
        C_Monitor_files_changing::Volume_label_probe = [held, fuse, label = std::string(k.label),
                                                        local](const Str& mount) -> Str {
            if (mount.Text() != fuse) return local(mount);
            held->asked_on = std::this_thread::get_id();
            ++held->asked;
            kx_test::Wait_until([&] { return held->go.load(); });
            held->answered = true;
            return Str(label);
        };
        const int64_t jobs = Jobs_active();
        env.Build();  // one that waited for the look-up would never return
        EXPECT_FALSE(answered) << k.what;
        // The local volumes are named at once; the held one by its mount point.
        EXPECT_GE(env.Area_index(env.c + " [Win]"), 0) << k.what;
        ASSERT_GE(env.Area_index(fuse + " "), 0) << k.what << ": " << ::testing::PrintToString(env.Area_names());
        EXPECT_EQ(env.Area_names().back(), "Alerts") << k.what;
        if (k.close_first) {
            kx_test::Wait_until([&] { return asked > 0; });
            ASSERT_EQ(asked, 1) << k.what << ": the look-up is held in its call";
            Ref_dispose_now(env.m);
            EXPECT_FALSE(answered) << k.what << ": the close waited for the look-up";
            go = true;
            EXPECT_TRUE(Jobs_back_to(jobs)) << k.what << ": the look-up (and the watchers) end by themselves";
        } else {
            env.Step_after(300);
            EXPECT_GE(env.Area_index(fuse + " "), 0) << k.what << ": still held";
            go = true;
            kx_test::Wait_until([&] { return !env.m->Labels_pending(); }, [&] { env.Step_after(300); });
            EXPECT_GE(env.Area_index(fuse + k.name_tail), 0) << k.what << ": " << ::testing::PrintToString(env.Area_names());
        }
        EXPECT_EQ(asked, 1) << k.what;
        EXPECT_NE(held->asked_on, std::this_thread::get_id()) << k.what << ": never on the window's thread";
    }
}

}  // namespace
