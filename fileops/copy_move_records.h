// The value records of the copy/move engine: one operation (a file or folder
// to copy or move), one queued command (a task) and one postponed problem.
// Records are values: appending one to a list, or reading one out of a list to
// keep it, stores a copy.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/time/date_time.h"
#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

// What a copy window does. Its name ("COPY", "MOVE") keys the window's
// stored placement; None until the window is given its mode.
enum class Copy_mode : uint8_t { None = 0, Copy = 1, Move = 2 };
const char* Copy_mode_name(Copy_mode mode);  // "COPY", "MOVE"; "" for None
Copy_mode Copy_mode_from_name(std::string_view name);  // None for another text

// An answer to a copy's question (a conflict, an error), or None: not
// answered, ask. Its name is the prompt's answer text ("OVERWRITE", "SKIP",
// "CANCEL", "RenameSource", "RenameDest", "MERGE", "IGNORE", "RETRY"), the
// form in which a prompt gives it and the folder view presets it.
enum class Copy_answer : uint8_t {
    None = 0, Overwrite, Skip, Cancel, Rename_source, Rename_dest, Merge, Ignore, Retry
};
const char* Copy_answer_name(Copy_answer answer);  // "" for None
Copy_answer Copy_answer_from_name(std::string_view name);  // None for another text

enum Problem_kind : uint8_t {
    OTHER_PROBLEM = 0,
    CANNOT_CREATE_DIR = 1,
    DIR_EXISTS = 2,
    FILE_EXISTS = 3,
    REPLACE_BY_0SIZE_FILE = 4,
    COULD_NOT_WRITE = 5,
    COULD_NOT_READ = 6,
    CANNOT_MOVE = 7,
    NO_SPACE_ON_DISK = 8,
};

struct St_copy_move_op__C_Copy_move : Structure_any {
    Str Source;        // a folder's path ends with "/"
    double Size = 0;   // 0 while not known; folders keep 0
    // The destination folder; with several targets, every one is in
    // Target_dirs (a name may hold any byte, a line end too, so the folders are
    // never joined into one text) and Target_dir is the first.
    Str Target_dir;
    Rec_array<DynAStr> Target_dirs;
    Str Target_name;   // "" keeps the source's own name
    Copy_answer Answer = Copy_answer::None;  // the answer already given to a conflict about it (None asks)
    double Weight = 0;
    bool Delete_source = false;  // the trailing folder record of a move: removes the emptied source
    bool From_folder = false;
    bool Started = false;
    bool Counted = false;
    bool Filter_match = false;
    bool Marked = false;
    Date_time Modified;
    // What the scan read of the source, for the checks before the copy and the
    // move's deletion: a link is copied as a link; the modification time in ns.
    bool Is_link = false;
    int64_t Mtime_ns = 0;
    // A folder the scan found empty: it is only made at the target (a folder
    // queued from a listing is entered when its turn comes).
    bool Empty_folder = false;
    // The identity of the record while it is in the window's list, so a
    // requeue during a pass never makes a pass skip or repeat one.
    int64_t Id = 0;

    St_copy_move_op__C_Copy_move() = default;
    // A record of `source` going to `targets`: the list is shared from the
    // start, where an empty record makes an empty list of its own only to
    // let it go (thousands of records, one at a time).
    St_copy_move_op__C_Copy_move(Str source, const DynAStr& targets)
        : Source(std::move(source)), Target_dir(targets.Get(0)), Target_dirs(targets) {}
    static St_copy_move_op__C_Copy_move Create() { return St_copy_move_op__C_Copy_move(); }
    // Every target folder: Target_dirs, or Target_dir alone.
    DynAStr Targets() const;
    // The same without a copy of the list: `f` is called with each one.
    template <class F>
    void Each_target(F&& f) const {
        if (Target_dirs.Count() > 0) {
            for (const Str& t : Target_dirs) f(t);
        } else if (!Target_dir.Empty()) {
            f(Target_dir);
        }
    }
    int64_t Target_count() const { return Target_dirs.Count() > 0 ? Target_dirs.Count() : Target_dir.Empty() ? 0 : 1; }
};

struct St_copy_move_task__C_Copy_move : Structure_any {
    Rec_array<DynARec<St_copy_move_op__C_Copy_move>> Ops;
    bool Marked = false;
    // Shift-paste: every conflicting target of this task is overwritten. The
    // task carries it, so it never stays on for later copies.
    bool Overwrite_all = false;

    static St_copy_move_task__C_Copy_move Create() { return St_copy_move_task__C_Copy_move(); }
};

struct St_problem__C_Copy_move : Structure_any {
    St_copy_move_op__C_Copy_move Op;
    uint8_t Kind = OTHER_PROBLEM;
    Str Message;
    Str Target;
    bool No_retry = false;
    bool Ignore_goes_on = false;  // "IGNORE" carries it on past a check; else it skips the file
    Copy_answer Answer_again = Copy_answer::None;  // its cause was answered before: settled with that answer, unasked
    bool Asked = false;
    int64_t Id = 0;  // given when a prompt shows it: the answer settles this problem

    static St_problem__C_Copy_move Create() { return St_problem__C_Copy_move(); }
};
