// Our GIF decoder (mode 2) on any bytes, with the picture and the first frames composed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/threads/global_var.h"
#include "draw/gif.h"
#include "tests/fuzz/fuzz_init.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_init(true);
    C_Global_var::Set_int("Gif_code", 2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ref<C_Memory_stream_contig> in = C_Memory_stream_contig::Create();
    in->Set_size(static_cast<int64_t>(size));
    if (size > 0) std::memcpy(in->bytes.Raw_data(), data, size);
    Ref<C_Gif> gif = C_Gif::Load_stream(in);
    const Ref<C_Bitmap> b = gif->Current_bitmap();
    // The picture has the screen's size (a screen of no size gives 1 x 1).
    if (!b.Is_null() && (b->Width != std::max<int64_t>(1, gif->Width()) || b->Height != std::max<int64_t>(1, gif->Height())))
        __builtin_trap();
    // The animation's frames, each composed over those before it and their disposals.
    for (int64_t i = 1; i < std::min<int64_t>(gif->Frames.Count(), 8); ++i) {
        const Ref<C_Bitmap> f = gif->Frame_picture(i);
        if (!f.Is_null() && (f->Width != std::max<int64_t>(1, gif->Width()) || f->Height != std::max<int64_t>(1, gif->Height())))
            __builtin_trap();
    }
    return 0;
}
