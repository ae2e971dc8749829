// LZW decoding of any bytes: byte 0 the minimum code size, byte 1 the
// interlace flag and the depth, bytes 2..3 the width and height (small, so
// a run explores codes rather than allocations), then the sub-blocks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "draw/lzw.h"
#include "tests/fuzz/fuzz_init.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_init(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static constexpr int64_t kDepths[4] = {1, 4, 8, 3};
    Ref<C_Memory_stream_contig> in = C_Memory_stream_contig::Create();
    in->Set_size(static_cast<int64_t>(size - 4));
    if (size > 4) std::memcpy(in->bytes.Raw_data(), data + 4, size - 4);
    const Ref<C_Memory_stream_contig> rows =
        C_Lzw::Decode(in, data[1] & 1, data[0] % 12, kDepths[(data[1] >> 1) & 3], data[3], data[2]);
    // The rows are exactly the picture's size, or none.
    if (rows->Size() != 0 && rows->Size() != C_Lzw::Row_size_for(kDepths[(data[1] >> 1) & 3], data[2]) * data[3])
        __builtin_trap();
    return 0;
}
