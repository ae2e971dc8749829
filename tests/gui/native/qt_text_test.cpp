/*
 * Converts byte strings to QString and back and checks that nothing is lost, whether or not the
 * bytes are valid UTF-8. Invalid bytes travel as lone low surrogates, which the way back turns
 * into the same bytes; other lone surrogates become U+FFFD.
 */
#include "gui/native/qt_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Hex(std::string_view s) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned because a negative char, such as 0xff where char is signed,
    // would index before the table.
    for (unsigned char c : s) out += {d[c >> 4], d[c & 15], ' '};
    return out;
}

}  // namespace

TEST(Qt_text, Any_bytes_round_trip_exactly) {
    struct Row {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"ascii", "plain name.txt"},
        {"cyrillic", "Привет.txt"},
        {"invalid bytes (13 in, 13 out)", "bad\xff\xfe\xc3name\x80\x81"},
        {"cyrillic and 0xFF mixed", "При\xffвет\xff.mp3"},
        {"truncated sequence before ascii", "a\xe2\x82z"},
        {"truncated sequence at the end", "end\xf0\x9f\x98"},
        {"overlong slash", "x\xc0\xafy"},
        {"encoded surrogate", "\xed\xa0\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80"},
        {"four-byte character", "smile \xf0\x9f\x98\x80"},
        {"escape range bytes in a row", "\x80\xbf\xc0\xc1\xf5\xff"},
        {"NUL inside", std::string("a\0b", 3)},
        {"empty", ""},
    };
    for (const Row& r : rows) {
        const Str back = Text_from_qt(Text_to_qt(r.bytes));
        EXPECT_EQ(back.Text(), r.bytes) << r.name << ": " << Hex(back.View());
    }
}

TEST(Qt_text, Valid_text_converts_as_usual_and_invalid_bytes_become_lone_surrogates) {
    EXPECT_EQ(Text_to_qt(std::string_view("Привет \xf0\x9f\x98\x80")), QString::fromUtf8("Привет \xf0\x9f\x98\x80"));
    // Each invalid byte is added to 0xDC00, so 0xFF becomes 0xDCFF. 0xC3 opens a two-byte
    // character that never ends, so it is kept the same way.
    const QString q = Text_to_qt(std::string_view("a\xff\xc3"));
    ASSERT_EQ(q.size(), 3);
    EXPECT_EQ(q.at(1).unicode(), 0xDCFF);
    EXPECT_EQ(q.at(2).unicode(), 0xDCC3);
    // A lone surrogate that no byte of ours produced can't be a byte: it becomes U+FFFD.
    EXPECT_EQ(Text_from_qt(QString(QChar(0xD800)) + "x").Text(), "\xef\xbf\xbdx");
    // 0xDC10 would stand for byte 0x10, but bytes below 0x80 are valid by themselves and are never
    // stored as surrogates.
    EXPECT_EQ(Text_from_qt(QString(QChar(0xDC10))).Text(), "\xef\xbf\xbd");
}
