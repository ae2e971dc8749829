#include "base/sorting/array_str.h"

#include "base/sorting/array_storage.h"
#include "base/sorting/sorting.h"

KX_DEFINE(C_Array_str)
KX_DEFINE(C_Native_arrays_str)

using namespace kx_array_storage;

void C_Array_str::Swap(int64_t i, int64_t j) {
    KX_NULL_RETURN();
    Str_items.Swap(i, j);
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

// Each text is prefixed by its upper-case form padded to the longest text's
// length, sorted by bytes, and cut back to itself.
void C_Array_str::Sort_case_insensitive() {
    KX_NULL_RETURN();
    int64_t longest = 0;
    for (int64_t i = 0; i < Item_count; ++i) longest = std::max<int64_t>(longest, Str_items.Get(i).Length());
    for (int64_t i = 0; i < Item_count; ++i) {
        const Str& e = Str_items.Get(i);
        Str key = Str_upper_text(e);
        key.Append(std::string(static_cast<size_t>(longest - e.Length()), ' '));
        key.Append(e.View());
        Str_items.Set(i, std::move(key));
    }
    Sort();
    for (int64_t i = 0; i < Item_count; ++i) Str_items.Set(i, Text_sub(Str_items.Get(i).View(), longest, 2147483647));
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
