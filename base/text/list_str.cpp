#include "base/text/list_str.h"

#include "runtime/exceptions.h"

KX_DEFINE(C_List_str)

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
        return m + 1 + Find_pos(a.Slice(nullptr, m + 1, n - 1), text);
    });
}

int64_t C_List_str::Index_of(std::string_view text) const {
    const int64_t p = Find_pos(strings, text);
    return p < Count() && strings.Get(p).View() == text ? p : -1;
}

int64_t C_List_str::Add(std::string_view text) {
    const int64_t p = Find_pos(strings, text);
    if (p < Count() && strings.Get(p).View() == text) return p;
    strings.Insert(p, Str(text));
    values.Insert(p, 0);
    return p;
}

void C_List_str::Set_value(int64_t index, int64_t value) { values.Set(index, value); }

void C_List_str::Delete(int64_t index) {
    strings.Delete_range(index, 1);
    values.Delete_range(index, 1);
}

void C_List_str::Clear() {
    strings.Clear();
    values.Clear();
}

void C_List_str::Release_fields() {
    Clear();
    QX9_object::Release_fields();
}
