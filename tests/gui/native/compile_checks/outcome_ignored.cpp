// Compiled by the compile_check tests, never linked: as it stands it must
// compile; with KX_MISUSE the outcome of a call into a form is ignored, and the
// compiler must refuse it (the check makes the warning an error).
#include "gui/native/native_p.h"

void Use(TQX9Form* f, const Ref<QX9_object>& sender) {
    using namespace kx_native;
#ifdef KX_MISUSE
    Raise(f, kEv_click, sender);
#else
    if (Raise(f, kEv_click, sender).Form_gone()) return;
    Raise(f, kEv_change, sender).Last_use();
#endif
}
