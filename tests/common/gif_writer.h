// A GIF writer of our own for decoder tests, fuzz seeds and benchmarks: real
// LZW compression (growing code widths, a full table either kept or cleared,
// KwKwK strings), interlaced rows, local tables, graphic control extensions.
// Standard library only, so tests, benchmarks and fuzz builds share it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kx_test {

using Bytes = std::vector<uint8_t>;

struct Lzw_options {
    bool leading_clear = true;   // a clear code before the first code
    bool end_code = true;        // the end code after the last one
    bool clear_when_full = true; // false: go on at 12 bits with a full table
};

// The code stream of the indexes (LSB first), without the sub-block framing.
Bytes Lzw_encode(const std::vector<uint8_t>& indexes, int min_code_size, const Lzw_options& options = {});
// Codes given one by one with their widths, packed LSB first.
Bytes Lzw_pack(const std::vector<std::pair<int, int>>& code_and_width);
// The bytes as data sub-blocks of at most `block` bytes, then the zero-size terminator.
Bytes Sub_blocks(const Bytes& data, size_t block = 255, bool terminator = true);

struct Gif_frame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indexes;        // width x height, top row first
    std::vector<uint32_t> local_table;   // 0xRRGGBB; empty: none (padded to a power of two)
    bool interlaced = false;
    int transparent = -1;                // index, or -1: no graphic control extension unless delay
    int delay = 0;                       // hundredths of a second
    int disposal = 0;
    int min_code_size = 0;               // 0: from the table size (at least 2)
    Lzw_options lzw;
    size_t block = 255;                  // sub-block size of the image data
};

struct Gif_file {
    int width = 0, height = 0;
    std::vector<uint32_t> global_table;  // 0xRRGGBB; empty: none
    int background = 0;
    std::vector<Gif_frame> frames;
    bool loop_extension = false;         // a NETSCAPE2.0 application block first
    std::string comment;                 // a comment extension after the last image when not empty
};

Bytes Gif_write(const Gif_file& file);
// The image's rows in the order an interlaced image stores them.
std::vector<uint8_t> Interlace_rows(const std::vector<uint8_t>& indexes, int width, int height);
// The table size bits of a colour table: 2^(bits + 1) entries hold n colours.
int Table_bits(size_t n);

void Put16(Bytes& out, int v);

}  // namespace kx_test
