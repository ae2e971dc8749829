// Our own readers of PCX, PSD and TGA pictures: plain C++ over the file's
// bytes (no toolkit inside, so a fuzzer can drive them alone). Each one fills
// a 32-bit picture, rows top first, pixels as B, G, R, A bytes, composed onto
// white (every pixel comes out opaque).
//
// PCX: run-length coded or raw, 1, 4 (one plane of 4 bits or four planes of
// 1), 8 (the 256-colour palette at the end) and 24 bits (three planes).
// PSD: the composite image, raw or PackBits, 8 bits per channel, RGB, grey or
// indexed (a further channel is the transparency).
// TGA: true colour (15, 16, 24, 32 bits), colour-mapped and grey, raw or
// run-length coded, from either corner.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kx_image {

// A picture whose 32-bit pixels would pass this is not read at all. Fuzz
// builds take a smaller limit: under the sanitizers a picture of 256 MiB
// takes longer than a fuzz run may, and the limit itself is tested apart.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int64_t kMax_picture_bytes = int64_t{16} << 20;
#else
constexpr int64_t kMax_picture_bytes = int64_t{256} << 20;
#endif

enum class Read_error { none, not_this_format, unsupported, too_large, truncated, damaged };

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgra;  // width x height x 4
};

// Each answers none and a complete picture, or the first failure and an
// empty picture.
Read_error Read_pcx(std::span<const uint8_t> file, Picture& out);
Read_error Read_psd(std::span<const uint8_t> file, Picture& out);
Read_error Read_tga(std::span<const uint8_t> file, Picture& out);

// True when a width x height picture of 32-bit pixels stays within the limit.
bool Fits_size_limit(int64_t width, int64_t height);

}  // namespace kx_image
