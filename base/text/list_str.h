// A sorted set of texts (ascending code-point order, no duplicates) with a
// 64-bit value beside each text; every lookup is a binary search.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/arrays.h"
#include "runtime/object.h"

KX_DECLARE(C_List_str)

class C_List_str : public QX9_object {
    KX_CLASS(C_List_str)
public:
    DynAStr strings;  // ascending by Str_compare
    DynAInt values;   // one per text, same index

    ~C_List_str() override;

    // Texts held, counting those still waiting to join the arrays.
    int64_t Count() const { return strings_held_() + static_cast<int64_t>(pending_order_.size()); }
    // Where `text` stands in the sorted array `a` (or a view of one), or would
    // be inserted.
    static int64_t Find_pos(const DynAStr& a, std::string_view text);
    // The text's index, or -1.
    int64_t Index_of(std::string_view text) const;
    // Inserts the text with value 0 unless present; answers its index. New
    // texts wait in a short sorted side list that joins the arrays when it
    // grows long or when the arrays are next used, so adding n texts costs
    // about n log n, not n squared.
    int64_t Add(std::string_view text);
    // Adds many texts at once (a folder's entries): one sort, one merge.
    void Add_all(const DynAStr& texts);
    void Set_value(int64_t index, int64_t value);
    void Delete(int64_t index);
    void Clear();
    void Release_fields() override;

private:
    int64_t strings_held_() const;
    // Index among the texts already in the arrays, and whether it is there.
    int64_t Held_pos(std::string_view text, bool& found) const;
    int64_t Pending_pos(std::string_view text, bool& found) const;
    void Merge_pending();
    void Watch_arrays(bool on);
    static void Merge_before_use(void* self);

    std::vector<Str> pending_;             // waiting texts, in the order added
    std::vector<uint32_t> pending_order_;  // indexes into pending_, ascending by text
};
