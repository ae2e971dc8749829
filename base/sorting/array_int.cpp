/*
 * Gives C_Array's quicksort its integer elements: Compare and Swap work on Int_items, a view into
 * the caller's or the parent's array, so sorting reorders that array directly. Delete, Copy_to and
 * Clear replace the storage first, then let the base class adjust the counts.
 */
#include "base/sorting/array_int.h"

#include "base/sorting/array_storage.h"
#include "base/sorting/sorting.h"

KX_DEFINE(C_Array_int)
KX_DEFINE(C_Native_arrays_int)

using namespace kx_array_storage;

void C_Array_int::Swap(int64_t i, int64_t j) {
    KX_NULL_RETURN();
    Int_items.Swap(i, j);
}

int64_t C_Array_int::Compare(int64_t i, int64_t j) {
    KX_NULL_RETURN(0);
    const int64_t a = Int_items.Get(i);
    const int64_t b = Int_items.Get(j);
    return a < b ? -1 : a > b ? 1 : 0;
}

void C_Array_int::Delete(int64_t start, int64_t n) {
    KX_NULL_RETURN();
    C_Native_arrays_int::Delete(*this, start, n);
    C_Array::Delete(start, n);
}

Ref<C_Array> C_Array_int::New_same() {
    KX_NULL_RETURN(Ref<C_Array>());
    Ref<C_Array_int> child = Make<C_Array_int>();
    child->Source = Ref_of(this);
    return child;
}

void C_Array_int::Copy_to(const Ref<C_Array>& destination, int64_t start, int64_t n) {
    KX_NULL_RETURN();
    Ref<C_Array_int> d = Ref_cast<C_Array_int>(destination);
    if (!d.Is_null()) C_Native_arrays_int::Copy_to(*this, *d, start, n);
    C_Array::Copy_to(destination, start, n);
}

void C_Array_int::Clear() {
    KX_NULL_RETURN();
    C_Native_arrays_int::Clear(*this);
    C_Array::Clear();
}

void C_Array_int::Sort() {
    KX_NULL_RETURN();
    // The slice's end is inclusive and follows Item_count, so ranges handed to children stay out:
    // a count of 5 sorts elements 0 to 4.
    DynAInt view = Int_items.Slice(nullptr, 0, Item_count - 1);
    Sort_ints(view);
}

Ref<C_Array_int> C_Array_int::From_int_array(const DynAInt& items) {
    Ref<C_Array_int> a = Make<C_Array_int>();
    a->Item_count = items.Count();
    // Being its own source marks a root array: on release it has no parent to leave.
    a->Source = a;
    C_Native_arrays_int::Attach(*a, items);
    return a;
}

void C_Native_arrays_int::Attach(C_Array_int& array, const DynAInt& items) {
    array.Int_items = items.Slice(nullptr, 0, items.Count() - 1);
}

void C_Native_arrays_int::Delete(C_Array_int& array, int64_t start, int64_t n) {
    // The kept elements land in a new array, so later sorts no longer reorder the array viewed
    // before.
    array.Int_items = Without_range(array.Int_items, start, n);
}

void C_Native_arrays_int::Copy_to(const C_Array_int& source, C_Array_int& destination, int64_t start, int64_t n) {
    destination.Int_items = Range_view(source.Int_items, start, n);
}

void C_Native_arrays_int::Clear(C_Array_int& array) { array.Int_items = Empty_fixed<int64_t>(); }
