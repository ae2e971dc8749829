#include "base/time/date_time.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Every date test runs under one zone with daylight saving and the C locale.
class Date_time_test : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        old_time_ = setlocale(LC_TIME, nullptr);
        setlocale(LC_TIME, "C.UTF-8");
    }
    void TearDown() override { setlocale(LC_TIME, old_time_.c_str()); }

private:
    std::string old_time_;
};

Date_time At(int64_t y, int64_t mo, int64_t d, int64_t h = 0, int64_t mi = 0, int64_t s = 0, int64_t ms = 0) {
    return Date_time_add_ms(Date_time_from_ymd(y, mo, d), ((h * 60 + mi) * 60 + s) * 1000 + ms);
}

std::string Fmt(Date_time d, const char* pattern) { return Date_time_format(d, pattern).Text(); }

}  // namespace

TEST_F(Date_time_test, Format_examples) {
    const Date_time d = At(2024, 5, 6, 15, 4, 9, 7);  // a Monday
    struct Case {
        const char* pattern;
        const char* want;
    } cases[] = {
        {"[YYYY-MM-DD HH:mm:ss]", "2024-05-06 15:04:09"},
        {"YYYY-MM-DD HH:mm:ss", "2024-05-06 15:04:09"},
        {"[YYYYMMDDHHmmss]", "20240506150409"},
        {"HH:mm:ss.nnn", "15:04:09.007"},
        {"[YYYY-MM-DD", "2024-05-06"},
        {" [HH:mm:ss]", " 15:04:09"},
        {"[W, D. MMMM YYYY]", "Monday, 6. May 2024"},
        {"[WWW DD MMM YY]", "Mon 06 May 24"},
        {"[hh:mm A]", "03:04 PM"},
        {"[hh:mm aaaa]", "03:04 p.m."},
        {"Log [YYYY]", "Log 2024"},
        {"[[YYYY]", "[2024"},
        {"[D] YYYY]", "6 YYYY]"},
        {"[M] [D] [DDD] [nn] [n] [WW] [AAAA]", "May 6 6 07 7 Mo P.M."},
        {"[YYYY  --  MM]  --  x", "2024 - 05  --  x"},  // runs collapse only inside brackets
        {"[M:Jan:Feb:Mar:Apr:May:Jun] YYYY", "May YYYY"},
        {"[W:Sun:Mon:Tue]-[A:vorm.:nachm.]", "Mon-nachm."},
        {"[M:a:b]", ""},                // the list has no item for May
        {"[YYYY:MM]", "2024:05"},       // Y has no list form: ":" is literal
        {"[YYYYR-MR-DD]", "MMXXIV-V-06"},
        {"[yyyy dd]", "y d"},
        {"[\xC3\xA9\xC3\xA9 HH]", "\xC3\xA9 15"},
    };
    for (const auto& c : cases) EXPECT_EQ(Fmt(d, c.pattern), c.want) << c.pattern;
}

TEST_F(Date_time_test, Format_edge_values) {
    EXPECT_EQ(Fmt(Date_time{}, "[YYYY-MM-DD HH:mm:ss]"), "1899-12-30 00:00:00");
    EXPECT_EQ(Fmt(At(2005, 1, 1), "YY"), "5");
    EXPECT_EQ(Fmt(At(2024, 1, 1, 0, 0, 0, 123), "[nn nnn]"), "123 123");
    EXPECT_EQ(Fmt(At(2024, 1, 1, 0, 30), "hh a"), "00 am");
    EXPECT_EQ(Fmt(At(2024, 1, 1, 12, 30), "hh a"), "12 pm");
    EXPECT_EQ(Fmt(At(2024, 1, 1, 11, 59, 59, 999), "a"), "am");
    EXPECT_EQ(Fmt(At(2024, 1, 1, 12), "a"), "pm");
    EXPECT_EQ(Fmt(At(2024, 1, 1, 23, 59, 59, 999), "a"), "pm");
}

TEST_F(Date_time_test, Parts_round_to_the_nearest_millisecond) {
    // 0.4 ms before midnight already belongs to the next day.
    const Date_time d = Date_time_from_ms(Date_time_from_ymd(2024, 12, 31).value + kMs_per_day - 0.4);
    EXPECT_EQ(Fmt(d, "[YYYY-MM-DD HH:mm:ss.nnn]"), "2025-01-01 00:00:00.000");
    EXPECT_EQ(Date_time_weekday(d), 2);  // still Tuesday: the weekday does not round
    // Below zero: the date from the day count cut toward zero, the time from |fraction|.
    const Date_time neg = Date_time_from_ms(-1.25 * kMs_per_day);
    EXPECT_EQ(Fmt(neg, "[YYYY-MM-DD HH:mm:ss]"), "1899-12-29 06:00:00");
    EXPECT_EQ(Date_time_weekday(Date_time{}), 6);
    EXPECT_EQ(Date_time_weekday(neg), 5);
    EXPECT_EQ(Date_time_days_in_month(At(2024, 2, 10)), 29);
    EXPECT_EQ(Date_time_days_in_month(At(2023, 2, 10).value), 28);
    EXPECT_EQ(Date_time_year(At(9999, 12, 31, 23, 59, 59, 999)), 9999);
    EXPECT_EQ(Date_time_day(At(1, 1, 1)), 1);
}

TEST_F(Date_time_test, Add_months_carries_days_the_month_cannot_hold) {
    struct Case {
        Date_time from;
        int64_t n;
        Date_time want;
    } cases[] = {
        {At(2023, 1, 31, 10, 20), 1, At(2023, 3, 3, 10, 20)},
        {At(2024, 1, 31, 10, 20), 1, At(2024, 3, 2, 10, 20)},
        {At(2024, 8, 31, 7), 1, At(2024, 10, 1, 7)},
        {At(2023, 3, 31, 7), -1, At(2023, 3, 3, 7)},
        {At(2022, 12, 31, 1, 2, 3, 4), 2, At(2023, 3, 3, 1, 2, 3, 4)},
        {At(2024, 5, 15), -17, At(2022, 12, 15)},
        {At(2024, 5, 15), 24, At(2026, 5, 15)},
        {At(2024, 5, 15), 0, At(2024, 5, 15)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fmt(Date_time_add_months(c.from, c.n), "[YYYY-MM-DD HH:mm:ss.nnn]"),
                  Fmt(c.want, "[YYYY-MM-DD HH:mm:ss.nnn]"))
            << Fmt(c.from, "[YYYY-MM-DD]") << " + " << c.n;
}

// Years reach Date_time_from_ymd as 16-bit numbers, so a month count far
// beyond the calendar must answer as the same count reduced by whole 65536-year
// turns does, with no overflow on the way.
TEST_F(Date_time_test, Add_months_with_extreme_counts_follows_the_year_rule) {
    constexpr int64_t kTurn = 12 * 65536;
    auto outcome = [](Date_time d, int64_t n) -> std::string {
        try {
            return Fmt(Date_time_add_months(d, n), "[YYYY-MM-DD HH:mm]");
        } catch (const Convert_exception&) {
            return "invalid";
        }
    };
    for (const Date_time d : {At(2023, 3, 31, 8, 15), At(2024, 12, 1)})
        for (const int64_t n : {INT64_MAX, INT64_MIN, INT64_MAX - 5, INT64_MIN + 7})
            EXPECT_EQ(outcome(d, n), outcome(d, n % kTurn)) << n;
}

TEST_F(Date_time_test, Invalid_dates_raise_naming_the_numbers) {
    struct Case {
        int64_t y, m, d;
    } cases[] = {{2023, 2, 29}, {0, 1, 1}, {10000, 1, 1}, {2024, 13, 1}, {2024, 4, 31}, {2024, 1, 0}, {-1, 1, 1}};
    for (const auto& c : cases) {
        try {
            Date_time_from_ymd(c.y, c.m, c.d);
            ADD_FAILURE() << c.y << "-" << c.m << "-" << c.d;
        } catch (const Convert_exception& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find(std::to_string(c.y)), std::string::npos) << msg;
            EXPECT_NE(msg.find(std::to_string(c.d)), std::string::npos) << msg;
        }
    }
    EXPECT_EQ(Date_time_year(Date_time_from_ymd(65536 + 2024, 2, 29)), 2024);  // 16-bit arguments
    EXPECT_THROW(Is_leap_year(0), Convert_exception);
    EXPECT_TRUE(Is_leap_year(2000));
    EXPECT_FALSE(Is_leap_year(1900));
}

TEST_F(Date_time_test, Arithmetic_and_differences) {
    const Date_time a = At(2024, 5, 6, 10);
    const Date_time b = Date_time_add_minutes(a, 90);
    EXPECT_DOUBLE_EQ(Date_time_diff_hours(b, a), 1.5);
    EXPECT_DOUBLE_EQ(Date_time_diff_seconds(b, a), 5400);
    EXPECT_LT(Date_time_compare(a, b), 0);
    EXPECT_EQ(Fmt(Date_time_add_days(a, 1.5), "[DD HH]"), "07 22");
    EXPECT_EQ(Fmt(Date_time_add_hours(a, -11), "[DD HH]"), "05 23");
    EXPECT_EQ(Date_time_date_part(b).value, At(2024, 5, 6).value);
    Date_time c = b;
    Date_time_clear(c);
    EXPECT_EQ(Date_time_to_ms(c), 0);
}

TEST_F(Date_time_test, Regional_text_leaves_out_midnight) {
    EXPECT_EQ(Date_time_to_text(At(2024, 5, 6)).Text(), "05/06/24");
    EXPECT_EQ(Date_time_to_text(At(2024, 5, 6, 0, 0, 0, 500)).Text(), "05/06/24");
    EXPECT_EQ(Date_time_to_text(At(2024, 5, 6, 15, 4, 9).value).Text(), "05/06/24 15:04:09");
}

TEST_F(Date_time_test, System_times_use_the_offset_in_force_at_that_moment) {
    // 2024-01-15 12:00:00.250 UTC (winter, +1) and 2024-07-01 12:00:00 UTC (summer, +2).
    const int64_t winter = 1705320000250, summer = 1719835200000;
    EXPECT_EQ(Fmt(Date_time_from_unix_ms(winter), "[YYYY-MM-DD HH:mm:ss.nnn]"), "2024-01-15 13:00:00.250");
    EXPECT_EQ(Fmt(Date_time_from_unix_ms(summer), "[YYYY-MM-DD HH:mm:ss]"), "2024-07-01 14:00:00");
    EXPECT_EQ(Date_time_to_unix_ms(Date_time_from_unix_ms(winter)), winter);
    EXPECT_EQ(Date_time_to_unix_ms(Date_time_from_unix_ms(summer)), summer);
    EXPECT_EQ(Date_time_from_unix(1719835200, 999999999).value, Date_time_from_unix_ms(summer + 999).value);
    EXPECT_EQ(Fmt(Date_time_from_unix_ms(-2208988800000), "[YYYY-MM-DD HH:mm]"), "1900-01-01 01:00");
    // A file time some two billion years ahead (file systems with 64-bit times
    // can hold one): its days times a day's milliseconds pass the 64-bit range.
    const double far_days = Date_time_from_unix(60000000000000000, 0).value / kMs_per_day;
    EXPECT_NEAR(far_days, 60000000000000000.0 / 86400 + 25569, 1);
    const double now_gap = Date_time_diff_seconds(Date_time_now(), Date_time_from_unix(time(nullptr), 0));
    EXPECT_GE(now_gap, 0);
    EXPECT_LT(now_gap, 5);
}

// Each UTC second becomes the local time the zone rules give for it, through
// every kind of day: a change of daylight saving at either end, zones off the
// hour, one changing by half an hour, one far back (local mean time, where a
// zone file is at hand) and one counting leap seconds; the zone changed while
// the program runs is followed at once.
TEST_F(Date_time_test, System_times_match_the_zone_rules_second_for_second) {
    const auto by_rules = [](int64_t t) {
        const time_t tt = static_cast<time_t>(t);
        struct tm tm {};
        if (!localtime_r(&tt, &tm)) return Date_time{};
        // Before 1899-12-30 the time of day counts away from the day.
        const double day = Date_time_from_ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday).value;
        const double ms = static_cast<double>((tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec) * 1000);
        return Date_time{day < 0 ? day - ms : day + ms};
    };
    std::vector<std::string> zones = {"CET-1CEST,M3.5.0,M10.5.0/3", "<+0545>-5:45", "NST3:30NDT,M3.2.0,M11.1.0",
                                      "LHST-10:30LHDT-11,M10.1.0,M4.1.0", "UTC0"};
    for (const char* file : {"Europe/Paris", "Asia/Kolkata", "right/Europe/Berlin"})
        if (access(("/usr/share/zoneinfo/" + std::string(file)).c_str(), R_OK) == 0) zones.push_back(file);
    // Around this year's changes, far back, before 1970, and plain days.
    const int64_t starts[] = {1711846800 - 86400, 1729990800 - 86400, 1743296400 - 3 * 86400, -2486678400,
                              -2208988800, -86400 * 3, 1719835200};
    for (const std::string& zone : zones) {
        setenv("TZ", zone.c_str(), 1);
        tzset();
        for (int64_t start : starts)
            for (int64_t t = start; t < start + 3 * 86400; t += 599) {
                const Date_time want = by_rules(t);
                ASSERT_EQ(Date_time_from_unix(t, 0).value, want.value) << zone << " at " << t;
            }
    }
}
