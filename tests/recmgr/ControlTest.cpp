// The recording manager's controls on the test screen and sound server: which
// operations each state allows, the time accounting across pauses (on a
// scripted clock, also across the clock's 32-bit wrap), starts that fail on
// the way, the sound test, device changes and the hardware probe.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "RecMgrTestUtil.h"
#include "RecTestUtil.h"
#include "app/record/RecordClock.h"

using namespace recmgrtest;

namespace {

// At namespace scope because the clock hook takes a plain function, which cannot capture; atomic
// so that a read from another thread stays defined while a test moves the time.
std::atomic<uint32_t> g_now{0};
uint32_t ScriptedNow() { return g_now; }

// Keeps the sound server's real device list and changes only the default source, so switching
// between this query and PipeMicQuery looks like the user picking another microphone.
bool SineMicQuery(pulse::ServerDevices* out, std::string* error) {
    if (!pulse::QueryDevices(out, error)) return false;
    out->defaultSource = "test_sine";
    return true;
}

class ControlTest : public ::testing::Test {
protected:
    // The device query is replaced before the manager exists, so that its set-up already runs
    // against the test's microphone. A failed ASSERT here ends SetUp early, and the test body is
    // then skipped.
    void SetUp() override {
        EnsureApp();
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
        SetAudioDeviceQuery(&PipeMicQuery);
        m_dir = FreshTestDir();
        m_mgr = std::make_unique<TestMgr>();
        ASSERT_EQ(m_mgr->InitRecordMgr(), 1);
        m_mgr->SetVideoPath(QString::fromStdString(m_dir));
        m_mgr->SetRecordFileName("lesson");
    }
    void TearDown() override {
        // The manager goes first, while the clock and device hooks it may still call are in place.
        // The hooks are then reset, as they are global and would otherwise reach into the next
        // test.
        m_mgr.reset();
        SetRecordClockSourceForTest(nullptr);
        SetAudioDeviceQuery(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Passes on the manager's result, 1 for a running recording and 0 for a refused one. The name
    // is joined to the test's folder, so a name with missing subfolders makes the start fail.
    int Start(const std::string& name) {
        return m_mgr->StartRecord((m_dir + "/" + name).c_str(), 0, 0, 320, 240, 15, 500000, false);
    }

    std::unique_ptr<TestMgr> m_mgr;
    std::string m_dir;
};

}  // namespace

TEST_F(ControlTest, EachStateAllowsOnlyItsOperations) {
    // Stopped: nothing to pause or resume; a stop is harmless.
    EXPECT_EQ(m_mgr->PauseRecord(), 0);
    EXPECT_EQ(m_mgr->ResumeRecord(), 0);
    EXPECT_EQ(m_mgr->StopRecord(), 1);
    EXPECT_EQ(m_mgr->GetRecordState(), RECORD_STATE_STOPED);
    EXPECT_FALSE(m_mgr->HasAudioDevice());

    ASSERT_EQ(Start("states.mp4"), 1);
    EXPECT_TRUE(m_mgr->HasAudioDevice());
    // A refused call must also leave the state as it was, so the state is read again after it.
    EXPECT_EQ(m_mgr->ResumeRecord(), 0);
    EXPECT_EQ(m_mgr->GetRecordState(), RECORD_STATE_STARTED);
    EXPECT_EQ(m_mgr->PauseRecord(), 1);
    EXPECT_EQ(m_mgr->PauseRecord(), 0);
    EXPECT_EQ(m_mgr->GetRecordState(), RECORD_STATE_PAUSED);
    EXPECT_EQ(m_mgr->ResumeRecord(), 1);
    EXPECT_EQ(m_mgr->GetRecordState(), RECORD_STATE_STARTED);
    EXPECT_EQ(m_mgr->StopRecord(), 1);
    EXPECT_EQ(m_mgr->GetRecordState(), RECORD_STATE_STOPED);
    EXPECT_FALSE(m_mgr->HasAudioDevice());
}

// Each pass records 10000 ms, pauses for 5000 and records 3000 more, which gives 13000 recorded
// and 5000 paused. In the second pass the clock starts 4001 ms before it wraps, so after the first
// 10000 ms it reads 5999; only an unsigned 32-bit difference still gives 10000.
TEST_F(ControlTest, PausesAreLeftOutOfTheRecordedTime) {
    // From an ordinary start, and from just before the clock wraps.
    for (const uint32_t start : {1000u, 0xFFFFFFFFu - 4000u}) {
        SCOPED_TRACE(start);
        g_now = start;
        SetRecordClockSourceForTest(&ScriptedNow);
        ASSERT_EQ(Start("clock.mp4"), 1);
        g_now += 10000;
        EXPECT_EQ(m_mgr->GetTotalRecTimeLen(), 10000u);
        ASSERT_EQ(m_mgr->PauseRecord(), 1);
        g_now += 5000;
        EXPECT_EQ(m_mgr->GetTotalRecTimeLen(), 10000u);
        ASSERT_EQ(m_mgr->ResumeRecord(), 1);
        g_now += 1500;
        EXPECT_EQ(m_mgr->GetTotalRecTimeLen(), 11500u);
        g_now += 1500;
        EXPECT_EQ(m_mgr->GetTotalRecTimeLen(), 13000u);
        EXPECT_EQ(m_mgr->GetTotalPauseTimeLen(), 5000u);
        m_mgr->StopRecord();
        // Time that passes after the stop must not count: the total stays at 13000 although the
        // clock moves on.
        g_now += 7000;
        EXPECT_EQ(m_mgr->GetTotalRecTimeLen(), 13000u);
        SetRecordClockSourceForTest(nullptr);
    }
}

TEST_F(ControlTest, FailedStartsLeaveNothingRunning) {
    // Before InitRecordMgr nothing starts.
    {
        // A manager of its own, since the fixture's has already been initialised. The refused
        // start must not leave an empty file behind either.
        TestMgr fresh;
        EXPECT_EQ(fresh.StartRecord((m_dir + "/early.mp4").c_str(), 0, 0, 320, 240, 15, 500000, false), 0);
        EXPECT_EQ(fresh.GetRecordState(), RECORD_STATE_STOPED);
        EXPECT_FALSE(rectest::FileExists(m_dir + "/early.mp4"));
    }
    // A file that cannot be made.
    EXPECT_EQ(Start("no/such/folder/x.mp4"), 0);
    EXPECT_EQ(m_mgr->GetRecordState(), RECORD_STATE_STOPED);

    // A screen that cannot be grabbed: no file left open, no capture running.
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", ":987", 1);
    const int started = Start("noscreen.mp4");
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(m_mgr->GetRecordState(), RECORD_STATE_STOPED);
    // The count is taken after the failed start and has to stand still for 300 ms; a capture
    // thread left behind would raise it. The same count then serves as the mark that the next
    // start must pass.
    const int frames = m_mgr->frames;
    EXPECT_TRUE(QuietFor(300, [&] { return m_mgr->frames != frames; }));
    EXPECT_FALSE(m_mgr->HasAudioDevice());

    // And a start afterwards works.
    ASSERT_EQ(Start("after.mp4"), 1);
    EXPECT_TRUE(WaitFor([&] { return m_mgr->frames > frames; }, 3000));
    m_mgr->StopRecord();
}

// On the scripted clock the recording runs 4000 ms and pauses; the resume after 2000 ms fails, and
// the one 1000 ms later works. The pause must come out as 3000: a failed resume that closed the
// pause or moved its beginning would lose part of it. With 500 ms more the recorded time is 4500.
TEST_F(ControlTest, AResumeWithoutAScreenStaysPausedAndKeepsItsTimes) {
    g_now = 1000;
    SetRecordClockSourceForTest(&ScriptedNow);
    ASSERT_EQ(Start("resume.mp4"), 1);
    g_now += 4000;
    ASSERT_EQ(m_mgr->PauseRecord(), 1);
    g_now += 2000;
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", ":987", 1);
    const int resumed = m_mgr->ResumeRecord();
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(m_mgr->GetRecordState(), RECORD_STATE_PAUSED);
    EXPECT_EQ(m_mgr->GetTotalRecTimeLen(), 4000u);
    const int frames = m_mgr->frames;
    EXPECT_TRUE(QuietFor(300, [&] { return m_mgr->frames != frames; }));

    // The next resume counts the whole pause.
    g_now += 1000;
    ASSERT_EQ(m_mgr->ResumeRecord(), 1);
    EXPECT_EQ(m_mgr->GetTotalPauseTimeLen(), 3000u);
    g_now += 500;
    EXPECT_EQ(m_mgr->GetTotalRecTimeLen(), 4500u);
    EXPECT_TRUE(WaitFor([&] { return m_mgr->frames > frames; }, 3000));
    m_mgr->StopRecord();
}

TEST_F(ControlTest, SoundTestRunsTheMicrophoneOutsideARecording) {
    soundtest::FifoTone tone(440.0, 8000.0, 10000);
    ASSERT_TRUE(tone.Start());
    // Connected without a context object, the lambda runs directly on the thread that emits the
    // signal, hence the atomic. It starts at -1, below the level waited for, so a run without any
    // signal fails and prints -1.
    std::atomic<int> maxLevel{-1};
    QObject::connect(m_mgr.get(), &CMp4RecordMgr::AudioVolumeLevelChanged, [&](int level, int, bool) {
        if (level > maxLevel) maxLevel = level;
    });
    EXPECT_FALSE(m_mgr->IsTestToneEnabled());
    m_mgr->EnableTestTone(true);
    EXPECT_TRUE(m_mgr->IsTestToneEnabled());
    char name[256] = {};
    // The microphone's name can be had only while a capture is open, so this shows that the sound
    // test opened one, and the last check that switching it off closed it.
    EXPECT_TRUE(m_mgr->GetMicrName(name, sizeof name));
    EXPECT_TRUE(WaitFor([&] { return maxLevel >= 5; }, 3000)) << maxLevel;
    m_mgr->EnableTestTone(false);
    EXPECT_FALSE(m_mgr->IsTestToneEnabled());
    EXPECT_FALSE(m_mgr->GetMicrName(nullptr, 0));
}

TEST_F(ControlTest, ANewDefaultMicrophoneRestartsTheCaptureOnlyWhileRecording) {
    char name[256] = {};
    // Nothing runs: only the flag follows the devices.
    SetAudioDeviceQuery(&SineMicQuery);
    // With no recording the change sets the audio flag, yet no capture opens, so there is still no
    // microphone name to give.
    m_mgr->OnAVDeviceChanged();
    EXPECT_TRUE(m_mgr->HasAudioDevice());
    EXPECT_FALSE(m_mgr->GetMicrName(name, sizeof name));

    SetAudioDeviceQuery(&PipeMicQuery);
    ASSERT_EQ(Start("devices.mp4"), 1);
    ASSERT_TRUE(m_mgr->GetMicrName(name, sizeof name));
    // A copy, because the same buffer is filled again after the switch.
    const std::string before = name;
    SetAudioDeviceQuery(&SineMicQuery);
    // The running capture must move to the new default within this call: the name is read straight
    // afterwards, without a wait, and has to differ from the old one and match the default
    // device's.
    m_mgr->OnAVDeviceChanged();
    ASSERT_TRUE(m_mgr->GetMicrName(name, sizeof name));
    EXPECT_NE(std::string(name), before);
    char defaultName[256] = {};
    ASSERT_TRUE(m_mgr->GetCapDeviceName(defaultName, sizeof defaultName));
    EXPECT_STREQ(name, defaultName);
    m_mgr->StopRecord();
}

// Rests on the test machine offering no hardware codec; the answer must be 0 for either value of
// the argument.
TEST_F(ControlTest, NoHardwareCodecIsReported) {
    EXPECT_EQ(m_mgr->IsSupportH264hw(false), 0);
    EXPECT_EQ(m_mgr->IsSupportH264hw(true), 0);
}
