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
#include "app/files/OssAccess.h"

namespace {

constexpr char kUpdateInfoName[] = "lumora_update_info.ini";
constexpr char kPackageKey[] = "LumoraAutoUpdatePackage/lumora_update_info.ini";
constexpr char kTestPackageKey[] = "LumoraAutoUpdatePackageTest/lumora_update_info.ini";

// The dotted numbers of a version, each without leading zeros; false when
// the text is no version.
bool ParseVersion(const std::string& text, std::vector<std::string>* parts) {
    size_t pos = (!text.empty() && (text[0] == 'v' || text[0] == 'V')) ? 1 : 0;
    if (pos >= text.size()) return false;
    while (true) {
        const size_t end = text.find('.', pos);
        std::string part = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (part.empty()) return false;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
        }
        part.erase(0, part.find_first_not_of('0'));
        parts->push_back(part);  // "" stands for 0
        if (end == std::string::npos) return true;
        pos = end + 1;
    }
}

// Numeric comparison of two digit strings without leading zeros.
int CompareNumber(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

QString LocalPath(const std::string& ansi) {
    return AnsiToQString(ansi);
}

}  // namespace

void ReadIniVersion(const std::string& path, std::string* version) {
    const QString file = LocalPath(path);
    if (!QFileInfo(file).isFile()) return;
    QSettings settings(file, QSettings::IniFormat);
    settings.setIniCodec(QTextCodec::codecForName("GB2312"));
    *version = QStringToAnsi(settings.value(QStringLiteral("conf/") + QStringLiteral("ver")).toString());
}

bool IsNewerVersion(const std::string& published, const std::string& installed) {
    std::vector<std::string> newParts;
    if (!ParseVersion(published, &newParts)) return false;
    if (installed.empty()) return true;
    std::vector<std::string> oldParts;
    if (!ParseVersion(installed, &oldParts)) return false;
    const size_t count = std::max(newParts.size(), oldParts.size());
    for (size_t i = 0; i < count; ++i) {
        const std::string a = i < newParts.size() ? newParts[i] : std::string();
        const std::string b = i < oldParts.size() ? oldParts[i] : std::string();
        const int order = CompareNumber(a, b);
        if (order != 0) return order > 0;
    }
    return false;
}

bool CheckNeedUpdate() {
    return CheckNeedUpdateIn(WideToAnsi(GetAppDirectory()), WideToAnsi(GetUserDataDir(L"update")) + "/");
}

bool CheckNeedUpdateIn(const std::string& appFolder, const std::string& downloadFolder) {
    const std::string downloadPath = downloadFolder + kUpdateInfoName;
    const std::string currentInfoPath = appFolder + "lumora_cur_info.ini";
    const std::string systemIniPath = appFolder + "system.ini";

    std::string installedTag;
    ReadIniVersion(systemIniPath, &installedTag);
    const char* key = installedTag == "localTest" ? kTestPackageKey : kPackageKey;
    LogInfo("lumo - CheckNeedUpdate alyunPath=%s", key);

    if (!GetObjectToFile(downloadPath, key)) return false;

    std::string published;
    std::string current;
    ReadIniVersion(downloadPath, &published);
    ReadIniVersion(currentInfoPath, &current);
    LogInfo("lumo - GetObjectToFile alyunVer=%s curVer=%s", published.c_str(), current.c_str());

    if (IsNewerVersion(published, current)) return true;
    if (published != current) {
        LogInfo("lumo - CheckNeedUpdate alyunVer=%s is not newer than curVer=%s, no update", published.c_str(),
                current.c_str());
    }
    const QString file = LocalPath(downloadPath);
    if (QFileInfo::exists(file)) QFile::remove(file);
    return false;
}

void LaunchUpdater(const std::wstring& updaterPath, const std::wstring& text) {
    RunElevated(updaterPath, L"UAC_REGISTER_FLAG#" + text);
}

std::wstring UpdaterPath() {
    return GetAppDirectory() + L"Lumora_update";
}
