#pragma once

// The process-wide upload manager: one task per file, keyed by the video
// UUID in byte order, run one at a time on a single transfer worker, whose
// reports it passes on to one sink (the recordings list). It never retries,
// keeps nothing across runs and asks its sink which waiting task comes next.
//
// Threads: AddTask, SetTaskState, SetUploadingTaskState, StartNextTask,
// RemoveTask and SetSink on the GUI thread, reporting there; the worker's
// reports arrive on its upload thread and are passed on there. The task map
// sits behind one lock that is never held while the sink or the worker is
// called, so the sink may call back into the manager from a report.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/files/IYunUploadFile.h"

struct YunUploadTask {
    std::string localPath;
    std::string objectKey;  // folder's storage path, "/", videoUuid, ".mp4"
    std::string videoUuid;
    int64_t byteSize = 0;
    int state = kUploadWaiting;
};

class YunUploadMgr : public IYunUploadFileMgr, public IYunUploadFileSink {
public:
    // Makes the worker at the first AddTask; the default makes an
    // ALYunUploadFile.
    using WorkerFactory = std::function<std::unique_ptr<IYunUploadFile>(IYunUploadFileSink* sink)>;

    // Made on first use, kept until the process ends.
    static YunUploadMgr* GetInstance();

    explicit YunUploadMgr(WorkerFactory factory = WorkerFactory());
    ~YunUploadMgr() override;
    YunUploadMgr(const YunUploadMgr&) = delete;
    YunUploadMgr& operator=(const YunUploadMgr&) = delete;

    void SetSink(IYunUploadFileMgrSink* sink) override;
    // Forgets the sink when it is that one (a sink going away).
    void ReleaseSink(IYunUploadFileMgrSink* sink);
    int AddTask(const std::string& localPath, const std::string& videoUuid, const std::string& objectKey,
                int64_t byteSize) override;
    int SetTaskState(const std::string& videoUuid, int state) override;

    // Every uploading task other than videoUuid's gets state, its transfer
    // is stopped and the sink hears (key, state, bStartClicked).
    void SetUploadingTaskState(const std::string& videoUuid, int state, bool bStartClicked);
    // Starts the first waiting task in key order that the sink accepts.
    void StartNextTask();
    // Forgets the task; no report, the transfer goes on.
    void RemoveTask(const std::string& videoUuid);

    int OnFileProgress(const std::string& videoUuid, int percent) override;
    int OnFileState(const std::string& videoUuid, int state) override;
    int OnFileComplete(const std::string& localPath, const std::string& videoUuid) override;

    // Replaces the worker (stopping the old one); for tests that drive the
    // manager without transfers.
    void SetWorker(std::unique_ptr<IYunUploadFile> worker);

    // The task's state, -1 when there is none; the tasks in key order.
    int TaskState(const std::string& videoUuid) const;
    std::vector<YunUploadTask> Tasks() const;

private:
    std::shared_ptr<IYunUploadFile> Worker() const;

    WorkerFactory m_factory;
    std::shared_ptr<IYunUploadFile> m_worker;
    mutable std::mutex m_lock;  // guards m_tasks and m_worker
    std::map<std::string, YunUploadTask> m_tasks;
    std::atomic<IYunUploadFileMgrSink*> m_sink{nullptr};
};
