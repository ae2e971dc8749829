// Test main: tests never touch the real home folder. HOME, the XDG folders and
// TMPDIR point into a fresh folder that is removed when the tests end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/object.h"
#include "tests/common/temp_dir.h"

int main(int argc, char** argv) {
    const std::string home = Test_home();
    const char* dirs[][2] = {{"XDG_CONFIG_HOME", "/.config"}, {"XDG_DATA_HOME", "/.local/share"},
                             {"XDG_CACHE_HOME", "/.cache"},   {"XDG_STATE_HOME", "/.local/state"},
                             {"XDG_RUNTIME_DIR", "/run"},     {"TMPDIR", "/tmp"}};
    setenv("HOME", home.c_str(), 1);
    for (auto& d : dirs) {
        const std::string p = home + d[1];
        std::filesystem::create_directories(p);
        setenv(d[0], p.c_str(), 1);
    }
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    // Always the offscreen platform; a test folder may give it options (screens from a file).
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (!qpa || std::string(qpa).rfind("offscreen", 0) != 0) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LC_ALL", "C.UTF-8", 0);
    Runtime_init();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    Remove_tree(home);
    return rc;
}
