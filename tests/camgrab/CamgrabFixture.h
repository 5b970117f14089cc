#pragma once

#include <gtest/gtest.h>

#include "CamgrabTestEnv.h"
#include "platform/v4l2/V4l2Ops.h"

namespace camtest {

// Each test starts with no cameras and no settings files, and the library's
// device object wired to a fresh frame recorder.
class CamgrabFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ScratchDir();
        plat::SetCurrentV4l2Ops(&fakev4l2::Ops());
        fakev4l2::Reset();
        RemoveSettings();
        ASSERT_EQ(CreateVideoDeviceDS(&dev), 1);
        dev->SetFrameCallback(&frames);
    }
    void TearDown() override {
        dev->CleanupCapture();
        dev->SetFrameCallback(nullptr);
        RemoveSettings();
    }
    // Init with the cameras added so far.
    int InitDevices(int quality = 0, int includeStreamcam = 0) { return dev->Init(0, includeStreamcam, quality); }
    std::pair<int, int> CurrentSize() {
        int w = 0, h = 0;
        dev->GetFormat(unsigned(dev->GetCurrentFormat()), &w, &h);
        return {w, h};
    }
    std::vector<std::pair<int, int>> Sizes() {
        std::vector<std::pair<int, int>> s;
        for (int i = 0; i < dev->GetFormatCount(); ++i) {
            int w = 0, h = 0;
            dev->GetFormat(unsigned(i), &w, &h);
            s.emplace_back(w, h);
        }
        return s;
    }

    IFramefeed* dev = nullptr;
    FrameRecorder frames;
};

}  // namespace camtest
