// The five array kinds and their views. An array value is a handle on shared
// storage (copying the handle shares the array, as array variables do); a view
// shares the storage of its base, so no view can dangle. Reads out of range
// answer the element's default, writes out of range are ignored, and an
// insertion at any index beyond the end appends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/object.h"
#include "runtime/str.h"

class Temp_list;

namespace kx_detail {

template <class T>
struct Is_ref : std::false_type {};
template <class U>
struct Is_ref<Ref<U>> : std::true_type {};
template <class U>
struct Is_ref<Weak<U>> : std::true_type {};

template <class T>
bool Same_element(const T& a, const T& b) {
    if constexpr (Is_ref<T>::value)
        return Ref_target(a.Cell()) == Ref_target(b.Cell());
    else
        return a == b;
}

}  // namespace kx_detail

// Scope list of temporary arrays (views, fixed-length arrays): freed together
// at the end of the scope that acquired it.
class Temp_list {
public:
    void Add(std::shared_ptr<void> item) { items_.push_back(std::move(item)); }
    size_t Size() const { return items_.size(); }
    void Free_all() {
        while (!items_.empty()) items_.pop_back();  // last first
    }

private:
    std::vector<std::shared_ptr<void>> items_;
};
Temp_list* Temp_list_acquire();
void Temp_list_release(Temp_list* list);
int64_t Temp_list_pool_size();
constexpr int64_t kTemp_list_pool_max = 1024;

// Base of the array storage: what an array lets go of when its last holder
// frees it (an owning object array disposes its elements there).
class DynamicArray {
public:
    virtual ~DynamicArray() = default;
    virtual void Release_storage() {}
};

template <class T>
class DynA {
    struct Body final : DynamicArray {
        std::vector<T> items;
        std::shared_ptr<Body> base;  // views: the array whose elements they show
        uint8_t* mem = nullptr;      // byte views on raw memory
        int64_t mem_size = 0;
        int64_t start = 0;
        int64_t view_count = 0;
        bool view = false;
        bool owning = false;  // object arrays: clearing disposes the elements
        T def{};
        // A container built on the array (a sorted list with adds waiting)
        // settles before anyone else uses the elements.
        void (*before_use)(void*) = nullptr;
        void* before_use_ctx = nullptr;

        ~Body() override { Release_storage(); }
        void Release_storage() override {
            if (owning) Dispose_all();
        }
        void Dispose_all() {
            if constexpr (kx_detail::Is_ref<T>::value) {
                // Disposed last to first before the list is emptied; every other
                // holder then reads the class's null object.
                for (size_t i = items.size(); i-- > 0;) Ref_dispose_now(items[i]);
            }
            items.clear();
        }
    };

public:
    DynA() : b_(std::make_shared<Body>()) {}

    // A view counts only the elements its base still has.
    int64_t Count() const {
        const Body& b = Use();
        if (!b.view) return static_cast<int64_t>(b.items.size());
        if (b.mem) return b.view_count;
        const int64_t left = static_cast<int64_t>(b.base->items.size()) - b.start;
        return left < b.view_count ? (left < 0 ? 0 : left) : b.view_count;
    }
    bool Is_view() const { return b_->view; }

    // Element or the default; never fails.
    const T& Get(int64_t i) const {
        const Body& b = Use();
        if (!b.view) {
            if (static_cast<uint64_t>(i) < b.items.size()) return b.items[static_cast<size_t>(i)];
            return b.def;
        }
        if (static_cast<uint64_t>(i) >= static_cast<uint64_t>(b.view_count)) return b.def;
        if (b.mem) return Mem_ref(b, i);
        // The base may have shrunk since the view was made.
        const auto at = static_cast<uint64_t>(b.start + i);
        if (at >= b.base->items.size()) return b.def;
        return b.base->items[static_cast<size_t>(at)];
    }
    const T& operator[](int64_t i) const { return Get(i); }

    void Set(int64_t i, T v) {
        Body& b = Use();
        if (!b.view) {
            if (static_cast<uint64_t>(i) < b.items.size()) b.items[static_cast<size_t>(i)] = std::move(v);
            return;
        }
        if (static_cast<uint64_t>(i) >= static_cast<uint64_t>(b.view_count)) return;
        if (b.mem) {
            Mem_ref(b, i) = v;
            return;
        }
        const auto at = static_cast<uint64_t>(b.start + i);
        if (at < b.base->items.size()) b.base->items[static_cast<size_t>(at)] = std::move(v);
    }

    // Any index beyond the end (2147483647, -1) appends.
    void Insert(int64_t i, T v) {
        Body& b = Use();
        if (b.view) return;  // views have no insert
        const uint64_t n = b.items.size();
        if (static_cast<uint64_t>(i) >= n)
            b.items.push_back(std::move(v));
        else
            b.items.insert(b.items.begin() + static_cast<ptrdiff_t>(i), std::move(v));
    }
    void Append(T v) {
        Body& b = Use();
        if (!b.view) b.items.push_back(std::move(v));
    }

    void Delete_range(int64_t start, int64_t n) {
        Body& b = Use();
        if (b.view) return;
        const int64_t count = static_cast<int64_t>(b.items.size());
        if (static_cast<uint64_t>(start) >= static_cast<uint64_t>(count)) return;
        if (n > count - start) n = count - start;
        if (n <= 0) return;
        // Released last first, as the elements are let go one by one.
        for (auto k = static_cast<size_t>(start + n); k-- > static_cast<size_t>(start);) b.items[k] = T{};
        b.items.erase(b.items.begin() + static_cast<ptrdiff_t>(start),
                      b.items.begin() + static_cast<ptrdiff_t>(start + n));
    }

    int64_t Index_of(const T& v) const {
        const int64_t n = Count();
        for (int64_t i = 0; i < n; ++i)
            if (kx_detail::Same_element(Get(i), v)) return i;
        return -1;
    }
    bool Contains(const T& v) const { return Index_of(v) >= 0; }

    void Swap(int64_t i, int64_t j) {
        const uint64_t n = static_cast<uint64_t>(Count());
        if (static_cast<uint64_t>(i) >= n || static_cast<uint64_t>(j) >= n) return;
        if (i == j) return;
        T a = Get(i);
        Set(i, Get(j));
        Set(j, std::move(a));
    }

    // Removes all elements; an owning object array disposes them; an object
    // view only forgets its range and leaves the base untouched.
    void Clear() {
        Body& b = Use();
        if (b.view) {
            b.view_count = 0;
            return;
        }
        if (b.owning)
            b.Dispose_all();
        else
            Delete_range(0, static_cast<int64_t>(b.items.size()));
    }

    // A private array with the same elements (a view's elements are copied
    // out): what an array field becomes when its object crosses to a worker.
    DynA Copy() const {
        (void)Use();
        DynA r;
        const int64_t n = Count();
        r.b_->items.reserve(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) r.b_->items.push_back(Get(i));
        r.b_->owning = b_->owning && !b_->view;
        r.b_->def = b_->def;
        return r;
    }

    // A copy; a view of texts or numbers clones to another view of the same elements.
    DynA Clone() const {
        const Body& b = Use();
        if (b.view) {
            if constexpr (kx_detail::Is_ref<T>::value) return DynA();
            return Slice(nullptr, 0, b.view_count - 1);
        }
        DynA r;
        r.b_->items = b.items;
        r.b_->owning = b.owning;
        r.b_->def = b.def;
        return r;
    }

    // View on elements from..to of this array (views of views start from the base).
    DynA Slice(Temp_list* scope, int64_t from, int64_t to) const {
        const Body& b = Use();
        const int64_t count = Count();
        if (from < 0) from = 0;
        if (to >= count) to = count - 1;
        DynA v;
        Body& nb = *v.b_;
        nb.view = true;
        nb.def = b.def;
        if (b.view) {
            nb.base = b.base;
            nb.mem = b.mem;
            nb.mem_size = b.mem_size;
            nb.start = b.start + from;
        } else {
            nb.base = b_;
            nb.start = from;
        }
        nb.view_count = to - from + 1 < 0 ? 0 : to - from + 1;
        if (scope) scope->Add(v.b_);
        return v;
    }

    void Set_length(int64_t n) {
        Body& b = Use();
        if (b.view || n < 0) return;
        b.items.resize(static_cast<size_t>(n));
    }

    // Contiguous element block (byte arrays hand it to streams without a copy).
    T* Raw_data() {
        Body& b = Use();
        if (!b.view) return b.items.data();
        if (b.mem) return reinterpret_cast<T*>(b.mem) + b.start;
        if (Count() == 0) return nullptr;  // nothing left of the base under the view
        return b.base->items.data() + b.start;
    }
    const T* Raw_data() const { return const_cast<DynA*>(this)->Raw_data(); }

    // Byte arrays: storage words of four bytes.
    int64_t Word_count() const { return (Count() + 3) / 4; }

    void Set_default(T d) { b_->def = std::move(d); }
    void Set_owning(bool owning) { b_->owning = owning; }
    bool Is_owning() const { return b_->owning; }
    bool Same_array(const DynA& o) const { return b_ == o.b_; }

    // Nothing else shares the storage afterwards. An owning array shared with
    // another holder stays the owner there; the copy only holds the elements.
    void Kx_make_private() {
        (void)Use();
        if (b_.use_count() == 1 && !b_->view) return;
        DynA c = Copy();
        c.b_->owning = false;
        *this = std::move(c);
    }

    // The thread hand-over: element cell slots of an object array, and the
    // private copy an array field becomes as it crosses.
    Ref_obj** Kx_element_slot(int64_t i) {
        if constexpr (kx_detail::Is_ref<T>::value) {
            Body& b = Use();
            if (b.view || static_cast<uint64_t>(i) >= b.items.size()) return nullptr;
            return &b.items[static_cast<size_t>(i)].Kx_cell_slot();
        } else {
            (void)i;
            return nullptr;
        }
    }

    // Standard iteration over the elements.
    class const_iterator {
    public:
        const_iterator(const DynA* a, int64_t i) : a_(a), i_(i) {}
        const T& operator*() const { return a_->Get(i_); }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

    private:
        const DynA* a_;
        int64_t i_;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, Count()); }

    // Raw memory views (bytes only).
    static DynA View_memory(Temp_list* scope, T* mem, int64_t size, int64_t from, int64_t to) {
        if (from < 0) from = 0;
        if (to > size - 1) to = size - 1;
        DynA v;
        Body& nb = *v.b_;
        nb.view = true;
        nb.mem = reinterpret_cast<uint8_t*>(mem);
        nb.mem_size = size;
        nb.start = from;
        nb.view_count = to - from + 1 < 0 ? 0 : to - from + 1;
        if (scope) scope->Add(v.b_);
        return v;
    }

    // Containers built on the array: the storage itself (no settling, not for
    // views), and the routine that settles them before any other use.
    std::vector<T>& Kx_storage() { return b_->items; }
    void Kx_set_before_use(void (*fn)(void*), void* ctx) {
        b_->before_use = fn;
        b_->before_use_ctx = fn ? ctx : nullptr;
    }

private:
    Body& Use() const {
        Body& b = *b_;
        if (b.before_use) [[unlikely]] b.before_use(b.before_use_ctx);
        if (b.view && b.base && b.base->before_use) [[unlikely]] b.base->before_use(b.base->before_use_ctx);
        return b;
    }
    static T& Mem_ref(const Body& b, int64_t i) { return reinterpret_cast<T*>(b.mem)[b.start + i]; }

    std::shared_ptr<Body> b_;
};

using DynAInt = DynA<int64_t>;
using DynAReal = DynA<double>;
using DynAByte = DynA<uint8_t>;
using DynAStr = DynA<Str>;
template <class T>
using DynAObj = DynA<Ref<T>>;
template <class T>
using DynAObj_weak = DynA<Weak<T>>;
// Arrays of records (copyable structs) hold private copies.
template <class R>
using DynARec = DynA<R>;

// ---- Constructors with the system's names.
inline DynAInt DynAInt_new() { return DynAInt(); }
inline DynAReal DynAReal_new() { return DynAReal(); }
inline DynAByte DynAByte_new() { return DynAByte(); }
inline DynAStr DynAStr_new() { return DynAStr(); }
template <class T>
DynAObj<T> DynAObj_new() {
    return DynAObj<T>();
}
template <class T>
DynAObj<T> DynAObj_new_owning() {
    DynAObj<T> a;
    a.Set_owning(true);
    return a;
}
template <class T>
DynAObj_weak<T> DynAObj_new_weak() {
    return DynAObj_weak<T>();
}
template <class R>
DynARec<R> DynAObj_new_records(R default_record = R{}) {
    DynARec<R> a;
    a.Set_default(std::move(default_record));
    return a;
}
template <class R>
void DynAObj_insert_record(DynARec<R>& a, int64_t index, const R& record) {
    a.Insert(index, record);
}
template <class T>
void DynAObj_clear_owning(DynAObj<T>& a) {
    a.Clear();
}

template <class A, class V>
bool DynA_contains(const A& a, const V& v) {
    return a.Index_of(v) >= 0;
}
template <class T, class U>
bool DynAObj_contains(const DynA<T>& a, const U& r) {
    for (const auto& e : a)
        if (Ref_target(e.Cell()) == Ref_target(r.Cell())) return true;
    return false;
}
template <class T, class U>
void DynAObj_remove_all(DynA<T>& a, const U& r) {
    for (int64_t i = a.Count() - 1; i >= 0; --i)
        if (Ref_target(a.Get(i).Cell()) == Ref_target(r.Cell())) a.Delete_range(i, 1);
}
inline bool DynAInt_contains(const DynAInt& a, int64_t v) { return a.Index_of(v) >= 0; }
inline bool DynAStr_contains(const DynAStr& a, const Str& v) { return a.Index_of(v) >= 0; }
inline void DynAInt_remove_all(DynAInt& a, int64_t v) {
    for (int64_t i = a.Count() - 1; i >= 0; --i)
        if (a.Get(i) == v) a.Delete_range(i, 1);
}
inline void DynAStr_remove_first(DynAStr& a, const Str& v) {
    const int64_t i = a.Index_of(v);
    if (i >= 0) a.Delete_range(i, 1);
}
inline void DynAInt_clear(DynAInt& a) { a.Clear(); }
inline void DynAReal_clear(DynAReal& a) { a.Clear(); }
inline void DynAByte_clear(DynAByte& a) { a.Clear(); }
inline void DynAStr_clear(DynAStr& a) { a.Clear(); }
inline void DynAInt_set_length(DynAInt& a, int64_t n) { a.Set_length(n); }
inline void DynAByte_set_length(DynAByte& a, int64_t n) { a.Set_length(n); }
inline void DynAStr_set_length(DynAStr& a, int64_t n) { a.Set_length(n); }
inline bool DynAByte_get_bool(const DynAByte& a, int64_t i) { return a.Get(i) != 0; }
inline void DynAByte_set_bool(DynAByte& a, int64_t i, bool v) { a.Set(i, v ? 1 : 0); }
inline void DynAByte_append_fill(DynAByte& a, uint8_t value, int64_t n) {
    for (int64_t k = 0; k < n; ++k) a.Append(value);
}

// Fixed-length arrays from constant lists (a view over a private array, added
// to the scope list when one is given).
template <class T>
DynA<T> DynA_from_list(Temp_list* scope, std::initializer_list<T> list) {
    DynA<T> priv;
    for (const T& v : list) priv.Append(v);
    return priv.Slice(scope, 0, static_cast<int64_t>(list.size()) - 1);
}
inline DynAInt DynAInt_from_list(Temp_list* s, std::initializer_list<int64_t> l) { return DynA_from_list(s, l); }
inline DynAReal DynAReal_from_list(Temp_list* s, std::initializer_list<double> l) { return DynA_from_list(s, l); }
inline DynAByte DynAByte_from_list(Temp_list* s, std::initializer_list<uint8_t> l) { return DynA_from_list(s, l); }
inline DynAStr DynAStr_from_list(Temp_list* s, std::initializer_list<Str> l) { return DynA_from_list(s, l); }
template <class T>
DynAObj<T> DynAObj_from_list(Temp_list* s, std::initializer_list<Ref<T>> l) {
    return DynA_from_list(s, l);
}
template <class T>
DynA<T> DynA_new_sized(Temp_list* scope, int64_t n) {
    DynA<T> priv;
    priv.Set_length(n);
    return priv.Slice(scope, 0, n - 1);
}
inline DynAInt DynAInt_new_sized(Temp_list* s, int64_t n) { return DynA_new_sized<int64_t>(s, n); }
inline DynAByte DynAByte_new_sized(Temp_list* s, int64_t n) { return DynA_new_sized<uint8_t>(s, n); }
inline DynAStr DynAStr_new_sized(Temp_list* s, int64_t n) { return DynA_new_sized<Str>(s, n); }

template <class T>
DynA<T> DynA_slice(Temp_list* scope, const DynA<T>& source, int64_t from, int64_t to) {
    return source.Slice(scope, from, to);
}
inline DynAInt DynAInt_slice(Temp_list* s, const DynAInt& a, int64_t f, int64_t t) { return a.Slice(s, f, t); }
inline DynAReal DynAReal_slice(Temp_list* s, const DynAReal& a, int64_t f, int64_t t) { return a.Slice(s, f, t); }
inline DynAByte DynAByte_slice(Temp_list* s, const DynAByte& a, int64_t f, int64_t t) { return a.Slice(s, f, t); }
inline DynAStr DynAStr_slice(Temp_list* s, const DynAStr& a, int64_t f, int64_t t) { return a.Slice(s, f, t); }
template <class T>
DynAObj<T> DynAObj_slice(Temp_list* s, const DynAObj<T>& a, int64_t f, int64_t t) {
    return a.Slice(s, f, t);
}
inline DynAByte DynAByte_view_memory(Temp_list* scope, uint8_t* mem, int64_t size, int64_t from, int64_t to) {
    return DynAByte::View_memory(scope, mem, size, from, to);
}

// ---- Field lists (KX_FIELDS): an array field as the field walk sees it.
template <class T>
class Kx_array_field final : public Field_walker::Array {
public:
    explicit Kx_array_field(DynA<T>& a) : a_(a) {}
    int64_t Count() const override { return a_.Count(); }
    Ref_obj** Cell_slot(int64_t i) override { return a_.Kx_element_slot(i); }
    bool Holds_objects() const override { return kx_detail::Is_ref<T>::value; }
    void Make_private() override { a_.Kx_make_private(); }

private:
    DynA<T>& a_;
};
template <class T>
void Kx_walk(Field_walker& w, const char* name, DynA<T>& a) {
    Kx_array_field<T> f(a);
    w.Array_field(name, f, false);
}

// An array field of a record: copying the record copies the array, as
// records are values (a plain DynA field would share its storage).
template <class A>
class Rec_array : public A {
public:
    Rec_array() = default;
    Rec_array(const A& a) : A(a) {}  // NOLINT: takes over an array value
    Rec_array(const Rec_array& o) : A(o.Copy()) {}
    Rec_array(Rec_array&&) noexcept = default;
    Rec_array& operator=(const Rec_array& o) {
        if (this != &o) A::operator=(o.Copy());
        return *this;
    }
    Rec_array& operator=(Rec_array&&) noexcept = default;
    Rec_array& operator=(const A& a) {
        A::operator=(a);
        return *this;
    }
};

// Freeing an array variable: it lets go of its storage and holds a new empty array.
template <class A>
void DynA_free(A& a) {
    a = A();
}
template <class T>
void DynAObj_free(DynA<T>& a) {
    DynA_free(a);
}
inline void DynAInt_free(DynAInt& a) { DynA_free(a); }
inline void DynAReal_free(DynAReal& a) { DynA_free(a); }
inline void DynAByte_free(DynAByte& a) { DynA_free(a); }
inline void DynAStr_free(DynAStr& a) { DynA_free(a); }

// Appends the pieces between separators; empty pieces are kept, and an empty
// text gives one empty element.
void DynAStr_split_append(DynAStr& a, std::string_view text, std::string_view separator);
