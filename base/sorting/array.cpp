#include "base/sorting/array.h"

#include <algorithm>
#include <atomic>

#include "runtime/exceptions.h"

KX_DEFINE(C_Array)

namespace {
std::atomic<int64_t> g_thread_splits{0};
}

int64_t C_Array::Thread_splits() { return g_thread_splits.load(std::memory_order_relaxed); }

// ---- Base behaviour of the overridable operations.

void C_Array::Swap(int64_t, int64_t) {}
int64_t C_Array::Compare(int64_t, int64_t) { return 0; }
void C_Array::Delete(int64_t, int64_t n) {
    KX_NULL_RETURN();
    Item_count -= n;
}
Ref<C_Array> C_Array::New_same() { return Ref<C_Array>(); }
void C_Array::Copy_to(const Ref<C_Array>& destination, int64_t start, int64_t n) {
    KX_NULL_RETURN();
    Item_count = start;
    if (!destination.Is_null()) destination->Item_count = n;
}
void C_Array::Clear() {
    KX_NULL_RETURN();
    Item_count = 0;
}
void C_Array::Sort() {}

Ref<C_Array> C_Array::Sub_array(int64_t start, int64_t n) {
    if (start < 0) start = 0;
    if (n > Item_count - start) n = Item_count - start;
    if (n < 0) n = 0;
    Ref<C_Array> child = New_same();
    Children.Append(Weak<C_Array>(child));
    Copy_to(child, start, n);
    return child;
}

// ---- The sort.

void C_Array::Execute() {
    KX_NULL_RETURN();
    Range_stack.Clear();
    Push_range(0, Item_count);
    const int64_t limit = 2 * Item_count + 2;
    for (int64_t k = 0; k < limit && Range_stack.Count() >= 2; ++k) Sort_step(Thread_budget);
    C_Thread::Execute();
}

void C_Array::Push_range(int64_t start, int64_t count) {
    Range_stack.Append(start);
    Range_stack.Append(count);
}

void C_Array::Sort_step(int64_t budget) {
    const int64_t top = Range_stack.Count();
    if (top < 2) return;
    const int64_t count = Range_stack[top - 1];
    const int64_t start = Range_stack[top - 2];
    Range_stack.Delete_range(top - 2, 2);
    if (count < 2) return;
    if (count == 2) {
        if (Compare(start, start + 1) > 0) Swap(start, start + 1);
        return;
    }
    if (!Place_pivot(start, count)) return;
    const Parts p = Partition(start, count);
    const bool large = p.greater_count >= kArray_thread_min || p.less_count >= kArray_thread_min;
    if (budget >= 2 && Running_count() < kArray_max_running && large && Sort_in_threads(p, budget)) return;
    Push_range(p.greater_start, p.greater_count);
    Push_range(p.less_start, p.less_count);  // the less part is handled next
}

// Median of three, moved to `start`. Three elements are then in order.
bool C_Array::Place_pivot(int64_t start, int64_t count) {
    const int64_t last = start + count - 1;
    const int64_t middle = start + count / 2;
    if (Compare(middle, last) > 0) Swap(middle, last);
    if (Compare(middle, start) > 0)
        Swap(middle, start);
    else if (Compare(start, last) > 0)
        Swap(start, last);
    if (count != 3) return true;
    Swap(start, middle);
    return false;
}

// Three-way partition of start+1..last around the pivot at start: elements
// equal to the pivot gather in a block right after it, which finally moves
// between the less and the greater part, so many equal keys cost nothing.
C_Array::Parts C_Array::Partition(int64_t start, int64_t count) {
    const int64_t last = start + count - 1;
    int64_t eq_end = start + 1;  // [start, eq_end): pivot and its equals
    int64_t i = start + 1;       // [eq_end, i): less
    int64_t j = last;            // (j, last]: greater
    for (int64_t pass = 0; pass < 2147483646; ++pass) {
        while (i <= j) {
            const int64_t c = Compare(i, start);
            if (c > 0) break;
            if (c == 0) {
                if (i != eq_end) Swap(i, eq_end);
                ++eq_end;
            }
            ++i;
        }
        while (i <= j && Compare(j, start) > 0) --j;
        if (i > j) break;
        Swap(i, j);
    }
    const int64_t equal = eq_end - start;
    const int64_t less = i - eq_end;
    const int64_t m = std::min(equal, less);
    for (int64_t k = 0; k < m; ++k) Swap(start + k, i - m + k);
    return Parts{start, less, i, last - i + 1};
}

// Both parts on workers of their own, each viewing its range of this storage;
// this thread waits for both. A child whose worker could not start sorts here.
bool C_Array::Sort_in_threads(const Parts& p, int64_t budget) {
    Ref<C_Array> greater = Sub_array(p.greater_start, p.greater_count);
    Ref<C_Array> less = Sub_array(p.less_start, p.less_count);
    DynAObj<C_Thread> handles;
    for (const Ref<C_Array>& child : {greater, less}) {
        child->Thread_budget = budget - 1;
        Ref<C_Thread> h = child->Start();
        if (h.Is_null())
            child->Execute();
        else
            handles.Append(h);
    }
    g_thread_splits.fetch_add(1, std::memory_order_relaxed);
    if (handles.Count() > 0 && !C_Thread::Wait_all(handles)) Stop_raise("problem sorting in threads");
    return true;
}

// ---- Release.

void C_Array::Release_fields() {
    for (const Weak<C_Array>& child : Children) child->Clear();
    Forget_source();
    Children.Clear();
    Range_stack.Clear();
    C_Thread::Release_fields();
}

// Leaves the source's children; the last child to go gives the source back
// the count of its storage.
void C_Array::Forget_source() {
    C_Array* src = Source.Get();
    if (!src->Is_null_object() && src != this) {
        for (int64_t i = src->Children.Count() - 1; i >= 0; --i)
            if (Ref_target(src->Children[i].Cell()) == this) src->Children.Delete_range(i, 1);
        if (src->Children.Count() == 0) {
            int64_t n = 0;
            if (src->Byte_items.Count() > 0) n = src->Byte_items.Count();
            if (src->Int_items.Count() > 0) n = src->Int_items.Count();
            if (src->Real_items.Count() > 0) n = src->Real_items.Count();
            if (src->Str_items.Count() > 0) n = src->Str_items.Count();
            if (src->Obj_items.Count() > 0) n = src->Obj_items.Count();
            src->Item_count = n;
        }
    }
    Source = Weak<C_Array>();
}
