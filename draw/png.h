// C_Png: PNG, full size onto white at 32 bits (the reduction code is taken and not used).
// Load_file reads only an existing regular file; anything else, or a file
// the reader refuses, gives the null bitmap.
#pragma once

#include "draw/bitmap.h"

KX_DECLARE(C_Png)

class C_Png : public QX9_object {
    KX_CLASS(C_Png)
public:
    static Ref<C_Bitmap> Load_file(const Str& path, int64_t reduction);
    static Ref<C_Bitmap> Load_stream(const Ref<C_Stream>& stream, int64_t reduction);
};
