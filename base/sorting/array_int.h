// Integer arrays for C_Array, and their storage routines.
#pragma once

#include <cstdint>

#include "base/sorting/array.h"

KX_DECLARE(C_Array_int)
KX_DECLARE(C_Native_arrays_int)

class C_Array_int : public C_Array {
    KX_CLASS(C_Array_int)
public:
    void Swap(int64_t i, int64_t j) override;
    int64_t Compare(int64_t i, int64_t j) override;
    void Delete(int64_t start, int64_t n) override;
    Ref<C_Array> New_same() override;
    void Copy_to(const Ref<C_Array>& destination, int64_t start, int64_t n) override;
    void Clear() override;
    void Sort() override;

    // An array viewing the whole given array: sorting it sorts that array in place.
    static Ref<C_Array_int> From_int_array(const DynAInt& items);
};

class C_Native_arrays_int : public QX9_object {
    KX_CLASS(C_Native_arrays_int)
public:
    static void Attach(C_Array_int& array, const DynAInt& items);
    static void Delete(C_Array_int& array, int64_t start, int64_t n);
    static void Copy_to(const C_Array_int& source, C_Array_int& destination, int64_t start, int64_t n);
    static void Clear(C_Array_int& array);
};
