// The one file copy routine's data path: each way the kernel may refuse
// hands over to the next, a failure names its side, a resume copies only the
// rest, and a stop ends it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/copy_file.h"
#include "base/system/os_calls.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"

namespace {

using kx_os::Call;
using kx_os::Fault;

std::string Patterned_bytes(size_t n) {
    std::string s(n, '\0');
    // The second term shifts the pattern every 4099 bytes, so a block copied to the wrong place
    // shows: byte 0 is 0, while the byte at 1 MiB is 255 (1048576 / 4099), as i * 131 alone would
    // give 0 at both.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + i / 4099);
    return s;
}

// Runs one 3 MiB copy per case under a plan that makes chosen system calls fail, then checks the
// result, the target's bytes and whether any read was made. A full target is the exception to the
// handing over: it is reported as a write failure without trying reads and writes.
TEST(Copy_file_data, Each_refused_way_hands_over_and_failures_name_their_side) {
    const std::string bytes = Patterned_bytes(3 << 20);
    struct Case {
        const char* name;
        std::vector<Fault> plan;
        const char* failed;  // the failure's operation, "" for a whole copy
        int err;
        bool reads;  // the bytes went by reads and writes
    } const cases[] = {
        {"the kernel copies", {}, "", 0, false},
        {"copy_file_range refused: sendfile", {{Call::Copy_range, 1, EXDEV}}, "", 0, false},
        {"both refused: reads and writes", {{Call::Copy_range, 1, EXDEV}, {Call::Copy_range, 2, EINVAL}}, "", 0, true},
        {"a failed block is read and written", {{Call::Copy_range, 2, EIO}}, "", 0, true},
        {"the source fails", {{Call::Copy_range, 1, EIO, Fault::Fail, true}, {Call::Read, 1, EIO}}, "read", EIO, true},
        {"the target fails", {{Call::Copy_range, 1, EIO, Fault::Fail, true}, {Call::Write, 1, EIO}}, "write", EIO, true},
        {"the target is full", {{Call::Copy_range, 2, ENOSPC}}, "write", ENOSPC, false},
    };
    for (const Case& c : cases) {
        Temp_dir d;
        const std::string src = d.Write("src", bytes), dst = d / "dst";
        const int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        File_copy_steps steps;
        // Blocks of 1 MiB split the 3 MiB source into several steps, so a fault on the second call
        // strikes after part of the file has been copied.
        steps.block = 1 << 20;
        // A clone could finish the file without the calls that the plan makes fail.
        steps.clone = false;
        Os_result<int64_t> r = int64_t{0};
        {
            std::vector<Fault> plan = c.plan;
            // The source has far fewer bytes than 1 << 30, so this entry's turn never comes and no
            // read fails because of it.
            plan.push_back({Call::Read, 1 << 30});  // counts the reads
            Fault_plan_scope faults(plan);
            r = Copy_file_data(in, out, src, dst, steps);
            // Asked inside the block, while the plan is still in force.
            EXPECT_EQ(kx_os::Calls_counted(Call::Read) > 0, c.reads) << c.name;
        }
        close(in);
        close(out);
        if (*c.failed == '\0') {
            ASSERT_TRUE(r.Ok()) << c.name << ": " << r.Error().Text();
            EXPECT_EQ(r.Value(), static_cast<int64_t>(bytes.size())) << c.name;
            EXPECT_TRUE(Read_file(dst) == bytes) << c.name;
        } else {
            ASSERT_FALSE(r.Ok()) << c.name;
            EXPECT_STREQ(r.Error().operation, c.failed) << c.name;
            EXPECT_EQ(r.Error().code, c.err) << c.name;
            // Anything but a read failure has to name the target's path.
            EXPECT_EQ(r.Error().path, std::string(c.failed) == "read" ? src : dst) << c.name;
        }
    }
}

// The first copy continues a target that already holds 1 MiB; the second starts on an empty one
// and is told to stop at the first progress call.
TEST(Copy_file_data, A_resume_copies_the_rest_and_a_stop_ends_the_copy) {
    Temp_dir d;
    const std::string bytes = Patterned_bytes(3 << 20);
    const std::string src = d.Write("src", bytes);
    const std::string dst = d.Write("dst", bytes.substr(0, 1 << 20));
    const int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    // Opened without O_TRUNC, which would throw away the first MiB that the resume relies on.
    const int out = open(dst.c_str(), O_WRONLY | O_CLOEXEC);
    File_copy_steps steps;
    steps.from = 1 << 20;
    steps.block = 1 << 20;
    int64_t moved = 0;
    steps.go_on = [&moved](int64_t n) {
        moved += n;
        return true;
    };
    Os_result<int64_t> r = Copy_file_data(in, out, src, dst, steps);
    ASSERT_TRUE(r.Ok());
    // The result counts the whole file, 3 MiB, including the part that was there before; go_on is
    // told only of the 2 MiB moved now.
    EXPECT_EQ(r.Value(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(moved, 2 << 20) << "only what was missing";
    EXPECT_TRUE(Read_file(dst) == bytes);

    // The next target is new and empty, so the copy has to begin at the start again.
    steps.from = 0;
    steps.clone = false;
    steps.go_on = [](int64_t) { return false; };
    const int out2 = open((d / "dst2").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    r = Copy_file_data(in, out2, src, d / "dst2", steps);
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(r.Error().code, ECANCELED);
    struct stat st {};
    fstat(out2, &st);
    // go_on is asked after a block has been written, so its first refusal still leaves 1 MiB in
    // the target.
    EXPECT_EQ(st.st_size, 1 << 20) << "one step, then the stop";
    close(in);
    close(out);
    close(out2);
}

}  // namespace
