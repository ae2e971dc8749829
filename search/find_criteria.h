// The find criteria without a window: one record filled from the find
// window's controls when a search starts, and the tests the search asks of
// every entry (name, path mask, date, size, text). Plain values only, so the
// search's worker owns its own copy; a control changed while a search runs
// applies to the next search.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Items of "DATE_FROM", in order; -1 none selected.
enum Find_period : int64_t {
    kPeriod_none = -1,
    kPeriod_any = 0,
    kPeriod_today,
    kPeriod_yesterday,
    kPeriod_last_week,
    kPeriod_this_month,
    kPeriod_this_year,
    kPeriod_select_year,
};

// Items of "SEARCH_IN".
enum Find_scope : int64_t { kScope_folder = 0, kScope_tabs = 1, kScope_all_disks = 2 };

// Items of "DIRECTION"; -1 keeps the listing order.
enum Find_direction : int64_t {
    kDir_none = -1,
    kDir_newer = 0,
    kDir_elder,
    kDir_abc,
    kDir_zyx,
    kDir_shorter,
    kDir_longer,
    kDir_random,
};

struct Find_criteria {
    // Names.
    std::vector<std::string> name_patterns;  // lower-cased, split at ";", not trimmed
    bool patterns_have_wildcards = false;
    bool name_like = true;
    // Paths.
    std::string path_mask;  // as typed: case-sensitive
    bool path_mask_is = true;
    // Kinds and the walk.
    bool files_only = true;
    bool dirs_only = false;
    bool recursive = true;
    int64_t direction = kDir_none;
    bool show_hidden = false;
    // Period.
    bool and_date = false;
    int64_t period = kPeriod_none;
    int64_t year = 0;  // for kPeriod_select_year
    // Size.
    bool and_size = false;
    int64_t size_sign = 0;  // 0 " >", 1 " <", -1 none
    std::string size_text = "1 KB";
    // Text.
    bool containing_text = false;
    std::string text_pattern;
    // Translations.
    bool use_translations = false;
    std::string translations;  // the stored text: entries separated by blanks
    // Where.
    int64_t scope = kScope_folder;
    std::string folder;                    // "Search in:"
    std::vector<std::string> tab_folders;  // "Seach in any tab", in tab order
    std::vector<std::string> disks;        // "Search on all disks": the mount points
    std::string reference_folder;          // "and not present in directory:"
    // The archiver settings at the start, by type ("zip", "7z", "rar"): the
    // program (a bare name or a path, unquoted) and the open choice.
    std::unordered_map<std::string, std::string> archiver_programs, archiver_choices;
};

// Fills the name patterns and their wildcard flag from the typed text.
void Find_set_name_patterns(Find_criteria& c, std::string_view typed);

// The answer of the "*" / "?" matcher, characters being UTF-8 code points
// compared exactly. "*" is any run (also empty), "?" one character; a pattern
// ending with "." matches only a text without an extension. An empty pattern
// matches nothing. Runs in time (text length x pattern length).
bool Wildcard_match(std::string_view text, std::string_view pattern);

// What a test may need besides the criteria: the stop request, the archive
// route's search (false until archives are searched), the clock's today.
struct Find_context {
    std::function<bool()> stopped;                                      // may be empty
    std::function<bool(const std::string& path)> extract_and_search;  // may be empty
};

// The translation table, built once from the stored text: each character
// listed after an entry's key stands for that key (the earliest entry wins).
class Find_translator {
public:
    explicit Find_translator(std::string_view translations = {});
    bool Empty() const { return table_.empty(); }
    // The text (upper-cased first when `upper`) with every listed character
    // replaced by its key; adds the replacements to `count`. Stops early,
    // partly translated, when `stopped` answers true (checked every 10000
    // characters).
    std::string Translate(std::string_view text, bool upper, int64_t& count,
                          const std::function<bool()>& stopped = {}) const;

private:
    std::unordered_map<uint32_t, uint32_t> table_;
};

// The bytes the text search reads of a file at a time.
constexpr size_t kFind_text_block_bytes = 128 * 1024;

// A word sought case-blind in text, compared as the text search compares:
// both sides upper-cased character by character (ASCII, and the Latin, Greek
// and Cyrillic letters Char_upper maps), a byte that is no whole character
// of UTF-8 standing for itself. The text is compared in place where it can
// be: an ASCII word is sought by its letters in either case, in any text
// that holds no dotless i and no long s (which upper-case to I and S); other
// text is folded into a kept buffer first, a block at a time.
class Case_blind_word {
public:
    explicit Case_blind_word(std::string_view upper_word = {});
    bool Empty() const { return w_.empty(); }
    // Whether the text holds the word; `scratch` holds folded text when needed.
    bool Found_in(std::string_view text, std::string& scratch) const;
    // The bytes of text one occurrence may span, and a little more: a block
    // searched after another starts this far back into it.
    size_t Reach() const { return 2 * w_.size() + 2; }

private:
    std::string w_;
    bool ascii_ = true;
    bool has_i_or_s_ = false;
};

// The tests of one search: the criteria, the translation table and the size
// threshold worked out once.
class Find_tests {
public:
    explicit Find_tests(Find_criteria criteria, Find_context context = {});
    const Find_criteria& Criteria() const { return c_; }
    const Find_translator& Translator() const { return translator_; }
    Find_context& Context() { return context_; }

    bool Match_patterns(std::string_view name) const;
    bool Name_test(std::string_view name) const;
    // A folder's path ends with "/".
    bool Path_mask_test(std::string_view path) const;
    // `ms` is the modification time (local milliseconds since 1899-12-30).
    bool Date_test(double ms) const;
    // The earliest time a row of the chosen period may have; none: false.
    bool Period_floor(double& floor_ms) const;
    bool Size_test(std::string_view path, double size) const;
    double Size_threshold() const { return threshold_; }
    // The text criterion for one file (read here, at most 1,000,000 bytes).
    bool Text_test(const std::string& path) const;
    // The same for the entry `name` of the open folder `dir_fd` (`path` is
    // its whole path, for archives and documents). `listed_regular`: the
    // folder's listing gave it as a regular file, so it is opened at once and
    // looked at through the open file.
    bool Text_test_at(int dir_fd, const std::string& name, const std::string& path,
                      bool listed_regular = false) const;
    // Whether the content holds the word (already upper-cased).
    bool Text_contains(std::string_view word, std::string_view content) const;
    // The words of a query after the phrase rule, in order.
    static std::vector<std::string> Query_words(std::string_view upper_query);
    // Whether the search was asked to stop.
    bool Stop_requested() const { return Stopped(); }
    // Files whose text was not read for their size (over 1,000,000 bytes).
    int64_t Too_large_count() const { return too_large_; }
    // Whether the file goes to the archive route (archives, office documents).
    static bool Is_archive_path(std::string_view path);

private:
    bool Path_mask_try(std::string_view path, bool second_try) const;
    bool Stopped() const { return context_.stopped && context_.stopped(); }
    bool Translating() const { return c_.use_translations && !translator_.Empty(); }
    // The words' verdict on a content read whole.
    bool Words_in(std::string_view content) const;
    // The same for a plain file, read block by block; `too_large` as for the limit.
    bool Words_in_file(int dir_fd, const std::string& name, bool listed_regular, bool& too_large) const;
    // What the words found so far decide: 1 passes, 0 fails, -1 not yet
    // known (only while more text may follow, `whole` false).
    int Verdict(const std::vector<char>& found, bool whole) const;

    Find_criteria c_;
    Find_context context_;
    Find_translator translator_;
    bool translate_ = false;  // translations on and not empty
    std::vector<std::string> words_;  // the text query's words, made once
    std::vector<Case_blind_word> sought_;  // each word without its sign
    std::vector<char> signs_;              // '-', '+' or ' ' for a plain word
    double threshold_ = 0;
    mutable int64_t too_large_ = 0;  // counted by the text tests, told at the search's end
};

// The size of one "SIZE_TO_CHECK" item in bytes ("100MB": 100 x 1048576).
double Find_size_threshold(std::string_view text);
