#include "app/files/ALYunUploadFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <system_error>

#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/files/OssAccess.h"
#include "app/files/OssSettings.h"
#include "common/WCritSec.h"
#include "common/ZnThread.h"
#include "platform/oss/OssAbortSwitch.h"
#include "platform/oss/OssClient.h"
#include "platform/oss/OssPartListing.h"

namespace {

constexpr uint32_t kStartWaitMs = 50;
constexpr auto kStopWait = std::chrono::milliseconds(500);

enum class UploadResult { kCompleted, kFailed, kStopped };

// What the multipart upload asks of its caller; empty members are not asked.
struct UploadHooks {
    std::function<bool()> stopped;
    std::function<void(int64_t position)> progress;
    std::shared_ptr<oss::AbortSwitch> abortSwitch;  // thrown by the stop
};

void LogStatus(const oss::Status& status) {
    LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() code=%d error_code=%s error_msg=%s request_id=%s",
            status.code, status.errorCode.c_str(), status.errorMsg.c_str(), status.requestId.c_str());
}

void LogStep(const char* step, const oss::Status& status) {
    if (status.IsOk()) {
        LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() %s aosStatus Succ", step);
    } else if (status.code == oss::kStatusAborted) {
        LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() %s stopped", step);
    } else {
        LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() %s aosStatus Failed", step);
        LogStatus(status);
    }
}

// The part to send next from a listing's next part-number marker: its
// decimal value, or 1 when it is empty, "0" or not a number.
int PartFromMarker(const std::string& marker) {
    if (marker.empty() || marker.size() > 5 || marker.find_first_not_of("0123456789") != std::string::npos) return 1;
    const int value = std::atoi(marker.c_str());
    return value >= 1 ? value : 1;
}

bool Stopped(const UploadHooks& hooks) { return hooks.stopped && hooks.stopped(); }

// The multipart upload of a file to objectKey with settings that were found
// complete. A stop seen between parts or during a request ends it quietly.
UploadResult RunMultipartUpload(const OssSettings& settings, const std::string& objectKey,
                                const std::string& localPath, int64_t fileSize, const UploadHooks& hooks) {
    oss::RequestOptions options;
    InitOssRequestOptions(&options, settings, false, false);
    options.ctl->abortSwitch = hooks.abortSwitch;
    const std::string& bucket = settings.bucketName;
    const std::string filePath = AnsiToUtf8(localPath);
    // A request cut by a stop is no failure of the transfer.
    auto failed = [&hooks](const oss::Status& status) {
        return Stopped(hooks) || status.code == oss::kStatusAborted ? UploadResult::kStopped : UploadResult::kFailed;
    };

    std::vector<oss::UploadInfo> unfinished;
    oss::Status status = oss::ListUploadsOfKey(options, bucket, objectKey, &unfinished);
    LogStep("oss_list_multipart_upload1", status);
    if (!status.IsOk()) return failed(status);

    std::string uploadId;
    int partNumber = 1;
    if (!unfinished.empty()) {
        // The newest unfinished upload of this very key goes on.
        uploadId = unfinished.back().uploadId;
        oss::PartListing listing;
        status = oss::ListPartsWithMarker(options, bucket, objectKey, uploadId, &listing);
        if (status.IsOk()) partNumber = PartFromMarker(listing.nextPartNumberMarker);
    } else {
        status = oss::InitMultipartUpload(options, bucket, objectKey, &uploadId);
    }
    LogStep("aos_status_is_ok2", status);
    if (!status.IsOk()) return failed(status);
    LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() uploadId=%s from part %d", uploadId.c_str(), partNumber);

    const int64_t partBytes = ALYunUploadFile::GetPartSizeKB(fileSize) * 1024;
    int64_t offset = partBytes * (partNumber - 1);
    while (offset < fileSize) {
        if (Stopped(hooks)) {
            LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() stopped before part %d", partNumber);
            return UploadResult::kStopped;
        }
        oss::UploadFile range;
        range.path = filePath;
        range.start = offset;
        range.end = std::min(offset + partBytes, fileSize);
        status = oss::UploadPartFromFile(options, bucket, objectKey, uploadId, partNumber, range);
        if (!status.IsOk()) {
            if (failed(status) == UploadResult::kStopped) {
                LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() stopped during part %d", partNumber);
                return UploadResult::kStopped;
            }
            LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() Upload failed error_code=%s ",
                    status.errorCode.c_str());
            LogStatus(status);
            return UploadResult::kFailed;
        }
        ++partNumber;
        offset += partBytes;
        if (hooks.progress) hooks.progress(range.end);
    }

    // Every part, over as many listing pages as the store needs.
    oss::PartListing listing;
    status = oss::ListPartsWithMarker(options, bucket, objectKey, uploadId, &listing);
    LogStep("aos_status_is_ok3", status);
    if (!status.IsOk()) return failed(status);
    if (Stopped(hooks)) return UploadResult::kStopped;

    status = oss::CompleteMultipartUpload(options, bucket, objectKey, uploadId, listing.parts);
    LogStep("aos_status_is_ok4", status);
    if (!status.IsOk()) return failed(status);
    return UploadResult::kCompleted;
}

}  // namespace

// Shared by the worker and its upload threads: the sink, the generation of
// the current transfer, and the transfer and thread themselves. One
// re-entrant lock guards it and is held across each report, so that once
// StopUpload has moved the generation on, no report of the old transfer
// can begin; a report's sink may call back into the worker.
struct ALYunUploadFile::Shared {
    WCritSec lock;
    IYunUploadFileSink* sink = nullptr;
    uint64_t generation = 0;
    std::shared_ptr<Transfer> transfer;
    std::thread thread;
};

struct ALYunUploadFile::Transfer {
    std::shared_ptr<Shared> shared;
    uint64_t generation = 0;
    std::string localPath;
    std::string objectKey;
    int64_t fileSize = 0;
    std::atomic<bool> stop{false};
    std::shared_ptr<oss::AbortSwitch> abortSwitch = std::make_shared<oss::AbortSwitch>();
    zn::AutoResetEvent stopEvent;
    std::mutex doneMutex;
    std::condition_variable doneCond;
    bool done = false;

    // Calls report with the sink unless the transfer was stopped.
    template <typename Report>
    void Notify(Report report) {
        AutoSyncLock lock(&shared->lock);
        if (stop.load() || shared->generation != generation || !shared->sink) return;
        report(shared->sink);
    }
};

namespace {

void NotifyProgress(ALYunUploadFile::Transfer& t, const std::string& videoUuid, int64_t position, int64_t size) {
    const int percent = size > 0 ? static_cast<int>(position * 100 / size) : 100;
    t.Notify([&](IYunUploadFileSink* sink) { sink->OnFileProgress(videoUuid, percent); });
}

void NotifyFailed(ALYunUploadFile::Transfer& t, const std::string& videoUuid) {
    t.Notify([&](IYunUploadFileSink* sink) { sink->OnFileState(videoUuid, 3); });
}

void NotifyComplete(ALYunUploadFile::Transfer& t, const std::string& videoUuid) {
    t.Notify([&](IYunUploadFileSink* sink) { sink->OnFileComplete(t.localPath, videoUuid); });
}

void RunTransfer(ALYunUploadFile::Transfer& t) {
    t.stopEvent.Wait(kStartWaitMs);
    if (t.stop.load()) return;

    const size_t slash = t.objectKey.rfind('/');
    const std::string dirKey = slash == std::string::npos ? std::string() : t.objectKey.substr(0, slash + 1);
    const std::string fileName = slash == std::string::npos ? t.objectKey : t.objectKey.substr(slash + 1);
    const size_t dot = fileName.find('.');
    const std::string videoUuid = dot == std::string::npos ? std::string() : fileName.substr(0, dot);

    if (NetIni::Instance().GetName() == "brivo") {
        LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() brivo");
        ALYunUploadFile::BrivoHooks hooks;
        hooks.stopped = [&t] { return t.stop.load(); };
        hooks.abort = &t.stop;
        hooks.progress = [&t, &videoUuid](int64_t end) { NotifyProgress(t, videoUuid, end, t.fileSize); };
        switch (ALYunUploadFile::MulitiPartUploadBrivo(t.objectKey, videoUuid, t.localPath, t.fileSize, hooks)) {
        case ALYunUploadFile::BrivoOutcome::kCompleted: NotifyComplete(t, videoUuid); break;
        case ALYunUploadFile::BrivoOutcome::kFailed: NotifyFailed(t, videoUuid); break;
        case ALYunUploadFile::BrivoOutcome::kStopped: break;
        }
        return;
    }
    LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() kelvo");

    OssSettings settings;
    if (!LoadUsableOssSettings(false, &settings)) {
        NotifyFailed(t, videoUuid);
        return;
    }
    if (!dirKey.empty() && !AliyunCreateDir(dirKey)) {
        NotifyFailed(t, videoUuid);
        return;
    }
    UploadHooks hooks;
    hooks.stopped = [&t] { return t.stop.load(); };
    hooks.abortSwitch = t.abortSwitch;
    hooks.progress = [&t, &videoUuid](int64_t position) { NotifyProgress(t, videoUuid, position, t.fileSize); };
    switch (RunMultipartUpload(settings, t.objectKey, t.localPath, t.fileSize, hooks)) {
    case UploadResult::kCompleted: NotifyComplete(t, videoUuid); break;
    case UploadResult::kFailed: NotifyFailed(t, videoUuid); break;
    case UploadResult::kStopped: break;
    }
}

void UploadThread(std::shared_ptr<ALYunUploadFile::Transfer> t) {
    RunTransfer(*t);
    {
        std::lock_guard<std::mutex> lock(t->doneMutex);
        t->done = true;
    }
    t->doneCond.notify_all();
}

}  // namespace

ALYunUploadFile::ALYunUploadFile(IYunUploadFileSink* sink) : m_shared(std::make_shared<Shared>()) {
    m_shared->sink = sink;
}

ALYunUploadFile::~ALYunUploadFile() { StopUpload(); }

void ALYunUploadFile::SetSink(IYunUploadFileSink* sink) {
    AutoSyncLock lock(&m_shared->lock);
    m_shared->sink = sink;
}

int ALYunUploadFile::StartUpload(const std::string& localPath, const std::string& objectKey, int64_t byteSize) {
    for (;;) {
        StopUpload();
        AutoSyncLock lock(&m_shared->lock);
        // Another caller may have started a transfer meanwhile: stop that too.
        if (m_shared->transfer) continue;
        auto t = std::make_shared<Transfer>();
        t->shared = m_shared;
        t->generation = m_shared->generation;
        t->localPath = localPath;
        t->objectKey = objectKey;
        t->fileSize = byteSize;
        try {
            m_shared->thread = std::thread(&UploadThread, t);
        } catch (const std::system_error& e) {
            LogError("lumo - ALYunUploadFile::StartUpload() cannot start the upload thread: %s", e.what());
            return 0;
        }
        m_shared->transfer = std::move(t);
        return 0;
    }
}

int ALYunUploadFile::StopUpload() {
    DestroyEncThread();
    return 0;
}

void ALYunUploadFile::DestroyEncThread() {
    std::shared_ptr<Transfer> t;
    std::thread thread;
    {
        AutoSyncLock lock(&m_shared->lock);
        if (!m_shared->transfer) return;
        t = std::move(m_shared->transfer);
        thread = std::move(m_shared->thread);
        ++m_shared->generation;
        t->stop = true;
    }
    t->stopEvent.Set();
    t->abortSwitch->Abort();
    if (thread.get_id() == std::this_thread::get_id()) {
        // Called from the thread's own report: it ends once the report returns.
        thread.detach();
        return;
    }
    bool done;
    {
        std::unique_lock<std::mutex> lock(t->doneMutex);
        done = t->doneCond.wait_for(lock, kStopWait, [&] { return t->done; });
    }
    if (done) {
        thread.join();
        return;
    }
    LogWarn("lumo - ALYunUploadFile::DestroyEncThread() WaitForSingleObject() == WAIT_TIMEOUT");
    // Its request is being aborted; it ends soon, reporting nothing.
    thread.detach();
}

int64_t ALYunUploadFile::GetPartSizeKB(int64_t fileSize) {
    static const struct {
        int64_t upTo;
        int64_t partKB;
    } kBands[] = {
        {199229440, 200}, {408944640, 400}, {608174080, 600}, {817889280, 800},
        {1017118720, 1000}, {1530920960, 1500}, {2147483648LL, 2048},
    };
    for (const auto& band : kBands) {
        if (fileSize <= band.upTo) return band.partKB;
    }
    return fileSize / 1024 / 1000;
}

bool ALYunUploadFile::MulitiPartUpload(const std::string& objectKey, const std::string& localPath,
                                       int64_t fileSize) {
    LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() kelvo");
    OssSettings settings;
    if (!LoadUsableOssSettings(false, &settings)) return false;
    return RunMultipartUpload(settings, objectKey, localPath, fileSize, UploadHooks()) == UploadResult::kCompleted;
}
