// The network cameras' sound as the recording manager takes it from the
// camera sound source it is given: a fake source with a 1 kHz tone, the
// microphone a pipe source of this test's own fed with 440 Hz. The tone is in
// the recording while a source with sound is set, and not with none or with
// a source without sound; a source removed or replaced while a recording runs
// is no longer asked and is let go, also when that races the sound thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecMgrTestUtil.h"
#include "SoundCheck.h"
#include "app/record/NetCameraSoundSource.h"
#include "tests/support/MediaProbe.h"

using namespace recmgrtest;
using namespace soundcheck;

namespace {

constexpr double kCameraHz = 1000.0;
constexpr double kCameraAmplitude = 6000.0;
constexpr double kMicHz = 440.0;

// What the sources of one test did, kept by the test: a source may be gone
// before the test looks.
struct SourceLog {
    std::atomic<int> takes{0};
    std::atomic<int> clears{0};
    std::atomic<int> alive{0};
};

// A camera sound source: a continuous 1 kHz tone, or no sound at all.
class FakeSource : public INetCameraSoundSource {
public:
    FakeSource(SourceLog* log, bool withSound) : m_log(log), m_withSound(withSound) { ++m_log->alive; }
    ~FakeSource() override {
        m_canary = 0;
        --m_log->alive;
    }
    bool TakeSoundBlock(NetCameraSoundBlock* block) override {
        EXPECT_EQ(m_canary, kCanary);  // never asked once destroyed
        ++m_log->takes;
        if (!m_withSound) return false;
        for (int16_t& sample : *block) {
            sample = static_cast<int16_t>(std::lround(kCameraAmplitude * std::sin(2.0 * M_PI * kCameraHz * m_pos / 48000.0)));
            ++m_pos;
        }
        return true;
    }
    void ClearSound() override {
        EXPECT_EQ(m_canary, kCanary);
        ++m_log->clears;
    }

private:
    static constexpr uint32_t kCanary = 0x5a5a1234;
    SourceLog* const m_log;
    const bool m_withSound;
    volatile uint32_t m_canary = kCanary;
    int64_t m_pos = 0;  // sound thread only
};

constexpr char kOwnMic[] = "lumora_camsound_mic";
bool OwnMicQuery(pulse::ServerDevices* out, std::string* error) {
    if (!pulse::QueryDevices(out, error)) return false;
    out->defaultSource = kOwnMic;
    return true;
}

class CameraSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        m_dir = FreshTestDir("camsound_");
        const std::string fifo = m_dir + "/mic.fifo";
        m_module = Pactl(std::string("load-module module-pipe-source source_name=") + kOwnMic + " file=" + fifo +
                         " format=s16le rate=48000 channels=1");
        ASSERT_FALSE(m_module.empty());
        SetAudioDeviceQuery(&OwnMicQuery);
        m_tone = std::make_unique<soundtest::FifoTone>(kMicHz, 4000.0, 120000, fifo);
        ASSERT_TRUE(m_tone->Start());
        m_mgr = std::make_unique<TestMgr>();
        ASSERT_EQ(m_mgr->InitRecordMgr(), 1);
    }
    void TearDown() override {
        if (m_mgr && m_mgr->GetRecordState() != RECORD_STATE_STOPED) m_mgr->StopRecord();
        m_mgr.reset();
        m_tone.reset();
        if (!m_module.empty()) Pactl("unload-module " + m_module);
        SetAudioDeviceQuery(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool Start(const std::string& file) {
        return m_mgr->StartRecord(file.c_str(), 0, 0, 320, 240, 15, 300000, false) == 1;
    }
    double NowSec() const { return m_mgr->GetTotalRecTimeLen() / 1000.0; }

    std::unique_ptr<TestMgr> m_mgr;
    std::unique_ptr<soundtest::FifoTone> m_tone;
    std::string m_dir;
    std::string m_module;
};

}  // namespace

TEST_F(CameraSoundTest, TheToneIsRecordedOnlyFromASourceWithSound) {
    enum class Source { kNone, kSilent, kTone };
    const struct Case {
        const char* name;
        Source source;
    } cases[] = {{"no source", Source::kNone}, {"no camera sound", Source::kSilent}, {"camera sound", Source::kTone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceLog log;
        if (c.source != Source::kNone)
            m_mgr->SetNetCameraSoundSource(std::make_shared<FakeSource>(&log, c.source == Source::kTone));
        const std::string file = m_dir + "/" + std::to_string(static_cast<int>(c.source)) + ".mp4";
        ASSERT_TRUE(Start(file));
        Spin(1500);  // the first part's length
        ASSERT_EQ(m_mgr->PauseRecord(), 1);
        const int clearsAtPause = log.clears;
        const int takesAtPause = log.takes;
        ASSERT_EQ(m_mgr->ResumeRecord(), 1);
        Spin(1500);  // the second part's length
        ASSERT_EQ(m_mgr->StopRecord(), 1);
        const double recorded = NowSec();
        m_mgr->SetNetCameraSoundSource(nullptr);
        EXPECT_TRUE(WaitFor([&] { return log.alive == 0; }, 1000));  // let go

        if (c.source != Source::kNone) {
            // Asked once per block (50 a second), queues dropped at the pause and the stop.
            EXPECT_GT(takesAtPause, 50);
            EXPECT_GT(log.takes, takesAtPause + 50);
            EXPECT_EQ(clearsAtPause, 1);
            EXPECT_EQ(log.clears, 2);
        }
        EXPECT_EQ(testsupport::VideoFileFaults(file, 15), "");
        const std::vector<short> pcm = DecodeMono(file);
        ASSERT_GT(pcm.size(), 48000u * 2);
        EXPECT_GT(ToneCoverage(pcm, 0.5, recorded - 0.3, kMicHz, 2000.0), 0.9);
        if (c.source == Source::kTone) {
            EXPECT_GT(ToneCoverage(pcm, 0.5, recorded - 0.3, kCameraHz, 0.7 * kCameraAmplitude), 0.9);
        } else {
            EXPECT_LT(ToneAmplitude(pcm, 0.5, recorded - 0.3, kCameraHz), 100.0);
        }
    }
}

TEST_F(CameraSoundTest, ASourceRemovedDuringARecordingIsNoLongerAskedAndIsLetGo) {
    SourceLog log;
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>(&log, true);
    m_mgr->SetNetCameraSoundSource(source);
    const std::string file = m_dir + "/removed.mp4";
    ASSERT_TRUE(Start(file));
    Spin(1500);  // the part with the camera

    // Removing another source leaves this one in place.
    SourceLog otherLog;
    FakeSource other(&otherLog, true);
    m_mgr->RemoveNetCameraSoundSource(&other);
    int takes = log.takes;
    ASSERT_TRUE(WaitFor([&] { return log.takes > takes; }, 5000));

    // Removed from a thread that is neither the GUI nor the sound thread, and
    // the test's own reference dropped: the manager lets it go at once, or
    // after the block it is taking.
    const double removedAt = NowSec();
    std::thread([&] { m_mgr->RemoveNetCameraSoundSource(source.get()); }).join();
    source.reset();
    EXPECT_TRUE(WaitFor([&] { return log.alive == 0; }, 1000));
    takes = log.takes;
    Spin(1500);  // the part without
    EXPECT_EQ(log.takes, takes);
    ASSERT_EQ(m_mgr->StopRecord(), 1);
    EXPECT_EQ(log.clears, 0);  // the stop came after it went
    EXPECT_EQ(otherLog.takes, 0);
    const double recorded = NowSec();

    const std::vector<short> pcm = DecodeMono(file);
    ASSERT_GT(pcm.size(), 48000u * 2);
    EXPECT_GT(ToneCoverage(pcm, 0.5, removedAt - 0.2, kCameraHz, 0.7 * kCameraAmplitude), 0.9);
    EXPECT_LT(ToneAmplitude(pcm, removedAt + 0.3, recorded - 0.3, kCameraHz), 100.0);
    EXPECT_GT(ToneCoverage(pcm, 0.5, recorded - 0.3, kMicHz, 2000.0), 0.9);
}

// Sources set, replaced and removed from another thread as fast as it can
// while the sound thread takes blocks: each is destroyed when the manager
// drops it, and none is asked after that (the sanitizer builds see it).
TEST_F(CameraSoundTest, SourcesChangingUnderTheSoundThreadAreNeverUsedAfterTheyGo) {
    SourceLog log;
    ASSERT_TRUE(Start(m_dir + "/churn.mp4"));
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (int i = 0; !stop; ++i) {
            auto source = std::make_shared<FakeSource>(&log, i % 2 == 0);
            m_mgr->SetNetCameraSoundSource(source);  // replaces the one before
            if (i % 3 == 0) m_mgr->RemoveNetCameraSoundSource(source.get());
            source.reset();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    Spin(2000);  // the length of the churn
    stop = true;
    churn.join();
    EXPECT_GT(log.takes, 50);
    ASSERT_EQ(m_mgr->StopRecord(), 1);
    m_mgr->SetNetCameraSoundSource(nullptr);
    EXPECT_TRUE(WaitFor([&] { return log.alive == 0; }, 1000));
}
