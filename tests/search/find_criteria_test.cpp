/*
 * Checks which names, paths, dates, sizes and texts a search accepts, by filling a Find_criteria,
 * building Find_tests from it and comparing the answer with a table or a model. Two tests use slow
 * but simple models on random input: Plain_match for wildcards, and the whole text upper-cased for
 * the text search. Their generators have fixed seeds, so a failing round comes back on the next
 * run. Periods depend on the current time, which Clock_scope pins through the global g_now. File
 * text is tested on real files in a temporary folder, some built to put a word across the borders
 * at which the search reads.
 */
#include "search/find_criteria.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fcntl.h>
#include <random>
#include <thread>

#include "base/time/date_time.h"
#include "runtime/str.h"
#include "tests/common/temp_dir.h"

namespace {

// The matcher's recursion written out as it reads, for comparison.
std::u32string U32(std::string_view s) {
    std::u32string out;
    int32_t at = 0;
    while (at < static_cast<int32_t>(s.size())) {
        int32_t len = 1;
        out.push_back(Utf8_decode_at(s, at, &len));
        // The decoder reports how many bytes it used. Moving on by at least one keeps the loop
        // from standing still if that number is zero or negative.
        at += len > 0 ? len : 1;
    }
    return out;
}

// A dot counts only after the last slash: "a.b/c" has no extension, while "a/b.c" has one. A dot
// at the very end counts as well.
bool Has_ext(const std::u32string& t) {
    const size_t slash = t.rfind(U'/');
    const size_t dot = t.rfind(U'.');
    return dot != std::u32string::npos && (slash == std::u32string::npos || dot > slash);
}

bool Plain_match(const std::u32string& t, const std::u32string& p) {
    // A final dot in the pattern demands a text without extension and is then dropped. So
    // "readme." matches "readme", and "readme.md" is refused before any letter is compared. As
    // this comes first, the rule also applies to what is left after a star or question mark.
    if (!p.empty() && p.back() == U'.') return Has_ext(t) ? false : Plain_match(t, p.substr(0, p.size() - 1));
    if (!p.empty() && p[0] == U'*') {
        if (p.size() == 1) return true;
        // The star may swallow nothing, everything or any length between, so i runs up to and
        // including t.size(). The number of paths multiplies with each further star, which is why
        // the random comparison keeps its strings short.
        for (size_t i = 0; i <= t.size(); ++i)
            if (Plain_match(t.substr(i), p.substr(1))) return true;
        return false;
    }
    if (!p.empty() && p[0] == U'?') {
        if (t.empty()) return false;
        // A last question mark must be settled here. Going on would compare an empty text with an
        // empty pattern, which is refused below, and "?" would then not match "a".
        if (p.size() == 1) return t.size() == 1;
        return Plain_match(t.substr(1), p.substr(1));
    }
    // Two empty strings do not match when compared directly. Equal strings such as "a" and "a"
    // never get here with nothing left, because the loop below compares them to their ends in one
    // call.
    if (t.empty() && p.empty()) return false;
    for (size_t i = 0; i < std::max(t.size(), p.size()); ++i) {
        // Plain characters are compared up to the next wildcard, and the rest is passed on. i can
        // be at most t.size() here, as a plain pattern character beyond the text has already
        // returned false, so substr stays in range.
        if (i < p.size() && (p[i] == U'*' || p[i] == U'?')) return Plain_match(t.substr(i), p.substr(i));
        if (i >= t.size() || i >= p.size() || t[i] != p[i]) return false;
    }
    return true;
}

Find_criteria Names(std::string_view typed) {
    Find_criteria c;
    Find_set_name_patterns(c, typed);
    return c;
}

// The clock is a function without arguments, so the time it should report has to be handed over
// through a global.
Date_time g_now;
Date_time Fixed_now() { return g_now; }

// Pins the clock for one block and puts the previous one back at its end. g_now is set before the
// clock is switched, so Fixed_now never reports a stale time.
struct Clock_scope {
    explicit Clock_scope(Date_time now) {
        g_now = now;
        old = Date_time_clock_set(Fixed_now);
    }
    ~Clock_scope() { Date_time_clock_set(old); }
    Date_time_clock old;
};

// Adds the time of day to the day's start in milliseconds: 23:59:59 is 86,399 seconds, which adds
// 86,399,000.
double Ms(int64_t y, int64_t m, int64_t d, int64_t h = 0, int64_t mi = 0, int64_t s = 0) {
    return Date_time_to_ms(Date_time_from_ymd(y, m, d)) + ((h * 60 + mi) * 60 + s) * 1000.0;
}

}  // namespace

// A pattern without wildcards matches anywhere in the name, so "txt" finds "mytxtfile"; one with
// wildcards must fit the whole name. A semicolon separates alternatives, and a space after it
// belongs to the next one: "a; b" looks for "a" or " b", so it finds "x b" but not "xbx". Case is
// ignored, also in Cyrillic.
TEST(Find_criteria, Name_patterns) {
    struct Case {
        const char* patterns;
        const char* name;
        bool like;
    } cases[] = {
        {"*.txt", "a.txt", true},       {"*.txt", "A.TXT", true},        {"*.txt", "a.txt.bak", false},
        {"txt", "mytxtfile", true},     {"txt", "readme.md", false},     {"a?c", "abc", true},
        {"a?c", "ac", false},           {"?*", "a", true},               {"a?*", "a", false},
        {"a*", "a", true},              {"a**", "a", true},              {"readme.", "readme", true},
        {"readme.", "readme.md", false}, {"", "anything", true},         {"a;b", "xbx", true},
        {"a;b", "xyz", false},          {"a; b", "xbx", false},          {"a; b", "x b", true},
        {"ПРИВЕТ", "привет.txt", true}, {"*.TXT", "x.txt", true},
    };
    for (const Case& k : cases) {
        Find_tests t(Names(k.patterns));
        EXPECT_EQ(t.Name_test(k.name), k.like) << "'" << k.patterns << "' on '" << k.name << "'";
    }
    Find_criteria unlike = Names("*.tmp");
    // Turns the answer round: "tmp" passes because it lacks the dot that *.tmp asks for, while
    // "x.TMP" matches in any case and is refused.
    unlike.name_like = false;
    Find_tests u(unlike);
    EXPECT_TRUE(u.Name_test("a.txt"));
    EXPECT_TRUE(u.Name_test("tmp"));
    EXPECT_FALSE(u.Name_test("x.TMP"));
}

TEST(Find_criteria, Wildcard_match_equals_the_recursion) {
    std::mt19937 rng(12345);
    const char32_t alphabet[] = {U'a', U'b', U'.', U'/', U'*', U'?', U'ж'};
    // Lengths run from 0 to `max`, so empty strings take part too. A text draws from the first
    // four characters of the alphabet; a pattern draws from all seven, wildcards included.
    auto make = [&](size_t max, bool wild) {
        std::string s;
        const size_t n = rng() % (max + 1);
        for (size_t i = 0; i < n; ++i) {
            const char32_t c = alphabet[rng() % (wild ? 7 : 4) + (wild ? 0 : 0)];
            if (!wild && (c == U'*' || c == U'?')) continue;
            std::string tmp;
            Utf8_append(tmp, c);
            s += tmp;
        }
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string t = make(7, false), p = make(6, true);
        ASSERT_EQ(Wildcard_match(t, p), Plain_match(U32(t), U32(p))) << "'" << t << "' against '" << p << "'";
    }
    // Never exponential: many stars against a long text that fails at the end.
    const std::string text(4000, 'a');
    EXPECT_FALSE(Wildcard_match(text, "*a*a*a*a*a*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(Wildcard_match(text, "*a*a*a*a*a*a*a*a*a*a*a*a"));
    // Agrees with the model, which also refuses empty against empty. The empty name pattern that
    // accepts any name in the table above is therefore not explained by this function alone.
    EXPECT_FALSE(Wildcard_match("", ""));
    EXPECT_TRUE(Wildcard_match("", "*"));
}

TEST(Find_criteria, Path_mask_modes_and_case) {
    struct Case {
        const char* mask;
        bool is;
        const char* path;
        bool pass;
    } cases[] = {
        {"*/src/*", true, "/p/src/a.c", true},    {"*/src/*", true, "/p/doc/a.c", false},
        {"*/src/*", false, "/p/src/a.c", false},  {"*/src/*", false, "/p/doc/a.c", true},
        {"*/SRC/*", true, "/proj/src/a.c", false}, {"*.c", true, "/p/doc/", true},
        {"*.c", false, "/p/doc/", true},          {"*/src/*", false, "/p/src/", false},
        {"*/src/*", false, "/p/other/", true},     {"  ", false, "/p/src/a.c", true},
    };
    for (const Case& k : cases) {
        Find_criteria c;
        c.path_mask = k.mask;
        c.path_mask_is = k.is;
        EXPECT_EQ(Find_tests(c).Path_mask_test(k.path), k.pass) << k.mask << (k.is ? " is " : " is not ") << k.path;
    }
}

TEST(Find_criteria, Periods_on_the_set_clock) {
    // Now is 15 March 2024, 14:30. The last week covers seven calendar days including today, so it
    // starts at midnight on 9 March and one second earlier fails. It runs to the end of today, so
    // 23:59 passes although it is still to come.
    Clock_scope clock(Date_time_from_ms(Ms(2024, 3, 15, 14, 30)));
    struct Case {
        int64_t period;
        double t;
        bool pass;
    } cases[] = {
        {kPeriod_last_week, Ms(2024, 3, 9), true},         {kPeriod_last_week, Ms(2024, 3, 8, 23, 59, 59), false},
        {kPeriod_last_week, Ms(2024, 3, 15, 23, 59), true}, {kPeriod_today, Ms(2024, 3, 15), true},
        {kPeriod_today, Ms(2024, 3, 14, 23, 59, 59), false}, {kPeriod_yesterday, Ms(2024, 3, 14, 12), true},
        {kPeriod_yesterday, Ms(2024, 3, 15), false},       {kPeriod_this_month, Ms(2024, 3, 1), true},
        {kPeriod_this_month, Ms(2024, 2, 29, 23), false},  {kPeriod_this_month, Ms(2024, 4, 1), false},
        {kPeriod_this_year, Ms(2024, 1, 1), true},         {kPeriod_this_year, Ms(2023, 12, 31, 23), false},
        {kPeriod_any, 0, true},                            {kPeriod_none, Ms(2024, 3, 15), false},
    };
    for (const Case& k : cases) {
        Find_criteria c;
        c.and_date = true;
        c.period = k.period;
        EXPECT_EQ(Find_tests(c).Date_test(k.t), k.pass) << "period " << k.period << " at " << k.t;
    }
    Find_criteria year;
    year.and_date = true;
    year.period = kPeriod_select_year;
    year.year = 2019;
    EXPECT_TRUE(Find_tests(year).Date_test(Ms(2019, 12, 31, 23)));
    EXPECT_FALSE(Find_tests(year).Date_test(Ms(2020, 1, 1)));
    // The date test is switched off by default, so even a time of 0 passes.
    Find_criteria off;
    EXPECT_TRUE(Find_tests(off).Date_test(0));
    // Folder rows meet a floor a week back.
    Find_criteria week;
    week.and_date = true;
    week.period = kPeriod_last_week;
    double floor_ms = 0;
    ASSERT_TRUE(Find_tests(week).Period_floor(floor_ms));
    // Seven days before the 15th is the 8th, at midnight. That is one day earlier than the first
    // moment Date_test accepts for the same period.
    EXPECT_EQ(floor_ms, Ms(2024, 3, 8));
}

// Sign 0 asks for more than the given size and sign 1 for at most that size, so exactly 1024 bytes
// fails the first and passes the second. Sign -1 refuses the file. Folders, with their final
// slash, pass whatever their size. The space before the unit may be missing: "100MB" is 100 ×
// 1,048,576 = 104,857,600.
TEST(Find_criteria, Sizes) {
    struct Case {
        int64_t sign;
        const char* size_text;
        const char* path;
        double size;
        bool pass;
    } cases[] = {
        {0, "1 KB", "/a", 1024, false},  {0, "1 KB", "/a", 1025, true},   {1, "1 KB", "/a", 1024, true},
        {1, "1 KB", "/a", 1025, false},  {0, "1 KB", "/d/", 0, true},     {1, "1 KB", "/d/", 1e9, true},
        {-1, "1 KB", "/a", 5000, false}, {0, "100MB", "/a", 104857600, false}, {0, "100MB", "/a", 104857601, true},
    };
    for (const Case& k : cases) {
        Find_criteria c;
        c.and_size = true;
        c.size_sign = k.sign;
        c.size_text = k.size_text;
        EXPECT_EQ(Find_tests(c).Size_test(k.path, k.size), k.pass) << k.size_text << " " << k.size;
    }
    EXPECT_EQ(Find_size_threshold("10 GB"), 10.0 * 1024 * 1048576);
    EXPECT_EQ(Find_size_threshold("1 TB"), 1024.0 * 1073741824.0);
    // Units as typed, in any case.
    EXPECT_EQ(Find_size_threshold("100mb"), 100.0 * 1048576);
    EXPECT_EQ(Find_size_threshold("2 Gb"), 2.0 * 1024 * 1048576);
    EXPECT_EQ(Find_size_threshold("1tb"), 1024.0 * 1073741824.0);
}

// Of words without a sign, one is enough. Those with a plus must all occur, and one with a minus
// rules the file out. Excluding alone finds nothing: "-obsolete" refuses even a file without that
// word, and so does an empty query. A quoted phrase must stand together, while a single quoted
// word is sought with its quotes, so "hello" is found in quoted.txt but not in phrase.txt.
TEST(Find_text, Queries) {
    Temp_dir dir;
    const std::string both = dir.Write("both.txt", "Hello there, World!");
    const std::string world = dir.Write("world.txt", "only world here");
    const std::string obsolete = dir.Write("old.txt", "hello, this is obsolete");
    const std::string phrase = dir.Write("phrase.txt", "say hello world now");
    const std::string quoted = dir.Write("quoted.txt", "say \"hello\" now");
    struct Case {
        const char* query;
        const std::string* path;
        bool pass;
    } cases[] = {
        {"hello world", &world, true},      {"+hello +world", &world, false}, {"+hello +world", &both, true},
        {"hello -obsolete", &obsolete, false}, {"hello -obsolete", &both, true}, {"-obsolete", &both, false},
        {"\"hello world\"", &phrase, true}, {"\"hello world\"", &both, false}, {"+\"hello world\" say", &phrase, true},
        {"+\"hello world\"", &both, false}, {"\"hello\"", &quoted, true},     {"\"hello\"", &phrase, false},
        {"HELLO", &both, true},             {"hello  world", &world, true},   {"", &both, false},
    };
    for (const Case& k : cases) {
        Find_criteria c;
        c.containing_text = true;
        c.text_pattern = k.query;
        EXPECT_EQ(Find_tests(c).Text_test(*k.path), k.pass) << "[" << k.query << "] in " << *k.path;
    }
    // Quotes are dropped where they hold a space and the sign stays in front, giving -E F.
    // Repeated spaces make no empty words, and a quote that is never closed remains part of its
    // word.
    EXPECT_EQ(Find_tests::Query_words("A  B \"C D\" -\"E F\" \"G"),
              (std::vector<std::string>{"A", "B", "C D", "-E F", "\"G"}));
}

TEST(Find_text, Piece_boundaries_and_case_folding) {
    Temp_dir dir;
    // 9998 two-byte characters, then the word across characters 10000/10001.
    std::string text;
    // After 9998 letters, x is character 9999, y is 10000 and the next letter is 10001. Each of
    // the 9998 takes two bytes, so a border counted in bytes would fall elsewhere.
    for (int i = 0; i < 9998; ++i) text += "ж";
    text += "xyНЕЕДЛЕ";
    const std::string path = dir.Write("big.txt", text);
    Find_criteria c;
    c.containing_text = true;
    c.text_pattern = "yнеедле";
    EXPECT_TRUE(Find_tests(c).Text_test(path)) << "Cyrillic folded, across the piece boundary";
    c.text_pattern = "yНЕЕДЛЕ";
    EXPECT_TRUE(Find_tests(c).Text_test(path));
    // Each character stands in the window once: no word made of a doubled overlap.
    std::string pieces;
    for (int i = 0; i < 10000; ++i) pieces += 'a';
    pieces += "bcdefg";
    const std::string p2 = dir.Write("overlap.txt", pieces);
    // The text holds "bcdefg" just once and no "a" after it. "cda" could match only if characters
    // kept from one piece were joined to the text a second time. "abcd" is really there and starts
    // at character 10000.
    c.text_pattern = "cda";
    EXPECT_FALSE(Find_tests(c).Text_test(p2));
    c.text_pattern = "abcd";
    EXPECT_TRUE(Find_tests(c).Text_test(p2));
}

// The text search's answers beside the whole file upper-cased and searched
// as one string: in ASCII and in other letters, across the blocks it reads.
TEST(Find_text, Case_blind_across_blocks) {
    Temp_dir dir;
    const size_t block = kFind_text_block_bytes;
    // `fill` bytes of "x" before the text, so the text starts there.
    const auto at = [](size_t fill, const std::string& text) { return std::string(fill, 'x') + text + " tail"; };
    std::string utf16_ru = "\xFF\xFE";  // "Привет" as UTF-16 LE
    // The low byte comes first: the letter U+041F is stored as 1F 04.
    for (const char16_t ch : std::u16string(u"Привет мир")) utf16_ru += {static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
    struct Case {
        std::string name, content, query;
        bool pass;
    } cases[] = {
        {"a.txt", "a NeEdLe here", "needle", true},
        {"b.txt", "a needl and neddle", "needle", false},
        {"c.txt", "Съешь ещё ЭТИХ мягких булок", "этих МЯГКИХ", true},
        {"d.txt", "σοφία", "ΣΟΦΊΑ", true},
        {"e.txt", "τέλος", "ΤΈΛΟΣ", true},          // the final sigma
        {"f.txt", "Größe ÿes", "GRÖSSE", false},     // no ß to SS
        {"g.txt", "Größe ÿes", "gröSSe", false},
        {"h.txt", "Größe ÿes", "\"GRÖßE Ÿes\"", true},
        {"i.txt", "a fıx and ſtop", "FIX", true},   // dotless i and long s upper-case to ASCII
        {"j.txt", "a fıx and ſtop", "+stop +fix", true},
        {"k.txt", "plain ASCII text", "fıx", false},
        // Bytes that are no UTF-8 stand for themselves; the words after them are still found.
        {"l.txt", "caf\xE9 needle", "needle", true},
        {"m.txt", "ı caf\xE9 is here", "\"is here\"", true},
        {"n.txt", "\xF0\x9F abc", "abc", true},
        // Words across the blocks the file is read in.
        {"o.txt", at(block - 3, "NeeDle"), "needle", true},
        {"p.txt", at(block - 1, "жук"), "ЖУК", true},   // a two-byte character cut by the block
        {"q.txt", at(block - 2, "fıx"), "fix", true},
        {"r.txt", at(2 * block - 4, "Ωμέγα"), "ωμέγα", true},
        {"s.txt", at(block - 3, "nee") + "dle", "needle", false},
        {"t.txt", "alpha " + at(2 * block, "omega"), "+ALPHA +omega", true},
        {"u.txt", "alpha " + at(2 * block, "omega"), "alpha -omega", false},
        {"v.txt", "alpha " + at(2 * block, "omega"), "beta -omega", false},
        {"w.txt", "", "-omega", false},
        // UTF-16 text in old office files only.
        {"x.xls", utf16_ru, "привет", true},
        {"y.txt", utf16_ru, "привет", false},
    };
    // Excluded words need the whole file: u.txt has its "alpha" at the start, yet "omega", two
    // blocks further on, still rules it out. An empty file with nothing but an excluded word is
    // not found either.
    for (const Case& k : cases) {
        const std::string path = dir.Write(k.name, k.content);
        Find_criteria c;
        c.containing_text = true;
        c.text_pattern = k.query;
        EXPECT_EQ(Find_tests(c).Text_test(path), k.pass) << k.name << ": [" << k.query << "]";
    }
}

// Text of every kind of character the search folds, with the sought word at
// random places (also across the blocks): the files found are those whose
// text, upper-cased whole, holds the word upper-cased.
TEST(Find_text, Same_answers_as_the_text_upper_cased_whole) {
    // Several of these change their length in bytes when upper-cased or share a capital with
    // another: ı becomes I, two bytes to one, and both ς and σ become Σ. Positions in the text as
    // read and as upper-cased can therefore differ.
    static const char* const kPieces[] = {"a", "B", "z", " ", "i", "S", "ı", "ſ", "ж", "Ж", "ё", "Σ", "ς", "ά",
                                          "é", "Ÿ", "ÿ", "ŉ", "€", "\xF0\x9F\x98\x80", "ǅ", "ӂ", "\n"};
    std::mt19937 rng(11);
    Temp_dir dir;
    const Find_tests none{Find_criteria{}};
    for (int round = 0; round < 40; ++round) {
        // One round in four makes a text of at least two blocks, so the border between blocks is
        // crossed; the others stay below 300 bytes before the last piece is added.
        const size_t size = round % 4 == 0 ? kFind_text_block_bytes * 2 + rng() % 64 : rng() % 300;
        std::string text;
        while (text.size() < size) text += kPieces[rng() % std::size(kPieces)];
        // A word of text taken from the middle, its case changed at random.
        std::string word;
        // The limit is drawn again on each pass, so a word has between two and six pieces. The
        // newline, last in the list, is left out.
        for (int i = 0; i < 2 + static_cast<int>(rng() % 5); ++i) word += kPieces[rng() % (std::size(kPieces) - 1)];
        // Text_test reads the pattern as a query: a space would split it into alternatives and a
        // leading sign or quote would change its meaning. The model looks for one plain string, so
        // such words are skipped.
        if (word.find(' ') != std::string::npos || word[0] == '+' || word[0] == '-' || word[0] == '"') continue;
        const std::string changed = rng() % 2 ? Str_lower(word).Text() : word;
        // In the long rounds the place is zero to seven bytes before the end of the first block.
        // The loop below then steps back over continuation bytes, so the insertion never cuts a
        // character in two.
        size_t place = std::min(text.size(), round % 4 == 0 ? kFind_text_block_bytes - rng() % 8 : rng() % (text.size() + 1));
        while (place > 0 && place < text.size() && (static_cast<unsigned char>(text[place]) & 0xC0) == 0x80) --place;
        // Every third round inserts nothing, which also gives texts without the word. The expected
        // answer is worked out from the finished text, so a word that arises by chance is counted
        // correctly.
        if (round % 3 != 2) text.insert(place, changed);
        const std::string upper = Str_upper(word).Text();
        const bool expected = Str_upper(text).Text().find(upper) != std::string::npos;
        const std::string path = dir.Write("r" + std::to_string(round) + ".txt", text);
        Find_criteria c;
        c.containing_text = true;
        c.text_pattern = word;
        EXPECT_EQ(Find_tests(c).Text_test(path), expected) << "round " << round << ", [" << word << "]";
        // Text_contains gets the word already upper-cased, unlike text_pattern, which goes in as
        // typed. Both ways must give the same answer.
        EXPECT_EQ(none.Text_contains(upper, text), expected) << "round " << round << ", in memory";
    }
}

TEST(Find_text, Routes_by_kind) {
    Temp_dir dir;
    // "needle" in UTF-16 LE with a byte-order mark.
    std::string utf16 = "\xFF\xFE";
    // Each ASCII letter is followed by a zero byte. Read as plain bytes the word is broken up by
    // zeros, so the .txt copy is not found while the .doc copy is.
    for (char ch : std::string("a needle here\n")) {
        utf16 += ch;
        utf16 += '\0';
    }
    const std::string doc = dir.Write("x.doc", utf16);
    const std::string txt = dir.Write("x.txt", utf16);
    Find_criteria c;
    c.containing_text = true;
    c.text_pattern = "needle";
    EXPECT_TRUE(Find_tests(c).Text_test(doc));
    EXPECT_FALSE(Find_tests(c).Text_test(txt));
    // A vanished .doc stays missing (the reader never makes one).
    const std::string gone = dir / "gone.doc";
    EXPECT_FALSE(Find_tests(c).Text_test(gone));
    EXPECT_EQ(access(gone.c_str(), F_OK), -1);
    // The archive route.
    std::vector<std::string> routed;
    Find_context ctx;
    // The hook notes the path and always says yes. The paths below name files that were never
    // written, so a true answer can only come from here.
    ctx.extract_and_search = [&](const std::string& p) {
        routed.push_back(p);
        return true;
    };
    Find_tests t(c, ctx);
    EXPECT_TRUE(t.Text_test(dir / "name.zip.001"));
    EXPECT_TRUE(t.Text_test(dir / "b.DOCX"));
    // A lock file and a .rar.001 volume must not reach the hook. The list compared below shows
    // that just the other two did, in the order of the calls.
    EXPECT_FALSE(t.Text_test(dir / "~$report.docx"));
    EXPECT_FALSE(t.Text_test(dir / "name.rar.001"));
    EXPECT_EQ(routed, (std::vector<std::string>{dir / "name.zip.001", dir / "b.DOCX"}));
}

TEST(Find_text, Fifo_with_a_waiting_writer_is_never_opened) {
    Temp_dir dir;
    const std::string fifo = dir / "x.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    // A writer that waits for a reader; opening the FIFO for reading would release it.
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);  // ENXIO while no reader exists
        done = true;
    });
    writer.join();
    Find_criteria c;
    c.containing_text = true;
    c.text_pattern = "x";
    // An ordinary blocking open for reading would wait here for a writer, and the only one has
    // already gone. That the call returns at all is part of the check.
    EXPECT_FALSE(Find_tests(c).Text_test(fifo));
    // Had it been opened for reading, a non-blocking writer would now succeed once; it does not.
    EXPECT_EQ(open(fifo.c_str(), O_WRONLY | O_NONBLOCK), -1);
    EXPECT_TRUE(done);
}

TEST(Find_text, Stop_ends_a_scan_within_a_piece) {
    std::string content(1000000, 'a');
    int64_t checks = 0;
    Find_criteria c;
    Find_context ctx;
    // Turns true at the third check and stays true. The content holds no B, so the answer would be
    // false in any case; the number of checks is what shows the early end, after three of a
    // possible hundred pieces.
    ctx.stopped = [&] { return ++checks >= 3; };
    Find_tests t(c, ctx);
    EXPECT_FALSE(t.Text_contains("B", content));
    EXPECT_EQ(checks, 3) << "one check per 10000-character piece, none after the stop";
}

TEST(Find_translations, Table_rules) {
    int64_t count = 0;
    // A character listed for two keys goes to the earlier key.
    Find_translator tr("QЙ WЙЦ ");
    EXPECT_EQ(tr.Translate("йц", true, count), "QW");
    EXPECT_EQ(count, 2);
    // Lower-case Cyrillic typed in the field of Q, stored upper-cased.
    Find_translator q(Str_upper("Qй ").Text());
    count = 0;
    EXPECT_EQ(q.Translate("йq", true, count), "QQ");
    // The table holds the capital Й, and without upper-casing the typed й stays small and meets no
    // entry.
    EXPECT_EQ(q.Translate("йq", false, count), "йq") << "without upper-casing the stored upper-case entry does not apply";
    // Untranslated characters stay; the length in characters is kept.
    EXPECT_EQ(Find_translator("").Translate("abc", false, count), "abc");
}

TEST(Find_translations, Second_pass_finds_a_name_typed_in_the_other_layout) {
    // The letters map one by one through the table below: ы to S, у to E, ф to A, к to R, с to C
    // and р to H. The name as typed finds nothing, as the search with translations off shows, so
    // the match comes from the translated pattern.
    Find_criteria c = Names("ыуфкср");  // "search" typed on a Russian layout
    c.use_translations = true;
    c.translations = "AФ CС EУ HР RК SЫ ";
    EXPECT_TRUE(Find_tests(c).Name_test("search.txt"));
    c.use_translations = false;
    EXPECT_FALSE(Find_tests(c).Name_test("search.txt"));
    // And in file text.
    Temp_dir dir;
    const std::string p = dir.Write("t.txt", "a search here");
    Find_criteria t;
    t.containing_text = true;
    t.text_pattern = "ыуфкср";
    t.use_translations = true;
    t.translations = c.translations;
    EXPECT_TRUE(Find_tests(t).Text_test(p));
}
