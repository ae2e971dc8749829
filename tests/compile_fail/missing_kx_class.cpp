// Must not compile: a class that forgets KX_CLASS would read its parent's
// null object as its own. Built by ctest with and without KX_WITH_CLASS.
#include "runtime/object.h"

KX_DECLARE(C_Parent_kind)
class C_Parent_kind : public QX9_object {
    KX_CLASS(C_Parent_kind)
};

KX_DECLARE(C_Child_kind)
class C_Child_kind : public C_Parent_kind {
#ifdef KX_WITH_CLASS
    KX_CLASS(C_Child_kind)
#endif
public:
    int64_t value = 0;
};

int64_t Use_it() {
    Ref<C_Child_kind> c = Make<C_Child_kind>();
    return c->value;
}
