// The folder previewer: counts before and after the scan's first pass, the
// extension lines, big folders, and a slow folder that never holds a tick.
#include <chrono>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/system/os_calls.h"
#include "draw/bitmap.h"
#include "draw/canvas.h"
#include "preview/preview.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

using Scratch = class Temp_dir;

namespace {

// Scanners without a worker: each step reads up to 350 entries at once.
struct Reference_listing {
    Reference_listing() { C_Scan_cat::Set_reference_listing(true); }
    ~Reference_listing() { C_Scan_cat::Set_reference_listing(false); }
};

Ref<C_Preview_dir> Dir_previewer(const std::string& folder) {
    Ref<C_Preview_dir> p = Make<C_Preview_dir>();
    p->Path = Str(folder + "/");
    p->Start();
    return p;
}

std::vector<std::string> Paint(const Ref<C_Preview_dir>& p) {
    Ref<C_Bitmap> b = C_Bitmap::Create_sized(400, 300, 32);
    p->Paint(b->Canvas(), Rect_make(0, 0, 400, 300));
    std::vector<std::string> out;
    for (const Str& t : p->Shown_texts) out.push_back(t.Text());
    return out;
}

void Tick_until_done(const Ref<C_Preview_dir>& p) {
    for (int i = 0; i < 2000 && !p->Scan_done; ++i) p->Timer_tick();
    ASSERT_TRUE(p->Scan_done);
}

void Files(const Scratch& dir, std::initializer_list<const char*> names, const std::string& bytes = "x") {
    for (const char* n : names) dir.Write(n, bytes);
}

}  // namespace

TEST(Preview_dir, Counts_are_lower_bounds_until_the_first_pass_ends) {
    const Reference_listing reference;
    struct Case {
        const char* what;
        int folders;
        std::vector<const char*> files;
        std::vector<std::string> before, after;  // the two count lines
    } const cases[] = {
        {"3 folders, 10 files", 3,
         {"a.txt", "b.txt", "c.txt", "d.txt", "e.jpg", "f.jpg", "g.jpg", "h.png", "i.png", "noext"},
         {"Dir-s: > 2", "Files: > 9 (10 Bytes)"}, {"Dir-s: 3", "Files: 10 (10 Bytes)"}},
        {"one subfolder", 1, {}, {"Dir-s: 1 or more", "Files: ? (0 Bytes)"}, {"Dir-s: 1", "Files: 0 (0 Bytes)"}},
        {"empty", 0, {}, {"Dir-s: ?", "Files: ? (0 Bytes)"}, {"Dir-s: 0", "Files: 0 (0 Bytes)"}},
    };
    for (const Case& c : cases) {
        Scratch dir;
        for (int i = 0; i < c.folders; ++i) std::filesystem::create_directories(dir / ("sub" + std::to_string(i)));
        for (const char* f : c.files) dir.Write(f, "x");
        const Ref<C_Preview_dir> p = Dir_previewer(dir.Path());
        Tick_until_done(p);
        std::vector<std::string> t = Paint(p);
        ASSERT_GE(t.size(), 3u) << c.what;
        EXPECT_EQ(t[0], "[" + std::filesystem::path(dir.Path()).filename().string() + "]") << c.what;
        EXPECT_EQ(std::vector<std::string>(t.begin() + 1, t.begin() + 3), c.after) << c.what;
        // The same catalogue before a pass has ended reads as lower bounds.
        p->Scan_done = false;
        t = Paint(p);
        EXPECT_EQ(std::vector<std::string>(t.begin() + 1, t.begin() + 3), c.before) << c.what;
    }
}

// The counts are of the folder's own entries: 10,000 files one level down
// count as none, and the preview says so beside the counts.
TEST(Preview_dir, Files_inside_subfolders_are_not_counted_and_it_says_so) {
    const Reference_listing reference;
    Scratch dir;
    for (int i = 0; i < 10000; ++i) dir.Write("deep/f" + std::to_string(i) + ".txt", "x");
    dir.Write("top.md", "12");
    const Ref<C_Preview_dir> p = Dir_previewer(dir.Path());
    Tick_until_done(p);
    const std::vector<std::string> t = Paint(p);
    const std::vector<std::string> want = {"Dir-s: 1", "Files: 1 (2 Bytes)", "(subfolders not counted)",
                                           ".md ... 1"};
    ASSERT_GE(t.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(t.begin() + 1, t.begin() + 5), want);
    // Without subfolders the counts need no note.
    const Ref<C_Preview_dir> inner = Dir_previewer(dir / "deep");
    Tick_until_done(inner);
    const std::vector<std::string> u = Paint(inner);
    ASSERT_GE(u.size(), 4u);
    EXPECT_EQ(u[2].rfind("Files: > 999", 0), 0u) << u[2];
    EXPECT_EQ(u[3], ".txt ... 1000");
}

TEST(Preview_dir, Five_most_frequent_extensions_then_the_rest) {
    const Reference_listing reference;
    Scratch dir;
    Files(dir, {"x1.aa", "x2.bb", "x3.bb", "x4.cc", "x5.dd", "x6.ee", "x7.ff", "x8.gg", "x9"});
    const Ref<C_Preview_dir> p = Dir_previewer(dir.Path());
    Tick_until_done(p);
    const std::vector<std::string> t = Paint(p);
    const std::vector<std::string> want = {".bb ... 2", ".aa ... 1", ".cc ... 1", ".dd ... 1", ".ee ... 1",
                                           "+",         ".ff ",      ".gg ",      " "};
    EXPECT_EQ(std::vector<std::string>(t.begin() + 3, t.end()), want);
    p->Scan_done = false;
    EXPECT_EQ(Paint(p)[3], ".bb ... at least 2");
}

TEST(Preview_dir, A_big_folder_shows_lower_bounds_and_the_root_is_titled_empty) {
    const Reference_listing reference;
    Scratch dir;
    for (int i = 0; i < 1500; ++i) dir.Write("f" + std::to_string(10000 + i) + ".dat", "12345");
    const Ref<C_Preview_dir> p = Dir_previewer(dir.Path());
    Tick_until_done(p);
    const std::vector<std::string> t = Paint(p);
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t[2].rfind("Files: > 999 (> ", 0), 0u) << t[2];
    EXPECT_EQ(t[3], ".dat ... 1000");

    // The root is titled by its empty last name (its scanner is left out here).
    Ref<C_Preview_dir> root = Make<C_Preview_dir>();
    root->Path = Str("/");
    EXPECT_EQ(Paint(root).at(0), "[]");
    root->Is_network = true;  // a note alone, nothing scanned
    EXPECT_EQ(Paint(root), std::vector<std::string>{"<Network dir>"});
}

TEST(Preview_dir, A_slow_folder_never_holds_a_tick) {
    Scratch dir;
    Files(dir, {"a.txt", "b.txt"});
    const Ref<C_Preview_dir> p = Dir_previewer(dir.Path());
    // The folder's reads are held, as on a hung mount: a tick that waited
    // for one would never return.
    Call_gate gate;
    Fault_plan_scope slow({gate.Hold(kx_os::Call::Readdir, 1, true)});
    const auto tick = [&] { p->Timer_tick(); };
    ASSERT_TRUE(kx_test::Wait_until([&] { return gate.Held() > 0 || p->Scan_done; }, tick));
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_GT(gate.Held(), 0) << "the folder is read by the worker";
    EXPECT_FALSE(p->Scan_done);
    gate.Release();
    EXPECT_TRUE(kx_test::Wait_until([&] { return p->Scan_done; }, tick));
}

// An open preview rests while nothing changes in its folder, and a change
// there shows after the next ticks.
TEST(Preview_dir, The_folder_is_read_again_only_after_a_change) {
    Scratch dir;
    Files(dir, {"a.txt"});
    const Ref<C_Preview_dir> p = Dir_previewer(dir.Path());
    Tick_until_done(p);
    EXPECT_EQ(Paint(p).at(2), "Files: 1 (1 Bytes)");
    ASSERT_TRUE(p->Scan->Watching());
    const int64_t passes = p->Scan->Passes_started();
    for (int i = 0; i < 50; ++i) p->Timer_tick();
    EXPECT_EQ(p->Scan->Passes_started(), passes);
    Files(dir, {"b.txt"});
    kx_test::Wait_until([&] { return Paint(p).at(2) == "Files: 2 (2 Bytes)"; }, [&] { p->Timer_tick(); });
    EXPECT_EQ(Paint(p).at(2), "Files: 2 (2 Bytes)");
}

// A large folder's preview left for another row (the folder entered, say)
// lets go of its scanner's catalogue and keeps only what it paints; shown
// again, it paints the same from what it kept while a new pass runs, then
// from that pass.
TEST(Preview_dir, A_left_large_folder_keeps_only_its_summary_until_shown_again) {
    const Reference_listing reference;
    Scratch dir;
    for (int i = 0; i < 1500; ++i) dir.Write("f" + std::to_string(10000 + i) + (i % 3 ? ".dat" : ".txt"), "12345");
    const Ref<C_Preview_dir> p = Dir_previewer(dir.Path());
    Tick_until_done(p);
    const std::vector<std::string> whole = Paint(p);
    ASSERT_GE(whole.size(), 5u);

    p->Withdraw();
    EXPECT_EQ(p->Scan->Catalogue_count(), 0) << "the catalogue of every name is let go";
    ASSERT_TRUE(p->Kept);
    EXPECT_EQ(p->Kept->names.size(), 1000u);
    for (int i = 0; i < 20; ++i) p->Timer_tick();
    EXPECT_EQ(p->Scan->Passes_started(), 0) << "no pass while the row is left";

    EXPECT_EQ(Paint(p), whole) << "shown again: what it kept, while the new pass runs";
    p->Withdraw();  // left again before that pass was whole: the kept summary stands
    EXPECT_EQ(Paint(p), whole);
    for (int i = 0; i < 2000 && p->Kept; ++i) p->Timer_tick();
    EXPECT_FALSE(p->Kept) << "the new pass ended";
    EXPECT_EQ(p->Scan->Catalogue_count(), 1500);
    EXPECT_EQ(Paint(p), whole);

    // A small folder keeps its scanner: it costs little and is read again only after a change.
    Scratch small;
    Files(small, {"a.txt", "b.txt"});
    const Ref<C_Preview_dir> q = Dir_previewer(small.Path());
    Tick_until_done(q);
    const C_Scan_cat* scanner = q->Scan.Get();
    q->Withdraw();
    EXPECT_EQ(q->Scan.Get(), scanner);
    EXPECT_FALSE(q->Kept);
}
