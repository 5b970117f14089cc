/*
 * Downloads one object from the store into a local file and sorts the outcome into done, failed or
 * refused. The free disk space is looked at first; then the HTTP layer is brought up, the request
 * is built from the stored settings and sent, and the layer is shut down again. Missing settings
 * do not return early: they become a status of their own, so that logging and shutdown run as for
 * a failed request.
 */
#include "updater/UploadPanel.h"

#include <sys/statvfs.h>

#include <cstdlib>
#include <memory>

#include "app/files/OssSettings.h"
#include "platform/text/GbkCodec.h"
#include "updater/UpdateLog.h"

namespace UploadPanel {

bool InitOptions(oss::RequestOptions* options) {
    const OssSettings settings = LoadOssSettings();
    options->config.endpoint = settings.downloadEndpoint;
    options->config.accessKeyId = settings.accessKeyId;
    options->config.accessKeySecret = settings.accessKeySecret;
    options->config.isCname = false;
    options->config.caFile = settings.caFile;
    options->ctl = std::make_unique<oss::HttpController>();
    const std::string missing = MissingOssSettings(settings, true);
    if (missing.empty()) return true;
    UpdateLog("update - %s() object storage is not configured: %s missing in %s", LOG_FN,
              missing.c_str(), OssSettingsPath().c_str());
    return false;
}

namespace {

constexpr long kLowSpeedBps = 1024;
constexpr long kLowSpeedSeconds = 15;
constexpr long kBaseSeconds = 60;
constexpr int64_t kBytesPerSecond = 32 * 1024;

// Bytes the folder of path may still take; -1 when unknown.
int64_t FreeBytes(const std::string& path) {
    // "/a/b.zip" gives "/a", "/b.zip" gives "/" and a bare "b.zip" the working directory "."; the
    // file itself need not exist yet.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return -1;
    // f_bavail counts the blocks open to ordinary users, without those reserved for root, in units
    // of f_frsize.
    return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

}  // namespace

Fetch GetObjectToFile(const std::string& localPathAnsi, const std::string& objectKey,
                      const std::wstring& /*displayName*/, int64_t maxBytes, bool* success,
                      std::shared_ptr<oss::AbortSwitch> stop) {
    *success = false;
    const std::string localPath = plat::GbkToUtf8(localPathAnsi);
    const int64_t room = FreeBytes(localPath);
    // An unknown room of -1 lets the download go on. The bound is compared, since the object's
    // real size is not known here.
    if (room >= 0 && room < maxBytes) {
        UpdateLog("update - %s() no room for alyunPath=%s: %lld bytes free, %lld needed", LOG_FN, objectKey.c_str(),
                  static_cast<long long>(room), static_cast<long long>(maxBytes));
        return Fetch::kRefused;
    }
    if (oss::HttpIoInitialize(nullptr, 0) != 0) {
        UpdateLog("update - %s() HttpIoInitialize failed", LOG_FN);
        std::exit(1);
    }
    oss::Status status;
    {
        // The inner scope destroys the options and their controller before HttpIoDeinitialize
        // below.
        oss::RequestOptions options;
        if (InitOptions(&options)) {
            options.ctl->abortSwitch = std::move(stop);
            options.ctl->maxFileBytes = maxBytes;
            options.ctl->lowSpeedLimitBps = kLowSpeedBps;
            options.ctl->lowSpeedTimeS = kLowSpeedSeconds;
            // Grows with the bound: 64 MiB gives 60 + 2048 = 2108 seconds.
            options.ctl->totalTimeoutS = static_cast<long>(kBaseSeconds + maxBytes / kBytesPerSecond);
            status = oss::GetObjectToFile(options, kBucket, objectKey, localPath);
        } else {
            // -1 fails the 2xx test below, so *success stays false.
            status.code = -1;
            status.errorCode = "NotConfigured";
            status.errorMsg = "object storage is not configured";
        }
    }
    Fetch result = Fetch::kFailed;
    if (status.code > 0 && status.code / 100 == 2) {
        UpdateLog("update - UploadPanel::GetObjectToFile() download succ alyunPath=%s", objectKey.c_str());
        *success = true;
        result = Fetch::kDone;
    } else {
        UpdateLog("update - UploadPanel::GetObjectToFile() GetObjectToFile failed code=%d error_code=%s "
                  "error_msg=%s request_id=%s",
                  status.code, status.errorCode.c_str(), status.errorMsg.c_str(), status.requestId.c_str());
        if (status.code == oss::kStatusTooLarge) result = Fetch::kRefused;
    }
    oss::HttpIoDeinitialize();
    return result;
}

}  // namespace UploadPanel
