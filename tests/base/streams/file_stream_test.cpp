#include "base/streams/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/files/files.h"
#include "base/streams/text_file.h"
#include "base/system/os_calls.h"

#include "runtime/exceptions.h"
#include "tests/base/streams/stream_fixtures.h"
#include "tests/common/temp_dir.h"

namespace {

// Runs f on a new thread, so it starts with no file table.
template <class F>
void On_fresh_thread(F&& f) {
    std::thread t(std::forward<F>(f));
    t.join();
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(FileStream, HandlesComeFromATablePerThread) {
    Temp_dir dir;
    On_fresh_thread([&] {
        EXPECT_EQ(File_stream_table_size(), 0);
        auto a = C_File_stream::Open_read(dir.Write("a", "A"));
        auto b = C_File_stream::Open_read(dir.Write("b", "B"));
        EXPECT_EQ(a->handle, 1);  // slot 0 is the placeholder
        EXPECT_EQ(b->handle, 2);
        a->Close();
        auto c = C_File_stream::Open_read(dir.Write("c", "C"));
        EXPECT_EQ(c->handle, 1);  // the lowest free slot again
        EXPECT_EQ(File_stream_table_size(), 3);

        // Another thread has a table of its own, and a stream opened here
        // means nothing there: it neither reads nor closes that thread's files.
        // (The objects are reached without their handles, whose counts belong
        // to this thread.)
        C_File_stream* const b_here = b.Get();
        C_File_stream* const c_here = c.Get();
        On_fresh_thread([&] {
            auto d = C_File_stream::Open_read(dir.Write("d", "D"));
            EXPECT_EQ(d->handle, 1);
            DynAByte got;
            EXPECT_FALSE(b_here->Read_bytes(got, 1));
            EXPECT_TRUE(b_here->End_of_text());
            c_here->Close();
            EXPECT_TRUE(d->Read_bytes(got, 1));
            EXPECT_EQ(Text_of(got), "D");
        });
        DynAByte got;
        EXPECT_TRUE(b->Read_bytes(got, 1));
        EXPECT_EQ(Text_of(got), "B");
    });
}

TEST(FileStream, ReadingNeverCreatesAFile) {
    Temp_dir dir;
    const std::string dangling = dir / "link.txt";
    ASSERT_EQ(::symlink((dir / "target.txt").c_str(), dangling.c_str()), 0);
    for (const std::string& path : {dir / "new.txt", dangling}) {
        Error_log_clear();
        EXPECT_EQ(C_File_stream::Open_read(path)->handle, 0) << path;
        auto shared = C_File_stream::Open_read_shared(path);
        EXPECT_EQ(shared->handle, 0) << path;
        EXPECT_TRUE(shared->End_of_text());
        DynAByte got;
        EXPECT_FALSE(shared->Read_bytes(got, 4));
        EXPECT_NE(Error_log_text().find(path), std::string::npos) << Error_log_text();
    }
    EXPECT_FALSE(Exists(dir / "new.txt"));
    EXPECT_FALSE(Exists(dir / "target.txt"));

    // The write kinds create, through a dangling link too.
    EXPECT_GT(C_File_stream::Open_write(dir / "made.txt", false)->handle, 0);
    EXPECT_GT(C_File_stream::Open_write(dangling, true)->handle, 0);
    EXPECT_TRUE(Exists(dir / "made.txt"));
    EXPECT_TRUE(Exists(dir / "target.txt"));
    EXPECT_EQ(C_File_stream::Open_write(dir / "no/such/folder.txt", false)->handle, 0);
}

// A FIFO whose writer waits for a reader: nothing that only previews may
// open it, or the writer's data is gone and the writer dies of SIGPIPE.
TEST(FileStream, NothingButARegularFileIsOpenedForReading) {
    Temp_dir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for a reader
        _exit(fd >= 0 && ::write(fd, "payload", 7) == 7 ? 0 : 1);
    }
    Error_log_clear();
    EXPECT_EQ(C_File_stream::Open_read(fifo)->handle, 0);
    EXPECT_EQ(C_File_stream::Open_read_shared(fifo)->handle, 0);
    EXPECT_NE(Error_log_text().find("not a regular file"), std::string::npos) << Error_log_text();
    DynAStr lines;
    auto text = C_Text_file::Create();
    text->file_name = Str(fifo);
    EXPECT_FALSE(text->Load(lines));
    try {
        File_read_all(Str(fifo));
        ADD_FAILURE() << "a FIFO read as a file";
    } catch (const File_io_error& e) {
        EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
    }
    for (const char* device : {"/dev/zero", "/dev/null"})
        EXPECT_EQ(C_File_stream::Open_read(device)->handle, 0) << device;

    // The writer is still waiting, and its data reaches the one real reader.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    char buf[16] = {};
    EXPECT_EQ(::read(fd, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "payload");
    ::close(fd);
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Files whose size reads 0 though they hold bytes are read to their end.
TEST(FileStream, ProcFilesAreReadToTheirEnd) {
    auto s = C_File_stream::Open_read("/proc/self/status");
    ASSERT_GT(s->handle, 0);
    EXPECT_GT(s->Size(), 0);
    DynAByte got;
    ASSERT_TRUE(s->Read_bytes(got, 1 << 20));
    EXPECT_EQ(Text_of(got).substr(0, 5), "Name:");
    EXPECT_TRUE(s->End_of_text());
    DynAStr lines;
    C_Text_file::Read_all_lines("/proc/self/status", lines);
    EXPECT_GT(lines.Count(), 5);
    EXPECT_EQ(File_read_all("/proc/self/status").View().substr(0, 5), "Name:");
}

// Two writers opening one file at the same moment: the sharing check and the
// lock are one step, so exactly one gets in every time.
TEST(FileStream, OfTwoWritersRacingExactlyOneWins) {
    Temp_dir dir;
    const std::string path = dir.Write("race.txt", "x");
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> ready{0}, tried{0}, winners{0};
        auto writer = [&] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            auto s = C_File_stream::Open_write(path, true);
            if (s->handle > 0) winners.fetch_add(1);
            tried.fetch_add(1);
            while (tried.load() < 2) {  // the winner holds the file until the other has tried
            }
        };
        std::thread a(writer), b(writer);
        a.join();
        b.join();
        ASSERT_EQ(winners.load(), 1) << "round " << round;
    }
}

TEST(FileStream, SharingFollowsTheOpenKinds) {
    Temp_dir dir;
    const std::string path = dir.Write("shared.txt", "0123456789");
    {
        auto writer = C_File_stream::Open_write(path, true);
        ASSERT_GT(writer->handle, 0);
        EXPECT_EQ(C_File_stream::Open_read(path)->handle, 0);       // it refuses to share writing
        EXPECT_GT(C_File_stream::Open_read_shared(path)->handle, 0);
        EXPECT_EQ(C_File_stream::Open_write(path, true)->handle, 0);
    }
    {
        auto reader = C_File_stream::Open_read(path);
        EXPECT_GT(C_File_stream::Open_read(path)->handle, 0);        // readers share reading
        EXPECT_EQ(C_File_stream::Open_write(path, false)->handle, 0);
        EXPECT_EQ(Read_file(path), "0123456789");                    // the refused open truncated nothing
    }
    auto shared = C_File_stream::Open_read_shared(path);
    EXPECT_GT(C_File_stream::Open_write(path, true)->handle, 0);
    shared->Close();
    EXPECT_GT(C_File_stream::Open_read(path)->handle, 0);  // all released
}

TEST(FileStream, SeekClampsToTheFile) {
    Temp_dir dir;
    auto s = C_File_stream::Open_read(dir.Write("ten", "0123456789"));
    struct Case {
        int64_t offset;
        int32_t origin;
        int64_t expected;
    } cases[] = {{100, 0, 10}, {-5, 0, 0}, {-3, 2, 7}, {2, 1, 9}, {-20, 1, 0}, {4, 0, 4}, {INT64_MAX, 1, 10}};
    for (const Case& c : cases) {
        s->Seek(c.offset, c.origin);
        EXPECT_EQ(s->Position(), c.expected) << c.offset << " from " << c.origin;
    }
    s->Seek(4, 0);
    EXPECT_EQ(s->Read_byte(), '4');
}

TEST(FileStream, ReadsAndWrites) {
    Temp_dir dir;
    auto w = C_File_stream::Open_write(dir / "w.bin", false);
    EXPECT_EQ(w->Write_bytes(Bytes("0123456789")), 10);
    EXPECT_EQ(w->Size(), 10);
    DynAByte got = Bytes("keep");
    EXPECT_FALSE(w->Read_bytes(got, 4));  // a created file is write-only
    EXPECT_EQ(Text_of(got), "keep");
    w->Rewind();
    EXPECT_EQ(w->Size(), 0);  // a created file's size is its position
    w->Close();
    EXPECT_TRUE(w->Is_closed());
    EXPECT_EQ(w->Write_bytes(Bytes("x")), 0);

    auto r = C_File_stream::Open_read(dir / "w.bin");
    r->Seek(-5, 2);
    EXPECT_TRUE(r->Read_bytes(got, 8));
    EXPECT_EQ(Text_of(got), "56789");
    EXPECT_FALSE(r->Read_bytes(got, 8));
    EXPECT_EQ(got.Count(), 0);

    r->Seek(8, 0);
    DynAByte buffer = Bytes("abcd");
    EXPECT_EQ(r->Read_into(buffer), 2);
    EXPECT_EQ(Text_of(buffer), "89\0\0"s);  // past the data: zeros

    r->Close();
    auto u = C_File_stream::Open_write(dir / "w.bin", true);
    u->Seek(0, 2);
    u->Write_byte('X');
    EXPECT_EQ(u->Size(), 11);
    u->Rewind();
    EXPECT_EQ(u->Read_byte(), '0');
}

TEST(FileStream, SetSizeCutsAndExtends) {
    Temp_dir dir;
    auto s = C_File_stream::Open_write(dir.Write("s.bin", "0123456789"), true);
    s->Seek(0, 2);
    EXPECT_TRUE(s->Set_size(4));
    EXPECT_EQ(s->Size(), 4);
    EXPECT_EQ(s->Position(), 4);  // never past the new end
    EXPECT_TRUE(s->Set_size(6));
    s->Close();
    EXPECT_EQ(Read_file(dir / "s.bin"), "0123\0\0"s);
    EXPECT_FALSE(s->Set_size(1));  // closed

    auto ro = C_File_stream::Open_read(dir / "s.bin");
    EXPECT_FALSE(ro->Set_size(1));  // opened for reading
    EXPECT_EQ(ro->Size(), 6);
}

TEST(FileStream, AFailedWriteAnswersWhatWasWritten) {
    Error_log_clear();
    auto full = C_File_stream::Open_write("/dev/full", false);
    ASSERT_GT(full->handle, 0);
    EXPECT_EQ(full->Write_bytes(Bytes("data")), 0);
    EXPECT_TRUE(full->io_error);
    EXPECT_FALSE(full->Write_text("more"));
    EXPECT_NE(Error_log_text().find("/dev/full"), std::string::npos);
}

// Between two files the copy takes the kernel's path; the bytes, the counts
// and both positions must be those of the buffered copy.
TEST(FileStream, CopyBetweenFilesMovesTheCountFromThePosition) {
    Temp_dir dir;
    std::string big(3 * 1048576 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
    auto source = C_File_stream::Open_read(dir.Write("big.bin", big));
    auto target = C_File_stream::Open_write(dir / "copy.bin", false);
    target->Write_bytes(Bytes("head:"));
    source->Seek(5, 0);
    target->Copy(source, 11);
    EXPECT_EQ(source->Position(), 16);
    EXPECT_EQ(target->Position(), 16);
    target->Copy(source, INT64_MAX);  // the rest, however large the count
    EXPECT_EQ(source->Position(), static_cast<int64_t>(big.size()));
    target->Copy(source, 10);  // nothing left
    target->Close();
    EXPECT_EQ(Read_file(dir / "copy.bin"), "head:" + big.substr(5));
    EXPECT_FALSE(target->io_error);

    // Into a file opened for reading nothing is written, and the failure is kept.
    Error_log_clear();
    auto ro = C_File_stream::Open_read(dir.Write("ro.bin", "xyz"));
    source->Rewind();
    ro->Copy(source, 4);
    ro->Close();
    EXPECT_EQ(Read_file(dir / "ro.bin"), "xyz");
    EXPECT_TRUE(ro->io_error);
}

// A file stream reads a block's text in one look-ahead; the memory stream
// reads it piece by piece. Lines, positions and the end must agree on any
// bytes, malformed UTF-8 and lines longer than a block included.
TEST(FileStream, LookAheadLinesMatchThePieceByPieceReader) {
    Temp_dir dir;
    const char* const pieces[] = {"a", "bc", "\n", "\r\n", "\r", "\xC3\xA9", "\xD0\x96", "\xE2\x82\xAC",
                                  "\xF0\x9F\x98\x80", "\x80", "\xC3", "\xE2\x82", "\xF8", "\xFF", "      "};
    uint32_t seed = 7;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const uint32_t n = next() % 120;
        for (uint32_t k = 0; k < n; ++k) text += pieces[next() % 15];
        const int64_t block = 1 + static_cast<int64_t>(next() % 12);
        auto file = C_File_stream::Open_read(dir.Write("t" + std::to_string(round), text));
        auto memory = Blocks_of(text);
        for (C_Stream* s : {static_cast<C_Stream*>(file.Get()), static_cast<C_Stream*>(memory.Get())}) {
            s->Set_encoding(Text_encoding::UTF8);
            s->text_block = block;
        }
        for (int line = 0; line < 400 && !memory->End_of_text(); ++line) {
            ASSERT_FALSE(file->End_of_text()) << round;
            ASSERT_EQ(file->Read_line(), memory->Read_line()) << "round " << round << " line " << line;
            ASSERT_EQ(file->Position(), memory->Position()) << "round " << round << " line " << line;
        }
        EXPECT_TRUE(file->End_of_text()) << round;
    }
}

// A read-only stream reads ahead in blocks: reads of any size from any
// position, across the block's edges and the end, give the file's bytes, and
// a read that fails is reported, not answered from an old block.
TEST(FileStream, ReadAheadGivesTheFilesBytesFromAnyPosition) {
    Temp_dir dir;
    std::string bytes(200000, '\0');
    uint32_t seed = 11;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (char& c : bytes) c = static_cast<char>(next());
    auto s = C_File_stream::Open_read(dir.Write("r.bin", bytes));
    for (int round = 0; round < 400; ++round) {
        const int64_t at = round % 7 == 0 ? s->Position() : static_cast<int64_t>(next() % (bytes.size() + 10));
        const int64_t count = round % 5 == 0 ? 1 + next() % 80000 : 1 + next() % 300;
        s->Seek(at, 0);
        const int64_t from = s->Position();
        DynAByte got;
        s->Read_bytes(got, count);
        const std::string want = bytes.substr(static_cast<size_t>(from), static_cast<size_t>(count));
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(got.Raw_data()), static_cast<size_t>(got.Count())), want)
            << "round " << round << " at " << from << " count " << count;
        ASSERT_EQ(s->Position(), from + static_cast<int64_t>(want.size())) << round;
    }
    s->Seek(150000, 0);  // outside the block read last
    kx_os::Fault_plan_set({{kx_os::Call::Read, 1, EIO, kx_os::Fault::Fail, true}});
    DynAByte got;
    const bool read = s->Read_bytes(got, 10);
    kx_os::Fault_plan_clear();
    EXPECT_FALSE(read);
    EXPECT_TRUE(s->io_error);
}
