#include "listing/path_is_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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
