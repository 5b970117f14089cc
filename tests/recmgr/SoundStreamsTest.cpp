// The sound streams a recording keeps open on the test PulseAudio, by sound
// mode, read from the server's own lists: the microphone always, the
// speaker's monitor only when the mode takes system sound in, and the local
// play-back stream paused unless the sound test runs.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RecMgrTestUtil.h"
#include "SoundCheck.h"
#include "app/core/SoundModeLink.h"
#include "app/record/SoundMixer.h"

using namespace recmgrtest;

namespace {

std::atomic<int> g_soundMode{kSoundModeMic};
int SoundMode() { return g_soundMode.load(); }

// A pipe source of this test's own as the default microphone: fed only by
// this test, so no other test's tone reaches it or is disturbed by it.
constexpr char kOwnMic[] = "lumora_streams_mic";
bool OwnMicQuery(pulse::ServerDevices* out, std::string* error) {
    if (!pulse::QueryDevices(out, error)) return false;
    out->defaultSource = kOwnMic;
    return true;
}

struct ServerStream {
    std::string name;  // media.name
    bool corked = false;
};

// The streams of this process in "pactl list source-outputs" or
// "pactl list sink-inputs".
std::vector<ServerStream> OwnStreams(const std::string& kind) {
    const std::string pid = std::to_string(::getpid());
    std::vector<ServerStream> out;
    std::istringstream text(soundcheck::Pactl("list " + kind));
    ServerStream current;
    bool ours = false;
    auto flush = [&] {
        if (ours) out.push_back(current);
        current = ServerStream();
        ours = false;
    };
    auto valueOf = [](const std::string& line) {
        const size_t eq = line.find(" = ");
        std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 3);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    };
    std::string line;
    while (std::getline(text, line)) {
        if (!line.empty() && line[0] != '\t') {
            flush();
            continue;
        }
        if (line.find("Corked: yes") != std::string::npos) current.corked = true;
        if (line.find("media.name = ") != std::string::npos) current.name = valueOf(line);
        if (line.find("application.process.id = ") != std::string::npos) ours = valueOf(line) == pid;
    }
    flush();
    return out;
}

// "name" for a running stream, "name (paused)" for a corked one, sorted.
std::string Describe(const std::vector<ServerStream>& streams) {
    std::vector<std::string> names;
    for (const ServerStream& s : streams) names.push_back(s.name + (s.corked ? " (paused)" : ""));
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& n : names) joined += (joined.empty() ? "" : ", ") + n;
    return joined;
}

std::string Capture() { return Describe(OwnStreams("source-outputs")); }
std::string Playback() { return Describe(OwnStreams("sink-inputs")); }

class SoundStreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        SetSoundModeReader(&SoundMode);
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_file = TestTmp() + "/soundstreams_" + name + ".mp4";
        m_fifo = TestTmp() + "/soundstreams_" + name + ".fifo";
        m_module = soundcheck::Pactl(std::string("load-module module-pipe-source source_name=") + kOwnMic +
                                     " file=" + m_fifo + " format=s16le rate=48000 channels=1");
        ASSERT_FALSE(m_module.empty());
        SetAudioDeviceQuery(&OwnMicQuery);
        m_mgr = std::make_unique<TestMgr>();
        ASSERT_EQ(m_mgr->InitRecordMgr(), 1);
    }
    void TearDown() override {
        if (m_mgr && m_mgr->GetRecordState() != RECORD_STATE_STOPED) m_mgr->StopRecord();
        m_mgr.reset();
        m_tone.reset();
        if (!m_module.empty()) soundcheck::Pactl("unload-module " + m_module);
        SetSoundModeReader(nullptr);
        SetAudioDeviceQuery(nullptr);
        g_soundMode = kSoundModeMic;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool Start() { return m_mgr->StartRecord(m_file.c_str(), 0, 0, 320, 240, 15, 300000, false) == 1; }
    // Waits until the server lists what is expected; the last listing when it
    // never does.
    static std::string WaitList(std::string (*list)(), const std::string& expected) {
        std::string seen;
        WaitFor(
            [&] {
                seen = list();
                return seen == expected;
            },
            10000);
        return seen;
    }

    // Sound on the microphone, so the manager sees blocks (and the mode).
    void FeedMicrophone() {
        m_tone = std::make_unique<soundtest::FifoTone>(440.0, 4000.0, 60000, m_fifo);
        ASSERT_TRUE(m_tone->Start());
    }

    std::unique_ptr<TestMgr> m_mgr;
    std::unique_ptr<soundtest::FifoTone> m_tone;
    std::string m_file;
    std::string m_fifo;
    std::string m_module;
};

constexpr char kMic[] = "Lumora microphone";
constexpr char kSystem[] = "Lumora system sound";
constexpr char kPausedPlayback[] = "Lumora local play-back (paused)";

TEST_F(SoundStreamsTest, EachModeOpensOnlyTheStreamsItRecords) {
    struct Case {
        int mode;
        std::string capture;
    };
    const Case cases[] = {
        {kSoundModeMic, kMic},
        {kSoundModeSystem, std::string(kMic) + ", " + kSystem},
        {kSoundModeBoth, std::string(kMic) + ", " + kSystem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sound mode " + std::to_string(c.mode));
        g_soundMode = c.mode;
        ASSERT_TRUE(Start());
        EXPECT_EQ(WaitList(&Capture, c.capture), c.capture);
        // The speaker is watched, not fed: nothing plays from this process.
        EXPECT_EQ(WaitList(&Playback, kPausedPlayback), kPausedPlayback);
        m_mgr->StopRecord();
        EXPECT_EQ(WaitList(&Capture, ""), "");
    }
}

TEST_F(SoundStreamsTest, SystemSoundOpensWhenTheModeTakesItInDuringARecording) {
    g_soundMode = kSoundModeMic;
    FeedMicrophone();
    ASSERT_TRUE(Start());
    ASSERT_EQ(WaitList(&Capture, kMic), kMic);
    // Seen with the next microphone block.
    g_soundMode = kSoundModeBoth;
    const std::string both = std::string(kMic) + ", " + kSystem;
    EXPECT_EQ(WaitList(&Capture, both), both);
    m_mgr->StopRecord();
    EXPECT_EQ(WaitList(&Capture, ""), "");
}

TEST_F(SoundStreamsTest, TheSoundTestPlaysBackAndAStopClosesEverything) {
    m_mgr->EnableTestTone(true);
    const std::string both = std::string(kMic) + ", " + kSystem;
    EXPECT_EQ(WaitList(&Capture, both), both);
    EXPECT_EQ(WaitList(&Playback, "Lumora local play-back"), "Lumora local play-back");
    m_mgr->EnableTestTone(false);
    EXPECT_EQ(WaitList(&Capture, ""), "");
    EXPECT_EQ(WaitList(&Playback, ""), "");
}

}  // namespace
