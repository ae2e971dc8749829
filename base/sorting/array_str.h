// Text arrays for C_Array, and their storage routines.
#pragma once

#include <cstdint>

#include "base/sorting/array.h"

KX_DECLARE(C_Array_str)
KX_DECLARE(C_Native_arrays_str)

class C_Array_str : public C_Array {
    KX_CLASS(C_Array_str)
public:
    void Swap(int64_t i, int64_t j) override;
    // -1, 0 or 1 by the texts' bytes.
    int64_t Compare(int64_t i, int64_t j) override;
    void Delete(int64_t start, int64_t n) override;
    Ref<C_Array> New_same() override;
    void Copy_to(const Ref<C_Array>& destination, int64_t start, int64_t n) override;
    void Clear() override;
    void Sort() override;

    // An array viewing the whole given array: sorting it sorts that array in place.
    static Ref<C_Array_str> From_str_array(const DynAStr& items);
    // The text at an index; "" outside 0..count-1.
    Str Get(int64_t index) const;
    // Orders by the upper-case forms; texts equal but for case by their own bytes.
    void Sort_case_insensitive();
};

class C_Native_arrays_str : public QX9_object {
    KX_CLASS(C_Native_arrays_str)
public:
    // The text storage becomes a view of the whole array.
    static void Attach(C_Array_str& array, const DynAStr& items);
    // The storage becomes a fixed-length array without elements start..start+n-1.
    static void Delete(C_Array_str& array, int64_t start, int64_t n);
    // The destination's storage becomes a view of the source's elements start..start+n-1.
    static void Copy_to(const C_Array_str& source, C_Array_str& destination, int64_t start, int64_t n);
    static void Clear(C_Array_str& array);
};
