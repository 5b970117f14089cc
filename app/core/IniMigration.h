#pragma once

// One-time move of the ini stores of earlier versions into the JSON stores,
// run by the login dialog's constructor on every start (upload list first,
// then the user settings and login). Each copies only while its old file
// exists and its JSON file does not; the presence of the JSON file marks the
// move as done. GUI thread.

#include <QString>

// The per-user data folder as the login dialog finds it (created when
// missing); empty when the maker folder cannot be created.
QString LoginDataDir();

// True when the path names an existing regular file.
bool IsFileExist(const QString& path);

// MyUploadFiles.ini -> MyUploadFiles.json, record by record under each
// record's user id.
void UploadFilesIniToJson();

// UserInfo.ini -> UserInfo.json: "defaultVideoPath" and "recordQuality" of
// [conf], and the login of [login] for the platform net.ini names. The old
// password (Base64 of its UTF-8 bytes) is stored in the protected form; once
// UserInfo.json exists the old file's password is removed, so no readable
// copy stays behind. Nothing else of the old file changes.
void UserInfoIniToJson();
