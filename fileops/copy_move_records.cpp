#include "fileops/copy_move_records.h"

DynAStr St_copy_move_op__C_Copy_move::Targets() const {
    if (Target_dirs.Count() > 0) return Target_dirs.Clone();
    DynAStr one;
    if (!Target_dir.Empty()) one.Append(Target_dir);
    return one;
}

const char* Copy_mode_name(Copy_mode mode) {
    switch (mode) {
        case Copy_mode::Copy: return "COPY";
        case Copy_mode::Move: return "MOVE";
        case Copy_mode::None: break;
    }
    return "";
}

Copy_mode Copy_mode_from_name(std::string_view name) {
    if (name == "COPY") return Copy_mode::Copy;
    if (name == "MOVE") return Copy_mode::Move;
    return Copy_mode::None;
}
