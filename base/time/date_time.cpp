/*
 * Converts between a double of local milliseconds, calendar fields, text and Unix times. Calendar
 * fields come from Decode, which rounds to a whole millisecond before it splits day from time of
 * day; a value built from a date goes through Date_time_from_ymd, which checks the ranges. Unix
 * seconds become local time in Local_of, and mktime leads back. The bracket formatter decodes its
 * value once and then walks the pattern character by character. Between calls the code keeps a
 * zone memo for each thread and the replaceable clock.
 */
#include "base/time/date_time.h"

#include <langinfo.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "base/text/real_math.h"
#include "base/text/text.h"
#include "runtime/arrays.h"

namespace {

// Days from 1899-12-30 to 1970-01-01.
constexpr int64_t kUnix_epoch_day = 25569;
constexpr int64_t kDay_ms = 86400000;

struct Calendar {
    int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
};

// Proleptic Gregorian day counts relative to 1970-01-01 (H. Hinnant's method).
int64_t Days_from_civil(int64_t y, int64_t m, int64_t d) {
    // Years start in March here, so January and February belong to the year before and a leap day
    // comes last, where it shifts no later month.
    y -= m <= 2;
    // Rounds down for negative years too: y = -1 gives era -1 and yoe 399, so yoe stays in 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days since 1 March: April gives (153 * 1 + 2) / 5 = 31, the length of March.
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 y is 1969, era 4, yoe 369 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The inverse of Days_from_civil; it fills year, month and day and leaves the time fields alone.
void Civil_from_days(int64_t z, Calendar& c) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    c.day = doy - (153 * mp + 2) / 5 + 1;
    c.month = mp < 10 ? mp + 3 : mp - 9;
    // Needs the month set first: January and February close the March-based year but belong to the
    // next calendar year.
    c.year = yoe + era * 400 + (c.month <= 2);
}

// The nearest whole millisecond; values no date can hold are pinned so that
// the integer arithmetic stays defined.
int64_t Round_ms(double v) {
    // NaN would pass both comparisons below and reach llround, which has no defined result for it;
    // it reads as day 0 instead.
    if (std::isnan(v)) return 0;
    constexpr double kLimit = 9.0e15;  // far beyond year 9999 either way
    if (v > kLimit) v = kLimit;
    if (v < -kLimit) v = -kLimit;
    return std::llround(v);
}

// Below zero, day and time of day are split separately: -108000000 (-1.25 days) gives day -1 and t
// = 21600000, which is 06:00 on 1899-12-29.
Calendar Decode(double v) {
    const int64_t m = Round_ms(v);
    const int64_t day = m / kDay_ms;  // cut toward zero
    int64_t t = (m < 0 ? -m : m) % kDay_ms;
    Calendar c;
    Civil_from_days(day - kUnix_epoch_day, c);
    c.ms = t % 1000;
    // Each division drops the unit just stored, so the order matters; t starts below one day, so
    // the hour is at most 23.
    t /= 1000;
    c.second = t % 60;
    t /= 60;
    c.minute = t % 60;
    c.hour = t / 60;
    return c;
}

bool Leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int64_t Month_days(int64_t y, int64_t m) {
    static const int8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    return m == 2 && Leap(y) ? 29 : kDays[m - 1];
}

[[noreturn]] void Raise_invalid_date(int64_t y, int64_t m, int64_t d) {
    throw Convert_exception(Str("Invalid date: year " + std::to_string(y) + ", month " + std::to_string(m) +
                                ", day " + std::to_string(d)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Values and arithmetic

void Date_time_clear(Date_time& d) { d.value = 0; }
double Date_time_to_ms(Date_time d) { return d.value; }
Date_time Date_time_from_ms(double x) { return Date_time{x}; }

Date_time Date_time_from_ymd(int64_t year, int64_t month, int64_t day) {
    // Only the low 16 bits count: year 67560 is read as 2024, while -1 becomes 65535 and is
    // refused.
    const int64_t y = static_cast<uint16_t>(year), m = static_cast<uint16_t>(month), d = static_cast<uint16_t>(day);
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > Month_days(y, m)) Raise_invalid_date(year, month, day);
    // The integer product stays below 2^53 even for year 9999, so the double holds it exactly.
    return Date_time{static_cast<double>((Days_from_civil(y, m, d) + kUnix_epoch_day) * kDay_ms)};
}

Date_time Date_time_date_part(Date_time d) {
    const Calendar c = Decode(d.value);
    return Date_time_from_ymd(c.year, c.month, c.day);
}

Date_time Date_time_add_months(Date_time d, int64_t n) {
    const Calendar c = Decode(d.value);
    // Taken as a difference, so fractions of a millisecond survive; it is slightly negative when
    // Decode rounded up to the next midnight.
    const double time_of_day = d.value - Date_time_date_part(d).value;
    // Whole years out of the month count first, so no count can overflow;
    // the rest moves the month by less than a year either way.
    int64_t years = n / 12, m = c.month + n % 12;
    // November + 14 months: years is 1 and m is 13, which becomes January with years 2.
    if (m > 12) {
        m -= 12;
        ++years;
    } else if (m < 1) {
        // n % 12 has the sign of n: February - 3 months gives m = -1, which becomes November of
        // the year before.
        m += 12;
        --years;
    }
    int64_t y = c.year + years, day = c.day;
    // 31 January + 1 month in a leap year: 31 - 29 leaves 2 March.
    if (m == 2 && day > (Leap(y) ? 29 : 28)) {
        day -= Leap(y) ? 29 : 28;
        m = 3;
    } else if ((m == 4 || m == 6 || m == 9 || m == 11) && day > 30) {
        // One carry is enough: the day is at most 31, so it becomes 1, and the month after each of
        // these four has 31 days.
        day -= 30;
        m += 1;
    }
    // December 9999 + 1 month raises Convert_exception here.
    return Date_time{Date_time_from_ymd(y, m, day).value + time_of_day};
}

Date_time Date_time_add_days(Date_time d, double x) { return Date_time{d.value + x * kMs_per_day}; }
// n becomes a double before the multiplication, so a huge count loses precision instead of
// overflowing 64 bits.
Date_time Date_time_add_hours(Date_time d, int64_t n) { return Date_time{d.value + static_cast<double>(n) * 3600000.0}; }
Date_time Date_time_add_minutes(Date_time d, int64_t n) { return Date_time{d.value + static_cast<double>(n) * 60000.0}; }
Date_time Date_time_add_seconds(Date_time d, int64_t n) { return Date_time{d.value + static_cast<double>(n) * 1000.0}; }
Date_time Date_time_add_ms(Date_time d, int64_t n) { return Date_time{d.value + static_cast<double>(n)}; }
// The sign gives the order and 0 means equal. Nothing is rounded, so two values that decode to the
// same fields can still differ.
double Date_time_compare(Date_time a, Date_time b) { return a.value - b.value; }
double Date_time_diff_ms(Date_time a, Date_time b) { return a.value - b.value; }
double Date_time_diff_seconds(Date_time a, Date_time b) { return (a.value - b.value) / 1000.0; }
double Date_time_diff_days(Date_time a, Date_time b) { return (a.value - b.value) / kMs_per_day; }
double Date_time_diff_hours(Date_time a, Date_time b) { return Date_time_diff_days(a, b) * 24.0; }

// ---------------------------------------------------------------------------
// Calendar parts

int64_t Date_time_year(double ms) { return Decode(ms).year; }
int64_t Date_time_month(double ms) { return Decode(ms).month; }
int64_t Date_time_day(double ms) { return Decode(ms).day; }
int64_t Date_time_hour(double ms) { return Decode(ms).hour; }
int64_t Date_time_minute(double ms) { return Decode(ms).minute; }
int64_t Date_time_second(double ms) { return Decode(ms).second; }
int64_t Date_time_ms_part(double ms) { return Decode(ms).ms; }

// From the day count cut toward zero, without the half-millisecond step;
// day 0 (1899-12-30) is a Saturday.
int64_t Date_time_weekday(double ms) {
    // The weekday of day 0, to which Decode also sends NaN.
    if (std::isnan(ms)) return 6;
    const double days = std::trunc(ms / kMs_per_day);
    const int64_t d = static_cast<int64_t>(std::fmax(-9.0e12, std::fmin(9.0e12, days)));
    // The first remainder can be negative, hence the added 7: d = -8 gives -2, then 5, a Friday.
    return ((d + 6) % 7 + 7) % 7;
}

int64_t Date_time_days_in_month(double ms) {
    const Calendar c = Decode(ms);
    return Month_days(c.year, c.month);
}

int64_t Date_time_year(Date_time d) { return Date_time_year(d.value); }
int64_t Date_time_month(Date_time d) { return Date_time_month(d.value); }
int64_t Date_time_day(Date_time d) { return Date_time_day(d.value); }
int64_t Date_time_weekday(Date_time d) { return Date_time_weekday(d.value); }
int64_t Date_time_hour(Date_time d) { return Date_time_hour(d.value); }
int64_t Date_time_minute(Date_time d) { return Date_time_minute(d.value); }
int64_t Date_time_second(Date_time d) { return Date_time_second(d.value); }
int64_t Date_time_ms_part(Date_time d) { return Date_time_ms_part(d.value); }
int64_t Date_time_days_in_month(Date_time d) { return Date_time_days_in_month(d.value); }

bool Is_leap_year(int64_t year) {
    if (year < 1 || year > 9999) Raise_invalid_date(year, 2, 1);
    return Leap(year);
}

// ---------------------------------------------------------------------------
// Regional text

namespace {

std::string Strftime(const char* format, const struct tm& tm) {
    char buf[256];
    // strftime answers 0 when the text and its terminator don't fit, and the result is then an
    // empty string.
    const size_t n = strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

// The calendar fields of a value as the C library's broken-down time.
struct tm Tm_of(const Calendar& c) {
    // Zeroed because weekday, day of the year and daylight flag are not set here; a caller that
    // needs one sets it afterwards.
    struct tm tm {};
    tm.tm_year = static_cast<int>(c.year - 1900);
    tm.tm_mon = static_cast<int>(c.month - 1);
    tm.tm_mday = static_cast<int>(c.day);
    tm.tm_hour = static_cast<int>(c.hour);
    tm.tm_min = static_cast<int>(c.minute);
    tm.tm_sec = static_cast<int>(c.second);
    return tm;
}

}  // namespace

Str Date_time_to_text(double ms) {
    const Calendar c = Decode(ms);
    struct tm tm = Tm_of(c);
    tm.tm_wday = static_cast<int>(Date_time_weekday(ms));
    std::string out = Strftime(nl_langinfo(D_FMT), tm);
    // Milliseconds don't count: 00:00:00.500 prints as a date alone.
    if (c.hour != 0 || c.minute != 0 || c.second != 0) out += " " + Strftime(nl_langinfo(T_FMT), tm);
    return Str_trim_end(out);
}

Str Date_time_to_text(Date_time d) { return Date_time_to_text(d.value); }

// ---------------------------------------------------------------------------
// System times

namespace {

// Division rounded down: Floor_div(-1, 86400) is -1, where plain division gives 0.
int64_t Floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The zone rules' lookup (localtime_r) costs more than all the rest of
// listing a file, and a folder's times mostly fall on a few days: the offset
// in force is kept per UTC day, for a day whose first and last second the
// rules give that one offset and plain arithmetic reproduces (a zone counting
// leap seconds does not: its days are left to the rules). The memo is each
// thread's own and starts over when the zone changes (tzset).
struct Zone_memo {
    struct Day {
        // Marks an empty slot; no day that Local_of looks up has this number.
        int64_t day = INT64_MIN;
        int64_t offset = 0;
        bool plain = false;  // false: this day goes to the rules second by second
    };
    const char* names[2] = {nullptr, nullptr};
    long zone = 0;
    int dst = 0;
    // A UTC day has one possible slot, its number modulo 32, so days 32 apart replace each other.
    Day days[32];
};
thread_local Zone_memo t_zone;

// The local day (from 1970-01-01) and second of the day of UTC second `t`,
// as localtime_r gives them; false where the rules give none.
bool Local_by_rules(int64_t t, int64_t& day, int64_t& second_of_day, int64_t* offset = nullptr) {
    const time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    if (!localtime_r(&tt, &tm)) return false;
    day = Days_from_civil(tm.tm_year + 1900LL, tm.tm_mon + 1LL, tm.tm_mday);
    second_of_day = tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec;
    if (offset != nullptr) *offset = tm.tm_gmtoff;
    return true;
}

bool Local_of(int64_t t, int64_t& day, int64_t& second_of_day) {
    constexpr int64_t kFar = 10000000000000;  // some 300,000 years: the day's ends stay in range
    if (t <= -kFar || t >= kFar) return Local_by_rules(t, day, second_of_day);
    Zone_memo& m = t_zone;
    // Must come before the lookup, or offsets of the former zone would be used.
    if (m.names[0] != tzname[0] || m.names[1] != tzname[1] || m.zone != timezone || m.dst != daylight) {
        m = Zone_memo{};
        m.names[0] = tzname[0];
        m.names[1] = tzname[1];
        m.zone = timezone;
        m.dst = daylight;
    }
    const int64_t utc_day = Floor_div(t, 86400);
    // The unsigned cast keeps the index in range for days before 1970: day -1 lands in slot 31.
    Zone_memo::Day& d = m.days[static_cast<uint64_t>(utc_day) % std::size(m.days)];
    if (d.day != utc_day) {
        // The slot is claimed as not plain before the test, so a day that fails isn't tested again
        // while it holds the slot.
        d = Zone_memo::Day{utc_day, 0, false};
        const int64_t first = utc_day * 86400, last = first + 86399;
        int64_t day0 = 0, sec0 = 0, day1 = 0, sec1 = 0, off0 = 0, off1 = 0;
        // With offset 7200, UTC day 0 runs from local day 0, second 7200 to local day 1, second
        // 7199, and the rules must say the same at both ends. A day that starts and ends with
        // different offsets, as when the clocks change, stays not plain.
        if (Local_by_rules(first, day0, sec0, &off0) && Local_by_rules(last, day1, sec1, &off1) && off0 == off1 &&
            Floor_div(first + off0, 86400) == day0 && first + off0 - day0 * 86400 == sec0 &&
            Floor_div(last + off0, 86400) == day1 && last + off0 - day1 * 86400 == sec1) {
            d.offset = off0;
            d.plain = true;
        }
    }
    if (!d.plain) return Local_by_rules(t, day, second_of_day);
    const int64_t local = t + d.offset;
    day = Floor_div(local, 86400);
    second_of_day = local - day * 86400;
    return true;
}

}  // namespace

Date_time Date_time_from_unix(int64_t seconds, int64_t nanoseconds) {
    // Brings nanoseconds into 0..999999999: 0 s and -1 ns become -1 s and 999999999 ns.
    seconds += nanoseconds / 1000000000;
    nanoseconds %= 1000000000;
    if (nanoseconds < 0) {
        nanoseconds += 1000000000;
        --seconds;
    }
    int64_t local_day = 0, second_of_day = 0;
    if (!Local_of(seconds, local_day, second_of_day)) return Date_time{};
    const int64_t day = local_day + kUnix_epoch_day;
    // Cut, not rounded: 999999999 ns stays 999 ms and can't spill into the next second.
    const int64_t ms_of_day = second_of_day * 1000 + nanoseconds / 1000000;
    // Before 1899-12-30 the time of day counts away from the day (see Decode).
    // In reals: the day count of a far-off file time times a day's milliseconds
    // passes the 64-bit range.
    const double whole = static_cast<double>(day) * kMs_per_day;
    // Day -1 at 06:00 gives -86400000 - 21600000 = -108000000, which Decode reads back as the same
    // day and hour.
    return Date_time{day < 0 ? whole - static_cast<double>(ms_of_day) : whole + static_cast<double>(ms_of_day)};
}

Date_time Date_time_from_unix_ms(int64_t ms) {
    int64_t s = ms / 1000, rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        --s;
    }
    return Date_time_from_unix(s, rest * 1000000);
}

int64_t Date_time_to_unix_ms(Date_time d) {
    const Calendar c = Decode(d.value);
    struct tm tm = Tm_of(c);
    tm.tm_isdst = -1;  // the zone rules decide whether daylight saving applies
    // Reads the fields as local time. When the clocks go back an hour occurs twice, and the value
    // doesn't record which one was meant, so mktime chooses.
    const time_t t = mktime(&tm);
    return static_cast<int64_t>(t) * 1000 + c.ms;
}

namespace {
std::atomic<Date_time_clock> g_clock{nullptr};
}  // namespace

Date_time_clock Date_time_clock_set(Date_time_clock clock) { return g_clock.exchange(clock); }

Date_time Date_time_now() {
    // Loaded once, so the clock tested is the clock called even if another thread swaps it
    // meanwhile.
    if (const Date_time_clock clock = g_clock.load()) return clock();
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return Date_time_from_unix(ts.tv_sec, ts.tv_nsec);
}

// ---------------------------------------------------------------------------
// Formatter helpers

Str Month_name(int64_t month) {
    static const char* const kNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};
    return month >= 1 && month <= 12 ? Str(kNames[month - 1]) : Str();
}

Str Weekday_name(int64_t weekday) {
    static const char* const kNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return weekday >= 0 && weekday <= 6 ? Str(kNames[weekday]) : Str();
}

Str Weekday_short_name(int64_t weekday) {
    static const char* const kNames[7] = {"Sn", "Mo", "Tu", "Wd", "Th", "Fr", "St"};
    return weekday >= 0 && weekday <= 6 ? Str(kNames[weekday]) : Str();
}

int64_t Hour_to_12(int64_t hour) { return hour > 12 ? hour - 12 : hour; }
int64_t Hour_am_pm_index(int64_t hour) { return hour < 12 ? 0 : 1; }

Str Str_pad_zeros(std::string_view text, int64_t length) {
    const int64_t have = Text_char_count(text);
    // Also catches a zero or negative length, so the difference below is positive before its cast.
    if (have >= length) return Str(text);
    return Str(std::string(static_cast<size_t>(length - have), '0') + std::string(text));
}

Str Str_list_item(std::string_view list, int64_t n) {
    DynAStr items;
    Str_split(items, list, ":");
    return items.Get(n);
}

Str Str_upper_if(std::string_view text, bool flag) { return flag ? Str_upper(text) : Str(text); }

namespace {

// A multi-byte character, or the empty view that At gives past the end, matches nothing.
bool Is(std::string_view c, char ch) { return c.size() == 1 && c[0] == ch; }

std::string Num(int64_t v) { return std::to_string(v); }
std::string Pad(int64_t v, int64_t width) { return Str_pad_zeros(std::to_string(v), width).Text(); }

// The pattern as a sequence of UTF-8 characters, and the formatting state.
class Bracket_formatter {
public:
    // chars_ holds views into the pattern, so the pattern's text must outlive the formatter.
    Bracket_formatter(Date_time d, std::string_view pattern) : c_(Decode(d.value)), weekday_(Date_time_weekday(d)) {
        for (int32_t at = 0, len = 0; at < static_cast<int32_t>(pattern.size()); at += len) {
            len = Utf8_char_len(static_cast<unsigned char>(pattern[at]), static_cast<int32_t>(pattern.size()) - at);
            chars_.push_back(pattern.substr(at, len));
        }
    }

    std::string Run() {
        for (size_t i = 0; i < chars_.size(); ++i) Step(i);
        return std::move(out_);
    }

private:
    std::string_view At(size_t i) const { return i < chars_.size() ? chars_[i] : std::string_view(); }

    void Step(size_t i) {
        const std::string_view c = chars_[i];
        if (Is(c, '[')) {
            if (inside_) out_ += '[';
            inside_ = true;
        } else if (Is(c, ']')) {
            if (inside_)
                inside_ = skipping_ = false;
            else
                out_ += ']';
        } else if (!inside_) {
            out_ += c;
        } else if (!skipping_ && At(i + 1) != c) {
            // Reached only at the last letter of a run: in "YYYY" the first three print nothing
            // and the fourth counts back to k = 4.
            size_t k = 1;
            while (k <= i && chars_[i - k] == c) ++k;
            Field(c, static_cast<int64_t>(k), i);
        }
    }

    // The text after the ":" that follows position i, up to the closing "]".
    std::string List_after(size_t i) const {
        std::string list;
        // i + 2 steps over the letter and its ":"; without a closing "]" the list runs to the
        // pattern's end.
        for (size_t j = i + 2; j < chars_.size() && !Is(chars_[j], ']'); ++j) list += chars_[j];
        return list;
    }

    bool List_field(char letter, size_t i) {
        // Only these four letters take a list; after the others a colon is plain text, as in
        // "HH:mm".
        if (!Is(At(i + 1), ':') || (letter != 'M' && letter != 'W' && letter != 'A' && letter != 'a')) return false;
        const int64_t index = letter == 'M' ? c_.month - 1 : letter == 'W' ? weekday_ : Hour_am_pm_index(c_.hour);
        out_ += Str_list_item(List_after(i), index).Text();
        // Keeps Step from reading the list's letters as fields; the closing "]" clears it.
        skipping_ = true;
        return true;
    }

    void Field(std::string_view c, int64_t k, size_t i) {
        const char letter = c.size() == 1 ? c[0] : '\0';
        if (List_field(letter, i)) return;
        const bool roman = Is(At(i + 1), 'R');
        switch (letter) {
            case 'Y': out_ += roman ? Int_to_roman(c_.year).Text() : k == 2 ? Num(c_.year % 100) : Num(c_.year); break;
            case 'M': Month(k, roman); break;
            case 'D': out_ += k == 2 ? Pad(c_.day, 2) : Num(c_.day); break;
            case 'W': Weekday(k); break;
            case 'H': out_ += k == 2 ? Pad(c_.hour, 2) : Num(c_.hour); break;
            case 'h': out_ += k == 2 ? Pad(Hour_to_12(c_.hour), 2) : Num(Hour_to_12(c_.hour)); break;
            case 'A':
            case 'a': Day_period(k, letter == 'A'); break;
            case 'm': out_ += k == 2 ? Pad(c_.minute, 2) : Num(c_.minute); break;
            case 's': out_ += k == 2 ? Pad(c_.second, 2) : Num(c_.second); break;
            // 7 ms prints as 7, 07 or 007 for one, two or three letters; 123 ms is not cut to two
            // digits.
            case 'n': out_ += k == 2 ? Pad(c_.ms, 2) : k == 3 ? Pad(c_.ms, 3) : Num(c_.ms); break;
            // The letter before it has already looked ahead and used it, so it prints nothing
            // itself.
            case 'R': break;
            default: out_ += c;
        }
    }

    void Weekday(int64_t k) {
        const std::string name = Weekday_name(weekday_).Text();
        // On Wednesday "WW" gives "Wd", "WWW" gives "Wed" and other lengths the full name.
        out_ += k == 2 ? Weekday_short_name(weekday_).Text() : k == 3 ? name.substr(0, 3) : name;
    }

    void Day_period(int64_t k, bool upper) {
        const Str item = Str_list_item(k == 4 ? "a.m.:p.m." : "am:pm", Hour_am_pm_index(c_.hour));
        out_ += Str_upper_if(item, upper).Text();
    }

    void Month(int64_t k, bool roman) {
        const std::string name = Month_name(c_.month).Text();
        // Roman wins over the letter count. For March, "MM" gives 03, "MMM" gives "Mar", and "M"
        // or "MMMM" the full name.
        out_ += roman ? Int_to_roman(c_.month).Text() : k == 2 ? Pad(c_.month, 2) : k == 3 ? name.substr(0, 3) : name;
    }

    Calendar c_;
    int64_t weekday_;
    std::vector<std::string_view> chars_;
    std::string out_;
    bool inside_ = false, skipping_ = false;
};

}  // namespace

// Unlike Date_time_format, this copies a pattern without brackets as plain text.
Str Date_time_format_bracketed(Date_time d, std::string_view pattern) {
    return Str(Bracket_formatter(d, pattern).Run());
}

Str Date_time_format(Date_time d, std::string_view pattern) {
    // "YYYY" runs as "[YYYY]"; that temporary string lives until the call returns, as the
    // formatter's views need.
    if (pattern.find('[') == std::string_view::npos)
        return Date_time_format_bracketed(d, "[" + std::string(pattern) + "]");
    return Date_time_format_bracketed(d, pattern);
}
