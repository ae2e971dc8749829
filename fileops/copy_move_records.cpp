/*
 * Converts copy modes and conflict answers to and from their exact text, and gathers an
 * operation's target folders. Unknown text becomes None, and None becomes "", so neither direction
 * fails.
 */
#include "fileops/copy_move_records.h"

#include <utility>

// The list wins over the single folder when both are set; with neither set the result is an empty
// list.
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

namespace {
// Both lookups read this one table, so a new answer needs a single row here. Matching is
// case-sensitive: "overwrite" gives None.
constexpr std::pair<Copy_answer, const char*> kAnswer_names[] = {
    {Copy_answer::Overwrite, "OVERWRITE"},        {Copy_answer::Skip, "SKIP"},
    {Copy_answer::Cancel, "CANCEL"},              {Copy_answer::Rename_source, "RenameSource"},
    {Copy_answer::Rename_dest, "RenameDest"},     {Copy_answer::Merge, "MERGE"},
    {Copy_answer::Ignore, "IGNORE"},              {Copy_answer::Retry, "RETRY"},
};
}  // namespace

const char* Copy_answer_name(Copy_answer answer) {
    for (const auto& [a, name] : kAnswer_names)
        if (a == answer) return name;
    return "";
}

Copy_answer Copy_answer_from_name(std::string_view name) {
    for (const auto& [a, n] : kAnswer_names)
        if (name == n) return a;
    return Copy_answer::None;
}
