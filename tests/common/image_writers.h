// PCX, TGA and PSD writers of our own for reader tests, fuzz seeds and
// benchmarks. Standard library only.
#pragma once

#include <cstdint>
#include <vector>

namespace kx_test {

using Bytes = std::vector<uint8_t>;

struct Indexed_picture {
    int width = 0, height = 0;
    std::vector<uint8_t> indexes;   // top row first
    std::vector<uint32_t> palette;  // 0xRRGGBB
};

struct Rgba_picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;   // 0xAARRGGBB, top row first
};

// bits 1, 4 or 8; planes4: four 1-bit planes instead of one 4-bit plane.
Bytes Pcx_write_indexed(const Indexed_picture& p, int bits, bool rle, bool planes4 = false);
Bytes Pcx_write_rgb(const Rgba_picture& p, bool rle);

// depth 15, 16, 24 or 32 (with alpha bits); rows stored from the bottom unless top_down.
Bytes Tga_write_rgb(const Rgba_picture& p, int depth, bool rle, bool top_down, bool right_to_left = false);
// Colour-mapped (8-bit indexes, 24-bit map) or grey (the indexes are the levels).
Bytes Tga_write_indexed(const Indexed_picture& p, bool grey, bool rle, bool top_down);

// 8 bits per channel; alpha adds a fourth channel.
Bytes Psd_write_rgb(const Rgba_picture& p, bool alpha, bool rle);
// Grey (the indexes are the levels) or indexed with the palette.
Bytes Psd_write_indexed(const Indexed_picture& p, bool grey, bool rle);

// Picture helpers: a deterministic test picture of n colours, and its colours.
Indexed_picture Test_indexed(int width, int height, int colours);
Rgba_picture Test_rgba(int width, int height, bool with_alpha);

}  // namespace kx_test
