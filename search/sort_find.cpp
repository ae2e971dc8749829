/*
 * Orders the owner's rows in place: Compare weighs the rows at two positions by size or by the
 * text Key builds for the sort column, and Swap exchanges two rows in the same list.
 */
#include "search/sort_find.h"

#include "base/time/date_time.h"
#include "base/text/real_math.h"
#include "search/find.h"

KX_DEFINE(C_Sort_find)

namespace {

Str Key(const St_row__C_Find& r, int32_t column) {
    switch (column) {
        case 1:
        case 4:
            return r.Name + r.Directory;
        case 2:
            return r.Directory + " " + r.Name;
        case 3:
            // Year first and fixed width, so text order is time order; rows of the same second go
            // by name and directory.
            return Date_time_format(Date_time_from_ms(r.Date), "[YYYYMMDDHHmmss]") + r.Name + r.Directory;
        default:
            return Str();
    }
}

}  // namespace

int64_t C_Sort_find::Compare(int64_t first, int64_t second) {
    KX_NULL_RETURN(0);
    const Ref<C_Find> owner = Owner.Lock();
    const St_row__C_Find a = owner->Rows.Get(first);
    const St_row__C_Find b = owner->Rows.Get(second);
    const int32_t column = owner->Sort_column;
    if (column == 4) {
        // Equal sizes fall through to the name and directory text.
        const int64_t s = Real_sign(a.Size - b.Size);
        if (s != 0) return s;
    }
    const Str ka = Key(a, column), kb = Key(b, column);
    // Case counts only on a tie here: "abc" and "ABC" match in upper case and go on to the exact
    // compare below.
    if (column == 1 || column == 2) {
        const int c = Text_compare(Str_upper(ka.View()).View(), Str_upper(kb.View()).View());
        if (c != 0) return c < 0 ? -1 : 1;
    }
    const int c = Str_compare(ka, kb);
    if (c != 0) return c < 0 ? -1 : 1;
    return first < second ? -1 : 1;
}

void C_Sort_find::Swap(int64_t i, int64_t j) {
    KX_NULL_RETURN();
    const Ref<C_Find> owner = Owner.Lock();
    const St_row__C_Find a = owner->Rows.Get(i);
    const St_row__C_Find b = owner->Rows.Get(j);
    owner->Rows.Set(j, a);
    owner->Rows.Set(i, b);
}
