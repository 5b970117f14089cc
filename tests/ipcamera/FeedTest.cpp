// The network-camera preview's feed with its threads as the program runs
// them: frames pushed from a camera thread, sound taken on a sound thread,
// the picture area changed on the GUI thread while pictures are drawn, and
// the release of a preview. In the ThreadSanitizer set.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <future>
#include <thread>
#include <vector>

#include "app/camera/IPCameraFeed.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

using namespace testsupport;
constexpr int kWait = 60000;

CIPCameraFeed::Block Frame(uint32_t stamp, int width = 64, int height = 48) {
    CIPCameraFeed::Block block;
    block.length = width * height * 3;
    block.data.reset(new uint8_t[block.length]);
    std::memset(block.data.get(), 0x80, block.length);
    block.width = width;
    block.height = height;
    block.timeStamp = stamp;
    return block;
}

CIPCameraFeed::Block Sound(uint32_t stamp) {
    CIPCameraFeed::Block block;
    block.length = 1920;
    block.data.reset(new uint8_t[block.length]());
    block.timeStamp = stamp;
    return block;
}

// What reached the receiver: run on its thread only.
struct Shown {
    std::vector<QSize> sizes;
    bool offThread = false;
};

class IPCameraFeedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApp(); }
    void TearDown() override { FlushDeferredDeletes(); }

    std::function<void(const QImage&)> Recorder() {
        return [this](const QImage& picture) {
            if (QThread::currentThread() != qApp->thread()) m_shown.offThread = true;
            m_shown.sizes.push_back(picture.size());
        };
    }

    Shown m_shown;
    QObject m_receiver;  // goes first, with the calls still on their way to it
};

// While the camera thread pushes frames and the sound thread takes sound,
// the GUI thread changes the picture area: every picture comes to the GUI
// thread, at an area the GUI thread gave, the latest soon after.
TEST_F(IPCameraFeedTest, PicturesComeToTheGuiThreadAtTheAreaItGave) {
    CIPCameraFeed feed(&m_receiver, Recorder());
    feed.SetPictureSize(QSize(200, 150));
    std::atomic<bool> done{false};
    std::thread camera([&] {
        feed.StartRendering();  // as the first frame's size is reported
        for (uint32_t stamp = 1; !done; ++stamp) {
            feed.PushVideo(Frame(stamp));
            if (stamp % 2) feed.PushAudio(Sound(stamp));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::thread sound([&] {
        while (!done) {
            if (feed.HasAudio() && feed.FrontAudio().first) feed.PopAudio();
            std::this_thread::yield();
        }
    });
    const QSize areas[] = {QSize(200, 150), QSize(120, 90), QSize(300, 40)};
    for (const QSize& area : areas) {
        feed.SetPictureSize(area);
        const size_t before = m_shown.sizes.size();
        EXPECT_TRUE(WaitFor([&] { return m_shown.sizes.size() > before && m_shown.sizes.back() == area; }, kWait))
            << area.width() << "x" << area.height();
    }
    feed.StopRendering();
    EXPECT_TRUE(feed.Stopped());
    done = true;
    camera.join();
    sound.join();
    EXPECT_FALSE(m_shown.offThread);
    for (const QSize& size : m_shown.sizes)
        EXPECT_NE(std::find(std::begin(areas), std::end(areas), size), std::end(areas)) << size.width();
}

// A frame ahead of the sound the mix has taken waits for it; while no sound
// was taken every frame is drawn.
TEST_F(IPCameraFeedTest, AFrameAheadOfTheTakenSoundWaitsForIt) {
    CIPCameraFeed feed(&m_receiver, Recorder());
    feed.SetPictureSize(QSize(80, 60));
    feed.PushAudio(Sound(1000));
    ASSERT_NE(feed.FrontAudio().first, nullptr);  // the mix took sound up to 1000
    feed.PushVideo(Frame(1000));
    feed.PushVideo(Frame(1050));
    feed.StartRendering();
    ASSERT_TRUE(WaitFor([&] { return m_shown.sizes.size() == 1; }, kWait));
    EXPECT_TRUE(feed.HasVideo());  // 1050 waits for its sound
    feed.PopAudio();
    feed.PushAudio(Sound(1100));
    feed.FrontAudio();
    ASSERT_TRUE(WaitFor([&] { return !feed.HasVideo(); }, kWait));
    ASSERT_TRUE(WaitFor([&] { return m_shown.sizes.size() == 2; }, kWait));
    feed.ClearAudio();  // last stamp 0: nothing waits
    feed.PushVideo(Frame(900000));
    ASSERT_TRUE(WaitFor([&] { return !feed.HasVideo(); }, kWait));
    feed.StopRendering();
}

// A release waits for the camera on its own thread, ends the rendering and
// then deletes the receiver through the event loop; a second release while
// one is on its way does nothing.
TEST_F(IPCameraFeedTest, ReleaseWaitsForTheCameraThenDeletesTheReceiver) {
    auto* receiver = new QObject;
    QPointer<QObject> watch(receiver);
    auto feed = std::make_unique<CIPCameraFeed>(receiver, [](const QImage&) {});
    feed->SetPictureSize(QSize(80, 60));
    feed->StartRendering();
    feed->PushVideo(Frame(1));
    std::promise<void> cameraStopped;
    std::atomic<int> waits{0};
    auto stopped = cameraStopped.get_future().share();
    feed->Release([&, stopped] {
        ++waits;
        stopped.wait();
    });
    feed->Release([&] { ++waits; });
    EXPECT_TRUE(QuietFor(50, [&] { return watch.isNull(); }));  // the camera has not stopped yet
    cameraStopped.set_value();
    ASSERT_TRUE(WaitFor([&] { return watch.isNull(); }, kWait));
    EXPECT_TRUE(feed->Stopped());
    EXPECT_EQ(waits, 1);
    feed.reset();
}

}  // namespace
