// C_Lzw: the variable-length-code LZW of GIF image data, decoded into rows of
// colour indexes packed at 1, 4 or 8 bits (bit 0 / the low half first), each
// row padded to 4 bytes, in picture order whether or not the image is
// interlaced.
//
// Bad data never raises: a broken stream gives wrong or missing pixels, and
// every loop is bounded, so no input makes the decoder run away.
#pragma once

#include <array>
#include <cstdint>

#include "base/streams/memory_stream.h"
#include "gui/native/image_readers.h"

KX_DECLARE(C_Lzw)

class C_Lzw : public QX9_object {
    KX_CLASS(C_Lzw)
public:
    // Rows above this size are refused (the null stream), whatever the data.
    static constexpr int64_t kMax_output = kx_image::kMax_picture_bytes;

    // The rows of an image: `data` holds the sub-blocks that follow the
    // minimum code size byte, read from its position on. A minimum code size
    // outside 2..9, an empty picture or one past the size limit gives the
    // null stream. The result is positioned at 0.
    static Ref<C_Memory_stream_contig> Decode(const Ref<C_Memory_stream_contig>& data, bool interlaced,
                                              int64_t min_code_size, int64_t depth, int64_t height, int64_t width);
    // Bytes of one row at the depth: padded to a multiple of 4.
    static int64_t Row_size_for(int64_t depth, int64_t width) { return (depth * width + 31) / 32 * 4; }
    // The row after `row` in interlace order (pass advances as the passes end).
    static int64_t Next_interlaced_row(int64_t row, int64_t height, int64_t& pass);

    Ref<C_Memory_stream_contig> Input;
    int64_t Input_pos = 0;
    int64_t Input_size = 0;
    Ref<C_Memory_stream_contig> Output;
    int64_t Min_code_size = 0;
    int64_t Bit_pos = 0;
    int64_t Bits_loaded = 0;
    // Two carried-over bytes plus a whole sub-block, and room for the
    // three-byte window of a code near the end.
    std::array<uint8_t, 260> Bit_buffer{};
    int64_t Code_size = 0;
    int64_t Code_mask = 0;
    int64_t Width = 0, Height = 0;
    int64_t Column = 0, Row = 0;
    int64_t Depth = 0;
    bool Interlaced = false;
    int64_t Pass = 0;
    int64_t Row_size = 0;
    int64_t Row_start = 0;
    // The code table at the format's size: 12-bit codes.
    std::array<uint16_t, 4096> Prefix{};
    std::array<uint16_t, 4096> Suffix{};  // up to 9-bit indexes (minimum code size 9)
    std::array<uint16_t, 4098> Stack{};

    void Release_fields() override;

private:
    void Run();
    // The next code; false once the input and the bit buffer are spent (the
    // remaining indexes then stay 0, which is what zero bits would give).
    bool Read_code(int64_t& code);
    void Put_pixel(uint32_t index);
    void Next_row();

    uint8_t* out_ = nullptr;
    int64_t out_size_ = 0;
    const uint8_t* in_ = nullptr;
};
