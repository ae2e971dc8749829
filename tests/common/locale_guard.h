// Switches LC_NUMERIC (and LC_TIME) to a comma-decimal locale for one test and
// back afterwards. The locale is generated into the test home when the system
// has none installed; Ok() is false (skip) where even that is impossible.
#pragma once

#include <string>

class Comma_locale_guard {
public:
    Comma_locale_guard();
    ~Comma_locale_guard();
    Comma_locale_guard(const Comma_locale_guard&) = delete;
    Comma_locale_guard& operator=(const Comma_locale_guard&) = delete;
    bool Ok() const { return ok_; }

private:
    bool ok_ = false;
    std::string old_numeric_;
    std::string old_time_;
};
