// STAND-IN for the delete window, until the delete issue builds the real one:
// it records what the feeders hand over instead of deleting anything. It keeps
// the calls a feeder makes of the real window: Add_items, Feeder_busy (the
// window stays open while a feeder may add more), Show and Is_visible.
#pragma once

#include <vector>

#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"
#include "gui/form.h"

KX_DECLARE(C_Delete)

// One handed-over batch: the folder the names are relative to ("" for full
// paths), the names, and the kind ("*" permanent, "" to the recycle bin).
struct Delete_batch {
    Str folder;
    std::vector<Str> items;
    Str kind;
};

class C_Delete : public QX9_object {
    KX_CLASS(C_Delete)
public:
    Weak<C_Form> Main_window;  // the window it reports to
    bool Feeder_busy = false;
    std::vector<Delete_batch> Batches;  // what was handed over, in order
    int64_t Shows = 0;                  // times Show was called while hidden
    bool Shown = false;

    // Queues the items for deletion.
    void Add_items(const Str& folder, const DynAStr& items, const Str& kind);
    void Show();
    bool Is_visible() { return Shown; }  // null-safe
    void Release_fields() override;
};
