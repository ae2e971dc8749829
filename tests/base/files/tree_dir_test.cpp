/*
 * Checks the folder walk and the containers its result is kept in. A test fills a temporary
 * folder, sets up a walker, runs it on a worker thread and then reads the nodes, which refer to
 * each other by index, with -1 as the parent of a start node. Expected counts, sizes and shares
 * follow from the bytes written. Further tests inject read errors, mount a file system below the
 * start and compare sorted with unsorted walks. The node containers and the colour function are
 * tested without a walk.
 */
#include "base/files/tree_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/system/os_calls.h"
#include "base/threads/global_var.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/temp_dir.h"

namespace {

using Node = St_node__C_Tree_dir;

// The fixture for tests that walk real folders. The framework builds a new object for each test,
// so every test starts with its own temporary folder.
class Tree_dir : public ::testing::Test {
protected:
    // Runs once before the first test of this suite. The container and colour tests belong to
    // other suites and do without it.
    static void SetUpTestSuite() {
        C_Thread::Class_init();
        C_Tree_dir::Class_init();
    }

    // Only prepares the walk; nothing is read until Run. Tests change further settings between the
    // two calls. Files and info are switched on here, so a test of folders alone must switch
    // List_files off.
    Ref<C_Tree_dir> Walker(const std::string& path, int64_t depth) {
        Ref<C_Tree_dir> w = Make<C_Tree_dir>();
        w->Path = Str(path);
        w->Depth = depth;
        w->List_files = true;
        w->Collect_info = true;
        return w;
    }
    // Runs the walk on a worker thread and waits for the hand-back.
    static void Run(const Ref<C_Tree_dir>& w) {
        // Wait_all takes a list, so the single thread is wrapped in one. The ASSERT macros return
        // from the function they stand in, which is why Run is void, and a failure here ends Run
        // but not the test that called it.
        DynAObj<C_Thread> one;
        one.Append(w->Start());
        ASSERT_TRUE(C_Thread::Wait_all(one));
        ASSERT_TRUE(one[0]->Is_finished());
        ASSERT_FALSE(w.Is_null());
    }
    // Children holds indexes into Nodes, so each name takes a second look-up. The names come in
    // listing order, which a test can rely on only after asking for a sorted listing.
    static std::vector<std::string> Child_names(const Ref<C_Tree_dir>& w, int64_t parent) {
        std::vector<std::string> out;
        for (int64_t c : w->Nodes[parent].Children) out.push_back(w->Nodes[c].Name.Text());
        return out;
    }
    // Gives the node's index, or -1 when the parent has no child of that name.
    static int64_t Child(const Ref<C_Tree_dir>& w, int64_t parent, const std::string& name) {
        for (int64_t c : w->Nodes[parent].Children)
            if (w->Nodes[c].Name.Text() == name) return c;
        return -1;
    }

    Temp_dir dir;
};

TEST_F(Tree_dir, Three_files_give_counts_sizes_and_percentages) {
    dir.Write("a", "x");
    dir.Write("b", "xx");
    dir.Write("c", "xxx");
    Ref<C_Tree_dir> w = Walker(dir.Path(), 1);
    // The checks below address nodes 1 to 3 by index, so a, b and c must come in name order.
    w->Sort_listing = true;
    Run(w);
    ASSERT_EQ(w->Nodes.Count(), 4);
    const Node& start = w->Nodes[0];
    EXPECT_EQ(start.Parent, -1);
    EXPECT_EQ(start.Percent, 100.0);
    EXPECT_EQ(start.Colour, 0xffc0c0c0);
    EXPECT_EQ(start.File_count, 3);
    EXPECT_EQ(start.Entry_count, 3);
    // With no sub-folders, the files directly inside make up the whole tree: 1 + 2 + 3 = 6.
    EXPECT_EQ(start.Own_files_size, 6);
    EXPECT_EQ(start.Tree_size, 6);
    EXPECT_EQ(w->Size_total, 6);
    // Shares are of the total of 6 bytes: 1/6, 2/6 and 3/6.
    EXPECT_NEAR(w->Nodes[1].Percent, 16.67, 0.01);
    EXPECT_NEAR(w->Nodes[2].Percent, 33.33, 0.01);
    EXPECT_NEAR(w->Nodes[3].Percent, 50.0, 0.01);
    EXPECT_TRUE(w->Nodes[1].Is_file);
    EXPECT_EQ(w->Nodes[1].Colour, Tree_node_colour(0));
    EXPECT_NE(w->Finished.value, 0);
}

// a/ {x 100, y 300, loop -> .., deep/ {z 50}}, b/ (empty), top.txt 600
TEST_F(Tree_dir, Fixture_tree_with_a_link_loop_counts_each_byte_once_and_publishes) {
    dir.Write("a/x.bin", std::string(100, 'x'));
    dir.Write("a/y.bin", std::string(300, 'y'));
    dir.Write("a/deep/z", std::string(50, 'z'));
    dir.Write("top.txt", std::string(600, 't'));
    mkdir((dir / "b").c_str(), 0755);
    // The link leads back to the start folder. Following it would count the same files again, so
    // it must be taken as an entry of its own.
    ASSERT_EQ(symlink("..", (dir / "a/loop").c_str()), 0);
    Ref<C_Tree_dir> w = Walker(dir.Path(), 10);
    w->Sort_listing = true;
    w->Id = 7;
    w->Publish_interval_ms = 0;
    Run(w);
    const double total = 100 + 300 + 2 + 50 + 600;  // the link counts its own 2 bytes
    const Node& root = w->Nodes[0];
    EXPECT_EQ(root.Tree_size, total);
    EXPECT_EQ(w->Size_total, total);
    // The five files are x.bin, y.bin, z, top.txt and the link. The three folders are a, deep and
    // b; the start folder does not count itself.
    EXPECT_EQ(root.File_count, 5);
    EXPECT_EQ(root.Folder_count, 3);
    EXPECT_EQ(w->Dir_total, 3);
    EXPECT_EQ(Child_names(w, 0), (std::vector<std::string>{"a", "b", "top.txt"}));
    const int64_t a = Child(w, 0, "a");
    EXPECT_EQ(Child_names(w, a), (std::vector<std::string>{"deep", "loop", "x.bin", "y.bin"}));
    // 100 + 300 + 2 for the entries of a, plus 50 from deep below it.
    EXPECT_EQ(w->Nodes[a].Tree_size, 452);
    EXPECT_NEAR(w->Nodes[a].Percent, 100.0 * 452 / total, 1e-9);
    // An empty folder holds 0 of the 1052 bytes, yet it is given the floor of 0.1 and not 0.
    EXPECT_EQ(w->Nodes[Child(w, 0, "b")].Percent, 0.1);
    EXPECT_TRUE(w->Nodes[Child(w, a, "loop")].Is_file);
    // The walk's Id is appended to each variable's name, so walks with different Ids publish side
    // by side.
    EXPECT_EQ(C_Global_var::Get_int("Total_dirs7"), 3);
    EXPECT_EQ(C_Global_var::Get_int("Total_files7"), 5);
    // The size is published in two variables; 1052 fits in the low one, which leaves this one 0.
    EXPECT_EQ(C_Global_var::Get_int("Total_size7"), 0);
    EXPECT_EQ(C_Global_var::Get_int("Total_size_low7"), 1052);
}

// Asked for totals alone, the walk keeps only its start nodes and counts
// what the full walk counts, below each start node too.
TEST_F(Tree_dir, Totals_alone_keep_the_start_nodes_and_count_as_the_full_walk) {
    dir.Write("one/x.bin", std::string(100, 'x'));
    dir.Write("one/deep/er/z", std::string(50, 'z'));
    dir.Write("one/top.txt", std::string(600, 't'));
    dir.Write("two/w", std::string(7, 'w'));
    ASSERT_EQ(symlink("..", (dir / "one/loop").c_str()), 0);
    const auto walk = [&](bool totals_only) {
        Ref<C_Tree_dir> w = Walker(dir.Path() + "/one", 1000);
        // An extra name is looked up beside the first start folder, so this is the folder "two"
        // next to "one".
        w->Extra_names.Append("two");
        w->Totals_only = totals_only;
        w->Id = 8;
        w->Publish_interval_ms = 0;
        Run(w);
        return w;
    };
    const Ref<C_Tree_dir> full = walk(false), totals = walk(true);
    // One node for each start folder and none for what lies below them.
    ASSERT_EQ(totals->Nodes.Count(), 2);
    EXPECT_EQ(totals->Dir_total, full->Dir_total);
    EXPECT_EQ(totals->File_total, full->File_total);
    EXPECT_EQ(totals->Size_total, full->Size_total);
    EXPECT_EQ(totals->Size_total, 100 + 50 + 600 + 2 + 7);
    // In the full walk the nodes below the starts are kept as well, so the second start's index
    // has to be searched for. Node 0 is the first start, hence the search from 1.
    int64_t two = -1;  // the full walk's second start node
    for (int64_t i = 1; i < full->Nodes.Count(); ++i)
        if (full->Nodes[i].Parent == -1) two = i;
    ASSERT_GT(two, 0);
    // Pairs each start node of the totals walk with its match in the full walk: 0 with 0, and 1
    // with the index just found.
    for (const auto& [t, f] : {std::pair<int64_t, int64_t>{0, 0}, {1, two}}) {
        EXPECT_EQ(totals->Nodes[t].Name, full->Nodes[f].Name);
        EXPECT_EQ(totals->Nodes[t].Folder_count, full->Nodes[f].Folder_count) << t;
        EXPECT_EQ(totals->Nodes[t].File_count, full->Nodes[f].File_count) << t;
        EXPECT_EQ(totals->Nodes[t].Tree_size, full->Nodes[f].Tree_size) << t;
    }
    // The files are x.bin, z, top.txt, the link and w. Both walks publish under Id 8, and the
    // totals walk ran last.
    EXPECT_EQ(C_Global_var::Get_int("Total_files8"), 5);
}

TEST_F(Tree_dir, Without_files_only_folders_are_walked_and_every_child_gets_the_floor) {
    dir.Write("f1/file", "12345");
    dir.Write("f2/g/file", "1");
    dir.Write("loose", "abc");
    Ref<C_Tree_dir> w = Walker(dir.Path(), 5);
    w->List_files = false;
    Run(w);
    // The start, f1, f2 and g. The file "loose" gets no node and adds nothing to the totals.
    EXPECT_EQ(w->Nodes.Count(), 4);
    EXPECT_EQ(w->Size_total, 0);
    EXPECT_EQ(w->File_total, 0);
    EXPECT_EQ(w->Nodes[0].Entry_count, 2);
    // With a total of 0 there is no share to work out, so each child gets the floor.
    for (int64_t c : w->Nodes[0].Children) EXPECT_EQ(w->Nodes[c].Percent, 0.1);
}

TEST_F(Tree_dir, Depth_zero_makes_only_the_start_folders_entries) {
    dir.Write("sub/inner", "1234");
    dir.Write("f", "12");
    Ref<C_Tree_dir> w = Walker(dir.Path(), 0);
    Run(w);
    ASSERT_EQ(w->Nodes.Count(), 3);
    // At depth 0 the shares stay 0, without the 0.1 floor, even for f, which holds all the bytes
    // counted.
    EXPECT_EQ(w->Nodes[1].Percent, 0);
    EXPECT_EQ(w->Nodes[2].Percent, 0);
    // Only f's 2 bytes count; the 4 bytes in sub/inner lie below the depth.
    EXPECT_EQ(w->Size_total, 2);
}

TEST_F(Tree_dir, Extra_names_become_start_nodes_beside_the_first) {
    dir.Write("one/f", "1");
    dir.Write("two;x/f", "22");  // ";" is an ordinary name character
    dir.Write("three/f", "333");
    Ref<C_Tree_dir> w = Walker(dir / "one", 1);
    w->Extra_names.Append(Str("two;x"));
    w->Extra_names.Append(Str("three"));
    Run(w);
    std::vector<std::string> starts;
    for (const Node& n : w->Nodes)
        if (n.Parent == -1) {
            starts.push_back(n.Name.Text());
            // A start node is the whole of its own tree, so it has 100 percent however many starts
            // there are.
            EXPECT_EQ(n.Percent, 100.0);
        }
    EXPECT_EQ(starts, (std::vector<std::string>{"one", "two;x", "three"}));
    EXPECT_EQ(w->Size_total, 6);
}

TEST_F(Tree_dir, Sort_by_size_puts_folders_by_name_then_files_largest_first) {
    dir.Write("big", std::string(1000, 'b'));
    dir.Write("a.txt", "12");
    dir.Write("b.txt", "34");
    dir.Write("small", "1");
    dir.Write("zdir/f", "1");
    dir.Write("adir/f", "1");
    Ref<C_Tree_dir> w = Walker(dir.Path(), 0);
    w->Sort_listing = true;
    w->Sort_by_size = true;
    Run(w);
    // Folders ignore size and go by name. Among the files, 1000 bytes come first and 1 byte last;
    // b.txt and a.txt tie at 2 bytes, and a tie comes out in reverse name order.
    EXPECT_EQ(Child_names(w, 0), (std::vector<std::string>{"adir", "zdir", "big", "b.txt", "a.txt", "small"}));
}

TEST_F(Tree_dir, Names_with_blanks_keep_them_and_are_walked) {
    dir.Write(" lead/f", "12");
    dir.Write("trail /f", "345");
    dir.Write(" file ", "6789");
    Ref<C_Tree_dir> w = Walker(dir.Path(), 2);
    w->Sort_listing = true;
    Run(w);
    // Folders still come before files, although " file " would sort ahead of " lead" by name
    // alone.
    EXPECT_EQ(Child_names(w, 0), (std::vector<std::string>{" lead", "trail ", " file "}));
    EXPECT_EQ(w->Nodes[Child(w, 0, " lead")].Tree_size, 2);
    EXPECT_EQ(w->Nodes[Child(w, 0, "trail ")].Tree_size, 3);
    EXPECT_EQ(w->Nodes[0].Tree_size, 9);
}

TEST_F(Tree_dir, Copy_result_copies_settings_and_independent_nodes) {
    dir.Write("s/f", "1");
    Ref<C_Tree_dir> w = Walker(dir.Path(), 3);
    w->Id = 3;
    Run(w);
    Ref<C_Tree_dir> c = w->Copy_result();
    // The copy does not take over the walk's depth of 3; it is set to 1000, while Id and Path are
    // carried over.
    EXPECT_EQ(c->Depth, 1000);
    EXPECT_EQ(c->Id, 3);
    EXPECT_EQ(c->Path, w->Path);
    ASSERT_EQ(c->Nodes.Count(), w->Nodes.Count());
    // Changes a child index in the copy only, to show that the nodes' child lists are not shared
    // either.
    c->Nodes.At(0)->Children.Set(0, 42);
    EXPECT_NE(w->Nodes[0].Children[0], 42);
    EXPECT_NE(c->Slot(), w->Slot());
}

TEST_F(Tree_dir, A_chain_of_130_folders_is_counted_to_the_bottom) {
    std::string p = dir.Path();
    for (int i = 0; i < 130; ++i) {
        p += "/d";
        ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
    }
    dir.Write("small", "abc");
    // Write takes a path relative to the temporary folder, so the folder's own path and the slash
    // after it are cut from p. Truncate then extends the empty file to 10 MiB without writing
    // data, and the walk must count that length.
    ASSERT_EQ(truncate(dir.Write(p.substr(dir.Path().size() + 1) + "/big", "").c_str(), 10 << 20), 0);
    Ref<C_Tree_dir> w = Walker(dir.Path(), 1000);
    Run(w);
    // The start, the 130 folders and the two files.
    EXPECT_EQ(w->Nodes.Count(), 1 + 130 + 2);
    EXPECT_EQ(w->Nodes[0].Tree_size, 3 + (10 << 20));
    EXPECT_EQ(w->Nodes[0].Folder_count, 130);
    EXPECT_EQ(w->Dir_total, 130);
    EXPECT_FALSE(w->Incomplete);
    EXPECT_NE(w->Finished.value, 0);
}

TEST_F(Tree_dir, A_folder_that_cannot_be_read_marks_the_totals_incomplete) {
    dir.Write("a/f", "12");
    dir.Write("b/g", "345");
    for (kx_os::Call kind : {kx_os::Call::Open, kx_os::Call::Readdir}) {
        Ref<C_Tree_dir> w = Walker(dir.Path(), 5);
        // The start opens and reads; a sub-folder then fails.
        kx_os::Fault_plan_set({{kind, kind == kx_os::Call::Open ? 3 : 4, EACCES}});
        Run(w);
        kx_os::Fault_plan_clear();
        EXPECT_TRUE(w->Incomplete) << kx_os::Call_name(kind);
        // The files hold 2 + 3 bytes, so the total falls short by whatever was in the unread
        // folder. The walk still ends normally and sets Finished.
        EXPECT_LT(w->Size_total, 5);
        EXPECT_NE(w->Finished.value, 0);
    }
    // The same tree without a fault gives the full total, so the mark above came from the failed
    // call.
    Ref<C_Tree_dir> w = Walker(dir.Path(), 5);
    Run(w);
    EXPECT_FALSE(w->Incomplete);
    EXPECT_EQ(w->Size_total, 5);
}

TEST_F(Tree_dir, A_file_system_mounted_below_is_a_node_that_is_not_walked) {
    dir.Write("own", "1");
    // Undone when this test's body ends, which is before the fixture removes the temporary folder
    // around it.
    Scoped_mount m = Scoped_mount::Tmpfs(dir / "mnt");
    // The skip must come before the next write: without the mount, that file would land on the
    // same file system and be walked.
    if (!m.Ok()) GTEST_SKIP() << m.Why();
    dir.Write("mnt/other", "2345");
    Ref<C_Tree_dir> w = Walker(dir.Path(), 5);
    Run(w);
    EXPECT_EQ(w->Size_total, 1);
    ASSERT_GE(Child(w, 0, "mnt"), 0);
    // Leaving out a mounted file system is a choice, not a read error, so the totals count as
    // complete.
    EXPECT_FALSE(w->Incomplete);
    Ref<C_Tree_dir> all = Walker(dir.Path(), 5);
    all->Enter_mounts = true;
    Run(all);
    // Now the 4 bytes on the mount are added to the 1 byte of "own".
    EXPECT_EQ(all->Size_total, 5);
}

// Nodes are kept in blocks: indexes across a block's end reach the right
// node, out of range reads give a new node and writes are ignored, and a
// node's address holds while more are appended.
TEST(Tree_dir_nodes, Indexes_across_blocks_and_out_of_range) {
    constexpr int64_t kB = Tree_dir_nodes::kBlock;
    // Two full blocks and five nodes of a third, so both a full and a part-filled last block are
    // covered.
    constexpr int64_t kCount = 2 * kB + 5;
    Tree_dir_nodes nodes;
    const Node* first = nullptr;
    for (int64_t i = 0; i < kCount; ++i) {
        Node n;
        n.Parent = static_cast<int32_t>(i);
        n.Name = Str("n" + std::to_string(i));
        nodes.Append(std::move(n));
        // Taken while the list holds a single node; two more blocks are added before the address
        // is compared again.
        if (i == 0) first = nodes.At(0);
    }
    ASSERT_EQ(nodes.Count(), kCount);
    EXPECT_EQ(nodes.At(0), first);
    // The first and last index of each block, where an error of one in the block arithmetic would
    // show.
    for (const int64_t i : {int64_t{0}, kB - 1, kB, 2 * kB - 1, 2 * kB, kCount - 1}) {
        EXPECT_EQ(nodes[i].Parent, i);
        EXPECT_EQ(nodes[i].Name.Text(), "n" + std::to_string(i));
    }
    int64_t seen = 0;
    for (const Node& n : nodes) EXPECT_EQ(n.Parent, seen++);
    EXPECT_EQ(seen, kCount);
    // Just before the list, just past it, and far beyond. Cut to 32 bits, 1 << 40 would become 0
    // and reach a real node; the null from At rules that out, since node 0 also has Parent 0.
    for (const int64_t i : {int64_t{-1}, kCount, int64_t{1} << 40}) {
        EXPECT_EQ(nodes.At(i), nullptr);
        EXPECT_EQ(nodes[i].Parent, 0);
        Node n;
        n.Parent = 7;
        nodes.Set(i, n);
    }
    EXPECT_EQ(nodes.Count(), kCount);
    Tree_dir_nodes copy = nodes;
    // This node is in the second block, so the copy must have its own version of later blocks too.
    copy.At(kB + 1)->Parent = -5;
    EXPECT_EQ(nodes[kB + 1].Parent, kB + 1);
    Tree_dir_nodes moved = std::move(nodes);
    // The list moved from reads as empty, and the nodes are reached through the new one.
    EXPECT_EQ(nodes.Count(), 0);
    EXPECT_EQ(moved[2 * kB].Name.Text(), "n" + std::to_string(2 * kB));
    moved.Clear();
    EXPECT_EQ(moved.Count(), 0);
    EXPECT_EQ(copy[kB + 1].Parent, -5);
}

TEST(Tree_node_colour, Table_and_negative_remainders) {
    EXPECT_EQ(Tree_node_colour(0), 0xff0000ff);
    EXPECT_EQ(Tree_node_colour(9), 0xff3399ff);
    EXPECT_EQ(Tree_node_colour(7), 0xff008000);
    // In C++ the remainder of a negative number is not positive, so it cannot be used as a table
    // index as it stands. Such a number gives 0.
    EXPECT_EQ(Tree_node_colour(-3), 0);
}

// Unsorted listings take a quicker path than sorted ones: both must give the
// same nodes, counts, sizes and shares (only the order, and so the colours, differ).
TEST_F(Tree_dir, Unsorted_walk_gives_the_nodes_a_sorted_walk_gives) {
    dir.Write("top.txt", "12345");
    dir.Write("a/one", "x");
    dir.Write("a/two", "xyz");
    dir.Write("a/deep/er/f", std::string(100, 'q'));
    dir.Write("b/z", "");
    ASSERT_EQ(::mkdir((dir / "empty").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("a", (dir / "link").c_str()), 0);
    // Each node by its path: what it says of itself and of what is below it.
    auto describe = [](const Ref<C_Tree_dir>& w) {
        std::map<std::string, std::string> out;
        for (int64_t i = 0; i < w->Nodes.Count(); ++i) {
            std::string path;
            // Climbs from the node to its start, whose Parent of -1 ends the loop, putting each
            // name in front.
            for (int64_t j = i; j >= 0; j = w->Nodes[j].Parent) path = w->Nodes[j].Name.Text() + "/" + path;
            const Node& n = w->Nodes[i];
            out[path] = std::to_string(n.Is_file) + " " + std::to_string(n.Tree_size) + " " +
                        std::to_string(n.Own_files_size) + " " + std::to_string(n.Folder_count) + " " +
                        std::to_string(n.File_count) + " " + std::to_string(n.Entry_count) + " " +
                        std::to_string(n.Percent) + " " + std::to_string(n.Modified.value) + " " +
                        std::to_string(n.Children.Count());
        }
        // Node paths all end in "/", so this key cannot clash with one of them.
        out["totals"] = std::to_string(w->Dir_total) + " " + std::to_string(w->File_total) + " " +
                        std::to_string(w->Size_total) + " " + std::to_string(w->Incomplete);
        return out;
    };
    for (const bool files : {false, true})
        for (const bool info : {false, true})
            for (const int64_t depth : {0, 1, 2, 1000}) {
                std::map<std::string, std::string> seen[2];
                for (const bool sorted : {false, true}) {
                    Ref<C_Tree_dir> w = Walker(dir.Path(), depth);
                    w->List_files = files;
                    w->Collect_info = info;
                    w->Sort_listing = sorted;
                    Run(w);
                    // The flag is the index: 0 for the unsorted walk, 1 for the sorted one.
                    seen[sorted] = describe(w);
                }
                EXPECT_EQ(seen[0], seen[1]) << files << info << depth;
                // The start node and the totals make two entries. More than two shows that the
                // walk found something, so two empty results cannot pass as equal.
                EXPECT_GT(seen[0].size(), 2u);
            }
}

TEST(Tree_node_children, Copies_are_independent_and_an_empty_list_reads_as_empty) {
    Tree_node_children empty;
    Tree_node_children copy_of_empty = empty;
    EXPECT_EQ(copy_of_empty.Count(), 0);
    // Reading past the end gives 0, which is also a possible index, so Count has to tell the two
    // apart.
    EXPECT_EQ(empty.Get(0), 0);
    EXPECT_EQ(empty.begin(), empty.end());
    Tree_node_children list;
    list.Append(3);
    list.Append(5);
    Tree_node_children copy = list;
    copy.Set(0, 9);
    // Assigning an empty list drops the old entries, while the copy made earlier keeps its 9 and
    // 5.
    list = copy_of_empty;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(std::vector<int64_t>(copy.begin(), copy.end()), (std::vector<int64_t>{9, 5}));
    list = copy;
    // Assignment copies as construction does: the 5 in list stays when the copy's entry becomes 7.
    copy.Set(1, 7);
    EXPECT_EQ(list[1], 5);
    EXPECT_EQ(list[2], 0);
    list.Set(2, 1);  // out of range: ignored
    EXPECT_EQ(list.Count(), 2);
}

}  // namespace
