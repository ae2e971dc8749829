// The sorter every sortable list derives from, the same quicksort for integer
// and text arrays, and the small minimum / maximum / clamp routines.
#pragma once

#include <cstdint>

#include "runtime/arrays.h"
#include "runtime/object.h"

KX_DECLARE(C_Sorting)

// An iterative median-of-three quicksort over items addressed by index. A
// subclass says how to compare and exchange two items; the sort keeps its
// pending ranges on `Range_stack` (pairs start, count; the count on top), so it
// never recurses, and ends within count + 1 steps. Not stable.
class C_Sorting : public QX9_object {
    KX_CLASS(C_Sorting)
public:
    DynAInt Range_stack;

    // Sorts items 0 .. count - 1 ascending by Compare. An exception from Compare
    // or Swap is logged on this thread and passed on; the items keep whatever
    // order they had reached.
    virtual void Sort(int64_t count);
    // Negative, 0 or positive as item i sorts before, with or after item j.
    virtual int64_t Compare(int64_t i, int64_t j);
    virtual void Swap(int64_t i, int64_t j);

    // One step: pops one range and partitions it, pushing the two parts left.
    void Sort_step();

    void Release_fields() override;
};

// Ascending by numeric value.
void Sort_ints(DynAInt& items);
// Ascending by bytes of the UTF-8 text (a prefix sorts first).
void Sort_strings(DynAStr& items);

// b when a < b, else a (a NaN in either place gives a).
double Real_max(double a, double b);
// a when a < b, else b (a NaN in either place gives b).
double Real_min(double a, double b);
int64_t Int_max(int64_t a, int64_t b);
int64_t Int_min(int64_t a, int64_t b);
// x kept within the range spanned by the two bounds, given in either order.
double Real_clamp(double x, double bound1, double bound2);
