#include "draw/lzw.h"

#include <algorithm>
#include <cstring>

KX_DEFINE(C_Lzw)

Ref<C_Memory_stream_contig> C_Lzw::Decode(const Ref<C_Memory_stream_contig>& data, bool interlaced,
                                          int64_t min_code_size, int64_t depth, int64_t height, int64_t width) {
    if (min_code_size < 2 || min_code_size > 9) return Ref<C_Memory_stream_contig>();
    if (width < 0 || height < 0) return Ref<C_Memory_stream_contig>();
    const int64_t row_size = Row_size_for(depth, width);
    // Widths and heights come from the file (16 bits each), so the product can't overflow here.
    if (width > 0xFFFF || height > 0xFFFF || row_size * height > kMax_output) return Ref<C_Memory_stream_contig>();
    Ref<C_Lzw> z = Make<C_Lzw>();
    z->Input = data;
    z->Min_code_size = min_code_size;
    z->Code_size = min_code_size + 1;
    z->Code_mask = (int64_t{1} << z->Code_size) - 1;
    z->Width = width;
    z->Height = height;
    z->Depth = depth;
    z->Interlaced = interlaced;
    z->Row_size = row_size;
    z->Run();
    Ref<C_Memory_stream_contig> out = z->Output;
    out->Seek(0, 0);
    return out;
}

void C_Lzw::Run() {
    Output = C_Memory_stream_contig::Create();
    Output->Set_size(Row_size * Height);
    out_ = Output->bytes.Raw_data();
    out_size_ = Output->size;
    if (!Input.Is_null()) {
        Input_pos = std::max<int64_t>(0, Input->position);
        Input_size = std::min(Input->size, Input->bytes.Count());
        in_ = Input->bytes.Raw_data();
    }
    if (out_size_ == 0) return;

    const int64_t clear = int64_t{1} << Min_code_size;
    const int64_t end = clear + 1;
    const int64_t first_free = clear + 2;
    const uint32_t literal_mask = static_cast<uint32_t>(clear - 1);
    int64_t free = first_free;
    int64_t limit = int64_t{1} << Code_size;
    int64_t previous = 0;
    uint32_t first_index = 0;
    bool full = false;
    // A stream may leave out the leading clear code: its first code is then a
    // literal that adds no entry, as after a clear code.
    bool after_clear = true;

    int64_t code = 0;
    if (!Read_code(code)) return;
    for (int64_t step = 0; step < 2147483646; ++step) {
        if (code == end || Row >= Height) break;
        if (code == clear) {
            Code_size = Min_code_size + 1;
            limit = int64_t{1} << Code_size;
            Code_mask = limit - 1;
            free = first_free;
            full = false;
            after_clear = true;
            if (!Read_code(code)) break;
            // Taken whatever it is, the end code too: it outputs one pixel.
            previous = code;
            first_index = static_cast<uint32_t>(code) & literal_mask;
            Put_pixel(first_index);
            after_clear = false;
            if (!Read_code(code)) break;
            continue;
        }
        if (after_clear) {
            previous = code;
            first_index = static_cast<uint32_t>(code) & literal_mask;
            Put_pixel(first_index);
            after_clear = false;
            if (!Read_code(code)) break;
            continue;
        }
        const int64_t incoming = code;
        int64_t current = code;
        int64_t depth = 0;
        // A code past the table stands for the next entry (KwKwK): the
        // previous string followed by its own first index.
        if (current >= free) {
            current = previous;
            Stack[depth++] = static_cast<uint16_t>(first_index);
        }
        bool cycle = false;
        for (int guard = 0; current > literal_mask && guard < 4097; ++guard) {
            if (depth > 4096) {
                cycle = true;
                break;
            }
            Stack[depth++] = Suffix[current];
            current = Prefix[current];
        }
        // A chain longer than the table can only come from a cycle in corrupt
        // data: the rows written so far stay.
        if (cycle || current > literal_mask) break;
        first_index = static_cast<uint32_t>(current) & literal_mask;
        Stack[depth++] = static_cast<uint16_t>(first_index);
        while (depth > 0 && Row < Height) Put_pixel(Stack[--depth]);
        if (!full) {
            Prefix[free] = static_cast<uint16_t>(previous);
            Suffix[free] = static_cast<uint16_t>(first_index);
            ++free;
            if (free >= limit) {
                if (Code_size < 12) {
                    ++Code_size;
                    limit <<= 1;
                    Code_mask = limit - 1;
                } else {
                    full = true;
                }
            }
            previous = incoming;
        }
        if (!Read_code(code)) break;
    }
}

bool C_Lzw::Read_code(int64_t& code) {
    for (int64_t guard = Input_size - Input_pos; guard > 0 && Input_pos < Input_size &&
                                                 Bits_loaded < Bit_pos + Code_size;
         --guard) {
        const int64_t d = Bit_pos / 8;
        // Keep the three bytes a code may still need; the rest is consumed.
        for (int64_t i = 0; i < 3; ++i) Bit_buffer[i] = d + i < 260 ? Bit_buffer[d + i] : 0;
        Bit_pos %= 8;
        Bits_loaded = std::max<int64_t>(0, Bits_loaded - 8 * d);
        int64_t n = in_[Input_pos++];
        n = std::min(n, Input_size - Input_pos);
        const int64_t at = Bits_loaded / 8;
        // A sub-block is at most 255 bytes and at most 3 carried bytes
        // precede it, so it always fits; the clamp only guards the buffer.
        n = std::min(n, 260 - at);
        std::memcpy(Bit_buffer.data() + at, in_ + Input_pos, static_cast<size_t>(n));
        Input_pos += n;
        Bits_loaded += 8 * n;
    }
    if (Bit_pos >= Bits_loaded) return false;
    const int64_t a = Bit_pos / 8;
    auto byte = [&](int64_t i) -> uint32_t { return i < 260 && i * 8 < Bits_loaded ? Bit_buffer[i] : 0; };
    uint32_t value = byte(a) | byte(a + 1) << 8;
    if (Code_size > 8) value |= byte(a + 2) << 16;
    value >>= Bit_pos % 8;
    Bit_pos += Code_size;
    code = value & Code_mask;
    return true;
}

void C_Lzw::Put_pixel(uint32_t index) {
    if (Row >= Height) return;
    int64_t at = Row_start;
    switch (Depth) {
        case 1: {
            at += Column / 8;
            if (at < out_size_) {
                const int shift = static_cast<int>(Column % 8);
                out_[at] = static_cast<uint8_t>(shift == 0 ? index : out_[at] | index << shift);
            }
            break;
        }
        case 4: {
            at += Column / 2;
            if (at < out_size_) out_[at] = static_cast<uint8_t>(Column % 2 == 0 ? index : out_[at] | index << 4);
            break;
        }
        case 8:
            at += Column;
            if (at < out_size_) out_[at] = static_cast<uint8_t>(index);
            break;
        default:
            break;
    }
    if (++Column >= Width) {
        Column = 0;
        Next_row();
        Row_start = Row * Row_size;
    }
}

void C_Lzw::Next_row() {
    if (Interlaced)
        Row = Next_interlaced_row(Row, Height, Pass);
    else
        ++Row;
}

int64_t C_Lzw::Next_interlaced_row(int64_t row, int64_t height, int64_t& pass) {
    static constexpr int64_t kStep[4] = {8, 8, 4, 2};
    static constexpr int64_t kFirst[4] = {0, 4, 2, 1};
    row += kStep[std::clamp<int64_t>(pass, 0, 3)];
    // A pass that has no rows in a short picture is skipped.
    while (row >= height && pass < 3) {
        ++pass;
        row = kFirst[pass];
    }
    return row;
}

void C_Lzw::Release_fields() {
    Input = Ref<C_Memory_stream_contig>();
    Output = Ref<C_Memory_stream_contig>();
    out_ = nullptr;
    in_ = nullptr;
    QX9_object::Release_fields();
}
