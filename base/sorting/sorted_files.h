// The candidate files of the duplicate-file finder, sorted so that files that
// may be equal stand next to each other.
#pragma once

#include <cstdint>

#include "base/sorting/sorting.h"
#include "runtime/arrays.h"
#include "runtime/str.h"

struct St_file__C_Sorted_files : Structure_any {
    Str Path;
    int64_t Size = 0;
    int64_t Quick_hash = 0;  // the finder's hash of the start of the file
    int64_t Group_id = 0;    // group of equal files; 0 when none
};

KX_DECLARE(C_Sorted_files)

// Orders by size, then folder, then name (letter case ignored), or by name
// alone when `By_name` is set; equal keys keep apart by position.
class C_Sorted_files : public C_Sorting {
    KX_CLASS(C_Sorted_files)
public:
    DynARec<St_file__C_Sorted_files> Files;
    bool By_name = false;

    void Sort_all();
    int64_t Compare(int64_t i, int64_t j) override;
    void Swap(int64_t i, int64_t j) override;
    void Release_fields() override;
};
