#include "fileops/copy_move_records.h"

DynAStr St_copy_move_op__C_Copy_move::Targets() const {
    if (Target_dirs.Count() > 0) return Target_dirs.Clone();
    DynAStr one;
    if (!Target_dir.Empty()) one.Append(Target_dir);
    return one;
}
