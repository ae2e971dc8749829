// The native routines through which the base library reaches the system:
// console text, code page 1251, the command line, environment variables, long
// path names and the search handle list. None raises; failures give "" or 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "runtime/arrays.h"
#include "runtime/str.h"

// Console output as text. Linux consoles and programs write UTF-8, so the
// bytes come back unchanged.
Str Oem_to_text_native(std::string_view text);
// Bytes in Windows code page 1251 as UTF-8 text (undefined 0x98 becomes U+0098,
// as the system's own conversion does).
Str Bytes_cp1251_to_text_native(const DynAByte& bytes);

// The command line, from /proc/self: the number of parameters plus 1, and
// the parameter of an index (0: the program's full path; "" beyond the last).
int64_t Param_count_native();
Str Param_str_native(int64_t index);

// The variable's value ("" when it is not set). The whole value is answered,
// however long (a long PATH is common on Linux).
Str Env_var_native(std::string_view name);

// The path made absolute against the current folder, with "." and ".."
// steps and repeated "/" resolved as text (links are not followed). Linux
// has no short names, so this is the long form.
Str Long_path_name_native(std::string_view path);

// Empties the calling thread's list of recent errors.
void Recent_errors_clear();

// Search handles: indexes into one process-wide list of the folder scanner's
// open searches. A freed slot is empty and is reused by the next reserve.
class Search_record_native {
public:
    virtual ~Search_record_native() = default;
};
// The first empty slot, or a new empty one at the end.
int32_t Search_handle_reserve();
// Takes over the record into the slot (replacing what it held).
void Search_handle_store(int32_t handle, std::unique_ptr<Search_record_native> record);
// The slot's record, or null.
Search_record_native* Search_handle_get(int32_t handle);
// Frees the slot's record and empties the slot.
void Search_handle_free(int32_t handle);
