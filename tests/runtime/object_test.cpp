/*
 * Exercises the counted object handles: Ref keeps an object alive, Weak only watches it, and both
 * lead to a null object of the class once there is nothing else to point at. Make creates an
 * object; when its last strong holder lets go, or Ref_dispose_now forces it, the fields are
 * released and the remaining handles read as null. Count() rises by 2 for each holder, which the
 * expected numbers rely on. Null objects persist between tests, so a test that writes to one must
 * restore it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "runtime/runtime.h"

// Names the classes before any body, because C_Node holds a Ref to C_Other and C_Other holds one
// to C_Node.
KX_DECLARE(C_Node)
KX_DECLARE(C_Other)
KX_DECLARE(C_Leaf)
KX_DECLARE(C_Sibling)

// C_Node and C_Other refer to each other, so making either null object must
// not construct the other recursively.
class C_Node : public QX9_object {
    KX_CLASS(C_Node)
public:
    int64_t value = 7;
    Str name = "node";
    Ref<C_Other> other;
    Weak<C_Node> peer;
    bool throw_on_release = false;
    virtual int64_t Twice() {
        // On the null object the method leaves here with the given default. The field itself reads
        // 7 there, so without this line Twice would answer 14.
        KX_NULL_RETURN(0);
        return value * 2;
    }
    virtual Str Label() {
        KX_NULL_RETURN(Str());
        return name;
    }
    virtual void Bump() {
        KX_NULL_RETURN();
        ++value;
    }
    void Release_fields() override {
        if (throw_on_release) throw std::runtime_error("release failed");
    }
};
class C_Other : public QX9_object {
    KX_CLASS(C_Other)
public:
    Ref<C_Node> back;
};
class C_Leaf : public C_Node {
    KX_CLASS(C_Leaf)
};
class C_Sibling : public C_Node {
    KX_CLASS(C_Sibling)
};

KX_DEFINE(C_Node)
KX_DEFINE(C_Other)
KX_DEFINE(C_Leaf)
KX_DEFINE(C_Sibling)

TEST(Objects, Null_object_answers_defaults_and_keeps_written_fields) {
    Ref<C_Node> n;
    EXPECT_TRUE(n.Is_null());
    EXPECT_EQ(n->Twice(), 0);
    EXPECT_EQ(n->Label(), "");
    n->Bump();
    EXPECT_EQ(n->value, 7);
    n->value = 42;  // a field written through the null object is read back there
    EXPECT_EQ(Ref<C_Node>()->value, 42);
    EXPECT_EQ(Make<C_Node>()->value, 7);  // a fresh object keeps the declared default
    // The null object outlives this test, so its field must go back to the default.
    n->value = 7;
    EXPECT_TRUE(n->other.Is_null());  // null objects chain without constructing anything
    EXPECT_EQ(n->other->back.Get(), n.Get());
    Ref_dispose_now(n);  // disposing a null object does nothing
    EXPECT_TRUE(n.Is_null());
    EXPECT_EQ(Ref<C_Node>()->value, 7);
}

TEST(Objects, Class_init_after_first_use_finds_the_null_object_made) {
    C_Leaf* first = C_Leaf::Null_object();
    C_Leaf::Class_init();
    EXPECT_EQ(C_Leaf::Null_object(), first);
    EXPECT_EQ(Ref<C_Leaf>().Get(), first);
    EXPECT_EQ(C_Leaf_null_cell.Count(), -1);
}

TEST(Objects, Last_strong_holder_disposes_and_weak_holders_read_null) {
    Ref<C_Node> a = Make<C_Node>();
    EXPECT_EQ(a.Cell()->Count(), 2);
    Ref<C_Node> b = a;
    EXPECT_EQ(a.Cell()->Count(), 4);
    Weak<C_Node> w = a;
    // 2 for the single weak holder plus 1 while the object lives, counted apart from the 4 of the
    // two strong holders.
    EXPECT_EQ(w.Cell()->Count(), 3);  // the object's own hold is bit 0
    a = Ref<C_Node>();
    EXPECT_FALSE(w.Is_null());
    EXPECT_EQ(w->Twice(), 14);
    b = Ref<C_Node>();
    EXPECT_TRUE(w.Is_null());
    EXPECT_EQ(w->Twice(), 0);
    EXPECT_TRUE(w.Lock().Is_null());
}

TEST(Objects, Weak_cell_returns_to_the_pool_after_the_last_weak_holder) {
    Ref<C_Node> a = Make<C_Node>();
    Weak<C_Node> w = a;
    a = Ref<C_Node>();
    // Read after the object is gone, so that the + 1 below measures the weak cell's return alone.
    const int64_t before = Ref_pool_size();
    w = Weak<C_Node>();
    EXPECT_EQ(Ref_pool_size(), before + 1);
}

TEST(Objects, Assigning_the_held_object_to_its_own_variable_keeps_it_alive) {
    Ref<C_Node> a = Make<C_Node>();
    a->value = 11;
    Ref<C_Node>& alias = a;
    // Releasing the old value before taking the new one would drop the count from 2 to 0 and
    // dispose of the object.
    a = alias;
    EXPECT_FALSE(a.Is_null());
    EXPECT_EQ(a->value, 11);
    EXPECT_EQ(a.Cell()->Count(), 2);
}

TEST(Objects, Cycles_are_broken_by_forced_disposal) {
    Ref<C_Node> n = Make<C_Node>();
    n->other = Make<C_Other>();
    n->other->back = n;
    // Taken before the disposal, because afterwards n->other would lead to the null object's
    // field; o also keeps the C_Other alive on its own.
    Ref<C_Other> o = n->other;
    // The two objects hold each other, so merely dropping the local variables would leave both
    // counts above zero.
    Ref_dispose_now(n);
    EXPECT_TRUE(n.Is_null());
    EXPECT_FALSE(o.Is_null());
    EXPECT_TRUE(o->back.Is_null());
}

TEST(Objects, Ref_cast_up_down_and_across) {
    Ref<C_Leaf> leaf = Make<C_Leaf>();
    Ref<C_Node> as_node = Ref_cast<C_Node>(leaf);
    EXPECT_EQ(as_node.Get(), static_cast<C_Node*>(leaf.Get()));
    EXPECT_EQ(Ref_cast<C_Leaf>(as_node).Get(), leaf.Get());
    EXPECT_TRUE(Ref_cast<C_Sibling>(as_node).Is_null());
    // A failed cast gives the null object of the requested class, so the result can still be
    // called.
    EXPECT_EQ(Ref_cast<C_Sibling>(as_node).Get(), C_Sibling::Null_object());
    EXPECT_TRUE(Ref_cast<C_Other>(as_node).Is_null());
    Ref<C_Node> null_node;
    EXPECT_EQ(Ref_cast<C_Node>(null_node).Cell(), null_node.Cell());
    Ref<QX9_object> root = leaf;  // implicit upcast
    EXPECT_EQ(root->Class_name(), std::string("C_Leaf"));
}

TEST(Objects, Disposal_retargets_to_the_null_object_of_the_dynamic_class) {
    Ref<C_Leaf> leaf = Make<C_Leaf>();
    Ref<C_Node> node = leaf;
    Ref_dispose_now(leaf);
    // node is typed C_Node, but the object was a C_Leaf, and so is the null object it falls back
    // to.
    EXPECT_EQ(node.Get(), static_cast<C_Node*>(C_Leaf::Null_object()));
    EXPECT_TRUE(node.Is_null());
}

TEST(Objects, Exception_while_releasing_fields_is_recorded_and_dropped) {
    Error_log_clear();
    {
        Ref<C_Node> n = Make<C_Node>();
        n->throw_on_release = true;
    }  // the release may not throw out of a destructor
    ASSERT_EQ(Error_log_count(), 1);
    EXPECT_NE(Error_log_line(0).Text().find("release failed"), std::string::npos);
    Error_log_clear();
}

TEST(Objects, Serial_numbers_count_per_thread) {
    int32_t s1 = 0, s2 = 0;
    std::thread t([&] {
        Ref<C_Other> a = Make<C_Other>();
        Ref<C_Other> b = Make<C_Other>();
        s1 = a->Serial();
        s2 = b->Serial();
    });
    // The join must come before s1 and s2 are read, as the thread writes them through references.
    t.join();
    EXPECT_EQ(s1, 1);
    EXPECT_EQ(s2, 2);
    const int32_t here = Make<C_Other>()->Serial();
    EXPECT_LT(Make<C_Other>()->Serial(), here + 2);
    EXPECT_GT(Make<C_Other>()->Serial(), here);
}

TEST(Objects, Method_holding_itself_survives_dropping_its_last_reference) {
    struct Holder {
        static Ref<C_Node>& Slot() {
            static Ref<C_Node> slot;
            return slot;
        }
    };
    Holder::Slot() = Make<C_Node>();
    C_Node* raw = Holder::Slot().Get();
    {
        // raw does not count as a holder; without hold, emptying the slot would dispose of the
        // object before Twice runs.
        auto hold = Ref_of(raw);
        Holder::Slot() = Ref<C_Node>();
        EXPECT_EQ(raw->Twice(), 14);  // still alive while held
    }
    EXPECT_TRUE(Holder::Slot().Is_null());
}

TEST(Records, Assignment_clones_and_object_fields_are_weak) {
    struct St_item__C_Node : Structure_any {
        int64_t size = 0;
        Str name;
        Weak<C_Node> node;
    };
    Ref<C_Node> n = Make<C_Node>();
    St_item__C_Node a;
    a.size = 5;
    a.name = "x";
    a.node = n;
    St_item__C_Node b = a;
    b.size = 6;
    b.name = "y";
    EXPECT_EQ(a.size, 5);
    EXPECT_EQ(a.name, "x");
    EXPECT_EQ(b.node.Get(), n.Get());
    n = Ref<C_Node>();  // records never keep an object alive
    EXPECT_TRUE(a.node.Is_null());
    EXPECT_TRUE(b.node.Is_null());
}

KX_DECLARE(C_Preset)
class C_Preset : public QX9_object {
    KX_CLASS(C_Preset)
public:
    int64_t id = 0;
    void Init_null_fields_1() override { id = -1; }  // the null object's own default
};
KX_DEFINE(C_Preset)

TEST(Objects, Null_field_setup_runs_on_the_null_object_only) {
    // The setup's -1 wins over the declared default of 0, for the null object alone.
    EXPECT_EQ(Ref<C_Preset>()->id, -1);
    EXPECT_EQ(Make<C_Preset>()->id, 0);
}

TEST(Objects, Counting_primitives_with_their_names) {
    Ref<C_Node> var;
    Ref<C_Node> made = Make<C_Node>();
    Ref_assign(var, made);
    EXPECT_EQ(made.Cell()->Count(), 4);
    Ref_assign(var, var.Get());  // the same object again: kept alive
    EXPECT_EQ(made.Cell()->Count(), 4);
    Weak<C_Node> w;
    Ref_assign_weak(w, made);
    EXPECT_EQ(w.Get(), made.Get());
    // A holder counted by hand is taken over by a variable without a second count.
    Ref_obj* cell = made.Cell();
    // The hold made by hand lifts the count from 4 to 6, and Ref_adopt must leave it at 6. A
    // second count would make 8, and the object would outlive its last variable.
    cell->Add_ref();
    Ref<C_Node> adopted;
    Ref_adopt(adopted, cell);
    EXPECT_EQ(cell->Count(), 6);
    Ref_init(var);
    Ref_init(made);
    EXPECT_FALSE(adopted.Is_null());
    Ref_init(adopted);
    EXPECT_TRUE(w.Is_null());
    Str s = "x";
    Obj_free_var(s);
    EXPECT_EQ(s, "");
    DynAInt a;
    a.Append(1);
    DynAInt_free(a);
    EXPECT_EQ(a.Count(), 0);
}

KX_DECLARE(C_Made_by_setup)
class C_Made_by_setup : public QX9_object {
    KX_CLASS(C_Made_by_setup)
};
KX_DEFINE(C_Made_by_setup)

KX_DECLARE(C_Needs_other)
class C_Needs_other : public QX9_object {
    KX_CLASS(C_Needs_other)
public:
    int64_t other_serial = 0;
    // The setup of this null object makes another class's null object.
    void Init_null_fields_1() override { other_serial = C_Made_by_setup::Null_object()->Serial(); }
};
KX_DEFINE(C_Needs_other)

TEST(Objects, A_null_field_setup_may_make_another_null_object) {
    // The C_Made_by_setup null object is asked for while the one of C_Needs_other is still being
    // set up, so making one must allow making another inside it.
    EXPECT_EQ(C_Needs_other::Null_object()->other_serial, C_Made_by_setup::Null_object()->Serial());
}

TEST(Objects, A_disposed_object_reads_the_null_object_of_the_reading_thread) {
    Ref<C_Node> n = Make<C_Node>();
    Ref<C_Node> other = n;
    Ref_dispose_now(n);
    EXPECT_TRUE(other.Is_null());
    EXPECT_EQ(other.Get(), C_Node::Null_object());
    EXPECT_EQ(other->Twice(), 0);
}

#if KX_OWNER_CHECKS
// Counting a cell from a thread that does not own it stops the program at once.
TEST(Owner_checks, A_cell_used_from_another_thread_stops_the_program) {
    // The threadsafe style runs the test binary afresh for the death check instead of only
    // forking, which matters because cross starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto cross = [] {
        Ref<C_Node> n = Make<C_Node>();
        // Copying n counts its cell on the new thread, though the cell was made on the calling
        // one.
        std::thread t([&] { Ref<C_Node> copy = n; });
        t.join();
    };
    EXPECT_DEATH(cross(), "used from a thread that does not own it");
    const auto twice = [] {
        Ref<C_Node> n = Make<C_Node>();
        Ref_obj* cell = n.Cell();
        cell->Add_ref();
        // The count goes from 4 to 2 to 0, so the first two releases use up n's own hold as well,
        // and the third has nothing left to take.
        Ref_release(cell);
        Ref_release(cell);
        Ref_release(cell);  // one more than held
    };
    EXPECT_DEATH(twice(), "released more often than held|used after its release");
}
#endif
