/*
 * Keeps a process-wide table of message targets and gives each thread that needs one its own
 * queue, with one mutex guarding the table and the queues alike. A post looks up the target,
 * appends to its owner's queue and signals it; the owner later takes the message with GetMessage
 * or PeekMessage and runs the proc through DispatchMessage. A send from another thread goes into a
 * separate list, which the owner drains at the start of each pump call and while it waits for a
 * send of its own. Procs and wake hooks run with the mutex released, so they may call back into
 * these functions.
 */
#include "platform/msgwin/MsgWindow.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/sys/SysInfo.h"

namespace plat {

namespace {

constexpr size_t kDefaultPostedLimit = 10000;

struct Queue;

// A SendMessage waiting for another thread's proc.
struct SentMsg {
    // A message starts as kPending and can be withdrawn only in that state. RunSentLocked moves it
    // to kRunning and then kDone; kDead means that the target or its thread went away before the
    // proc could run.
    enum State { kPending, kRunning, kDone, kDead };
    WindowHandle wnd = 0;
    uint32_t message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    LResult result = 0;
    State state = kPending;
    std::shared_ptr<Queue> sender;  // woken when the state becomes kDone or kDead
};

// Fields are read and changed under State::mu. The queue is held by shared_ptr because its
// targets, the thread's holder and waiting senders refer to it independently, so a sender can
// still use it after the owner thread has ended.
struct Queue {
    uint32_t threadId = 0;
    bool alive = true;
    std::deque<Msg> posted;
    std::deque<std::shared_ptr<SentMsg>> sent;
    // One condition serves several events: a new post, a new sent message, a quit, and the
    // completion of a send this thread made. A waiter must therefore recheck its own condition
    // after each wake-up.
    std::condition_variable cv;
    bool quit = false;
    int quitCode = 0;
    QueueWakeFn wake = nullptr;  // see SetQueueWakeHook
    void* wakeContext = nullptr;
};

// A queue's wake-up taken under the lock, called after it is released.
struct Wake {
    // Stays null when no hook is set, which makes the call a no-op.
    QueueWakeFn fn = nullptr;
    void* context = nullptr;
    void operator()() const {
        if (fn) {
            fn(context);
        }
    }
};

// Pointers to a Target hold only while the lock does, since another thread may erase the entry.
// Callers copy proc and userData before unlocking.
struct Target {
    std::string className;
    std::string title;
    MsgProc proc = nullptr;
    void* userData = nullptr;
    std::shared_ptr<Queue> queue;
};

// One lock over every table and queue: message rates here are modest and a
// single lock keeps sent-message hand-offs between queues simple.
struct State {
    std::mutex mu;
    std::map<WindowHandle, Target> targets;  // ordered: creation order for lookups
    std::unordered_map<uint32_t, std::shared_ptr<Queue>> queues;
    WindowHandle nextHandle = 0x10000;
    size_t postedLimit = kDefaultPostedLimit;
    std::unordered_map<std::string, uint32_t> registered;
    uint32_t nextRegistered = kFirstRegisteredMessage;
};

// Never destroyed, so threads still running at exit find it intact.
State& S() {
    static State* s = new State;
    return *s;
}

// Needs the lock held. The state and result are set before the sender is woken, so the sender
// finds both when it gets the lock.
void FinishSent(SentMsg& m, SentMsg::State st, LResult result) {
    m.state = st;
    m.result = result;
    if (m.sender) {
        m.sender->cv.notify_all();
    }
}

// Tears down the calling thread's queue when the thread ends.
void RemoveQueue(const std::shared_ptr<Queue>& q) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.queues.find(q->threadId);
    // MyQueue overwrites the entry for a thread id, so the entry is erased only if it is still
    // this queue; a newer queue under the same id stays.
    if (it != s.queues.end() && it->second == q) {
        s.queues.erase(it);
    }
    for (auto t = s.targets.begin(); t != s.targets.end();) {
        t = t->second.queue == q ? s.targets.erase(t) : std::next(t);
    }
    q->alive = false;
    q->posted.clear();
    // Senders still waiting on this thread are released with kDead; without this, an untimed
    // SendMessage would wait forever.
    for (auto& m : q->sent) {
        FinishSent(*m, SentMsg::kDead, 0);
    }
    q->sent.clear();
}

// Ties the queue's life to the thread: the thread_local instance is destroyed at thread exit and
// runs the teardown there. A thread that never used a queue holds null and skips it.
struct QueueHolder {
    std::shared_ptr<Queue> queue;
    ~QueueHolder() {
        if (queue) {
            RemoveQueue(queue);
        }
    }
};

thread_local QueueHolder t_holder;

// The calling thread's queue, created on first use. s.mu must not be held.
std::shared_ptr<Queue> MyQueue() {
    if (t_holder.queue) {
        return t_holder.queue;
    }
    auto q = std::make_shared<Queue>();
    q->threadId = ThreadId();
    State& s = S();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        s.queues[q->threadId] = q;
    }
    t_holder.queue = q;
    return q;
}

// Needs the lock held; the result must not be used after it is released.
const Target* FindTarget(State& s, WindowHandle wnd) {
    auto it = s.targets.find(wnd);
    return it == s.targets.end() ? nullptr : &it->second;
}

// Runs every sent message waiting in q; the lock is dropped around each proc.
void RunSentLocked(std::unique_lock<std::mutex>& lock, Queue& q) {
    State& s = S();
    while (!q.sent.empty()) {
        std::shared_ptr<SentMsg> m = q.sent.front();
        // Removed before the proc runs, because the proc may send or pump and re-enter this
        // function on the same queue; the message would otherwise run twice.
        q.sent.pop_front();
        const Target* t = FindTarget(s, m->wnd);
        // DestroyMsgWindow leaves sent messages in place, so one for a destroyed target is
        // finished here as kDead, and its sender wakes with a failure.
        if (!t || t->queue.get() != &q) {
            FinishSent(*m, SentMsg::kDead, 0);
            continue;
        }
        MsgProc proc = t->proc;
        void* user = t->userData;
        m->state = SentMsg::kRunning;
        lock.unlock();
        LResult r = proc(m->wnd, m->message, m->wParam, m->lParam, user);
        lock.lock();
        FinishSent(*m, SentMsg::kDone, r);
    }
}

bool PostLocked(State& s, Queue& q, const Msg& msg, Wake* wake) {
    // With a limit of 1, the first post is accepted and a second is refused until the first is
    // taken. Lowering the limit below the current length drops nothing; it only refuses new posts
    // until the queue has drained.
    if (!q.alive || q.posted.size() >= s.postedLimit) {
        return false;
    }
    q.posted.push_back(msg);
    q.cv.notify_all();
    *wake = Wake{q.wake, q.wakeContext};
    return true;
}

// Takes (or peeks at) the next posted message or the quit flag. Messages of
// dead targets are discarded on the way.
bool NextPostedLocked(State& s, Queue& q, Msg* out, bool remove) {
    // Posted messages come before the quit flag, so work queued before or after PostQuitMessage is
    // still handed out first. Thread messages have wnd 0 and skip the target check.
    while (!q.posted.empty()) {
        const Msg& front = q.posted.front();
        if (front.wnd != 0 && !FindTarget(s, front.wnd)) {
            q.posted.pop_front();
            continue;
        }
        *out = front;
        if (remove) {
            q.posted.pop_front();
        }
        return true;
    }
    if (q.quit) {
        *out = Msg();
        out->message = WM_QUIT;
        out->wParam = static_cast<WParam>(q.quitCode);
        out->time = TickCount();
        // Taking the quit clears the flag, so one request gives one WM_QUIT; a peek without
        // removal reports it again next time.
        if (remove) {
            q.quit = false;
        }
        return true;
    }
    return false;
}

// Shared body of SendMessage and SendMessageTimeout; timeoutMs < 0 waits forever.
bool SendImpl(WindowHandle wnd, uint32_t message, WParam wParam, LParam lParam,
              int64_t timeoutMs, LResult* result) {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mu);
    const Target* t = FindTarget(s, wnd);
    if (!t) {
        return false;
    }
    // A send to the thread's own target runs at once, ahead of anything queued; queueing it would
    // leave the thread waiting for itself. Comparing with t_holder.queue avoids creating a queue
    // just for the test.
    if (t->queue->threadId == ThreadId() && t->queue == t_holder.queue) {
        MsgProc proc = t->proc;
        void* user = t->userData;
        lock.unlock();
        *result = proc(wnd, message, wParam, lParam, user);
        return true;
    }
    std::shared_ptr<Queue> target = t->queue;
    // MyQueue takes the same non-recursive mutex, so the lock is dropped around it. The target may
    // vanish in that gap, hence the second lookup.
    lock.unlock();
    std::shared_ptr<Queue> mine = MyQueue();
    lock.lock();
    if (!FindTarget(s, wnd)) {
        return false;
    }
    auto m = std::make_shared<SentMsg>();
    m->wnd = wnd;
    m->message = message;
    m->wParam = wParam;
    m->lParam = lParam;
    m->sender = mine;
    target->sent.push_back(m);
    target->cv.notify_all();
    if (target->wake) {
        const Wake wake{target->wake, target->wakeContext};
        // The hook runs unlocked, and the message may already be finished when the lock returns.
        // The loop below checks the state before it waits, so that completion is not missed.
        lock.unlock();
        wake();
        lock.lock();
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Serve messages sent to this thread meanwhile, so mutual sends finish.
        RunSentLocked(lock, *mine);
        if (m->state == SentMsg::kDone || m->state == SentMsg::kDead) {
            break;
        }
        // Once the proc has started, the deadline no longer applies: the proc may be using what
        // the parameters point to, so the caller must not return and release it.
        if (timeoutMs < 0 || m->state == SentMsg::kRunning) {
            mine->cv.wait(lock);
            continue;
        }
        if (mine->cv.wait_until(lock, deadline) == std::cv_status::timeout &&
            m->state == SentMsg::kPending) {
            // Withdrawn under the lock while still pending, so the owner cannot start it after the
            // caller was told that it failed. With timeoutMs 0 this happens almost at once unless
            // the owner picks the message up first.
            for (auto it = target->sent.begin(); it != target->sent.end(); ++it) {
                if (*it == m) {
                    target->sent.erase(it);
                    break;
                }
            }
            return false;
        }
    }
    m->sender.reset();
    if (m->state != SentMsg::kDone) {
        return false;
    }
    *result = m->result;
    return true;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EnsureQueue() {
    MyQueue();
    return true;
}

WindowHandle CreateMsgWindow(const std::string& className, const std::string& title, MsgProc proc,
                             void* userData) {
    if (!proc) {
        return 0;
    }
    std::shared_ptr<Queue> q = MyQueue();
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    WindowHandle h = s.nextHandle;
    // Handles run 0x10000, 0x10002, 0x10004 and so on; the counter only grows, so a destroyed
    // handle is not given out again.
    s.nextHandle += 2;  // even values only: never mistaken for a small integer id
    Target t;
    t.className = className;
    t.title = title;
    t.proc = proc;
    t.userData = userData;
    t.queue = q;
    s.targets.emplace(h, std::move(t));
    return h;
}

bool DestroyMsgWindow(WindowHandle wnd) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.targets.find(wnd);
    if (it == s.targets.end()) {
        return false;
    }
    std::shared_ptr<Queue> q = it->second.queue;
    s.targets.erase(it);
    // Only posted messages are purged here. Sent ones stay until the owner next serves its sent
    // list, and their senders wait until then or until their timeout.
    for (auto m = q->posted.begin(); m != q->posted.end();) {
        m = m->wnd == wnd ? q->posted.erase(m) : std::next(m);
    }
    return true;
}

bool IsWindow(WindowHandle wnd) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    return FindTarget(s, wnd) != nullptr;
}

uint32_t GetWindowThreadId(WindowHandle wnd) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    const Target* t = FindTarget(s, wnd);
    return t ? t->queue->threadId : 0;
}

void* GetWindowUserData(WindowHandle wnd) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    const Target* t = FindTarget(s, wnd);
    return t ? t->userData : nullptr;
}

WindowHandle FindMsgWindow(const char* className, const char* title) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    // The map is ordered by handle and handles ascend, so the oldest matching target wins. An
    // empty string is not a wildcard: it matches only an empty name.
    for (const auto& kv : s.targets) {
        if ((!className || kv.second.className == className) &&
            (!title || kv.second.title == title)) {
            return kv.first;
        }
    }
    return 0;
}

bool PostMessage(WindowHandle wnd, uint32_t message, WParam wParam, LParam lParam) {
    State& s = S();
    Wake wake;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        const Target* t = FindTarget(s, wnd);
        if (!t) {
            return false;
        }
        Msg m;
        m.wnd = wnd;
        m.message = message;
        m.wParam = wParam;
        m.lParam = lParam;
        m.time = TickCount();
        if (!PostLocked(s, *t->queue, m, &wake)) {
            return false;
        }
    }
    // Called after the block has released the lock, so the hook can take locks of its own or call
    // into this table.
    wake();
    return true;
}

bool PostThreadMessage(uint32_t threadId, uint32_t message, WParam wParam, LParam lParam) {
    State& s = S();
    Wake wake;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        auto it = s.queues.find(threadId);
        if (it == s.queues.end()) {
            return false;
        }
        Msg m;
        m.message = message;
        m.wParam = wParam;
        m.lParam = lParam;
        m.time = TickCount();
        if (!PostLocked(s, *it->second, m, &wake)) {
            return false;
        }
    }
    wake();
    return true;
}

LResult SendMessage(WindowHandle wnd, uint32_t message, WParam wParam, LParam lParam) {
    LResult r = 0;
    return SendImpl(wnd, message, wParam, lParam, -1, &r) ? r : 0;
}

bool SendMessageTimeout(WindowHandle wnd, uint32_t message, WParam wParam, LParam lParam,
                        uint32_t timeoutMs, LResult* result) {
    LResult r = 0;
    bool ok = SendImpl(wnd, message, wParam, lParam, timeoutMs, &r);
    if (ok && result) {
        *result = r;
    }
    return ok;
}

WaitResult GetMessageTimeout(Msg* msg, uint32_t timeoutMs) {
    std::shared_ptr<Queue> q = MyQueue();
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mu);
    // Fixed once before the loop, so serving sent messages or waking for other reasons does not
    // extend the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        RunSentLocked(lock, *q);
        Msg m;
        if (NextPostedLocked(s, *q, &m, true)) {
            if (msg) {
                *msg = m;
            }
            return m.message == WM_QUIT ? WaitResult::kQuit : WaitResult::kMessage;
        }
        if (timeoutMs == UINT32_MAX) {
            // A timeout is reported only if nothing has arrived by then; otherwise the loop goes
            // round once more and hands it out. With timeoutMs 0, the first pass still serves
            // whatever is already queued.
            q->cv.wait(lock);
        } else if (q->cv.wait_until(lock, deadline) == std::cv_status::timeout &&
                   q->sent.empty() && q->posted.empty() && !q->quit) {
            return WaitResult::kTimeout;
        }
    }
}

bool GetMessage(Msg* msg) { return GetMessageTimeout(msg, UINT32_MAX) != WaitResult::kQuit; }

bool PeekMessage(Msg* msg, bool remove) {
    std::shared_ptr<Queue> q = MyQueue();
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mu);
    RunSentLocked(lock, *q);
    Msg m;
    if (!NextPostedLocked(s, *q, &m, remove)) {
        return false;
    }
    if (msg) {
        *msg = m;
    }
    return true;
}

LResult DispatchMessage(const Msg& msg) {
    if (msg.wnd == 0) {
        return 0;
    }
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mu);
    const Target* t = FindTarget(s, msg.wnd);
    // A message for another thread's target is ignored, which keeps procs on their owner thread. A
    // thread without a queue holds null here and matches no target.
    if (!t || t->queue != t_holder.queue) {
        return 0;
    }
    MsgProc proc = t->proc;
    void* user = t->userData;
    lock.unlock();
    return proc(msg.wnd, msg.message, msg.wParam, msg.lParam, user);
}

LResult DefWindowProc(WindowHandle, uint32_t, WParam, LParam) { return 0; }

void PostQuitMessage(int exitCode) {
    std::shared_ptr<Queue> q = MyQueue();
    State& s = S();
    Wake wake;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        // A second call before the quit is taken replaces the exit code and does not add another
        // WM_QUIT.
        q->quit = true;
        q->quitCode = exitCode;
        q->cv.notify_all();
        wake = Wake{q->wake, q->wakeContext};
    }
    wake();
}

void SetQueueWakeHook(QueueWakeFn fn, void* context) {
    std::shared_ptr<Queue> q = MyQueue();
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    // Function and context change together under the lock, so a poster copies a matching pair,
    // never a new function with an old context.
    q->wake = fn;
    q->wakeContext = fn ? context : nullptr;
}

uint32_t RegisterWindowMessage(const std::string& name) {
    if (name.empty()) {
        return 0;
    }
    std::string key = name;
    // Only A to Z are folded, independent of locale: "MyMsg" and "mymsg" share an id, while other
    // bytes must match exactly.
    for (char& c : key) {
        c = LowerAscii(c);
    }
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.registered.find(key);
    if (it != s.registered.end()) {
        return it->second;
    }
    // The range is inclusive: after 0xFFFF is given out the counter stands at 0x10000 and new
    // names get 0, while names already registered are still found above.
    if (s.nextRegistered > kLastRegisteredMessage) {
        return 0;
    }
    uint32_t id = s.nextRegistered++;
    s.registered.emplace(std::move(key), id);
    return id;
}

void SetPostedQueueLimit(size_t limit) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    // A limit of 0 would refuse every post, so it is raised to 1.
    s.postedLimit = limit < 1 ? 1 : limit;
}

size_t PostedQueueLimit() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.postedLimit;
}

}  // namespace plat
