#include "fileops/delete.h"

KX_DEFINE(C_Delete)

void C_Delete::Add_items(const Str& folder, const DynAStr& items, const Str& kind) {
    KX_NULL_RETURN();
    Delete_batch b;
    b.folder = folder;
    b.kind = kind;
    for (const Str& s : items) b.items.push_back(s);
    Batches.push_back(std::move(b));
}

void C_Delete::Show() {
    KX_NULL_RETURN();
    if (!Shown) ++Shows;
    Shown = true;
}

void C_Delete::Release_fields() {
    Batches.clear();
    QX9_object::Release_fields();
}
