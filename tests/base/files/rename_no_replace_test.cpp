// The rename that never replaces, on a file system without RENAME_NOREPLACE
// (renameat2 answering EINVAL through the seam): whatever appears at the new
// name while it works stays whole, but where hard links are missing too,
// between its look at the name and the rename.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"

namespace {

ino_t Inode(const std::string& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(Rename_no_replace, Without_the_flag_nothing_that_appears_meanwhile_is_replaced) {
    struct Case {
        const char* name;
        bool folder;
        bool links_refused;  // a file system without hard links
        bool intruder;       // another program makes the new name while the rename works
        bool moved;
    } const cases[] = {
        {"a file, by link", false, false, false, true},
        {"a file, by link, name taken meanwhile", false, false, true, false},
        // Without hard links either (FUSE cloud and phone mounts) the name is
        // looked at, then the file renamed, as mv does there.
        {"a file without hard links, name free", false, true, false, true},
        {"a file without hard links, name taken before the look", false, true, true, false},
        {"a folder, through its claim", true, false, false, true},
        {"a folder, name taken meanwhile", true, false, true, false},
    };
    for (const Case& c : cases) {
        Temp_dir t;
        const std::string src = c.folder ? t.Write("src/inner", "mine") : t.Write("src", "mine");
        const std::string from = t / "src";
        const std::string to = t / "dst";
        ino_t intruder = 0;
        // The intruder comes just before the next step that could take the
        // name, whichever the rename uses (its own calls bypass the seam).
        const auto intrude = [&] {
            if (!c.intruder || intruder != 0) return;
            if (c.folder) {
                ::mkdir(to.c_str(), 0755);  // empty: a plain rename would replace it
            } else {
                const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0) {
                    (void)!::write(fd, "theirs", 6);
                    ::close(fd);
                }
            }
            intruder = Inode(to);
        };
        int e = 0;
        {
            Fault_plan_scope faults({
                kx_os::Fault{kx_os::Call::Rename, 1, EINVAL},
                kx_os::Fault{kx_os::Call::Link, 1, c.links_refused ? EPERM : 0,
                             c.links_refused ? kx_os::Fault::Fail : kx_os::Fault::Before, false, 0, intrude},
                kx_os::Fault{kx_os::Call::Mkdir, 1, 0, kx_os::Fault::Before, false, 0, intrude},
                kx_os::Fault{kx_os::Call::Stat, 2, 0, kx_os::Fault::Before, false, 0, intrude},
                kx_os::Fault{kx_os::Call::Rename, 2, 0, kx_os::Fault::Before, false, 0, intrude},
            });
            e = Path_rename_no_replace(from, to);
        }
        EXPECT_EQ(e == 0, c.moved) << c.name << ": " << e;
        if (c.moved) {
            EXPECT_EQ(Read_file(c.folder ? to + "/inner" : to), "mine") << c.name;
            EXPECT_FALSE(Entry_exists(from)) << c.name;
            continue;
        }
        EXPECT_EQ(Read_file(src), "mine") << c.name;
        if (intruder != 0) {
            EXPECT_EQ(Inode(to), intruder) << c.name << ": what appeared was replaced";
            if (!c.folder) {
                EXPECT_EQ(Read_file(to), "theirs") << c.name;
            }
        } else {
            EXPECT_FALSE(Entry_exists(to)) << c.name;
        }
    }
}

}  // namespace
