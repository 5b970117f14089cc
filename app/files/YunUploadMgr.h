#pragma once

// The process-wide upload manager: one task per file, run one at a time.
// This holds the task list and its states; the transfer itself belongs to the
// object-storage worker, which takes the task in state 1 (uploading).
// GUI thread.

#include <cstdint>
#include <string>
#include <vector>

struct YunUploadTask {
    std::string localPath;
    std::string videoUuid;
    std::string objectKey;
    int64_t byteSize = 0;
    int state = 6;  // 0 paused, 1 uploading, 3 failed, 6 waiting
};

class YunUploadMgr {
public:
    static YunUploadMgr* GetInstance();

    // Queues the upload: it starts at once (state 1) when no other task is
    // uploading, else waits (state 6). A uuid already queued is not added again.
    void AddTask(const std::string& localPath, const std::string& videoUuid, const std::string& objectKey,
                 int64_t byteSize);
    // False when no task has that uuid.
    bool SetTaskState(const std::string& videoUuid, int state);
    // -1 when no task has that uuid.
    int TaskState(const std::string& videoUuid) const;
    const std::vector<YunUploadTask>& Tasks() const { return m_tasks; }
    void Clear() { m_tasks.clear(); }

private:
    YunUploadMgr() = default;
    bool IsUploading() const;

    std::vector<YunUploadTask> m_tasks;
};
