/*
 * Checks percent-escaping and the field escape built on the same %XX form. Field_encode leaves a
 * field alone unless it would break the stored format, and marks a changed one with a leading "%".
 * Field_decode gets no separators, so that mark alone must tell it what to undo.
 */
#include "base/text/field_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PercentEscape, EncodesAllButTheUnreservedBytes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"/home/u/a-b_c.d~e", "/home/u/a-b_c.d~e"},
        {"a b", "a%20b"},
        {"100%", "100%25"},
        {std::string("n\0l", 3), "n%00l"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"\n;=\xFF", "%0A%3B%3D%FF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Percent_encode(c.in), c.out) << c.in;
        EXPECT_EQ(Percent_decode(c.out), c.in) << c.out;
    }
}

// Decoding never fails: a "%" without two hex digits after it stays as text, and reading goes on
// behind it. Lower-case digits are accepted, though the encoder writes upper case.
TEST(PercentEscape, DecodeKeepsBrokenEscapes) {
    EXPECT_EQ(Percent_decode("%"), "%");
    EXPECT_EQ(Percent_decode("a%4"), "a%4");
    EXPECT_EQ(Percent_decode("%zz%41"), "%zzA");
    EXPECT_EQ(Percent_decode("%e9"), "\xE9");
}

// "%41" needs no escape for its separators, but its first "%" would pass for the mark, so it is
// stored as "%" plus "%2541". "50%" can stay plain. A "/" used as separator is escaped too,
// although Percent_encode leaves it alone.
TEST(FieldEscape, OnlyFieldsThatWouldBreakTheFormatChange) {
    struct Case {
        const char* name;
        std::string field, separators, stored;
    } cases[] = {
        {"plain", "/home/u/My Docs", "|", "/home/u/My Docs"},
        {"empty", "", "|", ""},
        {"separator", "a|b", "|", "%a%7Cb"},
        {"line end", "a\nb", "|", "%a%0Ab"},
        {"carriage return", "a\rb", "", "%a%0Db"},
        {"leading percent", "%41", "|", "%%2541"},
        {"percent inside", "50%", "|", "50%"},
        {"two separators", "k=v;w", ";=", "%k%3Dv%3Bw"},
        {"unreserved separator", "a/b c", "/", "%a%2Fb%20c"},
        {"non-ASCII kept when plain", "\xC3\xA9t\xC3\xA9", "|", "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Field_encode(c.field, c.separators), c.stored) << c.name;
        EXPECT_EQ(Field_decode(c.stored), c.field) << c.name;
        EXPECT_EQ(Field_encode(c.field, c.separators).find_first_of(c.separators + "\r\n"), std::string::npos)
            << c.name;
    }
}

}  // namespace
