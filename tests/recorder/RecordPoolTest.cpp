// The encoder threads' record pool: the warm record first, the limit on idle
// records, and a burst's records given back once the recent use is lower.

#include <gtest/gtest.h>

#include <vector>

#include "app/record/MediaRecords.h"
#include "app/record/RecordPool.h"

namespace {

int64_t g_nowMs = 0;
int64_t FakeNow() { return g_nowMs; }

using Pool = RecordPool<VideoFrameRecord, VideoRecordTraits>;

class RecordPoolTest : public ::testing::Test {
protected:
    void SetUp() override { g_nowMs = 1000; }
    // Lends n records at once and gives them back.
    void Burst(int n) {
        std::vector<VideoFrameRecord*> lent;
        for (int i = 0; i < n; ++i) lent.push_back(pool.Lend(kBytes));
        for (VideoFrameRecord* p : lent) pool.GiveBack(p, false, kMaxIdle);
    }
    // One record at a time for ms, a call every 33 ms as at 30 fps.
    void Steady(int64_t ms) {
        for (int64_t t = 0; t < ms; t += 33) {
            g_nowMs += 33;
            pool.GiveBack(pool.Lend(kBytes), false, kMaxIdle);
        }
    }
    static constexpr int kBytes = 4096;
    static constexpr int kMaxIdle = 30;
    Pool pool{&FakeNow};
};

}  // namespace

TEST_F(RecordPoolTest, TheRecordGivenBackLastIsLentFirstWithItsFieldsCleared) {
    VideoFrameRecord* a = pool.Lend(kBytes);
    VideoFrameRecord* b = pool.Lend(kBytes);
    b->iLen = 7;
    b->bKeyFrame = 1;
    pool.GiveBack(a, false, kMaxIdle);
    pool.GiveBack(b, false, kMaxIdle);
    VideoFrameRecord* again = pool.Lend(kBytes / 2);
    EXPECT_EQ(again, b);
    EXPECT_EQ(again->iLen, 0);
    EXPECT_EQ(again->bKeyFrame, 0);
    EXPECT_EQ(again->iBufSize, kBytes);
    // A larger request grows the record's buffer.
    VideoFrameRecord* grown = pool.Lend(kBytes * 2);
    EXPECT_EQ(grown, a);
    EXPECT_GE(grown->iBufSize, kBytes * 2);
    pool.GiveBack(again, true, kMaxIdle);  // freed, not kept
    pool.GiveBack(grown, false, kMaxIdle);
    EXPECT_EQ(pool.IdleCount(), 1);
    EXPECT_EQ(pool.Lend(-1), nullptr);
}

TEST_F(RecordPoolTest, IdleRecordsNeverPassTheLimit) {
    std::vector<VideoFrameRecord*> lent;
    for (int i = 0; i < 10; ++i) lent.push_back(pool.Lend(kBytes));
    for (VideoFrameRecord* p : lent) pool.GiveBack(p, false, 4);
    EXPECT_EQ(pool.IdleCount(), 4);
}

// 18 records in use at once (the 1080p30 peak), then one at a time: the
// burst's records stay while the recent use may need them again, and are
// freed once it has been lower for two windows.
TEST_F(RecordPoolTest, ABurstsRecordsAreFreedAfterTheBurst) {
    Burst(18);
    EXPECT_EQ(pool.IdleCount(), 18);
    Steady(Pool::kWindowMs / 2);
    EXPECT_EQ(pool.IdleCount(), 18);
    Steady(2 * Pool::kWindowMs + 100);
    EXPECT_EQ(pool.IdleCount(), 1 + Pool::kSpare);
    // A new burst is served again, then given back in turn.
    Burst(10);
    EXPECT_EQ(pool.IdleCount(), 10);
    Steady(3 * Pool::kWindowMs);
    EXPECT_EQ(pool.IdleCount(), 1 + Pool::kSpare);
}

// Without calls for a long time the level seen last stands for the window.
TEST_F(RecordPoolTest, AQuietSpellCountsAsTheLevelItHad) {
    Burst(12);
    g_nowMs += 60000;
    pool.GiveBack(pool.Lend(kBytes), false, kMaxIdle);
    EXPECT_EQ(pool.IdleCount(), 1 + Pool::kSpare);
}
