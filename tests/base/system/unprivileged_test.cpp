// The permission-case helper itself: the body runs without root's powers,
// and a handed-over folder is the body's to change.
#include "tests/common/unprivileged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "tests/common/temp_dir.h"

namespace {

TEST(Unprivileged, BodyRunsWithoutPermissionBypass) {
    Temp_dir locked;
    const std::string secret = locked.Write("secret", "x");
    // Mode 0700 shuts out everyone but the owner, so whatever mode the file inside has, another
    // user cannot reach it.
    chmod(locked.Path().c_str(), 0700);
    Temp_dir own;
    Hand_over_tree(own.Path());
    const std::string mine = own / "mine";
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        if (geteuid() == 0) return "still root";
        // access() goes by the real user id and geteuid() by the effective one, so a child that
        // gave up only one of them still fails here.
        if (access(secret.c_str(), R_OK) == 0) return "read a folder of another user";
        std::ofstream f(mine);
        // A failed open makes this write fail too; the buffered byte lands when f closes, and the
        // read after the body checks it.
        if (!(f << "y")) return "cannot write the handed-over folder";
        return "";
    });
    EXPECT_EQ(Read_file(mine), "y");
}

TEST(Unprivileged, ReportsTheBodysFailureAndACrash) {
    Unprivileged_user u;
    std::string why;
    if (!Unprivileged_user_find(u, why)) GTEST_SKIP() << why;
    const Child_outcome failed = Run_unprivileged([] { return std::string("it broke"); });
    if (failed.skipped) GTEST_SKIP() << failed.failure;
    EXPECT_EQ(failed.failure, "it broke");
    // _exit ends the child before it returns a string, so the failure text has to come from exit
    // code 3.
    const Child_outcome crashed = Run_unprivileged([]() -> std::string { _exit(3); });
    EXPECT_EQ(crashed.failure, "child ended with code 3");
    EXPECT_EQ(Run_in_child([] { _exit(86); }), 86);
}

}  // namespace
