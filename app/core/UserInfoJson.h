#pragma once

// "UserInfo.json": the remembered logins per platform address, the current
// address and a few flat user settings. Texts in the file are ANSI (GBK).
//
// Passwords are never stored in the clear: a password given in the protected
// stored form (DataProtect.h) is kept as it is, any other non-empty password is
// protected before it is written. Reading hands back the stored form (older
// entries, which hold Base64 of the password, exactly as stored); the caller
// turns it back with UnprotectSecret. No log line carries a password.

#include <QString>

#include <string>
#include <vector>

#include "app/core/JsonStore.h"

// One remembered platform: address, name and display name (ANSI).
struct PlatformEntry {
    std::string address;
    std::string name;
    std::string displayName;
};

class UserInfoJson : private CJsonStore {
public:
    static UserInfoJson& Instance();

    // Adds or updates the entry of url and makes it the current address. With
    // an empty userName a known entry keeps its user name, password and
    // remember flag and takes only the non-empty names.
    void WriteLoginJson(const std::string& userName, const std::string& password, bool remember,
                        const std::string& url, const std::string& name, const std::string& displayName);

    // The entry of the current address (true when there is one) and the list
    // of every entry with a non-empty "url". Outputs of members that are
    // missing or of another type stay untouched.
    bool ReadLoginMsg(QString* userName, QString* password, bool* remember, std::string* currentUrl,
                      std::string* name, std::string* displayName, std::vector<PlatformEntry>* platforms);

    // Sets a flat member (replacing whatever it held).
    void WriteUserInfo(const QString& key, const QString& value);
    void WriteUserInfo(const QString& key, const char* value) { WriteUserInfo(key, QString::fromUtf8(value)); }
    void WriteUserInfo(const QString& key, bool value);

    // True when the member exists and holds a text (or a boolean).
    bool ReadJson(const QString& key, QString* value);
    bool ReadJson(const QString& key, bool* value);

private:
    UserInfoJson() : CJsonStore("UserInfo.json", Folder::kRuleB) {}
    // Sets key to *text, or to flag when text is null.
    void WriteFlat(const QString& key, const std::string* text, bool flag);
};
