// May_block's walk while another thread swaps a folder it passes for a link
// onto a slow mount and back (renameat2 RENAME_EXCHANGE): a look of the walk
// never follows the swapped-in link, so it never waits on the mount.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "base/system/volumes.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"

TEST(Mount_table, A_folder_swapped_for_a_link_under_the_walk_never_leads_a_look_onto_the_mount) {
    class Temp_dir backing;
    backing.Write("d/x/y", "far");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    class Temp_dir t;
    t.Write("a/x/y", "near");
    ASSERT_EQ(symlink((m.Path() + "/d").c_str(), (t / "b").c_str()), 0);
    m.Set_wait(100);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        const std::string a = t / "a", b = t / "b";
        while (!stop.load())
            if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    });
    const std::string deep = t / "a/x/y";
    const int before = m.Calls_from();
    long asked = 0;
    for (; asked < 20000 && m.Calls_from() == before; ++asked) (void)May_block(deep);
    stop.store(true);
    swapper.join();
    EXPECT_GT(swaps.load(), 0);
    EXPECT_EQ(m.Calls_from(), before) << "a look followed the swapped-in link after " << asked << " asks";
    m.Set_wait(0);
}
