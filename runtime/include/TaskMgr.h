#pragma once

#include "TesselApi.h"

// Task managers: batches of jobs run on a pool of worker threads. A user gets
// a manager, starts it, creates a task, adds jobs (each with a handler), and
// posts the task. Workers take the jobs of posted tasks in posting order and
// run them, jobs of one task in parallel; once every job of a task has run, the
// task's sink is told and the task is deleted by the manager. The process has
// three independent managers (numbers 1 to 3), each with its own workers.
//
// Objects of this interface are never deleted by their users.

class ITask;
class IJob;

// A user object handed to a task or a job, which owns it from then on:
// Release is called once when the owner is deleted. AddRef is never called by
// the manager.
class ITaskContext {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;

protected:
    ~ITaskContext() = default;
};

// Told once when every job of the task has run. Runs on a worker thread inside
// the manager's lock (other workers wait meanwhile); the task is deleted right
// after. It may post further tasks but must not stop the manager.
class ITaskSink {
public:
    virtual void OnTaskCompleted(ITask* task) = 0;

protected:
    ~ITaskSink() = default;
};

// The work of a job, run on a worker thread outside every lock of the manager.
class IJobHandler {
public:
    // Does the job's work.
    virtual void OnJobExecute(IJob* job) = 0;
    // Told right after OnJobExecute that the job ran.
    virtual void OnJobExecuted(IJob* job) = 0;

protected:
    ~IJobHandler() = default;
};

class IJob {
public:
    virtual ITask* GetTask() = 0;
    // The handler is not owned; it must live until the job has run.
    virtual void SetHandler(IJobHandler* handler) = 0;
    // Runs the job (called by the workers): the handler's two operations, then
    // the job counts as done. A job without a handler is done at once.
    virtual void Execute() = 0;
    virtual void SetContext(ITaskContext* context) = 0;
    virtual ITaskContext* GetContext() = 0;

protected:
    ~IJob() = default;
};

class ITask {
public:
    // A new job of this task, or null when memory runs out. Jobs created after
    // the task was posted never run.
    virtual IJob* CreateJob() = 0;
    // The completion sink (not owned; null: none).
    virtual void SetSink(ITaskSink* sink) = 0;
    // Number from the manager's counter; the first task of a manager has 1.
    virtual int GetTaskId() = 0;
    virtual void SetContext(ITaskContext* context) = 0;
    virtual ITaskContext* GetContext() = 0;
    // Gives 0.
    virtual int NoOp() = 0;

protected:
    ~ITask() = default;
};

class ITaskMgr {
public:
    // The first call starts threadCount workers (0 or less: one per
    // processor) and gives 1, or 0 when they could not be started; later calls
    // while running change nothing and give 1. After Stop the next call starts
    // workers afresh.
    virtual int Start(int threadCount) = 0;
    // Lets every worker finish the jobs it can still take and ends it (waiting
    // up to 50 s per worker), then deletes the tasks still posted without
    // telling their sinks. Gives 1. Not from a worker thread.
    virtual int Stop() = 0;
    // A new task, or null when memory runs out.
    virtual ITask* CreateTask() = 0;
    // Queues every job created so far and wakes the workers. Gives 1; 0 for a
    // null task or one posted before.
    virtual int PostTask(ITask* task) = 0;
    // Gives 1 and does nothing.
    virtual int NoOp(void* arg) = 0;

protected:
    ~ITaskMgr() = default;
};

// Manager 1.
TESSEL_CAPI ITaskMgr* GetTaskMgr();
// Manager 1, 2 or 3; null for any other number.
TESSEL_CAPI ITaskMgr* GetTaskMgr2(int number);
// Stops manager 1 and gives Stop's result; 0 for any other manager.
TESSEL_CAPI int ReleaseTaskMgr(ITaskMgr* mgr);
// Stops the manager when it is the one of that number and gives Stop's
// result; 0 otherwise.
TESSEL_CAPI int ReleaseTaskMgr2(ITaskMgr* mgr, int number);
