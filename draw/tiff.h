// C_Tiff: TIFF through the toolkit's plugin, onto white at 32 bits.
// Load_file reads only an existing regular file; anything else, or a file
// the reader refuses, gives the null bitmap.
#pragma once

#include "draw/bitmap.h"

KX_DECLARE(C_Tiff)

class C_Tiff : public QX9_object {
    KX_CLASS(C_Tiff)
public:
    static Ref<C_Bitmap> Load_file(const Str& path);
    static Ref<C_Bitmap> Load_stream(const Ref<C_Stream>& stream);
};
