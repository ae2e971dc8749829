#include "search/find_criteria.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/files/files.h"
#include "base/streams/text_file.h"
#include "base/system/os_calls.h"
#include "base/text/real_math.h"
#include "base/time/date_time.h"
#include "runtime/arrays.h"
#include "runtime/str.h"

namespace {

constexpr int64_t kPiece_chars = 10000;

std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        out.emplace_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return out;
        from = at + 1;
    }
}

std::vector<uint32_t> Code_points(std::string_view s) {
    std::vector<uint32_t> out;
    out.reserve(s.size());
    int32_t at = 0;
    const int32_t n = static_cast<int32_t>(s.size());
    while (at < n) {
        int32_t len = 1;
        out.push_back(Utf8_decode_at(s, at, &len));
        at += len > 0 ? len : 1;
    }
    return out;
}

// The extension of the last name ("" when it has none), dot included.
std::string_view Ext_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string_view Name_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Lower(std::string_view s) { return Str_lower(s).Text(); }
std::string Upper(std::string_view s) { return Str_upper(s).Text(); }

bool Contains(std::string_view hay, std::string_view needle) {
    return !needle.empty() && hay.find(needle) != std::string_view::npos;
}

bool Has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Byte offset where the last `k` characters of `s` begin.
size_t Tail_offset(std::string_view s, int64_t k) {
    size_t at = s.size();
    while (k > 0 && at > 0) {
        --at;
        while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
        --k;
    }
    return at;
}

// Byte offset after `k` characters from `from`.
size_t Advance_chars(std::string_view s, size_t from, int64_t k) {
    const int32_t n = static_cast<int32_t>(s.size());
    int32_t at = static_cast<int32_t>(from);
    while (k > 0 && at < n) {
        at += std::max<int32_t>(1, Utf8_char_len(static_cast<unsigned char>(s[at]), n - at));
        --k;
    }
    return static_cast<size_t>(std::min(at, n));
}

bool Is_ascii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Bytes are characters here: the greedy match with one star to return to,
// without the table's allocations (a search tests every name it lists).
bool Ascii_glob(std::string_view t, std::string_view p) {
    size_t i = 0, j = 0, star = std::string_view::npos, mark = 0;
    while (i < t.size()) {
        if (j < p.size() && p[j] == '*') {
            star = j++;
            mark = i;
        } else if (j < p.size() && (p[j] == '?' || p[j] == t[i])) {
            ++i;
            ++j;
        } else if (star != std::string_view::npos) {
            j = star + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    while (j < p.size() && p[j] == '*') ++j;
    return j == p.size();
}

}  // namespace

void Find_set_name_patterns(Find_criteria& c, std::string_view typed) {
    c.name_patterns = Split(Lower(typed), ';');
    c.patterns_have_wildcards = Has_wildcard(typed);
}

// The matcher's recursion, evaluated bottom-up over (text position, pattern
// position): f(i, j) answers whether text[i..] matches pattern[j..e]. Only
// the top level can meet a pattern ending with "." (every inner call keeps the
// same last character), so that rule is applied once, before the table.
bool Wildcard_match(std::string_view text_bytes, std::string_view pattern_bytes) {
    std::string_view p_view = pattern_bytes;
    while (!p_view.empty() && p_view.back() == '.') {
        if (!Ext_of(text_bytes).empty()) return false;
        p_view.remove_suffix(1);
    }
    if (p_view.empty()) return false;  // nothing matches an empty pattern, not even the empty text
    if (Is_ascii(text_bytes) && Is_ascii(p_view)) return Ascii_glob(text_bytes, p_view);
    const std::vector<uint32_t> t = Code_points(text_bytes);
    const std::vector<uint32_t> p = Code_points(p_view);
    const size_t n = t.size(), e = p.size();
    // next[i] = f(i, j + 1); cur[i] = f(i, j).
    std::vector<uint8_t> next(n + 1, 0), cur(n + 1, 0);
    for (size_t jj = e; jj-- > 0;) {
        const uint32_t pc = p[jj];
        const bool last = jj + 1 == e;
        if (pc == '*') {
            if (last) {
                std::fill(cur.begin(), cur.end(), 1);
            } else {
                uint8_t any = 0;  // some f(k, j + 1) with k >= i
                for (size_t i = n + 1; i-- > 0;) {
                    any = any | next[i];
                    cur[i] = any;
                }
            }
        } else {
            for (size_t i = 0; i <= n; ++i) {
                if (i == n) {
                    cur[i] = 0;
                    continue;
                }
                if (pc != '?' && t[i] != pc) {
                    cur[i] = 0;
                    continue;
                }
                cur[i] = last ? (i + 1 == n) : next[i + 1];
            }
        }
        std::swap(cur, next);
    }
    return next[0] != 0;
}

// ---------------------------------------------------------------------------
// Translations

Find_translator::Find_translator(std::string_view translations) {
    for (const std::string& entry : Split(translations, ' ')) {
        if (entry.empty()) continue;
        const std::vector<uint32_t> cps = Code_points(entry);
        for (size_t k = 1; k < cps.size(); ++k) table_.emplace(cps[k], cps[0]);  // the earliest entry stays
    }
}

std::string Find_translator::Translate(std::string_view text, bool upper, int64_t& count,
                                       const std::function<bool()>& stopped) const {
    std::string source = upper ? Upper(text) : std::string(text);
    if (table_.empty()) return source;
    std::string out;
    out.reserve(source.size());
    const int32_t n = static_cast<int32_t>(source.size());
    int32_t at = 0;
    int64_t index = 0;
    while (at < n) {
        if (index % kPiece_chars == 0 && index > 0 && stopped && stopped()) {
            out.append(source, static_cast<size_t>(at), std::string::npos);
            return out;
        }
        int32_t len = 1;
        const uint32_t cp = Utf8_decode_at(source, at, &len);
        len = std::max(len, 1);
        const auto hit = table_.find(cp);
        if (hit != table_.end()) {
            Utf8_append(out, hit->second);
            ++count;
        } else {
            out.append(source, static_cast<size_t>(at), static_cast<size_t>(len));
        }
        at += len;
        ++index;
    }
    return out;
}

// ---------------------------------------------------------------------------
// The tests

double Find_size_threshold(std::string_view text) {
    double n = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') break;
        n = n * 10 + (ch - '0');
    }
    double r = n * 1024;
    // A typed "100mb" means what the list's "100MB" does.
    const std::string unit = Upper(text);
    if (unit.find("MB") != std::string::npos) r *= 1024;
    else if (unit.find("GB") != std::string::npos) r *= 1048576.0;
    else if (unit.find("TB") != std::string::npos) r *= 1073741824.0;
    return r;
}

Find_tests::Find_tests(Find_criteria criteria, Find_context context)
    : c_(std::move(criteria)), context_(std::move(context)), translator_(c_.translations) {
    translate_ = c_.use_translations && !Trim(c_.translations).empty();
    threshold_ = Find_size_threshold(c_.size_text);
    words_ = Query_words(Upper(c_.text_pattern));
    for (const std::string& w : words_) {
        const bool sign = w[0] == '-' || w[0] == '+';
        signs_.push_back(sign ? w[0] : ' ');
        sought_.emplace_back(std::string_view(w).substr(sign ? 1 : 0));
    }
}

bool Find_tests::Match_patterns(std::string_view name) const {
    if (c_.name_patterns.empty()) return true;
    // An ASCII name is lowered on the stack: one test per listed entry.
    char buf[256];
    std::string held;
    std::string_view lower;
    if (name.size() <= sizeof buf && Is_ascii(name)) {
        for (size_t i = 0; i < name.size(); ++i) {
            const char ch = name[i];
            buf[i] = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch;
        }
        lower = std::string_view(buf, name.size());
    } else {
        held = Lower(name);
        lower = held;
    }
    for (const std::string& p : c_.name_patterns) {
        // "name." is the matcher's "no extension" rule, also without a wildcard.
        const bool matcher = Has_wildcard(p) || (!p.empty() && p.back() == '.');
        if (matcher ? Wildcard_match(lower, p) : Contains(lower, p)) return true;
    }
    if (!translate_) return false;
    int64_t count = 0;
    const std::string tn = translator_.Translate(name, true, count);
    for (const std::string& p : c_.name_patterns) {
        const std::string tp = translator_.Translate(p, true, count);
        if (c_.patterns_have_wildcards ? Wildcard_match(tn, tp) : Contains(tn, tp)) return true;
    }
    return false;
}

bool Find_tests::Name_test(std::string_view name) const { return Match_patterns(name) == c_.name_like; }

bool Find_tests::Path_mask_try(std::string_view path, bool second_try) const {
    if (Wildcard_match(path, c_.path_mask) == c_.path_mask_is) return true;
    if (!second_try) return false;
    return Wildcard_match(std::string(path) + "/", c_.path_mask) == c_.path_mask_is;
}

bool Find_tests::Path_mask_test(std::string_view path) const {
    if (Trim(c_.path_mask).empty()) return true;
    bool second_try = false;
    if (!path.empty() && path.back() == '/') {
        // A mask naming no folder never hides a folder from the walk.
        if (c_.path_mask.find('/') == std::string::npos) return true;
        second_try = true;
    }
    if (Path_mask_try(path, second_try)) return true;
    if (!translate_) return false;
    int64_t count = 0;
    return Path_mask_try(translator_.Translate(path, true, count), second_try);
}

namespace {

double Today_ms() { return Date_time_to_ms(Date_time_date_part(Date_time_now())); }

// The period's [from, to) in local milliseconds; false for none selected.
bool Period_range(int64_t period, int64_t year, double& from, double& to) {
    const double today = Today_ms();
    const Date_time now = Date_time_now();
    switch (period) {
        case kPeriod_any:
            from = -1e300;
            to = 1e300;
            return true;
        case kPeriod_today:
            from = today;
            to = today + kMs_per_day;
            return true;
        case kPeriod_yesterday:
            from = today - kMs_per_day;
            to = today;
            return true;
        case kPeriod_last_week:
            from = today - 6 * kMs_per_day;
            to = today + kMs_per_day;
            return true;
        case kPeriod_this_month: {
            const Date_time first = Date_time_from_ymd(Date_time_year(now), Date_time_month(now), 1);
            from = Date_time_to_ms(first);
            to = Date_time_to_ms(Date_time_add_months(first, 1));
            return true;
        }
        case kPeriod_this_year:
        case kPeriod_select_year: {
            const int64_t y = period == kPeriod_this_year ? Date_time_year(now) : std::clamp<int64_t>(year, 1, 9998);
            const Date_time first = Date_time_from_ymd(y, 1, 1);
            from = Date_time_to_ms(first);
            to = Date_time_to_ms(Date_time_add_months(first, 12));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

bool Find_tests::Date_test(double ms) const {
    if (!c_.and_date) return true;
    double from = 0, to = 0;
    if (!Period_range(c_.period, c_.year, from, to)) return false;
    return ms >= from && ms < to;
}

bool Find_tests::Period_floor(double& floor_ms) const {
    const double today = Today_ms();
    switch (c_.period) {
        case kPeriod_today:
            floor_ms = today;
            return true;
        case kPeriod_yesterday:
            floor_ms = today - kMs_per_day;
            return true;
        case kPeriod_last_week:
            // A week back for folder rows, one day more than the file test's six.
            floor_ms = today - 7 * kMs_per_day;
            return true;
        case kPeriod_this_month:
        case kPeriod_this_year:
        case kPeriod_select_year: {
            double to = 0;
            return Period_range(c_.period, c_.year, floor_ms, to);
        }
        default:
            return false;
    }
}

bool Find_tests::Size_test(std::string_view path, double size) const {
    if (!c_.and_size || (!path.empty() && path.back() == '/')) return true;
    const int64_t s = Real_sign(size - threshold_);
    if (c_.size_sign == 0) return s > 0;
    if (c_.size_sign == 1) return s <= 0;
    return false;
}

// ---------------------------------------------------------------------------
// Text

bool Find_tests::Is_archive_path(std::string_view path) {
    const std::string ext = Lower(Ext_of(path));
    static const char* const kArchives[] = {".zip", ".7z", ".docx", ".xlsx", ".odt", ".ods", ".rar"};
    for (const char* a : kArchives)
        if (ext == a) return true;
    if (ext != ".001") return false;
    return Lower(Ext_of(path.substr(0, path.size() - 4))) == ".zip";
}

std::vector<std::string> Find_tests::Query_words(std::string_view upper_query) {
    std::vector<std::string> w = Split(upper_query, ' ');
    for (size_t i = w.size(); i-- > 0;) {
        if (w[i].empty()) {
            w.erase(w.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const std::string& s = w[i];
        const bool signed_word = s[0] == '+' || s[0] == '-';
        const bool opener = s[0] == '"' || (signed_word && s.size() > 1 && s[1] == '"');
        if (!opener) continue;
        size_t j = i + 1;
        while (j < w.size() && (w[j].empty() || w[j].back() != '"')) ++j;
        if (j >= w.size()) continue;  // no closing word: the quotes are part of the word
        std::string joined = w[i];
        for (size_t k = i + 1; k <= j; ++k) joined += " " + w[k];
        joined.pop_back();                            // the closing quote
        joined.erase(signed_word ? 1 : 0, 1);         // the opening quote, keeping + or -
        w[i] = std::move(joined);
        w.erase(w.begin() + static_cast<std::ptrdiff_t>(i + 1), w.begin() + static_cast<std::ptrdiff_t>(j + 1));
    }
    return w;
}

namespace {

std::string Read_content(const std::string& path, std::string_view ext) {
    if (ext == ".doc" || ext == ".xls") {
        // Old office files keep their text as UTF-16; read as such, lines joined by blanks.
        const Ref<C_Text_file> f = C_Text_file::Create();
        f->file_name = Str(path);
        f->encoding = Text_encoding::UTF16;
        DynAStr lines;
        f->Load(lines);
        std::string out;
        for (int64_t i = 0; i < lines.Count(); ++i) {
            if (i > 0) out += ' ';
            out += lines.Get(i).View();
        }
        return out;
    }
    try {
        return File_read_all(Str(path)).Text();
    } catch (const QX9_Exception&) {
        // Unreadable, or no regular file (never opened): no word occurs in it.
        return std::string();
    }
}

// A plain file's bytes, read by its name in its open folder: a search opens
// many small files, and each path walked again from the root costs more than
// the reading. Only a regular file is opened (a FIFO's writer or a device
// would be disturbed by the open alone); unreadable or larger than the limit
// reads as nothing, in which no word occurs.
//
// An entry the listing gave as a regular file is opened at once (a link is
// refused, never followed: it was none when listed) and looked at through
// the open file, which takes no second walk of its name.
// `too_large` is set when the file was left unread for its size.
int Open_plain_at(int dir_fd, const std::string& name, bool listed_regular, struct stat& st, bool& too_large) {
    int fd = -1;
    if (listed_regular) {
        fd = kx_os::Openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (fd < 0) return -1;
        if (kx_os::Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kFile_read_all_limit) {
            too_large = S_ISREG(st.st_mode) && st.st_size > kFile_read_all_limit;
            kx_os::Close(fd);  // read only: nothing to lose
            return -1;
        }
    } else {
        if (kx_os::Fstatat(dir_fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode) || st.st_size > kFile_read_all_limit) {
            too_large = S_ISREG(st.st_mode) && st.st_size > kFile_read_all_limit;
            return -1;
        }
        fd = kx_os::Openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    }
    return fd;
}

std::string Read_plain_at(int dir_fd, const std::string& name, bool listed_regular, bool& too_large) {
    struct stat st {};
    const int fd = Open_plain_at(dir_fd, name, listed_regular, st, too_large);
    if (fd < 0) return std::string();
    // Room for the size it has and a byte to see it grew; a size of 0 may
    // be a file made as it is read, read to its end all the same.
    const size_t most = static_cast<size_t>(kFile_read_all_limit) + 1;
    std::string out(std::min(most, st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : size_t{65536}), '\0');
    size_t got = 0;
    for (;;) {
        const ssize_t n = kx_os::Read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            got = 0;  // part of a file is no answer
            break;
        }
        got += static_cast<size_t>(n);
        // A short read that brought the size the file had is its end.
        if (n == 0 || (st.st_size > 0 && got == static_cast<size_t>(st.st_size))) break;
        if (got == out.size()) {
            if (out.size() >= most) break;
            out.resize(std::min(most, out.size() * 2));
        }
    }
    kx_os::Close(fd);  // read only: nothing to lose
    // It grew past the limit while it was read.
    too_large = got > static_cast<size_t>(kFile_read_all_limit);
    out.resize(too_large ? 0 : got);
    return out;
}

bool Plain_ext(std::string_view ext) { return ext != ".doc" && ext != ".xls"; }

// ---- Case-blind comparison in place.

// ASCII upper-cased by a table: one load per byte compared.
struct Upper_table {
    unsigned char to[256];
    constexpr Upper_table() : to() {
        for (int c = 0; c < 256; ++c) to[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
};
constexpr Upper_table kUpper;

bool Is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
bool Is_two_byte_lead(unsigned char c) { return c >= 0xC0 && c < 0xE0; }

// Text is folded in units: an ASCII byte, a two-byte character (the only
// ones whose upper case differs here), or any other byte alone. A unit never
// depends on the bytes around it, so text cut anywhere but inside a two-byte
// character folds as the whole does.
size_t Unit_start_at_or_before(std::string_view text, size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    return at > 0 && at < text.size() && Is_continuation(b[at]) && Is_two_byte_lead(b[at - 1]) ? at - 1 : at;
}

// Where text with more to come may be cut for now: before a last byte that
// may begin a two-byte character.
size_t Cut_before_open_unit(std::string_view text) {
    return !text.empty() && Is_two_byte_lead(static_cast<unsigned char>(text.back())) ? text.size() - 1 : text.size();
}

// The text upper-cased unit by unit; never longer than the text.
void Fold_into(std::string_view text, std::string& out) {
    out.resize(text.size());
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const size_t n = text.size();
    size_t k = 0;
    for (size_t i = 0; i < n;) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            o[k++] = kUpper.to[c];
            ++i;
        } else if (Is_two_byte_lead(c) && i + 1 < n && Is_continuation(b[i + 1])) {
            const uint32_t cp = (uint32_t{c} & 0x1F) << 6 | (b[i + 1] & 0x3F);
            const uint32_t up = cp >= 0x80 ? Char_upper(cp) : 0x800;  // an overlong form stays as it is
            if (up < 0x80) {
                o[k++] = static_cast<unsigned char>(up);
            } else if (up < 0x800) {
                o[k++] = static_cast<unsigned char>(0xC0 | up >> 6);
                o[k++] = static_cast<unsigned char>(0x80 | (up & 0x3F));
            } else {
                o[k++] = c;
                o[k++] = b[i + 1];
            }
            i += 2;
        } else {
            o[k++] = c;
            ++i;
        }
    }
    out.resize(k);
}

bool All_ascii(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (w & 0x8080808080808080ull) return false;
    }
    for (; n > 0; ++p, --n)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

bool Holds_bytes(std::string_view text, std::string_view bytes) {
    return ::memmem(text.data(), text.size(), bytes.data(), bytes.size()) != nullptr;
}

// The word's bytes after its first at `p`, upper-cased ASCII on the text's side.
bool Rest_matches(const unsigned char* p, const unsigned char* w, size_t m) {
    for (size_t j = 1; j + 1 < m; ++j)
        if (kUpper.to[p[j]] != w[j]) return false;
    return true;
}

typedef unsigned char Bytes16 __attribute__((vector_size(16)));

// An upper-case ASCII word in text, its letters in either case. Sixteen
// places are tried at once by the word's first and last bytes (a letter made
// lower-case by bit 0x20 on both sides, so it matches its two cases and
// nothing else), and only where both agree is the rest compared.
bool Ascii_case_blind_find(std::string_view text, std::string_view word) {
    const size_t m = word.size(), n = text.size();
    if (m == 0 || n < m) return false;
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const auto* w = reinterpret_cast<const unsigned char*>(word.data());
    const auto letter_bit = [](unsigned char c) -> unsigned char { return c >= 'A' && c <= 'Z' ? 0x20 : 0; };
    const unsigned char first_bit = letter_bit(w[0]), last_bit = letter_bit(w[m - 1]);
    const unsigned char first = w[0] | first_bit, last = w[m - 1] | last_bit;
    const size_t starts = n - m + 1;
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const Bytes16 first_or = Bytes16{} + first_bit, last_or = Bytes16{} + last_bit;
        const Bytes16 want_first = Bytes16{} + first, want_last = Bytes16{} + last;
        for (; i + 16 <= starts; i += 16) {
            Bytes16 a, z;
            std::memcpy(&a, t + i, 16);
            std::memcpy(&z, t + i + m - 1, 16);
            const auto hit = ((a | first_or) == want_first) & ((z | last_or) == want_last);
            uint64_t halves[2];
            std::memcpy(halves, &hit, 16);
            for (size_t h = 0; h < 2; ++h) {
                for (uint64_t bits = halves[h] & 0x8080808080808080ull; bits != 0; bits &= bits - 1) {
                    const size_t at = i + h * 8 + static_cast<size_t>(std::countr_zero(bits) >> 3);
                    if (Rest_matches(t + at, w, m)) return true;
                }
            }
        }
    }
    for (; i < starts; ++i)
        if ((t[i] | first_bit) == first && (t[i + m - 1] | last_bit) == last && Rest_matches(t + i, w, m)) return true;
    return false;
}

// One buffer per thread for the blocks read and one for folded text: a
// search reads many files and allocates for none of them.
std::string& Block_buffer() {
    thread_local std::string buffer;
    return buffer;
}
std::string& Fold_buffer() {
    thread_local std::string buffer;
    return buffer;
}

}  // namespace

Case_blind_word::Case_blind_word(std::string_view upper_word) : w_(upper_word) {
    ascii_ = All_ascii(w_);
    has_i_or_s_ = w_.find_first_of("IS") != std::string::npos;
}

bool Case_blind_word::Found_in(std::string_view text, std::string& scratch) const {
    if (w_.empty()) return false;
    if (ascii_) {
        // Only a dotless i or a long s upper-cases to ASCII from other bytes.
        if (!has_i_or_s_ || (!Holds_bytes(text, "\xC4\xB1") && !Holds_bytes(text, "\xC5\xBF")))
            return Ascii_case_blind_find(text, w_);
        Fold_into(text, scratch);
        return Ascii_case_blind_find(scratch, w_);
    }
    if (All_ascii(text)) return false;  // folds to ASCII, which holds no other byte
    Fold_into(text, scratch);
    return Holds_bytes(scratch, w_);
}

bool Find_tests::Text_test(const std::string& path) const { return Text_test_at(AT_FDCWD, path, path); }

bool Find_tests::Text_test_at(int dir_fd, const std::string& name, const std::string& path,
                              bool listed_regular) const {
    const std::string ext = Lower(Ext_of(path));
    if (Is_archive_path(path)) {
        if (Name_of(path).substr(0, 2) == "~$") return false;  // an office lock file
        return context_.extract_and_search ? context_.extract_and_search(path) : false;
    }
    bool too_large = false;
    bool pass = false;
    if (!Plain_ext(ext))
        pass = Words_in(Read_content(path, ext));
    else if (Translating())
        pass = Words_in(Read_plain_at(dir_fd, name, listed_regular, too_large));
    else
        pass = Words_in_file(dir_fd, name, listed_regular, too_large);
    if (too_large) {
        ++too_large_;
        return false;
    }
    return pass;
}

bool Find_tests::Words_in(std::string_view content) const {
    for (const std::string& w : words_)
        if (w[0] == '-' && Text_contains(std::string_view(w).substr(1), content)) return false;
    bool required_found = false;
    for (const std::string& w : words_) {
        if (w[0] != '+') continue;
        if (!Text_contains(std::string_view(w).substr(1), content)) return false;
        required_found = true;
    }
    bool plain = false;
    for (const std::string& w : words_) {
        if (w[0] == '+' || w[0] == '-') continue;
        plain = true;
        if (Text_contains(w, content)) return true;
    }
    return plain ? false : required_found;
}

int Find_tests::Verdict(const std::vector<char>& found, bool whole) const {
    bool forbidden = false, required = false, required_missing = false, plain = false, plain_found = false;
    for (size_t i = 0; i < signs_.size(); ++i) {
        if (signs_[i] == '-') {
            if (found[i]) return 0;
            forbidden = true;
        } else if (signs_[i] == '+') {
            required = true;
            required_missing = required_missing || !found[i];
        } else {
            plain = true;
            plain_found = plain_found || found[i];
        }
    }
    // Absent forbidden words and missing ones are known only at the end.
    if (!whole && (forbidden || required_missing || (plain && !plain_found))) return -1;
    if (required_missing) return 0;
    return plain ? plain_found : required;
}

// The file is read a block at a time into one kept buffer and every word not
// yet found is sought in it; each block starts with the last bytes of the one
// before, as many as a word may span, so a word across two blocks is found.
// The scan ends as soon as the words found decide.
bool Find_tests::Words_in_file(int dir_fd, const std::string& name, bool listed_regular, bool& too_large) const {
    struct stat st {};
    const int fd = Open_plain_at(dir_fd, name, listed_regular, st, too_large);
    if (fd < 0) return Verdict(std::vector<char>(signs_.size(), 0), true) == 1;  // no content: no word in it
    size_t reach = 0;
    for (const Case_blind_word& w : sought_) reach = std::max(reach, w.Reach());
    std::string& buffer = Block_buffer();
    std::string& scratch = Fold_buffer();
    // Room for a block after what is kept: at most `reach` bytes, one more
    // to start at a whole character, and a last byte left for the next block.
    if (buffer.size() < kFind_text_block_bytes + reach + 2) buffer.resize(kFind_text_block_bytes + reach + 2);
    std::vector<char> found(sought_.size(), 0);
    size_t held = 0;   // bytes kept from the block before
    size_t total = 0;  // bytes read
    int verdict = -1;
    for (;;) {
        if (Stopped()) break;
        const ssize_t n = kx_os::Read(fd, buffer.data() + held, kFind_text_block_bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;  // part of a file is no answer
        total += static_cast<size_t>(n);
        if (total > static_cast<size_t>(kFile_read_all_limit)) {
            too_large = true;  // it grew past the limit while it was read
            break;
        }
        // A short read that brought the size the file had is its end.
        const bool end = n == 0 || (st.st_size > 0 && total == static_cast<size_t>(st.st_size));
        const std::string_view text(buffer.data(), held + static_cast<size_t>(n));
        const size_t cut = end ? text.size() : Cut_before_open_unit(text);
        for (size_t i = 0; i < sought_.size(); ++i)
            if (!found[i] && sought_[i].Found_in(text.substr(0, cut), scratch)) found[i] = 1;
        verdict = Verdict(found, end);
        if (verdict >= 0) break;
        const size_t from = cut > reach ? Unit_start_at_or_before(text, cut - reach) : 0;
        held = text.size() - from;
        std::memmove(buffer.data(), buffer.data() + from, held);
    }
    kx_os::Close(fd);  // read only: nothing to lose
    return verdict == 1;
}

// Without translations the content is searched in place a block at a time,
// each block from the last bytes of the one before, so a word across a
// boundary is found; the stop is asked before each block. With them
// it is upper-cased one piece of 10000 characters at a time and each piece is
// searched together with the last characters of the one before, translated
// too when the word was not found as it stands.
bool Find_tests::Text_contains(std::string_view word, std::string_view content) const {
    if (word.empty()) return false;
    if (!Translating()) {
        const Case_blind_word sought(word);
        std::string& scratch = Fold_buffer();
        size_t from = 0;  // the first byte no block has searched
        for (;;) {
            if (Stopped()) return false;
            size_t end = std::min(content.size(), from + kFind_text_block_bytes);
            if (end < content.size()) end = Cut_before_open_unit(content.substr(0, end));
            const size_t start = from > sought.Reach() ? Unit_start_at_or_before(content, from - sought.Reach()) : 0;
            if (sought.Found_in(content.substr(start, end - start), scratch)) return true;
            if (end >= content.size()) return false;
            from = end;
        }
    }
    const int64_t word_chars = Text_char_count(word);
    int64_t tcount = 0;
    const std::string word2 = translator_.Translate(word, true, tcount);
    const int64_t word2_count = tcount;
    std::string window;
    size_t at = 0;
    do {
        const size_t end = Advance_chars(content, at, kPiece_chars);
        window.erase(0, Tail_offset(window, word_chars));  // keep the last characters of the piece before
        window += Upper(content.substr(at, end - at));
        at = end;
        if (Stopped()) return false;
        if (window.find(word) != std::string::npos) return true;
        tcount = word2_count;
        const std::string v = translator_.Translate(window, false, tcount, context_.stopped);
        if (tcount > 0 && Contains(v, word2)) return true;
    } while (at < content.size());
    return false;
}
