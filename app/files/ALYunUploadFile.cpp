#include "app/files/ALYunUploadFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>

#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/files/MultipartUpload.h"
#include "app/files/OssAccess.h"
#include "app/files/OssSettings.h"
#include "app/files/UploadFileCheck.h"
#include "common/WCritSec.h"
#include "common/Worker.h"
#include "platform/oss/OssAbortSwitch.h"

namespace {

constexpr auto kStartWait = std::chrono::milliseconds(50);
constexpr auto kStopWait = std::chrono::milliseconds(500);

}  // namespace

// Shared by the worker and its upload threads: the sink, the generation of
// the current transfer, and the transfer itself. One re-entrant lock guards
// it and is held across each report, so that once StopUpload has moved the
// generation on, no report of the old transfer can begin; a report's sink
// may call back into the worker.
struct ALYunUploadFile::Shared {
    WCritSec lock;
    IYunUploadFileSink* sink = nullptr;
    uint64_t generation = 0;
    std::shared_ptr<Transfer> transfer;
};

struct ALYunUploadFile::Transfer {
    std::shared_ptr<Shared> shared;
    uint64_t generation = 0;
    std::string localPath;
    std::string objectKey;
    int64_t fileSize = 0;
    std::atomic<bool> stop{false};  // the block upload's abort flag too
    std::shared_ptr<oss::AbortSwitch> abortSwitch = std::make_shared<oss::AbortSwitch>();
    // Its thread holds the transfer, so a thread left to end by itself
    // never outlives its Worker.
    Worker thread;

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
    t.Notify([&](IYunUploadFileSink* sink) { sink->OnFileState(videoUuid, kUploadFailed); });
}

void NotifyComplete(ALYunUploadFile::Transfer& t, const std::string& videoUuid) {
    t.Notify([&](IYunUploadFileSink* sink) { sink->OnFileComplete(t.localPath, videoUuid); });
}

void RunTransfer(ALYunUploadFile::Transfer& t) {
    if (t.thread.SleepFor(kStartWait) || t.stop.load()) return;

    const size_t slash = t.objectKey.rfind('/');
    const std::string dirKey = slash == std::string::npos ? std::string() : t.objectKey.substr(0, slash + 1);
    const std::string fileName = slash == std::string::npos ? t.objectKey : t.objectKey.substr(slash + 1);
    const size_t dot = fileName.find('.');
    const std::string videoUuid = dot == std::string::npos ? std::string() : fileName.substr(0, dot);

    if (NetIni::Instance().GetName() == "brivo") {
        LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() brivo");
        // The file as it is now is what goes up, whatever size the task was given.
        int64_t fileSize = t.fileSize;
        FileIdentity file;
        if (ReadFileIdentity(t.localPath, &file) && file.size != fileSize) {
            LogInfo("lumo - %s() the file has %lld bytes, not %lld", LOG_FN,
                    static_cast<long long>(file.size), static_cast<long long>(fileSize));
            fileSize = file.size;
        }
        ALYunUploadFile::BrivoHooks hooks;
        hooks.stopped = [&t] { return t.stop.load(); };
        hooks.abort = &t.stop;
        hooks.progress = [&t, &videoUuid, fileSize](int64_t end) { NotifyProgress(t, videoUuid, end, fileSize); };
        switch (ALYunUploadFile::MulitiPartUploadBrivo(t.objectKey, videoUuid, t.localPath, fileSize, hooks)) {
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
    hooks.progress = [&t, &videoUuid](int64_t position, int64_t size) {
        NotifyProgress(t, videoUuid, position, size);
    };
    switch (RunMultipartUpload(settings, t.objectKey, t.localPath, hooks)) {
    case UploadResult::kCompleted: NotifyComplete(t, videoUuid); break;
    case UploadResult::kFailed: NotifyFailed(t, videoUuid); break;
    case UploadResult::kStopped: break;
    }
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
        Worker& thread = t->thread;
        if (!thread.Start("oss-upload", [t] { RunTransfer(*t); })) {
            LogError("lumo - %s() cannot start the upload thread", LOG_FN);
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
    {
        AutoSyncLock lock(&m_shared->lock);
        if (!m_shared->transfer) return;
        t = std::move(m_shared->transfer);
        ++m_shared->generation;
        t->stop = true;
    }
    // Only this caller has the transfer now: it is the thread's owner.
    t->thread.RequestStop();
    t->abortSwitch->Abort();
    if (t->thread.OnThread()) {
        // Called from the thread's own report: it ends once the report returns.
        t->thread.Join();
        return;
    }
    if (t->thread.WaitFor(kStopWait)) return;
    LogWarn("lumo - ALYunUploadFile::DestroyEncThread() WaitForSingleObject() == WAIT_TIMEOUT");
    // Its request is being aborted; it ends soon, reporting nothing.
    t->thread.Detach();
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
                                       int64_t /*fileSize*/) {
    LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() kelvo");
    OssSettings settings;
    if (!LoadUsableOssSettings(false, &settings)) return false;
    return RunMultipartUpload(settings, objectKey, localPath, UploadHooks()) == UploadResult::kCompleted;
}
