// The size and age classes, extensions and first characters the filter bar
// and the item test share, so a button's class and the item test agree.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/time/date_time.h"
#include "content/filter_drawn.h"
#include "runtime/str.h"

namespace kx_filters {

constexpr double kSmall_limit = 102400.0;
constexpr double kMedium_limit = 10485760.0;
constexpr double kLarge_limit = 1073741824.0;

// Lower-cased extension without its dot ("" when the name has no dot).
inline Str Ext_lower(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return Str();
    return Str_lower(name.substr(dot + 1));
}

// The kinds the one inversion flag turns round.
inline bool Inverts(uint8_t kind) {
    return kind == FILTER_DIRECTORY || kind == FILTER_EXT || (kind >= FILTER_TODAY && kind <= FILTER_THIS_YEAR);
}
inline bool Is_size_kind(uint8_t kind) { return kind >= FILTER_SMALL && kind <= FILTER_HUGE; }
inline bool Is_age_kind(uint8_t kind) { return kind >= FILTER_TODAY && kind <= FILTER_THIS_YEAR; }
// Folders, letters and extensions are groups of one kind each.
inline int Filter_group(uint8_t kind) { return Is_size_kind(kind) ? 3 : Is_age_kind(kind) ? 4 : kind; }

inline uint8_t Size_class(double size) {
    if (size < kSmall_limit) return FILTER_SMALL;
    if (size < kMedium_limit) return FILTER_MEDIUM;
    if (size < kLarge_limit) return FILTER_LARGE;
    return FILTER_HUGE;
}
inline bool Size_in_class(uint8_t kind, double size) { return Size_class(size) == kind; }

// The narrowest age class of a modification time (0: older than a year);
// items dated in the future count as today. The classes nest.
// A month ahead lies 28 to 31 days ahead and twelve 365 or 366 days, so
// the calendar is asked only near those bounds.
inline uint8_t Age_class(Date_time modified, Date_time now) {
    const double t = Date_time_to_ms(now);
    const double m = Date_time_to_ms(modified);
    if (t - m <= 24 * 3600000.0) return FILTER_TODAY;
    if (Date_time_to_ms(Date_time_add_days(modified, 7.0)) >= t) return FILTER_THIS_WEEK;
    auto within_months = [&](int64_t months, double fewest_days, double most_days) {
        if (m + fewest_days * kMs_per_day >= t) return true;
        if (m + most_days * kMs_per_day < t) return false;
        return Date_time_to_ms(Date_time_add_months(modified, months)) >= t;
    };
    if (within_months(1, 28, 31)) return FILTER_THIS_MONTH;
    if (within_months(12, 365, 366)) return FILTER_THIS_YEAR;
    return 0;
}
inline bool Age_in_class(uint8_t kind, Date_time modified, Date_time now) {
    const uint8_t c = Age_class(modified, now);
    return c != 0 && c <= kind;
}

// The first character of a text, as its own text.
inline Str First_char(std::string_view s) {
    if (s.empty()) return Str();
    int32_t len = 0;
    Utf8_decode_at(s, 0, &len);
    return Str(s.substr(0, static_cast<size_t>(len > 0 ? len : 1)));
}
// The second character of a text ("" when it has fewer).
inline Str Second_char(std::string_view s) {
    if (s.empty()) return Str();
    int32_t len = 0;
    Utf8_decode_at(s, 0, &len);
    return First_char(s.substr(static_cast<size_t>(len > 0 ? len : 1)));
}

}  // namespace kx_filters
