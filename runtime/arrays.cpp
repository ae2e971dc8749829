/*
 * Keeps a pool of scope lists for each thread, so that scopes reuse them, and splits texts into
 * array elements. A list is emptied before it is pooled, so one taken from the pool starts empty
 * and keeps no array alive.
 */
#include "runtime/arrays.h"

namespace {

struct Temp_pool {
    std::vector<Temp_list*> lists;
    ~Temp_pool() {
        for (Temp_list* l : lists) delete l;
    }
};
thread_local Temp_pool t_temp_pool;

}  // namespace

Temp_list* Temp_list_acquire() {
    auto& pool = t_temp_pool.lists;
    if (pool.empty()) return new Temp_list();
    Temp_list* l = pool.back();
    pool.pop_back();
    return l;
}

void Temp_list_release(Temp_list* list) {
    if (!list) return;
    list->Free_all();
    auto& pool = t_temp_pool.lists;
    if (static_cast<int64_t>(pool.size()) >= kTemp_list_pool_max) {
        delete list;
        return;
    }
    pool.push_back(list);
}

int64_t Temp_list_pool_size() { return static_cast<int64_t>(t_temp_pool.lists.size()); }

void DynAStr_split_append(DynAStr& a, std::string_view text, std::string_view sep) {
    // An empty separator would match at every position without moving on, so the loop would not
    // end; the whole text becomes one element.
    if (sep.empty()) {
        a.Append(Str(text));
        return;
    }
    size_t piece = 0;
    size_t at = 0;
    while (at + sep.size() <= text.size()) {
        if (text.compare(at, sep.size(), sep) == 0) {
            a.Append(Str(text.substr(piece, at - piece)));
            at += sep.size();
            piece = at;
        } else {
            ++at;
        }
    }
    a.Append(Str(text.substr(piece)));
}
