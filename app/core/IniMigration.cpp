/*
 * Carries the contents of two old ini files into the JSON stores, with one function for each file.
 * Both pass the same gates in the same order: the data folder exists, the ini file exists, the
 * JSON file does not; a gate that fails is logged and ends the function. The upload list is read
 * through UploadFilesIni, while the user settings are read with QSettings and combined with the
 * platform details NetIni holds.
 */
#include "app/core/IniMigration.h"

#include <QFileInfo>
#include <QSettings>

#include "app/core/DataFolder.h"
#include "app/core/DataProtect.h"
#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/TextCoding.h"
#include "app/core/UploadFilesJson.h"
#include "app/core/UserInfoJson.h"

namespace {

QString Q(const std::wstring& text) {
    return QString::fromStdWString(text);
}

bool FolderExists(const QString& folder) {
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

}  // namespace

QString LoginDataDir() {
    return GetDataDirRuleA();
}

bool IsFileExist(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

void UploadFilesIniToJson() {
    LogWarn("lumo - LoginDialog::UploadFilesIniToJson() start conversion");
    const QString folder = LoginDataDir();
    // An empty folder name has to stop here, because the paths built below would otherwise start
    // at the root, as in "/MyUploadFiles.ini".
    if (!FolderExists(folder)) {
        LogWarn("lumo - LoginDialog::UploadFilesIniToJson() lumoPath not exist");
        return;
    }
    if (!IsFileExist(folder + QStringLiteral("/MyUploadFiles.ini"))) {
        LogWarn("lumo - LoginDialog::UploadFilesIniToJson() iniPath not exist");
        return;
    }
    if (IsFileExist(folder + QStringLiteral("/MyUploadFiles.json"))) {
        LogWarn("lumo - LoginDialog::UploadFilesIniToJson() jsonPath exist");
        return;
    }
    UploadFilesIni& ini = UploadFilesIni::Instance();
    // The names are a copy made under the store's lock. That lock is released before the loop
    // starts, and ReadRecord takes it anew for each section.
    for (const std::string& section : ini.GetSectionNames()) {
        UploadRecordFields record;
        // A section without keys is skipped and the remaining ones are still moved.
        if (!ini.ReadRecord(section, &record)) continue;
        // Keys missing in the old file arrive here as empty texts. The user id is the one field
        // handed over in ANSI.
        UploadFilesJson::Instance().WriteJson(Q(record.videoUuid), Q(record.videoPath), Q(record.videoByteSize),
                                              Q(record.yunUrl), Q(record.uploadProgress), Q(record.uploadState),
                                              Q(record.uploadDir), Q(record.pathId), Q(record.params),
                                              WideToAnsi(record.userId));
    }
}

void UserInfoIniToJson() {
    LogWarn("lumo - LoginDialog::UserInfoIniToJson() start conversion");
    const QString folder = LoginDataDir();
    if (!FolderExists(folder)) {
        LogWarn("lumo - LoginDialog::UserInfoIniToJson() lumoPath not exist");
        return;
    }
    const QString iniPath = folder + QStringLiteral("/UserInfo.ini");
    const QString jsonPath = folder + QStringLiteral("/UserInfo.json");
    if (!IsFileExist(iniPath)) {
        LogWarn("lumo - LoginDialog::UserInfoIniToJson() iniPath not exist");
        return;
    }
    if (IsFileExist(jsonPath)) {
        LogWarn("lumo - LoginDialog::UserInfoIniToJson() jsonPath exist");
        return;
    }

    QSettings old(iniPath, QSettings::IniFormat);
    // The codec has to be set before the first value is read, or Chinese text in the file, such as
    // a folder name, would be decoded wrongly.
    old.setIniCodec("GB2312");
    const QString videoPath = old.value(QStringLiteral("conf/defaultVideoPath")).toString();
    const QString quality = old.value(QStringLiteral("conf/recordQuality")).toString();
    UserInfoJson& store = UserInfoJson::Instance();
    if (!videoPath.isEmpty()) store.WriteUserInfo(QStringLiteral("defaultVideoPath"), videoPath);
    if (!quality.isEmpty()) store.WriteUserInfo(QStringLiteral("recordQuality"), quality);

    NetIni& net = NetIni::Instance();
    // The login is stored together with the platform's address, so without one it is left out and
    // just the two settings above are moved.
    if (!net.GetAddress().empty()) {
        const QString userName = old.value(QStringLiteral("login/userName")).toString();
        const bool remember = old.value(QStringLiteral("login/login_remember"), false).toBool();
        if (!userName.isEmpty()) {
            std::string password;
            Base64Decode(old.value(QStringLiteral("login/password")).toString().toStdString(), &password);
            // The store is given the result of ProtectSecret, not the decoded password.
            std::string stored = ProtectSecret(password);
            store.WriteLoginJson(QStringToAnsi(userName), stored, remember, net.GetAddress(), net.GetName(),
                                 net.GetDisplayName());
            std::fill(password.begin(), password.end(), '\0');
        }
    }

    // The old file kept the password merely Base64-encoded. Once the move is
    // final (the JSON file exists, so it will not run again) that copy goes.
    if (IsFileExist(jsonPath) && old.contains(QStringLiteral("login/password"))) {
        old.remove(QStringLiteral("login/password"));
        // Writes the removal to disk now instead of leaving it to the destructor of the settings
        // object.
        old.sync();
    }
}
