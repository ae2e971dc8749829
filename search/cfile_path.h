// Reading one folder for the find window: the engine's folder scan and the
// reference-folder listing both go through List_folder, the one reading loop
// (getdents64 through the system-call seam).
//
// Names are the entries' bytes; a folder, or a link to one, ends with "/".
// A link carries the link flag and is never walked into.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "listing/native_scan_cat.h"
#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

namespace kx_find {

struct Entry {
    std::string name;       // folders end with "/"
    bool folder = false;
    bool link = false;      // a symbolic link (to a folder: also `folder`)
    bool hidden = false;    // a dot name or listed in the folder's ".hidden"
    bool regular = false;   // listed as a regular file (the listing's kind, not looked up)
    // A link in a folder that never blocks leading onto a mount that may:
    // not followed, so whether it names a folder or a file is not known yet.
    bool far = false;
    double link_time = 0;    // a far link's own modified time, as the listings keep it (Far_link_kind)
    bool have_info = false; // the fields below were read
    int64_t attributes = 0;
    double size = 0;
    double modified_ms = 0;  // local milliseconds since 1899-12-30
};

// Chooses, from an entry as listed, whether it is looked up while the folder
// is open.
using Entry_wanted = std::function<bool(const Entry&)>;

// Opens `path` (a link given as the folder itself is followed) and lists it
// into `out`; with `with_info` every entry is looked up, otherwise only where
// its kind is not known from the listing or `wanted` chooses it. In a folder
// on a mount that never blocks, a link leading onto one that may is looked
// up without being followed (`far`): the listing never waits on that mount.
// Answers 0 or the errno of a failed
// open or read (the entries read until then stay in `out`). `dev`/`ino`
// receive the folder's identity; `dir_fd`, when given, an open descriptor of
// the folder (-1 when none), for looking its entries up by name alone.
int List_folder(const std::string& path, bool with_info, std::vector<Entry>& out, uint64_t* dev = nullptr,
                uint64_t* ino = nullptr, int* dir_fd = nullptr, const Entry_wanted* wanted = nullptr);
// Looks one entry up relative to its open folder; false when it is gone.
// A link is followed unless `follow_link` is false (then it stays `far`).
bool Entry_lookup(int dir_fd, Entry& e, bool follow_link = true);

}  // namespace kx_find

KX_DECLARE(C_CFile_path)

class C_CFile_path : public QX9_object {
    KX_CLASS(C_CFile_path)
public:
    // The folder's entry names in listing order (folders with "/").
    static void List_names(const Str& folder, DynAStr& names);
    // The same with each entry's item.
    static void List_with_info(const Str& folder, DynAStr& names, DynARec<Listing_item>& items);
};
