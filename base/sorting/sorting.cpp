/*
 * Runs one quicksort for two kinds of caller: sorters that override Compare and Swap, and plain
 * arrays sorted through a raw pointer. Instead of recursing, it keeps pending ranges on a stack as
 * start and count, count on top; each step pops one range, splits it around a pivot and pushes
 * what is left to sort. A few minimum, maximum and clamping helpers follow.
 */
#include "base/sorting/sorting.h"

#include <exception>
#include <utility>
#include <vector>

#include "runtime/exceptions.h"

KX_DEFINE(C_Sorting)

namespace {

// The range stack of the classless sorts: a local vector, so they run on any thread.
struct Local_stack {
    std::vector<int64_t> v;
    void Push(int64_t x) { v.push_back(x); }
    int64_t Pop() {
        const int64_t x = v.back();
        v.pop_back();
        return x;
    }
    bool Empty() const { return v.empty(); }
};

// The sorter's own stack lives in its `Range_stack` field.
struct Array_stack {
    DynAInt& a;
    void Push(int64_t x) { a.Append(x); }
    int64_t Pop() {
        const int64_t last = a.Count() - 1;
        const int64_t x = a.Get(last);
        a.Delete_range(last, 1);
        return x;
    }
    bool Empty() const { return a.Count() == 0; }
};

// Orders lo, mid and hi so that mid <= lo <= hi: item lo becomes the pivot.
template <class Cmp, class Swp>
void Median_to_lo(int64_t lo, int64_t mid, int64_t hi, Cmp& cmp, Swp& swp) {
    // Values 5, 9, 1 at lo, mid, hi become 5, 1, 9 with this first swap, and the median already
    // stands at lo.
    if (cmp(mid, hi) > 0) swp(mid, hi);
    if (cmp(mid, lo) > 0)
        swp(mid, lo);
    else if (cmp(lo, hi) > 0)
        swp(lo, hi);
}

struct Partition {
    int64_t k;  // items lo+1 .. k-1 equal the pivot
    int64_t i;  // items k .. i-1 are smaller, i .. hi greater
};

// Scans from both ends around the pivot at lo, gathering items equal to it
// just after lo.
template <class Cmp, class Swp>
Partition Partition_range(int64_t lo, int64_t hi, Cmp& cmp, Swp& swp) {
    // Example: 5 7 1 5 9 with pivot 5 becomes 5 5 1 7 9 and returns k = 2, i = 3: one further
    // equal item, one smaller, two greater.
    int64_t k = lo + 1, i = lo + 1, h = hi;
    for (int64_t guard = 0; guard < 2147483646; ++guard) {
        int64_t c = cmp(i, lo);
        while (c <= 0) {
            if (c == 0) swp(i, k++);
            if (i >= h) break;
            c = cmp(++i, lo);
        }
        while (i < h) {
            c = cmp(lo, h);
            if (c < 0) {
                --h;
                continue;
            }
            swp(i, h);
            // An item equal to the pivot has just come to i; leaving i in place lets the next pass
            // move it into the equal block.
            if (c != 0) {
                ++i;
                --h;
            }
            break;
        }
        if (i >= h) break;
    }
    // The item where the scans met still has to be assigned to a side.
    if (cmp(i, lo) <= 0) ++i;
    return {k, i};
}

template <class Stack, class Cmp, class Swp>
void Quick_step(Stack& stack, Cmp& cmp, Swp& swp) {
    const int64_t n = stack.Pop();
    const int64_t lo = stack.Pop();
    if (n == 2 && cmp(lo, lo + 1) > 0) swp(lo, lo + 1);
    if (n <= 2) return;
    const int64_t hi = lo + n - 1, mid = lo + n / 2;
    Median_to_lo(lo, mid, hi, cmp, swp);
    if (n == 3) {
        swp(lo, mid);
        return;
    }
    const Partition p = Partition_range(lo, hi, cmp, swp);
    // The equal block goes between the smaller and the greater items.
    for (int64_t a = lo, b = p.i - 1; a < p.k && b >= p.k; ++a, --b) swp(a, b);
    // In the example the block swap gives 1 5 5 7 9; then (3, 2) and (0, 1) are pushed, and the
    // equal items are never visited again.
    stack.Push(p.i);
    stack.Push(lo + n - p.i);
    stack.Push(lo);
    stack.Push(p.i - p.k);  // the smaller part is taken first
}

template <class Stack, class Cmp, class Swp>
void Quick_sort(Stack& stack, int64_t count, Cmp& cmp, Swp& swp) {
    stack.Push(0);
    stack.Push(count);
    // Takes at most count + 1 ranges, even if the comparison contradicts itself.
    for (int64_t step = 0; step <= count && !stack.Empty(); ++step) Quick_step(stack, cmp, swp);
}

template <class T, class Less>
void Sort_array(DynA<T>& items, Less less) {
    const int64_t count = items.Count();
    if (count < 2) return;
    T* p = items.Raw_data();
    // Despite its name, less returns a negative, zero or positive number; a bool would break the
    // partition. The raw pointer stays usable because sorting only swaps and never resizes.
    auto cmp = [p, &less](int64_t i, int64_t j) -> int64_t { return less(p[i], p[j]); };
    auto swp = [p](int64_t i, int64_t j) { std::swap(p[i], p[j]); };
    Local_stack stack;
    stack.v.reserve(128);
    Quick_sort(stack, count, cmp, swp);
}

}  // namespace

void C_Sorting::Sort(int64_t count) {
    KX_NULL_RETURN();
    // Drops ranges left behind by an earlier sort that ended in an exception.
    Range_stack.Clear();
    Array_stack stack{Range_stack};
    auto cmp = [this](int64_t i, int64_t j) { return Compare(i, j); };
    auto swp = [this](int64_t i, int64_t j) { Swap(i, j); };
    try {
        Quick_sort(stack, count, cmp, swp);
    } catch (const std::exception& e) {
        Error_log_add(e);
        throw;
    }
}

void C_Sorting::Sort_step() {
    // Handles a single pending range, so the caller must have put a start and count pair on
    // Range_stack; Sort itself starts afresh.
    if (Range_stack.Count() < 2) return;
    Array_stack stack{Range_stack};
    auto cmp = [this](int64_t i, int64_t j) { return Compare(i, j); };
    auto swp = [this](int64_t i, int64_t j) { Swap(i, j); };
    Quick_step(stack, cmp, swp);
}

// With these defaults all items count as equal and nothing moves, so a sorter must override both.
int64_t C_Sorting::Compare(int64_t, int64_t) { return 0; }
void C_Sorting::Swap(int64_t, int64_t) {}

void C_Sorting::Release_fields() {
    Range_stack.Clear();
    QX9_object::Release_fields();
}

void Sort_ints(DynAInt& items) {
    Sort_array(items, [](int64_t a, int64_t b) -> int64_t { return a < b ? -1 : a > b ? 1 : 0; });
}

void Sort_strings(DynAStr& items) {
    Sort_array(items, [](const Str& a, const Str& b) -> int64_t { return Text_compare(a.View(), b.View()); });
}

double Real_max(double a, double b) { return a < b ? b : a; }
double Real_min(double a, double b) { return a < b ? a : b; }
int64_t Int_max(int64_t a, int64_t b) { return a < b ? b : a; }
int64_t Int_min(int64_t a, int64_t b) { return a < b ? a : b; }

double Real_clamp(double x, double bound1, double bound2) {
    // The bounds may come in either order: clamping 12 to 10 and 2 gives 10. A NaN x yields the
    // larger bound, since the comparison in Real_min is then false.
    if (bound1 < bound2) return Real_max(bound1, Real_min(x, bound2));
    return Real_max(bound2, Real_min(x, bound1));
}
