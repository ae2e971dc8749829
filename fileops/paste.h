// A paste from the clipboard as one task of the copy or move window.
#pragma once

#include "fileops/copy_move.h"

// Queues the sources (folders end with "/") into `folder` as one task of
// `window` (made on first use, as Copy_start does): `names[i]`, when given,
// is the new name of sources[i] (a folder's ends with "/"). `overwrite_all`
// overwrites conflicting targets in this task only; later tasks ask again.
void Paste_start(Ref<C_Copy_move>& window, const Ref<C_Form>& owner, Copy_mode mode, const DynAStr& sources,
                 const DynAStr& names, const Str& folder, bool overwrite_all, bool skip_temp);
