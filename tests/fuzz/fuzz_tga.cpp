// Our TGA reader on any bytes: a picture of the size it says, or none.
#include <cstddef>
#include <cstdint>

#include "gui/native/image_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kx_image::Picture p;
    const kx_image::Read_error e = kx_image::Read_tga(std::span<const uint8_t>(data, size), p);
    const size_t want = static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 4;
    if ((e == kx_image::Read_error::none) != !p.bgra.empty() || p.bgra.size() != (p.bgra.empty() ? 0 : want))
        __builtin_trap();
    return 0;
}
