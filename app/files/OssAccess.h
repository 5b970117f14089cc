#pragma once

// The program's object-storage access: the storage client's HTTP layer, the
// request options built from OssSettings, and the small blocking operations
// that the upload worker, the settings dialog and the update check share.
// Each operation loads the settings, makes one request with options of its
// own and logs its result (never the secret). Any thread; calls on different
// threads share only the initialised HTTP layer.

#include <string>

#include "app/files/OssSettings.h"
#include "platform/oss/OssClient.h"

// Once at program start, before any other thread runs: 0 on success, else
// the program cannot reach the store (and ends with exit code 1).
int OssHttpIoInitialize();
// Once at exit, after the last request.
void OssHttpIoDeinitialize();

// Fills options for one request sequence: endpoint = downloadEndpoint when
// useDownloadEndpoint, else uploadEndpoint; key id and secret; the
// custom-domain flag = isCname; the CA file; a new HTTP controller with the
// client's defaults. Every caller passes isCname false. The first form loads
// the stored settings.
void InitOssRequestOptions(oss::RequestOptions* options, bool isCname, bool useDownloadEndpoint);
void InitOssRequestOptions(oss::RequestOptions* options, const OssSettings& settings, bool isCname,
                           bool useDownloadEndpoint);

// Whose directory marker it is; only the log lines differ.
enum class OssCaller { kUploadMgr, kSetDialog };

// Puts the empty directory marker dirKey (a key ending in "/", e.g. "a/b/c/")
// into the bucket through the upload endpoint. True when the store took it.
bool AliyunCreateDir(const std::string& dirKey, OssCaller caller = OssCaller::kUploadMgr);

// Downloads objectKey from the bucket through the download endpoint into
// localPath (local code page); a failure leaves no partial file at localPath.
// True when the store answered 2xx and the bytes checked out.
bool GetObjectToFile(const std::string& localPath, const std::string& objectKey);

// The status a request gets when the settings are incomplete.
oss::Status OssNotConfiguredStatus();
