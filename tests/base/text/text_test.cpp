/*
 * Runs the text helpers on fixed inputs with known results, and checks the harder ones (replace
 * all, wildcard matching) against slow reference versions fed with random texts. The random
 * generators have fixed seeds, so a failure comes back on the next run with the same text. Two
 * small converters turn string lists into DynAStr and back into vectors, which gtest can compare
 * whole. The tests keep their data in local variables and can run in any order.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/text/native_text.h"
#include "base/text/text.h"
#include "base/text/text_lines.h"

namespace {

std::vector<std::string> Items(const DynAStr& a) {
    std::vector<std::string> out;
    for (const Str& s : a) out.push_back(s.Text());
    return out;
}

DynAStr Array_of(std::initializer_list<const char*> items) {
    DynAStr a;
    for (const char* s : items) a.Append(Str(s));
    return a;
}

}  // namespace

TEST(Text, Beginnings_and_endings) {
    EXPECT_TRUE(Str_starts_with("abc", ""));
    EXPECT_TRUE(Str_ends_with("abc", ""));
    EXPECT_TRUE(Str_starts_with("abc", "ab"));
    EXPECT_FALSE(Str_starts_with("ab", "abc"));
    EXPECT_FALSE(Str_ends_with("bc", "abc"));
    EXPECT_TRUE(Str_ends_with("naïve", "ïve"));

    EXPECT_EQ(Str_remove_prefix("abc", "ab"), "c");
    EXPECT_EQ(Str_remove_prefix("abc", "b"), "abc");
    EXPECT_EQ(Str_remove_suffix("abc", "bc"), "a");
    EXPECT_EQ(Str_remove_suffix("abc", "abcd"), "abc");
    EXPECT_EQ(Str_cut_suffix("file.tmp", ".tmp"), "file");
    EXPECT_EQ(Str_ensure_suffix("a;", ";"), "a;");
    EXPECT_EQ(Str_ensure_suffix("a", ";"), "a;");
    // An empty path stays empty, since a lone "/" would name the root folder.
    EXPECT_EQ(Path_add_backslash(""), "");
    EXPECT_EQ(Path_add_backslash("dir"), "dir/");
    EXPECT_EQ(Path_add_backslash("dir/"), "dir/");
    EXPECT_EQ(Path_delimiter(), "/");
}

TEST(Text, Search_counts_characters) {
    EXPECT_EQ(Str_last_pos("abcabc", "bc"), 4);
    // The empty text is found after the last character, at 3; this fits Str_replace_last below,
    // which puts the new text there.
    EXPECT_EQ(Str_last_pos("abc", ""), 3);
    EXPECT_EQ(Str_last_pos("ab", "abc"), -1);
    EXPECT_EQ(Str_last_pos("abc", "x"), -1);
    EXPECT_EQ(Str_last_pos("éaéb", "é"), 2);  // characters, not bytes

    EXPECT_EQ(Str_after("a=b=c", "="), "b=c");
    EXPECT_EQ(Str_after("abc", ""), "");
    EXPECT_EQ(Str_after("abc", "x"), "");

    EXPECT_EQ(Str_count_char("a;b;;c", ";"), 3);
    EXPECT_EQ(Str_count_char("ééa", "é"), 2);
    EXPECT_EQ(Str_count_char("aaaa", "aa"), 0);  // not one character
    EXPECT_EQ(Str_count_char("aaaa", ""), 0);
}

TEST(Text, Replace_first_and_last) {
    EXPECT_EQ(Str_replace_first("a-b-c", "-", "+"), "a+b-c");
    EXPECT_EQ(Str_replace_last("a-b-c", "-", "+"), "a-b+c");
    EXPECT_EQ(Str_replace_first("abc", "x", "y"), "abc");
    EXPECT_EQ(Str_replace_last("abc", "x", "y"), "abc");
    EXPECT_EQ(Str_replace_first("abc", "", "x"), "abc");
    EXPECT_EQ(Str_replace_last("abc", "", "x"), "abcx");
}

TEST(Text, Replace_all_repeats_until_nothing_changes) {
    struct Case {
        const char* text;
        const char* old_text;
        const char* new_text;
        const char* expected;
    };
    // The number of passes is the character count of the starting text. "ab" with b -> bb gets
    // two: "abb", then "abbb". "aaa" with aa -> b replaces the match at 1 and gives "ab"; working
    // from the left would give "ba".
    const Case cases[] = {
        {"ab", "b", "bb", "abbb"},     // the new text holds the old: stops after N passes
        {"aab", "ab", "b", "b"},       // a replacement forms a new occurrence
        {"aaa", "aa", "b", "ab"},      // the rightmost match first
        {"a\r\nb\r\n", "\r\n", "\n", "a\nb\n"},
        {"ab", "", "x", "abxx"},       // empty old: one "x" per character
        {"", "a", "b", ""},
        {"abc", "x", "y", "abc"},
        {"abab", "ab", "ab", "abab"},  // nothing changes, so one pass
        {"aXbXc", "X", "", "abc"},
        {"ééé", "é", "e", "eee"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str_replace_all(c.text, c.old_text, c.new_text), c.expected)
            << c.text << " / " << c.old_text << " -> " << c.new_text;
}

// The replacement must give exactly what pass after pass of Str_replace_last
// gives, however the replacements create new occurrences.
TEST(Text, Replace_all_matches_the_pass_by_pass_rule) {
    auto reference = [](const std::string& text, const std::string& o, const std::string& n) {
        if (text.empty()) return std::string();
        std::string r = text;
        // Counted once, before the text changes: growth in a pass earns no further passes, which
        // is what ends the loop when n contains o.
        const int64_t passes = Text_char_count(text);
        for (int64_t i = 0; i < passes; ++i) {
            const std::string before = r;
            r = Str_replace_last(r, o, n).Text();
            if (r == before) break;
        }
        return r;
    };
    std::mt19937 rng(12345);
    // Lengths run from 0 to max_len inclusive. With just two letters, short texts often hold the
    // old text, and replacements often form it anew.
    auto random_text = [&](int max_len) {
        std::string s;
        const int len = static_cast<int>(rng() % static_cast<unsigned>(max_len + 1));
        for (int i = 0; i < len; ++i) s += "ab"[rng() % 2];
        return s;
    };
    // An empty old text comes up in about one case of four, as its length is drawn from 0 to 3.
    for (int i = 0; i < 5000; ++i) {
        const std::string text = random_text(12), o = random_text(3), n = random_text(4);
        ASSERT_EQ(Str_replace_all(text, o, n).Text(), reference(text, o, n))
            << "text " << text << " old " << o << " new " << n;
    }
}

TEST(Text, Trim_works_on_bytes_below_33) {
    EXPECT_EQ(Str_trim(" \t\r\nab c\n\r\t "), "ab c");
    EXPECT_EQ(Str_trim_left("\t ab "), "ab ");
    EXPECT_EQ(Str_trim_right("\t ab \r\n"), "\t ab");
    EXPECT_EQ(Str_trim_end(" ab \x01"), " ab");
    // The literals are split because a hex escape takes every hex digit after it, so an "a"
    // written right behind A0 would become part of the escape.
    EXPECT_EQ(Str_trim("\xC2\xA0" "a" "\xC2\xA0"), "\xC2\xA0" "a" "\xC2\xA0");  // non-breaking space stays
    EXPECT_EQ(Str_trim(" \t "), "");
    EXPECT_EQ(Str_trim(""), "");
}

TEST(Text, Split_leaves_the_empty_text_without_pieces) {
    DynAStr a = Array_of({"old"});
    Str_split(a, "", ";");
    EXPECT_EQ(a.Count(), 0);  // emptied, and no piece for the empty text

    DynAStr b;
    DynAStr_split_append(b, "", ";");
    EXPECT_EQ(Items(b), std::vector<std::string>{""});  // the run time keeps one empty piece

    Str_split(a, "a;;b", ";");
    EXPECT_EQ(Items(a), (std::vector<std::string>{"a", "", "b"}));
    Str_split(a, "abc", "");
    EXPECT_EQ(Items(a), std::vector<std::string>{"abc"});
    // A delimiter at the end leaves an empty last piece, unlike the final newline in Next_line.
    Str_split(a, "a::b::", "::");
    EXPECT_EQ(Items(a), (std::vector<std::string>{"a", "b", ""}));
}

TEST(Text, Next_line_drops_the_carriage_return_and_the_final_newline) {
    // The text is a string_view so that the last row keeps its zero byte: made from a plain
    // literal it would end after "x".
    const struct {
        std::string_view text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"a\rb\n", {"a\rb"}},  // only a return just before the newline goes
        {std::string_view("x\0y\nz", 5), {std::string("x\0y", 3), "z"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        size_t at = 0;
        std::string_view line;
        while (Next_line(c.text, at, line)) got.emplace_back(line);
        EXPECT_EQ(got, c.lines) << c.text;
        EXPECT_FALSE(Next_line(c.text, at, line)) << "stays used up";
    }
}

TEST(Text, Join) {
    EXPECT_EQ(Str_join(DynAStr(), ","), "");
    EXPECT_EQ(Str_join(Array_of({"one"}), ","), "one");
    EXPECT_EQ(Str_join(Array_of({"a", "", "b"}), ", "), "a, , b");
    DynAStr nine = Array_of({"1", "2", "3", "4", "5", "6", "7", "8", "9"});
    EXPECT_EQ(Str_join(nine, "-"), "1-2-3-4-5-6-7-8-9");
    // Both bounds are positions from 0 and count as inside: 2 to 4 gives the items "3", "4" and
    // "5".
    EXPECT_EQ(Str_join(nine.Slice(nullptr, 2, 4), ""), "345");  // views join too
    DynAStr back;
    // Splitting gives the list back because no item contains "|". A list of one empty item would
    // not survive: it joins to "", which splits into nothing.
    Str_split(back, Str_join(nine, "|"), "|");
    EXPECT_EQ(Items(back), Items(nine));
}

TEST(Text, Repeat_and_choice) {
    EXPECT_EQ(Str_repeat("ab", 3), "ababab");
    EXPECT_EQ(Str_repeat("ab", 0), "");
    EXPECT_EQ(Str_repeat("ab", -2), "");
    EXPECT_EQ(Str_repeat("", 5), "");
    EXPECT_EQ(Str_repeat("é", 2), "éé");
    // The count is 2^32 + 1; cut to 32 bits it would be 1 and give "ab".
    EXPECT_EQ(Str_repeat("ab", 4294967297), "");  // beyond what a text can hold: refused, not cut
    EXPECT_EQ(Str_if(true, "x"), "x");
    EXPECT_EQ(Str_if(false, "x"), "");
    EXPECT_EQ(Str_iif(false, "a", "b"), "b");
}

TEST(Text, Chr_and_ord) {
    EXPECT_EQ(Chr(65), "A");
    EXPECT_EQ(Chr(0x10041), "A");  // low 16 bits only
    EXPECT_EQ(Chr(0xE9), "é");
    EXPECT_EQ(Chr(0x20AC), "€");
    EXPECT_EQ(Chr(0xD800), "\xEF\xBF\xBD");  // a lone surrogate half: U+FFFD
    EXPECT_EQ(Ord(""), 0);
    EXPECT_EQ(Ord("A"), 65);
    EXPECT_EQ(Ord("é"), 195);  // first byte, not the code point
}

TEST(Text, Like_wildcards) {
    struct Case {
        const char* text;
        const char* pattern;
        bool expected;
    };
    // "%" stands for any run of characters, also none, and "?" for exactly one. "abcbxc" needs a
    // second try: "%b?c" fails from the first "b", where a "b" comes in place of the final "c",
    // and matches from the second.
    const Case cases[] = {
        {"Report.TXT", "%.txt", true},
        {"abc", "a?c", true},
        {"abc", "a%", true},
        {"ab", "a%b%", true},
        {"", "%", true},
        {"", "%%", true},
        {"ÄRGER.doc", "ä%.DOC", true},  // case folding beyond ASCII
        {"abc", "%b%", true},
        {"abcbxc", "%b?c", true},
        {"abcabc", "%b?c", false},
        {"a.b.c", "%.c", true},
        {"abc", "a%d", false},
        {"", "?", false},
        {"a%b", "a%", false},  // the text's "%" is taken literally, then "b" is left over
        {"abc", "ab", false},
        {"abc", "a?", false},
        {"ab", "a?c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str_like_wildcards(c.text, c.pattern), c.expected) << c.text << " like " << c.pattern;
    EXPECT_TRUE(Str_wildcard_match_at("xxabc", "a%c", 2, 0));
    EXPECT_TRUE(Text_like("ABC.TXT", "%.txt"));
}

// The matcher's rules written out as the plain recursive search, for small
// inputs only: texts and patterns of single-byte characters.
bool Reference_match(const std::string& t, const std::string& p, size_t ti, size_t pi) {
    for (; ti < t.size(); ++ti) {
        if (pi >= p.size()) return false;
        // Equality is tested before the "%" rule, so a "%" in the text uses up a "%" in the
        // pattern as a plain character.
        if (t[ti] == p[pi] || p[pi] == '?') {
            ++pi;
            continue;
        }
        if (p[pi] != '%') return false;
        if (pi + 1 == p.size()) return true;
        const std::string rest = p.substr(pi + 1);
        if (rest.find_first_of("%?") != std::string::npos) {
            // "%" may take nothing, so the first try is at ti itself. Each further "%" can start
            // such a loop again, which is why the inputs must stay small.
            for (size_t k = ti; k < t.size(); ++k)
                if (Reference_match(t, p, k, pi + 1)) return true;
            return false;
        }
        // A rest without wildcards can only match at the end, so the start jumps there: for
        // "a.b.c" and "%.c", 0 + 2 < 5 moves ti to 3, where ".c" is left. When less text is left
        // than the rest needs, ti stays and the comparison fails on length.
        if (ti + rest.size() < t.size()) ti = t.size() - rest.size();
        return t.substr(ti) == rest;
    }
    if (pi >= p.size()) return true;
    // With the text used up, only "%" may remain; each call takes one off, so "" matches "%%" but
    // not "?".
    return p[pi] == '%' && Reference_match("", p, 0, pi + 1);
}

TEST(Text, Wildcards_follow_the_recursive_rules) {
    std::mt19937 rng(777);
    auto random_of = [&](const char* alphabet, int max_len) {
        std::string s;
        const size_t n = std::char_traits<char>::length(alphabet);
        const int len = static_cast<int>(rng() % static_cast<unsigned>(max_len + 1));
        for (int i = 0; i < len; ++i) s += alphabet[rng() % n];
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string text = random_of("ab%?", 7), pattern = random_of("ab%?", 6);
        ASSERT_EQ(Str_wildcard_match_at(text, pattern, 0, 0), Reference_match(text, pattern, 0, 0))
            << text << " like " << pattern;
    }
}

// Text_like and Str_like_wildcards match in place where they can; the table
// over the case-mapped copies stays the rule. Random texts mixing cases,
// letters beyond ASCII, wildcards on both sides and malformed bytes.
TEST(Text, Like_in_place_agrees_with_the_table) {
    // Neighbouring pieces can join: the lone byte C3 followed by the lone byte 80 is a valid
    // two-byte letter, so the same piece is malformed in one text and whole in another.
    const char* const pieces[] = {
        "a", "A", "b", "B", "s", "S", "i", "I", ".", "%", "?",
        "\xC3\xA9", "\xC3\x89",  // é É
        "\xD0\xB6", "\xD0\x96",  // ж Ж
        "\xC4\xB1", "\xC4\xB0",  // dotless ı, dotted İ
        "\xC5\xBF", "\xC3\x9F",  // long s, sharp s
        "\xC3\xA0", "\xE0",       // à, and a lone byte of the same value
        "\x80", "\xFF", "\xC3",    // stray, never-lead, lead cut or followed by ASCII
        "\xC1\x81", "\xC0\xA5",  // over-long A and over-long %
        "\xE2\x82",                // a three-byte sequence cut short
    };
    constexpr uint32_t kPieces = sizeof pieces / sizeof pieces[0];
    std::mt19937 rng(2024);
    auto random_text = [&](int max_pieces, int wild_weight) {
        std::string s;
        const int n = static_cast<int>(rng() % static_cast<uint32_t>(max_pieces + 1));
        for (int k = 0; k < n; ++k) {
            // Draws past the table add wildcards. With 27 pieces and a weight of 6, the extra
            // values are 27 to 32: odd ones give "%", even ones "?". At weight 0 wildcards still
            // come, as two of the pieces.
            const uint32_t r = rng() % (kPieces + static_cast<uint32_t>(wild_weight));
            s += r < kPieces ? pieces[r] : (r % 2 ? "%" : "?");
        }
        return s;
    };
    for (int i = 0; i < 400000; ++i) {
        const std::string text = random_text(9, i % 3 == 0 ? 0 : 2);
        const std::string pattern = random_text(6, 6);
        // The lowered copies are temporaries that live until this statement ends, so the views
        // stay valid during the call.
        const bool table = Str_wildcard_match_at(Str_lower(text).View(), Str_lower(pattern).View(), 0, 0);
        ASSERT_EQ(Str_like_wildcards(text, pattern), table)
            << testing::PrintToString(text) << " like " << testing::PrintToString(pattern);
        // Equality compares upper-cased copies, the table lower-cased ones, and the two can
        // differ: in Unicode the long s has S as its capital but is itself lower case. Without a
        // wildcard in the pattern, equality alone decides.
        const bool like = Str_upper(text) == Str_upper(pattern) ||
                          (pattern.find_first_of("%?") != std::string::npos && table);
        ASSERT_EQ(Text_like(text, pattern), like)
            << testing::PrintToString(text) << " Text_like " << testing::PrintToString(pattern);
    }
}

TEST(Text, Wildcards_with_many_percent_signs_answer) {
    // A recursive matcher tries every split and would not come back.
    const std::string text(2000, 'a');
    std::string pattern;
    for (int i = 0; i < 40; ++i) pattern += "%a";
    EXPECT_TRUE(Str_like_wildcards(text, pattern));
    // The failing case is the hard one: there is no "b", so each way of placing the forty "a" has
    // to be ruled out.
    EXPECT_FALSE(Str_like_wildcards(text, pattern + "%b"));
}

TEST(Native_text, Helpers) {
    EXPECT_EQ(Trim_native("\t a \n"), "a");
    EXPECT_EQ(Trim_left_native("  a "), "a ");
    EXPECT_EQ(Trim_right_native("  a "), "  a");

    DynAStr a = Array_of({"keep"});
    Split_append_native(a, "x,,y", ",");
    EXPECT_EQ(Items(a), (std::vector<std::string>{"keep", "x", "", "y"}));

    DynAByte bytes;
    // The 9 must be gone afterwards: a count of three, one byte for "a" and two for "é", shows
    // that the array is replaced, not added to.
    bytes.Append(9);
    Text_to_bytes_native(bytes, "aé");
    ASSERT_EQ(bytes.Count(), 3);
    EXPECT_EQ(bytes.Get(0), 'a');
    EXPECT_EQ(bytes.Get(1), 0xC3);
    EXPECT_EQ(bytes.Get(2), 0xA9);
    Text_to_bytes_native(bytes, "");
    EXPECT_EQ(bytes.Count(), 0);

    EXPECT_EQ(Default_text_encoding_native(), 2);  // UTF8
}
