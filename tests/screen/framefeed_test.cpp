#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/record/Framefeed.h"
#include "app/record/ScreenCapture.h"
#include "tests/support/TestX.h"
#include "tests/support/WaitUntil.h"

#include <libyuv/convert.h>

#include <cstdlib>
#include <cstring>

namespace {

using testsupport::TestX;
// Bottom-up 24-bit rows (stride bytes each) to I420 planes one after another.
int Rgb24RowsToI420(const uint8_t* rgb, int stride, uint8_t* yuv, int w, int h) {
    uint8_t* u = yuv + size_t(w) * h;
    uint8_t* v = u + size_t((w + 1) / 2) * ((h + 1) / 2);
    return libyuv::RGB24ToI420(rgb, stride, yuv, w, u, (w + 1) / 2, v, (w + 1) / 2, w, -h);
}
}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the first picture and counts all of them.
class Sink : public CFramefeedSink {
public:
    int OnVideoFrame(uint8_t* pData, int iLen, int iWidth, int iHeight) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_first.empty()) {
                m_first.assign(pData, pData + iLen);
                m_width = iWidth;
                m_height = iHeight;
                m_threadName = QThread::currentThread()->objectName().toStdString();
            }
            ++m_count;
        }
        m_cond.notify_all();
        if (m_blockMs) std::this_thread::sleep_for(std::chrono::milliseconds(m_blockMs.exchange(0)));
        return 0;
    }
    bool WaitFirst(int ms = 3000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_count > 0; });
    }
    int Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    std::vector<uint8_t> m_first;
    int m_width = 0, m_height = 0;
    std::string m_threadName;
    std::atomic<int> m_blockMs{0};  // the first call sleeps this long

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_count = 0;
};

class FramefeedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "framefeed_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    }
    void SetUp() override {
        ASSERT_TRUE(x.Ok());
        x.Warp(1900, 1060);
    }
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    TestX x;
};

TEST_F(FramefeedTest, PicturesEqualTheGrabOfTheArea) {
    x.Window(300, 200, 101, 51, 0xff0000);
    x.Window(1500, 900, 40, 30, 0x00ff00);
    x.Warp(320, 215);
    struct Area { int x, y, w, h; } areas[] = {{0, 0, 1920, 1080}, {299, 199, 103, 53}};
    for (const Area& a : areas) {
        Sink sink;
        CFramefeed feed;
        feed.SetSink(&sink);
        ASSERT_EQ(feed.Start(a.x, a.y, a.w, a.h, 30, false, 50, QColor(255, 255, 0)), 1);
        ASSERT_TRUE(sink.WaitFirst());
        EXPECT_EQ(feed.Stop(), 1);

        std::unique_ptr<IScreenCapture> cap(CreateScreenCapture(0));
        ASSERT_EQ(cap->InitScreenCapture(a.x, a.y, a.w, a.h), 0);
        std::vector<uint8_t> grab(size_t(ScreenRowBytes(a.w)) * a.h);
        int size = 0, w = 0, h = 0;
        ASSERT_EQ(cap->CaptureScreenFrame(grab.data(), &size, &w, &h), 0);

        EXPECT_EQ(sink.m_width, a.w);
        EXPECT_EQ(sink.m_height, a.h);
        EXPECT_EQ(sink.m_threadName, "Framefeed thread");
        ASSERT_EQ(sink.m_first.size(), size_t(size));
        // Pixels (the padding is not looked at), cursor included.
        const int row = ScreenRowBytes(a.w);
        int wrong = 0;
        for (int y = 0; y < a.h; ++y)
            if (std::memcmp(sink.m_first.data() + size_t(y) * row, grab.data() + size_t(y) * row, size_t(a.w) * 3))
                ++wrong;
        EXPECT_EQ(wrong, 0) << a.w << "x" << a.h;
    }
}

// Lends I420 planes of its own (or, with lend off, none: pictures then come
// in 24 bits) and keeps the first picture filled.
class I420Sink : public Sink {
public:
    bool LendI420Picture(int iWidth, int iHeight, I420Picture* pPicture) override {
        if (!m_lend) return false;
        std::lock_guard<std::mutex> lock(m_planeMutex);
        m_planes.assign(size_t(iWidth) * iHeight + 2 * size_t((iWidth + 1) / 2) * ((iHeight + 1) / 2), 0);
        pPicture->y = m_planes.data();
        pPicture->u = pPicture->y + size_t(iWidth) * iHeight;
        pPicture->v = pPicture->u + size_t((iWidth + 1) / 2) * ((iHeight + 1) / 2);
        pPicture->strideY = iWidth;
        pPicture->strideUV = (iWidth + 1) / 2;
        pPicture->width = iWidth;
        pPicture->height = iHeight;
        return true;
    }
    int OnVideoFrameI420(const I420Picture& picture, bool bFilled) override {
        {
            std::lock_guard<std::mutex> lock(m_planeMutex);
            if (bFilled && m_firstI420.empty()) {
                m_firstI420 = m_planes;
                m_i420Width = picture.width;
            }
            ++m_i420Count;
        }
        // Counted like a 24-bit picture, so WaitFirst serves both.
        static uint8_t none[4];
        return OnVideoFrame(none, 0, picture.width, picture.height);
    }
    std::atomic<bool> m_lend{true};
    std::mutex m_planeMutex;
    std::vector<uint8_t> m_planes;
    std::vector<uint8_t> m_firstI420;
    int m_i420Width = 0;
    int m_i420Count = 0;
};

TEST_F(FramefeedTest, LentI420PlanesGetTheGrabConvertedStraight) {
    x.Window(300, 200, 101, 51, 0xff0000);
    x.Warp(320, 215);
    const int w = 103, h = 53;
    I420Sink sink;
    CFramefeed feed;
    feed.SetSink(&sink);
    ASSERT_EQ(feed.Start(299, 199, w, h, 30, false, 50, QColor(255, 255, 0)), 1);
    ASSERT_TRUE(sink.WaitFirst());
    EXPECT_EQ(feed.Stop(), 1);

    // The 24-bit grab of the same area, converted the way a caller with
    // 24-bit pictures does it.
    std::unique_ptr<IScreenCapture> cap(CreateScreenCapture(0));
    ASSERT_EQ(cap->InitScreenCapture(299, 199, w, h), 0);
    std::vector<uint8_t> grab(size_t(ScreenRowBytes(w)) * h);
    int size = 0, gw = 0, gh = 0;
    ASSERT_EQ(cap->CaptureScreenFrame(grab.data(), &size, &gw, &gh), 0);
    std::vector<uint8_t> expected(sink.m_firstI420.size());
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(Rgb24RowsToI420(grab.data(), ScreenRowBytes(w), expected.data(), w, h), 0);

    ASSERT_EQ(sink.m_i420Width, w);
    EXPECT_TRUE(sink.m_first.empty());  // nothing came in 24 bits
    int far = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::abs(int(expected[i]) - int(sink.m_firstI420[i])) > 2) ++far;
    EXPECT_EQ(far, 0);

    // A sink that lends nothing gets the 24-bit picture.
    I420Sink plain;
    plain.m_lend = false;
    CFramefeed feed2;
    feed2.SetSink(&plain);
    ASSERT_EQ(feed2.Start(299, 199, w, h, 30, false, 50, QColor(255, 255, 0)), 1);
    ASSERT_TRUE(plain.WaitFirst());
    feed2.Stop();
    EXPECT_EQ(plain.m_first.size(), size_t(ScreenRowBytes(w)) * h);
    EXPECT_EQ(plain.m_i420Count, 0);
}

TEST_F(FramefeedTest, FifteenFramesASecondForTenSecondsAndNoneAfterStop) {
    Sink sink;
    CFramefeed feed;
    feed.SetSink(&sink);
    const Clock::time_point start = Clock::now();
    // A modest area keeps every tick well inside its 67 ms, also in the
    // sanitizer builds; the pace does not depend on the size.
    ASSERT_EQ(feed.Start(200, 100, 640, 360, 15, true, 50, QColor(255, 255, 0)), 1);
    std::this_thread::sleep_until(start + std::chrono::seconds(10));  // the ten seconds under test
    feed.Stop();
    const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const int ticks = sink.Count();
    // A tick at once, then 15 a second: 151 in 10 s. The bound
    // follows the time the stop really came: this thread may wake late.
    EXPECT_GE(ticks, 148);
    EXPECT_LE(ticks, int(ran * 15 / 1000) + 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a quiet spell: no picture after the stop
    EXPECT_EQ(sink.Count(), ticks);
}

TEST_F(FramefeedTest, QueuedTicksDoNotReachTheSinkAfterStop) {
    Sink sink;
    sink.m_blockMs = 1000;  // about 30 ticks come while the first is handled: 15 wait
    CFramefeed feed;
    feed.SetSink(&sink);
    ASSERT_EQ(feed.Start(100, 100, 320, 240, 30, false, 50, QColor(255, 255, 0)), 1);
    ASSERT_TRUE(sink.WaitFirst());
    // A tick that found the most waiting already is dropped: they wait now.
    testsupport::WaitUntil([&] { return feed.DroppedTicks() >= 1; }, 10000);
    ASSERT_GE(feed.DroppedTicks(), 1);
    feed.Stop();
    const int ticks = sink.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a quiet spell: the waiting tick never comes
    EXPECT_EQ(sink.Count(), ticks);
}

// A sink that takes longer than a period: ticks that come meanwhile wait, up
// to half a second of them, and are caught up; beyond that they are dropped,
// so the grabs never fall further behind.
TEST_F(FramefeedTest, ASlowSinkCatchesUpHalfASecondAndDropsTheRest) {
    struct SlowSink : CFramefeedSink {
        int OnVideoFrame(uint8_t*, int, int, int) override {
            const Clock::time_point now = Clock::now();
            {
                std::lock_guard<std::mutex> lock(mutex);
                starts.push_back(now);
            }
            const int ms = delayMs;
            if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return 0;
        }
        std::vector<Clock::time_point> Starts() {
            std::lock_guard<std::mutex> lock(mutex);
            return starts;
        }
        std::atomic<int> delayMs{150};
        std::mutex mutex;
        std::vector<Clock::time_point> starts;
    } sink;
    constexpr int kPeriodMs = 66;  // 15 frames per second
    CFramefeed feed;
    feed.SetSink(&sink);
    ASSERT_EQ(feed.Start(100, 100, 320, 240, 15, false, 50, QColor(255, 255, 0)), 1);
    // The first picture comes at once, not a period later: counted from the
    // return of Start, which opens the grabber (slow on a loaded machine)
    // before it starts the frame thread and its timer.
    const Clock::time_point started = Clock::now();
    testsupport::WaitUntil([&] { return !sink.Starts().empty(); }, 10000, 1);
    ASSERT_FALSE(sink.Starts().empty());
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(sink.Starts().front() - started).count(),
              kPeriodMs);
    // Three seconds of slow grabs, then one of fast ones: the pace under test.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const Clock::time_point fast = Clock::now();
    sink.delayMs = 0;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    feed.Stop();

    const std::vector<Clock::time_point> starts = sink.Starts();
    auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    // While slow: each grab follows the one before as soon as it is done,
    // never later than two periods after it ended.
    size_t i = 1;
    for (; i < starts.size() && starts[i] < fast; ++i) {
        EXPECT_LT(ms(starts[i] - starts[i - 1]), 150 + 2 * kPeriodMs) << "grab " << i;
    }
    const int waiting = CFramefeed::MaxWaitingTicks(15);
    ASSERT_EQ(waiting, 7);
    EXPECT_GT(feed.DroppedTicks(), 10);
    EXPECT_EQ(feed.MaxPendingTicks(), waiting);
    // Once fast again the waiting ticks are served at once (the one being
    // grabbed when the sink became fast, the backlog, at most one more
    // tick), then the frame rate.
    int burst = 0;
    for (size_t k = i; k < starts.size(); ++k) burst += ms(starts[k] - fast) < kPeriodMs ? 1 : 0;
    EXPECT_GE(burst, 3);
    EXPECT_LE(burst, waiting + 2);
    const int64_t after = static_cast<int64_t>(starts.size() - i);
    EXPECT_GE(after, 12);
    EXPECT_LE(after, 17 + waiting);
}

TEST_F(FramefeedTest, StartFailsWithoutAGrabber) {
    Sink sink;
    CFramefeed feed;
    feed.SetSink(&sink);
    EXPECT_EQ(feed.Start(0, 0, 0, 100, 15, false, 50, QColor(255, 255, 0)), 0);
    EXPECT_EQ(feed.Start(0, 0, 100, 100, 0, false, 50, QColor(255, 255, 0)), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a quiet spell: nothing was started
    EXPECT_EQ(sink.Count(), 0);
    EXPECT_EQ(feed.Stop(), 1);
}

// Open sets the grabber up without handing anything on; Run then grabs at
// once, and only after an Open.
TEST_F(FramefeedTest, OpenTakesNoPictureAndRunGrabsAtOnce) {
    Sink sink;
    CFramefeed feed;
    feed.SetSink(&sink);
    EXPECT_EQ(feed.Run(15), 0);
    ASSERT_EQ(feed.Open(0, 0, 320, 240, false, 50, QColor(255, 255, 0)), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a quiet spell: nothing runs yet
    EXPECT_EQ(sink.Count(), 0);
    EXPECT_EQ(feed.Run(0), 0);
    ASSERT_EQ(feed.Run(15), 1);
    EXPECT_EQ(feed.Run(15), 0);
    ASSERT_TRUE(sink.WaitFirst());
    EXPECT_EQ(sink.m_width, 320);
    EXPECT_EQ(sink.m_height, 240);
    EXPECT_EQ(sink.m_threadName, "Framefeed thread");
    EXPECT_EQ(feed.Stop(), 1);
    EXPECT_EQ(feed.Open(0, 0, 0, 240, false, 50, QColor(255, 255, 0)), 0);
    EXPECT_EQ(feed.Run(15), 0);
}

TEST(FramefeedRect, UnscaledDesktopKeepsTheArea) {
    EXPECT_EQ(CFramefeed::ScaleCaptureRect(1920, 1920, 0, 0, 1920, 1080), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(CFramefeed::ScaleCaptureRect(1920, 1920, 17, 9, 333, 211), QRect(17, 9, 333, 211));
    EXPECT_EQ(CFramefeed::ScaleCaptureRect(0, 0, 17, 9, 333, 211), QRect(17, 9, 333, 211));
}

TEST(FramefeedRect, ScaledDesktopMapsToDisplayPixels) {
    struct Case { int mode, desk, x, y, w, h; QRect want; } cases[] = {
        {1920, 1280, 100, 100, 800, 600, QRect(148, 148, 1204, 904)},
        {1920, 1280, 0, 0, 1280, 720, QRect(-2, -2, 1924, 1084)},
        {2560, 1280, 10, 20, 100, 50, QRect(16, 36, 209, 109)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFramefeed::ScaleCaptureRect(c.mode, c.desk, c.x, c.y, c.w, c.h), c.want) << c.x;
}

}  // namespace
