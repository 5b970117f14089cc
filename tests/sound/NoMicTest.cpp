// A machine without microphone, against the test PulseAudio: the silent tick
// paces the whole sound path, so the system sound is still taken and mixed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/record/AudioCapture.h"
#include "app/record/PlaybackCaptureMgr.h"
#include "app/record/SoundMixer.h"
#include "platform/pulse/PulseAudio.h"
#include "tests/sound/SoundTestUtil.h"
#include "tests/support/WaitUntil.h"

using namespace soundtest;

namespace {

// The real server with every source taken away: speakers only.
bool NoMicQuery(pulse::ServerDevices* out, std::string* error) {
    if (!pulse::QueryDevices(out, error)) {
        return false;
    }
    out->sources.clear();
    out->defaultSource.clear();
    return true;
}

// Stands in for the recording manager's block path in sound mode 2.
class MixingSink : public CAudioCaptureSink {
public:
    explicit MixingSink(CAudioManager* loopback) : m_loopback(loopback) {}

    int OnAudioData(uint8_t* pData, int iLen, bool, bool bHasVoice) override {
        int level2 = 0;
        short* mix = m_mixer.MixBlock(pData, iLen, kSoundModeBoth, true, m_loopback, nullptr, &level2);
        AudioLevelSignal sig = SelectAudioLevelSignal(kSoundModeBoth, m_micOK, GetAudioLevel(
            reinterpret_cast<const short*>(pData), iLen), level2, bHasVoice);
        std::lock_guard<std::mutex> lock(m_mu);
        ++m_blocks;
        if (iLen != 1920) {
            ++m_badLen;
        }
        for (int i = 0; i < iLen / 2; ++i) {
            m_micNonZero |= reinterpret_cast<const short*>(pData)[i] != 0;
            m_mixPeak = std::max(m_mixPeak, std::abs(static_cast<int>(mix[i])));
        }
        m_maxLevel = std::max(m_maxLevel, sig.iLevel);
        m_maxLevel2 = std::max(m_maxLevel2, sig.iLevel2);
        m_maxQueued = std::max(m_maxQueued, m_loopback->QueuedBlocks());
        return 0;
    }
    int OnAudioDeviceStatus(bool mic, bool speaker) override {
        m_micOK = mic;
        m_speakerOK = speaker;
        return 0;
    }
    int Blocks() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_blocks;
    }

    std::atomic<bool> m_micOK{true};
    std::atomic<bool> m_speakerOK{false};
    std::mutex m_mu;
    int m_blocks = 0;
    int m_badLen = 0;
    bool m_micNonZero = false;
    int m_mixPeak = 0;
    int m_maxLevel = 0;
    int m_maxLevel2 = 0;
    size_t m_maxQueued = 0;

private:
    CAudioManager* m_loopback;
    CSoundMixer m_mixer;
};

using testsupport::WaitUntil;

TEST(NoMicrophone, TenSecondsOfSilentBlocksCarryTheSystemSound) {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
    SetAudioDeviceQuery(&NoMicQuery);
    CAudioManager loopback;
    MixingSink sink(&loopback);
    CAudioCapture cap;
    ASSERT_EQ(cap.Init(&sink, 48000, 1), 1);
    EXPECT_EQ(cap.GetDefaultCapDevice(nullptr, nullptr), 0);
    cap.SetHasCapDevice(false);  // as the manager does without a microphone
    const auto beforeStart = Clock::now();
    ASSERT_EQ(cap.Start(), 1);   // the speaker works
    const auto afterStart = Clock::now();
    EXPECT_FALSE(sink.m_micOK);
    EXPECT_TRUE(sink.m_speakerOK);
    ASSERT_EQ(loopback.Start(), 1);

    // Ten seconds of real time, the system sound playing from the third.
    std::this_thread::sleep_until(afterStart + std::chrono::seconds(3));
    int quietPeak;
    {
        std::lock_guard<std::mutex> lock(sink.m_mu);
        quietPeak = sink.m_mixPeak;
        sink.m_mixPeak = 0;
    }
    SinkTone tone(Sine(700.0, 48000, 12000.0));
    tone.Start();
    EXPECT_TRUE(tone.Wait());
    std::this_thread::sleep_until(afterStart + std::chrono::seconds(10));
    // One 20 ms block per 20 ms since the tick began (within the start
    // call): never ahead of the wall clock, and a tick held up by a busy
    // machine makes up what it owes. The count is read before the clock, so
    // blocks delivered while this thread waits for a core count against a
    // later time, never an earlier one.
    const int blocks = sink.Blocks();
    const auto at = Clock::now();
    const auto ms = [](Clock::duration d) {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    EXPECT_LE(blocks, ms(at - beforeStart) / 20 + 1);
    const int owed = ms(at - afterStart) / 20 - 1;
    EXPECT_TRUE(WaitUntil([&] { return sink.Blocks() >= owed; }, 5000)) << sink.Blocks() << " of " << owed;
    cap.Stop();
    loopback.Stop();
    SetAudioDeviceQuery(nullptr);

    std::lock_guard<std::mutex> lock(sink.m_mu);
    EXPECT_EQ(sink.m_badLen, 0);
    EXPECT_FALSE(sink.m_micNonZero);
    EXPECT_EQ(sink.m_maxLevel, 0);     // no microphone level is reported
    EXPECT_GE(sink.m_maxLevel2, 9);    // the system sound is
    // The speaker device is the server's: a peak before the tone is another
    // client's sound, which the peak of the tone then carries too.
    EXPECT_EQ(quietPeak, 0) << "the speaker device plays sound that is not this test's";
    EXPECT_NEAR(sink.m_mixPeak, 12000, 400);
    // Taken at the tick's pace: the queue never fills.
    EXPECT_LT(sink.m_maxQueued, CAudioManager::kMaxQueuedBlocks);
    EXPECT_EQ(loopback.DroppedBlocks(), 0u);
}

}  // namespace
