// A paste as one task of the copy or move window: names chosen before the
// copy never replace what appears there meanwhile, Shift overwrites in its
// own task only, and a folder cut into itself stays where it is.
#include "fileops/paste.h"

#include <gtest/gtest.h>

#include <string>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "fileops/copy_move_rules.h"
#include "gui/screen.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/fileops/tree_check.h"

namespace fileops_paste_tests {

// Each test gets its own temporary folder and one window slot per mode, so a later task of the
// same mode can go to the window an earlier one left in its slot.
class Paste : public ::testing::Test {
protected:
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<C_Form> owner = Make<C_Form>(screen);
    Ref<C_Copy_move> copy, move;
    Temp_dir d;

    void SetUp() override { ASSERT_TRUE(kx_copy::Ensure_ignore_list()); }
    void TearDown() override {
        // A slot whose mode the test did not use is still null and is skipped; the windows go
        // before the form they were started with.
        for (Ref<C_Copy_move>* w : {&copy, &move})
            if (!w->Is_null()) Ref_dispose_now(*w);
        Ref_dispose_now(owner);
    }
    // Sources and `folder` are taken relative to the temporary folder, so an empty `folder` means
    // that folder itself. `names` pairs with `sources` by position, and an empty list gives no new
    // names. The window returned stays in the fixture's slot until TearDown.
    C_Copy_move& Run(const char* mode, const std::vector<std::string>& sources, const std::vector<std::string>& names,
                     const std::string& folder, bool overwrite_all = false) {
        DynAStr s, n;
        for (const std::string& x : sources) s.Append(Str(d / x));
        for (const std::string& x : names) n.Append(Str(x));
        Ref<C_Copy_move>& w = std::string(mode) == "COPY" ? copy : move;
        Paste_start(w, owner, Copy_mode_from_name(mode), s, n, Str(d / folder), overwrite_all, false);
        EXPECT_TRUE(w->Run_until_idle(kx_test::kHang_guard_ms));
        return *w;
    }
};

TEST_F(Paste, A_numbered_name_taken_meanwhile_is_never_replaced) {
    d.Write("a.txt", "alpha");
    d.Write("docs/x", "x");
    // The name is chosen while only a.txt is in the way, which gives a1.txt; writing a1.txt
    // afterwards makes that choice stale before the copy begins. The order of these steps is the
    // case being tested.
    const std::string free_name = Path_name(Path_free_numbered_name(Str(d / "a.txt"))).Text();
    ASSERT_EQ(free_name, "a1.txt");
    d.Write("a1.txt", "made meanwhile");
    const kx_tree_check::Operation op = kx_tree_check::Prepare(d.Path(), {"a.txt"}, {d.Path()}, false);
    C_Copy_move& w = Run("COPY", {"a.txt", "docs/"}, {free_name, "docs1/"}, "");
    EXPECT_EQ(Read_file(d / "a1.txt"), "made meanwhile");
    // The one problem is for a.txt: docs/ still arrives as docs1/, so a refused item does not stop
    // the one after it.
    EXPECT_EQ(w.Reported_problems.Count(), 1);
    EXPECT_EQ(Read_file(d / "docs1/x"), "x");
    EXPECT_EQ(kx_tree_check::Nothing_lost(op), std::vector<std::string>{});
}

TEST_F(Paste, Shift_overwrites_in_its_own_task_only) {
    d.Write("src/b.txt", "new");
    d.Write("dst/b.txt", "old");
    Run("COPY", {"src/b.txt"}, {}, "dst", true);
    EXPECT_EQ(Read_file(d / "dst/b.txt"), "new");
    EXPECT_EQ(copy->Reported_problems.Count(), 0);
    // A third text tells a second overwrite from the first: had the next copy gone through,
    // dst/b.txt would read "newer".
    d.Write("src/b.txt", "newer");
    // The next copy (an F5, a plain paste) asks again: with nobody to answer, it is reported.
    DynAStr s, t;
    s.Append(Str(d / "src/b.txt"));
    t.Append(Str(d / "dst"));
    copy->Add_task(s, t);
    ASSERT_TRUE(copy->Run_until_idle(kx_test::kHang_guard_ms));
    EXPECT_EQ(Read_file(d / "dst/b.txt"), "new");
    EXPECT_EQ(copy->Reported_problems.Count(), 1);
}

TEST_F(Paste, A_cut_folder_pasted_into_itself_moves_nothing) {
    d.Write("box/inner/f.txt", "f");
    d.Write("box/g.txt", "g");
    const kx_tree_check::Operation op = kx_tree_check::Prepare(d.Path(), {"box"}, {d / "box/inner"}, true);
    Run("MOVE", {"box/"}, {}, "box/inner");
    EXPECT_EQ(Read_file(d / "box/inner/f.txt"), "f");
    EXPECT_EQ(Read_file(d / "box/g.txt"), "g");
    EXPECT_FALSE(Entry_exists(d / "box/inner/box"));
    EXPECT_EQ(kx_tree_check::Nothing_lost(op), std::vector<std::string>{});
}

}  // namespace fileops_paste_tests
