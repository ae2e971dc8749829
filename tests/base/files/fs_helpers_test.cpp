#include "base/files/fs_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/files/files.h"
#include "base/settings/native_configuration.h"
#include "base/system/os_calls.h"
#include "base/system/volumes.h"
#include "runtime/exceptions.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"

namespace {

TEST(WriteAll, GoesOnAfterShortWritesAndInterruptions) {
    Fault_plan_scope guard;
    Temp_dir dir;
    const std::string path = dir / "f";
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    kx_os::Fault_plan_set({{kx_os::Call::Write, 1, 0, kx_os::Fault::Short},
                           {kx_os::Call::Write, 2, EINTR},
                           {kx_os::Call::Write, 3, 0, kx_os::Fault::Short}});
    EXPECT_TRUE(Write_all(fd, "0123456789", path).Ok());
    close(fd);
    EXPECT_EQ(Read_file(path), "0123456789");
}

TEST(WriteAll, ReportsTheFailureWithThePath) {
    Fault_plan_scope guard;
    Temp_dir dir;
    const std::string path = dir / "f";
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    kx_os::Fault_plan_set({{kx_os::Call::Write, 2, ENOSPC}});
    const Os_status s = Write_all(fd, std::string(10, 'x'), path);
    close(fd);
    EXPECT_TRUE(s.Ok());  // one call wrote it all; the second never came
    kx_os::Fault_plan_set({{kx_os::Call::Write, 1, ENOSPC}});
    const int fd2 = open(path.c_str(), O_WRONLY);
    const Os_status bad = Write_all(fd2, "abc", path);
    close(fd2);
    ASSERT_FALSE(bad.Ok());
    EXPECT_EQ(bad.Error().code, ENOSPC);
    EXPECT_EQ(bad.Error().path, path);
}

TEST(MakeParentFolders, MakesTheChainAboveTheLastName) {
    Temp_dir dir;
    EXPECT_TRUE(Make_parent_folders(dir / "a/b//c/file").Ok());
    struct stat st;
    EXPECT_EQ(stat((dir / "a/b/c").c_str(), &st), 0);
    EXPECT_NE(stat((dir / "a/b/c/file").c_str(), &st), 0);  // the last name is not made
    EXPECT_TRUE(Make_parent_folders(dir / "a/b/c/file").Ok());  // all there already
    EXPECT_TRUE(Make_parent_folders("name-only").Ok());

    dir.Write("plain", "x");
    const Os_status in_the_way = Make_parent_folders(dir / "plain/sub/file");
    ASSERT_FALSE(in_the_way.Ok());
    EXPECT_EQ(in_the_way.Error().code, ENOTDIR);
}

TEST(MakeParentFolders, ReportsAFailedMkdir) {
    Fault_plan_scope guard;
    Temp_dir dir;
    kx_os::Fault_plan_set({{kx_os::Call::Mkdir, 1, EIO, kx_os::Fault::Fail, true}});
    const Os_status s = Make_parent_folders(dir / "x/y/file");
    ASSERT_FALSE(s.Ok());
    EXPECT_EQ(s.Error().code, EIO);
}

TEST(SameFileAndEntry, CompareTheEntriesThemselves) {
    Temp_dir dir;
    const std::string a = dir.Write("a", "1");
    const std::string copy = dir.Write("copy", "1");
    ASSERT_EQ(link(a.c_str(), (dir / "hard").c_str()), 0);
    ASSERT_EQ(symlink(a.c_str(), (dir / "soft").c_str()), 0);
    ASSERT_EQ(symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);

    EXPECT_TRUE(Is_same_file(a, dir / "hard"));
    EXPECT_TRUE(Is_same_file(a, dir.Path() + "/./a"));
    EXPECT_FALSE(Is_same_file(a, copy));
    EXPECT_FALSE(Is_same_file(a, dir / "soft"));  // a link is an entry of its own
    EXPECT_FALSE(Is_same_file(a, dir / "gone"));

    EXPECT_TRUE(Entry_exists(dir / "dangling"));
    EXPECT_TRUE(Entry_exists(dir.Path()));
    EXPECT_FALSE(Entry_exists(dir / "gone"));
    EXPECT_FALSE(Entry_exists(dir / "?"));  // no wildcards
    EXPECT_FALSE(Entry_exists(""));
}

TEST(NulInPath, NeverReachesTheSystem) {
    Temp_dir dir;
    const std::string folder = dir / "v";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string with_nul = folder + std::string("/\0junk", 6);
    EXPECT_FALSE(Entry_exists(with_nul));
    errno = 0;
    EXPECT_EQ(kx_os::Rmdir(with_nul.substr(0, folder.size() + 1) + std::string("\0", 1)), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(kx_os::Rename(folder + std::string("\0", 1), dir / "w"), -1);
    EXPECT_TRUE(Entry_exists(folder));
    const Os_status s = Make_parent_folders(folder + std::string("/a\0b/c", 6));
    ASSERT_FALSE(s.Ok());
    EXPECT_NE(s.Error().Text().find("NUL"), std::string::npos) << s.Error().Text();
    EXPECT_NE(s.Error().Text().find("/a\\0b"), std::string::npos) << s.Error().Text();
}

}  // namespace

namespace {

// File and registry failures are the one system failure value, with one text
// form in the recent-errors list.
TEST(SystemFailures, FileAndRegistryErrorsAreOsExceptions) {
    Temp_dir dir;
    Error_log_clear();
    try {
        Dir_make_one(Str(dir / "missing/child"));
        ADD_FAILURE() << "no error";
    } catch (const Os_exception& e) {
        EXPECT_EQ(e.Error_code(), ENOENT);
        EXPECT_EQ(e.Error().path, dir / "missing/child");
        EXPECT_EQ(std::string(e.what()), e.Error().Text());
        Error_log_add(e);
    }
    try {
        throw Registry_error("Cannot write the registry value", "\"Width\" of HKEY_CURRENT_USER\\Software",
                             "database is locked");
    } catch (const Os_exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot write the registry value \"Width\" of HKEY_CURRENT_USER\\Software: database is locked (5)");
        Error_log_add(e);
    }
    ASSERT_EQ(Error_log_count(), 2);
    EXPECT_EQ(Error_log_line(0).Text().rfind("Os_exception: Cannot create the folder ", 0), 0u)
        << Error_log_line(0).Text();
    EXPECT_EQ(Error_log_line(1).Text().rfind("Os_exception: Cannot write the registry value", 0), 0u);
    Error_log_clear();
}

}  // namespace

namespace {

// What the window's thread may say of a folder by an lstat walk alone: a
// link on the way (or at the end) is not followed, so what lies past it may
// be there but is never reached; a path on a mount that may block neither.
TEST(Folder_looks_no_follow, Follow_no_link_and_fail_open_only_where_nothing_was_looked_at) {
    Temp_dir dir;
    if (May_block(dir.Path())) GTEST_SKIP() << "the temporary folder lies on a mount that may block";
    std::filesystem::create_directories(dir / "d/sub");
    dir.Write("file", "f");
    std::filesystem::create_directory_symlink(dir / "d", dir / "linked");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    const struct {
        std::string path;
        bool may_be_there, reached;
    } cases[] = {
        {dir / "d", true, true},
        {dir / "d/sub/", true, true},
        {dir / "file", false, false},
        {dir / "missing", false, false},
        {dir / "d/missing/sub", false, false},
        {dir / "linked", true, false},        // a link itself: where it leads is not looked at
        {dir / "linked/sub", true, false},    // a link on the way
        {dir / "dangling", true, false},
        {"smb://server/share/", true, false},  // may block: not looked at
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Folder_may_be_there_no_follow(c.path), c.may_be_there) << c.path;
        EXPECT_EQ(Folder_reached_no_follow(c.path), c.reached) << c.path;
    }
}

}  // namespace
