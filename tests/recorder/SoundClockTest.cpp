// Placement of sound blocks on the track: arrival stamps against the samples
// already placed, at 48000 Hz with the AAC encoder's 1024 priming samples.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/record/SoundTrackClock.h"

namespace {

constexpr uint32_t kOrigin = 36000000;
constexpr int kRate = 48000;
constexpr uint32_t kPriming = 1024;
constexpr uint32_t kBlock = 960;  // 20 ms

struct Result {
    uint64_t silence = 0;
    uint64_t skipped = 0;
};

// Blocks of 20 ms whose arrival is delayed by delays[i] ms (a negative
// capture gap is not possible; a gap is a jump of the capture time).
Result Feed(CSoundTrackClock& clock, uint32_t firstCapture, int blocks, int delayMs, int everyMs = 20,
            int burstEvery = 0) {
    Result r;
    for (int i = 0; i < blocks; ++i) {
        uint32_t capturedEnd = firstCapture + static_cast<uint32_t>((i + 1) * everyMs);
        uint32_t arrival = capturedEnd + static_cast<uint32_t>(delayMs);
        // Bursts after the first second: every burstEvery blocks arrive
        // together with the last one, and stamps jitter by up to 30 ms.
        if (burstEvery > 0 && i >= 50) {
            arrival = firstCapture + static_cast<uint32_t>(((i / burstEvery) + 1) * burstEvery * everyMs);
            arrival += static_cast<uint32_t>((i * 7919) % 31);
        }
        const CSoundTrackClock::Placement p = clock.Place(arrival, kBlock);
        r.silence += p.silence;
        r.skipped += p.skip;
    }
    return r;
}

}  // namespace

TEST(SoundTrackClock, FirstBlockIsPlacedByItsStamp) {
    struct Case {
        const char* name;
        uint32_t firstCapture;  // ms after the origin when the first block begins
        uint64_t silence, skipped;
    } cases[] = {
        // The microphone opened 300 ms after the key: 300 ms of silence, less
        // the encoder's priming.
        {"late start", 300, 300 * 48 - kPriming, 0},
        // Sound from the key on: the priming samples are made up by leaving
        // out as many at the start (within the first block; the rest lies
        // inside the tolerance).
        {"start at the key", 0, 0, kBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSoundTrackClock clock;
        clock.Open(kOrigin, kRate, kPriming);
        const Result r = Feed(clock, kOrigin + c.firstCapture, 50, 0);
        EXPECT_EQ(r.silence, c.silence);
        EXPECT_EQ(r.skipped, c.skipped);
        // The next sample plays at the capture time of the next block.
        EXPECT_NEAR(clock.PositionMs(), c.firstCapture + 50 * 20, 2);
    }
}

TEST(SoundTrackClock, JitterAndBurstsChangeNothingButGapsAndDriftAreMadeUp) {
    {
        // Blocks that arrive late and then together, and jitter: nothing is
        // added or cut.
        CSoundTrackClock clock;
        clock.Open(kOrigin, kRate, 0);
        const Result r = Feed(clock, kOrigin, 3000, 0, 20, 25);  // 500 ms bursts
        EXPECT_EQ(r.silence, 0u);
        EXPECT_EQ(r.skipped, 0u);
    }
    {
        // A device gone for 2 s: its gap becomes silence within one window.
        CSoundTrackClock clock;
        clock.Open(kOrigin, kRate, 0);
        Feed(clock, kOrigin, 200, 5);
        const Result r = Feed(clock, kOrigin + 200 * 20 + 2000, 300, 5);
        EXPECT_NEAR(static_cast<double>(r.silence), 2000.0 * 48, 48.0 * 5);
        EXPECT_EQ(r.skipped, 0u);
        EXPECT_NEAR(clock.PositionMs(), 200 * 20 + 2000 + 300 * 20, 10);
    }
    {
        // A device 0.1 % fast, ten minutes: the track never runs more than the
        // tolerance ahead of the clock, and loses no more than the excess.
        CSoundTrackClock clock;
        clock.Open(kOrigin, kRate, 0);
        uint64_t skipped = 0;
        double worst = 0;
        for (int i = 0; i < 30000; ++i) {
            const uint32_t arrival = kOrigin + static_cast<uint32_t>((i + 1) * 20 / 1.001);
            skipped += clock.Place(arrival, kBlock).skip;
            worst = std::max(worst, static_cast<double>(clock.PositionMs()) - (arrival - kOrigin));
        }
        EXPECT_LE(worst, CSoundTrackClock::kToleranceMs + 20.0);
        EXPECT_NEAR(static_cast<double>(skipped), 30000 * 960 * 0.001, 48.0 * 50);
    }
}

TEST(SoundTrackClock, ABurstOfHeldBackSoundIsLeftOut) {
    // After a resume the device hands over 500 ms it held, at once: the first
    // block is placed by its stamp, the rest of the burst is left out.
    CSoundTrackClock clock;
    clock.Open(kOrigin, kRate, 0);
    Feed(clock, kOrigin, 100, 0);
    clock.Restart();
    uint64_t skipped = 0;
    for (int i = 0; i < 25; ++i) skipped += clock.Place(kOrigin + 5000, kBlock).skip;
    EXPECT_NEAR(static_cast<double>(skipped), 24.0 * kBlock, 48.0 * CSoundTrackClock::kToleranceMs);
    EXPECT_LE(clock.PositionMs(), 5000u + CSoundTrackClock::kToleranceMs);
}

TEST(SoundTrackClock, EndIsPaddedAndRestartPlacesAnew) {
    CSoundTrackClock clock;
    clock.Open(kOrigin, kRate, kPriming);
    Feed(clock, kOrigin, 100, 0);  // 2 s
    // Stop 130 ms after the last block arrived (the first block kept 64
    // priming samples within the tolerance).
    EXPECT_NEAR(clock.PadTo(kOrigin + 2130), 130.0 * 48, 64);
    EXPECT_EQ(clock.PositionMs(), 2130u);
    EXPECT_EQ(clock.PadTo(kOrigin + 2000), 0u);
    // After a pause at 2130 the first block comes 250 ms later on the clock.
    clock.Restart();
    const CSoundTrackClock::Placement p = clock.Place(kOrigin + 2130 + 250 + 20, kBlock);
    EXPECT_EQ(p.silence, 250u * 48);
    EXPECT_EQ(p.skip, 0u);
}
