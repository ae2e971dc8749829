// Sortable arrays: C_Array holds the elements of one array and sorts them with
// an iterative quicksort whose large partitions may be sorted in parallel by
// child arrays on worker threads. A child views a range of its parent's
// storage, so no merge is needed; while children exist the parent's count is
// cut to the first child's start, and it is set back when the last child goes.
// C_Array_str and C_Array_int (array_str.h, array_int.h) supply the elements.
#pragma once

#include <cstdint>

#include "base/threads/thread.h"
#include "runtime/arrays.h"

KX_DECLARE(C_Array)

class C_Array : public C_Thread {
    KX_CLASS(C_Array)
    // task-fields: none move. A child sorts a range of its parent's storage
    // in place and touches no object of it (see the file's comment).
public:
    // Storage; each kind of array uses one of them.
    DynAByte Byte_items;
    DynAInt Int_items;
    DynAReal Real_items;
    DynAStr Str_items;
    DynAObj<QX9_object> Obj_items;
    Weak<C_Array> Source;           // a child: the array whose range it views
    int64_t Item_count = 0;         // elements the operations cover
    DynAObj_weak<C_Array> Children; // children made and not yet released
    DynAInt Range_stack;            // pending (start, count) pairs of the quicksort
    int64_t Thread_budget = 0;      // levels that may still hand partitions to threads

    // The threaded quicksort (on the caller's thread, or on a worker for a child).
    void Execute() override;
    void Release_fields() override;

    virtual void Swap(int64_t i, int64_t j);
    virtual int64_t Compare(int64_t i, int64_t j);
    virtual void Delete(int64_t start, int64_t n);
    virtual Ref<C_Array> New_same();
    virtual void Copy_to(const Ref<C_Array>& destination, int64_t start, int64_t n);
    virtual void Clear();
    // The direct single-threaded sort.
    virtual void Sort();

    int64_t Count() const { return Item_count; }
    // A child viewing elements start..start+n-1; this array's count becomes start.
    Ref<C_Array> Sub_array(int64_t start, int64_t n);
    // Pops one range and partitions it, handing large parts to two workers
    // while the budget allows.
    void Sort_step(int64_t budget);

    // Partitions handed to worker pairs since the process started (diagnostics).
    static int64_t Thread_splits();

private:
    struct Parts {
        int64_t less_start, less_count, greater_start, greater_count;
    };
    // Median-of-three pivot at start; false when the range is sorted already.
    bool Place_pivot(int64_t start, int64_t count);
    Parts Partition(int64_t start, int64_t count);
    bool Sort_in_threads(const Parts& p, int64_t budget);
    void Push_range(int64_t start, int64_t count);
    void Forget_source();
};

constexpr int64_t kArray_thread_min = 10000;  // smallest part handed to a worker
constexpr int64_t kArray_max_running = 30;    // workers running above which nothing is handed
