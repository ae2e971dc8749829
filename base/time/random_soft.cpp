/*
 * Advances a 64-bit state, split between the two halves of a Long_int, by one multiply-and-add per
 * draw, and can start it from the local time of day.
 */
#include "base/time/random_soft.h"

#include "base/time/date_time.h"

KX_DEFINE(C_Random_soft)

void C_Random_soft::Randomize() {
    const Date_time now = Date_time_now();
    Seed.lo = Date_time_hour(now) * 3600000 + Date_time_minute(now) * 60000 + Date_time_second(now) * 1000 +
              Date_time_ms_part(now);
    Seed.hi = 0;
}

int64_t C_Random_soft::Step(Long_int& seed, int64_t n) {
    uint64_t s = static_cast<uint64_t>(seed.lo) | (static_cast<uint64_t>(seed.hi) << 32);
    s = s * 1103515245u + 12345u;
    seed.lo = static_cast<int64_t>(s);
    seed.hi = static_cast<int64_t>(s >> 32);
    // A positive n whose low word is 0 would divide by zero; answer 0 instead.
    if (n <= 0 || static_cast<uint32_t>(n) == 0) return 0;
    // The lowest bits of such a generator repeat quickly, so the division leaves them out.
    const int64_t q = static_cast<int64_t>(s) / 65536;
    return static_cast<uint32_t>(q) % static_cast<uint32_t>(n);
}
