#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

// The program a user starts never obeys a fault plan from its environment:
// with "every open ends the process" set, it still comes up and writes its
// data folder's language file, and is still running after it.
TEST(Program_start, Kestrel_ignores_a_fault_plan_in_its_environment) {
    Temp_dir home;
    const std::string data = home.Path() + "/data";
    const std::string written = data + "/Kestrel/English_EN.lng";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("HOME", home.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.Path() + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CACHE_HOME", (home.Path() + "/cache").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KX_FAULT_PLAN", "open:1:exit+,write:1:exit+", 1);
        execl(KX_PROGRAM, KX_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    bool ended = false;
    const bool up = kx_test::Wait_until([&] {
        if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
        return ended || std::filesystem::exists(written);
    });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(up);
    EXPECT_FALSE(ended) << "ended with status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}
