// The sound server killed and started again mid-recording. The test runs a
// PulseAudio of its own (own socket, state folder and pid) so that only that
// one is killed: the recording goes on with silence, the device state is
// reported, sound resumes once the server is back, and the file spans the
// wall time.

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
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

int SoundModeBoth() { return kSoundModeBoth; }

bool PrivateMicQuery(pulse::ServerDevices* out, std::string* error) {
    if (!pulse::QueryDevices(out, error)) return false;
    out->defaultSource = "private_mic";
    return true;
}

// A PulseAudio of the test's own under dir, started and killed by its pid.
class PrivateServer {
public:
    explicit PrivateServer(std::string dir) : m_dir(std::move(dir)) {
        std::system(("mkdir -p '" + m_dir + "/run'").c_str());
        std::ofstream pa(m_dir + "/private.pa");
        pa << "load-module module-native-protocol-unix socket=" << m_dir << "/native auth-anonymous=1\n"
           << "load-module module-null-sink sink_name=private_sink rate=48000 channels=2\n"
           << "load-module module-pipe-source source_name=private_mic file=" << m_dir
           << "/mic.fifo format=s16le rate=48000 channels=1\n"
           << "set-default-sink private_sink\n"
           << "set-default-source private_mic\n";
    }
    ~PrivateServer() { Kill(); }

    std::string Address() const { return "unix:" + m_dir + "/native"; }
    std::string Fifo() const { return m_dir + "/mic.fifo"; }

    bool Start() {
        std::remove((m_dir + "/run/pulse/pid").c_str());
        std::remove(Fifo().c_str());  // left by a killed server; the source makes it anew
        const std::string env = "XDG_RUNTIME_DIR='" + m_dir + "/run' PULSE_SERVER='" + Address() + "' ";
        muxtest::Shell(env + "pulseaudio --daemonize=yes -n -F '" + m_dir +
                       "/private.pa' --exit-idle-time=-1 --disallow-exit --log-target=file:'" + m_dir +
                       "/pa.log' --use-pid-file=yes");
        const bool up = WaitFor(
            [&] {
                int rc = -1;
                muxtest::Shell("PULSE_SERVER='" + Address() + "' pactl info", &rc);
                return rc == 0;
            },
            10000);
        std::ifstream pidFile(m_dir + "/run/pulse/pid");
        pidFile >> m_pid;
        return up && m_pid > 0;
    }
    // As a crash: no clean-up of the server's own.
    void Kill() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        WaitFor([&] { return ::kill(m_pid, 0) != 0; }, 5000);
        m_pid = -1;
    }

private:
    std::string m_dir;
    pid_t m_pid = -1;
};

TEST(ServerRestart, RecordingGoesOnAndSoundResumesAfterTheServerReturns) {
    EnsureApp();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    ::signal(SIGPIPE, SIG_IGN);  // the fifo's reader dies with the server
    const std::string dir = TestTmp() + "/restart";
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    PrivateServer server(dir + "/pa");
    ASSERT_TRUE(server.Start());
    ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
    SetAudioDeviceQuery(&PrivateMicQuery);
    SetSoundModeReader(&SoundModeBoth);

    auto tone = std::make_unique<soundtest::FifoTone>(440.0, 8000.0, 60000, server.Fifo());
    ASSERT_TRUE(tone->Start());
    auto mgr = std::make_unique<TestMgr>();
    ASSERT_EQ(mgr->InitRecordMgr(), 1);
    StatusLog status(mgr.get());
    const std::string file = dir + "/restart.mp4";
    ASSERT_EQ(mgr->StartRecord(file.c_str(), 100, 80, 320, 240, 15, 500000, false), 1);
    ASSERT_TRUE(WaitFor([&] { return status.LastMic(true); }, 3000));
    Spin(3000);  // the tone's length before the kill

    const double toneEndAt = mgr->GetTotalRecTimeLen() / 1000.0;
    tone.reset();
    server.Kill();
    const double killAt = mgr->GetTotalRecTimeLen() / 1000.0;
    ASSERT_TRUE(WaitFor([&] { return status.LastMic(false); }, 3000));
    bool micOK = true, speakerOK = true;
    mgr->GetAudioDeviceStatus(&micOK, &speakerOK);
    EXPECT_FALSE(micOK);
    EXPECT_FALSE(speakerOK);  // no system sound either
    Spin(2000);  // the length of the part without a server
    EXPECT_EQ(mgr->GetRecordState(), RECORD_STATE_STARTED);

    ASSERT_TRUE(server.Start());
    tone = std::make_unique<soundtest::FifoTone>(440.0, 8000.0, 60000, server.Fifo());
    ASSERT_TRUE(tone->Start());
    const double backAt = mgr->GetTotalRecTimeLen() / 1000.0;
    ASSERT_TRUE(WaitFor([&] {
        bool mic = false, speaker = false;
        mgr->GetAudioDeviceStatus(&mic, &speaker);
        return mic && speaker && status.LastMic(true);
    }, 5000));
    const double resumedAt = status.LastAtMs() / 1000.0;
    EXPECT_LT(resumedAt - backAt, 1.5);
    Spin(3000);  // the tone's length after the restart
    ASSERT_EQ(mgr->StopRecord(), 1);
    const double recorded = mgr->GetTotalRecTimeLen() / 1000.0;
    tone.reset();
    mgr.reset();
    SetAudioDeviceQuery(nullptr);
    SetSoundModeReader(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_NEAR(muxtest::ProbeFormatDuration(file), recorded, 0.35);
    const auto audio = rectest::ProbePackets(file, "a");
    ASSERT_GT(audio.size(), 100u);
    for (size_t i = 1; i < audio.size(); ++i)
        ASSERT_NEAR(audio[i].pts - audio[i - 1].pts, 1024.0 / 48000.0, 1e-6) << "frame " << i;
    EXPECT_NEAR(audio.back().pts + audio.back().duration - audio.front().pts, recorded, 0.35);
    EXPECT_EQ(testsupport::VideoFileFaults(file, 15), "");

    const std::vector<short> pcm = DecodeMono(file);
    double weak = -1;
    EXPECT_TRUE(ToneThroughout(pcm, 0.5, toneEndAt - 0.3, 440.0, 3000.0, 0.1, &weak)) << weak;
    EXPECT_LT(PeakIn(pcm, killAt + 0.3, backAt - 0.1), 200);
    EXPECT_TRUE(ToneThroughout(pcm, resumedAt + 0.3, recorded - 0.3, 440.0, 3000.0, 0.1, &weak)) << weak;
}

}  // namespace
