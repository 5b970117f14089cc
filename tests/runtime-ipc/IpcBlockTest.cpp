// The call block: marshalling limits and decoding of hostile blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/src/ipc/FunBlock.h"

using namespace funipc;

namespace {

std::vector<uint8_t> Le32(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

FunCallParams Call(int count) {
    FunCallParams p;
    std::memset(&p, 0, sizeof p);
    p.funcId = 7;
    p.argCount = count;
    return p;
}

}  // namespace

TEST(FunBlock, MarshalLimits) {
    uint8_t block[kFunBlockSize];
    FunCallParams none = Call(0);
    EXPECT_EQ(MarshalCall(none, block, sizeof block), kFunErrTooShort);

    // One empty argument is the smallest call: 12 bytes.
    FunCallParams empty = Call(1);
    EXPECT_EQ(MarshalCall(empty, block, sizeof block), 12);

    // Exactly the block size fits; one byte more does not, and nothing is
    // written past the block.
    std::vector<char> big(kFunBlockSize - 12);
    FunCallParams full = Call(1);
    full.args[0] = {static_cast<int32_t>(big.size()), big.data(), 0};
    EXPECT_EQ(MarshalCall(full, block, sizeof block), kFunBlockSize);
    big.push_back(0);
    full.args[0].length = static_cast<int32_t>(big.size());
    std::vector<uint8_t> guarded(kFunBlockSize + 64, 0xA5);
    EXPECT_EQ(MarshalCall(full, guarded.data(), kFunBlockSize), kFunErrNoMemory);
    for (size_t i = kFunBlockSize; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xA5);

    // Many arguments whose headers push the total over.
    std::vector<char> part(700);
    FunCallParams many = Call(9);
    for (int i = 0; i < 9; ++i) many.args[i] = {700, part.data(), 0};
    EXPECT_EQ(MarshalCall(many, block, sizeof block), kFunErrNoMemory);

    FunCallParams tooMany = Call(11);
    EXPECT_EQ(MarshalCall(tooMany, block, sizeof block), kFunErrNoMemory);
}

TEST(FunBlock, ArgumentsWithoutDataTravelEmpty) {
    uint8_t block[kFunBlockSize];
    char text[] = "abc";
    FunCallParams p = Call(3);
    p.args[0] = {3, text, 1};
    p.args[1] = {5, nullptr, 1};  // no data: length 0
    p.args[2] = {-4, text, 0};    // negative: length 0
    const int n = MarshalCall(p, block, sizeof block);
    ASSERT_EQ(n, 8 + 4 + 3 + 4 + 4);
    FunCallParams d;
    ASSERT_TRUE(DecodeCall(block, static_cast<size_t>(n), &d));
    EXPECT_EQ(d.funcId, 7u);
    ASSERT_EQ(d.argCount, 3);
    EXPECT_EQ(d.args[0].length, 3);
    EXPECT_EQ(std::memcmp(d.args[0].data, "abc", 3), 0);
    EXPECT_EQ(d.args[0].data, reinterpret_cast<char*>(block + 12));  // points into the block
    EXPECT_EQ(d.args[0].isOutput, 0);  // output flags do not travel
    EXPECT_EQ(d.args[1].length, 0);
    EXPECT_EQ(d.args[1].data, nullptr);
    EXPECT_EQ(d.args[2].length, 0);
}

TEST(FunBlock, HostileBlocksAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> pastEnd = Le32({1, 1, 10});
    pastEnd.resize(pastEnd.size() + 9);
    std::vector<uint8_t> huge = Le32({1, 1, 0xFFFFFFFFu, 0});
    std::vector<uint8_t> secondPastEnd = Le32({1, 2, 1});
    secondPastEnd.push_back('x');
    secondPastEnd.push_back(0x10);  // half a length
    const Case cases[] = {
        {"shorter than 9 bytes", Le32({1, 0})},
        {"count above ten", Le32({1, 11, 0})},
        {"count negative", Le32({1, 0x80000000u, 0})},
        {"length past the end", pastEnd},
        {"length of 4 GiB", huge},
        {"second header cut", secondPastEnd},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> copy = c.bytes;  // exact size, so ASan sees any over-read
        FunCallParams d;
        EXPECT_FALSE(DecodeCall(copy.data(), copy.size(), &d)) << c.what;
    }
}

TEST(FunBlock, CopyBackIsBoundedByTheCallersBuffer) {
    char mine[4] = {'a', 'b', 'c', 'd'};
    char untouched[3] = {'x', 'y', 'z'};
    char input[2] = {'i', 'j'};
    char theirs[64];
    std::memset(theirs, 'Q', sizeof theirs);

    FunCallParams caller = Call(4);
    caller.args[0] = {4, mine, 1};
    caller.args[1] = {2, input, 0};
    caller.args[2] = {3, untouched, 1};
    caller.args[3] = {3, untouched, 1};
    FunCallParams reply = Call(3);
    reply.args[0] = {64, theirs, 0};  // longer than the caller's buffer
    reply.args[1] = {2, theirs, 0};   // not an output: never copied
    reply.args[2] = {1, theirs, 0};   // shorter
    CopyBackOutputs(reply, &caller);
    EXPECT_EQ(caller.args[0].length, 4);
    EXPECT_EQ(std::memcmp(mine, "QQQQ", 4), 0);
    EXPECT_EQ(std::memcmp(input, "ij", 2), 0);
    EXPECT_EQ(caller.args[2].length, 1);
    EXPECT_EQ(untouched[0], 'Q');
    // An output the reply doesn't carry comes back empty.
    EXPECT_EQ(caller.args[3].length, 0);
}
