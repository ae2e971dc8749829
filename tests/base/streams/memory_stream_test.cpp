/*
 * Fills the two in-memory streams with known bytes and compares what comes back with a
 * std::string. One stream keeps its data in a chain of blocks, the other in a single array. Reads,
 * writes and seeks share one position, so the order of calls within a test matters. Some tests
 * also look at blocks, bytes and the capacity to pin down how memory grows.
 */
#include "base/streams/memory_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "tests/base/streams/stream_fixtures.h"
#include "tests/common/temp_dir.h"

namespace {

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0 but byte 4096 is 16, so
// data taken from the wrong block shows up.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
    return s;
}

std::vector<int64_t> Capacities(const Ref<C_Memory_stream>& m) {
    std::vector<int64_t> c;
    for (const auto& b : m->blocks) c.push_back(b->Capacity());
    return c;
}

}  // namespace

TEST(MemoryStream, BlocksGrowByHalfAndNeverMove) {
    const std::string data = Pattern(20000);
    auto m = C_Memory_stream::Create();
    EXPECT_EQ(m->Write_bytes(Bytes(data)), 20000);
    // Each block is half as large again as the one before. The first three hold 19456 bytes, so
    // 20000 need a fourth, which stays partly empty.
    EXPECT_EQ(Capacities(m), (std::vector<int64_t>{4096, 6144, 9216, 13824}));
    EXPECT_EQ(m->Size(), 20000);
    EXPECT_EQ(m->Position(), 20000);
    m->Rewind();
    DynAByte back;
    EXPECT_TRUE(m->Read_bytes(back, 20000));
    EXPECT_EQ(Text_of(back), data);

    // Byte by byte across every block boundary.
    m->Rewind();
    std::string bytewise;
    while (!m->End_of_text()) bytewise.push_back(static_cast<char>(m->Read_byte()));
    EXPECT_EQ(bytewise, data);

    // Growth stops at 1 MiB a block.
    auto big = C_Memory_stream::Create();
    // The growing blocks hold roughly 2.4 million bytes together, so 12 MiB is enough to reach the
    // limit.
    big->Write_bytes(Bytes(std::string(12 << 20, 'x')));
    const auto caps = Capacities(big);
    EXPECT_EQ(caps.back(), 1048576);
    for (size_t i = 1; i < caps.size(); ++i) EXPECT_GE(caps[i], caps[i - 1]);
}

TEST(MemoryStream, SeeksReadsAndOverwritesAcrossBlocks) {
    std::string data = Pattern(20000);
    auto m = Blocks_of(data);
    struct Case {
        int64_t offset;
        int32_t origin;
        int64_t expected;
    } cases[] = {{-4, 0, 0}, {25000, 0, 20000}, {-1, 2, 19999}, {4096, 0, 4096}, {10, 1, 4107}, {10239, 0, 10239}};
    // The cases run in order on one stream: reading the byte at 4096 leaves the position at 4097,
    // from which the relative seek by 10 reaches 4107. Offset 10239 is the last byte of the second
    // block.
    for (const Case& c : cases) {
        m->Seek(c.offset, c.origin);
        EXPECT_EQ(m->Position(), c.expected) << c.offset;
        if (c.expected < 20000) {
            EXPECT_EQ(m->Read_byte(), static_cast<uint8_t>(data[c.expected]));
        }
    }

    // A write over the 4096 boundary replaces bytes in both blocks.
    m->Seek(4000, 0);
    // Of these bytes 96 land in the first block and 204 in the second; the size stays as it was.
    const std::string patch(300, 'P');
    EXPECT_EQ(m->Write_bytes(Bytes(patch)), 300);
    data.replace(4000, 300, patch);
    EXPECT_EQ(m->Size(), 20000);
    EXPECT_EQ(m->Position(), 4300);
    m->Seek(4095, 0);
    m->Write_byte('Q');
    m->Write_byte('R');
    data[4095] = 'Q';
    data[4096] = 'R';
    m->Rewind();
    DynAByte back;
    m->Read_bytes(back, 30000);
    EXPECT_EQ(Text_of(back), data);

    // Close drops the data but leaves this stream open, so it can be filled again.
    m->Close();
    EXPECT_EQ(m->Size(), 0);
    EXPECT_FALSE(m->Is_closed());
    m->Write_bytes(Bytes("again"));
    EXPECT_EQ(m->Size(), 5);
}

TEST(MemoryStream, CopyFillsBlocksFromTheSource) {
    const std::string data = Pattern(50000);
    auto m = C_Memory_stream::Create();
    m->Copy_from(Contig_of(data));
    EXPECT_EQ(m->Size(), 50000);
    m->Rewind();
    DynAByte back;
    m->Read_bytes(back, 50000);
    EXPECT_EQ(Text_of(back), data);
}

TEST(MemoryStreamContig, SeekAndReadsClampToTheData) {
    auto s = Contig_of("0123456789");
    s->Seek(-4, 0);
    EXPECT_EQ(s->Position(), 0);
    s->Seek(25, 0);
    EXPECT_EQ(s->Position(), 10);
    s->Seek(-1, 2);
    EXPECT_EQ(s->Position(), 9);

    s->Seek(5, 0);
    DynAByte got;
    // The file stream differs here: it answers true when it gets only part of the count.
    EXPECT_FALSE(s->Read_bytes(got, 8));  // 5 left: 5 bytes, and false
    EXPECT_EQ(Text_of(got), "56789");
    EXPECT_EQ(s->Read_byte(), 0);
    EXPECT_EQ(s->Position(), 10);

    s->Reserve(64);
    EXPECT_EQ(s->Capacity(), 64);
    EXPECT_EQ(s->Size(), 10);
    s->Set_size(5);  // smaller than the size: nothing
    EXPECT_EQ(s->Size(), 10);
    // Growing sets the capacity to exactly 12, down from the 64 reserved, and fills the new bytes
    // with zeros.
    s->Set_size(12);
    EXPECT_EQ(s->Capacity(), 12);
    EXPECT_EQ(Text_of(s->bytes), "0123456789\0\0"s);
    s->Close();
    EXPECT_EQ(s->Size(), 0);
    EXPECT_EQ(s->Capacity(), 0);
}

TEST(MemoryStreamContig, CopyOfAHugeCountTakesTheRestOfTheSource) {
    auto source = Contig_of("0123456789");
    source->Seek(2, 0);
    auto s = C_Memory_stream_contig::Create();
    // The count has to be limited before it is added to a position: 2 + INT64_MAX does not fit in
    // int64_t.
    s->Copy(source, INT64_MAX);
    EXPECT_EQ(s->Size(), 8);
    EXPECT_EQ(s->Position(), 8);
    s->Rewind();
    DynAByte got;
    EXPECT_TRUE(s->Read_bytes(got, 8));
    EXPECT_EQ(Text_of(got), "23456789");
}

// No encoding is set, so a mark has to be recognized and kept out of the first line. An ending
// closes a line without opening another: "\r\n" alone is one empty line.
TEST(MemoryStreamContig, LinesEndAtLfCrLfAndLoneCr) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"\r\n", {""}},
        {"\xEF\xBB\xBF" "first\nsecond", {"first", "second"}},
        {"x\r\n\r\ny\n", {"x", "", "y"}},
        {"\xFF\xFE" "a\0\r\0\n\0b\0"s, {"a", "b"}},       // UTF-16 goes through the generic reader
        {"+/v8-+BDYENg-\r\nz", {"жж", "z"}},               // UTF-7 lines decoded one by one
        {std::string(10000, 'L') + "\nend", {std::string(10000, 'L'), "end"}},  // no length limit
    };
    for (const Case& c : cases) {
        auto s = Contig_of(c.bytes);
        std::vector<std::string> lines;
        while (!s->End_of_text()) lines.push_back(s->Read_line().Text());
        EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.bytes);
    }
}

TEST(MemoryStreamContig, LoadFile) {
    Temp_dir dir;
    auto s = C_Memory_stream_contig::Load_file(dir.Write("f.bin", "file bytes"));
    EXPECT_EQ(s->Position(), 0);
    EXPECT_EQ(s->Size(), 10);
    EXPECT_EQ(Text_of(s->bytes), "file bytes");

    auto missing = C_Memory_stream_contig::Load_file(dir / "missing");
    // A file that can't be read gives an empty stream, not a null reference.
    EXPECT_EQ(missing->Size(), 0);
    struct stat st;
    EXPECT_NE(::stat((dir / "missing").c_str(), &st), 0);  // a read makes no file
    EXPECT_EQ(C_Memory_stream_contig::Load_file(dir / "no/folder/f")->Size(), 0);
}
