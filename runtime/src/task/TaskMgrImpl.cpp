/*
 * Runs the jobs of posted tasks on a pool of worker threads. A caller creates a task, adds its
 * jobs and posts it; workers then fetch jobs through NextJob, which also completes and deletes the
 * front task once its jobs are done. A task must therefore not be touched by its creator after a
 * successful post. m_runLock keeps Start and Stop apart, while m_lock guards the task queue and
 * the worker list.
 */
#include "runtime/src/task/TaskMgrImpl.h"

#include <cstdint>
#include <new>
#include <thread>

#include "runtime/src/log/TrcLog.h"

// ---- CJob

CJob::~CJob() {
    if (m_context) m_context->Release();
}

ITask* CJob::GetTask() { return m_task; }

void CJob::Execute() {
    if (m_handler) {
        m_handler->OnJobExecute(this);
        m_handler->OnJobExecuted(this);
    }
    // The task may be completed and deleted by any worker from here on.
    m_task->JobDone(this);
}

// ---- CTask

CTask::~CTask() {
    for (CJob* job : m_jobs) delete job;
    if (m_context) m_context->Release();
}

IJob* CTask::CreateJob() {
    CJob* job = new (std::nothrow) CJob(this);
    if (!job) return nullptr;
    CAutoCritSec lock(&m_lock);
    try {
        // The task owns its jobs through this list. MarkPosted reads it just once, so jobs must be
        // created before the task is posted.
        m_jobs.push_back(job);
    } catch (const std::bad_alloc&) {
        delete job;
        return nullptr;
    }
    return job;
}

bool CTask::MarkPosted() {
    CAutoCritSec lock(&m_lock);
    if (m_posted) return false;
    m_posted = true;
    // False means waiting and true means handed out; JobDone removes the entry. An empty map thus
    // means all jobs have finished, not merely started.
    for (CJob* job : m_jobs) m_ready.emplace(job, false);
    return true;
}

bool CTask::NoJobLeft() {
    CAutoCritSec lock(&m_lock);
    return m_ready.empty();
}

CJob* CTask::TakeJob() {
    CAutoCritSec lock(&m_lock);
    for (auto& entry : m_ready) {
        if (!entry.second) {
            entry.second = true;
            return entry.first;
        }
    }
    return nullptr;
}

void CTask::JobDone(CJob* job) {
    CAutoCritSec lock(&m_lock);
    m_ready.erase(job);
}

void CTask::Complete() {
    // The sink comes first because it still gets the task. NextJob makes this call with the
    // manager's m_lock held.
    if (m_sink) m_sink->OnTaskCompleted(this);
    delete this;
}

// ---- CWorkThread

void CWorkThread::Execute() {
    TrcLogInfo("tskmg > CWorkThread::Execute this=%lld",
               static_cast<long long>(reinterpret_cast<intptr_t>(this)));
    // The flag is read only once NextJob has nothing to give, so jobs that can be taken still run
    // after a stop request.
    while (RunningFlag().load()) {
        while (CJob* job = m_mgr->NextJob()) job->Execute();
        WaitEvent(kIdleWaitMs);
    }
    TrcLogInfo("tskmg < CWorkThread::Execute");
}

// ---- CTaskMgrImpl

int CTaskMgrImpl::Start(int threadCount) {
    std::lock_guard<std::mutex> run(m_runLock);
    // The count is -1 while stopped, so the first Start sees 0 and goes on. Later ones see 1 or
    // more and return, and a single Stop undoes them all.
    if (m_startCount.fetch_add(1) + 1 != 0) return 1;  // already running
    if (!StartWorkers(threadCount)) {
        // Nothing runs: say so, and let the next Start try again.
        m_startCount.store(-1);
        return 0;
    }
    return 1;
}

bool CTaskMgrImpl::StartWorkers(int count) {
    if (count <= 0) {
        // hardware_concurrency may give 0 when the number is unknown; one worker is used then.
        unsigned processors = std::thread::hardware_concurrency();
        count = processors ? static_cast<int>(processors) : 1;
    }
    for (int i = 0; i < count; ++i) {
        CWorkThread* worker = new (std::nothrow) CWorkThread(this);
        bool started = false;
        if (worker) {
            try {
                CAutoCritSec lock(&m_lock);
                // Listed before its thread starts: if push_back throws, no thread is using the
                // object yet and it can be deleted.
                m_workers.push_back(worker);
                started = worker->Start() == 1;
            } catch (const std::bad_alloc&) {
                delete worker;
                worker = nullptr;
            }
        }
        if (!started) {
            TrcLogError("tskmg - %s worker %d of %d did not start", LOG_FN, i + 1,
                        count);
            // All or nothing: the workers already started are stopped again.
            StopWorkers();
            return false;
        }
    }
    m_workerCount = count;
    return true;
}

void CTaskMgrImpl::StopWorkers() {
    std::vector<CWorkThread*> workers;
    {
        // Posts from now on wake nobody; the workers need the lock to wind down.
        CAutoCritSec lock(&m_lock);
        workers.swap(m_workers);
    }
    // Clear every run flag first, so the workers wind down side by side.
    for (CWorkThread* worker : workers) worker->Stop(false, 0);
    for (CWorkThread* worker : workers) {
        if (!worker->HasThread() || worker->Stop(true, CWorkThread::kStopWaitMs) == zn::kWaitObject0) {
            delete worker;
        } else {
            // Still inside a job: the thread runs on detached and keeps its object.
            TrcLogError("tskmg - %s worker this=%lld did not end, left running", LOG_FN,
                        static_cast<long long>(reinterpret_cast<intptr_t>(worker)));
        }
    }
    m_workerCount = 0;
}

int CTaskMgrImpl::Stop() {
    std::lock_guard<std::mutex> run(m_runLock);
    StopWorkers();
    {
        CAutoCritSec lock(&m_lock);
        // Tasks still queued are deleted without a call to their sinks.
        for (CTask* task : m_posted) delete task;
        m_posted.clear();
    }
    m_startCount.store(-1);
    return 1;
}

ITask* CTaskMgrImpl::CreateTask() {
    return new (std::nothrow) CTask(m_taskCounter.fetch_add(1) + 1);
}

int CTaskMgrImpl::PostTask(ITask* task) {
    CTask* own = static_cast<CTask*>(task);
    if (!own) return 0;
    // Must come before queueing: a worker that saw the task with its map still empty would
    // complete and delete it at once.
    if (!own->MarkPosted()) {
        TrcLogError("tskmg - %s task %d posted twice", LOG_FN, own->GetTaskId());
        return 0;
    }
    CAutoCritSec lock(&m_lock);
    m_posted.push_back(own);
    for (CWorkThread* worker : m_workers) worker->SignalEvent();
    return 1;
}

CJob* CTaskMgrImpl::NextJob() {
    CAutoCritSec lock(&m_lock);
    // Only the front is retired, so tasks complete in posting order: a second task that finishes
    // early waits for the first.
    while (!m_posted.empty() && m_posted.front()->NoJobLeft()) {
        CTask* done = m_posted.front();
        m_posted.pop_front();
        done->Complete();
    }
    // Jobs of later tasks may start while earlier tasks are still running theirs.
    for (CTask* task : m_posted) {
        if (CJob* job = task->TakeJob()) return job;
    }
    return nullptr;
}

// ---- exports

namespace {
CTaskMgrImpl g_taskMgrs[3];
}  // namespace

ITaskMgr* GetTaskMgr() { return &g_taskMgrs[0]; }

ITaskMgr* GetTaskMgr2(int number) {
    // Numbers 1 to 3 map to entries 0 to 2, so number 1 is the manager GetTaskMgr gives.
    return number >= 1 && number <= 3 ? &g_taskMgrs[number - 1] : nullptr;
}

int ReleaseTaskMgr(ITaskMgr* mgr) {
    return mgr && mgr == GetTaskMgr() ? mgr->Stop() : 0;
}

int ReleaseTaskMgr2(ITaskMgr* mgr, int number) {
    // The pointer must belong to the number, else nothing is stopped. The manager itself is static
    // and can be started again.
    return mgr && mgr == GetTaskMgr2(number) ? mgr->Stop() : 0;
}
