/*
 * Exercises message windows from both sides: the test thread posts and sends, while a WindowThread
 * owns a window and runs a message loop on a thread of its own. A posted message waits in the
 * owner thread's queue until GetMessage or PeekMessage takes it out and DispatchMessage calls the
 * window's proc; a send also brings the proc's result back. RecordProc notes values and thread ids
 * in a Record, which is read once Stop has joined the owner thread. Windows created on the test
 * thread itself are pumped by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/msgwin/MsgWindow.h"
#include "platform/sys/SysInfo.h"

namespace {

using plat::LParam;
using plat::LResult;
using plat::Msg;
using plat::WindowHandle;
using plat::WParam;

constexpr uint32_t kMsgSeq = plat::WM_USER + 10;
constexpr uint32_t kMsgAdd = plat::WM_USER + 11;
constexpr uint32_t kMsgPing = plat::WM_USER + 12;

// Filled by the proc on the window's owner thread without a lock, so another thread may read it
// only after joining that thread.
struct Record {
    std::vector<uintptr_t> seq;
    std::vector<uint32_t> threads;
};

// The user pointer must be a Record. The sum for kMsgAdd is signed, so wParam 1 with lParam -3
// gives -2.
LResult RecordProc(WindowHandle, uint32_t message, WParam wParam, LParam lParam, void* user) {
    auto* rec = static_cast<Record*>(user);
    if (message == kMsgSeq) {
        rec->seq.push_back(wParam);
        rec->threads.push_back(plat::ThreadId());
        return 0;
    }
    if (message == kMsgAdd) {
        rec->threads.push_back(plat::ThreadId());
        return static_cast<LResult>(wParam) + lParam;
    }
    return plat::DefWindowProc(0, message, wParam, lParam);
}

// A thread with one message window and a standard message loop.
class WindowThread {
public:
    // Returns only after the new thread has stored its window handle and thread id, so wnd() and
    // tid() can be read without a lock. Without a user pointer the proc gets this object's own
    // Record; a proc that expects another type must come with its own pointer.
    explicit WindowThread(plat::MsgProc proc = RecordProc, void* user = nullptr) {
        std::promise<void> ready;
        m_thread = std::thread([&, proc, user] {
            m_wnd = plat::CreateMsgWindow("TestClass", "TestTitle", proc, user ? user : &m_record);
            m_tid = plat::ThreadId();
            ready.set_value();
            Msg msg;
            while (plat::GetMessage(&msg)) {
                plat::DispatchMessage(msg);
            }
            // GetMessage returned false for the quit but still filled msg, so wParam holds the
            // exit code, 7 when Stop ended the loop.
            m_exitCode = static_cast<int>(msg.wParam);
        });
        ready.get_future().wait();
    }
    ~WindowThread() { Stop(); }
    // The quit is handed out after messages posted earlier, so the loop works through those before
    // it ends. The join then makes the record and exit code readable here. A second call finds
    // nothing joinable and does nothing, which lets the destructor follow an explicit Stop.
    void Stop() {
        if (m_thread.joinable()) {
            plat::PostThreadMessage(m_tid, plat::WM_QUIT, 7, 0);
            m_thread.join();
        }
    }
    WindowHandle wnd() const { return m_wnd; }
    uint32_t tid() const { return m_tid; }
    Record& record() { return m_record; }
    int exitCode() const { return m_exitCode; }

private:
    Record m_record;
    WindowHandle m_wnd = 0;
    uint32_t m_tid = 0;
    // Stays -1 until the loop has ended, so it cannot be mistaken for the 7 that Stop posts.
    int m_exitCode = -1;
    std::thread m_thread;
};

TEST(MsgWindow, PostedMessagesRunInOrderOnOwnerThread) {
    WindowThread w;
    ASSERT_NE(0u, w.wnd());
    // 2000 stays below the default queue limit of 10000, so no post is refused even if the owner
    // thread has not yet taken any.
    for (uintptr_t i = 0; i < 2000; ++i) {
        ASSERT_TRUE(plat::PostMessage(w.wnd(), kMsgSeq, i, 0));
    }
    w.Stop();
    EXPECT_EQ(7, w.exitCode());
    ASSERT_EQ(2000u, w.record().seq.size());
    for (uintptr_t i = 0; i < 2000; ++i) {
        ASSERT_EQ(i, w.record().seq[i]);
        ASSERT_EQ(w.tid(), w.record().threads[i]);
    }
}

TEST(MsgWindow, PostingToDeadOrUnknownHandleFails) {
    Record rec;
    WindowHandle wnd = plat::CreateMsgWindow("Dead", "", RecordProc, &rec);
    ASSERT_TRUE(plat::IsWindow(wnd));
    EXPECT_TRUE(plat::PostMessage(wnd, kMsgSeq, 1, 0));
    EXPECT_TRUE(plat::DestroyMsgWindow(wnd));
    EXPECT_FALSE(plat::IsWindow(wnd));
    EXPECT_FALSE(plat::PostMessage(wnd, kMsgSeq, 2, 0));
    EXPECT_FALSE(plat::DestroyMsgWindow(wnd));
    EXPECT_FALSE(plat::PostMessage(0, kMsgSeq, 2, 0));
    EXPECT_FALSE(plat::PostMessage(wnd + 12345, kMsgSeq, 2, 0));
    // A send to a dead handle yields 0; had the proc run, the result would be 1 + 2 = 3.
    EXPECT_EQ(0, plat::SendMessage(wnd, kMsgAdd, 1, 2));
    // The message posted before the destruction is dropped, not dispatched.
    Msg msg;
    EXPECT_FALSE(plat::PeekMessage(&msg));
    EXPECT_TRUE(rec.seq.empty());
    // A new window never gets the old handle back.
    WindowHandle again = plat::CreateMsgWindow("Dead", "", RecordProc, &rec);
    EXPECT_NE(wnd, again);
    plat::DestroyMsgWindow(again);
}

TEST(MsgWindow, FullQueueRejectsPostsUntilDrained) {
    size_t oldLimit = plat::PostedQueueLimit();
    EXPECT_EQ(10000u, oldLimit);
    // The limit outlives this test, so the old value is put back at the end; otherwise later tests
    // such as one posting 2000 messages would hit a limit of 5.
    plat::SetPostedQueueLimit(5);
    Record rec;
    WindowHandle wnd = plat::CreateMsgWindow("Full", "", RecordProc, &rec);
    for (uintptr_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(plat::PostMessage(wnd, kMsgSeq, i, 0));
    }
    EXPECT_FALSE(plat::PostMessage(wnd, kMsgSeq, 5, 0));
    // Messages to the thread itself count against the same limit as those to its windows.
    EXPECT_FALSE(plat::PostThreadMessage(plat::ThreadId(), kMsgSeq, 5, 0));
    Msg msg;
    ASSERT_TRUE(plat::PeekMessage(&msg));
    plat::DispatchMessage(msg);
    // Taking one message out frees one place. Value 5 was refused and is not retried, hence the
    // gap in the expected sequence 0, 1, 2, 3, 4, 6.
    EXPECT_TRUE(plat::PostMessage(wnd, kMsgSeq, 6, 0));
    while (plat::PeekMessage(&msg)) {
        plat::DispatchMessage(msg);
    }
    EXPECT_EQ((std::vector<uintptr_t>{0, 1, 2, 3, 4, 6}), rec.seq);
    plat::DestroyMsgWindow(wnd);
    plat::SetPostedQueueLimit(oldLimit);
}

TEST(MsgWindow, SendMessageRunsOnOwnerAndReturnsResult) {
    WindowThread w;
    EXPECT_EQ(42, plat::SendMessage(w.wnd(), kMsgAdd, 40, 2));
    LResult r = 0;
    EXPECT_TRUE(plat::SendMessageTimeout(w.wnd(), kMsgAdd, 1, -3, 1000, &r));
    EXPECT_EQ(-2, r);
    w.Stop();
    // One entry for each of the two sends, both carrying the owner's id although the caller was
    // the test thread.
    EXPECT_EQ((std::vector<uint32_t>{w.tid(), w.tid()}), w.record().threads);
    // After the owner thread ended its windows are gone.
    EXPECT_FALSE(plat::IsWindow(w.wnd()));
    EXPECT_FALSE(plat::PostMessage(w.wnd(), kMsgSeq, 0, 0));
    EXPECT_FALSE(plat::SendMessageTimeout(w.wnd(), kMsgAdd, 1, 1, 100, &r));

    // On the owner thread the proc runs directly, even without a loop.
    Record rec;
    WindowHandle local = plat::CreateMsgWindow("Local", "", RecordProc, &rec);
    // No message loop runs on this thread, so a send that went through the queue would never be
    // answered.
    EXPECT_EQ(5, plat::SendMessage(local, kMsgAdd, 2, 3));
    EXPECT_EQ(plat::ThreadId(), rec.threads.at(0));
    plat::DestroyMsgWindow(local);
}

// Thread B's proc answers a ping by sending to the window of thread A, which
// is itself blocked sending to B: A must serve B's message while it waits.
WindowHandle g_windowOfA = 0;

// Runs on thread B and returns what A's window answers: a ping with 5 becomes kMsgAdd with 5 and
// 100, so 105 travels back through both sends.
LResult PingProc(WindowHandle, uint32_t message, WParam wParam, LParam, void*) {
    if (message == kMsgPing) {
        return plat::SendMessage(g_windowOfA, kMsgAdd, wParam, 100);
    }
    return 0;
}

TEST(MsgWindow, MutualSendsDoNotDeadlock) {
    Record rec;
    g_windowOfA = plat::CreateMsgWindow("A", "", RecordProc, &rec);
    // g_windowOfA is set before this thread starts, since PingProc reads it there without a lock.
    // PingProc ignores the record passed here, so only A's proc writes to rec.
    WindowThread b(PingProc, &rec);
    EXPECT_EQ(105, plat::SendMessage(b.wnd(), kMsgPing, 5, 0));
    ASSERT_EQ(1u, rec.threads.size());
    // The single entry carries the test thread's id: the nested kMsgAdd ran here, inside the outer
    // SendMessage.
    EXPECT_EQ(plat::ThreadId(), rec.threads[0]);
    b.Stop();
    plat::DestroyMsgWindow(g_windowOfA);
}

TEST(MsgWindow, SendTimeoutToThreadThatDoesNotPump) {
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    // Doubles as the start signal: the test thread spins until the handle is non-zero, which means
    // the window exists and can be sent to.
    std::atomic<WindowHandle> wnd{0};
    Record rec;
    std::thread t([&] {
        wnd = plat::CreateMsgWindow("Busy", "", RecordProc, &rec);
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return release; });
        Msg msg;
        while (plat::PeekMessage(&msg)) {  // runs no withdrawn message
            plat::DispatchMessage(msg);
        }
    });
    while (!wnd) {
        std::this_thread::yield();
    }
    LResult r = 0;
    uint64_t start = plat::TickCount64();
    EXPECT_FALSE(plat::SendMessageTimeout(wnd, kMsgAdd, 1, 1, 100, &r));
    // Ten milliseconds of slack below the timeout of 100 allow for coarse clock steps.
    EXPECT_GE(plat::TickCount64() - start, 90u);
    {
        // The flag is changed under the mutex so that the waiting thread cannot miss the wake-up
        // between testing it and going to sleep.
        std::lock_guard<std::mutex> lock(mu);
        release = true;
    }
    cv.notify_all();
    t.join();
    // The thread pumped its queue after the timeout, so an empty record shows that the send given
    // up on was never run late.
    EXPECT_TRUE(rec.threads.empty());
}

TEST(MsgWindow, ThreadMessagesQuitAndTimeouts) {
    // No window is created in this test, so the queue is set up explicitly before the thread posts
    // to itself.
    plat::EnsureQueue();
    EXPECT_TRUE(plat::PostThreadMessage(plat::ThreadId(), kMsgSeq, 9, 0));
    EXPECT_FALSE(plat::PostThreadMessage(0x7FFFFFF0u, kMsgSeq, 9, 0));
    plat::PostQuitMessage(3);
    Msg msg;
    // Messages posted before are handed out first, then the quit.
    ASSERT_TRUE(plat::GetMessage(&msg));
    EXPECT_EQ(0u, msg.wnd);
    EXPECT_EQ(kMsgSeq, msg.message);
    EXPECT_EQ(9u, msg.wParam);
    // The message belongs to no window, so there is no proc to call and the result is 0.
    EXPECT_EQ(0, plat::DispatchMessage(msg));
    // False means quit, yet msg is still filled in; the checks below rely on that to read the code
    // 3.
    EXPECT_FALSE(plat::GetMessage(&msg));
    EXPECT_EQ(plat::WM_QUIT, msg.message);
    EXPECT_EQ(3u, msg.wParam);
    // The quit is reported once.
    EXPECT_EQ(plat::WaitResult::kTimeout, plat::GetMessageTimeout(&msg, 20));
    EXPECT_FALSE(plat::PeekMessage(&msg));
}

TEST(MsgWindow, RegisteredMessagesAreStableProcessWide) {
    uint32_t a = plat::RegisterWindowMessage("VideoInstalled2003");
    EXPECT_GE(a, plat::kFirstRegisteredMessage);
    EXPECT_LE(a, plat::kLastRegisteredMessage);
    // Names are matched without regard to case, so this spelling yields the same number.
    EXPECT_EQ(a, plat::RegisterWindowMessage("videoinstalled2003"));
    uint32_t b = plat::RegisterWindowMessage("SomethingElse");
    EXPECT_NE(a, b);
    EXPECT_GE(b, plat::kFirstRegisteredMessage);
    uint32_t fromThread = 0;
    std::thread([&] { fromThread = plat::RegisterWindowMessage("VideoInstalled2003"); }).join();
    EXPECT_EQ(a, fromThread);
    EXPECT_EQ(0u, plat::RegisterWindowMessage(""));
}

TEST(MsgWindow, FindByClassAndTitle) {
    Record rec;
    WindowHandle w1 = plat::CreateMsgWindow("FindClass", "星帆录制工具", RecordProc, &rec);
    WindowHandle w2 = plat::CreateMsgWindow("FindClass", "other", RecordProc, &rec);
    EXPECT_EQ(w1, plat::FindMsgWindow(nullptr, "星帆录制工具"));
    EXPECT_EQ(w2, plat::FindMsgWindow("FindClass", "other"));
    // Both windows have this class; the one created first is found. A null class or title leaves
    // that part out of the comparison.
    EXPECT_EQ(w1, plat::FindMsgWindow("FindClass", nullptr));
    EXPECT_EQ(0u, plat::FindMsgWindow("NoClass", nullptr));
    EXPECT_EQ(plat::ThreadId(), plat::GetWindowThreadId(w1));
    EXPECT_EQ(&rec, plat::GetWindowUserData(w2));
    plat::DestroyMsgWindow(w1);
    EXPECT_EQ(0u, plat::FindMsgWindow(nullptr, "星帆录制工具"));
    plat::DestroyMsgWindow(w2);
}

TEST(MsgWindow, CopyDataTravelsBySend) {
    struct Seen {
        std::string text;
        uintptr_t id = 0;
    } seen;
    // The proc copies the text into a std::string because the pointers behind lParam belong to the
    // sender and are only good for the length of the call.
    WindowThread w(
        [](WindowHandle, uint32_t message, WParam, LParam lParam, void* user) -> LResult {
            if (message != plat::WM_COPYDATA) {
                return 0;
            }
            auto* cds = reinterpret_cast<const plat::CopyDataStruct*>(lParam);
            auto* s = static_cast<Seen*>(user);
            s->text = static_cast<const char*>(cds->lpData);
            s->id = cds->dwData;
            return 1;
        },
        &seen);
    std::string cmd = "restart#lumora://open?userId=1";
    plat::CopyDataStruct cds;
    cds.dwData = 1;
    // Counts the terminating zero as well, as the receiving proc reads lpData as a C string.
    cds.cbData = static_cast<uint32_t>(cmd.size() + 1);
    cds.lpData = cmd.c_str();
    // cds and cmd are locals passed by address. That works because a send waits for the proc to
    // return; a post would leave the receiver with pointers that may have died.
    EXPECT_EQ(1, plat::SendMessage(w.wnd(), plat::WM_COPYDATA, 0, reinterpret_cast<LParam>(&cds)));
    w.Stop();
    EXPECT_EQ(cmd, seen.text);
    EXPECT_EQ(1u, seen.id);
}

}  // namespace
