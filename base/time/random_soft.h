// A seeded 64-bit linear congruential generator with a fixed, repeatable
// sequence (temporary file names, colours and sessions depend on it).
#pragma once

#include <cstdint>

#include "base/text/long_int.h"
#include "runtime/object.h"

KX_DECLARE(C_Random_soft)

class C_Random_soft : public QX9_object {
    KX_CLASS(C_Random_soft)
public:
    Long_int Seed;  // zero until seeded

    // Made through Make: seeds from the time of day, so two generators made in
    // the same millisecond give the same sequence.
    void Init() override { Randomize(); }
    void Randomize();
    void Set_seed(const Long_int& value) { Seed = value; }
    // The next number in 0 .. n - 1; 0 when n <= 0 (the state still advances).
    // n must stay below 2^32.
    int64_t Next(int64_t n) { return Step(Seed, n); }
    // The generator step on a state held elsewhere: a caller that seeds a
    // fresh sequence per call (folder colours) needs no object.
    static int64_t Step(Long_int& seed, int64_t n);
};
