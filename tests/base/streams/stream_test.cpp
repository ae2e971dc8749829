/*
 * Runs the behaviour shared by the stream classes: detecting an encoding, reading and writing
 * text, typed values, copying and counting lines. Most tests build a stream from literal bytes,
 * set an encoding or let it be detected, then compare the lines, the position or the bytes with a
 * table. Decoded text waiting in pending_text and the size in text_block link one read to the
 * next, so several tests place a line end or a character where a block stops.
 */
#include "base/streams/stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/streams/file_stream.h"
#include "tests/base/streams/stream_fixtures.h"
#include "tests/common/temp_dir.h"

namespace {

// End_of_text is asked before each read because Read_line gives the empty text both for an empty
// line and at the end. The guard turns a stream that never ends into a failed comparison instead
// of a hang.
std::vector<std::string> All_lines(const Ref<C_Stream>& s) {
    std::vector<std::string> lines;
    for (int guard = 0; guard < 100000 && !s->End_of_text(); ++guard) lines.push_back(s->Read_line().Text());
    return lines;
}

using Lines = std::vector<std::string>;

}  // namespace

// The UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, so the longer one has to be tried
// first. Without a mark, the places of the zero bytes decide and the position stays 0, since those
// bytes are text. The s suffix keeps zeros inside the literals.
TEST(Stream, DetectEncodingFromMarksAndZeroBytes) {
    struct Case {
        std::string bytes;
        Text_encoding expected;
        int64_t position;
    } cases[] = {
        {"\xEF\xBB\xBF\x41"s, Text_encoding::UTF8, 3},
        {"\xFF\xFE\x41\x00"s, Text_encoding::UTF16, 2},
        {"\xFF\xFE\x00\x00"s, Text_encoding::UTF32, 4},
        {"\x00\x00\xFE\xFF"s, Text_encoding::UTF32_BIG, 4},
        {"\x2B\x2F\x76\x38"s, Text_encoding::UTF7, 4},
        {"+/v8-A"s, Text_encoding::UTF7, 5},  // the mark's closing "-" is skipped too
        {"+/v9AB"s, Text_encoding::UTF7, 4},
        {"\xFE\xFF\x00\x41"s, Text_encoding::UTF16_BIG, 2},
        {"\xFF\xFE"s, Text_encoding::UTF16, 2},
        {"\x48\x65\x6C\x6C"s, Text_encoding::ASCII, 0},
        {"\x41\x00\x42\x00"s, Text_encoding::UTF16, 0},
        {"\x41\x00\x00\x00"s, Text_encoding::UTF32, 0},
        {"\x00\x00\x00\x41"s, Text_encoding::UTF32_BIG, 0},
        {"\x00\x41\x00\x42"s, Text_encoding::UTF16_BIG, 0},
        {"\x09\x41\x42\x43"s, Text_encoding::DEFAULT, 0},
        {"\x41\x00"s, Text_encoding::UTF16, 0},
        {"\x41"s, Text_encoding::ASCII, 0},
        {""s, Text_encoding::DEFAULT, 0},
    };
    Temp_dir dir;
    for (const Case& c : cases) {
        const std::string path = dir.Write("detect", c.bytes);
        // The same bytes go through three stream classes, which must agree. The references end
        // with each round, before the file is written again.
        Ref<C_Stream> streams[] = {Contig_of(c.bytes), Blocks_of(c.bytes), C_File_stream::Open_read(path)};
        for (const Ref<C_Stream>& s : streams) {
            s->Detect_encoding();
            EXPECT_EQ(s->Encoding(), c.expected) << s->Class_name() << " on " << testing::PrintToString(c.bytes);
            EXPECT_EQ(s->Position(), c.position) << s->Class_name() << " on " << testing::PrintToString(c.bytes);
        }
    }
}

// Without a given encoding, "Hell" would be detected as ASCII, as the table above shows.
TEST(Stream, DetectKeepsAGivenEncodingUnlessAMarkSaysOtherwise) {
    auto s = Blocks_of("Hell");
    s->Set_encoding(Text_encoding::UTF8);
    s->Detect_encoding();
    EXPECT_EQ(s->Encoding(), Text_encoding::UTF8);
    EXPECT_EQ(s->Position(), 0);

    // The literal is split because the letter a is a hex digit and would be taken into the \xFE
    // escape.
    auto m = Blocks_of("\xFF\xFE" "a\0"s);
    m->Set_encoding(Text_encoding::UTF8);
    m->Detect_encoding();
    EXPECT_EQ(m->Encoding(), Text_encoding::UTF16);
}

TEST(Stream, LineReadersByEncoding) {
    struct Case {
        Text_encoding e;
        std::string text;
        Lines lines;
    } cases[] = {
        // UTF-8: only LF ends a line; a lone CR stays inside it.
        {Text_encoding::UTF8, "a\r\nb\rc\n", {"a", "b\rc"}},
        {Text_encoding::UTF8, "x\n\ny", {"x", "", "y"}},
        // Other encodings: LF, CR LF and a lone CR all end a line.
        {Text_encoding::UTF16, "a\r\nb\rc\n", {"a", "b", "c"}},
        {Text_encoding::UTF16_BIG, "ä\rб\r\n😀", {"ä", "б", "😀"}},
        {Text_encoding::UTF32, "x\n\ny", {"x", "", "y"}},
        {Text_encoding::UTF32_BIG, "one\r\rtwo", {"one", "", "two"}},
        {Text_encoding::UTF7, "a+b\r\nжж\nc", {"a+b", "жж", "c"}},
        {Text_encoding::ASCII, "p\rq\r\nr", {"p", "q", "r"}},
    };
    for (const Case& c : cases) {
        // A CR joins only an LF right after it, so "\r\r" is two line ends with an empty line
        // between. In UTF-7 a plus sign opens an encoded run, so "a+b" also checks that the sign
        // itself survives.
        auto s = Blocks_of(Encoded(c.e, c.text));
        s->Set_encoding(c.e);
        EXPECT_EQ(All_lines(s), c.lines) << Text_encoding_name(c.e).C_str();
        EXPECT_EQ(s->Read_line(), "");  // at the end: the empty text
    }
}

TEST(Stream, LinesSplitAcrossTextBlocksStayWhole) {
    // A CR LF pair and a surrogate pair each cut by the block end.
    auto s = Blocks_of(Encoded(Text_encoding::UTF16, "abc\r\ndef\r\nabc😀"));
    s->Set_encoding(Text_encoding::UTF16);
    // A small block brings its edge into this short text. Lines here must be joined across blocks,
    // unlike long UTF-8 lines, which come back in pieces.
    s->text_block = 4;
    EXPECT_EQ(All_lines(s), (Lines{"abc", "def", "abc😀"}));

    // A UTF-7 run far longer than one block.
    std::string long_text;
    // These letters take 6000 bytes in UTF-16 and so 8000 base64 characters; decoding has to carry
    // its state over each block's edge.
    for (int i = 0; i < 3000; ++i) long_text += "ж";
    auto u = Blocks_of(Encoded(Text_encoding::UTF7, long_text + "\r\nok"));
    u->Set_encoding(Text_encoding::UTF7);
    EXPECT_EQ(All_lines(u), (Lines{long_text, "ok"}));
}

TEST(Stream, LongUtf8LineComesBackInBlockPieces) {
    std::string line;
    for (int i = 0; i < 5000; ++i) line += "ж";
    Temp_dir dir;
    const std::string path = dir.Write("long.txt", line + "\nend");
    auto f = C_File_stream::Open_read(path);
    f->Set_encoding(Text_encoding::UTF8);
    const Lines got = All_lines(f);
    ASSERT_EQ(got.size(), 3u);
    // Pieces are measured in characters, not bytes: 4096 of these letters are 8192 bytes, and 904
    // remain. A caller can't tell from the text alone that a piece is not a whole line.
    EXPECT_EQ(Str(got[0]).Length(), 4096);
    EXPECT_EQ(Str(got[1]).Length(), 904);
    EXPECT_EQ(got[0] + got[1], line);
    EXPECT_EQ(got[2], "end");

    // A line of exactly one block is not followed by a stray empty line.
    auto exact = Blocks_of(std::string(4096, 'x') + "\r\nz");
    // The line end lies just behind the full block and has to be consumed with it, or the next
    // read would find only the ending and return an empty line.
    exact->Set_encoding(Text_encoding::UTF8);
    EXPECT_EQ(All_lines(exact), (Lines{std::string(4096, 'x'), "z"}));
    auto lf = Blocks_of(std::string(4096, 'x') + "\nz");
    lf->Set_encoding(Text_encoding::UTF8);
    EXPECT_EQ(All_lines(lf), (Lines{std::string(4096, 'x'), "z"}));
}

TEST(Stream, ReadTextCompletesASplitUtf8Character) {
    auto s = Blocks_of("\xE2\x82\xAC\x41\x42\x43");
    s->Set_encoding(Text_encoding::UTF8);
    // The count is in characters: the euro sign takes three bytes and A and B one each, so the
    // position moves to 5.
    EXPECT_EQ(s->Read_text(3), "€AB");
    EXPECT_EQ(s->Position(), 5);
    EXPECT_EQ(s->Read_text(10), "C");
    EXPECT_EQ(s->Read_text(10), "");

    auto w = Blocks_of(Encoded(Text_encoding::UTF16, "xyz"));
    w->Set_encoding(Text_encoding::UTF16);
    EXPECT_EQ(w->Read_text(2), "xy");
}

// A count far beyond the stream reads or copies the rest, in every unit size.
TEST(Stream, HugeCountsReadAndCopyTheRest) {
    for (const auto e : {Text_encoding::ASCII, Text_encoding::UTF8, Text_encoding::UTF16, Text_encoding::UTF16_BIG,
                         Text_encoding::UTF32, Text_encoding::UTF32_BIG}) {
        // Multiplying INT64_MAX by a unit of 2 or 4 bytes would overflow, so the count must be
        // limited first. The accented letter has to survive the round trip in ASCII too.
        auto s = Blocks_of(Encoded(e, "h\xC3\xA9llo"));
        s->Set_encoding(e);
        EXPECT_EQ(s->Read_text(INT64_MAX), "h\xC3\xA9llo") << Text_encoding_name(e).Text();
    }

    Temp_dir dir;
    auto source = Contig_of("0123456789");
    source->Seek(2, 0);
    auto file = C_File_stream::Open_write(dir / "rest.bin", false);
    file->Copy(source, INT64_MAX);
    EXPECT_EQ(file->Size(), 8);
    file->Close();
    EXPECT_EQ(Read_file(dir / "rest.bin"), "23456789");
}

TEST(Stream, SetEncodingEmptiesPendingTextExceptForUtf8) {
    auto s = Blocks_of("a\nb\nc\n");
    s->Set_encoding(Text_encoding::UTF8);
    EXPECT_EQ(s->Read_line(), "a");
    // The first read took in more than one line; the rest waits here, and setting UTF-8 again must
    // not lose it.
    EXPECT_FALSE(s->pending_text.Empty());
    s->Set_encoding(Text_encoding::UTF8);
    EXPECT_EQ(s->Read_line(), "b");
    s->Set_encoding(Text_encoding::UTF16);
    EXPECT_TRUE(s->pending_text.Empty());
}

TEST(Stream, ByteOrderMarks) {
    struct Case {
        Text_encoding e;
        std::string mark;
    } cases[] = {
        {Text_encoding::DEFAULT, ""},  // its bytes are plain UTF-8: no mark may claim otherwise
        {Text_encoding::ASCII, ""},
        {Text_encoding::UTF8, "\xEF\xBB\xBF"},
        {Text_encoding::UTF16, "\xFF\xFE"},
        {Text_encoding::UTF16_BIG, "\xFE\xFF"},
        {Text_encoding::UTF7, "+/v8-"},
        {Text_encoding::UTF32, "\xFF\xFE\x00\x00"s},
        {Text_encoding::UTF32_BIG, "\x00\x00\xFE\xFF"s},
    };
    for (const Case& c : cases) {
        auto s = C_Memory_stream_contig::Create();
        s->Set_encoding(c.e);
        s->Write_byte_order_mark();
        // The three characters take 1, 2 and 4 bytes in UTF-8, and the last is a surrogate pair in
        // UTF-16. Write_line ends the line with CR LF.
        s->Write_line("Zß😀");
        s->Write_text("+end");
        // The bytes array may be longer than the data, so it is cut to size before comparing.
        EXPECT_EQ(Text_of(s->bytes).substr(0, static_cast<size_t>(s->size)),
                  c.mark + Encoded(c.e, "Zß😀\r\n+end"))
            << Text_encoding_name(c.e).C_str();

        // Detection finds each marked encoding again, and the lines come back.
        s->Rewind();
        // Setting the field directly makes the stream forget what it was written in, so the first
        // read has to go by the mark.
        s->encoding = Text_encoding::DEFAULT;
        EXPECT_EQ(All_lines(s), (Lines{"Zß😀", "+end"})) << Text_encoding_name(c.e).C_str();
    }
    // Away from the start no mark is written, even for an encoding that has one.
    auto s = Contig_of("12345");
    s->Seek(0, 2);
    s->Set_encoding(Text_encoding::UTF16);
    s->Write_byte_order_mark();
    EXPECT_EQ(s->Size(), 5);
}

TEST(Stream, TypedValuesAreLittleEndian) {
    auto s = C_Memory_stream::Create();
    // 258 is stored as 02 01 00 00 and -2 as FE FF FF FF, so reading in halves gives 258, 0 and
    // 0xFFFE.
    s->Write_int32(258);
    s->Write_int32(-2);
    EXPECT_EQ(s->Size(), 8);
    s->Rewind();
    EXPECT_EQ(s->Read_uint16(), 258);
    EXPECT_EQ(s->Read_uint16(), 0);
    EXPECT_EQ(s->Read_uint16(), 0xFFFE);
    auto b = Contig_of("\x34\x12");
    EXPECT_EQ(b->Read_uint16(), 4660);
    EXPECT_EQ(b->Read_uint16(), 0);  // past the end: zero bytes
}

TEST(Stream, CopyMovesTheRestOfTheSourceAtMost) {
    auto source = Contig_of("0123456789");
    source->Seek(4, 0);
    auto target = C_Memory_stream::Create();
    // A count of 0 copies nothing; it does not stand for the whole source. Each copy then goes on
    // where the last one left the source: 3 bytes, then the 3 that remain.
    target->Copy(source, 0);
    EXPECT_EQ(target->Size(), 0);
    target->Copy(source, 3);
    EXPECT_EQ(source->Position(), 7);
    target->Copy(source, 100);
    EXPECT_EQ(target->Size(), 6);
    target->Rewind();
    DynAByte all;
    target->Read_bytes(all, 6);
    EXPECT_EQ(Text_of(all), "456789");

    // Through the base algorithm (a file stream's Copy), more than one 1 MiB block.
    Temp_dir dir;
    std::string big(3 * 1048576 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    auto file = C_File_stream::Open_write(dir / "copy.bin", false);
    file->Copy_from(Contig_of(big));
    EXPECT_EQ(file->Size(), static_cast<int64_t>(big.size()));
    file->Close();
    EXPECT_EQ(Read_file(dir / "copy.bin"), big);
}

// Counting the lines that hold a word searches the bytes and gives what a
// count over Read_line gives: a line counts once however often it holds the
// word, also a line cut by a block's end, and a last line without its end.
TEST(Stream, CountLinesContainingMatchesReadingLineByLine) {
    const std::string text =
        "word at the start\nnone here\r\nends with word\r\nword word twice\n\nwor\nd split\nx"
        "\xD0\x96word\xD0\x96\nlast word";
    struct Case {
        std::string word;
        // Blocks of 1 and 3 bytes are shorter than "word", so a match has to be carried from block
        // to block. "d\r" must count 0 although those bytes occur, because the CR belongs to the
        // line end. The empty word is found in every line, and "wor\nd" is no match.
        int64_t block;
    } const cases[] = {{"word", 1 << 20}, {"word", 3}, {"word", 1}, {"none", 5}, {"\xD0\x96", 4},
                       {"absent", 7},     {"d\r", 4},  {"",  4}};
    for (const Case& c : cases) {
        // The expected count comes from Read_line under the same encoding, so both sides agree on
        // what ends a line.
        const auto lines = [&] {
            Ref<C_Stream> s = Contig_of(text);
            s->Set_encoding(Text_encoding::UTF8);
            int64_t n = 0;
            while (!s->End_of_text()) n += s->Read_line().View().find(c.word) != std::string_view::npos;
            return n;
        }();
        const Ref<C_Stream> streams[] = {Contig_of(text), Blocks_of(text)};
        for (const Ref<C_Stream>& s : streams) {
            s->Set_encoding(Text_encoding::UTF8);
            EXPECT_EQ(s->Count_lines_containing(c.word, c.block), lines)
                << testing::PrintToString(c.word) << " in blocks of " << c.block;
        }
    }
    // After a line already read, the count starts at the next line.
    Ref<C_Stream> s = Contig_of(text);
    s->Set_encoding(Text_encoding::UTF8);
    EXPECT_EQ(s->Read_line(), "word at the start");
    // Five lines hold the word and the first is already read. The count must start after that
    // line, not after the bytes read ahead with it.
    EXPECT_EQ(s->Count_lines_containing("word", 2), 4);
}
