// A sorted set of texts (ascending code-point order, no duplicates) with a
// 64-bit value beside each text; every lookup is a binary search.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/arrays.h"
#include "runtime/object.h"

KX_DECLARE(C_List_str)

class C_List_str : public QX9_object {
    KX_CLASS(C_List_str)
public:
    DynAStr strings;  // ascending by Str_compare
    DynAInt values;   // one per text, same index

    int64_t Count() const { return strings.Count(); }
    // Where `text` stands in the sorted array `a` (or a view of one), or would
    // be inserted.
    static int64_t Find_pos(const DynAStr& a, std::string_view text);
    // The text's index, or -1.
    int64_t Index_of(std::string_view text) const;
    // Inserts the text with value 0 unless present; answers its index.
    int64_t Add(std::string_view text);
    void Set_value(int64_t index, int64_t value);
    void Delete(int64_t index);
    void Clear();
    void Release_fields() override;
};
