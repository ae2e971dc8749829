#include "tools/sort_sessions.h"

#include "tools/tool_host.h"

KX_DEFINE(C_Sort_sessions)

int64_t C_Sort_sessions::Compare(int64_t i, int64_t j) {
    KX_NULL_RETURN(0);
    const DynAStr times = Tool_host_of(Main_window)->Stored_session_times();
    // Reversed: the later text (the later moment) sorts first, and the empty
    // text, smaller than any other, sorts last.
    const int c = Str_compare(times.Get(i), times.Get(j));
    return c < 0 ? 1 : c > 0 ? -1 : 0;
}

void C_Sort_sessions::Swap(int64_t i, int64_t j) {
    KX_NULL_RETURN();
    const Tool_host_ref main = Tool_host_of(Main_window);
    for (DynAStr list : {main->Stored_session_names(), main->Stored_session_times()}) {
        const Str a = list.Get(i);
        list.Set(i, list.Get(j));
        list.Set(j, a);
    }
}

void C_Sort_sessions::Release_fields() {
    Main_window = Weak<C_Form>();
    C_Sorting::Release_fields();
}
