#pragma once

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "common/ZnThread.h"
#include "runtime/include/TaskMgr.h"
#include "runtime/src/store/AutoCritSec.h"

class CTask;
class CTaskMgrImpl;

class CJob final : public IJob {
public:
    explicit CJob(CTask* task) : m_task(task) {}
    // Releases the context.
    ~CJob();

    ITask* GetTask() override;
    void SetHandler(IJobHandler* handler) override { m_handler = handler; }
    void Execute() override;
    void SetContext(ITaskContext* context) override { m_context = context; }
    ITaskContext* GetContext() override { return m_context; }

private:
    CTask* m_task;
    IJobHandler* m_handler = nullptr;
    ITaskContext* m_context = nullptr;
};

class CTask final : public ITask {
public:
    explicit CTask(int id) : m_id(id) {}
    // Deletes the jobs (each releasing its context), then releases the context.
    ~CTask();

    IJob* CreateJob() override;
    void SetSink(ITaskSink* sink) override { m_sink = sink; }
    int GetTaskId() override { return m_id; }
    void SetContext(ITaskContext* context) override { m_context = context; }
    ITaskContext* GetContext() override { return m_context; }
    int NoOp() override { return 0; }

    // Manager side, each under the task's lock.
    // Enters every job created so far as not taken; false when posted before.
    bool MarkPosted();
    bool NoJobLeft();
    // First job of the ready table not taken yet, now marked taken; null when none.
    CJob* TakeJob();
    // A job has run: it leaves the ready table.
    void JobDone(CJob* job);

    // Tells the sink, then deletes the task. Under the manager's lock.
    void Complete();

private:
    ITaskSink* m_sink = nullptr;
    const int m_id;
    CCritSec m_lock;
    std::vector<CJob*> m_jobs;      // every job, in creation order
    std::map<CJob*, bool> m_ready;  // posted jobs not yet done -> taken
    ITaskContext* m_context = nullptr;
    bool m_posted = false;
};

// One worker of a manager.
class CWorkThread final : public zn::CThread {
public:
    explicit CWorkThread(CTaskMgrImpl* mgr) : zn::CThread("task-worker"), m_mgr(mgr) {}
    // Execute must not outlive the object.
    ~CWorkThread() { Stop(true, kStopWaitMs); }

    static constexpr uint32_t kStopWaitMs = 50000;
    // Idle wait between looks for work; a post wakes the worker at once.
    static constexpr uint32_t kIdleWaitMs = 5;

protected:
    void Execute() override;

private:
    CTaskMgrImpl* m_mgr;
};

class CTaskMgrImpl final : public ITaskMgr {
public:
    CTaskMgrImpl() = default;
    ~CTaskMgrImpl() { Stop(); }
    CTaskMgrImpl(const CTaskMgrImpl&) = delete;
    CTaskMgrImpl& operator=(const CTaskMgrImpl&) = delete;

    int Start(int threadCount) override;
    int Stop() override;
    ITask* CreateTask() override;
    int PostTask(ITask* task) override;
    int NoOp(void*) override { return 1; }

    // The next job for a worker, after completing the finished tasks at the
    // front of the posted list; null when no task has a job left to take.
    CJob* NextJob();

private:
    bool StartWorkers(int count);
    void StopWorkers();

    // -1 while stopped; Start adds 1, and the call that reaches 0 starts workers.
    std::atomic<int> m_startCount{-1};
    int m_workerCount = 0;
    std::vector<CWorkThread*> m_workers;  // under m_lock
    std::atomic<int> m_taskCounter{0};
    CCritSec m_lock;             // the posted list and task completion
    std::list<CTask*> m_posted;  // in posting order
    std::mutex m_runLock;        // serialises Start and Stop
};
