#pragma once

// Test material of the recording manager: a manager of the test's own (not
// the process one) that counts what it is handed, the pipe source of the test
// PulseAudio as the default microphone fed with a real-time tone, a Qt
// application, and the waits of the test support.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "app/record/Mp4RecordMgr.h"
#include "app/record/SoundTrackClock.h"
#include "platform/pulse/PulseAudio.h"
#include "tests/sound/SoundTestUtil.h"
#include "tests/support/Scratch.h"
#include "tests/support/Waits.h"

namespace recmgrtest {

// How far a track's or a file's length may lie from the recording's, in
// seconds: the pictures end on the tick nearest to the key (or to the end of
// the sound still on its way), the sound may run a little ahead of the key
// (within the sound clock's tolerance), and the last AAC frame is whole.
inline double FileEndBound(int fps) {
    return 0.5 / fps + CSoundTrackClock::kToleranceMs / 1000.0 + 1024.0 / 48000;
}

inline void EnsureApp() {
    static int argc = 1;
    static char name[] = "recmgr_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
}

// Waits on conditions, quiet spells and the length of real media.
using testsupport::QuietFor;
using testsupport::Spin;
using testsupport::WaitFor;

// The real server's lists, with the pipe source as the default microphone.
inline bool PipeMicQuery(pulse::ServerDevices* out, std::string* error) {
    if (!pulse::QueryDevices(out, error)) return false;
    out->defaultSource = "test_mic";
    return true;
}

// The Qt application on the test X display and the test PulseAudio, with
// the pipe source as the microphone.
inline void UseTestServices() {
    EnsureApp();
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    SetAudioDeviceQuery(&PipeMicQuery);
}

// A manager of the test's own, counting the frames it is handed and the
// encoder output it receives.
class TestMgr : public CMp4RecordMgr {
public:
    int OnVideoFrame(uint8_t* pData, int iLen, int iWidth, int iHeight) override {
        ++frames;
        return CMp4RecordMgr::OnVideoFrame(pData, iLen, iWidth, iHeight);
    }
    int OnVideoFrameI420(const I420Picture& picture, bool bFilled) override {
        ++frames;
        return CMp4RecordMgr::OnVideoFrameI420(picture, bFilled);
    }
    int OnAudioData(uint8_t* pData, int iLen, bool bFlag, bool bHasVoice) override {
        const int ret = CMp4RecordMgr::OnAudioData(pData, iLen, bFlag, bHasVoice);
        if (ret < 0) ++refusedBlocks;
        return ret;
    }
    void OnH264EncDataOK(uint8_t* pData, int iLen, int iWidth, int iHeight, bool bKeyFrame, uint32_t dwDuration,
                         uint32_t dwStreamTime, uint32_t dwTimeStamp, bool bNewFile) override {
        ++encodedVideo;
        CMp4RecordMgr::OnH264EncDataOK(pData, iLen, iWidth, iHeight, bKeyFrame, dwDuration, dwStreamTime,
                                       dwTimeStamp, bNewFile);
    }
    void OnAacEncDataOK(uint8_t* pData, int iLen, uint32_t dwSamples, uint32_t dwStreamTime,
                        uint32_t dwTimeStamp) override {
        ++encodedAudio;
        CMp4RecordMgr::OnAacEncDataOK(pData, iLen, dwSamples, dwStreamTime, dwTimeStamp);
    }

    std::atomic<int> frames{0};
    std::atomic<int> refusedBlocks{0};
    std::atomic<int> encodedVideo{0};
    std::atomic<int> encodedAudio{0};
};

inline std::string TestTmp() { return testsupport::ScratchRoot().string(); }

// An empty folder in TestTmp() for the running test: prefix + its name.
inline std::string FreshTestDir(const std::string& prefix = "") {
    return testsupport::FreshDir(prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name()).string();
}

}  // namespace recmgrtest
