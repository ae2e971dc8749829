// C_Sort_find: orders the find window's result rows by its sort column
// (1 name, 2 directory, 3 date, 4 size). Compare never answers 0: equal keys
// keep the rows' present order, so the sorter never loops on ties.
#pragma once

#include "base/sorting/sorting.h"
#include "runtime/runtime.h"
#include "search/find.h"


KX_DECLARE(C_Sort_find)

class C_Sort_find : public C_Sorting {
    KX_CLASS(C_Sort_find)
public:
    Weak<C_Find> Owner;
    int64_t Compare(int64_t first, int64_t second) override;
    void Swap(int64_t i, int64_t j) override;
};
