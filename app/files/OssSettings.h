#pragma once

// Settings of the object-storage access: endpoints, bucket and credentials of
// the store account. They live in "oss.ini" of the per-user data folder,
// section "oss", keys "uploadEndpoint", "downloadEndpoint", "bucketName",
// "accessKeyId", "accessKeySecret" and "caFile" (UTF-8). The secret is kept
// there only in the protected form of DataProtect; a secret written in clear
// (by whoever provisions the account) is used and at once replaced by its
// protected form. No value is built in except the bucket, whose default is
// the store's "kelvo"; without endpoints and credentials the operations say
// that storage is not configured and send nothing. The secret is never
// logged. Any thread; the file is read on every load.

#include <string>

struct OssSettings {
    std::string uploadEndpoint;    // uploads, multipart requests, directory markers
    std::string downloadEndpoint;  // downloads (a custom domain serving the same bucket)
    std::string bucketName;
    std::string accessKeyId;
    std::string accessKeySecret;   // clear text in memory only
    std::string caFile;            // PEM bundle that verifies the store; empty: the system's
};

// "<data folder>/oss.ini"; empty when the data folder cannot be had.
std::string OssSettingsPath();

// The stored settings; missing keys read empty (bucketName "kelvo"). A
// protected secret that this user's key cannot open reads empty, with an
// error logged.
OssSettings LoadOssSettings();

// Writes every field, the secret protected. False when the file cannot be
// written or a non-empty secret cannot be protected (it is then not stored).
bool SaveOssSettings(const OssSettings& settings);

// The fields a request through that endpoint lacks, as "name, name"; empty
// when the request can be made.
std::string MissingOssSettings(const OssSettings& settings, bool useDownloadEndpoint);

// LoadOssSettings into *settings; true when nothing is missing for that
// endpoint, else false after logging that object storage is not configured
// and what is missing.
bool LoadUsableOssSettings(bool useDownloadEndpoint, OssSettings* settings);
