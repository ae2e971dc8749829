#include <gtest/gtest.h>

#include <thread>

#include "runtime/runtime.h"

KX_DECLARE(C_Node)
KX_DECLARE(C_Other)

class C_Node : public QX9_object {
    KX_CLASS(C_Node)
public:
    int64_t value = 7;
    Str name = "node";
    Ref<C_Other> other;     // cycle: C_Other holds a C_Node
    Weak<C_Node> peer;
    virtual int64_t Twice() {
        KX_NULL_RETURN(0);
        return value * 2;
    }
    virtual void Bump() {
        KX_NULL_RETURN();
        ++value;
    }
};
class C_Other : public QX9_object {
    KX_CLASS(C_Other)
public:
    Ref<C_Node> back;
};
class C_Leaf : public C_Node {};

KX_DEFINE(C_Node)
KX_DEFINE(C_Other)

TEST(Objects, Null_object_answers_defaults_and_keeps_written_fields) {
    Ref<C_Node> n;
    EXPECT_TRUE(n.Is_null());
    EXPECT_EQ(n->Twice(), 0);
    n->Bump();
    EXPECT_EQ(n->value, 7);
    n->value = 42;  // lands in the null object and is read back there
    EXPECT_EQ(Ref<C_Node>()->value, 42);
    EXPECT_EQ(Make<C_Node>()->value, 7);
    n->value = 7;
}
