/*
 * Keeps a sorted list of distinct texts with one number beside each, made cheap to add to one by
 * one. New texts wait in `pending_`, sorted through the indexes in `pending_order_`, until there
 * are too many or the arrays are about to be used; Merge_pending then joins them in. While texts
 * wait, both arrays carry a hook that calls the merge. Lookups read the raw storage instead and
 * add the positions found in the two parts.
 */
#include "base/text/list_str.h"

#include <algorithm>
#include <cmath>

#include "runtime/exceptions.h"

KX_DEFINE(C_List_str)

namespace {

// A side list longer than this joins the arrays: inserting into it moves
// 4-byte indexes, merging moves every text once, so the balance lies at a
// multiple of sqrt(n) (16 measured best at 100,000 names).
int64_t Pending_limit(int64_t held) {
    // With 10,000 texts held the limit is 16 * 100 = 1600; below 25 held the floor of 64 applies.
    const auto root = static_cast<int64_t>(std::sqrt(static_cast<double>(held)));
    return std::max<int64_t>(64, 16 * root);
}

}  // namespace

// The hook holds a bare pointer to this object, so it is taken off before the object goes.
C_List_str::~C_List_str() { Watch_arrays(false); }

// Halves a sorted array until three or fewer texts are left, then scans them. Answers the index of
// an equal text, or else the place where it would be inserted, which may be the count itself.
int64_t C_List_str::Find_pos(const DynAStr& a, std::string_view text) {
    return Guarded_call<int64_t>(0, [&]() -> int64_t {
        const int64_t n = a.Count();
        if (n <= 3) {
            int64_t i = 0;
            while (i < n && Text_compare(text, a.Get(i).View()) > 0) ++i;
            return i;
        }
        const int64_t m = n / 2;
        const int c = Text_compare(text, a.Get(m).View());
        if (c < 0) return Find_pos(a.Slice(nullptr, 0, m - 1), text);
        if (c == 0) return m;
        // The slice counts from 0 again, so the part skipped is added back: with 8 texts and m =
        // 4, position 1 in the right part is 6.
        return m + 1 + Find_pos(a.Slice(nullptr, m + 1, n - 1), text);
    });
}

// Counts the texts in the array only, not the waiting ones.
int64_t C_List_str::strings_held_() const { return static_cast<int64_t>(const_cast<DynAStr&>(strings).Kx_storage().size()); }

// Byte order of UTF-8 is code-point order, as Text_compare sorts.
int64_t C_List_str::Held_pos(std::string_view text, bool& found) const {
    const auto& items = const_cast<DynAStr&>(strings).Kx_storage();
    auto it = std::lower_bound(items.begin(), items.end(), text,
                               [](const Str& a, std::string_view t) { return a.View() < t; });
    found = it != items.end() && it->View() == text;
    return it - items.begin();
}

// The binary search runs over the sorted indexes, as `pending_` itself stays in order of arrival.
int64_t C_List_str::Pending_pos(std::string_view text, bool& found) const {
    auto it = std::lower_bound(pending_order_.begin(), pending_order_.end(), text,
                               [&](uint32_t k, std::string_view t) { return pending_[k].View() < t; });
    found = it != pending_order_.end() && pending_[*it].View() == text;
    return it - pending_order_.begin();
}

int64_t C_List_str::Index_of(std::string_view text) const {
    bool held = false, waiting = false;
    const int64_t p = Held_pos(text, held);
    const int64_t q = Pending_pos(text, waiting);
    // No text is in both parts, so its place in the joined list is the number of smaller texts in
    // each, added. With "a", "d" held and "b", "c" waiting, "d" is at 1 + 2 = 3.
    return held || waiting ? p + q : -1;
}

int64_t C_List_str::Add(std::string_view text) {
    KX_NULL_RETURN(0);
    bool held = false, waiting = false;
    const int64_t p = Held_pos(text, held);
    const int64_t q = Pending_pos(text, waiting);
    // A text already present keeps its number, and its position is answered.
    if (held || waiting) return p + q;
    if (pending_.empty()) Watch_arrays(true);
    pending_.emplace_back(text);
    // Only the index is inserted in order; the text itself stays at the end of `pending_`.
    pending_order_.insert(pending_order_.begin() + q, static_cast<uint32_t>(pending_.size() - 1));
    if (static_cast<int64_t>(pending_order_.size()) > Pending_limit(strings_held_())) Merge_pending();
    return p + q;
}

void C_List_str::Add_all(const DynAStr& texts) {
    KX_NULL_RETURN();
    if (pending_.empty()) Watch_arrays(true);
    for (const Str& t : texts) pending_.push_back(t);
    pending_order_.resize(pending_.size());
    for (size_t k = 0; k < pending_.size(); ++k) pending_order_[k] = static_cast<uint32_t>(k);
    std::stable_sort(pending_order_.begin(), pending_order_.end(),
                     [&](uint32_t a, uint32_t b) { return pending_[a].View() < pending_[b].View(); });
    // The merge cannot be put off here: the texts may repeat each other or held ones, and the
    // summed positions of Index_of need distinct texts.
    Merge_pending();
}

// The side list joins the arrays in one pass; a waiting text equal to one
// already held (Add_all may bring such) is dropped.
void C_List_str::Merge_pending() {
    if (pending_order_.empty() && pending_.empty()) return;
    // The hook comes off first, so that touching the arrays below cannot start a second merge.
    Watch_arrays(false);
    auto& items = strings.Kx_storage();
    auto& vals = values.Kx_storage();
    std::vector<Str> merged;
    std::vector<int64_t> merged_vals;
    merged.reserve(items.size() + pending_order_.size());
    merged_vals.reserve(items.size() + pending_order_.size());
    size_t i = 0;
    for (size_t k = 0; k < pending_order_.size(); ++k) {
        Str& t = pending_[pending_order_[k]];
        while (i < items.size() && items[i].View() < t.View()) {
            merged.push_back(std::move(items[i]));
            merged_vals.push_back(i < vals.size() ? vals[i] : 0);
            ++i;
        }
        // The held text wins and keeps its number: "a"=5, "c"=7 joined with "b", "c" gives "a"=5,
        // "b"=0, "c"=7.
        if (i < items.size() && items[i].View() == t.View()) continue;
        // Equal waiting texts are neighbours after sorting, so comparing with the last one placed
        // is enough.
        if (!merged.empty() && merged.back().View() == t.View()) continue;
        merged.push_back(std::move(t));
        merged_vals.push_back(0);
    }
    for (; i < items.size(); ++i) {
        merged.push_back(std::move(items[i]));
        merged_vals.push_back(i < vals.size() ? vals[i] : 0);
    }
    items.swap(merged);
    vals.swap(merged_vals);
    pending_.clear();
    pending_order_.clear();
}

// Both arrays are hooked, as a use of either one needs texts and numbers in step.
void C_List_str::Watch_arrays(bool on) {
    strings.Kx_set_before_use(on ? &C_List_str::Merge_before_use : nullptr, this);
    values.Kx_set_before_use(on ? &C_List_str::Merge_before_use : nullptr, this);
}

void C_List_str::Merge_before_use(void* self) { static_cast<C_List_str*>(self)->Merge_pending(); }

void C_List_str::Set_value(int64_t index, int64_t value) { values.Set(index, value); }

void C_List_str::Delete(int64_t index) {
    strings.Delete_range(index, 1);
    values.Delete_range(index, 1);
}

void C_List_str::Clear() {
    // Waiting texts are dropped before the arrays are touched, so none is merged just to be thrown
    // away.
    pending_.clear();
    pending_order_.clear();
    Watch_arrays(false);
    strings.Clear();
    values.Clear();
}

void C_List_str::Release_fields() {
    Clear();
    QX9_object::Release_fields();
}
