// The LZW decoder on code streams of our own encoder and on hand-packed codes.
#include <gtest/gtest.h>

#include <numeric>

#include "draw/lzw.h"
#include "tests/common/gif_writer.h"

using kx_test::Bytes;
using kx_test::Lzw_encode;
using kx_test::Lzw_pack;
using kx_test::Sub_blocks;

namespace {

Ref<C_Memory_stream_contig> Stream_of(const Bytes& b) {
    Ref<C_Memory_stream_contig> s = C_Memory_stream_contig::Create();
    s->Set_size(static_cast<int64_t>(b.size()));
    std::copy(b.begin(), b.end(), s->bytes.Raw_data());
    return s;
}

// The decoded rows unpacked back into one index per pixel.
std::vector<int> Decode(const Bytes& sub_blocks, int min_code, int depth, int width, int height,
                        bool interlaced = false) {
    Ref<C_Memory_stream_contig> rows = C_Lzw::Decode(Stream_of(sub_blocks), interlaced, min_code, depth, height, width);
    std::vector<int> px;
    if (rows->Size() == 0) return px;
    EXPECT_EQ(rows->Size(), C_Lzw::Row_size_for(depth, width) * height);
    EXPECT_EQ(rows->Position(), 0);
    const uint8_t* b = rows->bytes.Raw_data();
    const int64_t row_size = C_Lzw::Row_size_for(depth, width);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* r = b + y * row_size;
            if (depth == 1) px.push_back(r[x / 8] >> (x % 8) & 1);
            if (depth == 4) px.push_back(r[x / 2] >> (x % 2 * 4) & 15);
            if (depth == 8) px.push_back(r[x]);
        }
    return px;
}

std::vector<uint8_t> Pattern(size_t n, int colours, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t s = seed;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1103515245u + 12345u;
        // Runs and noise mixed, so strings of every length get into the table.
        v[i] = static_cast<uint8_t>((i / 7 % 3 == 0 ? (s >> 16) : i / 13) % static_cast<uint32_t>(colours));
    }
    return v;
}

std::vector<int> As_ints(const std::vector<uint8_t>& v) { return std::vector<int>(v.begin(), v.end()); }

TEST(Lzw, Round_trips_our_encoder_at_every_depth_and_option) {
    struct Case {
        const char* name;
        int colours, depth, min_code, width, height;
        kx_test::Lzw_options options;
    };
    const Case cases[] = {
        {"two colours, depth 1", 2, 1, 2, 37, 11, {}},
        {"sixteen colours, depth 4", 16, 4, 4, 33, 17, {}},
        {"256 colours, depth 8", 256, 8, 8, 61, 23, {}},
        {"codes grow to 12 bits and the table is cleared when full", 256, 8, 8, 400, 300, {}},
        {"a full table kept at 12 bits", 256, 8, 8, 400, 300, {true, true, false}},
        {"no leading clear code", 16, 4, 4, 50, 40, {false, true, true}},
        {"no end code", 4, 4, 2, 20, 20, {true, false, true}},
        {"minimum code size 9", 256, 8, 9, 64, 64, {}},
        {"a sub-block boundary inside a code", 256, 8, 8, 7, 900, {}},
    };
    for (const Case& c : cases) {
        const auto px = Pattern(static_cast<size_t>(c.width * c.height), c.colours, 7);
        const Bytes data = Sub_blocks(Lzw_encode(px, c.min_code, c.options), 100);
        EXPECT_EQ(Decode(data, c.min_code, c.depth, c.width, c.height), As_ints(px)) << c.name;
    }
}

TEST(Lzw, Kwkwk_outputs_the_previous_string_and_its_first_index) {
    // "aaaaaaa": code a, then 6 = "aa" arrives while 6 is the next free entry.
    const std::vector<uint8_t> px(7, 1);
    const Bytes codes = Lzw_pack({{4, 3}, {1, 3}, {6, 3}, {7, 4}, {5, 4}});  // clear, 1, "11", "111", end
    EXPECT_EQ(Decode(Sub_blocks(codes), 2, 8, 7, 1), As_ints(px));
    EXPECT_EQ(Decode(Sub_blocks(Lzw_encode(px, 2)), 2, 8, 7, 1), As_ints(px));
}

TEST(Lzw, Code_width_grows_once_entry_7_is_added) {
    // Min code size 2: clear 4, end 5; entries 6 and 7 come with the 2nd and 3rd
    // codes, so the 4th code is 4 bits wide.
    const Bytes codes = Lzw_pack({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}});
    EXPECT_EQ(Decode(Sub_blocks(codes), 2, 8, 4, 1), (std::vector<int>{0, 1, 2, 3}));
}

TEST(Lzw, Interlaced_rows_come_in_pass_order) {
    struct Case {
        int height;
        std::vector<int> order;
    };
    const Case cases[] = {{10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}, {3, {0, 2, 1}}, {1, {0}}, {5, {0, 4, 2, 1, 3}}};
    for (const Case& c : cases) {
        // The n-th stored row is all index n.
        std::vector<uint8_t> stored;
        for (int n = 0; n < c.height; ++n) stored.insert(stored.end(), 3, static_cast<uint8_t>(n));
        const auto px = Decode(Sub_blocks(Lzw_encode(stored, 4)), 4, 8, 3, c.height, true);
        ASSERT_EQ(px.size(), static_cast<size_t>(3 * c.height));
        for (int n = 0; n < c.height; ++n) EXPECT_EQ(px[static_cast<size_t>(c.order[n] * 3)], n) << c.height;
    }
}

TEST(Lzw, Packs_rows_at_depths_1_and_4) {
    std::vector<uint8_t> px(10, 0);
    px[9] = 1;  // row 1, pixel 4 of a 5-pixel row
    Ref<C_Memory_stream_contig> r = C_Lzw::Decode(Stream_of(Sub_blocks(Lzw_encode(px, 2))), false, 2, 1, 2, 5);
    ASSERT_EQ(r->Size(), 8);
    EXPECT_EQ(r->bytes.Get(4), 1 << 4);
    r = C_Lzw::Decode(Stream_of(Sub_blocks(Lzw_encode({0, 9, 0}, 4))), false, 4, 4, 1, 3);
    ASSERT_EQ(r->Size(), 4);
    EXPECT_EQ(r->bytes.Get(0), 0x90);
}

TEST(Lzw, Refuses_what_gives_no_rows) {
    const Bytes data = Sub_blocks(Lzw_encode({1, 2, 3}, 2));
    for (int min_code : {0, 1, 10, 12}) EXPECT_TRUE(Decode(data, min_code, 8, 3, 1).empty()) << min_code;
    EXPECT_TRUE(Decode(data, 2, 8, 0, 1).empty());
    EXPECT_TRUE(Decode(data, 2, 8, 3, 0).empty());
    // 65535 x 65535 at 8 bits: past the size limit, refused before allocating.
    EXPECT_EQ(C_Lzw::Decode(Stream_of(data), false, 2, 8, 65535, 65535)->Size(), 0);
}

TEST(Lzw, Broken_streams_keep_what_was_decoded) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> codes;  // min code size 2: clear 4, end 5
        std::vector<int> expected;               // 6 pixels
    };
    const Case cases[] = {
        {"end code before the picture is complete", {{4, 3}, {1, 3}, {2, 3}, {5, 3}}, {1, 2, 0, 0, 0, 0}},
        {"data ends without an end code", {{4, 3}, {3, 3}, {3, 3}}, {3, 3, 0, 0, 0, 0}},
        {"a code past the next free entry reads as that entry", {{4, 3}, {2, 3}, {7, 3}, {5, 4}}, {2, 2, 2, 0, 0, 0}},
        {"clear then end outputs one pixel and goes on", {{4, 3}, {5, 3}, {3, 3}, {5, 3}}, {1, 3, 0, 0, 0, 0}},
        {"no leading clear: the first code adds no entry", {{2, 3}, {1, 3}, {6, 3}, {5, 4}}, {2, 1, 2, 1, 0, 0}},
        {"a clear code restarts the table", {{4, 3}, {1, 3}, {2, 3}, {4, 3}, {3, 3}, {6, 3}, {5, 3}},
         {1, 2, 3, 3, 3, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(Sub_blocks(Lzw_pack(c.codes)), 2, 8, 6, 1), c.expected) << c.name;
}

TEST(Lzw, A_full_table_stays_at_12_bits_until_a_clear_code) {
    // 4096 - 6 entries at min code size 2, then a clear: the next code is 3 bits again.
    std::vector<std::pair<int, int>> codes = {{4, 3}, {0, 3}};
    int free = 6, width = 3;
    while (free < 4096) {
        codes.push_back({free % 4, width});
        ++free;
        if (free == (1 << width) && width < 12) ++width;
    }
    codes.push_back({1, 12});  // read at 12 bits, adds nothing
    const int64_t n = static_cast<int64_t>(codes.size()) - 1;  // pixels so far: one per code after the clear
    codes.push_back({4, 12});  // clear
    codes.push_back({2, 3});
    codes.push_back({5, 3});
    Ref<C_Memory_stream_contig> in = Stream_of(Sub_blocks(Lzw_pack(codes)));
    Ref<C_Memory_stream_contig> r = C_Lzw::Decode(in, false, 2, 8, 1, 8192);
    ASSERT_EQ(r->Size(), 8192);
    EXPECT_EQ(r->bytes.Get(n - 1), 1);
    EXPECT_EQ(r->bytes.Get(n), 2);
    EXPECT_EQ(r->bytes.Get(n + 1), 0);
}

TEST(Lzw, A_cycle_in_the_table_stops_the_decoding) {
    // Entry 6 = (prefix 7, 0) and entry 7 = (prefix 6, ...): a chain without end
    // once code 7 refers back to 6. Anything may come out, but it ends.
    const Bytes codes = Lzw_pack({{4, 3}, {7, 3}, {6, 3}, {7, 4}, {7, 4}, {7, 4}});
    const auto px = Decode(Sub_blocks(codes), 2, 8, 64, 64);
    EXPECT_EQ(px.size(), 64u * 64u);
}

TEST(Lzw, Every_cut_of_a_valid_stream_decodes_a_growing_prefix) {
    const auto px = Pattern(40 * 30, 16, 3);
    const Bytes data = Sub_blocks(Lzw_encode(px, 4), 60);
    const auto full = As_ints(px);
    size_t last = 0;
    for (size_t cut = 0; cut <= data.size(); ++cut) {
        const auto got = Decode(Bytes(data.begin(), data.begin() + static_cast<long>(cut)), 4, 4, 40, 30);
        ASSERT_EQ(got.size(), full.size()) << cut;
        const size_t same = static_cast<size_t>(std::mismatch(got.begin(), got.end(), full.begin()).first - got.begin());
        EXPECT_GE(same + 16, last) << cut;  // the last partial code may differ, earlier pixels never
        last = std::max(last, same);
    }
    EXPECT_EQ(last, full.size());
}

}  // namespace
