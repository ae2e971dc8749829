#include <gtest/gtest.h>

#include "base/basic_types.h"

TEST(Basic_types, Bytes_cross_unchanged) {
    EXPECT_EQ(C_Basic_types::Int_to_byte(0x1FF), 0xFF);
    EXPECT_EQ(C_Basic_types::Int_to_byte(-1), 0xFF);
    EXPECT_EQ(C_Basic_types::Int_to_byte(int64_t{1} << 40 | 0x2C), 0x2C);
    // No encoding: 0xE9 stays one byte, 0 is a one-byte text too.
    for (uint8_t b : {0x00, 0x2C, 0x7F, 0xE9, 0xFF}) {
        const Str s = C_Basic_types::Char_from_byte(b);
        ASSERT_EQ(s.View().size(), 1u);
        EXPECT_EQ(static_cast<uint8_t>(s.View()[0]), b);
    }
}
