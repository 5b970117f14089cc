#pragma once

// The shape both encoder threads share: a pool of records lent to the
// producer, a bounded queue of filled records, a worker thread that encodes
// what is queued, drains asked by the owner and served by the thread, and the
// stop. The derived class keeps its encode step and its own rules.
//
// Threads: StartWorker, StopWorker, FinishStop and AwaitDrain on the owner's
// thread; Enqueue, Lend, GiveBack, QueueSize, IdleRecords on any thread;
// TakeQueued, PendingDrain, DrainServed, RunPasses on the worker thread. The
// derived destructor stops the thread (the base cannot: the thread calls
// the derived class).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>

#include "app/record/RecordPool.h"
#include "common/BoundedQueue.h"
#include "common/Guarded.h"
#include "common/Worker.h"

template <typename Rec, typename Traits, typename DrainArgs>
class EncodeWorker {
public:
    static constexpr uint32_t kStopWaitMs = 2000;
    using Pool = RecordPool<Rec, Traits>;

    EncodeWorker(const EncodeWorker&) = delete;
    EncodeWorker& operator=(const EncodeWorker&) = delete;

    int GetQueueSize() { return static_cast<int>(m_queue.Size()); }

protected:
    EncodeWorker(std::string threadName, size_t maxQueued) : m_name(std::move(threadName)), m_queue(maxQueued) {}
    ~EncodeWorker() {
        for (Rec* p : m_queue.TakeAll()) Pool::FreeRecord(p);
    }

    bool StartWorker(std::function<void()> body) {
        m_queue.Reopen();
        m_started = m_worker.Start(m_name, std::move(body));
        return m_started;
    }
    bool Started() const { return m_started; }
    bool StopRequested() const { return m_worker.StopRequested(); }

    // Waiting drains give up, the thread is asked to stop; true when it ended
    // within kStopWaitMs. FinishStop follows in every case.
    bool StopWorker() {
        {
            auto d = m_drain.Lock();
            m_started = false;
        }
        m_drainDone.notify_all();
        m_worker.RequestStop();
        m_queue.Close();
        return m_worker.WaitFor(std::chrono::milliseconds(kStopWaitMs));
    }
    // Waits for the thread (it still uses what the derived class frees next)
    // and frees the queue and the idle records.
    void FinishStop() {
        m_worker.Join();
        for (Rec* p : m_queue.TakeAll()) Pool::FreeRecord(p);
        m_pool.Clear();
        auto d = m_drain.Lock();
        d->served = d->asked;
        d->args = DrainArgs();
    }

    // The thread body's loop: a pass whenever records are queued or a drain
    // is asked (it wakes the queue), nothing else; ends on a stop request
    // (it closes the queue).
    template <typename Pass>
    void RunPasses(Pass pass) {
        while (!StopRequested()) {
            m_queue.WaitForItems();
            if (StopRequested()) break;
            pass();
        }
        auto d = m_drain.Lock();
        m_drainDone.notify_all();
    }

    // False when the queue holds limit records (or is at its bound, or
    // closed); the caller drops the record.
    bool Enqueue(Rec* p, size_t limit) { return m_queue.TryPushWithin(std::move(p), limit); }
    Rec* TakeQueued() { return m_queue.TryPop().value_or(nullptr); }

    Rec* Lend(int bytes) { return m_pool.Lend(bytes); }
    void GiveBack(Rec* p, bool bFree, int maxIdle) { m_pool.GiveBack(p, bFree, maxIdle); }
    int IdleRecords() { return m_pool.IdleCount(); }

    // Asks a drain (set adjusts its arguments) and waits until the thread
    // served it; false on timeout or when the thread does not run.
    template <typename Set>
    bool AwaitDrain(Set set, uint32_t timeoutMs) {
        if (!m_started) return false;
        auto d = m_drain.Lock();
        const uint64_t ticket = ++d->asked;
        set(d->args);
        m_queue.Wake();
        return m_drainDone.wait_for(d.Lock(), std::chrono::milliseconds(timeoutMs),
                                    [&] { return d->served >= ticket || !m_started; }) &&
               d->served >= ticket;
    }
    // The newest unserved drain: its ticket and arguments.
    bool PendingDrain(uint64_t* ticket, DrainArgs* args) {
        auto d = m_drain.Lock();
        if (d->asked == d->served) return false;
        *ticket = d->asked;
        *args = d->args;
        return true;
    }
    void DrainServed(uint64_t ticket) {
        auto d = m_drain.Lock();
        d->served = ticket;
        m_drainDone.notify_all();
    }

private:
    struct DrainState {
        uint64_t asked = 0;
        uint64_t served = 0;
        DrainArgs args;
    };

    const std::string m_name;
    Pool m_pool;
    BoundedQueue<Rec*> m_queue;
    Guarded<DrainState> m_drain;
    std::condition_variable m_drainDone;
    std::atomic<bool> m_started{false};
    Worker m_worker;  // last: joined before the rest goes
};
