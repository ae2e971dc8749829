#include "listing/path_is_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/files/files.h"
#include "listing/cached_dir.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

namespace {

std::atomic<int> g_probes{0};
std::atomic<bool> g_release{false};

bool Slow_probe(const Str&) {
    ++g_probes;
    while (!g_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

bool Quick_probe(const Str&) {
    ++g_probes;
    return true;
}

class Path_is_dir_test : public ::testing::Test {
protected:
    void SetUp() override {
        g_probes = 0;
        g_release = false;
        C_Cached_dir::Set_mountinfo_for_test(
            "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
            "30 22 0:40 / /net/a rw - nfs4 a:/x rw\n"
            "31 22 0:41 / /net/b rw - cifs //10.0.0.9/b rw\n");
    }
    void TearDown() override {
        g_release = true;
        kx_test::Wait_until([&] { return C_Path_is_dir::In_flight() <= 0; });
        C_Path_is_dir::Set_probe_for_test(nullptr);
        C_Path_is_dir::Forget_answers();
        C_Cached_dir::Set_mountinfo_for_test("");
    }
};

TEST_F(Path_is_dir_test, Local_paths_are_answered_at_once) {
    Temp_dir d;
    d.Write("file", "");
    C_Path_is_dir::Set_probe_for_test(Quick_probe);
    EXPECT_TRUE(C_Path_is_dir::Path_is_dir(Str(d.Path())));
    EXPECT_TRUE(C_Path_is_dir::Path_is_dir_reconnect(Str(d.Path() + "/")));
    EXPECT_FALSE(C_Path_is_dir::Path_is_dir(Str(d / "file")));
    EXPECT_FALSE(C_Path_is_dir::Path_is_dir(Str(d / "missing")));
    EXPECT_FALSE(C_Path_is_dir::Path_is_dir(Str()));
    EXPECT_TRUE(C_Path_is_dir::Path_is_dir(Str("smb://10.0.0.9/")));  // a server root lists its shares
    EXPECT_FALSE(C_Path_is_dir::Path_is_dir(Str("smb://10.0.0.9/share/")));
    EXPECT_EQ(g_probes, 0);  // no worker for a local path
}

TEST_F(Path_is_dir_test, A_network_path_is_answered_by_the_worker) {
    C_Path_is_dir::Set_probe_for_test(Quick_probe);
    // The answer must come within the bounded wait; a busy machine may miss
    // it now and then, so a few tries are allowed.
    bool answered = false;
    for (int i = 0; i < 20 && !answered; ++i) {
        answered = C_Path_is_dir::Path_is_dir(Str("/net/a/x"));
        kx_test::Wait_until([&] { return C_Path_is_dir::In_flight() <= 0; });
    }
    EXPECT_TRUE(answered);
    EXPECT_GE(g_probes, 1);
}

TEST_F(Path_is_dir_test, A_hung_mount_holds_one_check_and_never_the_caller) {
    C_Path_is_dir::Set_probe_for_test(Slow_probe);
    // The probe never ends until released: a caller that waited for it would hang here.
    EXPECT_FALSE(C_Path_is_dir::Path_is_dir(Str("/net/a/x")));
    EXPECT_FALSE(C_Path_is_dir::Path_is_dir(Str("/net/a/y")));  // same mount: no second worker
    EXPECT_FALSE(C_Path_is_dir::Path_is_dir(Str("/net/b/z")));  // another mount: its own
    kx_test::Wait_until([&] { return g_probes >= 2; });
    EXPECT_EQ(g_probes, 2);
    EXPECT_EQ(C_Path_is_dir::In_flight(), 2);
    g_release = true;
    kx_test::Wait_until([&] { return C_Path_is_dir::In_flight() <= 0; });
    EXPECT_EQ(C_Path_is_dir::In_flight(), 0);  // each worker cleared its mount
    // The late answers are the next looks' answers, without a new check.
    EXPECT_TRUE(C_Path_is_dir::Path_is_dir(Str("/net/a/x")));
    EXPECT_TRUE(C_Path_is_dir::Path_is_dir(Str("/net/b/z")));
    EXPECT_EQ(g_probes, 2);
}

}  // namespace

namespace {
std::atomic<std::thread::id> g_caller{};
std::atomic<int> g_follows_on_caller{0};
// The look a job makes, noting when it ran on the caller's thread.
bool Following_probe(const Str& path) {
    ++g_probes;
    if (std::this_thread::get_id() == g_caller.load()) ++g_follows_on_caller;
    return Dir_exists(path);
}
}  // namespace

// A local path is walked with lstat on the caller's thread; a link on it is
// followed by a job only, whatever it leads to, and its answer is the
// folder's. Two local links looked at together are each answered.
TEST_F(Path_is_dir_test, A_local_link_is_followed_by_a_job_never_by_the_caller) {
    Temp_dir d;
    d.Write("real/inner/x", "");
    d.Write("file", "");
    ASSERT_EQ(symlink((d / "real").c_str(), (d / "to_dir").c_str()), 0);
    ASSERT_EQ(symlink((d / "file").c_str(), (d / "to_file").c_str()), 0);
    ASSERT_EQ(symlink((d / "nowhere").c_str(), (d / "dangling").c_str()), 0);
    ASSERT_EQ(symlink((d / "loop").c_str(), (d / "loop").c_str()), 0);
    ASSERT_EQ(symlink((d / "to_dir").c_str(), (d / "chain").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (d / "device").c_str()), 0);
    C_Path_is_dir::Set_probe_for_test(Following_probe);
    g_caller = std::this_thread::get_id();
    struct Case {
        std::string path;
        bool is_dir;
        bool through_a_link;
    } const cases[] = {
        {d / "real", true, false},         {d / "real/inner/", true, false}, {d / "file", false, false},
        {d / "file/x", false, false},      {d / "real/../real", true, false}, {d / "to_dir", true, true},
        {d / "to_dir/inner", true, true},  {d / "chain/inner", true, true},  {d / "to_file", false, true},
        {d / "dangling", false, true},     {d / "loop", false, true},         {d / "device", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        g_probes = 0;
        bool answer = C_Path_is_dir::Path_is_dir(Str(c.path));
        kx_test::Wait_until([&] { return C_Path_is_dir::In_flight() <= 0; });
        if (answer != c.is_dir) answer = C_Path_is_dir::Path_is_dir(Str(c.path));  // a late answer stands
        EXPECT_EQ(answer, c.is_dir);
        EXPECT_EQ(g_probes > 0, c.through_a_link);
    }
    EXPECT_EQ(g_follows_on_caller, 0);
    // One local look in flight does not make another local path "not a folder".
    C_Path_is_dir::Forget_answers();
    C_Path_is_dir::Set_probe_for_test(Slow_probe);
    g_probes = 0;
    EXPECT_FALSE(C_Path_is_dir::Path_is_dir(Str(d / "to_dir")));
    EXPECT_FALSE(C_Path_is_dir::Path_is_dir(Str(d / "chain")));
    kx_test::Wait_until([&] { return g_probes >= 2; });
    EXPECT_EQ(C_Path_is_dir::In_flight(), 2) << "each local path has its own look";
    EXPECT_TRUE(C_Path_is_dir::Path_is_dir(Str(d / "real"))) << "a path without links never waits for them";
}
