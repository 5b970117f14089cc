// Pulling the decode times of a clip export's last units in front of where
// their range ends: what moves, where it goes, and tails that cannot fit.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/clip/DecodeTimeTail.h"

namespace {

TEST(PullDecodeTimes, EndsBeforeTheEndStillRisingAndNeverLater) {
    struct Case {
        const char* name;
        std::vector<int64_t> dts;
        int64_t floor, end;
        bool fits;
        std::vector<int64_t> want;
    } cases[] = {
        {"all before the end", {100, 133, 166}, 66, 200, true, {100, 133, 166}},
        // A reordered tail two pictures past the end: those from the first
        // that must move are spread up to it.
        {"tail past the end", {100, 133, 166, 200, 233, 267}, 66, 200, true, {100, 133, 166, 174, 183, 191}},
        {"every one moves", {300, 333}, 100, 200, true, {133, 166}},
        {"no room after the floor", {10, 11, 12}, 9, 12, false, {10, 11, 12}},
        {"nothing held", {}, 5, 10, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int64_t> dts = c.dts;
        EXPECT_EQ(PullDecodeTimes(&dts, c.floor, c.end), c.fits);
        EXPECT_EQ(dts, c.want);
        for (size_t i = 0; c.fits && i < dts.size(); ++i) {
            EXPECT_LT(dts[i], c.end);
            EXPECT_GT(dts[i], i ? dts[i - 1] : c.floor);
            EXPECT_LE(dts[i], c.dts[i]);
        }
    }
}

TEST(DecodeTimeTail, HoldsItsDepthAndPullsAfterTheLastUnitHandedOn) {
    CDecodeTimeTail tail;
    const uint8_t unit[3] = {1, 2, 3};
    for (size_t i = 0; i < CDecodeTimeTail::kDepth; ++i) EXPECT_FALSE(tail.Push(unit, 3, i == 0, 10 * int64_t(i), 0));
    EXPECT_TRUE(tail.Push(unit, 3, false, 10 * int64_t(CDecodeTimeTail::kDepth), 0));
    EXPECT_TRUE(tail.Front().key);
    EXPECT_EQ(tail.Front().data, std::vector<uint8_t>(unit, unit + 3));
    tail.Pop();
    EXPECT_EQ(tail.PassedDts(), 0);
    // The held units go in front of 200, after the one handed on at 0.
    ASSERT_TRUE(tail.EndBefore(200));
    int64_t last = tail.PassedDts();
    while (!tail.Empty()) {
        EXPECT_GT(tail.Front().dts, last);
        last = tail.Front().dts;
        tail.Pop();
    }
    EXPECT_LT(last, 200);
    // 32 units do not fit between 199 and 210.
    for (int i = 0; i < 32; ++i) tail.Push(unit, 3, false, 300 + i, 0);
    EXPECT_FALSE(tail.EndBefore(210));
    EXPECT_EQ(tail.Front().dts, 300);
}

}  // namespace
