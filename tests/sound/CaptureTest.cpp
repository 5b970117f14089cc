// Microphone capture against a fake capture library and fake device lists:
// device choice, status reports, the sound-test mix and the silent tick.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/record/AudioCapture.h"
#include "platform/pulse/PulseAudio.h"
#include "tests/sound/LogLines.h"
#include "tests/support/WaitUntil.h"

namespace {

// Stands in for the capture library: it stores what CAudioCapture hands over and makes no sound
// and no thread of its own. Blocks come from the tests, which call the stored sink's callbacks
// directly or through TickingMicrophone. The static switches play the state of the hardware and
// are atomic because a test flips them while other threads read them.
class FakeSonabox : public ISonaboxCapture {
public:
    // The object FakeCreate made last, so that a test can reach the library side of a
    // CAudioCapture; null once that object is deleted.
    static FakeSonabox* s_last;
    static bool s_failCreate;
    static std::atomic<bool> s_renderWorks;
    static std::atomic<bool> s_captureWorks;

    ~FakeSonabox() override {
        // Cleared only by the object it points to, so deleting an older one would not hide a newer
        // one. The Uninit test reads this null as proof of the release.
        if (s_last == this) {
            s_last = nullptr;
        }
    }
    void SetSink(CAudioDeviceSink* pSink) override { sink = pSink; }
    void SetDevices(const char* r, const char* c) override {
        // The names are locked because GetDeviceStatus() and ReopenLost() read them and may run on
        // another thread than the one that sets them. Both arguments must be real strings, since
        // assigning a null pointer to a std::string is undefined; no device is an empty text.
        std::lock_guard<std::mutex> lock(mu);
        render = r;
        capture = c;
    }
    void EnableEchoCancel(int v) override { firstSwitch = v; }
    void EnableLocalPlay(int v) override { secondSwitch = v; }
    void SetFormat(int r, int c, int b, int x) override {
        rate = r;
        channels = c;
        blockBytes = b;
        reserved = x;
    }
    void Stop() override { ++stops; }
    int Start() override {
        ++starts;
        return 1;
    }
    // A device works when its switch is on and its name is not empty. With the source list cleared
    // the capture name is "", so the microphone is reported dead even though s_captureWorks is
    // still true.
    void GetDeviceStatus(bool* r, bool* c) override {
        std::lock_guard<std::mutex> lock(mu);
        *r = s_renderWorks && !render.empty();
        *c = s_captureWorks && !capture.empty();
    }
    // Succeeds under the same condition as the microphone's status above, so setting
    // s_captureWorks back to true is all a test does to plug the microphone in again.
    int ReopenLost() override {
        ++reopens;
        std::lock_guard<std::mutex> lock(mu);
        return s_captureWorks && !capture.empty();
    }

    CAudioDeviceSink* sink = nullptr;
    std::string render, capture;
    // Both start at -1, which tells a switch that was never set from one that was set to 0.
    int firstSwitch = -1, secondSwitch = -1;
    int rate = 0, channels = 0, blockBytes = 0, reserved = 0;
    std::atomic<int> starts{0}, stops{0}, reopens{0};
    std::mutex mu;
};
FakeSonabox* FakeSonabox::s_last = nullptr;
bool FakeSonabox::s_failCreate = false;
std::atomic<bool> FakeSonabox::s_renderWorks{true};
std::atomic<bool> FakeSonabox::s_captureWorks{true};

// The caller owns the result until it passes it to FakeRelease. The failing path returns before
// s_last is touched.
ISonaboxCapture* FakeCreate() {
    if (FakeSonabox::s_failCreate) {
        return nullptr;
    }
    FakeSonabox::s_last = new FakeSonabox;
    return FakeSonabox::s_last;
}
void FakeRelease(ISonaboxCapture* p) { delete static_cast<FakeSonabox*>(p); }
const SonaboxApi kFakeApi = {&FakeCreate, &FakeRelease};

// What the faked device server answers. These two are plain globals without a lock, so the tests
// change them before the capture is started.
pulse::ServerDevices g_devices;
bool g_queryFails = false;
// A failed query leaves *out and the error text untouched, so the code under test has to go by the
// return value.
bool FakeQuery(pulse::ServerDevices* out, std::string*) {
    if (g_queryFails) {
        return false;
    }
    *out = g_devices;
    return true;
}

pulse::DeviceInfo Dev(const char* name, const char* desc, bool monitor = false) {
    pulse::DeviceInfo d;
    d.name = name;
    d.description = desc;
    d.isMonitor = monitor;
    return d;
}

// Collects what CAudioCapture passes on. Blocks can come from the capture's tick thread, from
// TickingMicrophone or from the test itself, so the callbacks and the accessors share one mutex,
// and a test can poll while sound is arriving.
class RecordingSink : public CAudioCaptureSink {
public:
    int OnAudioData(uint8_t* pData, int iLen, bool, bool bHasVoice) override {
        std::lock_guard<std::mutex> lock(mu);
        ++blocks;
        lastLen = iLen;
        // A block is silent when all its bytes are zero; one sample of 1000 (bytes E8 03) makes it
        // real sound. One entry goes into silentSeq per block, so a block count taken earlier is
        // also the index of the next block in that list.
        bool silent = true;
        for (int i = 0; i < iLen; ++i) {
            silent &= pData[i] == 0;
        }
        nonZero |= !silent;
        silentBlocks += silent ? 1 : 0;
        silentSeq.push_back(silent);
        voice |= bHasVoice;
        return 0;
    }
    int OnAudioDeviceStatus(bool mic, bool speaker) override {
        std::lock_guard<std::mutex> lock(mu);
        // Kept in order and with repeats, because the tests check the first, the last and the last
        // but one.
        statuses.emplace_back(mic, speaker);
        return 0;
    }
    int Blocks() {
        std::lock_guard<std::mutex> lock(mu);
        return blocks;
    }
    int Silent() {
        std::lock_guard<std::mutex> lock(mu);
        return silentBlocks;
    }
    // True if the pair was reported at any time, not just last. After a normal start (true, true)
    // stays found for good, so this cannot show that a lost microphone has come back.
    bool HasStatus(bool mic, bool speaker) {
        std::lock_guard<std::mutex> lock(mu);
        for (const auto& s : statuses) {
            if (s == std::make_pair(mic, speaker)) {
                return true;
            }
        }
        return false;
    }

    std::mutex mu;
    int blocks = 0;
    int silentBlocks = 0;
    std::vector<bool> silentSeq;  // per block, in order
    int lastLen = 0;
    bool nonZero = false;
    bool voice = false;
    std::vector<std::pair<bool, bool>> statuses;
};

// The microphone of a started capture: a 20 ms block of sound at each tick
// while FakeSonabox::s_captureWorks, until stopped.
class TickingMicrophone {
public:
    explicit TickingMicrophone(FakeSonabox* lib)
        : m_thread([this, lib] {
              // 960 samples of 2 bytes are 1920 bytes, which is 20 ms of mono sound at 48000 Hz.
              std::vector<short> block(960, 1000);
              auto next = std::chrono::steady_clock::now();
              while (m_run) {
                  if (FakeSonabox::s_captureWorks) {
                      lib->sink->OnCaptureAudioData(reinterpret_cast<uint8_t*>(block.data()), 1920, false, true);
                  }
                  // The deadline moves on from the previous deadline, not from the time of waking,
                  // so a late wake-up is made up by shorter sleeps and the average stays at one
                  // block per 20 ms. It also advances while the microphone is unplugged, so the
                  // return brings no burst of overdue blocks.
                  next += std::chrono::milliseconds(20);
                  std::this_thread::sleep_until(next);
              }
          }) {}
    ~TickingMicrophone() { Stop(); }
    // Can be called twice: the destructor calls it again after a test's own Stop(), and joining a
    // thread that is already joined would throw.
    void Stop() {
        m_run = false;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    // Must stay declared before m_thread: members are initialised in this order, and the thread
    // reads the flag as soon as it starts.
    std::atomic<bool> m_run{true};
    std::thread m_thread;
};

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fakes go in before a test makes its CAudioCapture. The switches and device lists
        // outlive a test, so they are set afresh here and no test inherits an unplugged microphone
        // from the one before.
        SetSonaboxApi(&kFakeApi);
        SetAudioDeviceQuery(&FakeQuery);
        FakeSonabox::s_failCreate = false;
        FakeSonabox::s_renderWorks = true;
        FakeSonabox::s_captureWorks = true;
        g_queryFails = false;
        g_devices = pulse::ServerDevices();
        // The monitor comes first and the defaults are last in their lists, so code that just took
        // the first entry would pick the wrong device and fail the tests.
        g_devices.sources = {Dev("speaker.monitor", "Monitor of Speaker", true),
                             Dev("usb_mic", "USB Microphone"), Dev("headset_mic", "Headset")};
        g_devices.defaultSource = "headset_mic";
        g_devices.sinks = {Dev("speaker", "Speaker"), Dev("hdmi", "HDMI")};
        g_devices.defaultSink = "hdmi";
    }
    void TearDown() override {
        SetSonaboxApi(nullptr);
        SetAudioDeviceQuery(nullptr);
    }

    // A started capture with the sound test on and both devices working.
    void StartWithLocalMix(CAudioCapture& cap) {
        ASSERT_EQ(cap.Init(&sink, 48000, 1), 1);
        ASSERT_NE(cap.Start(), 0);
        cap.SetLocalMix(true);
    }

    RecordingSink sink;
};

TEST_F(CaptureTest, DefaultDevicesAreOpenedAndReported) {
    CAudioCapture cap;
    ASSERT_EQ(cap.Init(&sink, 48000, 1), 1);
    FakeSonabox* lib = FakeSonabox::s_last;
    ASSERT_NE(lib, nullptr);
    // The capture registers itself as the library's sink and passes the sound on to the test's
    // sink, so calling lib->sink in the tests below goes through CAudioCapture.
    EXPECT_EQ(lib->sink, &cap);
    EXPECT_EQ(cap.Start(), 1);
    EXPECT_EQ(lib->capture, "headset_mic");  // the second one is the default
    EXPECT_EQ(lib->render, "hdmi");
    EXPECT_EQ(lib->rate, 48000);
    EXPECT_EQ(lib->channels, 1);
    // 48000 samples/s * 1 channel * 2 bytes * 20 ms / 1000 = 1920 bytes.
    EXPECT_EQ(lib->blockBytes, 1920);
    EXPECT_EQ(lib->reserved, 1);
    EXPECT_EQ(lib->firstSwitch, 0);
    // Local play-back follows the sound test: off until it is switched on.
    EXPECT_EQ(lib->secondSwitch, 0);
    cap.SetLocalMix(true);
    EXPECT_EQ(lib->secondSwitch, 1);
    cap.SetLocalMix(false);
    EXPECT_EQ(lib->secondSwitch, 0);
    EXPECT_EQ(cap.IsMicOK(), 1);
    EXPECT_EQ(cap.IsSpeakerOK(), 1);

    char name[CAudioCapture::kTextBytes], id[CAudioCapture::kTextBytes];
    EXPECT_EQ(cap.GetCapDevice(name, id), 1);
    EXPECT_STREQ(name, "Headset");
    EXPECT_STREQ(id, "headset_mic");
    EXPECT_EQ(cap.GetRenderDevice(name, nullptr), 1);
    EXPECT_STREQ(name, "HDMI");

    EXPECT_EQ(cap.Stop(), 1);
    // The buffers still hold "HDMI" and "headset_mic" from the calls above, so the empty strings
    // show that the failing call writes them.
    EXPECT_EQ(cap.GetCapDevice(name, id), 0);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(id, "");
    ASSERT_EQ(sink.statuses.size(), 2u);
    EXPECT_EQ(sink.statuses[0], std::make_pair(true, true));
    EXPECT_EQ(sink.statuses[1], std::make_pair(false, false));
}

TEST_F(CaptureTest, WithoutDefaultTheFirstNonMonitorDeviceIsUsed) {
    // Two ways to have no usable default: no name at all for the source, and a name that is not in
    // the list for the sink. Both fall back to the first device that is no monitor, so
    // speaker.monitor is passed over for usb_mic.
    g_devices.defaultSource.clear();
    g_devices.defaultSink = "gone";
    CAudioCapture cap;
    char name[CAudioCapture::kTextBytes], id[CAudioCapture::kTextBytes];
    EXPECT_EQ(cap.GetDefaultCapDevice(name, id), 1);
    EXPECT_STREQ(id, "usb_mic");
    EXPECT_STREQ(name, "USB Microphone");
    EXPECT_EQ(cap.GetDefaultRenderDevice(nullptr, id), 1);
    EXPECT_STREQ(id, "speaker");

    std::vector<AudioDeviceEntry> list;
    EXPECT_EQ(EnumCapDevices(list), 2);  // the monitor is no microphone
    EXPECT_EQ(list[0].bDefault + list[1].bDefault, 0);
}

TEST_F(CaptureTest, NoDevicesOrNoServer) {
    g_devices.sources = {Dev("speaker.monitor", "Monitor", true)};
    CAudioCapture cap;
    EXPECT_EQ(cap.GetDefaultCapDevice(nullptr, nullptr), 0);
    // Starts with three stale entries to show that the list is emptied when nothing is found.
    std::vector<AudioDeviceEntry> list(3);
    EXPECT_EQ(EnumCapDevices(list), 0);
    EXPECT_TRUE(list.empty());

    g_queryFails = true;
    EXPECT_EQ(cap.GetDefaultRenderDevice(nullptr, nullptr), 0);
    // Init needs just the capture object, so it succeeds although the device query fails; the
    // missing devices show up in Start.
    ASSERT_EQ(cap.Init(&sink, 48000, 1), 1);
    // Neither device: the open still runs with empty texts, and reports failure.
    EXPECT_EQ(cap.Start(), 0);
    EXPECT_EQ(FakeSonabox::s_last->capture, "");
    EXPECT_EQ(FakeSonabox::s_last->render, "");
    ASSERT_EQ(sink.statuses.size(), 1u);
    EXPECT_EQ(sink.statuses[0], std::make_pair(false, false));
}

TEST_F(CaptureTest, NoCaptureObjectMeansNothingStarts) {
    FakeSonabox::s_failCreate = true;
    CAudioCapture cap;
    EXPECT_EQ(cap.Init(&sink, 48000, 1), 0);
    EXPECT_EQ(cap.Start(), 0);
    EXPECT_TRUE(sink.statuses.empty());
}

TEST_F(CaptureTest, LongDeviceNamesAreCutToTheBuffer) {
    std::string longName(300, 'x');
    // The character takes bytes 254 and 255. A plain cut at 255 bytes would keep its first byte
    // alone at the end, which is invalid UTF-8, so 254 bytes are expected.
    longName.replace(254, 2, "\xC3\xA9");  // a two-byte character across the limit
    g_devices.sources = {Dev("mic", longName.c_str())};
    CAudioCapture cap;
    char name[CAudioCapture::kTextBytes];
    // Filled with a non-zero byte so that the strlen below depends on the terminator the call
    // writes, not on zeros that happened to be there.
    std::memset(name, 'z', sizeof name);
    ASSERT_EQ(cap.GetDefaultCapDevice(name, nullptr), 1);
    EXPECT_EQ(std::strlen(name), 254u);  // cut before the character, not inside it
}

TEST_F(CaptureTest, BlocksReachTheSinkAndTheSoundTestMixesThem) {
    CAudioCapture cap;
    StartWithLocalMix(cap);
    CAudioDeviceSink* lib = FakeSonabox::s_last->sink;

    std::vector<short> mic(960, 1000);
    lib->OnCaptureAudioData(reinterpret_cast<uint8_t*>(mic.data()), 1920, false, true);
    EXPECT_EQ(sink.Blocks(), 1);
    EXPECT_TRUE(sink.voice);
    EXPECT_EQ(cap.LocalCopyCount(), 1);

    // The captured block left one copy waiting; the play-back block is mixed with it in place,
    // 1000 + (-300) = 700, and the copy is used up.
    std::vector<short> play(960, -300);
    lib->OnLocalAudioData(play.data(), 1920);
    EXPECT_EQ(play[0], 700);
    EXPECT_EQ(play[959], 700);
    EXPECT_EQ(cap.LocalCopyCount(), 0);

    // Nothing queued: the play-back block stays as it is.
    lib->OnLocalAudioData(play.data(), 1920);
    EXPECT_EQ(play[0], 700);
}

TEST_F(CaptureTest, OneLoudSumRescalesTheWholeBlock) {
    CAudioCapture cap;
    StartWithLocalMix(cap);
    CAudioDeviceSink* lib = FakeSonabox::s_last->sink;
    std::vector<short> mic(960, 0);
    mic[0] = 20000;
    mic[1] = 10000;
    mic[2] = -10000;
    lib->OnCaptureAudioData(reinterpret_cast<uint8_t*>(mic.data()), 1920, false, false);
    std::vector<short> play(960, 0);
    play[0] = 20000;  // 40000 in all: the largest sum
    lib->OnLocalAudioData(play.data(), 1920);
    // The largest sum, 20000 + 20000 = 40000, does not fit a 16-bit sample, so the whole block is
    // multiplied by 32767 / 40000, about 0.819: 10000 becomes about 8192 and -10000 about -8192.
    // Clipping the first sample alone would leave the other two unchanged and fail here. The
    // tolerance of 1 allows for rounding either way.
    const double scale = 32767.0 / 40000.0;
    EXPECT_NEAR(play[0], 40000 * scale, 1.0);
    EXPECT_LE(play[0], 32767);
    EXPECT_NEAR(play[1], 10000 * scale, 1.0);
    EXPECT_NEAR(play[2], -10000 * scale, 1.0);
    EXPECT_EQ(play[3], 0);
}

TEST_F(CaptureTest, ShortCopyIsMixedOnlyAsFarAsItGoes) {
    CAudioCapture cap;
    StartWithLocalMix(cap);
    CAudioDeviceSink* lib = FakeSonabox::s_last->sink;
    // 10 samples, 20 bytes: samples 0 to 9 become 1 + 5 = 6, and from sample 10 on the play-back
    // keeps its 1.
    std::vector<short> mic(10, 5);
    lib->OnCaptureAudioData(reinterpret_cast<uint8_t*>(mic.data()), 20, false, false);
    std::vector<short> play(960, 1);
    lib->OnLocalAudioData(play.data(), 1920);
    EXPECT_EQ(play[9], 6);
    EXPECT_EQ(play[10], 1);
}

TEST_F(CaptureTest, ASoundTestOnBeforeTheStartKeepsLocalPlayBackOn) {
    CAudioCapture cap;
    ASSERT_EQ(cap.Init(&sink, 48000, 1), 1);
    // Switched on before Start, so Start has to carry the setting over to the library and not
    // reset it to off.
    cap.SetLocalMix(true);
    ASSERT_EQ(cap.Start(), 1);
    EXPECT_EQ(FakeSonabox::s_last->secondSwitch, 1);
    cap.Stop();
}

TEST_F(CaptureTest, LocalCopiesNeedAllThreeFlagsAndAreDroppedBySetLocalMix) {
    CAudioCapture cap;
    ASSERT_EQ(cap.Init(&sink, 48000, 1), 1);
    FakeSonabox::s_renderWorks = false;  // no speaker: nothing is kept
    ASSERT_EQ(cap.Start(), 1);
    cap.SetLocalMix(true);
    std::vector<short> mic(960, 1);
    // This is the capture itself, registered by Init, so the pointer stays good across the second
    // Start below.
    CAudioDeviceSink* lib = FakeSonabox::s_last->sink;
    lib->OnCaptureAudioData(reinterpret_cast<uint8_t*>(mic.data()), 1920, false, false);
    EXPECT_EQ(cap.LocalCopyCount(), 0);

    FakeSonabox::s_renderWorks = true;
    ASSERT_EQ(cap.Start(), 1);
    cap.SetLocalMix(true);
    for (int i = 0; i < 5; ++i) {
        lib->OnCaptureAudioData(reinterpret_cast<uint8_t*>(mic.data()), 1920, false, false);
    }
    EXPECT_EQ(cap.LocalCopyCount(), 5);
    cap.SetLocalMix(true);  // either value drops the copies
    EXPECT_EQ(cap.LocalCopyCount(), 0);
    EXPECT_TRUE(cap.IsLocalMix());
}

TEST_F(CaptureTest, ManyQueuedCopiesAreConsumedOneAtATimeAndBounded) {
    CAudioCapture cap;
    StartWithLocalMix(cap);
    CAudioDeviceSink* lib = FakeSonabox::s_last->sink;
    std::vector<short> mic(960, 2);
    for (int i = 0; i < 60; ++i) {
        lib->OnCaptureAudioData(reinterpret_cast<uint8_t*>(mic.data()), 1920, false, false);
    }
    std::vector<short> play(960, 0);
    lib->OnLocalAudioData(play.data(), 1920);
    // One play-back block takes one copy, whatever the backlog: 60 become 59. The warning below
    // gives the count before the taking, 60.
    EXPECT_EQ(cap.LocalCopyCount(), 59);
    EXPECT_EQ(play[0], 2);
    auto warned = soundtest::FindLines("iLocalAudioDataCount=");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].first, "WAR");
    EXPECT_EQ(warned[0].second, "lumo - CAudioCapture::MixLocalAudioData() iLocalAudioDataCount=60");

    // Offers 59 + 500 = 559 copies in all, so the check below holds only while kLocalCopyMax is no
    // larger than that.
    for (int i = 0; i < 500; ++i) {  // a play-back that stopped taking copies
        lib->OnCaptureAudioData(reinterpret_cast<uint8_t*>(mic.data()), 1920, false, false);
    }
    EXPECT_EQ(cap.LocalCopyCount(), CAudioCapture::kLocalCopyMax);
}

using testsupport::WaitUntil;

TEST_F(CaptureTest, SilentTickStandsInForAMissingMicrophone) {
    g_devices.sources.clear();
    CAudioCapture cap;
    ASSERT_EQ(cap.Init(&sink, 48000, 1), 1);
    cap.SetHasCapDevice(false);
    // Taken before Start, and the end time after Stop, so the measured span covers the whole run
    // and the upper bound below cannot be too tight.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(cap.Start(), 1);  // the speaker works
    EXPECT_EQ(cap.IsMicOK(), 0);
    // A block per 20 ms from the start, never ahead of the wall clock.
    WaitUntil([&] { return sink.Blocks() >= 25; }, 10000);
    cap.Stop();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
    int blocks = sink.Blocks();
    EXPECT_GE(blocks, 25);
    // The extra 1 is for a block delivered right at the start: 500 ms allow 25 + 1 = 26 blocks.
    EXPECT_LE(blocks, elapsed / 20 + 1);
    EXPECT_EQ(sink.lastLen, 1920);
    EXPECT_FALSE(sink.nonZero);
    EXPECT_FALSE(sink.voice);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a quiet spell of three blocks
    EXPECT_EQ(sink.Blocks(), blocks);  // nothing after Stop
    const char* expected[] = {
        "lumo > CAecCapture::DummyStart()", "lumo < CAecCapture::DummyStart() OK",
        "lumo > CAecCapture::DummyExec()",  "lumo < CAecCapture::DummyExec()",
        "lumo > CAecCapture::DummyStop()",  "lumo < CAecCapture::DummyStop() OK",
    };
    for (const char* text : expected) {
        auto lines = soundtest::FindLines(text);
        ASSERT_FALSE(lines.empty()) << text;
        // The last matching line is checked, since the log may hold the same text from earlier on.
        EXPECT_EQ(lines.back().first, "INF") << text;
    }
}

TEST_F(CaptureTest, TickThreadEndsEvenWhenNoDeviceOpened) {
    // With no devices at all Start reports 0, yet the tick thread is running and delivers blocks,
    // so Stop is needed after a failed Start too.
    g_devices = pulse::ServerDevices();
    CAudioCapture cap;
    ASSERT_EQ(cap.Init(&sink, 48000, 1), 1);
    cap.SetHasCapDevice(false);
    EXPECT_EQ(cap.Start(), 0);
    EXPECT_TRUE(WaitUntil([&] { return sink.Blocks() > 0; }, 10000));
    cap.SetHasCapDevice(true);  // changed meanwhile: Stop still ends the thread
    cap.Stop();
    int blocks = sink.Blocks();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a quiet spell of three blocks
    EXPECT_EQ(sink.Blocks(), blocks);
}

TEST_F(CaptureTest, LostMicrophoneIsBridgedWithSilenceReportedAndOpenedAgain) {
    CAudioCapture cap;
    ASSERT_EQ(cap.Init(&sink, 48000, 1), 1);
    ASSERT_EQ(cap.Start(), 1);
    const auto t0 = std::chrono::steady_clock::now();
    // Borrows the library object that the capture releases. Being declared after cap, it is
    // destroyed first, so its thread has ended before the object goes, even when an ASSERT leaves
    // the test early.
    TickingMicrophone mic(FakeSonabox::s_last);
    ASSERT_TRUE(WaitUntil([&] { return sink.Blocks() >= 15; }, 3000));
    EXPECT_EQ(sink.Silent(), 0);  // a working microphone gets no silence added

    FakeSonabox::s_captureWorks = false;  // unplugged
    EXPECT_TRUE(WaitUntil([&] { return sink.HasStatus(false, true); }, 2000));
    EXPECT_EQ(cap.IsMicOK(), 0);
    ASSERT_TRUE(WaitUntil([&] { return sink.Silent() >= 25; }, 3000));  // half a second of silence

    FakeSonabox::s_captureWorks = true;  // plugged in again
    // Waits on IsMicOK() because HasStatus(true, true) has been true since the start.
    EXPECT_TRUE(WaitUntil([&] { return cap.IsMicOK() == 1; }, 2000));
    const int silentAtReturn = sink.Silent();
    const int blocksAtReturn = sink.Blocks();
    // Blocks less the silent ones are the real ones. At least 15 came before the loss, so 30 in
    // all are awaited to see the microphone's sound after the return as well.
    ASSERT_TRUE(WaitUntil([&] { return sink.Blocks() - silentAtReturn >= 15 + 15; }, 3000));
    mic.Stop();
    const double elapsedBlocks =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 20.0;
    cap.Stop();

    // One block per 20 ms all along: the gap is filled, nothing doubled.
    EXPECT_NEAR(sink.Blocks(), elapsedBlocks, 6.0);
    {
        // The silence stops with the return: what the gap still owed comes
        // before the microphone's first block, nothing silent after it.
        std::lock_guard<std::mutex> lock(sink.mu);
        // The search starts at the first block after the return was seen; std::min keeps the start
        // inside the list. Silence before the first real block is allowed, as the gap may still be
        // owed some.
        const auto firstReal =
            std::find(sink.silentSeq.begin() + std::min<size_t>(blocksAtReturn, sink.silentSeq.size()),
                      sink.silentSeq.end(), false);
        EXPECT_EQ(std::count(firstReal, sink.silentSeq.end(), true), 0);
    }
    // At least the start (true, true), the loss (false, true), the return (true, true) and the
    // stop (false, false).
    ASSERT_GE(sink.statuses.size(), 4u);
    EXPECT_EQ(sink.statuses.front(), std::make_pair(true, true));
    EXPECT_EQ(sink.statuses.back(), std::make_pair(false, false));  // Stop
    EXPECT_EQ(sink.statuses[sink.statuses.size() - 2], std::make_pair(true, true));  // the return
}

TEST_F(CaptureTest, ManyLossesAndReturnsNeverPutSilenceAfterTheMicrophonesSound) {
    // The hand-over from the silence to a returning microphone, again and
    // again: the microphone delivers right as it comes back, while the tick
    // thread may be looking at the device at that moment.
    constexpr int kRounds = 30;
    CAudioCapture cap;
    ASSERT_EQ(cap.Init(&sink, 48000, 1), 1);
    ASSERT_EQ(cap.Start(), 1);
    TickingMicrophone mic(FakeSonabox::s_last);
    ASSERT_TRUE(WaitUntil([&] { return sink.Blocks() >= 5; }, 3000));
    const auto t0 = std::chrono::steady_clock::now();
    const int blocksAtT0 = sink.Blocks();
    // Per round: the blocks delivered when the microphone came back, and
    // when it went again.
    std::vector<std::pair<int, int>> returns;
    for (int round = 0; round < kRounds; ++round) {
        FakeSonabox::s_captureWorks = false;
        const int silentBefore = sink.Silent();
        // Three more silent blocks prove that the silence has taken over before the microphone is
        // brought back.
        ASSERT_TRUE(WaitUntil([&] { return sink.Silent() >= silentBefore + 3; }, 3000)) << round;
        // Read before the switch is flipped, so the range checked later begins no later than the
        // first returning block.
        const int back = sink.Blocks();
        FakeSonabox::s_captureWorks = true;
        ASSERT_TRUE(WaitUntil([&] { return sink.Blocks() >= back + 8; }, 3000)) << round;
        // The end is read before the next round unplugs the microphone, so the next gap's silence
        // lies outside this round's range.
        returns.emplace_back(back, sink.Blocks());
    }
    mic.Stop();
    const double elapsedBlocks =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 20.0;
    cap.Stop();

    // Held to the end of the test, so the code below reads sink.blocks directly: Blocks() would
    // lock the same non-recursive mutex again.
    std::lock_guard<std::mutex> lock(sink.mu);
    for (size_t r = 0; r < returns.size(); ++r) {
        // From the first real block after the return to the next loss: no
        // silence.
        const auto from = sink.silentSeq.begin() + returns[r].first;
        const auto to = sink.silentSeq.begin() + returns[r].second;
        const auto firstReal = std::find(from, to, false);
        // If the range held no real block, firstReal would equal to and the count would be 0.
        EXPECT_EQ(std::count(firstReal, to, true), 0) << "round " << r;
    }
    // Every 20 ms of the rounds a block: nothing lost, nothing doubled.
    EXPECT_NEAR(sink.blocks - blocksAtT0, elapsedBlocks, 8.0);
}

TEST_F(CaptureTest, UninitReleasesTheObjectAndRestoresTheFormat) {
    CAudioCapture cap;
    ASSERT_EQ(cap.Init(&sink, 44100, 2), 1);
    ASSERT_EQ(cap.Start(), 1);
    // 2 bytes * 2 channels * 44100 * 20 / 1000 = 3528 bytes, so the block size follows the format
    // given to Init.
    EXPECT_EQ(FakeSonabox::s_last->blockBytes, 2 * 2 * 44100 * 20 / 1000);
    EXPECT_EQ(cap.Uninit(), 1);
    EXPECT_EQ(FakeSonabox::s_last, nullptr);  // released
    EXPECT_EQ(cap.IsMicOK(), 0);
    // Uninit gave the object back, so a new Start has nothing to open and reports 0 until Init is
    // called again.
    EXPECT_EQ(cap.Start(), 0);
}

}  // namespace
