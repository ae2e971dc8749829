// C_Bmp: BMP, at the file's own depth.
// Load_file reads only an existing regular file; anything else, or a file
// the reader refuses, gives the null bitmap.
#pragma once

#include "draw/bitmap.h"

KX_DECLARE(C_Bmp)

class C_Bmp : public QX9_object {
    KX_CLASS(C_Bmp)
public:
    static Ref<C_Bitmap> Load_file(const Str& path);
    static Ref<C_Bitmap> Load_stream(const Ref<C_Stream>& stream);
};
