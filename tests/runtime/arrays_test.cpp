/*
 * Pins down the edge behaviour of the runtime's arrays, mostly by calling them with indexes
 * outside their range and checking that they answer a default or change nothing. Slices take an
 * inclusive first and last index and are windows onto their base, so several tests write through
 * one side and read through the other. Object arrays are also checked for how they hold, release
 * or dispose their elements, and record arrays for copying. Each test builds its own arrays; only
 * the pool of scope lists is shared, so that test measures against its size beforehand.
 */
#include <gtest/gtest.h>

#include "runtime/runtime.h"

KX_DECLARE(C_Item)
class C_Item : public QX9_object {
    KX_CLASS(C_Item)
public:
    // The default 0 is also what a read through a null ref gives, so a test must store another
    // value to tell a live item from a null one.
    int64_t n = 0;
};
KX_DEFINE(C_Item)

TEST(Arrays, Index_rules) {
    DynAInt a;
    for (int64_t v : {10, 20, 30}) a.Append(v);
    EXPECT_EQ(a.Get(-1), 0);
    EXPECT_EQ(a.Get(3), 0);
    a.Set(3, 99);
    a.Set(-1, 99);
    EXPECT_EQ(a.Count(), 3);
    // Insert puts a position past the end, or a negative one, at the end: 10 20 30 gains 40, then
    // 50. Only the insert at 1 shifts elements, giving 10 15 20 30 40 50.
    a.Insert(2147483647, 40);
    a.Insert(-1, 50);
    a.Insert(1, 15);
    const int64_t want[] = {10, 15, 20, 30, 40, 50};
    ASSERT_EQ(a.Count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], want[i]);
    // The second argument is a count, cut to what is left: from index 2 only four elements remain,
    // so 10 and 15 stay. A count of 0 removes nothing.
    a.Delete_range(2, 10);
    EXPECT_EQ(a.Count(), 2);
    a.Delete_range(5, 1);
    a.Delete_range(0, 0);
    EXPECT_EQ(a.Count(), 2);
    a.Swap(0, 5);
    EXPECT_EQ(a[0], 10);
    a.Swap(0, 1);
    EXPECT_EQ(a[0], 15);

    DynAStr s;
    EXPECT_EQ(s.Get(0), "");
    DynAReal r;
    EXPECT_EQ(r.Get(-1), 0.0);
    DynAObj<C_Item> o;
    EXPECT_TRUE(o.Get(0).Is_null());
    // A miss answers a null ref whose pointer is the class's shared null object, not nullptr.
    EXPECT_EQ(o.Get(0).Get(), C_Item::Null_object());
}

TEST(Arrays, Views_clamp_nest_and_write_through) {
    DynAStr base;
    for (const char* t : {"a", "b", "c", "d", "e", "f"}) base.Append(t);
    EXPECT_EQ(base.Slice(nullptr, -5, 100).Count(), 6);
    EXPECT_EQ(base.Slice(nullptr, 3, 1).Count(), 0);
    DynAStr v1 = base.Slice(nullptr, 1, 5);
    // Indexes are relative to the view: v1 covers base 1 to 5, so 2 to 3 of it is base 3 to 4, d
    // and e. Index 2 of v2 reads empty although the base still has f there.
    DynAStr v2 = v1.Slice(nullptr, 2, 3);  // starts at 3 of the base
    EXPECT_EQ(v2.Get(0), "d");
    EXPECT_EQ(v2.Get(2), "");
    v2.Set(1, "E");
    EXPECT_EQ(base.Get(4), "E");
    EXPECT_EQ(v2.Index_of("E"), 1);
    EXPECT_EQ(v2.Index_of("a"), -1);  // outside the view
    DynAStr c = v2.Clone();           // a clone of a view is a view of the same elements
    c.Set(0, "D");
    EXPECT_EQ(base.Get(3), "D");
    v2.Insert(0, "x");  // views neither grow nor shrink
    EXPECT_EQ(v2.Count(), 2);
}

TEST(Arrays, Object_views_clear_without_touching_the_base) {
    DynAObj<C_Item> base;
    for (int i = 0; i < 4; ++i) base.Append(Make<C_Item>());
    auto view = base.Slice(nullptr, 1, 2);
    view.Clear();
    EXPECT_EQ(view.Count(), 0);
    EXPECT_EQ(base.Count(), 4);
    EXPECT_FALSE(base.Get(1).Is_null());
}

TEST(Arrays, Clearing_an_owning_array_disposes_elements_held_elsewhere) {
    DynAObj<C_Item> owning = DynAObj_new_owning<C_Item>();
    Ref<C_Item> kept = Make<C_Item>();
    kept->n = 5;
    owning.Append(kept);
    owning.Append(Make<C_Item>());
    DynAObj<C_Item> strong;
    strong.Append(kept);
    // Disposing ends the object itself, not just this array's hold on it, so the other refs to it
    // turn null and n no longer reads 5.
    DynAObj_clear_owning(owning);
    EXPECT_EQ(owning.Count(), 0);
    EXPECT_TRUE(kept.Is_null());
    EXPECT_TRUE(strong.Get(0).Is_null());
    EXPECT_EQ(kept->n, 0);
}

TEST(Arrays, Strong_and_weak_object_arrays_count_their_elements) {
    Ref<C_Item> x = Make<C_Item>();
    {
        DynAObj<C_Item> strong;
        strong.Append(x);
        strong.Append(x);
        // Each strong ref adds 2 to the count: x and two elements give 6, and x alone gives 2.
        EXPECT_EQ(x.Cell()->Count(), 6);
        EXPECT_TRUE(DynAObj_contains(strong, x));
        DynAObj_remove_all(strong, x);
        EXPECT_EQ(strong.Count(), 0);
        EXPECT_EQ(x.Cell()->Count(), 2);
    }
    DynAObj_weak<C_Item> weak;
    weak.Append(Weak<C_Item>(x));
    x = Ref<C_Item>();  // a weak array never keeps its elements alive
    EXPECT_TRUE(weak.Get(0).Is_null());
}

TEST(Arrays, Byte_arrays_pack_four_to_a_word) {
    DynAByte b;
    for (uint8_t v : {1, 2, 3, 4, 5}) b.Append(v);
    EXPECT_EQ(b.Count(), 5);
    EXPECT_EQ(b.Word_count(), 2);
    b.Delete_range(1, 2);
    EXPECT_EQ(b.Count(), 3);
    EXPECT_EQ(b.Word_count(), 1);
    // Read before the append below, since growing an array may move its storage.
    const uint8_t* raw = b.Raw_data();
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[1], 4);
    EXPECT_EQ(raw[2], 5);
    DynAByte_set_bool(b, 0, false);
    EXPECT_FALSE(DynAByte_get_bool(b, 0));
    DynAByte_append_fill(b, 7, 3);
    EXPECT_EQ(b.Count(), 6);
    // The bytes after the first are now 4 5 7 7 7, so the view's raw data must start at offset 3,
    // on the first 7.
    auto view = b.Slice(nullptr, 3, 5);
    EXPECT_EQ(view.Raw_data()[0], 7);

    uint8_t mem[6] = {9, 8, 7, 6, 5, 4};
    // The last index 100 is cut to 5, so the view covers mem[2] to mem[5] and writes straight into
    // the caller's buffer.
    DynAByte mv = DynAByte_view_memory(nullptr, mem, 6, 2, 100);
    EXPECT_EQ(mv.Count(), 4);
    mv.Set(0, 70);
    EXPECT_EQ(mem[2], 70);
    mv.Swap(0, 3);
    EXPECT_EQ(mem[5], 70);
}

TEST(Arrays, Split_keeps_empty_pieces) {
    struct Case {
        const char* text;
        const char* sep;
        std::vector<std::string> want;
    } cases[] = {
        {"a,,b,", ",", {"a", "", "b", ""}},
        {"", ",", {""}},
        {"abc", "", {"abc"}},
        {"a::b", "::", {"a", "b"}},
        {":a", "::", {":a"}},
    };
    for (const auto& c : cases) {
        DynAStr a;
        // Splitting appends, so this element must survive and the pieces start at index 1.
        a.Append("keep");
        DynAStr_split_append(a, c.text, c.sep);
        ASSERT_EQ(a.Count(), static_cast<int64_t>(c.want.size()) + 1) << c.text;
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(a.Get(static_cast<int64_t>(i) + 1), c.want[i]);
    }
}

TEST(Arrays, Remove_and_contains_helpers) {
    DynAStr s;
    for (const char* t : {"x", "y", "x"}) s.Append(t);
    DynAStr_remove_first(s, "x");
    EXPECT_EQ(s.Count(), 2);
    EXPECT_EQ(s.Get(0), "y");
    EXPECT_TRUE(DynAStr_contains(s, "x"));
    DynAInt i;
    for (int64_t v : {3, 1, 3, 3}) i.Append(v);
    // The two 3s in a row at the end catch a removal that skips the element after a deleted one.
    DynAInt_remove_all(i, 3);
    EXPECT_EQ(i.Count(), 1);
    DynAStr_set_length(s, 4);
    EXPECT_EQ(s.Count(), 4);
    EXPECT_EQ(s.Get(3), "");
}

TEST(Arrays, Record_arrays_hold_private_copies) {
    struct St_rect : Structure_any {
        int64_t w = 0, h = 0;
    };
    St_rect def;
    def.w = -1;
    DynARec<St_rect> a = DynAObj_new_records(def);
    St_rect r;
    r.w = 3;
    // Position 99 in an empty array becomes index 0. The later change to r must not reach the
    // stored copy, and reading index 1 answers the default record with w = -1.
    DynAObj_insert_record(a, 99, r);
    r.w = 4;
    EXPECT_EQ(a.Get(0).w, 3);
    EXPECT_EQ(a.Get(1).w, -1);
}

TEST(Scope_lists, Views_live_until_the_scope_list_is_released_and_pool_is_bounded) {
    std::vector<Temp_list*> lists;
    for (int i = 0; i < 1025; ++i) lists.push_back(Temp_list_acquire());
    DynAInt base;
    base.Append(1);
    (void)base.Slice(lists[0], 0, 0);
    EXPECT_EQ(lists[0]->Size(), 1u);
    const int64_t before = Temp_list_pool_size();
    for (Temp_list* l : lists) Temp_list_release(l);
    // The minimum holds whatever earlier tests left in the pool: releases beyond the limit do not
    // enlarge it.
    EXPECT_EQ(Temp_list_pool_size(), std::min<int64_t>(before + 1025, kTemp_list_pool_max));
}

TEST(Arrays, Views_read_and_write_only_what_their_base_still_has) {
    DynAStr base;
    for (const char* s : {"a", "b", "c", "d"}) base.Append(s);
    DynAStr view = base.Slice(nullptr, 1, 3);
    DynAObj<C_Item> objects;
    objects.Append(Make<C_Item>());
    auto object_view = objects.Slice(nullptr, 0, 0);
    struct Case {
        const char* name;
        int64_t keep;  // elements the base keeps
        int64_t count;
        const char* first;
    };
    // The cases share one base and run in order, each cutting it further. The view starts at base
    // index 1, so keeping 2 elements leaves it one, b.
    const Case cases[] = {{"untouched", 4, 3, "b"}, {"shrunk under the view", 2, 1, "b"}, {"cleared", 0, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base.Set_length(c.keep);
        EXPECT_EQ(view.Count(), c.count);
        EXPECT_EQ(view.Get(0), c.first);
        EXPECT_EQ(view.Get(2), c.keep == 4 ? "d" : "");
        // With 4 kept this does land, in base[3], which is why d is read first; the next case cuts
        // that element off.
        view.Set(2, "z");  // beyond what the base has: ignored
        EXPECT_EQ(base.Count(), c.keep);
        int64_t seen = 0;
        for (const Str& s : view) seen += s.Empty() ? 0 : 1;
        EXPECT_EQ(seen, c.count);
    }
    objects.Clear();
    EXPECT_EQ(object_view.Count(), 0);
    EXPECT_TRUE(object_view.Get(0).Is_null());
    EXPECT_EQ(object_view.Raw_data(), nullptr);
}

TEST(Records, Array_fields_copy_with_their_record) {
    struct St_list : Structure_any {
        Rec_array<DynAInt> items;
    };
    St_list a;
    a.items.Append(1);
    // Covers copy construction, and c = b below covers assignment. Each copy gets its own
    // elements: a stays 1, b is 1 2, and c becomes 9 2.
    St_list b = a;
    b.items.Append(2);
    St_list c;
    c = b;
    c.items.Set(0, 9);
    EXPECT_EQ(a.items.Count(), 1);
    EXPECT_EQ(b.items.Count(), 2);
    EXPECT_EQ(b.items.Get(0), 1);
    EXPECT_EQ(c.items.Get(0), 9);
    DynARec<St_list> list;
    list.Append(a);
    St_list d = list.Get(0);
    d.items.Append(5);
    EXPECT_EQ(list.Get(0).items.Count(), 1);
}
