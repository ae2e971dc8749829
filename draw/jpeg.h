// C_Jpeg: JPEG, decoded onto white at 24 bits; the reduction code 0..3 scales by 1, 2, 4 or 8.
// Load_file reads only an existing regular file; anything else, or a file
// the reader refuses, gives the null bitmap.
#pragma once

#include "draw/bitmap.h"

KX_DECLARE(C_Jpeg)

class C_Jpeg : public QX9_object {
    KX_CLASS(C_Jpeg)
public:
    static Ref<C_Bitmap> Load_file(const Str& path, int64_t reduction);
    static Ref<C_Bitmap> Load_stream(const Ref<C_Stream>& stream, int64_t reduction);
};
