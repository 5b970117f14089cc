/*
 * Decides whether a newer version is published: it downloads a small ini file and its signature,
 * verifies them, and compares the published version with the installed one. CheckForUpdate
 * supplies the folders to CheckForUpdateIn, which does the work. Names are appended directly to
 * both folders, so each must end with a separator.
 */
#include "app/shell/UpdateCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTextCodec>

#include <vector>

#include "app/core/FolderHelpers.h"
#include "app/core/Log.h"
#include "app/core/ProcessHelpers.h"
#include "app/core/StringHelpers.h"
#include "app/core/UpdateSignature.h"
#include "app/files/OssAccess.h"

namespace {

constexpr char kUpdateInfoName[] = "lumora_update_info.ini";
constexpr char kPackageKey[] = "LumoraAutoUpdatePackage/lumora_update_info.ini";
constexpr char kTestPackageKey[] = "LumoraAutoUpdatePackageTest/lumora_update_info.ini";

QString LocalPath(const std::string& ansi) {
    return AnsiToQString(ansi);
}

void RemoveIfPresent(const std::string& ansi) {
    const QString file = LocalPath(ansi);
    if (QFileInfo::exists(file)) QFile::remove(file);
}

// Fetches the signature of the downloaded information and checks both
// against the key installed with the program.
bool FetchAndVerifySignature(const std::string& appFolder, const std::string& downloadPath, const char* key) {
    const std::string signaturePath = downloadPath + kSignatureSuffix;
    // Deletes a signature left by an earlier check, so that it cannot be paired with the new
    // information when the download fails.
    RemoveIfPresent(signaturePath);
    if (!GetObjectToFile(signaturePath, std::string(key) + kSignatureSuffix)) {
        LogInfo("lumo - CheckNeedUpdate the update information carries no signature, no update");
        return false;
    }
    std::string bytes;
    std::string why;
    if (!ReadSignedFile(AnsiToUtf8(downloadPath), AnsiToUtf8(appFolder + kUpdateKeyFile), &bytes, &why)) {
        LogInfo("lumo - CheckNeedUpdate the update information is not the maker's (%s), no update", why.c_str());
        return false;
    }
    return true;
}

}  // namespace

void ReadIniVersion(const std::string& path, std::string* version) {
    const QString file = LocalPath(path);
    // A missing file leaves the caller's string as it was.
    if (!QFileInfo(file).isFile()) return;
    QSettings settings(file, QSettings::IniFormat);
    // The codec has to be set before the first value is read.
    settings.setIniCodec(QTextCodec::codecForName("GB2312"));
    *version = QStringToAnsi(settings.value(QStringLiteral("conf/") + QStringLiteral("ver")).toString());
}

UpdateCheckResult CheckForUpdate() {
    return CheckForUpdateIn(WideToAnsi(GetAppDirectory()), WideToAnsi(GetUserDataDir(L"update")) + "/");
}

bool CheckNeedUpdate() {
    // False covers both "no update" and a failed check; callers that must tell them apart use
    // CheckForUpdate.
    return CheckForUpdate() == UpdateCheckResult::kUpdate;
}

bool CheckNeedUpdateIn(const std::string& appFolder, const std::string& downloadFolder) {
    return CheckForUpdateIn(appFolder, downloadFolder) == UpdateCheckResult::kUpdate;
}

UpdateCheckResult CheckForUpdateIn(const std::string& appFolder, const std::string& downloadFolder) {
    const std::string downloadPath = downloadFolder + kUpdateInfoName;
    const std::string currentInfoPath = appFolder + "lumora_cur_info.ini";
    const std::string systemIniPath = appFolder + "system.ini";

    std::string installedTag;
    ReadIniVersion(systemIniPath, &installedTag);
    // Only the exact tag "localTest" selects the test package; without a system.ini the normal one
    // is used.
    const char* key = installedTag == "localTest" ? kTestPackageKey : kPackageKey;
    LogInfo("lumo - CheckNeedUpdate alyunPath=%s", key);

    if (!GetObjectToFile(downloadPath, key)) return UpdateCheckResult::kFailed;
    // The signature is checked before any version is read from the download, and a failure removes
    // both files.
    if (!FetchAndVerifySignature(appFolder, downloadPath, key)) {
        RemoveIfPresent(downloadPath);
        RemoveIfPresent(downloadPath + kSignatureSuffix);
        return UpdateCheckResult::kFailed;
    }

    std::string published;
    std::string current;
    ReadIniVersion(downloadPath, &published);
    ReadIniVersion(currentInfoPath, &current);
    LogInfo("lumo - GetObjectToFile alyunVer=%s curVer=%s", published.c_str(), current.c_str());

    // This return leaves the downloaded files in place, whereas the paths below delete them.
    if (IsNewerVersion(published, current)) return UpdateCheckResult::kUpdate;
    // A differing version that is not newer is only logged, so an older published one never leads
    // to a downgrade.
    if (published != current) {
        LogInfo("lumo - CheckNeedUpdate alyunVer=%s is not newer than curVer=%s, no update", published.c_str(),
                current.c_str());
    }
    RemoveIfPresent(downloadPath);
    RemoveIfPresent(downloadPath + kSignatureSuffix);
    return UpdateCheckResult::kNoUpdate;
}

void LaunchUpdater(const std::wstring& updaterPath, const std::wstring& text) {
    // The text follows the marker directly: "abc" is passed as "UAC_REGISTER_FLAG#abc".
    RunElevated(updaterPath, L"UAC_REGISTER_FLAG#" + text);
}

std::wstring UpdaterPath() {
    return GetAppDirectory() + L"Lumora_update";
}
