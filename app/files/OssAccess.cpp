/*
 * Connects the program's storage settings to the oss client: it starts and stops the client's HTTP
 * layer, fills request options, creates folder objects and downloads objects to files.
 * AliyunCreateDir and GetObjectToFile load the settings on each call, and incomplete settings
 * become an ordinary failed status, so both kinds of failure are logged in the same way.
 */
#include "app/files/OssAccess.h"

#include <memory>

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"

int OssHttpIoInitialize() {
    return oss::HttpIoInitialize(nullptr, 0);
}

void OssHttpIoDeinitialize() {
    oss::HttpIoDeinitialize();
}

void InitOssRequestOptions(oss::RequestOptions* options, const OssSettings& settings, bool isCname,
                           bool useDownloadEndpoint) {
    options->config.endpoint = useDownloadEndpoint ? settings.downloadEndpoint : settings.uploadEndpoint;
    options->config.accessKeyId = settings.accessKeyId;
    options->config.accessKeySecret = settings.accessKeySecret;
    options->config.isCname = isCname;
    options->config.caFile = settings.caFile;
    // Each call installs a new controller, so limits such as those in GetObjectToFile must be set
    // after this function; set earlier, they would be lost.
    options->ctl = std::make_unique<oss::HttpController>();
}

// Uses LoadOssSettings and reports nothing about missing settings; AliyunCreateDir and
// GetObjectToFile go through LoadUsableOssSettings instead.
void InitOssRequestOptions(oss::RequestOptions* options, bool isCname, bool useDownloadEndpoint) {
    InitOssRequestOptions(options, LoadOssSettings(), isCname, useDownloadEndpoint);
}

oss::Status OssNotConfiguredStatus() {
    oss::Status status;
    status.code = -1;
    status.errorCode = "NotConfigured";
    status.errorMsg = "object storage is not configured";
    return status;
}

// The folder is an empty object stored under dirKey. The key is used exactly as given, so a
// trailing slash has to come from the caller. The caller argument only selects the name in the
// log.
bool AliyunCreateDir(const std::string& dirKey, OssCaller caller) {
    const char* scope = caller == OssCaller::kSetDialog ? "SetDialog::AliyunCreateDir()"
                                                        : "YunUploadMgr::AliyunCreateDir()";
    OssSettings settings;
    oss::Status status;
    if (!LoadUsableOssSettings(false, &settings)) {
        status = OssNotConfiguredStatus();
    } else {
        oss::RequestOptions options;
        InitOssRequestOptions(&options, settings, false, false);
        status = oss::PutObjectFromBuffer(options, settings.bucketName, dirKey, std::string());
    }
    if (status.IsOk()) {
        LogInfo("lumo - %s AliyunCreateDir succ", scope);
        return true;
    }
    LogInfo("lumo - %s AliyunCreateDir failed code=%d error_code=%s error_msg=%s request_id=%s", scope,
            status.code, status.errorCode.c_str(), status.errorMsg.c_str(), status.requestId.c_str());
    return false;
}

// localPath is in the local code page and is converted to UTF-8 for the client.
bool GetObjectToFile(const std::string& localPath, const std::string& objectKey) {
    OssSettings settings;
    oss::Status status;
    if (!LoadUsableOssSettings(true, &settings)) {
        status = OssNotConfiguredStatus();
    } else {
        oss::RequestOptions options;
        InitOssRequestOptions(&options, settings, false, true);
        // Gets run on the GUI thread too (the update check before any
        // window): bounded in time and size, however the store answers.
        options.ctl->totalTimeoutS = 30;
        // 64 << 20 is 67108864 bytes, or 64 MiB.
        options.ctl->maxFileBytes = 64 << 20;
        status = oss::GetObjectToFile(options, settings.bucketName, objectKey, AnsiToUtf8(localPath));
    }
    if (status.IsOk()) {
        LogInfo("lumo - GetObjectToFile localPath=%s succ", localPath.c_str());
        return true;
    }
    LogInfo("lumo - GetObjectToFile put object from file failed,code=%d error_code=%s error_msg=%s request_id=%s",
            status.code, status.errorCode.c_str(), status.errorMsg.c_str(), status.requestId.c_str());
    return false;
}
