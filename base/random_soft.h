// A seeded 64-bit linear congruential generator with a fixed, repeatable
// sequence (temporary file names, colours and sessions depend on it).
#pragma once

#include <cstdint>

#include "runtime/object.h"

KX_DECLARE(C_Random_soft)

class C_Random_soft : public QX9_object {
    KX_CLASS(C_Random_soft)
public:
    // The state in long-integer form: `lo` holds the value, `hi` its upper word.
    struct Seed_words {
        int64_t lo = 0;
        int64_t hi = 0;
    };
    Seed_words Seed;

    // Made through Make: seeds from the time of day, so two generators made in
    // the same millisecond give the same sequence.
    void Init() override { Randomize(); }
    void Randomize();
    // Copies a long integer (any record with `lo` and `hi`) into the state.
    template <class Long>
    void Set_seed(const Long& value) {
        Seed.lo = value.lo;
        Seed.hi = value.hi;
    }
    // The next number in 0 .. n - 1; 0 when n <= 0 (the state still advances).
    // n must stay below 2^32.
    int64_t Next(int64_t n);
};
