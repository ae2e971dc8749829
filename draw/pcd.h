// C_Pcd: Photo CD: no reader, so nothing loads.
// Load_file reads only an existing regular file; anything else, or a file
// the reader refuses, gives the null bitmap.
#pragma once

#include "draw/bitmap.h"

KX_DECLARE(C_Pcd)

class C_Pcd : public QX9_object {
    KX_CLASS(C_Pcd)
public:
    static Ref<C_Bitmap> Load_file(const Str& path);
    static Ref<C_Bitmap> Load_stream(const Ref<C_Stream>& stream);
};
