/*
 * Checks the UTF-8 string type and the free text routines: counting and picking characters,
 * comparing, cutting, converting and matching. Positions are character indexes, not byte offsets,
 * and a Str remembers the place of a character it found (Cached_index, Cached_offset) so that
 * nearby lookups can start there. Several tests check that this cache does not change an answer,
 * by comparing with a plain forward walk over lead bytes, on malformed text as well. Fixed seeds
 * make the random texts the same in each run.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "tests/common/locale_guard.h"

TEST(Str, Char_at_walks_multibyte_text_both_ways) {
    // The literal is split because a hex escape takes in any hex digits that follow, so the b
    // would become part of the escape.
    const Str s = "a\xC3\xB1" "b";  // a, ñ, b
    EXPECT_EQ(s.Bytes(), 4);
    EXPECT_EQ(s.Length(), 3);
    EXPECT_EQ(s.Char_at(1), "\xC3\xB1");
    EXPECT_EQ(s.Char_at(2), "b");
    EXPECT_EQ(s.Char_at(3), "");
    EXPECT_EQ(s.Char_at(-1), "");
    // Asking out of range, as just done on both sides, must leave the remembered position usable.
    EXPECT_EQ(s.Char_at(2), "b");
    EXPECT_EQ(s.Char_at(1), "\xC3\xB1");
    EXPECT_EQ(s.Char_at(0), "a");
}

TEST(Str, Backward_walk_steps_back_without_restarting) {
    // 10 characters mixing 1-, 2-, 3- and 4-byte encodings.
    const char* chars[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "b",
                           "\xD0\x96", "c", "\xE4\xB8\xAD", "d", "\xC3\xBC"};
    std::string all;
    for (auto* c : chars) all += c;
    const Str s(all);
    ASSERT_EQ(s.Length(), 10);
    EXPECT_EQ(s.Char_at(9), chars[9]);
    EXPECT_EQ(s.Cached_index(), 9);  // jumped to the end, then one step back
    for (int i = 8; i >= 0; --i) {
        EXPECT_EQ(s.Char_at(i), chars[i]) << i;
        // The characters start at bytes 0, 1, 3, 6, 10, 11, 13, 14, 17 and 18, so with a cache
        // that follows along the index is compared for i from 8 down to 4. Nearer the start,
        // beginning again is accepted.
        if (i > 0 && s.Cached_offset() >= 8) {
            EXPECT_EQ(s.Cached_index(), i) << "restarted at " << i;
        }
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s.Char_at(i), chars[i]) << i;
}

TEST(Str, Invalid_utf8_gives_one_answer_for_length_and_char_at) {
    const std::string cases[] = {
        "\x80\x80",            // stray continuation bytes: one character each
        "ab\xE2\x82",          // truncated 3-byte sequence at the end
        "\xF0",                // lone 4-byte lead
        "\xFF\xFEx",           // bytes that never lead
        "\xC3(\xE2\x28\xA1z",  // leads followed by non-continuations
    };
    for (const auto& bytes : cases) {
        const Str s(bytes);
        std::string rebuilt;
        for (int i = 0; i < s.Length(); ++i) {
            const Str c = s.Char_at(i);
            ASSERT_FALSE(c.Empty()) << i;
            rebuilt += c.Text();
        }
        EXPECT_EQ(rebuilt, bytes);  // every byte once, nothing read past the end
        EXPECT_EQ(s.Char_at(s.Length()), "");
        EXPECT_EQ(Text_char_count(bytes), s.Length());
    }
}

// The counter takes eight bytes at a time where it can; it must agree with
// the plain lead-byte walk on any bytes, well-formed or not.
TEST(Str, Character_count_agrees_with_the_lead_byte_walk) {
    auto walk = [](const std::string& s) {
        int64_t n = 0;
        // Each step adds the length for the lead byte, limited by the bytes left, so a sequence
        // cut off at the end stays inside the text.
        for (size_t at = 0; at < s.size(); ++n)
            at += static_cast<size_t>(Utf8_char_len(static_cast<unsigned char>(s[at]), static_cast<int32_t>(s.size() - at)));
        return n;
    };
    const char* const pieces[] = {"a", "Z", " ", "\xC3\xA9", "\xD0\x96", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                  "\x80", "\xBF", "\xC3", "\xE2\x82", "\xFF", "\xF8"};
    uint32_t seed = 12345;
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        // Takes the high half of the generator's state, since the low bits of such a generator
        // repeat after short periods. Up to 23 pieces give texts of 0 to 92 bytes, shorter and
        // longer than the eight-byte step.
        const int n = static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % 24;
        // The 13 must match the number of pieces.
        for (int k = 0; k < n; ++k) s += pieces[((seed = seed * 1103515245u + 12345u) >> 16) % 13];
        ASSERT_EQ(Text_char_count(s), walk(s)) << testing::PrintToString(s);
        ASSERT_EQ(Str(s).Length(), walk(s));
    }
}

// Every order of asking (backwards, from the end, at random, with copies in
// between) gives the characters of the forward lead-byte walk, on malformed
// text too, where stepping back by continuation bytes would misread it.
TEST(Str, Char_at_in_any_order_gives_the_forward_walk) {
    const char* const pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80",
                                  "\xC3", "\xE2", "\xF0", "\xFF", "q"};
    std::vector<std::string> texts = {"\xE2q\xE2" "a\xC3\xF0\xE2yz!"};  // a misleading window
    uint32_t seed = 99;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int k = 0; k < 3000; ++k) {
        std::string t;
        for (uint32_t n = next() % 30; n > 0; --n) t += pieces[next() % 10];
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        std::vector<std::string> chars;
        for (size_t at = 0; at < t.size();) {
            const size_t n = static_cast<size_t>(Utf8_char_len(static_cast<unsigned char>(t[at]), static_cast<int32_t>(t.size() - at)));
            chars.push_back(t.substr(at, n));
            at += n;
        }
        const int32_t count = static_cast<int32_t>(chars.size());
        const Str s(t);
        ASSERT_EQ(s.Length(), count);
        for (int32_t i = count - 1; i >= 0; --i) ASSERT_EQ(s.Char_at(i), chars[i]) << testing::PrintToString(t) << " at " << i;
        // The copy takes over the position left by the backward walk, so the random lookups begin
        // with a used cache.
        Str copy = s;
        for (int k = 0; k < 2 * count; ++k) {
            // Using count + 1 includes the index just past the end, which must give an empty text
            // here and in both Text_char_at calls.
            const int32_t i = static_cast<int32_t>(next() % static_cast<uint32_t>(count + 1));
            const std::string expected = i < count ? chars[i] : "";
            ASSERT_EQ(copy.Char_at(i), expected) << testing::PrintToString(t) << " at " << i;
            ASSERT_EQ(Text_char_at(copy, i), expected);
            ASSERT_EQ(Text_char_at(copy.View(), i), expected);
        }
    }
}

TEST(Str, Copies_keep_caches_and_replacing_resets_them) {
    Str s = "\xC3\xA9\xC3\xA9\xC3\xA9";
    (void)s.Char_at(2);
    Str copy;
    Str_assign_str(copy, s);
    EXPECT_EQ(copy.Cached_index(), 2);
    // The cache must go back to 0: character 2 of the old text began at byte 4, beyond the 3 bytes
    // of xyz.
    Str_assign_text(copy, "xyz");
    EXPECT_EQ(copy.Cached_index(), 0);
    EXPECT_EQ(copy.Length(), 3);
    // A char pointer ends at the first NUL, so cd is not taken over.
    Str_assign_pchar(copy, "ab\0cd");
    EXPECT_EQ(copy, "ab");
    EXPECT_EQ(Str_get_text(nullptr), "");
}

TEST(Str, Comparisons) {
    EXPECT_LT(Str_compare("ab", "abc"), 0);
    EXPECT_GT(Str_compare("b", "abc"), 0);
    EXPECT_EQ(Str_compare("abc", "abc"), 0);
    EXPECT_LT(Str_compare("z", "\xC3\xA9"), 0);  // code-point order
    EXPECT_LT(Text_compare("a", "ab"), 0);
    // As a signed char 0xC3 would be negative and sort before z.
    EXPECT_GT(Text_compare("\xC3\xA9", "z"), 0);  // bytes compare unsigned
    // Characters compare by encoding length first, then by bytes.
    EXPECT_EQ(Text_compare_range("xab", "ab", 1, 2, 0, 1), 0);
    // Both ends of a range are inclusive and are clipped to the text; when one text runs out
    // first, it is the smaller.
    EXPECT_EQ(Text_compare_range("", "", 0, 5, 0, 5), 0);
    EXPECT_EQ(Text_compare_range("", "a", 0, 5, 0, 5), -1);
    EXPECT_EQ(Text_compare_range("a", "", 0, 5, 0, 5), 1);
    EXPECT_EQ(Text_compare_range("abc", "ab", 0, 9, 0, 9), 1);
    EXPECT_EQ(Text_compare_range("ab", "abc", 0, 9, 0, 9), -1);
    EXPECT_EQ(Text_compare_at("hello world", 6, 10, "world"), 0);
    EXPECT_NE(Text_compare_at("hello world", 6, 9, "world"), 0);
}

TEST(Str, Substrings_and_character_edits) {
    struct Sub {
        const char* text;
        // Both ends are inclusive character indexes. A start below 0 becomes 0, an end beyond the
        // text stops at its last character, and a range with nothing in it gives an empty text: -3
        // to 2 becomes 0 to 2, which is abc.
        int64_t from, to;
        const char* want;
    } subs[] = {{"abcdef", -3, 2, "abc"}, {"abc", 2, 10, "c"}, {"abc", 2, 1, ""}, {"abc", 3, 5, ""},
                {"\xC3\xA9t\xC3\xA9", 1, 2, "t\xC3\xA9"}};
    for (const auto& c : subs) EXPECT_EQ(Text_sub(c.text, c.from, c.to), c.want) << c.text << c.from << c.to;
    EXPECT_EQ(Text_set_char("abc", 1, "XY"), "aXYc");
    // Index 3 is just past the end and does not append.
    EXPECT_EQ(Text_set_char("abc", 3, "XY"), "abc");
    EXPECT_EQ(Text_set_char("abc", -1, "XY"), "abc");
    EXPECT_EQ(Text_set_char("a\xC3\xA9" "c", 1, ""), "ac");
    EXPECT_EQ(Text_char_at("a\xC3\xA9" "c", 1), "\xC3\xA9");
    // The match starts at byte 3 but at character 2.
    EXPECT_EQ(Text_pos("\xC3\xA9" "abc", "bc"), 2);
    EXPECT_EQ(Text_pos("abc", "x"), -1);
}

TEST(Str, Number_and_boolean_texts) {
    struct Case {
        const char* text;
        // Underscores are skipped and reading stops at the first character that cannot belong to
        // the number, so -1_000x5 gives -1000. Values too large wrap at 32 bits: 4294967297 -
        // 4294967296 = 1.
        int32_t want;
    } cases[] = {{"-1_000x5", -1000}, {"+7", 7}, {"", 0}, {"abc", 0}, {"4294967297", 1}, {"-", 0}, {"12 3", 12}};
    for (const auto& c : cases) EXPECT_EQ(Text_to_int(c.text), c.want) << c.text;
    EXPECT_EQ(Int_to_text(-42), "-42");
    EXPECT_EQ(Bool_to_text(true), "TRUE");
    EXPECT_EQ(Bool_to_text(false), "FALSE");
    EXPECT_EQ(Real_to_text(0.5), "0.5");
    EXPECT_EQ(Real_to_text(3), "3");
    EXPECT_EQ(Real_to_text(1.0 / 3.0), "0.333333333333333");
    // The exponent has no plus sign and no leading zero, unlike the 1e+20 and 1e-05 of printf.
    EXPECT_EQ(Real_to_text(1e20), "1E20");
    EXPECT_EQ(Real_to_text(-0.00001), "-1E-5");
}

TEST(Str, Real_to_text_uses_a_point_under_a_comma_locale) {
    Comma_locale_guard comma;
    if (!comma.Ok()) GTEST_SKIP() << "no comma-decimal locale can be made here";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%g", 0.5);
    ASSERT_STREQ(buf, "0,5");  // the locale is really in force
    EXPECT_EQ(Real_to_text(0.5), "0.5");
    EXPECT_EQ(Real_to_text(-1234.25), "-1234.25");
}

TEST(Str, Like_and_wildcards) {
    struct Case {
        const char* text;
        const char* pattern;
        // A percent sign matches any run of characters, even an empty one, and a question mark
        // exactly one; letter case is ignored, for Cyrillic too. The pattern with four a needs
        // four in the text, so aaa fails. A percent sign in the text itself is a special case: a%b
        // does not match a%, though abc does.
        bool like;
    } cases[] = {
        {"ReadMe.TXT", "readme%", true}, {"ab", "a", false},        {"abc", "a?c", true},
        {"Report.TXT", "%.txt", true},   {"abc", "a%", true},       {"ab", "a%b%", true},
        {"", "%", true},                 {"abc", "a%d", false},     {"", "?", false},
        {"a%b", "a%", false},            {"abc", "ABC", true},      {"x.tar.gz", "%.gz", true},
        {"\xD0\x96\xD0\x96", "\xD0\xB6%", true},                    {"abc", "%b%", true},
        {"aaa", "%a%a%a%a%", false},     {"aaaa", "%a%a%a%a%", true},
    };
    for (const auto& c : cases) EXPECT_EQ(Text_like(c.text, c.pattern), c.like) << c.text << " ~ " << c.pattern;
}

TEST(Str, Case_mapping) {
    EXPECT_EQ(Str_upper_text("abc-xyz"), "ABC-XYZ");
    EXPECT_EQ(Str_upper_text("\xC3\xA9t\xC3\xA9 \xD0\xB6"), "\xC3\x89T\xC3\x89 \xD0\x96");
    EXPECT_EQ(Str_lower_text("\xC3\x89T\xC3\x89 \xD0\x96"), "\xC3\xA9t\xC3\xA9 \xD0\xB6");
    EXPECT_EQ(Str_upper_text("a\xFF"), "A\xFF");  // malformed bytes stay as they are
}

TEST(Str, Small_integer_routines) {
    EXPECT_TRUE(Int_in_list({1, 5, 9}, 5));
    EXPECT_FALSE(Text_in_list({"a", "b"}, "B"));
    EXPECT_EQ(Enum_name({"BY_NAME", "BY_SIZE"}, 1), "BY_SIZE");
    EXPECT_EQ(Enum_name({"BY_NAME", "BY_SIZE"}, 2), "");
    // The shift count is taken modulo 32, so 33 shifts by 1; the plain C++ shift is undefined from
    // 32 on.
    EXPECT_EQ(Int_shl(1, 33), 2u);
    EXPECT_EQ(Int_shr(0x80000000u, 31), 1u);
    EXPECT_EQ(Int_rotl_bits(0b1000, 4), 0b0001u);
    // Rotates just the lowest 3 bits by one place, 101 to 011, and keeps the bits above them.
    EXPECT_EQ(Int_rotl_bits(0xF0000005u, 3), 0xF0000003u);
}
