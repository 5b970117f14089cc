// The sound of a recording runs on as it was captured: steady tones through
// the test PulseAudio (the pipe source as the microphone, a player on the
// speaker device for the system sound), recorded at 30 frames a second on the
// test Xvfb screen with the real encoders, decoded from the file and followed
// by phase and amplitude for a jump or a hole.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "RecMgrTestUtil.h"
#include "SoundCheck.h"
#include "app/core/SoundModeLink.h"
#include "app/record/SoundMixer.h"
#include "tests/support/MediaProbe.h"

using namespace recmgrtest;

namespace {

int SoundModeBoth() { return kSoundModeBoth; }

class SoundContinuityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UseTestServices());
        SetSoundModeReader(&SoundModeBoth);
        m_dir = FreshTestDir();
    }
    void TearDown() override {
        if (m_mgr && m_mgr->GetRecordState() != RECORD_STATE_STOPED) m_mgr->StopRecord();
        m_mgr.reset();
        SetSoundModeReader(nullptr);
        SetAudioDeviceQuery(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<TestMgr> m_mgr;
    std::string m_dir;
};

struct Tone {
    const char* source;
    double freq;
    double fromSec;  // checked from here on
};

// Listens to the speaker device with a short latency, as a desktop's players
// keep it: an idle null sink renders two seconds at a time, and a monitor
// stream opened then gets its first sound only at the end of that stretch.
class ShortLatencyListener {
public:
    bool Start() {
        pulse::StreamParams params;
        params.device = "test_sink.monitor";
        params.channels = 2;
        params.blockBytes = 3840;
        params.streamName = "test listener";
        std::string error;
        m_stream = pulse::Stream::OpenRecord(
            params, [this](uint8_t*, size_t) { ++m_blocks; }, nullptr, &error);
        return m_stream != nullptr;
    }
    // True once the sink delivers at the short latency.
    bool Steady() const { return m_blocks.load() > 10; }

private:
    std::atomic<int> m_blocks{0};
    std::unique_ptr<pulse::Stream> m_stream;
};

TEST_F(SoundContinuityTest, MicrophoneAndSystemSoundRunOnWithoutAJumpOrAHole) {
    const Tone tones[] = {
        {"microphone", 440.0, 1.0},
        {"microphone", 1013.0, 1.0},
        {"system sound", 700.0, 1.0},
    };
    ShortLatencyListener listener;
    ASSERT_TRUE(listener.Start());
    ASSERT_TRUE(WaitFor([&] { return listener.Steady(); }, 10000));
    soundtest::FifoTone mic(tones[0].freq, 5000.0, 120000);
    mic.AddTone(tones[1].freq);
    ASSERT_TRUE(mic.Start());
    // Made inside the sound server as the speaker device plays, so no player
    // of the test's can fall behind and leave holes of its own.
    const std::string sine = soundcheck::Pactl("load-module module-sine sink=test_sink frequency=700");
    ASSERT_FALSE(sine.empty());
    struct Unload {
        std::string module;
        ~Unload() { soundcheck::Pactl("unload-module " + module); }
    } unload{sine};
    m_mgr = std::make_unique<TestMgr>();
    ASSERT_EQ(m_mgr->InitRecordMgr(), 1);
    m_mgr->SetVideoPath(QString::fromStdString(m_dir));
    m_mgr->SetRecordFileName("steady");

    // Two recordings: a hole is a matter of a moment's timing.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("recording " + std::to_string(round + 1));
        const std::string file = m_dir + "/steady" + std::to_string(round) + ".mp4";
        ASSERT_EQ(m_mgr->StartRecord(file.c_str(), 0, 0, 640, 480, 30, 1000000, false), 1);
        Spin(12000);  // the length of the recording
        ASSERT_EQ(m_mgr->StopRecord(), 1);
        const double seconds = m_mgr->GetTotalRecTimeLen() / 1000.0;
        EXPECT_EQ(testsupport::VideoFileFaults(file, 30), "");

        const std::vector<short> sound = soundcheck::DecodeMono(file);
        ASSERT_GT(sound.size(), static_cast<size_t>(48000 * 11));
        EXPECT_NEAR(sound.size() / 48000.0, seconds, 0.35);
        for (const Tone& t : tones) {
            for (const auto& b : soundcheck::ToneBreaks(sound, t.fromSec, seconds - 0.5, t.freq))
                ADD_FAILURE() << t.source << " " << t.freq << " Hz breaks at " << b.atSec << " s: phase moved "
                              << b.shiftRad << " rad, amplitude " << b.amplitude;
        }
    }
}

}  // namespace
