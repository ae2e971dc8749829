// The window-free rule of the menus' commands (kestrel_commands.cpp): the
// table of paths that menu items name by their index.
#pragma once

#include <cstdint>

#include "runtime/arrays.h"
#include "runtime/str.h"

// Adds the path of a menu item being built; answers its index (a path
// already in the table keeps its index, so the table grows only by paths).
int64_t Menu_path_add(DynAStr& paths, const Str& path);
// The path whose index follows the first blank of the identifier; "" when
// there is no blank or the index names no path.
Str Menu_path_of(const DynAStr& paths, const Str& identifier);
