// The preview renderer with a stand-in player: fitting, buffer reuse and
// frames that find no destination buffer.

#include <gtest/gtest.h>

#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/record/CameraMgr.h"
#include "tests/support/TestApp.h"
#include "tests/support/WaitUntil.h"

namespace {

class FakePlayer : public IReelview {
public:
    int32_t QueryInterface(const plat::Guid&, void**) override { return -1; }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    int32_t InitMgr(int w, int, QWidget*) override {
        width = w;
        return 0;
    }
    int32_t CleanupMgr() override {
        ++cleanups;
        return 0;
    }
    int Play(int) override { return 0; }
    int GetDestBuffer(uint8_t** buffer, int* size) override {
        while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (refuse > 0) {
            --refuse;
            *buffer = nullptr;
            *size = 0;
            return 0;
        }
        *buffer = dest.data();
        *size = int(dest.size());
        return 0;
    }
    int CommitDestBuffer() override {
        ++commits;
        return 0;
    }
    int32_t Reserved(void*, void*) override { return -1; }
    double GetFrameRate() override { return 0; }
    QWidget* GetVideoWindow() override { return video; }

    std::atomic<uint32_t> refs{1};
    std::atomic<bool> hold{false};  // the render thread waits in GetDestBuffer
    std::atomic<int> refuse{0};
    std::atomic<int> commits{0};
    int cleanups = 0;
    int width = 0;
    QWidget* video = nullptr;
    std::vector<uint8_t> dest = std::vector<uint8_t>(64 * 48 * 3);
};

FakePlayer* g_player = nullptr;
IReelview* MakePlayer(int) {
    g_player->AddRef();
    return g_player;
}

}  // namespace

TEST(VideoRender, FitKeepsTheAspectRatio) {
    using R = CVideoRender::Rect;
    EXPECT_EQ(CVideoRender::FitVideoRect(640, 480, 800, 400), (R{133, 0, 666, 400}));
    EXPECT_EQ(CVideoRender::FitVideoRect(1280, 720, 400, 400), (R{0, 87, 400, 312}));
    EXPECT_EQ(CVideoRender::FitVideoRect(640, 480, 0, 0), (R{0, 0, 0, 0}));
}

TEST(VideoRender, BuffersAreReusedUpToFifty) {
    testsupport::TestApp();
    QWidget target;
    target.resize(320, 240);
    QWidget video(&target);
    FakePlayer player;
    player.video = &video;
    g_player = &player;
    {
        CVideoRender render(&MakePlayer);
        EXPECT_FALSE(render.PutVideoFrame(player.dest.data(), 10, 64, 48, 0));  // not started
        EXPECT_FALSE(render.StartVideoRender(0, nullptr, 64, 48));
        ASSERT_TRUE(render.StartVideoRender(7, &target, 64, 48));
        EXPECT_EQ(player.width, 64);
        // The render thread is held on its first frame, so that none comes
        // back for reuse before all 55 are queued: 55 buffers, 50 kept.
        player.hold = true;
        std::vector<uint8_t> frame(64 * 48 * 3, 9);
        for (int i = 0; i < 55; ++i) {
            ASSERT_TRUE(render.PutVideoFrame(frame.data(), int(frame.size()), 64, 48, uint32_t(i)));
        }
        player.hold = false;
        // The video widget was fitted to the frame size given.
        EXPECT_EQ(video.geometry(), QRect(0, 0, 64, 48));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return player.commits == 55; }, 10000));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return render.FreeBufferCount() == CVideoRender::kMaxFreeBuffers; }, 10000));
        EXPECT_EQ(player.dest[0], 9);
        render.StopVideoRender();
        EXPECT_EQ(player.cleanups, 1);
        EXPECT_EQ(render.FreeBufferCount(), 0u);
    }
    EXPECT_EQ(player.refs, 1u);
}

TEST(VideoRender, FramesWithoutADestinationAreDropped) {
    testsupport::TestApp();
    QWidget target;
    FakePlayer player;
    player.refuse = 3;
    g_player = &player;
    CVideoRender host(&MakePlayer);
    ASSERT_TRUE(host.StartVideoRender(0, &target, 64, 48));
    // One frame at a time: the one buffer is back on the free list once the
    // render thread is done with its frame.
    auto put = [&](std::vector<uint8_t>& data, int width) {
        ASSERT_TRUE(host.PutVideoFrame(data.data(), int(data.size()), width, 48, 0));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return host.FreeBufferCount() == 1; }, 10000));
    };
    std::vector<uint8_t> frame(64 * 48 * 3, 1);
    for (int i = 0; i < 4; ++i) put(frame, 64);
    EXPECT_EQ(player.refuse, 0);
    EXPECT_EQ(player.commits, 1);
    // A frame larger than the destination is dropped too.
    std::vector<uint8_t> big(player.dest.size() + 1, 2);
    put(big, 65);
    EXPECT_EQ(player.commits, 1);
    host.StopVideoRender();
}

TEST(VideoRender, AFullQueueRefusesFramesUntilTheRenderThreadTakesThem) {
    testsupport::TestApp();
    QWidget target;
    FakePlayer player;
    g_player = &player;
    CVideoRender render(&MakePlayer);
    ASSERT_TRUE(render.StartVideoRender(0, &target, 64, 48));
    player.hold = true;
    std::vector<uint8_t> frame(64 * 48 * 3, 3);
    int accepted = 0;
    while (accepted <= int(CVideoRender::kMaxQueuedFrames) + 1 &&
           render.PutVideoFrame(frame.data(), int(frame.size()), 64, 48, 0)) {
        ++accepted;
    }
    // The queue's bound, and the one frame the held render thread took.
    EXPECT_GE(accepted, int(CVideoRender::kMaxQueuedFrames));
    EXPECT_LE(accepted, int(CVideoRender::kMaxQueuedFrames) + 1);
    player.hold = false;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return player.commits == accepted; }, 20000));
    EXPECT_TRUE(render.PutVideoFrame(frame.data(), int(frame.size()), 64, 48, 0));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return player.commits == accepted + 1; }, 10000));
    render.StopVideoRender();
}
