#include "base/sorting/array_str.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/sorting/array_storage.h"
#include "base/sorting/sorting.h"

KX_DEFINE(C_Array_str)
KX_DEFINE(C_Native_arrays_str)

using namespace kx_array_storage;

// The texts trade places by moving: a sort swaps often, and a copy of each
// text per swap doubled its time.
void C_Array_str::Swap(int64_t i, int64_t j) {
    KX_NULL_RETURN();
    const uint64_t n = static_cast<uint64_t>(Str_items.Count());
    if (static_cast<uint64_t>(i) >= n || static_cast<uint64_t>(j) >= n || i == j) return;
    Str* items = Str_items.Raw_data();
    std::swap(items[i], items[j]);
}

int64_t C_Array_str::Compare(int64_t i, int64_t j) {
    KX_NULL_RETURN(0);
    return Text_compare(Str_items.Get(i).View(), Str_items.Get(j).View());
}

void C_Array_str::Delete(int64_t start, int64_t n) {
    KX_NULL_RETURN();
    C_Native_arrays_str::Delete(*this, start, n);
    C_Array::Delete(start, n);
}

Ref<C_Array> C_Array_str::New_same() {
    KX_NULL_RETURN(Ref<C_Array>());
    Ref<C_Array_str> child = Make<C_Array_str>();
    child->Source = Ref_of(this);
    return child;
}

void C_Array_str::Copy_to(const Ref<C_Array>& destination, int64_t start, int64_t n) {
    KX_NULL_RETURN();
    Ref<C_Array_str> d = Ref_cast<C_Array_str>(destination);
    if (!d.Is_null()) C_Native_arrays_str::Copy_to(*this, *d, start, n);
    C_Array::Copy_to(destination, start, n);
}

void C_Array_str::Clear() {
    KX_NULL_RETURN();
    C_Native_arrays_str::Clear(*this);
    C_Array::Clear();
}

void C_Array_str::Sort() {
    KX_NULL_RETURN();
    DynAStr view = Str_items.Slice(nullptr, 0, Item_count - 1);
    Sort_strings(view);
}

Ref<C_Array_str> C_Array_str::From_str_array(const DynAStr& items) {
    Ref<C_Array_str> a = Make<C_Array_str>();
    a->Item_count = items.Count();
    a->Source = a;
    C_Native_arrays_str::Attach(*a, items);
    return a;
}

Str C_Array_str::Get(int64_t index) const {
    if (index < 0 || index >= Item_count) return Str();
    return Str_items.Get(index);
}

namespace {

// A text with its upper-case form and the spaces that pad that form to the
// longest text's length: the order is the byte order of the joined key
// upper + spaces + text, worked out without building it.
struct Case_key {
    Str upper;
    int64_t pad;
    Str text;
};

// One of a key's three runs: bytes, or (bytes == nullptr) spaces.
struct Key_run {
    const char* bytes;
    int64_t size;
};

Key_run Run_of(const Case_key& k, int part) {
    if (part == 0) return {k.upper.Data(), k.upper.Bytes()};
    if (part == 1) return {nullptr, k.pad};
    return {k.text.Data(), k.text.Bytes()};
}

int Compare_case_keys(const Case_key& a, const Case_key& b) {
    // Most pairs differ within their upper-case forms.
    const size_t common = static_cast<size_t>(std::min(a.upper.Bytes(), b.upper.Bytes()));
    if (const int c = std::memcmp(a.upper.Data(), b.upper.Data(), common); c != 0) return c;
    int part_a = 0, part_b = 0;
    int64_t at_a = 0, at_b = 0;
    for (;;) {
        while (part_a < 3 && at_a >= Run_of(a, part_a).size) ++part_a, at_a = 0;
        while (part_b < 3 && at_b >= Run_of(b, part_b).size) ++part_b, at_b = 0;
        if (part_a == 3 || part_b == 3) return part_a == part_b ? 0 : part_a == 3 ? -1 : 1;
        const Key_run x = Run_of(a, part_a), y = Run_of(b, part_b);
        const int64_t run = std::min(x.size - at_a, y.size - at_b);
        for (int64_t i = 0; i < run; ++i) {
            const auto c = static_cast<unsigned char>(x.bytes ? x.bytes[at_a + i] : ' ');
            const auto d = static_cast<unsigned char>(y.bytes ? y.bytes[at_b + i] : ' ');
            if (c != d) return c < d ? -1 : 1;
        }
        at_a += run;
        at_b += run;
    }
}

}  // namespace

// Orders by the upper-case forms, each padded with spaces to the longest
// text's length, then by the texts' own bytes. The keys are compared in
// place, so a single long name does not pad a million short ones, and the
// texts come back whole.
void C_Array_str::Sort_case_insensitive() {
    KX_NULL_RETURN();
    Str* items = Str_items.Raw_data();
    const int64_t n = std::min<int64_t>(Item_count, Str_items.Count());
    if (n < 2) return;
    int64_t longest = 0;
    for (int64_t i = 0; i < n; ++i) longest = std::max<int64_t>(longest, items[i].Length());
    std::vector<Case_key> keys;
    keys.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const int64_t pad = longest - items[i].Length();
        keys.push_back({Str_upper_text(items[i]), pad, std::move(items[i])});
    }
    std::sort(keys.begin(), keys.end(),
              [](const Case_key& a, const Case_key& b) { return Compare_case_keys(a, b) < 0; });
    for (int64_t i = 0; i < n; ++i) items[i] = std::move(keys[static_cast<size_t>(i)].text);
}

void C_Native_arrays_str::Attach(C_Array_str& array, const DynAStr& items) {
    array.Str_items = items.Slice(nullptr, 0, items.Count() - 1);
}

void C_Native_arrays_str::Delete(C_Array_str& array, int64_t start, int64_t n) {
    array.Str_items = Without_range(array.Str_items, start, n);
}

void C_Native_arrays_str::Copy_to(const C_Array_str& source, C_Array_str& destination, int64_t start, int64_t n) {
    destination.Str_items = Range_view(source.Str_items, start, n);
}

void C_Native_arrays_str::Clear(C_Array_str& array) { array.Str_items = Empty_fixed<Str>(); }
