// Copies and moves that must never write to or remove the wrong file: a
// target reached through a link or a mount, a folder mounted inside itself,
// and system calls failing part-way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "fileops/copy_move.h"
#include "fileops/copy_move_rules.h"
#include "fileops/copy_move_work.h"
#include "gui/screen.h"
#include "tests/base/files/scoped_mount.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"

namespace {

class Copy_move_safety : public ::testing::Test {
protected:
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<C_Copy_move> w;
    Temp_dir d;

    void SetUp() override { ASSERT_TRUE(kx_copy::Ensure_ignore_list()); }
    void TearDown() override {
        if (!w.Is_null()) Ref_dispose_now(w);
    }
    // Copies or moves the sources (paths below d) into the target folders, in a fresh window.
    void Run(const char* mode, const std::vector<std::string>& sources, const std::vector<std::string>& targets) {
        if (!w.Is_null()) Ref_dispose_now(w);
        w = Make<C_Copy_move>(screen);
        w->Mode = Str(mode);
        w->Skip_temp = false;
        w->Load_ignore_list();
        DynAStr s, t;
        for (const std::string& x : sources) s.Append(Str(d / x));
        for (const std::string& x : targets) t.Append(Str(d / x));
        w->Add_task(s, t, false);
        EXPECT_TRUE(w->Run_until_idle(30000));
    }
    std::string Problems() {
        std::string out;
        for (const St_problem__C_Copy_move& p : w->Reported_problems)
            out += std::to_string(p.Kind) + " " + p.Message.Text() + "\n";
        return out;
    }
};

TEST_F(Copy_move_safety, A_folder_is_not_copied_into_itself_through_a_link) {
    d.Write("A/sub/f", "f");
    d.Write("B/g", "g");
    ASSERT_EQ(symlink("A/sub", (d / "into_a").c_str()), 0);
    ASSERT_EQ(symlink("A", (d / "a_itself").c_str()), 0);
    struct Case {
        std::string target;
        bool inside;
    } const cases[] = {
        {"A/sub", true},
        {"into_a", true},              // the link's own folder is not A: its target is
        {"into_a/new/deeper", true},   // still to be made, below a way into A
        {"a_itself", true},
        {"B", false},
        {"A1", false},                 // a name that only starts like it
        {"B/new", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx_copy::Is_inside_folder(d / c.target + "/", d / "A/"), c.inside) << c.target;

    for (const char* mode : {"COPY", "MOVE"}) {
        Run(mode, {"A/"}, {"into_a"});
        EXPECT_EQ(Names_in(d / "A/sub"), std::vector<std::string>{"f"}) << mode;
        EXPECT_NE(Problems().find("Cannot copy a folder into itself"), std::string::npos) << mode << Problems();
    }
}

}  // namespace
