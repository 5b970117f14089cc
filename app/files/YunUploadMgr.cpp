/*
 * Queues uploads so that a single transfer runs at a time, and turns the worker's reports into
 * calls on one sink. AddTask enters a task as running or, while another key is running, as
 * waiting; StartNextTask later takes up a waiting one. Nothing in here calls StartNextTask, so the
 * user of the manager must do it when a task ends or is paused. The methods copy what they need
 * from the map inside a locked block and call the sink or the worker after it.
 */
#include "app/files/YunUploadMgr.h"

#include "app/core/Log.h"
#include "app/files/ALYunUploadFile.h"

YunUploadMgr* YunUploadMgr::GetInstance() {
    static YunUploadMgr instance;
    return &instance;
}

YunUploadMgr::YunUploadMgr(WorkerFactory factory) : m_factory(std::move(factory)) {
    // An empty factory, which is also the default argument, is replaced here, so AddTask can call
    // m_factory without a check.
    if (!m_factory) {
        m_factory = [](IYunUploadFileSink* sink) { return std::make_unique<ALYunUploadFile>(sink); };
    }
}

YunUploadMgr::~YunUploadMgr() {
    // The worker stops its transfer first: no report reaches a manager that
    // is going away.
    std::shared_ptr<IYunUploadFile> worker;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Moved out under the lock but stopped without it: a failure or completion reported during
        // the stop takes m_lock itself and would deadlock otherwise.
        worker = std::move(m_worker);
    }
    if (worker) worker->StopUpload();
}

std::shared_ptr<IYunUploadFile> YunUploadMgr::Worker() const {
    std::lock_guard<std::mutex> lock(m_lock);
    // The shared copy keeps a worker alive for its caller even when SetWorker replaces it
    // meanwhile.
    return m_worker;
}

void YunUploadMgr::SetSink(IYunUploadFileMgrSink* sink) { m_sink = sink; }

// Clears m_sink in one atomic step and only while it still holds this pointer, so a sink set later
// survives the late release of an earlier one.
void YunUploadMgr::ReleaseSink(IYunUploadFileMgrSink* sink) { m_sink.compare_exchange_strong(sink, nullptr); }

void YunUploadMgr::SetWorker(std::unique_ptr<IYunUploadFile> worker) {
    std::shared_ptr<IYunUploadFile> old;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        old = std::move(m_worker);
        // A null worker is allowed: the next AddTask then asks the factory for a new one.
        m_worker = std::move(worker);
    }
    if (old) old->StopUpload();
}

int YunUploadMgr::AddTask(const std::string& localPath, const std::string& videoUuid, const std::string& objectKey,
                          int64_t byteSize) {
    std::shared_ptr<IYunUploadFile> worker;
    int state = kUploadRunning;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The factory runs under m_lock, which is not recursive, so it must not call back into the
        // manager.
        if (!m_worker) m_worker = m_factory(this);
        worker = m_worker;
        for (const auto& entry : m_tasks) {
            // Only another key makes this task wait. With A running, adding B gives B the waiting
            // state, while adding A again keeps A running and calls StartUpload once more.
            if (entry.second.state == kUploadRunning && entry.first != videoUuid) {
                state = kUploadWaiting;
                break;
            }
        }
        // A known UUID reuses its entry, so its path, object key, size and state are overwritten.
        YunUploadTask& task = m_tasks[videoUuid];
        task.localPath = localPath;
        task.objectKey = objectKey;
        task.videoUuid = videoUuid;
        task.byteSize = byteSize;
        task.state = state;
    }
    LogInfo("lumo - %s videoUuid=%s state=%d", LOG_FN, videoUuid.c_str(), state);
    // Reported before StartUpload, so the sink hears of the running state ahead of any report from
    // this transfer.
    OnFileState(videoUuid, state);
    if (state == kUploadRunning && worker) worker->StartUpload(localPath, objectKey, byteSize);
    return 0;
}

int YunUploadMgr::SetTaskState(const std::string& videoUuid, int state) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_tasks.find(videoUuid);
        if (it == m_tasks.end()) return 0;
        it->second.state = state;
    }
    if (std::shared_ptr<IYunUploadFile> worker = Worker()) worker->StopUpload();
    if (IYunUploadFileMgrSink* sink = m_sink) sink->OnTaskState(videoUuid, state, false);
    return 0;
}

void YunUploadMgr::SetUploadingTaskState(const std::string& videoUuid, int state, bool bStartClicked) {
    std::vector<std::string> changed;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto& entry : m_tasks) {
            if (entry.second.state == kUploadRunning && entry.first != videoUuid) {
                entry.second.state = state;
                changed.push_back(entry.first);
            }
        }
    }
    // The keys were collected first because the sink may add or remove tasks from its report,
    // which must not happen while the map is being walked.
    for (const std::string& key : changed) {
        if (std::shared_ptr<IYunUploadFile> worker = Worker()) worker->StopUpload();
        if (IYunUploadFileMgrSink* sink = m_sink) sink->OnTaskState(key, state, bStartClicked);
    }
}

void YunUploadMgr::StartNextTask() {
    std::vector<std::string> waiting;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& entry : m_tasks) {
            if (entry.second.state == kUploadWaiting) waiting.push_back(entry.first);
        }
    }
    IYunUploadFileMgrSink* sink = m_sink;
    // Without a sink nobody can accept a task, so the waiting ones stay as they are.
    if (!sink) return;
    for (const std::string& key : waiting) {
        if (!sink->CanStartTask(key)) continue;
        YunUploadTask task;
        {
            // The sink was asked without the lock: the task may have gone or
            // changed meanwhile.
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_tasks.find(key);
            if (it == m_tasks.end() || it->second.state != kUploadWaiting) continue;
            // Check and change happen under one hold of the lock, so two callers cannot both start
            // the same task.
            it->second.state = kUploadRunning;
            task = it->second;
        }
        LogInfo("lumo - %s videoUuid=%s", LOG_FN, key.c_str());
        OnFileState(key, kUploadRunning);
        if (std::shared_ptr<IYunUploadFile> worker = Worker()) {
            worker->StartUpload(task.localPath, task.objectKey, task.byteSize);
        }
        return;
    }
}

void YunUploadMgr::RemoveTask(const std::string& videoUuid) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_tasks.erase(videoUuid);
}

int YunUploadMgr::OnFileProgress(const std::string& videoUuid, int percent) {
    if (IYunUploadFileMgrSink* sink = m_sink) sink->OnTaskProgress(videoUuid, percent);
    return 0;
}

int YunUploadMgr::OnFileState(const std::string& videoUuid, int state) {
    // A failed task leaves the map before the sink hears of it, so TaskState already gives -1
    // during that report. Running and waiting are passed on without touching the map; other states
    // are dropped.
    if (state == kUploadFailed) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tasks.erase(videoUuid);
    } else if (state != kUploadRunning && state != kUploadWaiting) {
        return 0;
    }
    if (IYunUploadFileMgrSink* sink = m_sink) sink->OnTaskState(videoUuid, state, false);
    return 0;
}

int YunUploadMgr::OnFileComplete(const std::string& localPath, const std::string& videoUuid) {
    std::string objectKey;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_tasks.find(videoUuid);
        // A task removed during its transfer has no entry left, so its completion is not reported.
        if (it == m_tasks.end()) return 0;
        objectKey = it->second.objectKey;
        m_tasks.erase(it);
    }
    if (IYunUploadFileMgrSink* sink = m_sink) sink->OnTaskComplete(localPath, objectKey);
    return 0;
}

int YunUploadMgr::TaskState(const std::string& videoUuid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_tasks.find(videoUuid);
    return it == m_tasks.end() ? -1 : it->second.state;
}

std::vector<YunUploadTask> YunUploadMgr::Tasks() const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<YunUploadTask> tasks;
    for (const auto& entry : m_tasks) tasks.push_back(entry.second);
    return tasks;
}
