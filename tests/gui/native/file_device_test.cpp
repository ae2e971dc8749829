/*
 * Writes a file through one QIODevice factory, reads it back through the other using names that
 * are not valid UTF-8, then checks that unusable paths give a null device. Temp_dir holds the
 * files each test makes.
 */
#include "gui/native/file_device.h"

#include <gtest/gtest.h>

#include <QtCore/QIODevice>

#include <sys/stat.h>

#include "tests/common/temp_dir.h"

TEST(File_device, Names_with_any_bytes_open_for_reading_and_writing) {
    Temp_dir dir;
    for (const std::string name : {"bad\xff\xfe\xc3name\x80.wav", "При\xffвет\xff.wav"}) {
        const Str path(dir / name);
        {
            // The device is destroyed at the end of this block, so the file is closed before it is
            // read below.
            const std::unique_ptr<QIODevice> out = File_device_write(path);
            ASSERT_TRUE(out) << name;
            EXPECT_EQ(out->write("RIFF", 4), 4);
        }
        struct stat st {};
        ASSERT_EQ(::stat(path.C_str(), &st), 0) << "written under exactly these bytes";
        const std::unique_ptr<QIODevice> in = File_device_read(path);
        ASSERT_TRUE(in);
        EXPECT_EQ(in->readAll(), QByteArray("RIFF"));
    }
}

TEST(File_device, Refuses_what_is_no_readable_regular_file) {
    Temp_dir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(File_device_read(Str(fifo)));  // refused at once, never blocks
    EXPECT_FALSE(File_device_read(Str(dir.Path())));
    EXPECT_FALSE(File_device_read(Str(dir / "missing")));
    // The length 15 keeps the NUL and the x after the 13 bytes of the name; cut at the NUL, the
    // path would name another file.
    EXPECT_FALSE(File_device_read(Str(std::string("/etc/hostname\0x", 15))));
    EXPECT_FALSE(File_device_write(Str(dir / "no folder/x")));
    EXPECT_FALSE(File_device_write(Str()));
}
