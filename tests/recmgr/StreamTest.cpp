// Live-stream control of the recording manager against the test nginx-rtmp:
// the state machine driven by the real RTMP connection's reports.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "RecMgrTestUtil.h"
#include "app/record/RecordUiLinks.h"
#include "app/record/RtmpWorkThread.h"
#include "tests/support/HeldPort.h"

using namespace recmgrtest;

namespace {

std::atomic<bool> g_dialogVisible{false};
bool DialogVisible() { return g_dialogVisible; }

// Returns once a whole pass of the process-wide worker, begun after the
// call, has ended: every operation queued by then has run and reported, and
// so has every operation those reports queued.
bool WaitWorkerPass() {
    CRtmpWorkThread& worker = CRtmpWorkThread::Instance();
    const uint64_t seen = worker.Passes();
    worker.SignalEvent();
    return WaitFor([&] { return worker.Passes() >= seen + 2; }, 10000);
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        ASSERT_NE(m_closed.port(), 0);
        m_unreachable = "rtmp://127.0.0.1:" + std::to_string(m_closed.port()) + "/live/none";
        const char* url = std::getenv("LUMORA_TEST_RTMP_URL");
        ASSERT_NE(url, nullptr);
        m_url = std::string(url) + "/recmgr";
        SetSetDialogVisibleReader(&DialogVisible);
        m_mgr = std::make_unique<TestMgr>();
        ASSERT_EQ(m_mgr->InitRecordMgr(), 1);
        QObject::connect(m_mgr.get(), &CMp4RecordMgr::RtmpStartRet, [this](bool ok) {
            ++m_starts;
            m_lastStart = ok;
        });
        QObject::connect(m_mgr.get(), &CMp4RecordMgr::RtmpTestRet, [this](bool ok) {
            ++m_tests;
            m_lastTest = ok;
        });
        QObject::connect(m_mgr.get(), &CMp4RecordMgr::RtmpBreak, [this] { ++m_breaks; });
    }
    void TearDown() override {
        // Nothing of this case reaches the next one's manager.
        if (m_mgr) m_mgr->StopRtmpStream();
        EXPECT_TRUE(WaitWorkerPass());
        CRtmpWorkThread::Instance().SetSink(nullptr);
        m_mgr.reset();
        SetSetDialogVisibleReader(nullptr);
    }

    bool WaitState(int state, int ms = 5000) {
        return WaitFor([&] { return m_mgr->GetRtmpState() == state; }, ms);
    }

    testsupport::HeldPort m_closed;  // nothing listens there
    std::string m_unreachable;
    std::unique_ptr<TestMgr> m_mgr;
    std::string m_url;
    std::atomic<int> m_starts{0}, m_tests{0}, m_breaks{0};
    std::atomic<bool> m_lastStart{false}, m_lastTest{false};
};

}  // namespace

TEST_F(StreamTest, AReachableServerStreamsAndAnOrderedStopCausesNoReconnect) {
    m_mgr->StartRtmpStream(m_url);
    EXPECT_EQ(m_mgr->GetRtmpState(), RTMP_STATE_IDLE);
    ASSERT_TRUE(WaitFor([&] { return m_starts > 0; }, 5000));
    EXPECT_TRUE(m_lastStart);
    EXPECT_EQ(m_mgr->GetRtmpState(), RTMP_STATE_STREAMING);

    m_mgr->StopRtmpStream();
    EXPECT_EQ(m_mgr->GetRtmpState(), RTMP_STATE_IDLE);
    ASSERT_TRUE(WaitWorkerPass());  // the close has run and reported
    EXPECT_EQ(m_mgr->GetRtmpState(), RTMP_STATE_IDLE);
    EXPECT_EQ(m_starts.load(), 1);
    EXPECT_EQ(m_breaks.load(), 0);
}

TEST_F(StreamTest, AnUnreachableServerFailsOnceWithoutRetrying) {
    m_mgr->StartRtmpStream(m_unreachable);
    ASSERT_TRUE(WaitFor([&] { return m_starts > 0; }, 10000));
    EXPECT_FALSE(m_lastStart);
    EXPECT_EQ(m_mgr->GetRtmpState(), RTMP_STATE_RETRYING);
    ASSERT_TRUE(WaitWorkerPass());
    EXPECT_EQ(m_starts.load(), 1);
    EXPECT_EQ(m_mgr->GetRtmpState(), RTMP_STATE_RETRYING);
    EXPECT_EQ(m_breaks.load(), 0);
}

TEST_F(StreamTest, ABreakWhileStreamingReconnectsOnceAndSilently) {
    m_mgr->StartRtmpStream(m_url);
    ASSERT_TRUE(WaitState(RTMP_STATE_STREAMING));
    // The connection reports a close it did not order.
    m_mgr->onRtmpStopRet();
    EXPECT_EQ(m_mgr->GetRtmpState(), RTMP_STATE_RETRYING);
    ASSERT_TRUE(WaitState(RTMP_STATE_STREAMING));
    ASSERT_TRUE(WaitWorkerPass());
    EXPECT_EQ(m_mgr->GetRtmpState(), RTMP_STATE_STREAMING);
    EXPECT_EQ(m_starts.load(), 1);
    EXPECT_EQ(m_breaks.load(), 0);

    // A reconnect that fails ends the stream with a break. The test plays
    // the connection from here: the real reconnect's report is held off.
    CRtmpWorkThread::Instance().SetSink(nullptr);
    m_mgr->onRtmpStopRet();
    EXPECT_EQ(m_mgr->GetRtmpState(), RTMP_STATE_RETRYING);
    m_mgr->onRtmpSrartRet(false);
    EXPECT_EQ(m_mgr->GetRtmpState(), RTMP_STATE_IDLE);
    EXPECT_EQ(m_breaks.load(), 1);
}

TEST_F(StreamTest, TestsReportOnlyWhileTheSettingsDialogIsShown) {
    struct Case {
        bool visible;
        bool reachable;
        int reports;
    } cases[] = {{true, true, 1}, {true, false, 1}, {false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.visible) + " " + std::to_string(c.reachable));
        g_dialogVisible = c.visible;
        m_tests = 0;
        m_mgr->TestRtmpUrl(c.reachable ? m_url : std::string(m_unreachable));
        EXPECT_EQ(m_mgr->GetRtmpState(), RTMP_STATE_TESTING);
        ASSERT_TRUE(WaitState(RTMP_STATE_IDLE, 10000));
        ASSERT_TRUE(WaitWorkerPass());
        EXPECT_EQ(m_tests.load(), c.reports);
        if (c.reports) {
            EXPECT_EQ(m_lastTest.load(), c.reachable);
        }
        EXPECT_EQ(m_starts.load(), 0);
    }
}

TEST_F(StreamTest, AStopWhileConnectingLeavesTheStreamStopped) {
    // The stop is queued behind the start: the start's result comes after
    // the stop and must neither report a stream nor bring one back.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        m_mgr->StartRtmpStream(m_url);
        m_mgr->StopRtmpStream();
        ASSERT_TRUE(WaitWorkerPass());
        ASSERT_TRUE(WaitWorkerPass());
        EXPECT_EQ(m_mgr->GetRtmpState(), RTMP_STATE_IDLE);
        EXPECT_EQ(m_starts.load(), 0);
        EXPECT_EQ(m_breaks.load(), 0);
    }
    // A start after all that streams as usual.
    m_mgr->StartRtmpStream(m_url);
    ASSERT_TRUE(WaitFor([&] { return m_starts > 0; }, 10000));
    EXPECT_TRUE(m_lastStart);
    EXPECT_EQ(m_mgr->GetRtmpState(), RTMP_STATE_STREAMING);
}
