/*
 * Drives the task managers through their public interface and judges them by the order of entries
 * in a journal. MakeTask builds a task whose jobs share one piece of work; the handlers write
 * "run" and "ran" entries and the sink writes "done", while the test thread waits for those
 * entries. Gates hold jobs on their workers so that a test can look at a known state, and a
 * concurrency counter records how many ran at once. Handlers, sinks and journals are handed over
 * as plain pointers, so they have to live until the task has completed or its manager has stopped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/include/TaskMgr.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// What the jobs and sinks of a test did, in the order they did it.
class Journal {
public:
    void Add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
        m_cond.notify_all();
    }
    std::vector<std::string> Entries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    // Waits until entry has been added (at most 20 s).
    bool WaitFor(const std::string& entry) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is tested before the first wait, so an entry added earlier is found at
        // once and no wakeup can be missed.
        return m_cond.wait_for(lock, 20s, [&] {
            return std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end();
        });
    }
    int Count(const std::string& entry) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count(m_entries.begin(), m_entries.end(), entry));
    }
    size_t IndexOf(const std::string& entry) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Gives the first match. A missing entry gives the number of entries, which is past every
        // real index, so it fails as the left side of a less-than check.
        return std::find(m_entries.begin(), m_entries.end(), entry) - m_entries.begin();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::string> m_entries;
};

// Polls done until it holds (true) or 10 s have passed (false).
bool Eventually(const std::function<bool()>& done) { return testsupport::WaitUntil(done, 10000, 2); }

// A gate that jobs wait on until the test opens it.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cond.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Once open, the gate stays open, so a job that arrives late passes at once. The 10 s
        // limit frees the worker even when a test ends before it calls Open.
        return m_cond.wait_for(lock, 10s, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_open = false;
};

// Counts how many jobs run at the same time.
struct Concurrency {
    std::atomic<int> running{0};
    std::atomic<int> highest{0};
    void Enter() {
        int now = running.fetch_add(1) + 1;
        int seen = highest.load();
        // A failed exchange reloads seen, so the loop ends once the stored peak is at least now.
        // If two jobs get 1 and 2 and the 2 is stored first, the job with 1 reads 2 and leaves the
        // peak alone.
        while (now > seen && !highest.compare_exchange_weak(seen, now)) {
        }
    }
    void Leave() { running.fetch_sub(1); }
};

class Handler : public IJobHandler {
public:
    Handler(Journal* journal, std::string name, std::function<void()> work = nullptr)
        : m_journal(journal), m_name(std::move(name)), m_work(std::move(work)) {}
    void OnJobExecute(IJob*) override {
        // The entry is written before the work, so a job held at a gate already shows as started.
        m_journal->Add("run " + m_name);
        if (m_work) m_work();
    }
    void OnJobExecuted(IJob*) override { m_journal->Add("ran " + m_name); }

private:
    Journal* m_journal;
    std::string m_name;
    std::function<void()> m_work;
};

class Sink : public ITaskSink {
public:
    Sink(Journal* journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
    void OnTaskCompleted(ITask*) override { m_journal->Add("done " + m_name); }

private:
    Journal* m_journal;
    std::string m_name;
};

// Counts releases instead of references: AddRef does nothing, so a context has one owner and its
// first Release deletes it. It must therefore come from new, and its pointer is dead after that
// call.
class Context final : public ITaskContext {
public:
    explicit Context(std::atomic<int>* released) : m_released(released) {}
    void AddRef() override {}
    void Release() override {
        // The counter is reached through a member, so it has to be raised before the object
        // deletes itself.
        m_released->fetch_add(1);
        delete this;
    }

private:
    std::atomic<int>* m_released;
};

// A task of count jobs named <prefix>1..<prefix>count, each doing work.
ITask* MakeTask(ITaskMgr* mgr, Journal* journal, Sink* sink, const std::string& prefix, int count,
                std::vector<std::unique_ptr<Handler>>* handlers,
                const std::function<void()>& work = nullptr) {
    ITask* task = mgr->CreateTask();
    if (!task) return nullptr;
    task->SetSink(sink);
    for (int i = 1; i <= count; ++i) {
        // The vector owns the handlers and the job gets only a pointer. Each handler has its own
        // heap block, so it stays in place when the vector grows.
        handlers->push_back(std::make_unique<Handler>(journal, prefix + std::to_string(i), work));
        IJob* job = task->CreateJob();
        if (!job) return nullptr;
        EXPECT_EQ(job->GetTask(), task);
        job->SetHandler(handlers->back().get());
    }
    return task;
}

// Every test leaves the managers stopped.
class TaskMgrTest : public ::testing::Test {
protected:
    // The managers are shared by the whole process, so a manager left running would pass its
    // worker count on to the next test. This also runs after a failed ASSERT, and it stops
    // managers that the test never started.
    void TearDown() override {
        for (int n = 1; n <= 3; ++n) GetTaskMgr2(n)->Stop();
    }
};

TEST_F(TaskMgrTest, ManagersByNumberAndRelease) {
    EXPECT_EQ(GetTaskMgr(), GetTaskMgr2(1));
    ASSERT_NE(GetTaskMgr2(2), nullptr);
    ASSERT_NE(GetTaskMgr2(3), nullptr);
    EXPECT_NE(GetTaskMgr2(2), GetTaskMgr2(1));
    EXPECT_NE(GetTaskMgr2(3), GetTaskMgr2(2));
    EXPECT_EQ(GetTaskMgr2(0), nullptr);
    EXPECT_EQ(GetTaskMgr2(4), nullptr);
    EXPECT_EQ(GetTaskMgr2(-1), nullptr);
    EXPECT_EQ(GetTaskMgr()->NoOp(nullptr), 1);

    // Releasing under the wrong number stops nothing: manager 2 still works.
    ITaskMgr* mgr = GetTaskMgr2(2);
    ASSERT_EQ(mgr->Start(1), 1);
    EXPECT_EQ(ReleaseTaskMgr2(mgr, 3), 0);
    // The form without a number stands for manager 1: it refuses manager 2 here and accepts
    // GetTaskMgr() at the end of the test.
    EXPECT_EQ(ReleaseTaskMgr(mgr), 0);
    EXPECT_EQ(ReleaseTaskMgr(nullptr), 0);
    Journal journal;
    Sink sink(&journal, "t");
    std::vector<std::unique_ptr<Handler>> handlers;
    ITask* task = MakeTask(mgr, &journal, &sink, "j", 1, &handlers);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->NoOp(), 0);
    ASSERT_EQ(mgr->PostTask(task), 1);
    EXPECT_TRUE(journal.WaitFor("done t"));
    EXPECT_EQ(ReleaseTaskMgr2(mgr, 2), 1);
    // Manager 1 was not started in this test, and releasing it still reports success.
    EXPECT_EQ(ReleaseTaskMgr(GetTaskMgr()), 1);
}

TEST_F(TaskMgrTest, ThreeJobsOnTwoWorkersAndOneCompletion) {
    ITaskMgr* mgr = GetTaskMgr();
    ASSERT_EQ(mgr->Start(2), 1);
    Journal journal;
    Sink sink(&journal, "t");
    Concurrency concurrency;
    Gate gate;
    std::vector<std::unique_ptr<Handler>> handlers;
    ITask* task = MakeTask(mgr, &journal, &sink, "j", 3, &handlers, [&] {
        concurrency.Enter();
        // Each running job keeps its worker here, so the running count can't fall before the gate
        // opens and the checks below see a steady value.
        gate.Wait();
        concurrency.Leave();
    });
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(mgr->PostTask(task), 1);

    // Two jobs start at once; the third waits for a free worker.
    EXPECT_TRUE(Eventually([&] { return concurrency.running.load() >= 2; }));
    EXPECT_EQ(concurrency.running.load(), 2);
    std::this_thread::sleep_for(50ms);  // a quiet spell in which a third job may not start
    EXPECT_EQ(concurrency.running.load(), 2) << "a third job ran without a free worker";
    EXPECT_EQ(journal.Count("done t"), 0);
    gate.Open();

    ASSERT_TRUE(journal.WaitFor("done t"));
    std::this_thread::sleep_for(30ms);  // a quiet spell in which a second completion may not come
    EXPECT_EQ(concurrency.highest.load(), 2);
    EXPECT_EQ(journal.Count("done t"), 1);
    std::vector<std::string> entries = journal.Entries();
    // Three jobs give three "run" and three "ran" entries, and the sink adds one "done": 3 + 3 + 1
    // = 7.
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries.back(), "done t") << "the sink comes after every job was told it ran";
    for (int i = 1; i <= 3; ++i) {
        std::string n = std::to_string(i);
        EXPECT_LT(journal.IndexOf("run j" + n), journal.IndexOf("ran j" + n));
    }
}

TEST_F(TaskMgrTest, StartWithZeroUsesEveryProcessorAndLaterStartsOnlyCount) {
    // hardware_concurrency may return 0 when the number is unknown, so the expected count is at
    // least 1.
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    ITaskMgr* mgr = GetTaskMgr2(3);
    ASSERT_EQ(mgr->Start(0), 1);
    // The manager already runs, so this larger number is accepted but adds no workers; the peak
    // checked at the end would show them.
    EXPECT_EQ(mgr->Start(processors + 4), 1);

    // Twice as many jobs as processors, each holding its worker until the gate
    // opens: exactly one per processor runs at a time.
    Journal journal;
    Sink sink(&journal, "t");
    Concurrency concurrency;
    Gate gate;
    std::vector<std::unique_ptr<Handler>> handlers;
    // With 8 processors this makes 16 jobs: 8 hold the workers and 8 stay queued, so a ninth
    // worker would have a job to take and would be noticed.
    ITask* task = MakeTask(mgr, &journal, &sink, "j", 2 * processors, &handlers, [&] {
        concurrency.Enter();
        gate.Wait();
        concurrency.Leave();
    });
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(mgr->PostTask(task), 1);
    EXPECT_TRUE(Eventually([&] { return concurrency.running.load() >= processors; }));
    std::this_thread::sleep_for(50ms);  // a quiet spell in which no further job may start
    EXPECT_EQ(concurrency.running.load(), processors);
    gate.Open();
    ASSERT_TRUE(journal.WaitFor("done t"));
    EXPECT_EQ(concurrency.highest.load(), processors);
}

TEST_F(TaskMgrTest, TasksCompleteFromTheFrontOfTheList) {
    ITaskMgr* mgr = GetTaskMgr();
    // Two workers are needed: a1 blocks one of them at the gate, and b1 can only run on the other.
    ASSERT_EQ(mgr->Start(2), 1);
    Journal journal;
    Sink sinkA(&journal, "A");
    Sink sinkB(&journal, "B");
    Gate gate;
    std::vector<std::unique_ptr<Handler>> handlers;
    ITask* a = MakeTask(mgr, &journal, &sinkA, "a", 1, &handlers, [&] { gate.Wait(); });
    ITask* b = MakeTask(mgr, &journal, &sinkB, "b", 1, &handlers);
    ASSERT_TRUE(a && b);
    // The two tasks were created one after the other by the same manager, so their numbers are
    // neighbours.
    EXPECT_EQ(b->GetTaskId(), a->GetTaskId() + 1);
    ASSERT_EQ(mgr->PostTask(a), 1);
    ASSERT_EQ(mgr->PostTask(b), 1);

    // B's job finishes while A's still runs, but B completes only after A.
    ASSERT_TRUE(journal.WaitFor("ran b1"));
    std::this_thread::sleep_for(50ms);  // a quiet spell in which B may not complete
    EXPECT_EQ(journal.Count("done B"), 0);
    gate.Open();
    ASSERT_TRUE(journal.WaitFor("done B"));
    // Waiting for B is enough: if A's entry were missing, its index would be the size of the
    // journal and this check would fail.
    EXPECT_LT(journal.IndexOf("done A"), journal.IndexOf("done B"));
}

// Covers a task with no job at all, where no finished job can trigger the completion, and a task
// whose two jobs have no handler to call.
TEST_F(TaskMgrTest, EmptyTasksAndJobsWithoutHandlerComplete) {
    ITaskMgr* mgr = GetTaskMgr();
    ASSERT_EQ(mgr->Start(1), 1);
    Journal journal;
    Sink sinkEmpty(&journal, "empty");
    Sink sinkBare(&journal, "bare");
    ITask* empty = mgr->CreateTask();
    ITask* bare = mgr->CreateTask();
    ASSERT_TRUE(empty && bare);
    empty->SetSink(&sinkEmpty);
    bare->SetSink(&sinkBare);
    ASSERT_NE(bare->CreateJob(), nullptr);
    ASSERT_NE(bare->CreateJob(), nullptr);
    ASSERT_EQ(mgr->PostTask(empty), 1);
    ASSERT_EQ(mgr->PostTask(bare), 1);
    EXPECT_TRUE(journal.WaitFor("done empty"));
    EXPECT_TRUE(journal.WaitFor("done bare"));
}

TEST_F(TaskMgrTest, ContextsAreReleasedOnCompletionAndOnStop) {
    std::atomic<int> released{0};
    Journal journal;
    Sink sink(&journal, "t");
    std::vector<std::unique_ptr<Handler>> handlers;

    // Completed normally: the task's and the job's contexts go with the task.
    ITaskMgr* mgr = GetTaskMgr();
    ASSERT_EQ(mgr->Start(1), 1);
    ITask* task = MakeTask(mgr, &journal, &sink, "j", 1, &handlers);
    ASSERT_NE(task, nullptr);
    Context* taskContext = new Context(&released);
    task->SetContext(taskContext);
    EXPECT_EQ(task->GetContext(), taskContext);
    // This second job has a context but no handler, so the task carries two contexts in all: its
    // own and this one.
    IJob* job = task->CreateJob();
    ASSERT_NE(job, nullptr);
    Context* jobContext = new Context(&released);
    job->SetContext(jobContext);
    EXPECT_EQ(job->GetContext(), jobContext);
    ASSERT_EQ(mgr->PostTask(task), 1);
    ASSERT_TRUE(journal.WaitFor("done t"));
    // The journal entry is written inside the sink's call, and the contexts may be released after
    // it, so the count is polled before it is compared exactly.
    EXPECT_TRUE(Eventually([&] { return released.load() >= 2; }));
    EXPECT_EQ(released.load(), 2);

    // Posted to a manager that never started: Stop deletes the tasks without
    // telling their sinks, releasing every context.
    released = 0;
    ITaskMgr* idle = GetTaskMgr2(3);
    Sink idleSink(&journal, "idle");
    // Each round adds one context on the task and one on the extra job, while the two jobs with
    // handlers have none: 2 * 2 = 4 releases. Both tasks name their jobs p1 and p2, so one journal
    // check covers both.
    for (int t = 0; t < 2; ++t) {
        ITask* pending = MakeTask(idle, &journal, &idleSink, "p", 2, &handlers);
        ASSERT_NE(pending, nullptr);
        pending->SetContext(new Context(&released));
        IJob* extra = pending->CreateJob();
        ASSERT_NE(extra, nullptr);
        extra->SetContext(new Context(&released));
        ASSERT_EQ(idle->PostTask(pending), 1);
    }
    EXPECT_EQ(idle->Stop(), 1);
    // Read without polling: the contexts must be gone by the time Stop returns.
    EXPECT_EQ(released.load(), 4);
    EXPECT_EQ(journal.Count("done idle"), 0);
    EXPECT_EQ(journal.Count("run p1"), 0);
}

TEST_F(TaskMgrTest, StartAfterStopRunsWorkAgain) {
    ITaskMgr* mgr = GetTaskMgr2(2);
    Journal journal;
    std::vector<std::unique_ptr<Handler>> handlers;
    for (int round = 1; round <= 3; ++round) {
        ASSERT_EQ(mgr->Start(2), 1) << "round " << round;
        // Every round has its own names, such as "r2" and "r2j1", so a wait can't be met by an
        // entry from an earlier round. The sink lives for one round only, and the manager is
        // stopped before it goes.
        Sink sink(&journal, "r" + std::to_string(round));
        ITask* task = MakeTask(mgr, &journal, &sink, "r" + std::to_string(round) + "j", 3, &handlers);
        ASSERT_NE(task, nullptr);
        ASSERT_EQ(mgr->PostTask(task), 1);
        EXPECT_TRUE(journal.WaitFor("done r" + std::to_string(round))) << "round " << round;
        EXPECT_EQ(mgr->Stop(), 1);
    }
    // Stop on a stopped manager is harmless.
    EXPECT_EQ(mgr->Stop(), 1);
}

TEST_F(TaskMgrTest, PostingTwiceOrNothingIsRefused) {
    ITaskMgr* mgr = GetTaskMgr();
    ASSERT_EQ(mgr->Start(1), 1);
    Journal journal;
    Sink sink(&journal, "t");
    Gate gate;
    std::vector<std::unique_ptr<Handler>> handlers;
    // The gate keeps the job from finishing, so the second PostTask meets a task that is still in
    // the manager's hands.
    ITask* task = MakeTask(mgr, &journal, &sink, "j", 1, &handlers, [&] { gate.Wait(); });
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(mgr->PostTask(nullptr), 0);
    ASSERT_EQ(mgr->PostTask(task), 1);
    EXPECT_EQ(mgr->PostTask(task), 0);
    gate.Open();
    ASSERT_TRUE(journal.WaitFor("done t"));
    std::this_thread::sleep_for(30ms);  // a quiet spell in which a second run may not come
    EXPECT_EQ(journal.Count("done t"), 1);
    EXPECT_EQ(journal.Count("run j1"), 1);
}

// In a fresh process, so no other test has taken numbers yet.
TEST(TaskMgrFresh, FirstTaskIsNumberOne) {
    // In this style the child process runs the test program anew instead of going on from a fork
    // of the current state, so the numbering starts from the beginning.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, 0 when the numbers fit. Each manager counts for
    // itself: manager 2 gives 1 and 2, and manager 3 starts at 1 again.
    EXPECT_EXIT(
        {
            ITask* first = GetTaskMgr2(2)->CreateTask();
            ITask* second = GetTaskMgr2(2)->CreateTask();
            ITask* other = GetTaskMgr2(3)->CreateTask();
            bool ok = first && second && other && first->GetTaskId() == 1 &&
                      second->GetTaskId() == 2 && other->GetTaskId() == 1;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
