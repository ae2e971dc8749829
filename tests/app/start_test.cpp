/*
 * Runs the probe program as a child with its standard input and output on two pipes, reads up to
 * the first line end, checks that the child still runs, then sends a newline and expects exit code
 * 0.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// The real start-up, with an entry routine that raises Stop_exception("boom"):
// the console shows the message, then the process waits for one line.
TEST(Program_start, Stop_exception_prints_and_waits_for_a_line) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        execl(KX_STOP_PROBE, KX_STOP_PROBE, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    // If the parent kept this write end, the read below would never see end of file after an early
    // death of the probe.
    close(out[1]);
    std::string got;
    char buf[256];
    while (got.find('\n') == std::string::npos) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, "STOP: boom\r\n");
    int status = 0;
    // With WNOHANG, 0 means the child has not ended yet.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended before the line was entered";
    ASSERT_EQ(write(in[1], "\n", 1), 1);
    close(in[1]);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(out[0]);
}
