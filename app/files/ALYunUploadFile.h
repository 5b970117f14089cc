#pragma once

// The transfer worker: one file at a time on an upload thread of its own,
// by resumable multipart upload to the object store (or, for the second
// platform, by its block upload). A stopped or failed transfer leaves its
// unfinished upload in the store; the next transfer of the same key
// continues it when the parts stored are still the file's bytes, and starts a
// new upload otherwise. A completion is reported only once the stored object
// has the file's size and CRC-64. What goes up is the file as it is when the
// transfer starts, whatever byte size it was given. Reports go to the sink on
// the upload thread, under the video UUID (the object key's file name up to
// its first ".").
//
// Stopping is cooperative: StopUpload raises the transfer's stop flag, which
// the upload thread reads between steps, throws the abort switch that ends
// the running request through its progress callback (waking it at once),
// and waits up to 500 ms for the thread. A
// thread still running then is left to end by itself; the transfer's
// generation no longer matches, so it reports nothing. The thread touches
// only state it shares by reference count, never the worker itself.
//
// StartUpload, StopUpload, SetSink and the destructor may be called on any
// thread, a sink's report included.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/files/IYunUploadFile.h"

class ALYunUploadFile : public IYunUploadFile {
public:
    explicit ALYunUploadFile(IYunUploadFileSink* sink);
    ~ALYunUploadFile() override;
    ALYunUploadFile(const ALYunUploadFile&) = delete;
    ALYunUploadFile& operator=(const ALYunUploadFile&) = delete;

    void SetSink(IYunUploadFileSink* sink) override;
    // Stops the running transfer, then starts this one. 0.
    int StartUpload(const std::string& localPath, const std::string& objectKey, int64_t byteSize) override;
    // Stops the running transfer without a report. 0.
    int StopUpload() override;

    // Part size in KiB for a file of that many bytes: bands that keep a
    // file near 1000 parts. The block size of the second platform's upload;
    // the object store's parts are never smaller than 8 MiB
    // (OssPartBytes, MultipartUpload.h).
    static int64_t GetPartSizeKB(int64_t fileSize);

    // The whole multipart upload of localPath (local code page) to objectKey
    // on the calling thread, continuing an unfinished upload of that key;
    // no reports. True when the completion succeeded and the object checked
    // out. fileSize is not relied on: the file is taken as it is.
    static bool MulitiPartUpload(const std::string& objectKey, const std::string& localPath, int64_t fileSize);

    // What a block upload to the second platform asks of its caller.
    struct BrivoHooks {
        std::function<bool()> stopped;              // a stop was asked for
        const std::atomic<bool>* abort = nullptr;   // ends a running request
        std::function<void(int64_t end)> progress;  // after each block
    };
    enum class BrivoOutcome { kCompleted, kFailed, kStopped };
    // Results of DoUploadBrivo besides a failed block index (0 also for
    // step 1).
    static constexpr int kBrivoComplete = -1;
    static constexpr int kBrivoFailed = -2;  // not repeated
    static constexpr int kBrivoStopped = -3;

    // The block upload of localPath: passes of DoUploadBrivo, each failure
    // point repeated up to three more times, each repetition logged.
    static BrivoOutcome MulitiPartUploadBrivo(const std::string& objectKey, const std::string& videoUuid,
                                              const std::string& localPath, int64_t fileSize,
                                              const BrivoHooks& hooks);
    // One pass from the progress record of videoUuid in
    // BrivoUploadProgress.json: steps 1 (for a new upload), 2 for each
    // remaining block with the record written after each, and 3.
    static int DoUploadBrivo(const std::string& objectKey, const std::string& videoUuid,
                             const std::string& localPath, int64_t fileSize, const BrivoHooks& hooks);

    struct Shared;
    struct Transfer;

private:
    void DestroyEncThread();

    std::shared_ptr<Shared> m_shared;
};
