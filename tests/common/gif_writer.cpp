/*
 * Builds whole GIF files in memory from a description of their frames. A frame's rows, reordered
 * first when interlaced, are compressed to LZW codes, packed into bytes from the low bit up and
 * cut into length-prefixed sub-blocks, which follow the frame's header and colour table. The steps
 * hand byte vectors on and share no state, so the encoder, the packer and the framing also work
 * alone. Sizes, indexes and code widths are written as given.
 */
#include "tests/common/gif_writer.h"

#include <unordered_map>

namespace kx_test {

namespace {

class Bit_writer {
public:
    void Put(uint32_t code, int width) {
        // A new code goes in above the bits still waiting and must fit its width, or its extra
        // bits would mix into the next code. Codes 4, 1, 5 at 3 bits make 332: byte 0x4C goes out
        // and one bit stays.
        acc_ |= static_cast<uint64_t>(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            out_.push_back(static_cast<uint8_t>(acc_ & 0xFF));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    Bytes Finish() {
        // The last partial byte is filled up with zero bits.
        if (bits_ > 0) out_.push_back(static_cast<uint8_t>(acc_ & 0xFF));
        bits_ = 0;
        acc_ = 0;
        return std::move(out_);
    }

private:
    Bytes out_;
    uint64_t acc_ = 0;
    int bits_ = 0;
};

void Put_table(Bytes& out, const std::vector<uint32_t>& table) {
    // Unused entries become black: 3 colours give size bits 1, so 4 entries, 12 bytes.
    const size_t n = size_t{1} << (Table_bits(table.size()) + 1);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = i < table.size() ? table[i] : 0;
        out.push_back(static_cast<uint8_t>(c >> 16));
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c));
    }
}

}  // namespace

void Put16(Bytes& out, int v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

int Table_bits(size_t n) {
    // Stops at the first power of two that holds n, at most 256: n = 5 gives 2, for 8 entries.
    int bits = 0;
    while ((size_t{1} << (bits + 1)) < n && bits < 7) ++bits;
    return bits;
}

Bytes Lzw_encode(const std::vector<uint8_t>& indexes, int min_code_size, const Lzw_options& options) {
    const uint32_t clear = 1u << min_code_size, end = clear + 1;
    int width = min_code_size + 1;
    uint32_t next = clear + 2;
    std::unordered_map<uint32_t, uint32_t> table;  // (prefix << 8 | index) -> code
    Bit_writer w;
    if (options.leading_clear) w.Put(clear, width);
    if (indexes.empty()) {
        if (options.end_code) w.Put(end, width);
        return w.Finish();
    }
    // The decoder adds an entry one code later than we do, so the width grows
    // after the code that finds `next` at the current limit.
    auto emit = [&](uint32_t code) {
        w.Put(code, width);
        if (next >= (1u << width) && width < 12) ++width;
    };
    uint32_t prefix = indexes[0];
    for (size_t i = 1; i < indexes.size(); ++i) {
        // Codes stay below 4096 and an index takes 8 bits, so no two pairs share a key. With
        // min_code_size 2, indexes 1, 1, 1 send code 1, store the pair as code 6 and send 6 at
        // once, before the decoder has completed that entry.
        const uint32_t key = prefix << 8 | indexes[i];
        auto it = table.find(key);
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        emit(prefix);
        if (next < 4096) {
            table.emplace(key, next++);
        } else if (options.clear_when_full) {
            // The clear code still goes out at the old width; only after it do both sides restart
            // with an empty table.
            w.Put(clear, width);
            table.clear();
            width = min_code_size + 1;
            next = clear + 2;
        }
        prefix = indexes[i];
    }
    emit(prefix);
    if (options.end_code) w.Put(end, width);
    return w.Finish();
}

Bytes Lzw_pack(const std::vector<std::pair<int, int>>& code_and_width) {
    Bit_writer w;
    for (auto [code, width] : code_and_width) w.Put(static_cast<uint32_t>(code), width);
    return w.Finish();
}

Bytes Sub_blocks(const Bytes& data, size_t block, bool terminator) {
    Bytes out;
    // A block is 1 to 255 bytes, as its length is one byte and length zero ends the chain: 600
    // bytes become 255, 255 and 90.
    for (size_t at = 0; at < data.size(); at += block) {
        const size_t n = std::min(block, data.size() - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    }
    if (terminator) out.push_back(0);
    return out;
}

std::vector<uint8_t> Interlace_rows(const std::vector<uint8_t>& indexes, int width, int height) {
    std::vector<uint8_t> out;
    out.reserve(indexes.size());
    static constexpr int kFirst[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    // A height of 8 gives rows 0, 4, 2, 6, 1, 3, 5, 7.
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kFirst[pass]; y < height; y += kStep[pass])
            out.insert(out.end(), indexes.begin() + static_cast<long>(y) * width,
                       indexes.begin() + static_cast<long>(y + 1) * width);
    return out;
}

Bytes Gif_write(const Gif_file& file) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, file.width);
    Put16(out, file.height);
    const bool global = !file.global_table.empty();
    out.push_back(static_cast<uint8_t>((global ? 0x80 : 0) | 0x70 | (global ? Table_bits(file.global_table.size()) : 0)));
    out.push_back(static_cast<uint8_t>(file.background));
    out.push_back(0);  // aspect ratio
    if (global) Put_table(out, file.global_table);
    if (file.loop_extension) {
        const char id[] = "NETSCAPE2.0";
        out.insert(out.end(), {0x21, 0xFF, 11});
        // Copying 11 bytes leaves off the string's closing zero.
        out.insert(out.end(), id, id + 11);
        out.insert(out.end(), {3, 1, 0, 0, 0});  // loop for ever
    }
    for (const Gif_frame& f : file.frames) {
        // Any one of the three settings brings in the extension, a disposal alone included.
        if (f.transparent >= 0 || f.delay > 0 || f.disposal > 0) {
            out.insert(out.end(), {0x21, 0xF9, 4});
            out.push_back(static_cast<uint8_t>((f.disposal & 7) << 2 | (f.transparent >= 0 ? 1 : 0)));
            Put16(out, f.delay);
            out.push_back(static_cast<uint8_t>(f.transparent >= 0 ? f.transparent : 0));
            out.push_back(0);
        }
        out.push_back(0x2C);
        Put16(out, f.left);
        Put16(out, f.top);
        Put16(out, f.width);
        Put16(out, f.height);
        const bool local = !f.local_table.empty();
        // Without a local table the global one sets the code size, while the size bits in the
        // image's own flag byte stay 0.
        const int bits = local ? Table_bits(f.local_table.size()) : (global ? Table_bits(file.global_table.size()) : 0);
        out.push_back(static_cast<uint8_t>((local ? 0x80 : 0) | (f.interlaced ? 0x40 : 0) | (local ? bits : 0)));
        if (local) Put_table(out, f.local_table);
        // The format allows no code size below 2, even for two colours; 16 colours give size bits
        // 3, so 4.
        const int min_code = f.min_code_size > 0 ? f.min_code_size : std::max(2, bits + 1);
        out.push_back(static_cast<uint8_t>(min_code));
        const std::vector<uint8_t> rows = f.interlaced ? Interlace_rows(f.indexes, f.width, f.height) : f.indexes;
        const Bytes sub = Sub_blocks(Lzw_encode(rows, min_code, f.lzw), f.block);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    if (!file.comment.empty()) {
        out.insert(out.end(), {0x21, 0xFE});
        const Bytes sub = Sub_blocks(Bytes(file.comment.begin(), file.comment.end()));
        out.insert(out.end(), sub.begin(), sub.end());
    }
    out.push_back(0x3B);
    return out;
}

}  // namespace kx_test
