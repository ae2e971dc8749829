// A copy or move keeps what a file is: extended attributes and ACLs go with
// the bytes, and a move never deletes a source whose attributes did not land
// without saying so first.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "fileops/copy_move.h"
#include "fileops/copy_move_rules.h"
#include "gui/screen.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/fileops/copy_window_fixture.h"

namespace {

constexpr int64_t kWorker_size = C_Copy_move::kBig_file + 1;  // copied by the worker thread

// A POSIX access ACL as the kernel stores it: the owner rw, user `uid` r,
// the group r, mask r, others nothing.
std::string Acl_blob(uint32_t uid) {
    std::string b;
    auto u32 = [&b](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
        b.append(reinterpret_cast<const char*>(&tag), 2);
        b.append(reinterpret_cast<const char*>(&perm), 2);
        u32(id);
    };
    u32(2);
    entry(0x01, 6, 0xffffffff);
    entry(0x02, 4, uid);
    entry(0x04, 4, 0xffffffff);
    entry(0x10, 4, 0xffffffff);
    entry(0x20, 0, 0xffffffff);
    return b;
}

std::string Attribute_of(const std::string& path, const char* name) {
    char buf[1024];
    const ssize_t n = lgetxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? std::string("(none)") : std::string(buf, static_cast<size_t>(n));
}

class Copy_keeps : public Copy_window_fixture {
protected:
    // A file with a user attribute and an ACL; false where this file system keeps neither.
    bool Make_file(const std::string& rel, int64_t size) {
        const std::string p = d.Write(rel, std::string(static_cast<size_t>(size), 'k'));
        const std::string acl = Acl_blob(65534);
        return setxattr(p.c_str(), "user.origin", "camera", 6, 0) == 0 &&
               setxattr(p.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    }
    std::vector<std::string> Run(const char* mode, const std::string& source, const std::string& target) {
        Run_task(mode, {source}, {target});
        std::vector<std::string> problems;
        for (const St_problem__C_Copy_move& p : w->Reported_problems) problems.push_back(p.Message.Text());
        return problems;
    }
};

// Another file system for a move: its first call, the rename of the file, says EXDEV.
kx_os::Fault Move_crosses_devices() { return {kx_os::Call::Rename, 1, EXDEV}; }

TEST_F(Copy_keeps, Attributes_and_acls_go_with_a_copy_and_a_move_to_another_file_system) {
    struct Case {
        const char* mode;
        int64_t size;
    } cases[] = {{"COPY", 5000}, {"COPY", kWorker_size}, {"MOVE", 5000}, {"MOVE", kWorker_size}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "S" + std::to_string(n) + "/f";
        const std::string target = "T" + std::to_string(n++);
        if (!Make_file(name, c.size)) GTEST_SKIP() << "no user attributes or ACLs on this file system";
        mkdir((d / target).c_str(), 0755);
        const std::string src = d / name, dst = d / (target + "/f");
        const std::string acl = Attribute_of(src, "system.posix_acl_access");
        struct stat before {};
        lstat(src.c_str(), &before);
        Fault_plan_scope plan;
        if (std::string(c.mode) == "MOVE") kx_os::Fault_plan_set({Move_crosses_devices()});
        EXPECT_EQ(Run(c.mode, name, target), std::vector<std::string>{}) << c.mode << " " << c.size;
        EXPECT_EQ(Attribute_of(dst, "user.origin"), "camera") << c.mode << " " << c.size;
        EXPECT_EQ(Attribute_of(dst, "system.posix_acl_access"), acl) << c.mode << " " << c.size;
        EXPECT_EQ(Attribute_of(dst, "user.kestrel.source"), "(none)") << "the worker's own mark stays behind";
        struct stat after {};
        lstat(dst.c_str(), &after);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(access(src.c_str(), F_OK) == 0, std::string(c.mode) == "COPY");
    }
}

// Each attribute call of the copy fails in turn (list 1; per attribute one
// read, one write): the move keeps its source and says so; nothing is placed.
TEST_F(Copy_keeps, A_move_never_deletes_a_source_whose_attributes_did_not_land_unsaid) {
    struct Case {
        int nth;
        int err;
    } cases[] = {{1, EIO}, {2, EIO}, {3, EOPNOTSUPP}, {3, ENOSPC}, {3, EPERM}, {4, EIO}, {5, EOPNOTSUPP}, {5, E2BIG}};
    int n = 0;
    for (int64_t size : {int64_t{5000}, kWorker_size}) {
        for (const Case& c : cases) {
            const std::string name = "S" + std::to_string(n) + "/f";
            const std::string target = "T" + std::to_string(n++);
            if (!Make_file(name, size)) GTEST_SKIP() << "no user attributes or ACLs on this file system";
            mkdir((d / target).c_str(), 0755);
            // The big file's worker marks its ".part" first (one call more).
            const int nth = c.nth + (size == kWorker_size ? 1 : 0);
            Fault_plan_scope plan({Move_crosses_devices(), {kx_os::Call::Xattr, nth, c.err}});
            const std::vector<std::string> problems = Run("MOVE", name, target);
            const std::string what = std::to_string(size) + " bytes, call " + std::to_string(c.nth) + " " + strerror(c.err);
            EXPECT_EQ(access((d / name).c_str(), F_OK), 0) << what;
            EXPECT_NE(access((d / (target + "/f")).c_str(), F_OK), 0) << what;
            ASSERT_EQ(problems.size(), 1u) << what;
            EXPECT_NE(problems[0].find("not kept"), std::string::npos) << problems[0];
        }
    }
}

TEST_F(Copy_keeps, A_copy_goes_on_where_the_target_refuses_attributes) {
    if (!Make_file("S/f", 5000)) GTEST_SKIP() << "no user attributes or ACLs on this file system";
    mkdir((d / "T").c_str(), 0755);
    Fault_plan_scope plan({{kx_os::Call::Xattr, 3, EOPNOTSUPP, kx_os::Fault::Fail, true}});
    EXPECT_EQ(Run("COPY", "S/f", "T"), std::vector<std::string>{});
    EXPECT_EQ(Read_file(d / "T/f"), std::string(5000, 'k'));
}

// Names of one file within the task stay one file, copied or moved to
// another file system, small or big; a file named also outside is copied.
TEST_F(Copy_keeps, Names_of_one_file_stay_one_file) {
    d.Write("A/x", "one file");
    mkdir((d / "A/sub").c_str(), 0755);
    link((d / "A/x").c_str(), (d / "A/sub/y").c_str());
    link((d / "A/x").c_str(), (d / "A/z").c_str());
    d.Write("A/big", std::string(static_cast<size_t>(kWorker_size), 'b'));
    link((d / "A/big").c_str(), (d / "A/sub/big2").c_str());
    d.Write("outside", "named outside too");
    link((d / "outside").c_str(), (d / "A/w").c_str());
    mkdir((d / "T").c_str(), 0755);
    Scoped_mount other = Scoped_mount::Tmpfs(d / "M");
    for (const char* mode : {"COPY", "MOVE"}) {
        const std::string to = std::string(mode) == "COPY" ? "T" : "M";
        if (to == "M" && !other.Ok()) GTEST_SKIP() << "the move needs another file system: " << other.Why();
        EXPECT_EQ(Run(mode, "A/", to), std::vector<std::string>{}) << mode;
        struct stat x {}, y {}, z {}, big {}, big2 {}, w {};
        ASSERT_EQ(lstat((d / (to + "/A/x")).c_str(), &x), 0) << mode;
        lstat((d / (to + "/A/sub/y")).c_str(), &y);
        lstat((d / (to + "/A/z")).c_str(), &z);
        lstat((d / (to + "/A/big")).c_str(), &big);
        lstat((d / (to + "/A/sub/big2")).c_str(), &big2);
        lstat((d / (to + "/A/w")).c_str(), &w);
        EXPECT_EQ(x.st_nlink, 3u) << mode;
        EXPECT_TRUE(x.st_ino == y.st_ino && x.st_ino == z.st_ino) << mode;
        EXPECT_EQ(big.st_nlink, 2u) << mode;
        EXPECT_EQ(big.st_ino, big2.st_ino) << mode;
        EXPECT_EQ(w.st_nlink, 1u) << mode;
        EXPECT_EQ(Read_file(d / (to + "/A/sub/y")), "one file");
    }
    EXPECT_NE(access((d / "A").c_str(), F_OK), 0) << "moved";
    EXPECT_EQ(Read_file(d / "outside"), "named outside too");
}

// A folder keeps its source's mode, attributes and times, set once its last
// entry is in (the entries' writes would change its time again).
TEST_F(Copy_keeps, Folders_keep_their_times_mode_and_attributes) {
    d.Write("A/sub/f", "f");
    d.Write("A/g", "g");
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 123456789}};
    chmod((d / "A/sub").c_str(), 0750);
    setxattr((d / "A").c_str(), "user.folder", "blue", 4, 0);
    utimensat(AT_FDCWD, (d / "A/sub").c_str(), old, 0);
    utimensat(AT_FDCWD, (d / "A").c_str(), old, 0);
    const std::string folder_attribute = Attribute_of(d / "A", "user.folder");
    mkdir((d / "T").c_str(), 0755);
    Scoped_mount other = Scoped_mount::Tmpfs(d / "M");
    for (const char* mode : {"COPY", "MOVE"}) {
        const std::string to = std::string(mode) == "COPY" ? "T" : "M";
        if (to == "M" && !other.Ok()) GTEST_SKIP() << "the move needs another file system: " << other.Why();
        EXPECT_EQ(Run(mode, "A/", to), std::vector<std::string>{}) << mode;
        for (const char* rel : {"/A", "/A/sub"}) {
            struct stat st {};
            ASSERT_EQ(lstat((d / (to + rel)).c_str(), &st), 0) << mode << rel;
            EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << mode << rel;
            EXPECT_EQ(st.st_mtim.tv_nsec, 123456789) << mode << rel;
        }
        struct stat sub {};
        lstat((d / (to + "/A/sub")).c_str(), &sub);
        EXPECT_EQ(sub.st_mode & 07777, 0750u) << mode;
        EXPECT_EQ(Attribute_of(d / (to + "/A"), "user.folder"), folder_attribute) << mode;
    }
    EXPECT_NE(access((d / "A").c_str(), F_OK), 0) << "moved";
}

// A folder whose attribute did not land keeps its (emptied) source, saying so.
TEST_F(Copy_keeps, A_moved_folder_whose_attributes_did_not_land_stays) {
    d.Write("A/f", "f");
    if (setxattr((d / "A").c_str(), "user.folder", "blue", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
    Scoped_mount other = Scoped_mount::Tmpfs(d / "M");
    if (!other.Ok()) GTEST_SKIP() << "the move needs another file system: " << other.Why();
    // The file: its list (1). The folder: its list (2), the read (3) and the write (4).
    Fault_plan_scope plan({{kx_os::Call::Xattr, 4, EOPNOTSUPP}});
    const std::vector<std::string> problems = Run("MOVE", "A/", "M");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("user.folder not kept"), std::string::npos) << problems[0];
    EXPECT_EQ(access((d / "A").c_str(), F_OK), 0);
    EXPECT_EQ(Read_file(d / "M/A/f"), "f");
}

}  // namespace
