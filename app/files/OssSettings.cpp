/*
 * Moves the storage settings between the ini file and OssSettings, with the secret clear in memory
 * and sealed on disk. Nothing is cached, so a saved change shows at the next load. A load can also
 * write: it replaces a secret found in clear. LoadUsableOssSettings chains the load with
 * MissingOssSettings, which is how a request learns whether it can be made.
 */
#include "app/files/OssSettings.h"

#include <filesystem>

#include "app/core/DataFolder.h"
#include "app/core/DataProtect.h"
#include "app/core/Log.h"
#include "platform/ini/PrivateProfile.h"

namespace {

const char kSection[] = "oss";
const char kDefaultBucket[] = "kelvo";

std::string Read(const char* key, const std::string& path, const char* def = "") {
    return plat::GetPrivateProfileString(kSection, key, def, path);
}

bool Write(const char* key, const std::string& value, const std::string& path) {
    return plat::WritePrivateProfileString(kSection, key, value.c_str(), path);
}

// The file holds no clear secret, yet only its owner has business reading it.
void OwnerOnly(const std::string& path) {
    std::error_code ec;
    // Replaces the whole mode with owner read and write (0600). The error_code form keeps a
    // failure from throwing; it is ignored.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
}

}  // namespace

std::string OssSettingsPath() {
    const QString folder = GetDataDirRuleA();
    if (folder.isEmpty()) return std::string();
    return folder.toStdString() + "/oss.ini";
}

OssSettings LoadOssSettings() {
    OssSettings settings;
    // Set before the early return, so that the default bucket is there even without a data folder.
    settings.bucketName = kDefaultBucket;
    const std::string path = OssSettingsPath();
    if (path.empty()) return settings;
    settings.uploadEndpoint = Read("uploadEndpoint", path);
    settings.downloadEndpoint = Read("downloadEndpoint", path);
    settings.bucketName = Read("bucketName", path, kDefaultBucket);
    settings.accessKeyId = Read("accessKeyId", path);
    settings.caFile = Read("caFile", path);
    const std::string stored = Read("accessKeySecret", path);
    if (stored.empty()) return settings;
    // A sealed secret is never rewritten here. When it cannot be opened the other fields are still
    // returned.
    if (IsProtectedSecret(stored)) {
        if (!UnprotectSecret(stored, &settings.accessKeySecret)) {
            LogError("lumo - OssSettings accessKeySecret cannot be opened with this user's key");
        }
        return settings;
    }
    // Provisioned in clear: use it, and keep only the protected form.
    settings.accessKeySecret = stored;
    const std::string sealed = ProtectSecret(stored);
    if (!sealed.empty() && Write("accessKeySecret", sealed, path)) {
        OwnerOnly(path);
        LogInfo("lumo - OssSettings accessKeySecret was stored in clear, now stored protected");
    } else {
        LogError("lumo - OssSettings accessKeySecret is stored in clear and could not be protected");
    }
    return settings;
}

bool SaveOssSettings(const OssSettings& settings) {
    const std::string path = OssSettingsPath();
    if (path.empty()) return false;
    // Stays empty for an empty secret, which is then written as such and clears the stored one.
    std::string sealed;
    if (!settings.accessKeySecret.empty()) {
        sealed = ProtectSecret(settings.accessKeySecret);
        // Returns before the first Write, so the file keeps its previous settings whole.
        if (sealed.empty()) {
            LogError("lumo - OssSettings accessKeySecret could not be protected, settings not saved");
            return false;
        }
    }
    // The chain stops at the first key that fails; those before it are already stored, so false
    // does not mean that the file is unchanged.
    const bool ok = Write("uploadEndpoint", settings.uploadEndpoint, path) &&
                    Write("downloadEndpoint", settings.downloadEndpoint, path) &&
                    Write("bucketName", settings.bucketName, path) &&
                    Write("accessKeyId", settings.accessKeyId, path) &&
                    Write("accessKeySecret", sealed, path) && Write("caFile", settings.caFile, path);
    OwnerOnly(path);
    if (!ok) LogError("lumo - OssSettings cannot write %s", path.c_str());
    return ok;
}

// Only the endpoint of the wanted direction counts, and caFile is not required. With just the
// bucket set, an upload yields "uploadEndpoint, accessKeyId, accessKeySecret".
std::string MissingOssSettings(const OssSettings& settings, bool useDownloadEndpoint) {
    std::string missing;
    auto need = [&missing](const std::string& value, const char* name) {
        if (!value.empty()) return;
        if (!missing.empty()) missing += ", ";
        missing += name;
    };
    if (useDownloadEndpoint) {
        need(settings.downloadEndpoint, "downloadEndpoint");
    } else {
        need(settings.uploadEndpoint, "uploadEndpoint");
    }
    need(settings.bucketName, "bucketName");
    need(settings.accessKeyId, "accessKeyId");
    need(settings.accessKeySecret, "accessKeySecret");
    return missing;
}

// *settings is filled in either case, also when false is returned.
bool LoadUsableOssSettings(bool useDownloadEndpoint, OssSettings* settings) {
    *settings = LoadOssSettings();
    const std::string missing = MissingOssSettings(*settings, useDownloadEndpoint);
    if (missing.empty()) return true;
    LogError("lumo - OssSettings object storage is not configured: %s missing in %s", missing.c_str(),
             OssSettingsPath().c_str());
    return false;
}
