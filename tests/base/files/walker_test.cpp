/*
 * Runs Tree_walker over small real trees in temporary folders and compares its visits with what
 * was put on disk. Several tests go through Visits, which calls Next until it answers false and
 * turns each entry into a line of kind and relative path; others step the walker by hand because
 * they need Skip, Listing, the depth or the error itself. Failures come from a fault plan that
 * makes a chosen system call fail, or from real permissions met by an unprivileged child. The last
 * test also checks that C_Tree_dir reports incomplete totals for the same tree.
 */
#include "base/files/walker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/system/os_calls.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"

namespace {

using kx_files::Tree_walker;
using kx_files::Walk_kind;
using kx_files::Walk_options;

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// Walk_kind grows.
const char* Kind_name(Walk_kind k) {
    switch (k) {
        case Walk_kind::Folder: return "folder";
        case Walk_kind::Listing: return "listing";
        case Walk_kind::Folder_done: return "done";
        case Walk_kind::Other: return "other";
        case Walk_kind::Mount_point: return "mount";
        case Walk_kind::Error: return "error";
    }
    return "?";
}

// Every visit as "kind path-below-start", in order.
std::vector<std::string> Visits(const std::string& start, Walk_options o = {}) {
    std::vector<std::string> out;
    Tree_walker w(start, o);
    while (w.Next()) {
        // The start is cut off by length and the slash after it stays: with start "/t/a", the path
        // "/t/a/b/up" becomes "/b/up", and the start itself becomes empty and is shown as ".". The
        // min keeps substr from throwing if a path is shorter than the start.
        std::string rel = w.Path().substr(std::min(w.Path().size(), start.size()));
        out.push_back(std::string(Kind_name(w.Entry().kind)) + " " + (rel.empty() ? "." : rel));
    }
    return out;
}

TEST(Walker, Visits_folders_before_and_after_their_entries_and_never_follows_links) {
    Temp_dir t;
    t.Write("a/f", "x");
    mkdir((t / "a/b").c_str(), 0755);
    symlink("..", (t / "a/b/up").c_str());       // a loop, were it followed
    symlink("loop", (t / "a/loop").c_str());     // a link to itself
    const std::vector<std::string> v = Visits(t / "a");
    // Two folders entered, a and b, give two visits each; f, loop and up give one each: seven.
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(v.front(), "folder .");
    EXPECT_EQ(v.back(), "done .");
    // Entries come in the folder's own order; the sub-folder's visits nest.
    auto at = [&](const std::string& s) { return std::find(v.begin(), v.end(), s) - v.begin(); };
    EXPECT_LT(at("folder /b"), at("other /b/up"));
    EXPECT_LT(at("other /b/up"), at("done /b"));
    // at() answers v.size() for a line that is not there, so these two checks test presence only.
    // The place of f and loop among their siblings depends on the file system.
    EXPECT_LT(at("other /f"), static_cast<long>(v.size()));
    EXPECT_LT(at("other /loop"), static_cast<long>(v.size()));

    // A start that is a file, a link or missing.
    EXPECT_EQ(Visits(t / "a/f"), std::vector<std::string>{"other ."});
    EXPECT_EQ(Visits(t / "a/b/up"), std::vector<std::string>{"other ."});
    Walk_options follow;
    follow.follow_start = true;
    // At this limit b is reported but not entered, so it has no "done" of its own.
    follow.max_depth = 1;
    EXPECT_EQ(Visits(t / "a/b/up", follow).size(), 5u);  // the folder "a": itself, its 3 entries, done
    EXPECT_EQ(Visits(t / "missing"), std::vector<std::string>{"error ."});
}

TEST(Walker, Skip_and_depth_limit_leave_folders_unentered) {
    Temp_dir t;
    t.Write("s/in/deep/f", "x");
    Walk_options o;
    o.max_depth = 1;
    // The folder at the limit is still reported, but without a Folder_done, because it was not
    // entered.
    EXPECT_EQ(Visits(t / "s", o), (std::vector<std::string>{"folder .", "folder /in", "done ."}));

    Tree_walker w(t / "s");
    std::vector<std::string> seen;
    while (w.Next()) {
        seen.push_back(w.Path());
        // Skip concerns the entry just returned, so it has to come before the following Next. The
        // skipped folder gets no Folder_done; the third path below is the Folder_done of s.
        if (w.Entry().kind == Walk_kind::Folder && w.Entry().depth == 1) w.Skip();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{t / "s", t / "s/in", t / "s"}));
}

// A chain of folders whose path is far longer than PATH_MAX, walked with few
// descriptors so that folders are read ahead, closed and found again via "..".
TEST(Walker, A_chain_deeper_than_path_max_is_walked_whole) {
    Temp_dir t;
    const std::string name(200, 'n');
    // With a PATH_MAX of 4096 this is 20 + 10 = 30 levels of 201 bytes each, about 6000 bytes of
    // path.
    const int levels = PATH_MAX / 200 + 10;
    // Each level is made relative to the descriptor of the one above, because a full path would be
    // refused with ENAMETOOLONG once it passes PATH_MAX.
    int fd = open(t.Path().c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        const int sib = openat(fd, ("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
        close(sib);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    close(fd);
    // The start and the chain nest 31 folders. 2 and 5 are far too few to keep them all open; 48
    // is enough, so both ways of walking must give the same counts.
    for (int open_folders : {2, 5, 48}) {
        Walk_options o;
        o.open_folders = open_folders;
        Tree_walker w(t.Path(), o);
        int folders = 0, done = 0, files = 0, deepest = 0;
        while (w.Next()) {
            const auto& e = w.Entry();
            ASSERT_NE(e.kind, Walk_kind::Error) << e.error.Text();
            folders += e.kind == Walk_kind::Folder;
            done += e.kind == Walk_kind::Folder_done;
            files += e.kind == Walk_kind::Other;
            deepest = std::max(deepest, e.depth);
        }
        // The start counts as a folder too, hence the one more than levels. It has depth 0, so the
        // innermost folder has depth levels.
        EXPECT_EQ(folders, levels + 1) << open_folders;
        EXPECT_EQ(done, levels + 1);
        EXPECT_EQ(files, levels);
        EXPECT_EQ(deepest, levels);
    }
    std::string deep = t.Path();
    for (int i = 0; i < levels; ++i) deep += "/" + name;
    EXPECT_GT(deep.size(), static_cast<size_t>(PATH_MAX));
}

TEST(Walker, A_folder_read_error_is_an_error_never_the_end_of_the_folder) {
    Temp_dir t;
    t.Write("r/sub/f", "x");
    t.Write("r/g", "x");
    {
        // The second read of a folder fails: the walk says so, then closes the folder.
        kx_os::Fault read_fails{kx_os::Call::Readdir, 2, EIO};
        read_fails.in_path = t / "r";  // another thread's folder reads can't take its turn
        Fault_plan_scope plan({read_fails});
        const std::vector<std::string> v = Visits(t / "r");
        // What was listed before the failing read depends on the folder's own order, so only the
        // error and the closing visit are fixed here.
        ASSERT_GE(v.size(), 3u);
        EXPECT_NE(std::find(v.begin(), v.end(), "error ."), v.end()) << ::testing::PrintToString(v);
        EXPECT_EQ(v.back(), "done .");
    }
    {
        // A folder that can't be opened: an error, then its Folder_done.
        Fault_plan_scope plan({{kx_os::Call::Open, 1, EACCES}});
        Tree_walker w(t / "r");
        std::vector<Walk_kind> kinds;
        while (w.Next()) kinds.push_back(w.Entry().kind);
        // Folder is reported before the walker tries to open it, and Folder_done follows even so.
        // A caller that pushes on one and pops on the other stays balanced.
        EXPECT_EQ(kinds, (std::vector<Walk_kind>{Walk_kind::Folder, Walk_kind::Error, Walk_kind::Folder_done}));
        EXPECT_TRUE(w.Had_error());
    }
}

TEST(Walker, Listing_mode_shows_a_folder_whole_and_enters_in_the_callers_order) {
    Temp_dir t;
    t.Write("l/b/x", "1");
    t.Write("l/a/y", "22");
    t.Write("l/f", "333");
    Walk_options o;
    o.listing = true;
    Tree_walker w(t / "l", o);
    std::vector<std::string> order;
    while (w.Next()) {
        if (w.Entry().kind == Walk_kind::Listing && w.Entry().depth == 0) {
            // The list is taken by reference and sorted in place: the walker enters the
            // sub-folders in the order it finds here at the next call of Next.
            auto& l = w.Listing();
            ASSERT_EQ(l.size(), 3u);
            std::sort(l.begin(), l.end(), [](auto& x, auto& y) { return x.name > y.name; });  // f, b, a
            EXPECT_EQ(l[0].kind, Walk_kind::Other);
            // The size of "333" is already in the listing, so a caller can sort by size without a
            // stat of its own.
            EXPECT_EQ(l[0].st.stx_size, 3u);
        }
        if (w.Entry().kind == Walk_kind::Folder) order.push_back(w.Entry().name);
    }
    // The start carries its full path as its name, the entries below it their bare names. f is
    // missing because it is no folder.
    EXPECT_EQ(order, (std::vector<std::string>{t / "l", "b", "a"}));
}

TEST(Walker, A_file_system_mounted_below_is_an_entry_of_its_own) {
    Temp_dir t;
    t.Write("m/keep", "x");
    t.Write("elsewhere/g", "x");
    Scoped_mount tmpfs = Scoped_mount::Tmpfs(t / "m/tmp");
    if (!tmpfs.Ok()) GTEST_SKIP() << tmpfs.Why();
    // A bind mount from the same file system has the same device number as its surroundings, so
    // comparing st_dev alone would not notice it.
    Scoped_mount bind = Scoped_mount::Bind(t / "elsewhere", t / "m/bind");  // same device
    ASSERT_TRUE(bind.Ok()) << bind.Why();
    const int fd = open((t / "m/tmp/inside").c_str(), O_WRONLY | O_CREAT, 0644);
    close(fd);

    std::vector<std::string> v = Visits(t / "m");
    std::sort(v.begin(), v.end());
    // A mount point gives one visit and no "done", and its contents (inside, g) don't appear.
    EXPECT_EQ(v, (std::vector<std::string>{"done .", "folder .", "mount /bind", "mount /tmp", "other /keep"}));

    Walk_options enter;
    enter.enter_mounts = true;
    v = Visits(t / "m", enter);
    EXPECT_NE(std::find(v.begin(), v.end(), "other /tmp/inside"), v.end());
    EXPECT_NE(std::find(v.begin(), v.end(), "other /bind/g"), v.end());
}

}  // namespace

#include "base/files/tree_dir.h"
#include "tests/common/unprivileged.h"

namespace {

// Folders an ordinary user may not read: one without the read bit (it can't
// be opened), one without the search bit (its names are listed, but can't be
// looked up). As root nothing is refused, so this runs as an unprivileged user.
TEST(Walker, Folders_an_ordinary_user_may_not_read_are_errors_and_totals_say_so) {
    C_Thread::Class_init();
    C_Tree_dir::Class_init();
    Temp_dir t;
    t.Write("r/ok/f", "12");
    t.Write("r/noread/g", "345");
    t.Write("r/nosearch/h", "6789");
    Hand_over_tree(t / "r");
    // Owned by root, the folder shows the child only its bits for others. 0711 leaves them search
    // without read, so opening it to list the names fails.
    chown((t / "r/noread").c_str(), 0, 0);
    chmod((t / "r/noread").c_str(), 0711);
    chown((t / "r/nosearch").c_str(), 0, 0);
    // This is 0644: others may read the names but not look them up. The error therefore falls on
    // h, not on the folder.
    chmod((t / "r/nosearch").c_str(), 0755 & ~0111);
    const std::string start = t / "r";
    // The child answers with text: empty when all is well, otherwise the reason for the failure.
    KX_RUN_UNPRIVILEGED([&]() -> std::string {
        Tree_walker w(start);
        std::vector<std::string> errors;
        while (w.Next())
            if (w.Entry().kind == Walk_kind::Error) {
                if (w.Entry().error.code != EACCES) return "not EACCES: " + w.Entry().error.Text();
                errors.push_back(w.Path().substr(start.size()));
            }
        std::sort(errors.begin(), errors.end());
        if (errors != std::vector<std::string>{"/noread", "/nosearch/h"})
            return "errors: " + ::testing::PrintToString(errors);

        Ref<C_Tree_dir> totals = Make<C_Tree_dir>();
        totals->Path = Str(start);
        totals->Depth = 10;
        totals->List_files = true;
        totals->Collect_info = true;
        totals->Execute();  // on this thread: the child has no other
        if (!totals->Incomplete) return "the totals did not say they are incomplete";
        // Only ok/f can be reached, with its 2 bytes; the 3 of g and the 4 of h stay out of the
        // sum.
        if (totals->Size_total != 2) return "size " + std::to_string(totals->Size_total);
        return "";
    });
}

}  // namespace
