#include "base/files/fs_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <linux/fs.h>
#include <stdio.h>

#include <atomic>
#include <cerrno>
#include <thread>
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

// A folder swapped for a link and back, again and again, by another thread
// (RENAME_EXCHANGE): "a" is now the folder holding the near "x", now a link
// to the folder holding the far one.
class Swapped_folder {
public:
    explicit Swapped_folder(const Temp_dir& d) : d_(d) {
        std::filesystem::create_directories(d / "a");
        std::filesystem::create_directories(d / "far");
        d.Write("a/x", "near");
        d.Write("far/x", "far");
        std::filesystem::create_directory_symlink(d / "far", d / "b");
        struct stat st {};
        stat((d / "far/x").c_str(), &st);
        far_ino = st.st_ino;
        swapper_ = std::thread([this] {
            const std::string a = d_ / "a", b = d_ / "b";
            while (!stop_.load())
                if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
        });
    }
    ~Swapped_folder() {
        stop_.store(true);
        swapper_.join();
    }
    ino_t far_ino = 0;
    std::atomic<long> swaps{0};

private:
    const Temp_dir& d_;
    std::atomic<bool> stop_{false};
    std::thread swapper_;
};

// Whether the kernel's one-step walk or the walk part by part (a kernel
// without openat2: the seam answers ENOSYS to every open of a whole path
// below the test's folder, while the walk's opens of single names go on).
struct Walk_way {
    const char* name;
    int no_openat2;  // what openat2 answers: 0 where it works
};
constexpr Walk_way kWalk_ways[] = {{"openat2", 0}, {"part by part", ENOSYS}};
// A sandbox whose system call filter predates openat2 refuses it with EPERM
// (older container runtimes): the walk goes part by part there too.
constexpr Walk_way kSandboxed{"openat2 refused by a sandbox", EPERM};

std::vector<kx_os::Fault> Plan_for(const Walk_way& way, const std::string& path) {
    if (way.no_openat2 == 0) return {};
    kx_os::Fault no_openat2{kx_os::Call::Open, 1, way.no_openat2, kx_os::Fault::Fail, true};
    no_openat2.in_path = path;
    return {no_openat2};
}

// Raced by the swap, the walk answers the near entry or a link on the way,
// never what lies past the link.
TEST(Entry_walk_no_follow, Raced_by_a_folder_swapped_for_a_link_never_answers_past_the_link) {
    for (const Walk_way& way : kWalk_ways) {
        SCOPED_TRACE(way.name);
        Temp_dir d;
        const std::string path = d / "a/x";
        Fault_plan_scope plan(Plan_for(way, d.Path()));
        Swapped_folder swapped(d);
        long near = 0, link = 0, past = 0;
        for (int i = 0; i < 100000; ++i) {
            struct stat st {};
            switch (Entry_walk_no_follow(path, &st)) {
                case Entry_walk::kFound: (st.st_ino == swapped.far_ino ? past : near)++; break;
                case Entry_walk::kLink_on_path: ++link; break;
                case Entry_walk::kMissing: break;
            }
        }
        EXPECT_EQ(past, 0) << near << " near, " << link << " through a link, " << swapped.swaps.load() << " swaps";
        EXPECT_GT(near, 0);
        EXPECT_GT(swapped.swaps.load(), 0);
    }
}

// The window's looks in a folder it walked (a preview's file, a folder's
// description and companions, a cover picture, a chosen language file):
// raced by the swap, each answers the near entry or nothing, never what lies
// past the link.
TEST(Folder_walked_no_follow, Raced_by_a_folder_swapped_for_a_link_each_look_stays_in_the_walked_folder) {
    for (const Walk_way& way : kWalk_ways) {
        SCOPED_TRACE(way.name);
        Temp_dir d;
        Fault_plan_scope plan(Plan_for(way, d.Path()));
        Swapped_folder swapped(d);
        long near = 0, refused = 0, past = 0;
        for (int i = 0; i < 100000; ++i) {
            const bool entry = i % 2 == 0;
            const Walked_fd walked = entry ? Walked_fd(Open_no_follow(d / "a/x", O_PATH)) : Folder_walked_no_follow(d / "a");
            if (!walked.Ok()) {
                ++refused;
                continue;
            }
            struct stat st {};
            if (fstatat(walked.Fd(), entry ? "" : "x", &st, AT_SYMLINK_NOFOLLOW | (entry ? AT_EMPTY_PATH : 0)) != 0)
                continue;
            const File_info_rec info = File_info_at_no_follow(walked.Fd(), entry ? "" : "x");
            (st.st_ino == swapped.far_ino ? past : near)++;
            EXPECT_EQ(info.size, 4.0) << "the look and the walk saw the same entry";
        }
        EXPECT_EQ(past, 0) << near << " near, " << refused << " refused, " << swapped.swaps.load() << " swaps";
        EXPECT_GT(near, 0);
        EXPECT_GT(refused, 0) << "the swap never met the walk";
    }
}

// Each act lands in the folder the walk opened: a folder made, a file made,
// a file stamped and a file read, never in or from the folder past the link.
TEST(Open_no_follow, Raced_by_a_folder_swapped_for_a_link_each_act_lands_relative_to_the_walk) {
    for (const Walk_way& way : kWalk_ways) {
        SCOPED_TRACE(way.name);
        Temp_dir d;
        Fault_plan_scope plan(Plan_for(way, d.Path()));
        Swapped_folder swapped(d);
        int made = 0, read_far = 0;
        for (int i = 0; i < 4000; ++i) {
            const std::string name = std::to_string(i);
            made += Create_new_entry_no_follow(d / ("a/d" + name), true).Ok();
            made += Create_new_entry_no_follow(d / ("a/f" + name), false).Ok();
            (void)File_set_used_time_no_follow(Str(d / "a/x"), Date_time_now());
            const int fd = Open_no_follow(d / "a/x", O_RDONLY);
            if (fd >= 0) {
                char c = 0;
                read_far += read(fd, &c, 1) == 1 && c == 'f';
                close(fd);
            }
        }
        EXPECT_GT(made, 0);
        EXPECT_EQ(read_far, 0);
        std::vector<std::string> past;
        for (const auto& e : std::filesystem::directory_iterator(d / "far")) past.push_back(e.path().filename());
        EXPECT_EQ(past, std::vector<std::string>{"x"}) << "made past the link";
        EXPECT_LT(getxattr((d / "far/x").c_str(), "user.kestrel.used", nullptr, 0), 0) << "stamped past the link";
    }
}

// A link at the end is opened itself with O_PATH and refused otherwise;
// a link or a file on the way refuses the walk; "/" and trailing slashes walk.
TEST(Open_no_follow, Links_on_the_way_and_at_the_end) {
    for (const Walk_way& way : {kWalk_ways[0], kWalk_ways[1], kSandboxed}) {
        SCOPED_TRACE(way.name);
        Temp_dir d;
        Fault_plan_scope plan(Plan_for(way, d.Path()));
        std::filesystem::create_directories(d / "dir/sub");
        d.Write("file", "f");
        std::filesystem::create_directory_symlink(d / "dir", d / "linked");
        const struct {
            std::string path;
            int flags;
            int err;  // 0: opened
            mode_t kind;
        } cases[] = {
            {d / "dir/sub/", O_PATH, 0, S_IFDIR},
            {"/", O_PATH, 0, S_IFDIR},
            {d / "linked", O_PATH, 0, S_IFLNK},
            {d / "linked", O_RDONLY, ELOOP, 0},
            {d / "linked/sub", O_PATH, ELOOP, 0},
            {d / "file/sub", O_PATH, ENOTDIR, 0},
            {d / "missing/sub", O_PATH, ENOENT, 0},
            {"relative", O_PATH, ENOENT, 0},
        };
        for (const auto& c : cases) {
            errno = 0;
            const int fd = Open_no_follow(c.path, c.flags);
            EXPECT_EQ(fd < 0 ? errno : 0, c.err) << c.path;
            if (fd < 0) continue;
            struct stat st {};
            EXPECT_EQ(fstat(fd, &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, c.kind) << c.path;
            close(fd);
        }
        const Os_status through_link = Create_new_entry_no_follow(d / "linked/new", true);
        ASSERT_FALSE(through_link.Ok());
        EXPECT_EQ(through_link.Error().code, ELOOP);
        EXPECT_FALSE(std::filesystem::exists(d / "dir/new"));
    }
}

}  // namespace
