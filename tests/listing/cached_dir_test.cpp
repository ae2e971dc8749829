#include "listing/cached_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "listing/scan_cat.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"
#include "tests/common/wait.h"

namespace {

// Mount points with ":" and "\" in their names, written as mountinfo escapes them.
const char* const kMountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 0:40 / /mnt/nfs rw,relatime shared:2 - nfs4 server:/export rw\n"
    "31 22 0:41 / /mnt/win rw - cifs //10.0.0.5/share rw\n"
    "32 22 0:42 / /home/u/remote rw - fuse.sshfs u@host: rw\n"
    "33 22 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
    "34 22 0:43 / /media/sf_shared rw - vboxsf shared rw\n"
    "35 30 8:2 / /mnt/nfs/local rw - ext4 /dev/sda2 rw\n"
    "36 22 0:44 / /mnt/a:b\\134c rw - nfs srv:/x rw\n"
    "37 22 0:45 / /mnt/with\\040space rw - cifs //1.2.3.4/s rw\n";

class Mount_fixture : public ::testing::Test {
protected:
    void SetUp() override { C_Cached_dir::Set_mountinfo_for_test(kMountinfo); }
    void TearDown() override { C_Cached_dir::Set_mountinfo_for_test(""); }
};

TEST_F(Mount_fixture, Network_paths_and_roots_follow_the_longest_mount_point) {
    struct Row {
        const char* path;
        bool network, root;
    } const rows[] = {
        {"/mnt/nfs/dir/file", true, false},
        {"/mnt/nfs", true, true},
        {"/mnt/nfs/", true, true},
        {"/mnt/nfsx/a", false, false},       // a longer name, not below the mount
        {"/mnt/nfs/local/x", false, false},  // a local mount below a network one
        {"/mnt/win/x", true, false},
        {"/home/u/remote/a", true, false},
        {"/media/cd/x", true, false},  // CD: slow, but no network root
        {"/media/cd", true, false},
        {"/media/sf_shared/x", true, false},  // a file system not known to be local (a VirtualBox share) may block
        {"/home/u", false, false},
        {"/mnt/a:b\\c/x", true, false},
        {"/mnt/a:b\\c", true, true},
        {"/mnt/with space/y", true, false},
        {"smb://10.0.0.5/", true, true},
        {"smb://10.0.0.5/share/", true, false},
        {"smb://server/", true, false},
        {"smb://1.2.3/", true, false},
        {"smb://1.2.3.4", true, false},
        {"smb://1.2.3.4444/", true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(C_Cached_dir::Is_network_path(Str(r.path)), r.network);
        EXPECT_EQ(C_Cached_dir::Is_network_root(Str(r.path)), r.root);
    }
    EXPECT_EQ(C_Cached_dir::Server_address(Str("smb://10.0.0.5/")), "10.0.0.5");
    EXPECT_EQ(C_Cached_dir::Mount_point_of(Str("/mnt/nfs/local/x")), "/mnt/nfs/local");
}

// ---- Local folders

std::set<std::string> Names_of(const C_Cached_dir& c) {
    std::set<std::string> s;
    for (int64_t p = 0; p < c.Count(); ++p) s.insert(c.Name(p).Text());
    return s;
}

// Polls until a poll ends a pass (or takes a server answer, or finds a
// watched folder unchanged since its last pass).
void Poll_until_complete(C_Cached_dir* c) {
    const auto start = std::chrono::steady_clock::now();
    while (!kx_test::Past_guard(start)) {
        c->Poll_listing();
        if (!c->Scan.Is_null() ? c->Scan->Finished || c->Scan->Resting() : c->Listing_complete()) return;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    ADD_FAILURE() << "the listing never completed";
}

Ref<C_Cached_dir> Cache_of(const std::string& path) {
    Ref<C_Cached_dir> c = Make<C_Cached_dir>();
    c->Path = Str(path + "/");
    return c;
}

class Cached_dir_local : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { C_Scan_cat::Set_reference_listing(GetParam()); }
    void TearDown() override { C_Scan_cat::Set_reference_listing(false); }
};

INSTANTIATE_TEST_SUITE_P(Reference, Cached_dir_local, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "worker_off" : "worker_on"; });

TEST_P(Cached_dir_local, Follows_the_folder_with_items_beside_their_names) {
    Temp_dir d;
    d.Write("a.txt", "12345");
    d.Write("sub/x", "");
    Ref<C_Cached_dir> c = Cache_of(d.Path());
    Poll_until_complete(c.Get());
    EXPECT_EQ(Names_of(*c), (std::set<std::string>{"a.txt", "sub/"}));
    EXPECT_EQ(c->Listing_error, "");
    d.Write("b.txt", "");
    d.Write("a.txt", "1234567");
    unlink((d / "sub/x").c_str());
    rmdir((d / "sub").c_str());
    Poll_until_complete(c.Get());
    Poll_until_complete(c.Get());
    EXPECT_EQ(Names_of(*c), (std::set<std::string>{"a.txt", "b.txt"}));
    for (int64_t i = 0; i < c->Count(); ++i)
        EXPECT_EQ(c->Item(i).size, c->Name(i) == "a.txt" ? 7 : 0) << c->Name(i).Text();
}

TEST_P(Cached_dir_local, A_relisting_drops_what_went_meanwhile) {
    Temp_dir d;
    d.Write("keep", "");
    d.Write("drop", "");
    Ref<C_Cached_dir> c = Cache_of(d.Path());
    Poll_until_complete(c.Get());
    c->Invalidate();
    unlink((d / "drop").c_str());
    Poll_until_complete(c.Get());
    EXPECT_EQ(Names_of(*c), (std::set<std::string>{"keep"}));
}

// The cache reads names and items by slot from its scanner. A relisting's
// new scanner takes the slots over: names not met again yet stay readable,
// those met again move to the new scanner's slots and free their old ones,
// so relisting again and again never grows the storage. No poll shows a
// name missing or an item carrying the scanner's pass mark.
TEST_P(Cached_dir_local, Relistings_keep_every_name_readable_and_reuse_the_slots) {
    Temp_dir d;
    for (int i = 0; i < 40; ++i) d.Write("f" + std::to_string(i), std::string(static_cast<size_t>(i), 'x'));
    Ref<C_Cached_dir> c = Cache_of(d.Path());
    Poll_until_complete(c.Get());
    const auto check_each_poll = [&](const std::set<std::string>& at_least) {
        for (const auto start = std::chrono::steady_clock::now(); !kx_test::Past_guard(start);) {
            c->Poll_listing();
            const std::set<std::string> now = Names_of(*c);
            for (const std::string& n : at_least) EXPECT_TRUE(now.count(n)) << n;
            for (int64_t p = 0; p < c->Count(); ++p) {
                EXPECT_EQ(c->Item(p).attributes & kAttr_unseen, 0) << c->Name(p).Text();
                const std::string n = c->Name(p).Text();
                if (n.size() > 1 && n[0] == 'f' && n != "f5") {
                    EXPECT_EQ(c->Item(p).size, std::stoi(n.substr(1))) << n;
                }
            }
            if (c->Scan->Finished) return;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        ADD_FAILURE() << "the listing never completed";
    };
    std::set<std::string> all;
    for (int i = 0; i < 40; ++i) all.insert("f" + std::to_string(i));
    const int64_t slots = c->Scan->Items.Count();
    for (int round = 0; round < 4; ++round) {
        c->Invalidate();
        check_each_poll(all);
        EXPECT_EQ(Names_of(*c), all);
        EXPECT_EQ(c->Scan->Items.Count(), slots);
    }
    c->Invalidate();
    unlink((d / "f3").c_str());
    d.Write("f5", std::string(7, 'x'));
    d.Write("g", "");
    all.erase("f3");
    all.erase("f5");
    check_each_poll(all);
    all.insert("f5");
    all.insert("g");
    EXPECT_EQ(Names_of(*c), all);
    EXPECT_EQ(c->Item(c->Position_of("f5")).size, 7);
    // g came before the relisting let go of f3's slot, which waits free.
    EXPECT_EQ(c->Scan->Items.Count(), slots + 1);
    EXPECT_EQ(c->Scan->Free_slots.Count(), 1);
}

TEST_P(Cached_dir_local, A_folder_that_cannot_be_listed_keeps_its_reason) {
    Temp_dir d;
    d.Write("w/a", "");
    Ref<C_Cached_dir> c = Cache_of(d / "w");
    Poll_until_complete(c.Get());
    Remove_tree(d / "w");
    Poll_until_complete(c.Get());
    EXPECT_EQ(c->Count(), 0);
    EXPECT_EQ(c->Error_code, ENOENT);
    EXPECT_EQ(c->Listing_error, Str("Error: ") + Str(std::strerror(ENOENT)));
    d.Write("w/b", "");
    Poll_until_complete(c.Get());
    Poll_until_complete(c.Get());
    EXPECT_EQ(Names_of(*c), (std::set<std::string>{"b"}));
    EXPECT_EQ(c->Listing_error, "");
}

// A reader that saw a generation learns from Changes_since exactly what to
// read again: nothing on a folder at rest, the changed and appended names
// after a rewrite and a creation, everything after a removal.
TEST_P(Cached_dir_local, The_generation_says_what_changed_since_a_reader_looked) {
    Temp_dir d;
    d.Write("a.txt", "1");
    d.Write("b.txt", "1");
    Ref<C_Cached_dir> c = Cache_of(d.Path());
    Poll_until_complete(c.Get());
    const int64_t at_rest = c->Generation();
    const int64_t count = c->Count();
    Poll_until_complete(c.Get());
    Poll_until_complete(c.Get());
    EXPECT_EQ(c->Generation(), at_rest);
    std::vector<int64_t> changed;
    EXPECT_TRUE(c->Changes_since(at_rest, changed));
    EXPECT_TRUE(changed.empty());

    d.Write("b.txt", "12345");
    d.Write("c.txt", "");
    Poll_until_complete(c.Get());
    EXPECT_GT(c->Generation(), at_rest);
    ASSERT_TRUE(c->Changes_since(at_rest, changed));
    EXPECT_EQ(changed, std::vector<int64_t>{c->Position_of("b.txt")});
    EXPECT_EQ(c->Count(), count + 1);
    EXPECT_EQ(c->Position_of("c.txt"), count);  // appended past the reader's count
    EXPECT_EQ(c->Position_of("gone"), -1);

    const int64_t before_removal = c->Generation();
    unlink((d / "a.txt").c_str());
    Poll_until_complete(c.Get());
    EXPECT_FALSE(c->Changes_since(before_removal, changed));
    EXPECT_TRUE(c->Changes_since(c->Generation(), changed));
}

// A view holds each step to the names its tick can take in; the reference
// listing keeps its own 350 turns. Once the folder is read the cache knows
// at least how many names are coming.
TEST_P(Cached_dir_local, A_step_brings_at_most_the_cap_and_the_count_is_known_ahead) {
    Temp_dir d;
    for (int i = 0; i < 60; ++i) d.Write("f" + std::to_string(i), "");
    Ref<C_Cached_dir> c = Cache_of(d.Path());
    c->Set_step_cap(7);
    c->Start_listing();
    const int64_t cap = GetParam() ? 350 : 7;
    c->Poll_listing();
    EXPECT_LE(c->Count(), cap);
    if (!GetParam()) {
        // The worker reads on between polls: once it is through, the count is known.
        kx_test::Wait_until([&] { return c->Expected_count() >= 60; });
        EXPECT_GE(c->Expected_count(), 60);  // a bound: "." and ".." are read too
        EXPECT_LT(c->Count(), 60);
    }
    kx_test::Wait_until([&] { return c->Scan->Finished; }, [&] {
        const int64_t before = c->Count();
        c->Poll_listing();
        EXPECT_LE(c->Count() - before, cap);
    });
    EXPECT_EQ(c->Count(), 60);
    EXPECT_EQ(c->Expected_count(), 60);
}

TEST(Cached_dir_network, A_folder_on_a_network_mount_is_always_read_by_a_worker) {
    Temp_dir d;
    C_Cached_dir::Set_mountinfo_for_test("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n30 22 0:40 / " + d.Path() +
                                         " rw - nfs4 srv:/x rw\n");
    C_Scan_cat::Set_reference_listing(true);  // even where local folders are read in steps
    Ref<C_Cached_dir> c = Cache_of(d.Path());
    c->Start_listing();
    C_Scan_cat::Set_reference_listing(false);
    C_Cached_dir::Set_mountinfo_for_test("");
    EXPECT_TRUE(c->Scan->Use_worker);
}

TEST(Cached_dir_unreadable, A_folder_without_read_permission_says_so) {
    Temp_dir d;
    d.Write("locked/a", "");
    chmod((d / "locked").c_str(), 0);
    Hand_over_tree(d.Path());
    const std::string locked = d / "locked";
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        Ref<C_Cached_dir> c = Cache_of(locked);
        Poll_until_complete(c.Get());
        const Str want = Str("Error: ") + Str(std::strerror(EACCES));
        if (c->Listing_error != want) return "error text: " + c->Listing_error.Text();
        return c->Count() == 0 ? "" : "names listed";
    });
}

// ---- Server roots through a stand-in smbclient

class Server_root : public ::testing::Test {
protected:
    void SetUp() override {
        old_path_ = getenv("PATH") ? getenv("PATH") : "";
        mode_ = bin_.Write("mode", "ok1");
        args_ = bin_ / "args";
        bin_.Write("smbclient",
                   "#!/bin/sh\n"
                   "echo \"$@\" > '" + args_ + "'\n"
                   "case $(cat '" + mode_ + "') in\n"
                   "ok1) printf 'Disk|docs|Documents\\nIPC|IPC$|IPC Service\\nDisk|music|\\nPrinter|lp|\\n' ;;\n"
                   "ok2) printf 'Disk|docs|Documents\\nDisk|video|\\n' ;;\n"
                   "*) echo 'do_connect: Connection to 10.0.0.5 failed (Error NT_STATUS_CONNECTION_REFUSED)' >&2; exit 1 ;;\n"
                   "esac\n");
        chmod((bin_ / "smbclient").c_str(), 0755);
        setenv("PATH", (bin_.Path() + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }
    void Set_mode(const char* m) { bin_.Write("mode", m); }

    Temp_dir bin_;
    std::string old_path_, mode_, args_;
};

// Asks the server again and polls until its answer is taken.
void Poll_server_answer(C_Cached_dir* c) {
    const int64_t before = c->Server_answers();
    c->Invalidate();  // now, not after the pause between runs
    kx_test::Wait_until([&] { return c->Server_answers() != before; }, [&] { c->Poll_listing(); });
    ASSERT_GT(c->Server_answers(), before);
}

TEST_F(Server_root, Lists_disk_shares_as_folders_and_keeps_them_when_the_server_fails) {
    Ref<C_Cached_dir> c = Make<C_Cached_dir>();
    c->Path = Str("smb://10.0.0.5/");
    Poll_server_answer(c.Get());
    ASSERT_TRUE(c->Listing_complete());
    EXPECT_EQ(Names_of(*c), (std::set<std::string>{"docs/", "music/"}));
    EXPECT_EQ(c->Item(0).attributes, kAttr_folder);
    EXPECT_EQ(Read_file(args_), "-L //10.0.0.5 -N -g\n");  // one argument each, no shell

    Set_mode("fail");
    Poll_server_answer(c.Get());
    EXPECT_EQ(Names_of(*c), (std::set<std::string>{"docs/", "music/"}));
    EXPECT_NE(c->Listing_error.Text().find("NT_STATUS_CONNECTION_REFUSED"), std::string::npos) << c->Listing_error.Text();

    Set_mode("ok2");
    Poll_server_answer(c.Get());
    EXPECT_EQ(Names_of(*c), (std::set<std::string>{"docs/", "video/"}));
    EXPECT_EQ(c->Listing_error, "");

    setenv("PATH", "/nonexistent", 1);
    Poll_server_answer(c.Get());
    EXPECT_EQ(Names_of(*c), (std::set<std::string>{"docs/", "video/"}));
    EXPECT_EQ(c->Listing_error, "Error: smbclient is not installed");
}

TEST(Server_root_output, Only_disk_shares_count) {
    const DynAStr s = C_Cached_dir::Shares_from_output(
        Str("Disk|a b|x\nIPC|IPC$|\nDisk||empty\nDisk|c\nPrinter|p|\nWorkgroup|W|M\n"));
    ASSERT_EQ(s.Count(), 2);
    EXPECT_EQ(s.Get(0), "a b/");
    EXPECT_EQ(s.Get(1), "c/");
}

}  // namespace
