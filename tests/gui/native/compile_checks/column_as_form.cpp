// Compiled by the compile_check tests, never linked: as it stands it must
// compile; with KX_MISUSE a column handle goes where a form handle is wanted,
// and the compiler must refuse it.
#include "gui/native/qx9_form.h"

void Use(Form_id form, Column_id column) {
#ifdef KX_MISUSE
    C_QX9_form::Set_caption(column, Str("x"));
    (void)form;
#else
    C_QX9_form::Set_caption(form, Str("x"));
    C_QX9_form::Set_column_name(column, Str("y"));
#endif
}
