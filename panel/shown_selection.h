// The selection as the list shows it: a filter may hide selected items, and
// what stands for the selection (the preview) is never a hidden one.
#pragma once

#include <cstdint>

class C_Directory;

// The last selected item the list shows (-1 when nothing is selected or a
// filter hides every selected item); `shown` gets how many selected items
// the list shows, counted up to 2.
int64_t Last_shown_selected(C_Directory& d, int64_t* shown = nullptr);
