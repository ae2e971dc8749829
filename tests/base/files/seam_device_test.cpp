/*
 * Exercises a Qt device that sits on a raw file descriptor: first the positioned reads and writes,
 * then the error path. Each test passes a descriptor from kx_os::Open to Seam_device_on and drives
 * the result through Qt's own calls. The second test sets a fault plan that makes one read or
 * write fail.
 */
#include "base/files/seam_device.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>

#include "base/system/os_calls.h"
#include "tests/common/fault_plan.h"
#include "tests/common/temp_dir.h"

// Qt's readers seek, peek and ask the size; each lands where the file is.
TEST(Seam_file_device, Reads_and_writes_where_asked) {
    Temp_dir dir;
    const std::string path = dir / "f";
    {
        const auto out = Seam_device_on(kx_os::Open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600), QIODevice::WriteOnly);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->write("0123456789", 10), 10);
        ASSERT_TRUE(out->seek(2));
        // Overwrites bytes 2 and 3 in place, so the file becomes "01ab456789" and its size stays
        // 10.
        EXPECT_EQ(out->write("ab", 2), 2);
    }
    const auto in = Seam_device_on(kx_os::Open(path, O_RDONLY | O_CLOEXEC), QIODevice::ReadOnly);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->size(), 10);
    EXPECT_EQ(in->peek(4), QByteArray("01ab"));
    // The peek did not move the position: this read starts at byte 0 again.
    EXPECT_EQ(in->read(3), QByteArray("01a"));
    ASSERT_TRUE(in->seek(7));
    EXPECT_EQ(in->readAll(), QByteArray("789"));
    EXPECT_TRUE(in->atEnd());
    // A negative descriptor gives a null device, so a failed open can be passed straight in.
    EXPECT_FALSE(Seam_device_on(-1, QIODevice::ReadOnly));
}

// Its calls are the seam's: a failing read or write is the device's failure.
TEST(Seam_file_device, Failures_of_the_seam_reach_the_reader_and_writer) {
    Temp_dir dir;
    const std::string path = dir.Write("f", "0123456789");
    {
        const Fault_plan_scope plan({kx_os::Fault{kx_os::Call::Read, 1, EIO}});
        const auto in = Seam_device_on(kx_os::Open(path, O_RDONLY | O_CLOEXEC), QIODevice::ReadOnly);
        ASSERT_TRUE(in);
        char buf[4];
        // The result is -1, not the 0 that could pass for the end of the file.
        EXPECT_EQ(in->read(buf, sizeof buf), -1);
        // One counted call means EIO is not retried.
        EXPECT_EQ(kx_os::Calls_counted(kx_os::Call::Read), 1);
    }
    {
        const Fault_plan_scope plan({kx_os::Fault{kx_os::Call::Write, 1, ENOSPC}});
        const auto out = Seam_device_on(kx_os::Open(path, O_WRONLY | O_CLOEXEC), QIODevice::WriteOnly);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->write("xy", 2), -1);
    }
}
