// Long_int: a signed 64-bit number N kept as two fields, `lo` (N whole) and
// `hi` (N's high 32-bit word, N >> 32), as streams, copies and the journal
// store sizes and positions. The arithmetic wraps at 64 bits and never raises.
#pragma once

#include <cstdint>

#include "runtime/arrays.h"
#include "runtime/object.h"

struct Long_int : Structure_any {
    int64_t lo = 0;
    int64_t hi = 0;
};

Long_int Long_int_from_int(int64_t n);
int64_t Long_int_to_int(const Long_int& x);
double Long_int_to_real(const Long_int& x);
Long_int Long_int_add(const Long_int& x, const Long_int& y);
Long_int Long_int_add_int(const Long_int& x, int64_t n);
Long_int Long_int_neg(const Long_int& x);
Long_int Long_int_sub(const Long_int& x, const Long_int& y);
Long_int Long_int_sub_int(const Long_int& x, int64_t n);
// Truncates toward zero. By zero: the highest 64-bit value for N(x) >= 0,
// -1 for a negative N(x).
Long_int Long_int_div(const Long_int& x, const Long_int& y);
Long_int Long_int_div_int(const Long_int& x, int64_t n);
int64_t Long_int_compare(const Long_int& x, const Long_int& y);  // -1, 0 or 1
bool Long_int_equal(const Long_int& x, const Long_int& y);

KX_DECLARE(C_NATIVE_Long_int)

// The native 64-bit arithmetic behind the routines above.
class C_NATIVE_Long_int : public QX9_object {
    KX_CLASS(C_NATIVE_Long_int)
public:
    enum Op : int64_t { kAdd = 0, kNeg = 1, kMul = 2, kDiv = 3 };

    // The array holds x.lo, x.hi, y.lo, y.hi; four zeros are appended and the
    // result of `op` is stored as lo and hi in elements 4 and 5. An unknown
    // operation gives 0.
    static void Long_op(DynAInt& words, int64_t op);
    // The same on records.
    static Long_int Compute(int64_t op, const Long_int& x, const Long_int& y);
    // High word (the low 32 bits of hi OR the high 32 bits of lo) times 2^32
    // plus the low word.
    static double Long_to_real(const Long_int& x);
};
