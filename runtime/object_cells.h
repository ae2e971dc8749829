// The cell routines of object.cpp that the transfer (object_transfer.cpp)
// uses as well; nothing outside the run time calls them.
#pragma once

#include "runtime/object.h"

namespace kx_cells {
// Puts a free cell into this thread's pool.
void Pool_put(Ref_obj* c) noexcept;
// This thread's null object of the class, made on first use.
QX9_object* Thread_null(Ref_null_cell* cell);
// The cell reads its class's null object from now on, on every thread.
void Cell_retire(Ref_obj* c, Ref_obj* null_cell) noexcept;
}  // namespace kx_cells
