// Must not compile: handles of a class without KX_DECLARE have no null cell
// of their own (they would take the parent's).
#include "runtime/object.h"

class C_Undeclared : public QX9_object {};

Ref<C_Undeclared> Undeclared_handle() { return Ref<C_Undeclared>(); }
