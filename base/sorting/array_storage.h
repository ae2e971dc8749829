// Storage steps shared by the text and integer arrays of C_Array. Internal to
// array_str.cpp and array_int.cpp.
#pragma once

#include <cstdint>

#include "runtime/arrays.h"

namespace kx_array_storage {

// A fixed-length array (a view over a private array) without elements
// start..start+n-1 of `items`.
template <class T>
DynA<T> Without_range(const DynA<T>& items, int64_t start, int64_t n) {
    const int64_t count = items.Count();
    if (start < 0) start = 0;
    if (n > count - start) n = count - start;
    if (n < 0) n = 0;
    DynA<T> kept;
    for (int64_t i = 0; i < count; ++i)
        if (i < start || i >= start + n) kept.Append(items.Get(i));
    return kept.Slice(nullptr, 0, kept.Count() - 1);
}

// A view of elements start..start+n-1.
template <class T>
DynA<T> Range_view(const DynA<T>& items, int64_t start, int64_t n) {
    return items.Slice(nullptr, start, start + n - 1);
}

// An empty fixed-length array.
template <class T>
DynA<T> Empty_fixed() {
    return DynA<T>().Slice(nullptr, 0, -1);
}

}  // namespace kx_array_storage
