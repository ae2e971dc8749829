/*
 * Does wrapping signed 64-bit arithmetic on numbers held as two fields. Each operation joins the
 * low 32 bits of both fields into one integer, works on that, and splits the result again with
 * Long_int_from_int, so a result has the whole number in lo. Compute is the one switch over the
 * operations; the arithmetic functions and Long_op go through it, and subtraction is the addition
 * of a negated value.
 */
#include "base/text/long_int.h"

#include <cstdint>

KX_DEFINE(C_NATIVE_Long_int)

namespace {

// N from the low 32 bits of `lo` (low word) and of `hi` (high word).
int64_t Joined(int64_t lo, int64_t hi) {
    // The upper half of lo is dropped because hi supplies that word: for 4294967301, lo gives 5
    // and hi gives 1, joined as (1 << 32) | 5.
    const uint64_t low = static_cast<uint32_t>(lo);
    const uint64_t high = static_cast<uint32_t>(hi);
    return static_cast<int64_t>((high << 32) | low);
}

int64_t Value_of(const Long_int& x) { return Joined(x.lo, x.hi); }

// Unsigned arithmetic, so every result wraps instead of overflowing.
int64_t Wrapped_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t Wrapped_neg(int64_t a) { return static_cast<int64_t>(0u - static_cast<uint64_t>(a)); }
int64_t Wrapped_mul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

int64_t Divided(int64_t a, int64_t b) {
    // This case and the next must come before the plain division, which is undefined for a zero
    // divisor and for the lowest value over -1.
    if (b == 0) return a >= 0 ? INT64_MAX : -1;
    if (b == -1) return Wrapped_neg(a);  // the lowest value divided by -1 wraps to itself
    return a / b;
}

}  // namespace

Long_int C_NATIVE_Long_int::Compute(int64_t op, const Long_int& x, const Long_int& y) {
    const int64_t a = Value_of(x);
    const int64_t b = Value_of(y);
    int64_t r = 0;
    switch (op) {
        case kAdd: r = Wrapped_add(a, b); break;
        case kNeg: r = Wrapped_neg(a); break;
        case kMul: r = Wrapped_mul(a, b); break;
        case kDiv: r = Divided(a, b); break;
        default: break;
    }
    return Long_int_from_int(r);
}

// The four operand words must already be in the array; with exactly four, the result lands in the
// first two appended elements.
void C_NATIVE_Long_int::Long_op(DynAInt& words, int64_t op) {
    words.Set_length(words.Count() + 4);  // four zero words
    Long_int x, y;
    x.lo = words.Get(0);
    x.hi = words.Get(1);
    y.lo = words.Get(2);
    y.hi = words.Get(3);
    const Long_int r = Compute(op, x, y);
    words.Set(4, r.lo);
    words.Set(5, r.hi);
}

double C_NATIVE_Long_int::Long_to_real(const Long_int& x) {
    const uint64_t high = static_cast<uint32_t>(x.hi) | (static_cast<uint64_t>(x.lo) >> 32);
    const double low = static_cast<double>(static_cast<uint32_t>(x.lo));
    // Only the high word carries the sign: -1 gives -1 * 4294967296 + 4294967295 = -1. Both parts
    // are exact as doubles, so only the final addition rounds.
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(high))) * 4294967296.0 + low;
}

Long_int Long_int_from_int(int64_t n) {
    Long_int r;
    r.lo = n;
    r.hi = n >> 32;
    return r;
}

int64_t Long_int_to_int(const Long_int& x) { return Value_of(x); }

double Long_int_to_real(const Long_int& x) { return C_NATIVE_Long_int::Long_to_real(x); }

Long_int Long_int_add(const Long_int& x, const Long_int& y) {
    return C_NATIVE_Long_int::Compute(C_NATIVE_Long_int::kAdd, x, y);
}

Long_int Long_int_add_int(const Long_int& x, int64_t n) { return Long_int_add(x, Long_int_from_int(n)); }

Long_int Long_int_neg(const Long_int& x) { return C_NATIVE_Long_int::Compute(C_NATIVE_Long_int::kNeg, x, Long_int()); }

// Holds even for the lowest y, whose negation wraps to itself, since adding and subtracting 2^63
// agree modulo 2^64.
Long_int Long_int_sub(const Long_int& x, const Long_int& y) { return Long_int_add(x, Long_int_neg(y)); }

Long_int Long_int_sub_int(const Long_int& x, int64_t n) { return Long_int_sub(x, Long_int_from_int(n)); }

Long_int Long_int_div(const Long_int& x, const Long_int& y) {
    return C_NATIVE_Long_int::Compute(C_NATIVE_Long_int::kDiv, x, y);
}

Long_int Long_int_div_int(const Long_int& x, int64_t n) { return Long_int_div(x, Long_int_from_int(n)); }

// Compares the values themselves: the sign of a wrapped difference would put
// the lowest value above 1.
int64_t Long_int_compare(const Long_int& x, const Long_int& y) {
    const int64_t a = Value_of(x);
    const int64_t b = Value_of(y);
    return a < b ? -1 : a > b ? 1 : 0;
}

bool Long_int_equal(const Long_int& x, const Long_int& y) { return Long_int_compare(x, y) == 0; }
