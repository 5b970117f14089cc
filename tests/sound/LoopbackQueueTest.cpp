// The system-sound queue without a sound server: packet conversion to mono,
// cutting into blocks, the bound on the queue and the lifetime of the block a
// consumer holds.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/record/PlaybackCaptureMgr.h"

namespace {

constexpr int kBlock = CAudioManager::kBlockBytes;
constexpr int kMonoSamples = kBlock / 2;

void Feed(CAudioManager& mgr, const std::vector<short>& stereo) {
    mgr.OnCaptureData(reinterpret_cast<const uint8_t*>(stereo.data()),
                      static_cast<int>(stereo.size() * 2));
}

// A 10 ms stereo packet (480 frames) whose every frame is (value, value).
std::vector<short> Packet10ms(short value) { return std::vector<short>(960, value); }

// Queues one whole block of the given value.
void FeedBlock(CAudioManager& mgr, short value) {
    Feed(mgr, Packet10ms(value));
    Feed(mgr, Packet10ms(value));
}

TEST(LoopbackQueue, StereoFramesBecomeTruncatedMeans) {
    struct Case {
        short left, right, mono;
    };
    const Case cases[] = {
        {32767, 32767, 32767}, {-3, 0, -1},   {3, 0, 1},         {1, -2, 0},
        {-32768, -32768, -32768}, {-32768, 32767, 0}, {100, 201, 150}, {-100, -201, -150},
    };
    // Fill exactly one block: 960 frames, the cases repeated.
    std::vector<short> stereo;
    for (int i = 0; i < kMonoSamples; ++i) {
        const Case& c = cases[i % (sizeof cases / sizeof cases[0])];
        stereo.push_back(c.left);
        stereo.push_back(c.right);
    }
    CAudioManager mgr;
    Feed(mgr, stereo);
    ASSERT_TRUE(mgr.HasBlock());
    const short* block = mgr.FrontBlock();
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < kMonoSamples; ++i) {
        const Case& c = cases[i % (sizeof cases / sizeof cases[0])];
        ASSERT_EQ(block[i], c.mono) << c.left << " / " << c.right;
    }
}

TEST(LoopbackQueue, TenMillisecondPacketsGiveABlockEverySecondPacket) {
    CAudioManager mgr;
    for (int packet = 1; packet <= 8; ++packet) {
        Feed(mgr, Packet10ms(static_cast<short>(packet)));
        EXPECT_EQ(mgr.QueuedBlocks(), static_cast<size_t>(packet / 2)) << "packet " << packet;
    }
    // The first block holds packets 1 and 2, in order.
    const short* first = mgr.FrontBlock();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ(first[479], 1);
    EXPECT_EQ(first[480], 2);
    EXPECT_EQ(first[959], 2);
    mgr.PopBlock();
    EXPECT_EQ(mgr.FrontBlock()[0], 3);
}

TEST(LoopbackQueue, LargePacketsNeverOverrunTheBufferAndKeepEverySample) {
    CAudioManager mgr;
    // 250 ms in one packet (more than the 200 ms accumulation buffer holds),
    // ending in a part block.
    std::vector<short> big(12000 * 2);
    for (size_t f = 0; f < big.size() / 2; ++f) {
        big[2 * f] = big[2 * f + 1] = static_cast<short>(f % 1000);
    }
    Feed(mgr, big);
    EXPECT_EQ(mgr.QueuedBlocks(), 12u);  // 12000 samples: 12 blocks + 480 left over
    Feed(mgr, Packet10ms(-5));            // completes the 13th block
    ASSERT_EQ(mgr.QueuedBlocks(), 13u);
    for (int b = 0; b < 12; ++b) {
        const short* block = mgr.FrontBlock();
        for (int i = 0; i < kMonoSamples; ++i) {
            ASSERT_EQ(block[i], (b * kMonoSamples + i) % 1000) << "block " << b << " sample " << i;
        }
        mgr.PopBlock();
    }
    const short* last = mgr.FrontBlock();
    EXPECT_EQ(last[479], (12 * kMonoSamples + 479) % 1000);
    EXPECT_EQ(last[480], -5);
}

TEST(LoopbackQueue, FullQueueDropsTheOldestAndCountsThem) {
    CAudioManager mgr;
    const int total = static_cast<int>(CAudioManager::kMaxQueuedBlocks) + 10;
    for (int i = 0; i < total; ++i) {
        FeedBlock(mgr, static_cast<short>(i));
    }
    EXPECT_EQ(mgr.QueuedBlocks(), CAudioManager::kMaxQueuedBlocks);
    EXPECT_EQ(mgr.DroppedBlocks(), 10u);
    EXPECT_EQ(mgr.FrontBlock()[0], 10);  // blocks 0..9 went first
}

TEST(LoopbackQueue, HeldBlockSurvivesOverflowAndNoUnseenBlockIsSkipped) {
    CAudioManager mgr;
    FeedBlock(mgr, 7);
    const short* held = mgr.FrontBlock();
    ASSERT_NE(held, nullptr);
    // The producer runs on while the consumer holds the first block.
    for (int i = 0; i < static_cast<int>(CAudioManager::kMaxQueuedBlocks) + 5; ++i) {
        FeedBlock(mgr, static_cast<short>(100 + i));
    }
    for (int i = 0; i < kMonoSamples; ++i) {
        ASSERT_EQ(held[i], 7);  // still readable and unchanged (ASan checks the memory)
    }
    mgr.PopBlock();
    // The held block was already out of the queue: the oldest queued one stays.
    EXPECT_EQ(mgr.QueuedBlocks(), CAudioManager::kMaxQueuedBlocks);
    EXPECT_EQ(mgr.FrontBlock()[0], 100 + 5);
}

TEST(LoopbackQueue, StopEmptiesTheQueueButNotTheHeldBlock) {
    CAudioManager mgr;
    FeedBlock(mgr, 9);
    FeedBlock(mgr, 10);
    const short* held = mgr.FrontBlock();
    EXPECT_EQ(mgr.Stop(), 1);
    EXPECT_FALSE(mgr.HasBlock());
    EXPECT_EQ(held[0], 9);
    mgr.PopBlock();
    EXPECT_EQ(mgr.FrontBlock(), nullptr);
    mgr.PopBlock();  // empty: nothing happens
    EXPECT_FALSE(mgr.HasBlock());
}

// One consumer step: the block given out now (its first sample), -1 when
// none.
int TakeOne(CAudioManager& mgr) {
    if (!mgr.HasBlock()) return -1;
    const int v = mgr.FrontBlock()[0];
    mgr.PopBlock();
    return v;
}

TEST(LoopbackQueue, ALateBurstIsLeftOutDownToTheReserveWithinAWindow) {
    // The first second of system sound comes at once, late: without the trim
    // every later block would be mixed a second behind its time.
    CAudioManager mgr;
    short next = 0;
    for (int i = 0; i < 50; ++i) FeedBlock(mgr, next++);
    std::vector<int> given;
    for (int step = 0; step < 2 * CAudioManager::kLagWindowBlocks; ++step) {
        FeedBlock(mgr, next++);  // in step with the consumer from now on
        given.push_back(TakeOne(mgr));
    }
    EXPECT_LE(mgr.QueuedBlocks(), CAudioManager::kReserveBlocks);
    EXPECT_GE(mgr.DroppedBlocks(), 40u);
    // In order, never a block twice, the newest given out last.
    for (size_t i = 1; i < given.size(); ++i) ASSERT_GT(given[i], given[i - 1]) << i;
    EXPECT_GE(given.back(), next - 1 - static_cast<int>(CAudioManager::kReserveBlocks));
}

TEST(LoopbackQueue, BurstsThatComeAndGoLoseNothing) {
    // Both sides come in bursts around the reserve: the system sound in
    // threes, the consumer in twos and ones, a burst of eight now and then.
    CAudioManager mgr;
    short next = 0;
    for (size_t i = 0; i < CAudioManager::kReserveBlocks; ++i) FeedBlock(mgr, next++);
    int expected = 0;
    for (int round = 0; round < 600; ++round) {
        if (round % 2 == 0) {
            for (int i = 0; i < 3; ++i) FeedBlock(mgr, next++);
        }
        if (round % 100 == 50) {
            for (int i = 0; i < 8; ++i) FeedBlock(mgr, next++);
            for (int i = 0; i < 8; ++i) ASSERT_EQ(TakeOne(mgr), expected++);
        }
        if (round % 2 == 0) {
            for (int i = 0; i < 2; ++i) ASSERT_EQ(TakeOne(mgr), expected++) << round;
        } else {
            ASSERT_EQ(TakeOne(mgr), expected++) << round;
        }
    }
    EXPECT_EQ(mgr.DroppedBlocks(), 0u);
}

TEST(LoopbackQueue, MonoFormatIsCopiedAndOtherLayoutsAreAveraged) {
    struct Case {
        uint16_t channels;
        std::vector<short> frame;
        short mono;
    };
    const Case cases[] = {
        {1, {-7}, -7},
        {2, {10, 21}, 15},
        {4, {4, 4, 4, -3}, 2},  // 9 / 4 truncated
    };
    for (const Case& c : cases) {
        CAudioManager mgr;
        WaveFormatEx fmt{};
        fmt.wFormatTag = kWaveFormatPcm;
        fmt.nChannels = c.channels;
        fmt.nSamplesPerSec = 48000;
        fmt.wBitsPerSample = 16;
        fmt.nBlockAlign = static_cast<uint16_t>(2 * c.channels);
        fmt.nAvgBytesPerSec = fmt.nBlockAlign * 48000u;
        mgr.OnCaptureFormat(&fmt);
        std::vector<short> packet;
        for (int f = 0; f < kMonoSamples; ++f) {
            packet.insert(packet.end(), c.frame.begin(), c.frame.end());
        }
        Feed(mgr, packet);
        ASSERT_EQ(mgr.QueuedBlocks(), 1u) << c.channels << " channels";
        EXPECT_EQ(mgr.FrontBlock()[kMonoSamples - 1], c.mono) << c.channels << " channels";
    }
}

}  // namespace
