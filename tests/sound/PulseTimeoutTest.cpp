// A sound server that accepts connections and never answers (a hung
// server): every look-up of the sound layer gives up within its time-out, and
// the calls after it fail at once instead of each waiting again.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/record/AudioCapture.h"
#include "app/record/PlaybackCaptureMgr.h"
#include "platform/pulse/PulseAudio.h"
#include "tests/support/Scratch.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 400;

int64_t MsSince(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

class NullSink : public CAudioCaptureSink {
public:
    int OnAudioData(uint8_t*, int, bool, bool) override { return 0; }
    int OnAudioDeviceStatus(bool mic, bool speaker) override {
        lastMic = mic;
        lastSpeaker = speaker;
        return 0;
    }
    bool lastMic = true, lastSpeaker = true;
};

class PulseTimeoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = (testsupport::ScratchRoot() / "hung.sock").string();
        ::unlink(m_path.c_str());
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(m_fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(m_path.size(), sizeof addr.sun_path);
        std::strcpy(addr.sun_path, m_path.c_str());
        ASSERT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // Listening, never accepting: connections wait in the backlog forever.
        ASSERT_EQ(::listen(m_fd, 64), 0);
        ::setenv("PULSE_SERVER", ("unix:" + m_path).c_str(), 1);
        pulse::SetServerTimeoutMs(kTimeoutMs);
    }
    void TearDown() override {
        pulse::SetServerTimeoutMs(pulse::kDefaultServerTimeoutMs);
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }

    std::string m_path;
    int m_fd = -1;
};

TEST_F(PulseTimeoutTest, EveryLookUpIsBoundedAndARunCostsOneTimeOut) {
    // The first look-up waits for the time-out and says why it failed.
    auto t0 = Clock::now();
    pulse::ServerDevices devices;
    std::string error;
    EXPECT_FALSE(pulse::QueryDevices(&devices, &error));
    int64_t took = MsSince(t0);
    EXPECT_GE(took, kTimeoutMs - 50);
    EXPECT_LT(took, kTimeoutMs + 1500);
    EXPECT_NE(error.find("does not respond"), std::string::npos) << error;

    // What follows within the hold fails at once: the microphone capture's
    // start (two look-ups and two opens) and the loopback's.
    t0 = Clock::now();
    NullSink sink;
    {
        CAudioCapture cap;
        ASSERT_EQ(cap.Init(&sink, 48000, 1), 1);
        EXPECT_EQ(cap.GetDefaultCapDevice(nullptr, nullptr), 0);
        EXPECT_EQ(cap.Start(), 0);
        EXPECT_FALSE(sink.lastMic);
        EXPECT_FALSE(sink.lastSpeaker);
        CAudioManager loopback;
        EXPECT_EQ(loopback.Start(), 0);
        EXPECT_FALSE(loopback.IsRunning());
        loopback.Stop();
        cap.Stop();
    }
    EXPECT_LT(MsSince(t0), 1000);

    // After the hold a stream open is bounded the same way.
    const auto holdEnd = t0 + std::chrono::milliseconds(pulse::kUnresponsiveHoldMs + 100);
    while (Clock::now() < holdEnd) ::usleep(50 * 1000);
    t0 = Clock::now();
    pulse::StreamParams params;
    params.device = "test_mic";
    auto stream = pulse::Stream::OpenRecord(params, [](uint8_t*, size_t) {}, nullptr, &error);
    took = MsSince(t0);
    EXPECT_EQ(stream, nullptr);
    EXPECT_GE(took, kTimeoutMs - 50);
    EXPECT_LT(took, kTimeoutMs + 1500);
    EXPECT_NE(error.find("does not respond"), std::string::npos) << error;
}

}  // namespace
