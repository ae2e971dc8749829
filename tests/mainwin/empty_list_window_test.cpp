// What an empty list says in the real window, typed into its address row and
// listed by its own timers: another user's private folder, opened by an
// ordinary user, says why it is empty (as the status line does); an empty
// folder whose listing ends some ticks later says it has no items.
// A window can't be made in a forked child of this process (its window layer
// would hang), so for the first the test program runs again as the ordinary
// user, filtered to the inner test, and that one makes the window.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gui/edit.h"
#include "gui/native/keys.h"
#include "gui/native/qx9_form.h"
#include "gui/native/testing/native_testing.h"
#include "gui/native/testing/synthetic_input.h"
#include "mainwin/kestrel.h"
#include "panel/directory.h"
#include "tests/common/slow_mount.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unprivileged.h"
#include "tests/mainwin/kestrel_env.h"
#include "tests/common/wait.h"

extern char** environ;

namespace {

// The empty list's text colour (teal), as the widget renders it.
constexpr uint32_t kEmpty_list_text_rgb = 0x008080;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Runs this program's `test` with `extra` added to the environment, as an
// ordinary user; answers "" when it passed, else how it ended.
// `self` is a copy of this test program that the ordinary user can reach:
// the build folder may lie in a checkout only its owner can enter.
Child_outcome Run_test_unprivileged(const std::string& self, const std::string& test,
                                    const std::vector<std::string>& extra) {
    return Run_unprivileged([&]() -> std::string {
        std::string filter = "--gtest_filter=" + test;
        std::string program = self;
        char* argv[] = {program.data(), filter.data(), nullptr};
        // The shard settings would skip the test; `extra` replaces what it names.
        std::vector<std::string> keep = extra;
        for (char** e = environ; *e; ++e) {
            const std::string_view v(*e);
            const std::string_view name = v.substr(0, v.find('=') + 1);
            bool replaced = name == "GTEST_SHARD_INDEX=" || name == "GTEST_TOTAL_SHARDS=";
            for (const std::string& x : extra) replaced = replaced || x.starts_with(name);
            if (!replaced) keep.emplace_back(v);
        }
        std::vector<char*> env;
        for (std::string& s : keep) env.push_back(s.data());
        env.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()) != 0)
            return std::string("spawn: ") + std::strerror(errno);
        int status = 0;
        // Beyond the inner test's own waits, so only a hang ends it.
        if (kx_test::Wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, {}, 2 * kx_test::kHang_guard))
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "the inner test failed (see its output above)";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return "the inner test never ended";
    });
}

// Types the folder into the address row and presses Enter, as a user does;
// answers the folder view it opened.
Ref<C_Directory> Type_into_address(C_Kestrel& k, const std::string& folder) {
    k.Focus_control(k.Address_edit);
    k.Address_edit->Set_text(Str());
    for (char ch : folder) {
        const int vk = ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
        Input_type(k.native_handle, k.Address_edit->native_handle, vk, Str(std::string(1, ch)));
    }
    Input_type(k.native_handle, k.Address_edit->native_handle, kVk_return, Str());
    // A folder on a slow mount is looked at by a job first.
    kx_test::Wait_until([&] { return k.Current_content()->Get_path().Text() == folder + "/"; }, [&] {
        k.Process_messages();
    });
    return Ref_cast<C_Directory>(k.Current_content());
}

// Runs the window's loop (its timers list the folder and paint what they
// changed) until the view's listing has ended and some ticks more.
void Run_until_listed(C_Kestrel& k, const Ref<C_Directory>& view) {
    const auto start = std::chrono::steady_clock::now();
    int after = 0;
    while (after < 20 && !kx_test::Past_guard(start)) {
        k.Process_messages();
        if (view->Listing_complete) ++after;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The pixels of the empty list's text: below the header, where the rows would be.
int Empty_list_text_pixels(C_Kestrel& k) {
    const Testing_pixels list = Testing_grab_control(k.Table->native_handle);
    const int header = static_cast<int>(C_QX9_form::Points_to_pixels(k.Table->Line_height()));
    int n = 0;
    for (int y = header; y < std::min(list.height, 4 * header); ++y)
        for (int x = 0; x < list.width; ++x) n += list.At(x, y) == kEmpty_list_text_rgb;
    return n;
}

}  // namespace

TEST(Empty_list_window, Another_users_private_folder_says_why_in_the_list) {
    Temp_dir d;
    Hand_over_tree(d.Path());
    const std::string tmp = d / "tmp";
    std::filesystem::create_directories(tmp);
    Hand_over_tree(tmp);
    // The suite's user keeps it: another user to the one who opens it.
    const std::string locked = d / "private";
    ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
    d.Write("private/secret.txt", "x");
    if (geteuid() != 0) chmod(locked.c_str(), 0);  // not root: no other user to own it
    const std::string picture = d / "tmp/unreadable_folder.png";
    const std::string bin = d / "bin", self = bin + "/test_program";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    std::error_code copied;
    std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), self, copied);
    ASSERT_FALSE(copied) << copied.message();
    ASSERT_EQ(chmod(self.c_str(), 0755), 0);
    std::vector<std::string> env = {"TMPDIR=" + tmp, "KX_UNREADABLE_FOLDER=" + locked, "KX_UNREADABLE_PICTURE=" + picture};
    // The leak checker's suppressions may lie in the same unreachable checkout: a copy beside the program.
    if (const char* lsan = std::getenv("LSAN_OPTIONS")) {
        const std::string options = lsan;
        const size_t at = options.find("suppressions=");
        if (at != std::string::npos) {
            const size_t from = at + 13, end = options.find_first_of(" :", from);
            std::error_code ec;
            std::filesystem::copy_file(options.substr(from, end == std::string::npos ? std::string::npos : end - from),
                                       bin + "/lsan.supp", ec);
            chmod((bin + "/lsan.supp").c_str(), 0644);
            if (!ec) env.push_back("LSAN_OPTIONS=suppressions=" + bin + "/lsan.supp");
        }
    }
    const Child_outcome outcome =
        Run_test_unprivileged(self, "Empty_list_window.Inner_private_folder_typed_into_the_address", env);
    if (outcome.skipped) GTEST_SKIP() << outcome.failure;
    EXPECT_EQ(outcome.failure, "");
    std::error_code ec;
    std::filesystem::create_directories(KX_RENDER_DIR, ec);
    std::filesystem::copy_file(picture, std::string(KX_RENDER_DIR) + "/unreadable_folder.png",
                               std::filesystem::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << "no picture: " << ec.message();
}

// Run by the test above, as the ordinary user.
TEST(Empty_list_window, Inner_private_folder_typed_into_the_address) {
    const std::string folder = Env("KX_UNREADABLE_FOLDER");
    if (folder.empty()) GTEST_SKIP() << "run by Another_users_private_folder_says_why_in_the_list";
    Kestrel_fixture f(true);  // as a user's first start: one Computer tab
    C_Kestrel& k = *f.window;
    f.Resize(700, 400);
    const Ref<C_Directory> view = Type_into_address(k, folder);
    ASSERT_FALSE(view.Is_null());
    ASSERT_EQ(view->Get_path().Text(), folder + "/");
    Run_until_listed(k, view);
    ASSERT_TRUE(view->Listing_complete);
    EXPECT_EQ(view->Names.Count(), 0);
    const std::string why = std::strerror(EACCES);
    EXPECT_NE(view->Status_text(false).Text().find(why), std::string::npos) << view->Status_text(false).Text();
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, Str(Env("KX_UNREADABLE_PICTURE"))));
    EXPECT_GT(Empty_list_text_pixels(k), 20) << "the list shows no reason";
}

// A listing that ends after the window's first ticks (a slow mount): the
// empty list's text shows once it has ended.
TEST(Empty_list_window, An_empty_folder_listed_late_says_it_has_no_items) {
    Temp_dir backing;
    std::filesystem::create_directories(backing / "empty");
    Slow_mount m(backing.Path());
    if (!m.Available()) GTEST_SKIP() << m.Why_not();
    Kestrel_fixture f(true);
    C_Kestrel& k = *f.window;
    f.Resize(700, 400);
    m.Set_wait(300);
    const Ref<C_Directory> view = Type_into_address(k, m.Path() + "/empty");
    ASSERT_FALSE(view.Is_null());
    ASSERT_EQ(view->Get_path().Text(), m.Path() + "/empty/");
    Run_until_listed(k, view);
    m.Set_wait(0);
    ASSERT_TRUE(view->Listing_complete);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(k.native_handle, Str(KX_RENDER_DIR "/empty_folder_listed_late.png")));
    EXPECT_GT(Empty_list_text_pixels(k), 20) << "the list says nothing";
}
