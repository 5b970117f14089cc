#include "updater/UploadPanel.h"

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

void GetObjectToFile(const std::string& localPathAnsi, const std::string& objectKey,
                     const std::wstring& /*displayName*/, bool* success, std::shared_ptr<oss::AbortSwitch> stop) {
    if (oss::HttpIoInitialize(nullptr, 0) != 0) {
        UpdateLog("update - %s() HttpIoInitialize failed", LOG_FN);
        std::exit(1);
    }
    const std::string localPath = plat::GbkToUtf8(localPathAnsi);
    oss::Status status;
    {
        oss::RequestOptions options;
        if (InitOptions(&options)) {
            options.ctl->abortSwitch = std::move(stop);
            status = oss::GetObjectToFile(options, kBucket, objectKey, localPath);
        } else {
            status.code = -1;
            status.errorCode = "NotConfigured";
            status.errorMsg = "object storage is not configured";
        }
    }
    if (status.code > 0 && status.code / 100 == 2) {
        UpdateLog("update - UploadPanel::GetObjectToFile() download succ alyunPath=%s", objectKey.c_str());
        *success = true;
    } else {
        UpdateLog("update - UploadPanel::GetObjectToFile() GetObjectToFile failed code=%d error_code=%s "
                  "error_msg=%s request_id=%s",
                  status.code, status.errorCode.c_str(), status.errorMsg.c_str(), status.requestId.c_str());
        *success = false;
    }
    oss::HttpIoDeinitialize();
}

}  // namespace UploadPanel
