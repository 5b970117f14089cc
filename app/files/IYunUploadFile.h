#pragma once

// The contract between the recordings list, the upload manager and its
// transfer worker. Strings are 8-bit strings in the local code page; sizes
// are byte counts; every int result is 0. Task states are UploadTaskState
// values; completion is reported apart.

#include <cstdint>
#include <string>

// The states of an upload task, as the manager and its worker report them
// (paused, uploading, failed, waiting) and as the rows of the list keep them,
// which add done (uploaded and recorded on the platform) and unknown (before
// the manager's first report). The values are those of the stored records.
enum UploadTaskState : int {
    kUploadUnknown = -1,
    kUploadPaused = 0,
    kUploadRunning = 1,
    kUploadDone = 2,
    kUploadFailed = 3,
    kUploadWaiting = 6,
};

class IYunUploadFileMgrSink;

// The upload manager as the list sees it.
class IYunUploadFileMgr {
public:
    virtual void SetSink(IYunUploadFileMgrSink* sink) = 0;
    virtual int AddTask(const std::string& localPath, const std::string& videoUuid, const std::string& objectKey,
                        int64_t byteSize) = 0;
    virtual int SetTaskState(const std::string& videoUuid, int state) = 0;
    virtual ~IYunUploadFileMgr() = default;
};

// What a transfer worker reports, on its upload thread, under the task key.
class IYunUploadFileSink {
public:
    virtual int OnFileProgress(const std::string& videoUuid, int percent) = 0;
    virtual int OnFileState(const std::string& videoUuid, int state) = 0;
    virtual int OnFileComplete(const std::string& localPath, const std::string& videoUuid) = 0;
    virtual ~IYunUploadFileSink() = default;
};

// What the manager reports to the list: on the GUI thread for the manager's
// own steps, on the upload thread for the worker's reports.
class IYunUploadFileMgrSink {
public:
    virtual int OnTaskProgress(const std::string& videoUuid, int percent) = 0;
    virtual int OnTaskState(const std::string& videoUuid, int state, bool bStartClicked) = 0;
    virtual int OnTaskComplete(const std::string& localPath, const std::string& objectKey) = 0;
    // Whether that waiting task may start now.
    virtual bool CanStartTask(const std::string& videoUuid) = 0;
    virtual ~IYunUploadFileMgrSink() = default;
};

// A worker that transfers one file at a time on a thread of its own.
class IYunUploadFile {
public:
    virtual void SetSink(IYunUploadFileSink* sink) = 0;
    virtual int StartUpload(const std::string& localPath, const std::string& objectKey, int64_t byteSize) = 0;
    virtual int StopUpload() = 0;
    virtual ~IYunUploadFile() = default;
};
