#include "base/system/volumes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/system/os_calls.h"
#include "base/threads/job.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

TEST(Mountinfo, ParsesFieldsAndEscapes) {
    Volume_info v;
    ASSERT_TRUE(Mountinfo_parse_line(
        "36 35 8:17 / /media/my\\040stick rw,nosuid shared:1 master:2 - vfat /dev/sdb1 rw,uid=1000", v));
    EXPECT_EQ(v.mount_point, "/media/my stick");
    EXPECT_EQ(v.fs_type, "vfat");
    EXPECT_EQ(v.source, "/dev/sdb1");
    EXPECT_EQ(v.dev_major, 8u);
    EXPECT_EQ(v.dev_minor, 17u);
    // No optional fields, and a backslash in a name.
    ASSERT_TRUE(Mountinfo_parse_line("1 0 0:44 / /srv/a\\134b rw - nfs4 host:/export rw", v));
    EXPECT_EQ(v.mount_point, "/srv/a\\b");
    for (const char* bad : {"", "1 0 0:44 / /x rw", "1 0 0:44 / /x rw - nfs4", "1 0 bad / /x rw - ext4 /dev/a rw"})
        EXPECT_FALSE(Mountinfo_parse_line(bad, v)) << bad;
}

TEST(Mountinfo, TypesByFileSystem) {
    struct Case {
        const char* fs;
        uint8_t type;
    } cases[] = {{"nfs4", kDrive_remote},  {"cifs", kDrive_remote},  {"fuse.sshfs", kDrive_remote},
                 {"iso9660", kDrive_cdrom}, {"udf", kDrive_cdrom},    {"tmpfs", kDrive_ramdisk},
                 {"proc", kDrive_unknown},  {"cgroup2", kDrive_unknown}, {"ext4", kDrive_fixed}};
    for (const auto& c : cases) {
        Volume_info v;
        v.fs_type = c.fs;  // device 0:0 is no block device, so never removable
        EXPECT_EQ(Volume_type_of(v), c.type) << c.fs;
    }
}

// What a user stores files on: pseudo file systems, mounts inside their trees
// and covered mounts are left out; a device mounted twice shows once.
TEST(Volumes, TheListHoldsWhatAUserStoresFilesOnEachOnce) {
    Volume_fixture_set(
        "21 27 0:20 / /proc rw - proc proc rw\n"
        "22 27 0:21 / /sys rw - sysfs sysfs rw\n"
        "23 27 0:6 / /dev rw - devtmpfs devtmpfs rw\n"
        "25 23 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"
        "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "30 25 0:27 / /dev/shm rw - tmpfs tmpfs rw\n"
        "31 22 0:28 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
        "32 22 0:29 / /sys/fs/other rw - tmpfs tmpfs rw\n"
        "40 27 8:17 / /media/u/Stick rw - vfat /dev/sdb1 rw\n"
        "41 27 8:17 /photos /home/u/photos rw - vfat /dev/sdb1 rw\n"
        "42 27 0:40 / /mnt/a rw - tmpfs tmpfs rw\n"
        "43 27 0:41 / /mnt/a rw - ext4 /dev/sdc1 rw\n");
    std::vector<std::string> listed;
    for (const Volume_info& v : Volume_list()) listed.push_back(v.mount_point.Text() + " " + v.fs_type.Text());
    Volume_fixture_set("");
    EXPECT_EQ(listed, (std::vector<std::string>{"/ ext4", "/media/u/Stick vfat", "/mnt/a ext4"}));
}

TEST(Volumes, RootIsListedWithTypeAndSizes) {
    const DynAStr roots = Drive_letters();
    EXPECT_GE(roots.Index_of(Str("/")), 0);
    for (const Volume_info& v : Volume_list()) EXPECT_FALSE(Fs_is_pseudo(v.fs_type.View())) << v.mount_point.Text();

    struct statvfs st {};
    ASSERT_EQ(statvfs("/", &st), 0);
    EXPECT_EQ(Drive_total_size("/"), static_cast<double>(st.f_blocks) * st.f_frsize);
    EXPECT_GT(Drive_total_size("/"), 0.0);
    EXPECT_GE(Drive_total_size("/"), Drive_free_space("/"));
    EXPECT_FALSE(Drive_file_system("/").Empty());
    EXPECT_FALSE(Drive_volume_label("/").Empty());
    const uint8_t t = Drive_type("/");
    EXPECT_TRUE(t == kDrive_fixed || t == kDrive_removable || t == kDrive_remote || t == kDrive_ramdisk) << int(t);
}

TEST(Volumes, PathInsideAVolumeAnswersForThatVolume) {
    Temp_dir dir;
    const std::string file = dir.Write("a b/c.txt", "x");
    Volume_info v;
    ASSERT_TRUE(Volume_of_path(file, v));
    EXPECT_EQ(Drive_file_system(Str(file)), v.fs_type);
    EXPECT_EQ(Drive_total_size(Str(file)), Drive_total_size(v.mount_point));

    EXPECT_EQ(Drive_type("/no/such/path"), kDrive_no_root_dir);
    EXPECT_EQ(Drive_volume_label("/no/such/path"), "");
    EXPECT_EQ(Drive_total_size("/no/such/path"), 0.0);
    Str why;
    EXPECT_FALSE(Drive_eject("/no/such/path", &why));
    EXPECT_FALSE(why.Empty());
}

// A stand-in udisksctl, first on PATH: logs each call's first argument and
// fails "unmount" or "power-off" as asked, with a message on stderr.
class Fake_udisksctl {
public:
    Fake_udisksctl(const Temp_dir& dir, const char* failing) : log_(dir / "calls") {
        const std::string tool = dir.Write("bin/udisksctl", std::string("#!/bin/sh\n") + "echo \"$1\" >> '" + log_ +
                                                                "'\n" + "if [ \"$1\" = '" + failing + "' ]; then\n" +
                                                                "  echo \"Error $1 $4: target is busy\" >&2; exit 1\n" +
                                                                "fi\n");
        chmod(tool.c_str(), 0755);
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (dir.Path() + "/bin:" + old_path_).c_str(), 1);
    }
    ~Fake_udisksctl() { setenv("PATH", old_path_.c_str(), 1); }
    std::string Calls() const { return Read_file(log_); }

private:
    std::string log_;
    std::string old_path_;
};

TEST(DriveEject, AFailedUnmountFailsWithTheToolsReasonAndPowersNothingOff) {
    Volume_info root;
    if (!Volume_of_path("/", root) || root.source.View().substr(0, 5) != "/dev/")
        GTEST_SKIP() << "the root folder is on no block device here";
    {
        Temp_dir dir;
        Fake_udisksctl tool(dir, "unmount");
        Str why;
        EXPECT_FALSE(Drive_eject("/", &why));
        EXPECT_EQ(why, "Cannot unmount " + root.source + ": Error unmount " + root.source + ": target is busy");
        EXPECT_EQ(tool.Calls(), "unmount\n");
    }
    {
        Temp_dir dir;
        Fake_udisksctl tool(dir, "none");
        Str why;
        EXPECT_TRUE(Drive_eject("/", &why));
        EXPECT_EQ(tool.Calls(), "unmount\npower-off\n");
    }
    {
        Temp_dir dir;
        Fake_udisksctl tool(dir, "power-off");
        Str why;
        EXPECT_TRUE(Drive_eject("/", &why));  // unmounted: safe to take out
        EXPECT_NE(why.Text().find("did not power off"), std::string::npos) << why.Text();
    }
}

namespace {

// Free space is what the user may fill, not the blocks kept for root.
TEST(Volumes, FreeSpaceLeavesOutTheBlocksKeptForRoot) {
    struct statvfs st {};
    ASSERT_EQ(statvfs("/", &st), 0);
    const double reserved = (static_cast<double>(st.f_bfree) - st.f_bavail) * st.f_frsize;
    if (reserved < 1e6) GTEST_SKIP() << "the root file system keeps no blocks for root here";
    const double expected = static_cast<double>(st.f_bavail) * st.f_frsize;
    // Other programs write meanwhile: near the user's share, far from all free blocks.
    EXPECT_NEAR(Drive_free_space("/"), expected, reserved / 4);
}

}  // namespace

// Which mounts the window may touch, by the kind of mount.
TEST(Mount_table, MayBlockByFileSystem) {
    // Device numbers 0:x are no block devices, so none of these is removable.
    Volume_fixture_set(
        "1 0 0:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 0:2 / /data rw - btrfs /dev/sda2 rw\n"
        "3 1 0:3 / /tmp rw - tmpfs tmpfs rw\n"
        "4 1 0:4 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
        "5 1 0:5 / /mnt/ssh rw - fuse.sshfs me@host:/ rw\n"
        "6 1 0:6 / /net rw - autofs /etc/auto.net rw\n"
        "7 1 0:7 / /srv/nfs rw - nfs4 host:/export rw\n"
        "8 1 0:8 / /srv/smb rw - cifs //host/share rw\n"
        "9 1 0:9 / /mnt/odd rw - zonefs /dev/x rw\n"
        "10 1 0:10 / /proc rw - proc proc rw\n"
        "11 3 0:11 / /tmp/inner\\040disk rw - ext4 /dev/sdb1 rw\n");
    struct Case {
        const char* path;
        bool may_block;
        const char* mount;
    } cases[] = {
        {"/home/me/a.txt", false, "/"},
        {"/data/x", false, "/data"},
        {"/datax/y", false, "/"},  // a longer name beside the mount is not in it
        {"/tmp", false, "/tmp"},
        {"/run/user/1000/gvfs/smb-share:server=s,share=x/a", true, "/run/user/1000/gvfs"},
        {"/mnt/ssh/notes", true, "/mnt/ssh"},
        {"/net/host/x", true, "/net"},
        {"/srv/nfs", true, "/srv/nfs"},
        {"/srv/smb/a/b", true, "/srv/smb"},
        {"/mnt/odd/f", false, "/mnt/odd"},  // a device sysfs does not show counts as fixed
        {"/proc/self/status", false, "/proc"},
        {"/tmp/inner disk/f", false, "/tmp/inner disk"},
        {"smb://10.0.0.1/", true, ""},
        {"computer:", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(May_block(c.path), c.may_block) << c.path;
        EXPECT_EQ(Mount_point_of(c.path), c.mount) << c.path;
    }
    // No mount holds a path when the table has no root.
    Volume_fixture_set("1 0 0:2 / /data rw - btrfs /dev/sda2 rw\n");
    EXPECT_TRUE(May_block("/home/x"));
    Volume_fixture_set("");
}

// The table is read once and again only after the mounts change.
TEST(Mount_table, ReadAgainOnlyWhenMountsChange) {
    // Tests running beside this one mount and unmount their slow file system,
    // a real change: a look-up that met one is tried again.
    int64_t first = 0;
    bool kept = false;
    for (int attempt = 0; attempt < 50 && !kept; ++attempt) {
        first = Mount_table_generation();
        EXPECT_FALSE(May_block(Test_home()));  // the test home lies on a local disk or tmpfs
        kept = Mount_table_generation() == first;
    }
    EXPECT_TRUE(kept);
    Volume_fixture_set("1 0 0:1 / / rw - nfs4 host:/ rw\n");
    EXPECT_TRUE(May_block(Test_home()));
    EXPECT_GT(Mount_table_generation(), first);
    Volume_fixture_set("");
    EXPECT_FALSE(May_block(Test_home()));
}

// A link on a local disk into a mount that may block leads there: the path
// is the mount's, whichever way its text names it.
TEST(Mount_table, LinksLeadToTheMountTheyReach) {
    Temp_dir t;
    t.Write("nas/a.txt", "a");
    t.Write("home/dir/f", "f");
    ASSERT_EQ(symlink("../nas", (t / "home/link").c_str()), 0);
    ASSERT_EQ(symlink((t / "nas").c_str(), (t / "home/abs").c_str()), 0);
    ASSERT_EQ(symlink("link", (t / "home/chain").c_str()), 0);
    ASSERT_EQ(symlink("loop", (t / "home/loop").c_str()), 0);
    ASSERT_EQ(symlink("dir", (t / "home/local").c_str()), 0);
    t.Write("nas/disk/f", "f");
    ASSERT_EQ(symlink((t / "nas/disk/f").c_str(), (t / "home/to-disk").c_str()), 0);
    Volume_fixture_set("1 0 0:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:2 / " + (t / "nas") + " rw - nfs4 host:/ rw\n" +
                       "3 2 0:3 / " + (t / "nas/disk") + " rw - ext4 /dev/sdb1 rw\n");
    struct Case {
        const char* path;
        bool may_block;
        const char* mount;  // under the temporary folder; "" for the root
    } cases[] = {
        {"nas/a.txt", true, "nas"},       {"home/link", true, "nas"},        {"home/link/a.txt", true, "nas"},
        {"home/abs/", true, "nas"},       {"home/chain/x", true, "nas"},     {"home/dir/../link", true, "nas"},
        {"home/./link/new", true, "nas"}, {"home/dir/f", false, ""},         {"home/local/f", false, ""},
        {"home/loop/x", false, ""},       {"home/missing/x", false, ""},     {"nas/disk/f", false, "nas/disk"},
        {"home/link/disk/f", false, "nas/disk"}, {"home/to-disk", false, "nas/disk"}, {"home/link/b", true, "nas"},
    };
    // A memo answers as the walk does, asked for every path in a row.
    May_block_memo memo;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            const Str mount = *c.mount ? Str(t / c.mount) : Str("/");
            EXPECT_EQ(May_block(t / c.path), c.may_block) << c.path;
            EXPECT_EQ(Mount_point_of(t / c.path), mount) << c.path;
            EXPECT_EQ(memo.May_block(t / c.path), c.may_block) << c.path << ", memo, round " << round;
        }
    }
    Volume_fixture_set("");
}

// A memo walks each folder once: the links of one folder into another cost
// a look at the link, its reading and a look at the target each. It
// forgets what it walked when the mounts change or one is found stalled.
TEST(Mount_table, A_memo_walks_each_folder_once) {
    Temp_dir t;
    for (int i = 0; i < 10; ++i) {
        t.Write("deep/er/targets/f" + std::to_string(i), "f");
        t.Write("deep/er/links/.keep", "");
        ASSERT_EQ(symlink((t / "deep/er/targets/f" + std::to_string(i)).c_str(),
                          (t / "deep/er/links/l" + std::to_string(i)).c_str()),
                  0);
    }
    const std::string table = "1 0 0:1 / / rw - ext4 /dev/sda1 rw\n";
    Volume_fixture_set(table);
    May_block_memo memo;
    const auto looks = [&](const std::string& path, bool& blocks) {
        kx_os::Fault_plan_set({{kx_os::Call::Count, 1}});  // counts every call, fails none
        blocks = memo.May_block(path);
        const long n = kx_os::Calls_counted_here(kx_os::Call::Look);
        kx_os::Fault_plan_clear();
        return n;
    };
    bool blocks = true;
    EXPECT_GT(looks(t / "deep/er/links/l0", blocks), 6);
    EXPECT_FALSE(blocks);
    for (int i = 1; i < 10; ++i) {
        EXPECT_EQ(looks(t / "deep/er/links/l" + std::to_string(i), blocks), 3) << i;
        EXPECT_FALSE(blocks);
    }
    // The targets' folder turned into a network mount; the table read again; the root stalled.
    Volume_fixture_set(table + "2 1 0:2 / " + (t / "deep/er/targets") + " rw - nfs4 host:/ rw\n");
    EXPECT_TRUE(memo.May_block(t / "deep/er/links/l1"));
    Volume_fixture_set(table);
    EXPECT_GT(looks(t / "deep/er/links/l1", blocks), 6);
    EXPECT_FALSE(blocks);
    EXPECT_EQ(looks(t / "deep/er/links/l2", blocks), 3);
    Mount_stalled_set("/", true);
    EXPECT_TRUE(memo.May_block(t / "deep/er/links/l1"));
    Mount_stalled_set("/", false);
    EXPECT_GT(looks(t / "deep/er/links/l1", blocks), 6);
    EXPECT_FALSE(blocks);
    Volume_fixture_set("");
}

// Where the links of one folder lead, as a listing asks it of each: once the
// folder a link's text leads into is walked, a link whose last name is not a
// link again costs one look there; a name a mount that may block stands on
// is never looked at, and a link going on is walked whole. Each answer is
// what the whole walk of the link's path says.
TEST(Mount_table, A_memo_tells_where_links_lead_with_one_look_each) {
    Temp_dir t;
    for (const char* f : {"targets/f0", "targets/f1", "targets/f2", "targets/d/x", "targets/nas/disk/x", "links/.keep"})
        t.Write(f, "f");
    ASSERT_EQ(symlink("nas", (t / "targets/to-nas").c_str()), 0);
    ASSERT_EQ(symlink("f0", (t / "targets/to-f0").c_str()), 0);
    const std::string links = t / "links";
    const std::string table = "1 0 0:1 / / rw - ext4 /dev/sda1 rw\n";
    Volume_fixture_set(table + "2 1 0:2 / " + (t / "targets/nas") + " rw - nfs4 host:/ rw\n" + "3 2 0:3 / " +
                       (t / "targets/nas/disk") + " rw - ext4 /dev/sdb1 rw\n" + "4 1 0:4 / " + (t / "targets/nfs") +
                       " rw - nfs4 host:/b rw\n");
    enum Leads { Nowhere, File, Folder, Blocks };
    const struct {
        std::string text;
        Leads leads;
        long looks;  // once the folders are walked (-1: not counted)
    } cases[] = {
        {t / "targets/f0", File, 1},
        {"../targets/f1", File, 1},
        {"../targets/d", Folder, 1},
        {"../targets/gone", Nowhere, 1},
        {"../targets/nas", Blocks, 0},
        {"../targets/nas/x", Blocks, -1},     // walked whole: a local mount lies below
        {"../targets/nfs/x", Blocks, 0},
        {"../targets/to-nas", Blocks, -1},    // a link on to the mount
        {"../targets/to-f0", File, -1},       // a link on to a file
        {t / "targets/nas/disk", Folder, -1}, // a local mount inside one that may block
        {"../targets/to-nas/disk/x", File, -1},
        {"../targets/d/..", Folder, -1},
        {"../targets/f2/", Nowhere, -1},
        {"../targets/gone/f", Nowhere, -1},
        {"", Nowhere, -1},
    };
    May_block_memo memo;
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text + ", round " + std::to_string(round));
            struct stat st {};
            bool found = true;
            kx_os::Fault_plan_set({{kx_os::Call::Count, 1}});  // counts every call, fails none
            const bool blocks = memo.Link_may_block(links, c.text, st, found);
            const long looks = kx_os::Calls_counted_here(kx_os::Call::Look);
            kx_os::Fault_plan_clear();
            EXPECT_EQ(blocks, c.leads == Blocks);
            if (c.leads != Blocks) {
                EXPECT_EQ(found, c.leads != Nowhere);
                EXPECT_EQ(S_ISDIR(st.st_mode), c.leads == Folder);
            }
            if (round == 1 && c.looks >= 0) {
                EXPECT_EQ(looks, c.looks);
            }
        }
    }
    // The folders kept open are let go when the mounts change or one is stalled.
    struct stat st {};
    bool found = false;
    Volume_fixture_set(table + "2 1 0:2 / " + (t / "targets") + " rw - nfs4 host:/ rw\n");
    EXPECT_TRUE(memo.Link_may_block(links, "../targets/f1", st, found));
    Volume_fixture_set(table);
    EXPECT_FALSE(memo.Link_may_block(links, "../targets/f1", st, found));
    EXPECT_TRUE(found);
    Mount_stalled_set("/", true);
    EXPECT_TRUE(memo.Link_may_block(links, "../targets/f1", st, found));
    Mount_stalled_set("/", false);
    EXPECT_FALSE(memo.Link_may_block(links, "../targets/f1", st, found));
    Volume_fixture_set("");
}

// The folder a link's text leads into is known by that text: the same
// relative text from another folder is another folder, and a memo that let
// go of its folders (past the number it keeps open) walks them anew.
TEST(Mount_table, A_memo_tells_apart_link_folders_by_where_the_links_lie) {
    Temp_dir t;
    t.Write("a/links/.keep", "");
    t.Write("a/targets/x", "file");
    t.Write("b/links/.keep", "");
    t.Write("b/targets/x/.keep", "");  // a folder here
    for (int i = 0; i < 70; ++i) t.Write("many/d" + std::to_string(i) + "/x", "file");
    Volume_fixture_set("1 0 0:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:2 / " + (t / "nfs") + " rw - nfs4 host:/ rw\n");
    May_block_memo memo;
    const auto leads = [&](const std::string& folder, const std::string& text) {
        struct stat st {};
        bool found = false;
        if (memo.Link_may_block(folder, text, st, found)) return std::string("blocks");
        return !found ? std::string("nowhere") : S_ISDIR(st.st_mode) ? std::string("folder") : std::string("file");
    };
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(leads(t / "a/links", "../targets/x"), "file");
        EXPECT_EQ(leads(t / "b/links", "../targets/x"), "folder");
        EXPECT_EQ(leads(t / "a/links", "../targets/x"), "file");
        EXPECT_EQ(leads(t / "a/links", "../../nfs/x"), "blocks");
        EXPECT_EQ(leads(t / "a/links", "../targets/x"), "file");
    }
    for (int i = 0; i < 70; ++i) EXPECT_EQ(leads(t / "a/links", t / ("many/d" + std::to_string(i) + "/x")), "file") << i;
    EXPECT_EQ(leads(t / "a/links", t / "many/d69/x"), "file");
    EXPECT_EQ(leads(t / "a/links", t / "many/d0/x"), "file");
    EXPECT_EQ(leads(t / "a/links", t / "many/d0/gone"), "nowhere");
    EXPECT_EQ(leads(t / "b/links", "../targets/x"), "folder");
    Volume_fixture_set("");
}

namespace {
std::atomic<int64_t> g_volumes_now{0};
int64_t Volumes_clock() { return g_volumes_now.load(); }
struct Volumes_clock_scope {
    Volumes_clock_scope() { Job_clock_set(&Volumes_clock); }
    ~Volumes_clock_scope() { Job_clock_set(nullptr); }
};

// Asks until the answer is `want` (a job walks the path meanwhile), at most 20 s.
bool May_block_becomes(const std::string& path, bool want) {
    return kx_test::Wait_until([&] { return May_block(path) == want; });
}
}  // namespace

// A kept path's answer stands, by either spelling, until the mount table
// changes, the last holder lets it go, or a second later a job walks it
// again: a link on it turned into the network mount meanwhile is seen then.
TEST(Mount_table, AKeptAnswerLastsUntilTheMountsChangeOrItIsWalkedAgain) {
    Volumes_clock_scope clock;
    Temp_dir t;
    t.Write("nas/a.txt", "a");
    t.Write("dir/f", "f");
    ASSERT_EQ(symlink("dir", (t / "shown").c_str()), 0);
    const std::string table = "1 0 0:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:2 / " + (t / "nas") + " rw - nfs4 host:/ rw\n";
    Volume_fixture_set(table);
    const std::string shown = t / "shown";
    const auto relink = [&] {
        ASSERT_EQ(unlink(shown.c_str()), 0);
        ASSERT_EQ(symlink((t / "nas").c_str(), shown.c_str()), 0);
    };
    struct Case {
        const char* what;
        std::function<void()> after_keep;  // before the link is turned
        bool may_block;                    // asked after the turn
    } cases[] = {
        {"held", [] {}, false},
        {"held twice, let go once", [&] { May_block_keep(shown); May_block_let_go(shown + "/"); }, false},
        {"let go", [&] { May_block_let_go(shown); }, true},
        {"the mounts changed", [&] { Volume_fixture_set(table); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(unlink(shown.c_str()), 0);
        ASSERT_EQ(symlink("dir", shown.c_str()), 0);
        May_block_keep(shown + "/");
        EXPECT_FALSE(May_block(shown + "/"));
        relink();
        c.after_keep();
        EXPECT_EQ(May_block(shown), c.may_block);
        EXPECT_EQ(May_block(shown + "//"), c.may_block);
        EXPECT_EQ(May_block(shown + "/a.txt"), true);  // another path is asked anew
        if (std::string(c.what) != "let go") {
            // A second on, the next ask has a job walk it again; its answer comes in later.
            g_volumes_now += 1000;
            EXPECT_TRUE(May_block_becomes(shown, true));
            May_block_let_go(shown);
        }
        EXPECT_TRUE(May_block(shown));
    }
    Volume_fixture_set("");
}

// May_block's own looks go through the seam, and none is made on a mount
// that may block, nor below a local mount the job pool found stalled.
TEST(Mount_table, The_walk_looks_through_the_seam_and_only_at_local_folders) {
    Temp_dir t;
    t.Write("dir/f", "f");
    ASSERT_EQ(symlink((t / "nas").c_str(), (t / "to-nas").c_str()), 0);
    ASSERT_EQ(mkdir((t / "nas").c_str(), 0755), 0);
    Volume_fixture_set("1 0 0:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:2 / " + (t / "nas") + " rw - nfs4 host:/ rw\n");
    (void)May_block("/");  // the table is read (its devices judged) before the counts
    const auto looks = [](const std::string& path) {
        kx_os::Fault_plan_set({{kx_os::Call::Count, 1}});  // counts every call, fails none
        const bool blocks = May_block(path);
        const long n = kx_os::Calls_counted_here(kx_os::Call::Look);
        EXPECT_EQ(kx_os::Calls_counted_here(kx_os::Call::Stat), 0) << path;
        kx_os::Fault_plan_clear();
        return std::make_pair(blocks, n);
    };
    EXPECT_EQ(looks(t / "nas/a/b/c"), std::make_pair(true, 0L));
    const auto [through_link, link_looks] = looks(t / "to-nas/a/b");
    EXPECT_TRUE(through_link);
    EXPECT_GT(link_looks, 0);
    const auto [local, local_looks] = looks(t / "dir/f");
    EXPECT_FALSE(local);
    EXPECT_GT(local_looks, 0);
    // The root stalled: nothing is looked at, and everything there may block.
    Mount_stalled_set("/", true);
    EXPECT_EQ(looks(t / "dir/f"), std::make_pair(true, 0L));
    EXPECT_EQ(Blocking_mount_of_device(0, 1), "/");
    Mount_stalled_set("/", false);
    EXPECT_EQ(looks(t / "dir/f").first, false);
    // A look that fails is taken as nothing there: the text's mount holds it.
    kx_os::Fault_plan_set({{kx_os::Call::Look, 1, EIO, kx_os::Fault::Fail, true}});
    EXPECT_FALSE(May_block(t / "to-nas/a"));
    kx_os::Fault_plan_clear();
    Volume_fixture_set("");
}

// Where a path leads for a worker about to use it: by its links while they
// stay local, else by the device at its end, held against the table's mounts
// that may block.
TEST(Mount_table, A_worker_finds_the_mount_a_path_reaches) {
    Temp_dir t;
    t.Write("dir/f", "f");
    ASSERT_EQ(symlink("/mnt/nas/x", (t / "to-nas").c_str()), 0);
    Volume_fixture_set("1 0 0:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:2 / /mnt/nas rw - nfs4 host:/ rw\n"
                       "3 1 0:3 / /mnt/old rw - nfs4 host:/old rw\n4 1 0:3 / /mnt/again rw - nfs4 host:/old rw\n"
                       "5 1 0:5 / /data rw - btrfs /dev/sda2 rw\n");
    struct Case {
        std::string path;
        bool reached;
        const char* mount;
    } cases[] = {
        {t / "to-nas/a", true, "/mnt/nas"},  // by the link, without a call there
        {"/mnt/nas/a", true, "/mnt/nas"},
        {"smb://host/a", true, ""},
        {t / "dir/f", false, ""},
        {"computer:", false, ""},
        {std::string(t / "to-nas/a") + std::string(1, '\0'), false, ""},
    };
    for (const Case& c : cases) {
        Str mount("unset");
        EXPECT_EQ(Blocking_mount_reached(c.path, mount), c.reached) << c.path;
        EXPECT_EQ(mount, c.mount) << c.path;
    }
    // By device: a device mounted twice answers the later mount; a local one none.
    EXPECT_EQ(Blocking_mount_of_device(0, 2), "/mnt/nas");
    EXPECT_EQ(Blocking_mount_of_device(0, 3), "/mnt/again");
    EXPECT_EQ(Blocking_mount_of_device(0, 5), "");
    EXPECT_EQ(Blocking_mount_of_device(9, 9), "");
    Volume_fixture_set("");
    // On the system's own table the temporary folder's device is a local one.
    Str mount;
    EXPECT_FALSE(Blocking_mount_reached(t / "dir/f", mount));
    EXPECT_FALSE(Blocking_mount_reached(t / "dir/new/deeper", mount));
}

namespace {

// A sysfs tree standing for a machine's: block devices under devices/, each
// reached from dev/block/M:m and class/block/NAME by links, as the kernel
// lays them out.
class Fake_sysfs {
public:
    Fake_sysfs() { Volume_sysfs_root_set(dir_.Path()); }
    ~Fake_sysfs() { Volume_sysfs_root_set(""); }
    // A disk (removable as its flag says) with partitions; `at` is its folder under devices/.
    void Disk(const std::string& at, const std::string& numbers, bool removable, std::vector<std::string> partitions) {
        const std::string name = at.substr(at.rfind('/') + 1);
        dir_.Write("devices/" + at + "/removable", removable ? "1\n" : "0\n");
        Link(at, name, numbers);
        const size_t colon = numbers.find(':');
        const int first = std::stoi(numbers.substr(colon + 1));
        for (size_t i = 0; i < partitions.size(); ++i) {
            dir_.Write("devices/" + at + "/" + partitions[i] + "/partition", std::to_string(i + 1) + "\n");
            Link(at + "/" + partitions[i], partitions[i], numbers.substr(0, colon + 1) + std::to_string(first + 1 + int(i)));
        }
    }
    // A virtual device (dm, md, loop, nbd, zram) over the named devices.
    void Virtual(const std::string& name, const std::string& numbers, std::vector<std::string> slaves,
                 const std::string& backing_file = "") {
        const std::string at = "virtual/block/" + name;
        dir_.Write("devices/" + at + "/removable", "0\n");
        ASSERT_EQ(mkdir((dir_ / ("devices/" + at + "/slaves")).c_str(), 0755), 0);
        for (const std::string& s : slaves)
            ASSERT_EQ(symlink(Real_of(s).c_str(), (dir_ / ("devices/" + at + "/slaves/" + s)).c_str()), 0);
        if (!backing_file.empty()) dir_.Write("devices/" + at + "/loop/backing_file", backing_file + "\n");
        Link(at, name, numbers);
    }

private:
    void Link(const std::string& at, const std::string& name, const std::string& numbers) {
        for (const std::string& folder : {std::string("class/block"), std::string("dev/block")}) {
            const std::string link = dir_ / (folder + "/" + (folder == "dev/block" ? numbers : name));
            dir_.Write(folder + "/.made", "");
            ASSERT_EQ(symlink((dir_ / ("devices/" + at)).c_str(), link.c_str()), 0) << link;
        }
        real_[name] = dir_ / ("devices/" + at);
    }
    std::string Real_of(const std::string& name) { return real_[name]; }

    Temp_dir dir_;
    std::map<std::string, std::string> real_;
};

}  // namespace

// Disks are judged by what they are, whatever their file system: a fixed
// disk (also below LUKS, LVM, md or a loop file) or memory is local; a USB or
// removable disk anywhere below, a network, FUSE without a device and a
// network block device may block.
TEST(Mount_table, A_mount_may_block_by_what_backs_it) {
    Fake_sysfs sys;
    sys.Disk("pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda", "8:0", false, {"sda1", "sda2", "sda3"});
    sys.Disk("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", "8:16", false, {"sdb1", "sdb2"});
    sys.Disk("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0/block/sdc", "8:32", false, {"sdc1"});
    sys.Disk("pci0000:00/0000:00:1d.0/0000:02:00.0/mmc_host/mmc0/mmc0:0001/block/sdd", "8:48", true, {"sdd1"});
    sys.Disk("pci0000:00/0000:00:1d.0/0000:03:00.0/nvme/nvme0/nvme0n1", "259:0", false, {"nvme0n1p1", "nvme0n1p2"});
    sys.Virtual("dm-3", "254:3", {"sdb1"});       // LUKS on the USB stick
    sys.Virtual("dm-4", "254:4", {"sda2"});       // LVM on the fixed disk
    sys.Virtual("dm-5", "254:5", {"dm-3"});       // LVM inside the LUKS on the stick
    sys.Virtual("md0", "9:0", {"sda3", "sdb2"});  // a mirror with one half on USB
    sys.Virtual("loop0", "7:0", {}, "/media/stick/disk.img");
    sys.Virtual("loop1", "7:1", {}, "/home/me/disk.img");
    sys.Virtual("nbd0", "43:0", {});
    sys.Virtual("zram0", "252:0", {});
    Volume_fixture_set(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 0:40 / /home rw - zfs rpool/home rw,xattr\n"
        "3 2 0:41 / /home/me rw - ecryptfs /home/.ecryptfs/me/.Private rw,ecryptfs_sig=1\n"
        "4 1 0:42 / /srv/b rw - bcachefs /dev/nvme0n1p2 rw\n"
        "5 1 0:43 / /data rw - fuseblk /dev/sdc1 rw,user_id=0\n"
        "6 1 254:3 / /media/luks rw - ext4 /dev/mapper/luks-1 rw\n"
        "7 1 254:4 / /srv/lvm rw - xfs /dev/mapper/vg-data rw\n"
        "8 1 254:5 / /media/lvm-in-luks rw - btrfs /dev/mapper/vg2-x rw\n"
        "9 1 9:0 / /srv/raid rw - ext4 /dev/md0 rw\n"
        "10 1 8:17 / /media/stick rw - ext4 /dev/sdb1 rw\n"
        "11 1 7:0 / /mnt/img-on-stick rw - ext4 /dev/loop0 rw\n"
        "12 1 7:1 / /mnt/img-at-home rw - ext4 /dev/loop1 rw\n"
        "13 1 43:0 / /mnt/nbd rw - ext4 /dev/nbd0 rw\n"
        "14 1 252:0 / /mnt/zram rw - ext4 /dev/zram0 rw\n"
        "15 1 8:49 / /media/card rw - exfat /dev/sdd1 rw\n"
        "16 1 0:44 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "17 1 0:45 / /var/merged rw - overlay overlay rw,lowerdir=/var/l1:/srv/lvm/l2,upperdir=/var/u,workdir=/var/w\n"
        "18 1 0:46 / /mnt/ov-stick rw - overlay overlay rw,lowerdir=/var/l1,upperdir=/media/stick/u,workdir=/media/stick/w\n"
        "19 1 0:47 / /srv/nfs rw - nfs4 host:/export rw\n"
        "20 1 0:48 / /mnt/odd-net rw - somenetfs server:/share rw\n"
        "21 1 0:49 / /mnt/merged rw - fuse.mergerfs /srv/lvm:/srv/raid rw\n"
        "22 1 0:50 / /net rw - autofs /etc/auto.net rw\n"
        "23 1 0:51 / /mnt/btrfs-usb rw - btrfs /dev/sdb2 rw\n");
    struct Case {
        const char* path;
        bool may_block;
        uint8_t type;
    } cases[] = {
        {"/etc/x", false, kDrive_fixed},
        {"/home/other/x", false, kDrive_fixed},  // zfs: storage of its own
        {"/home/me/x", false, kDrive_fixed},     // ecryptfs over a folder on zfs
        {"/srv/b/x", false, kDrive_fixed},       // bcachefs on NVMe
        {"/data/x", false, kDrive_fixed},        // fuseblk (NTFS) on a fixed disk
        {"/media/luks/x", true, kDrive_removable},
        {"/srv/lvm/x", false, kDrive_fixed},
        {"/media/lvm-in-luks/x", true, kDrive_removable},
        {"/srv/raid/x", true, kDrive_removable},
        {"/media/stick/x", true, kDrive_removable},
        {"/mnt/img-on-stick/x", true, kDrive_removable},
        {"/mnt/img-at-home/x", false, kDrive_fixed},
        {"/mnt/nbd/x", true, kDrive_fixed},
        {"/mnt/zram/x", false, kDrive_fixed},
        {"/media/card/x", true, kDrive_removable},
        {"/run/user/1000/x", false, kDrive_ramdisk},
        {"/var/merged/x", false, kDrive_fixed},
        {"/mnt/ov-stick/x", true, kDrive_removable},
        {"/srv/nfs/x", true, kDrive_remote},
        {"/mnt/odd-net/x", true, kDrive_remote},  // a network by its source
        {"/mnt/merged/x", true, kDrive_fixed},
        {"/net/host/x", true, kDrive_unknown},
        {"/mnt/btrfs-usb/x", true, kDrive_removable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(May_block(c.path), c.may_block) << c.path;
        EXPECT_EQ(Job_lane_of_path(c.path).serial, c.may_block) << c.path;
        EXPECT_EQ(int(Mount_type_of(c.path)), int(c.type)) << c.path;
    }
    // The LUKS volume as the Computer view lists it.
    for (const Volume_info& v : Volume_list()) {
        if (v.mount_point != "/media/luks") continue;
        EXPECT_EQ(int(Volume_type_of(v)), int(kDrive_removable));
    }
    Volume_fixture_set("");
}
