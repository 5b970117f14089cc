// Level meter, saturating mix, level-signal table and the block mix by sound
// mode, with the system-sound queue fed directly (no sound server).

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/record/PlaybackCaptureMgr.h"
#include "app/record/SoundMixer.h"

namespace {

// Checks the level meter, the saturating mix and the level-signal choice with constant blocks,
// whose mean and mixed value are known for every sample. The MixBlock tests then join these
// pieces: system sound is queued in a CAudioManager first, a microphone block is passed in, and
// the output, the reported system level and the number of blocks left in the queue are compared.
// Each test builds its own mixer and queue, so no state passes from one to the next.
constexpr int kBlock = 1920;
constexpr int kSamples = kBlock / 2;

// Length counts samples, not bytes; the default is one full 1920-byte block.
std::vector<short> Constant(short value, int samples = kSamples) {
    return std::vector<short>(samples, value);
}

// One 1920-byte mono block reaches the queue as two 10 ms stereo packets with
// equal channels.
void QueueSystemBlock(CAudioManager& mgr, short value) {
    std::vector<short> stereo(kSamples, value);  // 480 frames of 2 samples = 10 ms
    // Each packet averages down to 480 mono samples, 960 bytes, so one packet alone leaves only
    // half a block and queues nothing.
    for (int packet = 0; packet < 2; ++packet) {
        mgr.OnCaptureData(reinterpret_cast<const uint8_t*>(stereo.data()),
                          static_cast<int>(stereo.size() * 2));
    }
}

TEST(AudioLevel, ThresholdsOfEachLevel) {
    struct Case {
        short meanAbs;
        int level;
    };
    // The means sit on both sides of each step: 86 still gives 0 and 87 gives 1, up to 1090 for 9
    // and 1091 for 10.
    const Case cases[] = {
        {0, 0},    {86, 0},   {87, 1},   {174, 1},  {175, 2},  {263, 2},   {264, 3},
        {355, 3},  {356, 4},  {450, 4},  {451, 5},  {551, 5},  {552, 6},   {659, 6},
        {660, 7},  {778, 7},  {779, 8},  {915, 8},  {916, 9},  {1000, 9},  {1090, 9},
        {1091, 10}, {1100, 10}, {1500, 10}, {20000, 10}, {32767, 10},
    };
    for (const Case& c : cases) {
        std::vector<short> pos = Constant(c.meanAbs);
        EXPECT_EQ(GetAudioLevel(pos.data(), kBlock), c.level) << "mean " << c.meanAbs;
        // The largest mean is 32767, so its negative still fits a short; the sign must not change
        // the level.
        std::vector<short> neg = Constant(static_cast<short>(-c.meanAbs));
        EXPECT_EQ(GetAudioLevel(neg.data(), kBlock), c.level) << "mean -" << c.meanAbs;
    }
}

TEST(AudioLevel, FullScaleSquareWaveIsTenAndNullIsZero) {
    std::vector<short> square(kSamples);
    // Half-periods of 48 samples give ten positive and ten negative runs in 960 samples. The
    // signed sum is 0, so only a meter that takes absolute values reaches 10.
    for (int i = 0; i < kSamples; ++i) {
        square[i] = (i / 48) % 2 ? -32767 : 32767;
    }
    EXPECT_EQ(GetAudioLevel(square.data(), kBlock), 10);
    EXPECT_EQ(GetAudioLevel(nullptr, kBlock), 0);
    std::vector<short> silence = Constant(0);
    EXPECT_EQ(GetAudioLevel(silence.data(), kBlock), 0);
    // Zero length holds no samples to average and must give 0 even with a loud buffer.
    EXPECT_EQ(GetAudioLevel(square.data(), 0), 0);
}

TEST(AudioLevel, NeverDropsAsTheBlockGrowsLouder) {
    int previous = 0;
    // 32767 is 7 * 4681, so the steps end exactly on full scale.
    for (int mean = 0; mean <= 32767; mean += 7) {
        std::vector<short> block = Constant(static_cast<short>(mean));
        int level = GetAudioLevel(block.data(), kBlock);
        ASSERT_GE(level, previous) << "mean " << mean;
        ASSERT_LE(level, 10);
        previous = level;
    }
}

TEST(MixPcm16, SaturatesAtBothLimits) {
    struct Case {
        short dest, src, out;
    };
    // 16384 + 16383 is exactly 32767 and needs no clamp, while one more would be 32768 and is held
    // at 32767. The last two cases stay in range and must come out as plain sums.
    const Case cases[] = {
        {30000, 10000, 32767},   {-30000, -10000, -32768}, {32767, 1, 32767},
        {-32768, -1, -32768},    {16384, 16383, 32767},    {16384, 16384, 32767},
        {-16384, -16384, -32768}, {100, -50, 50},           {-32768, 32767, -1},
    };
    std::vector<short> dest, src;
    for (const Case& c : cases) {
        dest.push_back(c.dest);
        src.push_back(c.src);
    }
    const int bytes = static_cast<int>(dest.size() * 2);
    // The mix is done in place, and the returned pointer is the destination itself.
    EXPECT_EQ(MixPcm16(dest.data(), src.data(), bytes), dest.data());
    for (size_t i = 0; i < dest.size(); ++i) {
        EXPECT_EQ(dest[i], cases[i].out) << cases[i].dest << " + " << cases[i].src;
    }
}

TEST(MixPcm16, TouchesOnlyTheGivenLength) {
    std::vector<short> dest = Constant(1, 4);
    std::vector<short> src = Constant(5, 4);
    MixPcm16(dest.data(), src.data(), 4);  // two samples
    EXPECT_EQ(dest, (std::vector<short>{6, 6, 1, 1}));
}

TEST(LevelSignal, ByModeAndMicrophone) {
    struct Case {
        int mode;
        bool micOK;
        bool bEmit;
        int level, level2;
        bool voice;
    };
    // Inputs: iLevel 7, iLevel2 4, bHasVoice true.
    const Case cases[] = {
        {kSoundModeMic, true, true, 7, 0, true},
        {kSoundModeMic, false, false, 0, 0, false},
        {kSoundModeSystem, true, true, 0, 4, false},
        {kSoundModeSystem, false, true, 0, 4, false},
        {kSoundModeBoth, true, true, 7, 4, true},
        {kSoundModeBoth, false, true, 0, 4, true},
    };
    for (const Case& c : cases) {
        // Without a microphone, microphone mode emits nothing, while the combined mode still emits
        // with iLevel 0 and keeps the voice flag. The level fields are compared only when a signal
        // is emitted.
        AudioLevelSignal s = SelectAudioLevelSignal(c.mode, c.micOK, 7, 4, true);
        EXPECT_EQ(s.bEmit, c.bEmit) << "mode " << c.mode << " mic " << c.micOK;
        if (s.bEmit) {
            EXPECT_EQ(s.iLevel, c.level) << "mode " << c.mode << " mic " << c.micOK;
            EXPECT_EQ(s.iLevel2, c.level2) << "mode " << c.mode << " mic " << c.micOK;
            EXPECT_EQ(s.bHasVoice, c.voice) << "mode " << c.mode << " mic " << c.micOK;
        }
    }
}

struct MixCase {
    const char* name;
    int mode;
    bool recording;
    // True queues two system blocks before the mix, false leaves the queue empty.
    bool systemQueued;
    bool camera;
    short expected;  // every sample of the mix
    // Level of the system block: a mean of 2000 is above 1091 and gives 10, and no block gives 0.
    int level2;
};

class BlockMix : public ::testing::TestWithParam<MixCase> {};

// Microphone 1000, system sound 2000, camera 300.
TEST_P(BlockMix, ModeDecidesWhatIsMixed) {
    const MixCase& c = GetParam();
    CAudioManager loopback;
    // With two blocks queued, a remainder of 1 tells one block taken from none or both.
    if (c.systemQueued) {
        QueueSystemBlock(loopback, 2000);
        QueueSystemBlock(loopback, 2000);
    }
    CSoundMixer mixer;
    std::vector<short> mic = Constant(1000);
    std::vector<short> cam = Constant(300);
    // Starts at -1 so that an expected 0 proves the mixer wrote the value.
    int level2 = -1;
    short* out = mixer.MixBlock(reinterpret_cast<const uint8_t*>(mic.data()), kBlock, c.mode,
                                c.recording, &loopback, c.camera ? cam.data() : nullptr, &level2);
    ASSERT_EQ(out, mixer.Buffer());
    for (int i = 0; i < kSamples; ++i) {
        ASSERT_EQ(out[i], c.expected) << "sample " << i;
    }
    EXPECT_EQ(level2, c.level2);
    // One system block is consumed per microphone block in every mode.
    EXPECT_EQ(loopback.QueuedBlocks(), c.systemQueued ? 1u : 0u);
    // The microphone block itself is never changed.
    EXPECT_EQ(mic, Constant(1000));
}

// Microphone mode leaves the system sound out of the mix but still reports its level: 1000 + 300 =
// 1300 with level 10. System mode drops the microphone while recording, 2000 + 300 = 2300, but
// keeps it when idle, 1000 + 2000 = 3000. With both, all three add up to 3300.
INSTANTIATE_TEST_SUITE_P(
    Modes, BlockMix,
    ::testing::Values(
        MixCase{"MicRecording", kSoundModeMic, true, true, false, 1000, 10},
        MixCase{"MicWithCamera", kSoundModeMic, true, true, true, 1300, 10},
        MixCase{"SystemRecording", kSoundModeSystem, true, true, true, 2300, 10},
        MixCase{"SystemIdle", kSoundModeSystem, false, true, false, 3000, 10},
        MixCase{"SystemRecordingNoBlock", kSoundModeSystem, true, false, true, 300, 0},
        MixCase{"BothRecording", kSoundModeBoth, true, true, true, 3300, 10},
        MixCase{"BothNoBlock", kSoundModeBoth, true, false, false, 1000, 0}),
    [](const ::testing::TestParamInfo<MixCase>& info) { return std::string(info.param.name); });

TEST(BlockMixEdge, SumsSaturateInTheMix) {
    CAudioManager loopback;
    QueueSystemBlock(loopback, 30000);
    CSoundMixer mixer;
    std::vector<short> mic = Constant(10000);
    std::vector<short> cam = Constant(-5000);
    // Clamping only the final sum would give 35000, held at 32767, so 27767 pins the order of the
    // steps. A null level pointer is accepted.
    short* out = mixer.MixBlock(reinterpret_cast<const uint8_t*>(mic.data()), kBlock,
                                kSoundModeBoth, true, &loopback, cam.data(), nullptr);
    // 10000 + 30000 saturates to 32767 first, then the camera is added.
    EXPECT_EQ(out[0], 27767);
}

TEST(BlockMixEdge, OversizedOrMissingBlockIsRefusedWithoutTakingAnything) {
    CAudioManager loopback;
    QueueSystemBlock(loopback, 100);
    CSoundMixer mixer;
    // One sample more than the mix buffer holds, hence the length of kMixBufferBytes + 2 below.
    std::vector<short> big = Constant(1, CSoundMixer::kMixBufferBytes / 2 + 1);
    int level2 = -1;
    EXPECT_EQ(mixer.MixBlock(reinterpret_cast<const uint8_t*>(big.data()),
                             CSoundMixer::kMixBufferBytes + 2, kSoundModeBoth, true, &loopback,
                             nullptr, &level2),
              nullptr);
    EXPECT_EQ(mixer.MixBlock(nullptr, kBlock, kSoundModeBoth, true, &loopback, nullptr, &level2),
              nullptr);
    // The level no longer holds its starting -1 after the refusals; it reads as no system sound.
    EXPECT_EQ(level2, 0);
    EXPECT_EQ(loopback.QueuedBlocks(), 1u);
}

TEST(BlockMixEdge, ShortBlockMixesOnlyItsOwnLength) {
    CAudioManager loopback;
    QueueSystemBlock(loopback, 50);
    CSoundMixer mixer;
    // Fills the buffer with a known pattern, so a write past the block's end would show.
    std::memset(mixer.Buffer(), 0x7F, CSoundMixer::kMixBufferBytes);
    std::vector<short> mic = Constant(1, 100);
    // 200 bytes are 100 samples, so only indexes 0 to 99 become 1 + 50 = 51, although the system
    // block is longer.
    short* out = mixer.MixBlock(reinterpret_cast<const uint8_t*>(mic.data()), 200, kSoundModeBoth,
                                true, &loopback, nullptr, nullptr);
    EXPECT_EQ(out[0], 51);
    EXPECT_EQ(out[99], 51);
    EXPECT_EQ(out[100], 0x7F7F);  // beyond the block: untouched
}

}  // namespace
