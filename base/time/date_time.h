// Date-time values: local wall-clock milliseconds since 1899-12-30 00:00:00.000
// (proleptic Gregorian, years 1..9999), their calendar parts, the regional text,
// the library's own bracket formatter, and the conversions from and to the
// system's (UTC) times with the zone rules in force at each moment.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/exceptions.h"
#include "runtime/str.h"

// One field; 0 is the empty date-time (1899-12-30 00:00:00.000).
struct Date_time {
    double value = 0;
};

// Raised for a year, month and day that make no valid date.
class Convert_exception : public QX9_Exception {
public:
    using QX9_Exception::QX9_Exception;
    const char* Class_name() const override { return "Convert_exception"; }
};

constexpr double kMs_per_day = 86400000.0;

// The current local time, from the system clock or from the clock that a test set.
Date_time Date_time_now();
// Sets the clock behind Date_time_now (the system clock again with nullptr);
// answers the clock it replaces. For tests that step time by hand.
using Date_time_clock = Date_time (*)();
Date_time_clock Date_time_clock_set(Date_time_clock clock);
void Date_time_clear(Date_time& d);
double Date_time_to_ms(Date_time d);
Date_time Date_time_from_ms(double x);
// 00:00 of that day; each argument is taken as an unsigned 16-bit number.
// Raises Convert_exception for a date outside 1..9999 or the month.
Date_time Date_time_from_ymd(int64_t year, int64_t month, int64_t day);
Date_time Date_time_date_part(Date_time d);
// A day the target month can't hold carries into the next month (31 January
// + 1 month is 3 March in a common year); the time of day is kept.
Date_time Date_time_add_months(Date_time d, int64_t n);
Date_time Date_time_add_days(Date_time d, double x);
Date_time Date_time_add_hours(Date_time d, int64_t n);
Date_time Date_time_add_minutes(Date_time d, int64_t n);
Date_time Date_time_add_seconds(Date_time d, int64_t n);
Date_time Date_time_add_ms(Date_time d, int64_t n);
double Date_time_compare(Date_time a, Date_time b);
double Date_time_diff_ms(Date_time a, Date_time b);
double Date_time_diff_seconds(Date_time a, Date_time b);
double Date_time_diff_days(Date_time a, Date_time b);
double Date_time_diff_hours(Date_time a, Date_time b);

// Calendar parts of the instant at the nearest millisecond (a value less than
// half a millisecond before midnight belongs to the next day). Below zero the
// date comes from the day count cut toward zero and the time of day from the
// fraction's absolute value. Each also takes the raw milliseconds.
int64_t Date_time_year(Date_time d);
int64_t Date_time_month(Date_time d);
int64_t Date_time_day(Date_time d);
int64_t Date_time_weekday(Date_time d);  // 0 = Sunday
int64_t Date_time_hour(Date_time d);
int64_t Date_time_minute(Date_time d);
int64_t Date_time_second(Date_time d);
int64_t Date_time_ms_part(Date_time d);
int64_t Date_time_days_in_month(Date_time d);
int64_t Date_time_year(double ms);
int64_t Date_time_month(double ms);
int64_t Date_time_day(double ms);
int64_t Date_time_weekday(double ms);
int64_t Date_time_hour(double ms);
int64_t Date_time_minute(double ms);
int64_t Date_time_second(double ms);
int64_t Date_time_ms_part(double ms);
int64_t Date_time_days_in_month(double ms);
// Raises Convert_exception for years outside 1..9999.
bool Is_leap_year(int64_t year);

// The short date of the process's LC_TIME locale (set from the user's
// environment at start), then a blank and its time format unless the time of
// day is 00:00:00; trailing blanks removed.
Str Date_time_to_text(Date_time d);
Str Date_time_to_text(double ms);

// The library's formatter: fields inside [...] are pattern letters, the rest is
// literal; a pattern without "[" is taken as one bracket. Never fails.
Str Date_time_format(Date_time d, std::string_view pattern);
Str Date_time_format_bracketed(Date_time d, std::string_view pattern);

// Helpers of the formatter.
Str Month_name(int64_t month);          // 1..12, English
Str Weekday_name(int64_t weekday);      // 0..6 from Sunday
Str Weekday_short_name(int64_t weekday);  // "Sn", "Mo", ...
int64_t Hour_to_12(int64_t hour);       // 13..23 -> 1..11; 0 and 12 unchanged
int64_t Hour_am_pm_index(int64_t hour);  // 0 before noon, 1 after
Str Str_pad_zeros(std::string_view text, int64_t length);
Str Str_list_item(std::string_view list, int64_t n);  // split at ":"
Str Str_upper_if(std::string_view text, bool flag);

// System times: a UTC instant becomes local time by the zone rules in force at
// that instant (finer than a millisecond is dropped), and back the same way.
Date_time Date_time_from_unix(int64_t seconds, int64_t nanoseconds);
Date_time Date_time_from_unix_ms(int64_t ms);
int64_t Date_time_to_unix_ms(Date_time d);
