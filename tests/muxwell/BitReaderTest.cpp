// Bits and Exp-Golomb codes of the parameter set reader.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/muxwell/BitReader.h"

TEST(BitReader, ExpGolombCodesAndTheirEnds) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> codes;  // read in order; then one more read fails
    };
    const Case cases[] = {
        {{0x80}, {0}},                   // 1 | 0000000: seven zeros, no end bit
        {{0x40, 0x00}, {1}},             // 010
        {{0x7E}, {2, 0, 0, 0, 0}},       // 011 1 1 1 1 | 0
        {{0x24, 0x00}, {3, 0}},          // 00100 1 | 0000000000
        {{0x00, 0x01, 0xFF, 0xFE}, {0xFFFE}},  // 15 zeros, 1, 15 ones | 0
        {{0x00, 0x00, 0x00, 0x00, 0x80}, {}},  // 32 leading zeros: refused
        {{0x02}, {}},                          // 000000 1 0: the rest is missing
    };
    for (const Case& c : cases) {
        BitReader r(c.bytes.data(), c.bytes.size());
        for (uint32_t want : c.codes) {
            uint32_t got = 0xDEAD;
            ASSERT_TRUE(r.Ue(&got)) << int(c.bytes[0]);
            EXPECT_EQ(got, want) << int(c.bytes[0]);
        }
        uint32_t left = 0xDEAD;
        EXPECT_FALSE(r.Ue(&left)) << int(c.bytes[0]);
        EXPECT_EQ(left, 0xDEADu);
    }
}

TEST(BitReader, BitsStopAtTheEndWithoutMovingOut) {
    const uint8_t bytes[] = {0xA5, 0x0F};
    BitReader r(bytes, sizeof bytes);
    uint32_t v = 0;
    ASSERT_TRUE(r.Bits(4, &v));
    EXPECT_EQ(v, 0xAu);
    ASSERT_TRUE(r.Bits(8, &v));
    EXPECT_EQ(v, 0x50u);
    v = 7;
    EXPECT_FALSE(r.Bits(5, &v));
    EXPECT_EQ(v, 7u);
}
