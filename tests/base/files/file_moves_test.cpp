// Copies and deletes that must never lose data: a tmpfs mounted inside a
// folder, failures through the system-call seam, a process ended part-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/system/os_calls.h"
#include "runtime/exceptions.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"

namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

mode_t Mode(const std::string& p) {
    struct stat st {};
    lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Every file below a folder (relative path -> bytes); links as "-> target".
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(root, ec);
    if (!fs::exists(st)) return out;
    // A file is its own snapshot: a folder iterator would see nothing in it.
    if (fs::is_symlink(st)) return {{"", "-> " + fs::read_symlink(root).string()}};
    if (fs::is_regular_file(st)) return {{"", Read_file(root)}};
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = it->path().string().substr(root.size());
        if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file()) out[rel] = Read_file(it->path().string());
        else if (it->is_directory()) out[rel + "/"] = "";
    }
    return out;
}

// A folder on a tmpfs of its own inside a Temp_dir: moves between it and the
// Temp_dir cross devices.
struct Two_devices {
    Temp_dir t;
    Scoped_mount other = Scoped_mount::Tmpfs(t / "other");
    std::string Other() const { return t / "other"; }
};

void Make_tree(const std::string& root) {
    fs::create_directories(root + "/sub/deeper");
    std::ofstream(root + "/a") << "alpha";
    std::ofstream(root + "/sub/b") << std::string(300000, 'b');
    std::ofstream(root + "/sub/deeper/c");
    fs::create_symlink("../a", root + "/sub/link");
}

bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

TEST(File_moves, Delete_leaves_a_file_system_mounted_below_whole) {
    Two_devices d;
    if (!d.other.Ok()) GTEST_SKIP() << d.other.Why();
    Temp_dir& t = d.t;
    t.Write("item/keep", "k");
    Scoped_mount inner = Scoped_mount::Tmpfs(t / "item/mnt");
    ASSERT_TRUE(inner.Ok()) << inner.Why();
    t.Write("item/mnt/inside", "on another file system");

    // A delete removes what it may and reports the mount, whose content stays.
    DynAStr items;
    items.Append(Str(t / "item"));
    const Path_failures failed = Delete_via_shell(items);
    ASSERT_EQ(failed.Count(), 1);
    EXPECT_TRUE(Contains(failed[0].message.Text(), "mnt")) << failed[0].message.Text();
    EXPECT_FALSE(Exists(t / "item/keep"));
    EXPECT_EQ(Read_file(t / "item/mnt/inside"), "on another file system");

    // The mount point itself, given as the item: refused before anything goes.
    items.Clear();
    items.Append(Str(t / "item/mnt"));
    EXPECT_EQ(Delete_via_shell(items).Count(), 1);
    EXPECT_EQ(Read_file(t / "item/mnt/inside"), "on another file system");
}

TEST(File_moves, A_failed_copy_over_a_file_leaves_the_old_file_whole) {
    Temp_dir t;
    t.Write("src", std::string(200000, 'n'));
    t.Write("dst", "old content");
    chmod((t / "dst").c_str(), 0640);
    for (kx_os::Call kind : {kx_os::Call::Copy_range, kx_os::Call::Fsync, kx_os::Call::Rename}) {
        Fault_plan_scope plan({{kind, 1, ENOSPC}});
        EXPECT_THROW(File_copy(Str(t / "src"), Str(t / "dst")), File_io_error) << kx_os::Call_name(kind);
        EXPECT_EQ(Read_file(t / "dst"), "old content");
    }
    EXPECT_EQ(Snapshot(t.Path()).size(), 2u);  // no copy left beside it
    File_copy(Str(t / "src"), Str(t / "dst"));
    EXPECT_EQ(Read_file(t / "dst"), std::string(200000, 'n'));
    EXPECT_EQ(Mode(t / "dst"), 0640u);  // the old target's mode stays
}

// ---- Nothing lost: each operation with the Nth call of a kind failing, or
// the process ended there. Every byte of every source file stays in the
// source or is in a complete target, and every reported success is true.

enum class Op { Copy_file, Copy_new_file, Delete };

const char* Op_name(Op op) {
    switch (op) {
        case Op::Copy_file: return "copy file";
        case Op::Copy_new_file: return "copy to a new name";
        case Op::Delete: return "delete";
    }
    return "?";
}

struct Scene {
    std::string src, dst;
    std::map<std::string, std::string> src_before, dst_before;
};

Scene Set_up(Op op, Two_devices& d, int round) {
    Scene s;
    const std::string tag = std::to_string(round);
    switch (op) {
        case Op::Delete:
            s.src = d.Other() + "/tree" + tag;
            s.dst = d.t / ("moved" + tag);
            Make_tree(s.src);
            break;
        case Op::Copy_file:
            s.src = d.Other() + "/file" + tag;
            s.dst = d.t / ("file" + tag);
            std::ofstream(s.src) << std::string(150000, 'f');
            std::ofstream(s.dst) << "old target";
            break;
        case Op::Copy_new_file:
            s.src = d.Other() + "/file" + tag;
            s.dst = d.t / ("file" + tag);
            std::ofstream(s.src) << std::string(150000, 'f');
            break;
    }
    s.src_before = Snapshot(s.src);
    s.dst_before = Snapshot(s.dst);
    return s;
}

// Runs the operation; answers whether it reported success.
bool Run_op(Op op, const Scene& s) {
    switch (op) {
        case Op::Copy_file:
        case Op::Copy_new_file:
            try {
                File_copy(Str(s.src), Str(s.dst));
                return true;
            } catch (const File_io_error&) {
                return false;
            }
        case Op::Delete: {
            DynAStr items;
            items.Append(Str(s.src));
            return Delete_via_shell(items).Count() == 0;
        }
    }
    return false;
}

// "" when nothing is lost, else what was.
std::string Check(Op op, const Scene& s, bool reported_ok, bool ended) {
    const auto src = Snapshot(s.src), dst = Snapshot(s.dst);
    const bool dst_complete = dst == s.src_before;
    switch (op) {
        case Op::Copy_file:
            if (src != s.src_before) return "source damaged";
            if (reported_ok && !dst_complete) return "success reported, copy not done";
            if (!dst_complete && dst != s.dst_before) return "target neither old nor new";
            return "";
        case Op::Copy_new_file: {
            if (src != s.src_before) return "source damaged";
            if (reported_ok && !dst_complete) return "success reported, copy not done";
            if (reported_ok || dst.empty()) return "";
            // Nothing was there to lose: a reported failure leaves no copy; a
            // process ended part-way may leave a short one, never other bytes.
            if (!ended) return "a failed copy left a file";
            const std::string& part = dst.begin()->second;
            if (dst.size() != 1 || s.src_before.at("").compare(0, part.size(), part) != 0) return "copy holds other bytes";
            return "";
        }
        case Op::Delete:
            if (reported_ok && !src.empty()) return "success reported, items left";
            (void)ended;
            return "";
    }
    return "?";
}

TEST(File_moves, Nothing_is_lost_when_a_call_fails_or_the_process_ends_part_way) {
    Two_devices d;
    if (!d.other.Ok()) GTEST_SKIP() << d.other.Why();
    using kx_os::Call;
    const Call kinds[] = {Call::Write, Call::Copy_range, Call::Fsync, Call::Rename, Call::Unlink, Call::Rmdir,
                          Call::Mkdir, Call::Open};
    int round = 0, failures_seen = 0;
    for (Op op : {Op::Copy_file, Op::Copy_new_file, Op::Delete}) {
        for (Call kind : kinds) {
            // How many calls of this kind the operation makes when nothing fails.
            long calls = 0;
            {
                Scene s = Set_up(op, d, ++round);
                Fault_plan_scope count({{kind, 1 << 30, EIO}});
                Run_op(op, s);
                calls = kx_os::Calls_counted(kind);
            }
            for (long nth = 1; nth <= std::min(calls, 8L); ++nth) {
                for (int err : {EIO, ENOSPC, EACCES}) {
                    Scene s = Set_up(op, d, ++round);
                    bool ok;
                    {
                        Fault_plan_scope plan({{kind, static_cast<int>(nth), err}});
                        ok = Run_op(op, s);
                    }
                    failures_seen += !ok;
                    EXPECT_EQ(Check(op, s, ok, false), "")
                        << Op_name(op) << ", " << kx_os::Call_name(kind) << " #" << nth << " failing with " << err;
                }
                Scene s = Set_up(op, d, ++round);
                const int code = Run_in_child([&] {
                    kx_os::Fault_plan_set({{kind, static_cast<int>(nth), 0, kx_os::Fault::Exit}});
                    Run_op(op, s);
                });
                EXPECT_EQ(code, 86) << Op_name(op) << ", ended at " << kx_os::Call_name(kind) << " #" << nth;
                EXPECT_EQ(Check(op, s, false, true), "")
                    << Op_name(op) << ", ended at " << kx_os::Call_name(kind) << " #" << nth;
            }
        }
    }
    EXPECT_GT(failures_seen, 50);  // the plan did reach the operations
}

}  // namespace
