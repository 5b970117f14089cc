// Microphone capture and system-sound loopback against the test PulseAudio:
// null sink "test_sink", sine source "test_sine" (default source) and the pipe
// source "test_mic" fed through its fifo.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/record/AudioCapture.h"
#include "app/record/PlaybackCaptureMgr.h"
#include "platform/pulse/PulseAudio.h"
#include "tests/sound/SoundTestUtil.h"
#include "tests/support/WaitUntil.h"

using namespace soundtest;

namespace {

// The real server's lists, with the pipe source as the default microphone.
bool PipeMicQuery(pulse::ServerDevices* out, std::string* error) {
    if (!pulse::QueryDevices(out, error)) {
        return false;
    }
    out->defaultSource = "test_mic";
    return true;
}

// Takes every queued loopback block for durationMs, polling like a consumer.
// Takes the loopback's blocks while more() holds, at most timeoutMs.
template <typename More>
std::vector<short> DrainLoopbackWhile(CAudioManager& mgr, More more, int timeoutMs, size_t* blocks = nullptr) {
    std::vector<short> samples;
    size_t n = 0;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (more() && Clock::now() < end) {
        while (mgr.HasBlock()) {
            const short* b = mgr.FrontBlock();
            samples.insert(samples.end(), b, b + CAudioManager::kBlockBytes / 2);
            mgr.PopBlock();
            ++n;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (blocks) {
        *blocks = n;
    }
    return samples;
}

std::vector<short> DrainLoopback(CAudioManager& mgr, int durationMs, size_t* blocks = nullptr) {
    return DrainLoopbackWhile(mgr, [] { return true; }, durationMs, blocks);
}

// An idle null sink renders in long steps: its monitor may take a second or
// two before the first block arrives.
bool WaitFirstBlock(CAudioManager& mgr) {
    testsupport::WaitUntil([&] { return mgr.HasBlock(); }, 5000, 10);
    return mgr.HasBlock();
}

// The samples louder than a threshold, from the first to the last such sample.
std::vector<short> LoudPart(const std::vector<short>& s, int threshold) {
    auto loud = [threshold](short v) { return std::abs(static_cast<int>(v)) >= threshold; };
    auto first = std::find_if(s.begin(), s.end(), loud);
    auto last = std::find_if(s.rbegin(), s.rend(), loud);
    if (first == s.end()) {
        return {};
    }
    return std::vector<short>(first, last.base());
}

class PulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
        SetAudioDeviceQuery(nullptr);
        SetSonaboxApi(nullptr);
    }
    void TearDown() override { SetAudioDeviceQuery(nullptr); }
};

TEST_F(PulseTest, DeviceListsOfTheServer) {
    std::vector<AudioDeviceEntry> caps, renders;
    ASSERT_EQ(EnumCapDevices(caps), 2);
    std::vector<std::string> names;
    for (const AudioDeviceEntry& e : caps) {
        names.push_back(e.strIdText);
        EXPECT_EQ(e.bDefault, e.strIdText == "test_sine" ? 1 : 0) << e.strIdText;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"test_mic", "test_sine"}));  // no monitor
    ASSERT_EQ(EnumRenderDevices(renders), 1);
    EXPECT_EQ(renders[0].strIdText, "test_sink");
    EXPECT_EQ(renders[0].strDesc, "TestSink");
    EXPECT_EQ(renders[0].bDefault, 1);
}

TEST_F(PulseTest, MicrophoneDeliversTwentyMillisecondBlocksInRealTime) {
    SetAudioDeviceQuery(&PipeMicQuery);
    CollectingSink sink;
    CAudioCapture cap;
    ASSERT_EQ(cap.Init(&sink, 48000, 1), 1);
    ASSERT_EQ(cap.Start(), 1);
    EXPECT_TRUE(sink.m_mic);
    EXPECT_TRUE(sink.m_speaker);
    char id[CAudioCapture::kTextBytes];
    EXPECT_EQ(cap.GetCapDevice(nullptr, id), 1);
    EXPECT_STREQ(id, "test_mic");

    FifoTone tone(440.0, 12000.0, 6000);
    ASSERT_TRUE(tone.Start());
    ASSERT_TRUE(sink.WaitBlocks(1, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(5300));  // the tone's length: a 5 s window and more
    cap.Stop();
    tone.Stop();

    std::vector<Clock::time_point> times = sink.Times();
    // The rate over 4 s of the steady run: a start delayed by a loaded
    // machine comes as a burst of the blocks queued meanwhile, so the window
    // opens at the first block a second after the first.
    const auto late = std::find_if(times.begin(), times.end(),
                                   [&](Clock::time_point t) { return t >= times.front() + std::chrono::seconds(1); });
    ASSERT_NE(late, times.end());
    const auto windowStart = *late;
    const auto windowEnd = windowStart + std::chrono::seconds(4);
    const size_t steady = std::count_if(times.begin(), times.end(),
                                        [&](Clock::time_point t) { return t >= windowStart && t < windowEnd; });
    EXPECT_GE(steady, 197u);
    EXPECT_LE(steady, 203u);
    const auto fiveSeconds = times.front() + std::chrono::seconds(5);
    const size_t inWindow =
        std::count_if(times.begin(), times.end(), [&](Clock::time_point t) { return t < fiveSeconds; });
    for (int len : sink.Lens()) {
        ASSERT_EQ(len, 1920);
    }
    std::vector<short> samples = sink.Samples();
    samples.resize(std::min(samples.size(), inWindow * 960));
    EXPECT_NEAR(Frequency(samples), 440.0, 2.0);
    EXPECT_NEAR(Peak(samples), 12000, 200);
}

TEST_F(PulseTest, SineSourceIsHeardAtItsFrequency) {
    CollectingSink sink;
    CAudioCapture cap;
    ASSERT_EQ(cap.Init(&sink, 48000, 1), 1);
    ASSERT_EQ(cap.Start(), 1);
    char id[CAudioCapture::kTextBytes];
    cap.GetCapDevice(nullptr, id);
    EXPECT_STREQ(id, "test_sine");
    // Two seconds of sound, with room for a busy machine.
    ASSERT_TRUE(sink.WaitBlocks(100, 8000));
    cap.Stop();
    EXPECT_NEAR(Frequency(sink.Samples()), 440.0, 2.0);
    EXPECT_NEAR(Peak(sink.Samples()), 16384, 200);
}

TEST_F(PulseTest, ToneIntoTheSinkComesBackThroughTheLoopback) {
    CAudioManager mgr;
    ASSERT_EQ(mgr.Start(), 1);
    EXPECT_TRUE(mgr.IsRunning());
    EXPECT_EQ(mgr.Start(), 1);  // already running
    ASSERT_TRUE(WaitFirstBlock(mgr));

    SinkTone tone(Sine(1000.0, 48000, 10000.0));
    tone.Start();
    // Until pacat has played the second of tone (its start takes long on a
    // busy machine), then its tail through the sink.
    const auto drainStart = Clock::now();
    size_t blocks = 0, tailBlocks = 0;
    std::vector<short> heard = DrainLoopbackWhile(mgr, [&] { return !tone.Done(); }, 30000, &blocks);
    const std::vector<short> tail = DrainLoopback(mgr, 800, &tailBlocks);
    heard.insert(heard.end(), tail.begin(), tail.end());
    blocks += tailBlocks;
    const auto drainedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - drainStart).count();
    EXPECT_TRUE(tone.Wait());
    mgr.Stop();
    EXPECT_FALSE(mgr.IsRunning());
    EXPECT_EQ(mgr.FrontBlock(), nullptr);

    // One 20 ms block per 20 ms drained, less start-up.
    EXPECT_GE(blocks, size_t(drainedMs / 20) - 15) << drainedMs << " ms drained";
    std::vector<short> loud = LoudPart(heard, 3000);
    ASSERT_GT(loud.size(), 40000u);
    EXPECT_NEAR(ToneFrequency(loud), 1000.0, 3.0);
    EXPECT_NEAR(Peak(loud), 10000, 300);  // equal channels: their mean is the sample
    EXPECT_EQ(mgr.DroppedBlocks(), 0u);
}

TEST_F(PulseTest, LoopbackFollowsTheChosenDeviceOrRefusesAMissingOne) {
    class NullEvents : public IPlaybackCaptureEvent {
        void OnCaptureStarted(int) override {}
        void OnCaptureStopped() override {}
        void OnCaptureFormat(const WaveFormatEx*) override {}
        void OnCaptureData(const uint8_t*, int) override {}
    } events;
    LoopbackCapture engine;
    EXPECT_EQ(engine.Init(&events, "no_such_sink"), 0);
    EXPECT_FALSE(engine.IsInitialised());
    EXPECT_EQ(engine.Start(), 0);
    ASSERT_EQ(engine.Init(&events, "test_sink"), 1);
    EXPECT_STREQ(engine.DeviceName(), "test_sink.monitor");
    EXPECT_EQ(engine.Start(), 1);
    EXPECT_TRUE(engine.IsRunning());
    engine.Stop();
    EXPECT_FALSE(engine.IsRunning());
    engine.Uninit();
    EXPECT_FALSE(engine.IsInitialised());
}

std::string Pactl(const std::string& args) {
    std::string out;
    if (FILE* p = ::popen(("pactl " + args + " 2>/dev/null").c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The follow thread binds the loopback to each new default speaker device,
// and to the one left when the captured device goes away; the consumer only
// hears of capture starting and ending.
TEST_F(PulseTest, LoopbackFollowsTheDefaultSpeakerAndADeviceThatGoesAway) {
    const std::string module = Pactl("load-module module-null-sink sink_name=lumora_follow rate=48000 channels=2");
    ASSERT_FALSE(module.empty());
    // The server as the other tests expect it, however this one ends.
    struct Restore {
        std::string module;
        ~Restore() {
            Pactl("set-default-sink test_sink");
            if (!module.empty()) Pactl("unload-module " + module);
        }
    } restore{module};
    std::mutex statusMutex;
    std::vector<bool> statuses;
    CAudioManager mgr;
    mgr.SetStatusCallback([&](bool running) {
        std::lock_guard<std::mutex> lock(statusMutex);
        statuses.push_back(running);
    });
    ASSERT_EQ(mgr.Start(), 1);
    EXPECT_EQ(mgr.DeviceName(), "test_sink.monitor");
    auto bindsTo = [&](const std::string& device) {
        return testsupport::WaitUntil([&] { return mgr.DeviceName() == device; }, 10000, 10);
    };
    Pactl("set-default-sink lumora_follow");
    EXPECT_TRUE(bindsTo("lumora_follow.monitor"));
    Pactl("set-default-sink test_sink");
    EXPECT_TRUE(bindsTo("test_sink.monitor"));
    Pactl("set-default-sink lumora_follow");
    EXPECT_TRUE(bindsTo("lumora_follow.monitor"));
    Pactl("unload-module " + module);  // the server falls back to test_sink
    restore.module.clear();
    EXPECT_TRUE(bindsTo("test_sink.monitor"));
    mgr.Stop();
    EXPECT_EQ(mgr.DeviceName(), "");
    std::lock_guard<std::mutex> lock(statusMutex);
    ASSERT_FALSE(statuses.empty());
    EXPECT_TRUE(statuses.front());
    EXPECT_FALSE(statuses.back());
}

TEST_F(PulseTest, SoundTestPlaysTheMicrophoneIntoTheSpeaker) {
    SetAudioDeviceQuery(&PipeMicQuery);
    CollectingSink sink;
    CAudioCapture cap;
    ASSERT_EQ(cap.Init(&sink, 48000, 1), 1);
    ASSERT_EQ(cap.Start(), 1);
    cap.SetLocalMix(true);
    CAudioManager loopback;
    ASSERT_EQ(loopback.Start(), 1);
    ASSERT_TRUE(WaitFirstBlock(loopback));

    FifoTone tone(300.0, 8000.0, 1500);
    ASSERT_TRUE(tone.Start());
    std::vector<short> heard = DrainLoopback(loopback, 1800);
    tone.Stop();
    loopback.Stop();
    cap.SetLocalMix(false);
    cap.Stop();

    std::vector<short> loud = LoudPart(heard, 2000);
    ASSERT_GT(loud.size(), 24000u);
    EXPECT_NEAR(ToneFrequency(loud), 300.0, 3.0);
}

// The latency the sink is configured to now, in ms; -1 when unknown.
int SinkConfiguredLatencyMs(const std::string& sink) {
    std::string out;
    if (FILE* p = ::popen("pactl list sinks 2>/dev/null", "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    const size_t at = out.find("Name: " + sink + "\n");
    if (at == std::string::npos) return -1;
    std::smatch m;
    const std::string rest = out.substr(at);
    if (!std::regex_search(rest, m, std::regex("configured ([0-9]+) usec"))) return -1;
    return std::stoi(m[1].str()) / 1000;
}

// A paused play-back stream does not hold its device at a low latency (a
// sound card would wake every few milliseconds for nothing); playing again
// brings the short latency back, and pausing lets it go.
TEST_F(PulseTest, APausedPlaybackLeavesItsDeviceAtALongLatency) {
    pulse::StreamParams p;
    p.device = "test_sink";
    p.sampleRate = 48000;
    p.channels = 1;
    p.blockBytes = 1920;
    p.streamName = "paused play-back test";
    p.startPaused = true;
    std::atomic<int> blocks{0};
    std::string error;
    auto stream = pulse::Stream::OpenPlayback(
        p, [&](uint8_t* data, size_t bytes) { std::memset(data, 0, bytes), ++blocks; }, nullptr, &error);
    ASSERT_TRUE(stream) << error;
    auto latencyComes = [](auto ok) {
        int ms = -1;
        testsupport::WaitUntil([&] { return ok(ms = SinkConfiguredLatencyMs("test_sink")); }, 5000, 50);
        return ms;
    };
    EXPECT_GE(latencyComes([](int ms) { return ms >= 500; }), 500);
    EXPECT_EQ(blocks, 0);  // nothing is asked of a paused stream
    stream->SetPaused(false);
    EXPECT_LE(latencyComes([](int ms) { return ms >= 0 && ms <= 60; }), 60);
    testsupport::WaitUntil([&] { return blocks >= 10; }, 5000, 10);
    EXPECT_GE(blocks, 10);
    stream->SetPaused(true);
    EXPECT_GE(latencyComes([](int ms) { return ms >= 500; }), 500);
    stream->Close();
}

TEST_F(PulseTest, WithoutAServerNothingOpens) {
    std::string saved = std::getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", "unix:/nonexistent/lumora-no-pulse", 1);
    std::vector<AudioDeviceEntry> list;
    EXPECT_EQ(EnumCapDevices(list), 0);
    CAudioManager mgr;
    EXPECT_EQ(mgr.Start(), 0);
    CollectingSink sink;
    CAudioCapture cap;
    ASSERT_EQ(cap.Init(&sink, 48000, 1), 1);
    EXPECT_EQ(cap.Start(), 0);
    EXPECT_FALSE(sink.m_mic);
    setenv("PULSE_SERVER", saved.c_str(), 1);
}

}  // namespace
