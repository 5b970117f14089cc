#include "app/files/YunUploadMgr.h"

#include "app/core/Log.h"

YunUploadMgr* YunUploadMgr::GetInstance() {
    static YunUploadMgr instance;
    return &instance;
}

bool YunUploadMgr::IsUploading() const {
    for (const YunUploadTask& task : m_tasks) {
        if (task.state == 1) return true;
    }
    return false;
}

void YunUploadMgr::AddTask(const std::string& localPath, const std::string& videoUuid, const std::string& objectKey,
                           int64_t byteSize) {
    for (const YunUploadTask& task : m_tasks) {
        if (task.videoUuid == videoUuid) return;
    }
    YunUploadTask task;
    task.localPath = localPath;
    task.videoUuid = videoUuid;
    task.objectKey = objectKey;
    task.byteSize = byteSize;
    task.state = IsUploading() ? 6 : 1;
    LogInfo("lumo - YunUploadMgr::AddTask videoUuid=%s state=%d", videoUuid.c_str(), task.state);
    m_tasks.push_back(task);
}

bool YunUploadMgr::SetTaskState(const std::string& videoUuid, int state) {
    for (YunUploadTask& task : m_tasks) {
        if (task.videoUuid == videoUuid) {
            task.state = state;
            return true;
        }
    }
    return false;
}

int YunUploadMgr::TaskState(const std::string& videoUuid) const {
    for (const YunUploadTask& task : m_tasks) {
        if (task.videoUuid == videoUuid) return task.state;
    }
    return -1;
}
