// C_Image: picks the loader by the file's extension and keeps what it read,
// a bitmap, or for a GIF file a C_Gif. Everything runs on the caller's
// thread; a worker may run it, as nothing here belongs to the GUI thread.
#pragma once

#include "base/threads/thread.h"
#include "draw/gif.h"

KX_DECLARE(C_Image)

class C_Image : public C_Thread {
    KX_CLASS(C_Image)
public:
    Str Path;
    Ref<C_Bitmap> Bitmap;
    Ref<C_Gif> Gif;
    KX_FIELDS(C_Thread, Path, Bitmap, Gif)
public:

    // The area the picture is meant for; a JPEG or PNG for an area of no
    // size (0 or less, or not a number) is not loaded. Nothing once the
    // bitmap is there.
    void Load(double max_width, double max_height);
    // Loads by extension unless a bitmap or a GIF is already there.
    void Load_full();
};

// The extension from the last "." with the dot, lower-cased; "" without one.
Str Path_ext_lower(const Str& path);
// True when the path names an existing regular file (a link to one counts);
// previews never open a FIFO, socket or device, nor create a missing file.
bool Is_regular_file(const Str& path);
// Reduction code 0..3 to the factor 1, 2, 4, 8; any other code gives 0.
int64_t Reduction_factor(int64_t code);
