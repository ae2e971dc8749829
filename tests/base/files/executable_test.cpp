/*
 * Puts File_is_executable to real files in a temporary folder, so both the mode bits and the first
 * bytes come from disk. One test walks a table of heads and modes, the other covers what a path
 * can lead to: a link, a folder, nothing at all, or text that is no usable path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/files/files.h"
#include "tests/common/temp_dir.h"

namespace {

struct Exec_case {
    const char* label;
    const char* bytes;
    mode_t mode;
    bool program;
};

// Any x bit will do (as root, the check counts any of the three); the head
// decides, because FAT-like mounts mark every file executable.
TEST(File_is_executable, Needs_an_x_bit_and_a_program_head) {
    // Group x alone is enough: 0650 & 0111 leaves 0010, which isn't zero.
    const Exec_case cases[] = {
        {"script", "#!/bin/sh\n", 0755, true},
        {"elf", "\x7F" "ELF rest", 0700, true},
        {"group_x_only", "#!/bin/sh\n", 0650, true},
        {"text_with_x", "hello", 0755, false},
        {"empty_with_x", "", 0755, false},
        {"script_without_x", "#!/bin/sh\n", 0644, false},
    };
    Temp_dir dir;
    for (const Exec_case& c : cases) {
        const std::string path = dir.Write(c.label, c.bytes);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(File_is_executable(Str(path)), c.program) << c.label;
    }
}

TEST(File_is_executable, Folders_links_and_missing_paths) {
    Temp_dir dir;
    const std::string script = dir.Write("run.sh", "#!/bin/sh\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    ASSERT_EQ(symlink(script.c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    EXPECT_TRUE(File_is_executable(Str(dir / "link")));
    EXPECT_FALSE(File_is_executable(Str(dir / "sub")));
    EXPECT_FALSE(File_is_executable(Str(dir / "missing")));
    EXPECT_FALSE(File_is_executable(Str()));
    // The bytes before the NUL name a real executable script. Handed on as a C string, the path
    // would end there and the answer would be true.
    EXPECT_FALSE(File_is_executable(Str(std::string(dir / "run.sh") + std::string(1, '\0'))));
}

}  // namespace
