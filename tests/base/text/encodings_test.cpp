/*
 * Checks the text encodings from both sides: fixed bytes are decoded and compared with a text, and
 * texts are encoded and compared with fixed bytes. A round trip over kAll comes first, followed by
 * exact bytes, malformed input, UTF-7 and CP1251. A round trip alone would miss an encoder and
 * decoder that share one mistake, such as swapped byte order; the exact-byte tables catch that.
 * The last test covers the array-length helper and the small conversions.
 */
#include "base/text/encodings.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <vector>

#include "tests/base/streams/stream_fixtures.h"

namespace {

Str Decode(Text_encoding e, const std::string& bytes) { return Bytes_decode(e, Bytes(bytes)); }

// Listed by hand, so an encoding missing here gets no round-trip check.
const Text_encoding kAll[] = {Text_encoding::DEFAULT, Text_encoding::ASCII,     Text_encoding::UTF8,
                              Text_encoding::UTF16,   Text_encoding::UTF16_BIG, Text_encoding::UTF7,
                              Text_encoding::UTF32,   Text_encoding::UTF32_BIG};

}  // namespace

// Holds for well-formed texts only: the UTF-8 encoder, for one, replaces malformed sequences, so
// such input would not come back as it went in.
TEST(Encodings, EveryEncodingRoundTripsTextsWithSurrogatePairs) {
    const char* texts[] = {
        "",
        "Hello, world.",
        "Привет, мир",
        "price 5€ + tax",          // "+" is the UTF-7 shift character
        "emoji 😀 and 𝄞 clef",     // above U+FFFF: surrogate pairs in UTF-16
        "tabs\tand\r\nline ends~",
        "日本語のテキスト!",
        "a+-b+c-",
    };
    for (Text_encoding e : kAll) {
        for (const char* t : texts) {
            DynAByte b;
            Text_encode(e, t, b);
            EXPECT_EQ(Bytes_decode(e, b), t) << Text_encoding_name(e).C_str() << ": " << t;
        }
    }
}

// The s suffix keeps zero bytes in the input: read as a plain C string, the first row would end
// after one byte. Incomplete units are dropped, so five bytes of UTF-16 give two characters and
// three bytes of UTF-32 give an empty text.
TEST(Encodings, Utf16AndUtf32Bytes) {
    struct Case {
        Text_encoding e;
        std::string bytes;
        const char* text;
    } cases[] = {
        {Text_encoding::UTF16, "\x41\x00\x42\x00\x43"s, "AB"},  // a last odd byte is ignored
        {Text_encoding::UTF16, "\x41"s, ""},
        {Text_encoding::UTF16_BIG, "\x00\x41\x00\x42"s, "AB"},
        {Text_encoding::UTF16, "\x3D\xD8\x00\xDE"s, "😀"},
        // UTF-32 holds U+1F600 as one value ...
        {Text_encoding::UTF32, "\x41\x00\x00\x00\x00\xF6\x01\x00\x42\x00\x00\x00"s, "A😀B"},
        {Text_encoding::UTF32_BIG, "\x00\x01\xF6\x00"s, "😀"},
        // ... and a surrogate pair written one unit per group still joins up.
        {Text_encoding::UTF32, "\x3D\xD8\x00\x00\x00\xDE\x00\x00"s, "😀"},
        {Text_encoding::UTF32, "\x41\x00\x00"s, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.e, c.bytes), c.text) << Text_encoding_name(c.e).C_str();

    EXPECT_EQ(Encoded(Text_encoding::UTF32, "😀"), "\x00\xF6\x01\x00"s);
    EXPECT_EQ(Encoded(Text_encoding::UTF32_BIG, "A"), "\x00\x00\x00\x41"s);
    // 0x1F600 - 0x10000 = 0xF600; its top ten bits, 0x3D, give 0xD83D and its low ten bits, 0x200,
    // give 0xDE00. Each unit is written low byte first.
    EXPECT_EQ(Encoded(Text_encoding::UTF16, "😀"), "\x3D\xD8\x00\xDE"s);
    EXPECT_EQ(Encoded(Text_encoding::UTF16_BIG, "é"), "\x00\xE9"s);
    EXPECT_EQ(Encoded(Text_encoding::UTF16, ""), "");
    // ASCII does not narrow the text: é keeps its two UTF-8 bytes, just as with DEFAULT.
    EXPECT_EQ(Encoded(Text_encoding::ASCII, "é"), "\xC3\xA9");
    EXPECT_EQ(Encoded(Text_encoding::DEFAULT, "é"), "\xC3\xA9");
}

// A lone surrogate becomes U+FFFD, but the UTF-32 value 0x7FFFFFFF is dropped, leaving "AB". The
// digits of "+2D3-" carry 18 bits, the unit 0xD83D and two spare ones, so a single U+FFFD comes
// out. Literals like "a\xFF" "b" must stay split, because a hex escape takes every hex digit after
// it and b is one.
TEST(Encodings, MalformedInputIsReplacedNeverFatal) {
    struct Case {
        Text_encoding e;
        std::string bytes;
        const char* text;
    } cases[] = {
        {Text_encoding::UTF16, "\x00\xD8\x41\x00"s, "\uFFFD" "A"},      // lone high surrogate
        {Text_encoding::UTF16, "\x41\x00\x00\xDC"s, "A\uFFFD"},         // lone low surrogate
        {Text_encoding::UTF16_BIG, "\xD8\x00"s, "\uFFFD"},              // high surrogate at the end
        {Text_encoding::UTF32, "\x41\x00\x00\x00\xFF\xFF\xFF\x7F\x42\x00\x00\x00"s, "AB"},  // beyond U+10FFFF
        {Text_encoding::UTF32_BIG, "\x00\x00\xDC\x00"s, "\uFFFD"},
        {Text_encoding::UTF7, "a\xFF" "b"s, "a\uFFFD" "b"},             // 8-bit byte in UTF-7
        {Text_encoding::UTF7, "+"s, ""},                                // shift with nothing after it
        {Text_encoding::UTF7, "+2D3-"s, "\uFFFD"},                      // half a surrogate pair
        // The raw decoders take any bytes as they are.
        {Text_encoding::UTF8, "a\xFF"s, "a\xFF"},
        {Text_encoding::DEFAULT, "\xC0"s, "\xC0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.e, c.bytes), c.text) << Text_encoding_name(c.e).C_str();

    // The UTF-8 encoder repairs: one U+FFFD per maximal ill-formed part.
    EXPECT_EQ(Encoded(Text_encoding::UTF8, "a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // E2 82 could still begin a character such as €, so both bytes count as one part and give one
    // U+FFFD.
    EXPECT_EQ(Encoded(Text_encoding::UTF8, "\xE2\x82"), "\xEF\xBF\xBD");                    // truncated
    EXPECT_EQ(Encoded(Text_encoding::UTF8, "\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");        // overlong
    // A0 cannot follow ED, so each of the three bytes is replaced on its own by the three bytes of
    // U+FFFD: 3 * 3 = 9. The four bytes of the next case give 12 in the same way.
    EXPECT_EQ(Encoded(Text_encoding::UTF8, "\xED\xA0\x80").size(), 9u);                     // surrogate
    EXPECT_EQ(Encoded(Text_encoding::UTF8, "\xF4\x90\x80\x80").size(), 12u);                // > U+10FFFF
    EXPECT_EQ(Encoded(Text_encoding::UTF16, "a\xFF"), "a\x00\xFD\xFF"s);
    EXPECT_EQ(Encoded(Text_encoding::UTF32, "\xF0\x9F"), "\xFD\xFF\x00\x00"s);

    EXPECT_TRUE(Utf8_is_valid("plain ascii, é, €, 😀"));
    // In order: a byte that never occurs in UTF-8, a lead byte alone, a cut sequence, an overlong
    // zero, the surrogate U+DC00, and a lead byte for values beyond U+10FFFF.
    for (const char* bad : {"\xFF", "\xC3", "\xE2\x82", "\xC0\x80", "\xED\xB0\x80", "\xF5\x80\x80\x80"})
        EXPECT_FALSE(Utf8_is_valid(bad)) << bad;
}

TEST(Encodings, Utf7KnownForms) {
    // Examples of RFC 2152 and the shift rules.
    EXPECT_EQ(Decode(Text_encoding::UTF7, "A+ImIDkQ."), "A\u2262\u0391.");
    // The first "-" closes the shift and is swallowed, the second is text. In the case above, "."
    // ends the shift and is kept.
    EXPECT_EQ(Decode(Text_encoding::UTF7, "Hi Mom -+Jjo--!"), "Hi Mom -\u263A-!");
    EXPECT_EQ(Decode(Text_encoding::UTF7, "+ZeVnLIqe-"), "日本語");
    EXPECT_EQ(Decode(Text_encoding::UTF7, "1 +- 1"), "1 + 1");
    EXPECT_EQ(Encoded(Text_encoding::UTF7, "日本語"), "+ZeVnLIqe-");
    EXPECT_EQ(Encoded(Text_encoding::UTF7, "1 + 1"), "1 +- 1");
    // Two 16-bit units are 32 bits, which take six base64 digits with four zero bits of padding.
    // The three units of "日本語" fill eight digits exactly.
    EXPECT_EQ(Encoded(Text_encoding::UTF7, "😀"), "+2D3eAA-");
    EXPECT_EQ(Decode(Text_encoding::UTF7, ""), "");
}

TEST(Encodings, Cp1251MatchesTheSystemTable) {
    EXPECT_EQ(Bytes_cp1251_to_text(Bytes("\xC3\xA9")), "Г©");
    EXPECT_EQ(Bytes_cp1251_to_text(Bytes("\xCF\xF0\xE8\xE2\xE5\xF2!")), "Привет!");
    EXPECT_EQ(Bytes_cp1251_to_text(Bytes("\x98")), "\u0098");  // unassigned: kept apart, not lost

    // iconv serves as an independent reference for the upper half of the table.
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 0x80; b <= 0xFF; ++b) {
        // 0x98 has no character in CP1251, so iconv could not confirm it; the expected result is
        // fixed above.
        if (b == 0x98) continue;
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* ip = in;
        char* op = out;
        size_t il = 1, ol = sizeof out;
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << b;
        // iconv moves op past the bytes it wrote, so the range from out to op is exactly the
        // converted character.
        EXPECT_EQ(Bytes_cp1251_to_text(Bytes(std::string(in, 1))).Text(), std::string(out, op)) << b;
    }
    iconv_close(cd);
}

TEST(Encodings, OtherRoutines) {
    DynAByte b = Bytes("\x01\x02\x03\x04\x05");
    Bytes_set_length(b, 3);
    EXPECT_EQ(Text_of(b), "\x01\x02\x03");
    // Growing again appends zeros; the 4 and 5 cut off before do not come back.
    Bytes_set_length(b, 5);
    EXPECT_EQ(Text_of(b), "\x01\x02\x03\x00\x00"s);
    // A negative length counts as zero.
    Bytes_set_length(b, -1);
    EXPECT_EQ(b.Count(), 0);

    // Encoders empty the array first.
    DynAByte out = Bytes("old");
    Text_to_bytes_utf16("", out);
    EXPECT_EQ(out.Count(), 0);

    EXPECT_EQ(Oem_to_text(""), "");
    EXPECT_EQ(Oem_to_text("file.txt"), "file.txt");
    EXPECT_EQ(Oem_to_text("name\xFF"), "name\xFF");  // a file name's bytes stay
    EXPECT_EQ(Native_text_kind(), 1);
    EXPECT_EQ(Text_encoding_name(Text_encoding::UTF16_BIG), "UTF16_BIG");
    // A number that names no encoding falls back to DEFAULT.
    EXPECT_EQ(Text_encoding_from_int(9), Text_encoding::DEFAULT);
    EXPECT_EQ(Text_encoding_from_int(2), Text_encoding::UTF8);
}
