// The Qt bridge of the message windows: a thread that runs only a Qt event
// loop gets the messages posted and sent to its windows, in order, on its own
// thread, and mutual sends with another thread do not deadlock.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/msgwin/MsgWindow.h"
#include "platform/msgwin/qt/MsgQtBridge.h"
#include "platform/sys/SysInfo.h"

namespace {

constexpr uint32_t kNote = plat::WM_USER + 7;
constexpr uint32_t kAsk = plat::WM_USER + 8;

struct Seen {
    std::vector<plat::WParam> notes;  // GUI thread only
    std::vector<uint32_t> threads;
    plat::WindowHandle other = 0;  // a window of a worker thread
    std::atomic<int> asked{0};
};

plat::LResult Proc(plat::WindowHandle, uint32_t message, plat::WParam wParam, plat::LParam, void* user) {
    auto* seen = static_cast<Seen*>(user);
    if (message == kNote) {
        seen->notes.push_back(wParam);
        seen->threads.push_back(plat::ThreadId());
        return 0;
    }
    if (message == kAsk) {
        ++seen->asked;
        // Answered with a send back to the asker's own window: both wait on each other.
        plat::LResult back = seen->other ? plat::SendMessage(seen->other, kAsk, 0, 0) : 0;
        return static_cast<plat::LResult>(wParam) * 2 + back;
    }
    return plat::DefWindowProc(0, message, wParam, 0);
}

plat::LResult WorkerProc(plat::WindowHandle, uint32_t message, plat::WParam, plat::LParam, void*) {
    return message == kAsk ? 1 : 0;
}

// Runs the Qt event loop (and nothing else) until pred holds or ms pass.
bool RunQtLoopUntil(const std::function<bool()>& pred, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (pred() || std::chrono::steady_clock::now() > end) loop.quit();
    });
    poll.start(5);
    if (!pred()) loop.exec();
    return pred();
}

class MsgQtBridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "msgqt_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
};

TEST_F(MsgQtBridgeTest, PostsFromOtherThreadsAreDispatchedInOrderOnTheLoopThread) {
    Seen seen;
    const plat::WindowHandle wnd = plat::CreateMsgWindow("bridge", "a", &Proc, &seen);
    ASSERT_NE(wnd, 0u);
    // Queued before the bridge exists: dispatched at its first turn.
    ASSERT_TRUE(plat::PostMessage(wnd, kNote, 0, 0));
    ASSERT_TRUE(plat::InstallQtMsgBridge());
    EXPECT_TRUE(plat::HasQtMsgBridge());
    EXPECT_TRUE(plat::InstallQtMsgBridge());  // a second call changes nothing

    // More than one turn's worth, from a worker thread.
    const int kCount = 500;
    std::thread poster([wnd] {
        for (int i = 1; i <= kCount; ++i) plat::PostMessage(wnd, kNote, static_cast<plat::WParam>(i), 0);
    });
    EXPECT_TRUE(RunQtLoopUntil([&] { return seen.notes.size() == kCount + 1u; }, 10000));
    poster.join();
    ASSERT_EQ(seen.notes.size(), kCount + 1u);
    for (int i = 0; i <= kCount; ++i) EXPECT_EQ(seen.notes[i], static_cast<plat::WParam>(i));
    for (uint32_t t : seen.threads) EXPECT_EQ(t, plat::ThreadId());

    // A thread message posted to this thread reaches no window and is
    // consumed; a quit does not end anything of the Qt loop's.
    EXPECT_TRUE(plat::PostThreadMessage(plat::ThreadId(), kNote, 99, 0));
    plat::PostQuitMessage(0);
    ASSERT_TRUE(plat::PostMessage(wnd, kNote, 1000, 0));
    EXPECT_TRUE(RunQtLoopUntil([&] { return seen.notes.size() == kCount + 2u; }, 5000));
    EXPECT_EQ(seen.notes.back(), 1000u);
    plat::DestroyMsgWindow(wnd);
}

TEST_F(MsgQtBridgeTest, SendsFromAnotherThreadAreAnsweredAndMutualSendsFinish) {
    ASSERT_TRUE(plat::InstallQtMsgBridge());
    Seen seen;
    const plat::WindowHandle wnd = plat::CreateMsgWindow("bridge", "b", &Proc, &seen);
    std::atomic<plat::LResult> answer{-1};
    std::atomic<bool> done{false};
    std::thread asker([&] {
        // The asker has a window of its own, which the loop thread sends to
        // while the asker still waits for its answer.
        plat::WindowHandle mine = plat::CreateMsgWindow("bridge", "worker", &WorkerProc, nullptr);
        seen.other = mine;
        plat::LResult r = 0;
        if (plat::SendMessageTimeout(wnd, kAsk, 20, 0, 5000, &r)) answer = r;
        plat::DestroyMsgWindow(mine);
        done = true;
    });
    EXPECT_TRUE(RunQtLoopUntil([&] { return done.load(); }, 10000));
    asker.join();
    EXPECT_EQ(seen.asked.load(), 1);
    EXPECT_EQ(answer.load(), 41);
    plat::DestroyMsgWindow(wnd);
}

}  // namespace
