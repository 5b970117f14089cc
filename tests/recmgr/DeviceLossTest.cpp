// Sound devices coming and going during a recording, on the test PulseAudio
// and Xvfb with the real encoders, read back from the written MP4: the system
// sound follows a new default speaker device, and a microphone that goes away
// leaves silence in the file until it returns. The device notices reach the
// manager through the GUI thread's Qt event loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "RecMgrTestUtil.h"
#include "RecTestUtil.h"
#include "SoundCheck.h"
#include "TestMedia.h"
#include "app/core/SoundModeLink.h"
#include "app/record/SoundMixer.h"
#include "tests/support/MediaProbe.h"

using namespace recmgrtest;
using namespace soundcheck;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 15;
constexpr int kBitrate = 500000;
constexpr char kUnplugMic[] = "lumora_unplug_mic";

int g_soundMode = kSoundModeMic;
int SoundMode() { return g_soundMode; }

// The real server's lists with the test's own pipe source as the only
// microphone (when it is loaded), as on a machine with one microphone.
bool OneMicQuery(pulse::ServerDevices* out, std::string* error) {
    if (!pulse::QueryDevices(out, error)) return false;
    std::vector<pulse::DeviceInfo> kept;
    for (const pulse::DeviceInfo& d : out->sources)
        if (d.isMonitor || d.name == kUnplugMic) kept.push_back(d);
    out->sources = kept;
    bool present = false;
    for (const pulse::DeviceInfo& d : kept) present |= d.name == kUnplugMic;
    out->defaultSource = present ? kUnplugMic : "";
    return true;
}

// A microphone the server lists but that does not open, and no speaker
// device: neither the microphone nor the system sound can be captured.
bool GhostMicQuery(pulse::ServerDevices* out, std::string* error) {
    if (!pulse::QueryDevices(out, error)) return false;
    pulse::DeviceInfo ghost;
    ghost.name = "lumora_ghost_mic";
    ghost.description = "Ghost";
    out->sources = {ghost};
    out->defaultSource = ghost.name;
    out->sinks.clear();
    out->defaultSink.clear();
    return true;
}

class DeviceLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        m_dir = FreshTestDir();
        SetSoundModeReader(&SoundMode);
    }
    void TearDown() override {
        m_tone.reset();
        if (m_mgr && m_mgr->GetRecordState() != RECORD_STATE_STOPED) m_mgr->StopRecord();
        m_mgr.reset();  // its last reports still reach the log
        m_status.reset();
        for (const std::string& module : m_modules) Pactl("unload-module " + module);
        Pactl("set-default-sink test_sink");
        SetAudioDeviceQuery(nullptr);
        SetSoundModeReader(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void MakeManager() {
        m_mgr = std::make_unique<TestMgr>();
        ASSERT_EQ(m_mgr->InitRecordMgr(), 1);
        m_status = std::make_unique<StatusLog>(m_mgr.get());
        // As the main window answers a device notice.
        CMp4RecordMgr* mgr = m_mgr.get();
        QObject::connect(mgr, &CMp4RecordMgr::AVDeviceChanged, &m_gui, [mgr] { mgr->OnAVDeviceChanged(); });
    }

    std::string LoadModule(const std::string& args) {
        const std::string id = Pactl("load-module " + args);
        if (!id.empty()) m_modules.push_back(id);
        return id;
    }
    void UnloadModule(const std::string& id) {
        Pactl("unload-module " + id);
        m_modules.erase(std::remove(m_modules.begin(), m_modules.end(), id), m_modules.end());
    }
    std::string LoadUnplugMic() {
        return LoadModule(std::string("module-pipe-source source_name=") + kUnplugMic + " file=" + m_dir +
                          "/unplug.fifo format=s16le rate=48000 channels=1");
    }

    bool Start(const std::string& file) {
        return m_mgr->StartRecord(file.c_str(), 100, 80, kWidth, kHeight, kFps, kBitrate, false) == 1;
    }
    double NowSec() const { return m_mgr->GetTotalRecTimeLen() / 1000.0; }

    QObject m_gui;  // context of the window's answer: the GUI thread
    std::unique_ptr<TestMgr> m_mgr;
    std::unique_ptr<StatusLog> m_status;
    std::unique_ptr<soundtest::FifoTone> m_tone;
    std::vector<std::string> m_modules;
    std::string m_dir;
};

// The audio track runs without a hole in 1024-sample frames and spans the
// recording's time.
void ExpectNoGap(const std::string& file, double recordedSec) {
    const auto audio = rectest::ProbePackets(file, "a");
    ASSERT_GT(audio.size(), 100u);
    for (size_t i = 1; i < audio.size(); ++i)
        ASSERT_NEAR(audio[i].pts - audio[i - 1].pts, 1024.0 / 48000.0, 1e-6) << "frame " << i;
    const double span = audio.back().pts + audio.back().duration - audio.front().pts;
    EXPECT_NEAR(span, recordedSec, 0.35);
    EXPECT_NEAR(muxtest::ProbeFormatDuration(file), recordedSec, 0.35);
    EXPECT_EQ(testsupport::VideoFileFaults(file, kFps), "");
}

TEST_F(DeviceLossTest, SystemSoundFollowsANewDefaultSpeakerAndBack) {
    g_soundMode = kSoundModeSystem;
    SetAudioDeviceQuery(&PipeMicQuery);
    m_tone = std::make_unique<soundtest::FifoTone>(440.0, 8000.0, 60000);
    ASSERT_TRUE(m_tone->Start());
    const std::string phones = LoadModule(
        "module-null-sink sink_name=lumora_phones rate=48000 channels=2 sink_properties=device.description=Phones");
    ASSERT_FALSE(phones.empty());
    MakeManager();
    const std::string file = m_dir + "/phones.mp4";
    ASSERT_TRUE(Start(file));

    // A tone in each speaker device all along: 600 Hz in the one of the
    // start, 1000 Hz in the headphones.
    PlayTone speakerTone("test_sink", 600.0);
    PlayTone phonesTone("lumora_phones", 1000.0);
    ASSERT_TRUE(speakerTone.Start());
    ASSERT_TRUE(phonesTone.Start());
    // A new playback stream is heard on its sink's monitor only once the
    // server has pre-buffered it (up to ~2 s here): the opening's length.
    Spin(3500);

    // Headphones plugged in: they become the default speaker device.
    const double plugAt = NowSec();
    Pactl("set-default-sink lumora_phones");
    Spin(3000);  // the length of the headphones' part
    // Pulled out again: back to the old one.
    const double unplugAt = NowSec();
    Pactl("set-default-sink test_sink");
    Spin(3000);  // the length of the last part
    ASSERT_EQ(m_mgr->StopRecord(), 1);
    // Nothing reads the shared pipe source now: what is written stays queued
    // in the fifo for the next test.
    m_tone.reset();
    const double recorded = m_mgr->GetTotalRecTimeLen() / 1000.0;
    speakerTone.Stop();
    phonesTone.Stop();

    const std::vector<short> pcm = DecodeMono(file);
    ASSERT_GT(pcm.size(), 48000u * 7);
    // In system-sound mode the microphone is not heard.
    EXPECT_LT(ToneAmplitude(pcm, 0.5, recorded - 0.5, 440.0), 100.0);
    // Before the switch: the old speaker only.
    EXPECT_GT(ToneCoverage(pcm, plugAt - 1.0, plugAt, 600.0, 4000.0), 0.7);
    EXPECT_LT(ToneAmplitude(pcm, 0.0, plugAt, 1000.0), 200.0);
    // The headphones are heard within one second of the switch, and only they.
    const double heardAt = ToneOnset(pcm, plugAt, 1000.0, 4000.0);
    ASSERT_GE(heardAt, 0.0);
    EXPECT_LT(heardAt - plugAt, 1.0);
    EXPECT_GT(ToneCoverage(pcm, plugAt + 1.0, unplugAt, 1000.0, 4000.0), 0.7);
    EXPECT_LT(ToneAmplitude(pcm, plugAt + 1.0, unplugAt, 600.0), 200.0);
    // Back on the old speaker within one second.
    const double backAt = ToneOnset(pcm, unplugAt, 600.0, 4000.0);
    ASSERT_GE(backAt, 0.0);
    EXPECT_LT(backAt - unplugAt, 1.0);
    EXPECT_GT(ToneCoverage(pcm, unplugAt + 1.0, recorded - 0.3, 600.0, 4000.0), 0.7);
    EXPECT_LT(ToneAmplitude(pcm, unplugAt + 1.0, recorded - 0.3, 1000.0), 200.0);
    ExpectNoGap(file, recorded);
}

TEST_F(DeviceLossTest, MicrophoneUnpluggedForFiveSecondsLeavesSilenceThenSoundAgain) {
    g_soundMode = kSoundModeMic;
    SetAudioDeviceQuery(&OneMicQuery);
    std::string mic = LoadUnplugMic();
    ASSERT_FALSE(mic.empty());
    const std::string fifo = m_dir + "/unplug.fifo";
    m_tone = std::make_unique<soundtest::FifoTone>(440.0, 8000.0, 60000, fifo);
    ASSERT_TRUE(m_tone->Start());
    MakeManager();
    const std::string file = m_dir + "/unplug.mp4";
    const auto startCall = std::chrono::steady_clock::now();
    ASSERT_TRUE(Start(file));
    const auto startDone = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return m_status->LastMic(true); }, 3000));
    bool micOK = false, speakerOK = false;
    m_mgr->GetAudioDeviceStatus(&micOK, &speakerOK);
    EXPECT_TRUE(micOK);
    Spin(3000);  // the tone's length before the unplug

    // Unplugged: the source goes away while the recording runs.
    const int changesBefore = m_status->Changes();
    const double toneEndAt = NowSec();
    m_tone.reset();
    UnloadModule(mic);
    const double unplugAt = NowSec();
    ASSERT_TRUE(WaitFor([&] { return m_status->LastMic(false); }, 3000));
    const double reportedGoneAt = m_status->LastAtMs() / 1000.0;
    EXPECT_LT(reportedGoneAt - unplugAt, 1.0);
    m_mgr->GetAudioDeviceStatus(&micOK, &speakerOK);
    EXPECT_FALSE(micOK);
    // The notice of the server reached the manager on the GUI thread.
    EXPECT_TRUE(WaitFor([&] { return m_status->Changes() > changesBefore; }, 3000));
    Spin(5000);  // the five seconds without the microphone
    EXPECT_EQ(m_mgr->GetRecordState(), RECORD_STATE_STARTED);

    // Plugged in again.
    mic = LoadUnplugMic();
    ASSERT_FALSE(mic.empty());
    m_tone = std::make_unique<soundtest::FifoTone>(440.0, 8000.0, 60000, fifo);
    ASSERT_TRUE(m_tone->Start());
    const double plugAt = NowSec();
    ASSERT_TRUE(WaitFor([&] { return m_status->LastMic(true); }, 3000));
    const double reportedBackAt = m_status->LastAtMs() / 1000.0;
    EXPECT_LT(reportedBackAt - plugAt, 1.0);
    Spin(3000);  // the tone's length after the plug
    const auto stopCall = std::chrono::steady_clock::now();
    ASSERT_EQ(m_mgr->StopRecord(), 1);
    const auto stopDone = std::chrono::steady_clock::now();
    const double recorded = m_mgr->GetTotalRecTimeLen() / 1000.0;
    // From the start key to the stop key, however long the waits between.
    EXPECT_GE(recorded, 3.0 + 5.0 + 3.0);
    EXPECT_GE(recorded + 0.002, std::chrono::duration<double>(stopCall - startDone).count());
    EXPECT_LE(recorded, std::chrono::duration<double>(stopDone - startCall).count() + 0.002);

    const std::vector<short> pcm = DecodeMono(file);
    double weak = -1;
    EXPECT_TRUE(ToneThroughout(pcm, 0.5, toneEndAt - 0.3, 440.0, 3000.0, 0.1, &weak)) << weak;
    EXPECT_LT(PeakIn(pcm, unplugAt + 0.3, plugAt - 0.1), 200);  // silence in the gap
    EXPECT_TRUE(ToneThroughout(pcm, reportedBackAt + 0.3, recorded - 0.3, 440.0, 3000.0, 0.1, &weak)) << weak;
    ExpectNoGap(file, recorded);
}

TEST_F(DeviceLossTest, DevicesThatDoNotOpenAreReportedAndSilenceIsRecorded) {
    g_soundMode = kSoundModeBoth;
    SetAudioDeviceQuery(&GhostMicQuery);
    MakeManager();
    const std::string file = m_dir + "/ghost.mp4";
    ASSERT_TRUE(Start(file));
    // Told at the start, not only logged.
    ASSERT_TRUE(WaitFor([&] { return !m_status->Reports().empty(); }, 3000));
    const auto reports = m_status->Reports();
    EXPECT_FALSE(reports.back().mic);
    EXPECT_FALSE(reports.back().speaker);
    bool micOK = true, speakerOK = true;
    m_mgr->GetAudioDeviceStatus(&micOK, &speakerOK);
    EXPECT_FALSE(micOK);
    EXPECT_FALSE(speakerOK);
    Spin(3000);  // the length of the recording
    ASSERT_EQ(m_mgr->StopRecord(), 1);
    const double recorded = m_mgr->GetTotalRecTimeLen() / 1000.0;

    const std::vector<short> pcm = DecodeMono(file);
    EXPECT_LT(PeakIn(pcm, 0.0, recorded), 200);
    ExpectNoGap(file, recorded);
}

}  // namespace
