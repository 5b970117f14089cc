/*
 * Reads and updates the settings file, in which the remembered logins and the flat settings share
 * one top-level object. The logins are an array under "login" keyed by "url", and "currentUrl"
 * names the entry that ReadLoginMsg hands back; WriteLoginJson keeps the two in step by saving
 * both at once. Each operation loads the file anew under the store's lock, and the writers save it
 * before releasing the lock. Flat settings sit beside those two members, so a flat key called
 * "login" or "currentUrl" would replace them.
 */
#include "app/core/UserInfoJson.h"

#include "app/core/DataProtect.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "common/AddressForLog.h"

using json_util::GetBool;
using json_util::GetString;
using json_util::Text;

namespace {

// The form in which a login password goes into the file.
std::string StoredPassword(const std::string& password) {
    // A password that came from ReadLoginMsg may already be in the protected form; protecting it
    // again would take two unprotect steps to undo. An empty one stays empty, so it can still be
    // recognised as no password.
    if (password.empty() || IsProtectedSecret(password)) return password;
    return ProtectSecret(password);
}

}  // namespace

UserInfoJson& UserInfoJson::Instance() {
    static UserInfoJson instance;
    return instance;
}

void UserInfoJson::WriteLoginJson(const std::string& userName, const std::string& password, bool remember,
                                  const std::string& url, const std::string& name, const std::string& displayName) {
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    Load("lumo - UserInfoJson::WriteLoginJson() readJsonFile failed!", &doc);
    auto& alloc = doc.GetAllocator();

    rapidjson::Value entry(rapidjson::kObjectType);
    entry.AddMember("userName", Text(userName, alloc), alloc);
    entry.AddMember("password", Text(StoredPassword(password), alloc), alloc);
    entry.AddMember("login_remember", rapidjson::Value(remember), alloc);
    entry.AddMember("url", Text(url, alloc), alloc);
    entry.AddMember("name", Text(name, alloc), alloc);
    entry.AddMember("displayName", Text(displayName, alloc), alloc);

    auto login = doc.FindMember("login");
    if (login != doc.MemberEnd() && login->value.IsArray()) {
        rapidjson::Value* found = nullptr;
        for (auto& element : login->value.GetArray()) {
            std::string key;
            if (GetString(element, "url", &key) && key == url) {
                found = &element;
                break;
            }
        }
        if (found) {
            LogInfo("lumo - UserInfoJson::WriteLoginJson() update array uid=%s userName=%s", AddressForLog(url).c_str(),
                    userName.c_str());
            // A user name replaces the whole entry, password and remember flag included. Without
            // one, a call with name "A" and an empty displayName changes just "name". An element
            // that is not an object cannot take members, so it is replaced as well.
            if (!userName.empty() || !found->IsObject()) {
                *found = entry;
            } else {
                if (!name.empty()) json_util::SetMember(*found, "name", Text(name, alloc), alloc);
                if (!displayName.empty()) {
                    json_util::SetMember(*found, "displayName", Text(displayName, alloc), alloc);
                }
            }
        } else {
            LogInfo("lumo - UserInfoJson::WriteLoginJson() add array");
            login->value.PushBack(entry, alloc);
        }
    } else {
        // Removed first because AddMember would otherwise leave two "login" members, and a lookup
        // could find the old one.
        if (login != doc.MemberEnd()) doc.RemoveMember(login);
        LogInfo("lumo - UserInfoJson::WriteLoginJson() create array");
        rapidjson::Value array(rapidjson::kArrayType);
        array.PushBack(entry, alloc);
        doc.AddMember("login", array, alloc);
    }
    // Runs in all three cases, so the address just written is the one ReadLoginMsg selects next.
    json_util::SetMember(doc, "currentUrl", Text(url, alloc), alloc);
    Save(doc);
}

bool UserInfoJson::ReadLoginMsg(QString* userName, QString* password, bool* remember, std::string* currentUrl,
                                std::string* name, std::string* displayName,
                                std::vector<PlatformEntry>* platforms) {
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    bool result = false;
    std::string outUser;
    bool outRemember = false;
    std::string outUrl;
    std::string outName;
    std::string outDisplay;
    // The list is appended to, not cleared: with 2 entries already in it and 3 usable ones in the
    // file it ends at 5, and the log reports 3.
    const size_t listedBefore = platforms->size();

    if (!Load("lumo - UserInfoJson::ReadLoginMsg() readJsonFile failed!", &doc)) {
        LogInfo("lumo - UserInfoJson::ReadLoginMsg() HasParseError");
    }
    std::string current;
    // Without a current address the login array is not visited, so platforms gains nothing either.
    if (!GetString(doc, "currentUrl", &current)) {
        LogInfo("lumo - UserInfoJson::ReadLoginMsg() No Member currentUrl");
    } else {
        *currentUrl = current;
        outUrl = current;
        const rapidjson::Value* login = json_util::Member(doc, "login");
        if (!login) {
            LogInfo("lumo - UserInfoJson::ReadLoginMsg() No Member login");
        } else if (login->IsArray()) {
            for (const auto& element : login->GetArray()) {
                std::string url;
                if (!GetString(element, "url", &url)) continue;
                // There is no break after a match: the remaining entries still have to be listed,
                // and if two share the address, the later one's members overwrite the earlier
                // one's.
                if (url == current) {
                    std::string text;
                    if (GetString(element, "userName", &text)) {
                        outUser = text;
                        *userName = AnsiToQString(text);
                    }
                    if (GetString(element, "password", &text)) *password = AnsiToQString(text);
                    if (GetString(element, "name", &text)) {
                        outName = text;
                        *name = text;
                    }
                    if (GetString(element, "displayName", &text)) {
                        outDisplay = text;
                        *displayName = text;
                    }
                    bool flag = false;
                    if (GetBool(element, "login_remember", &flag)) {
                        outRemember = flag;
                        *remember = flag;
                    }
                    result = true;
                }
                // An empty address can still match an empty currentUrl and make the result true,
                // but it is not offered as a platform.
                if (!url.empty()) {
                    PlatformEntry entry;
                    entry.address = url;
                    GetString(element, "name", &entry.name);
                    GetString(element, "displayName", &entry.displayName);
                    platforms->push_back(entry);
                }
            }
        }
    }
    LogInfo("lumo - %s() bRet=%d userName=%s login_remember=%d currentUrl=%s name=%s "
            "displayName=%s listSize=%d",
            LOG_FN, result ? 1 : 0, outUser.c_str(), outRemember ? 1 : 0, AddressForLog(outUrl).c_str(),
            outName.c_str(), outDisplay.c_str(), static_cast<int>(platforms->size() - listedBefore));
    return result;
}

// A null pointer, not an empty string, selects the boolean: empty text is stored as text.
void UserInfoJson::WriteFlat(const QString& key, const std::string* text, bool flag) {
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    if (!Load("lumo - UserInfoJson::WriteUserInfo() readJsonFile failed!", &doc)) {
        LogInfo("lumo - UserInfoJson::WriteUserInfo() HasParseError");
    }
    const std::string name = QStringToAnsi(key);
    auto& alloc = doc.GetAllocator();
    // This check has to precede SetMember, after which the key exists in either case; it decides
    // just whether an addition is logged.
    if (!json_util::Member(doc, name.c_str())) {
        if (text) {
            LogInfo("lumo - UserInfoJson::WriteUserInfo() add key %s:%s", name.c_str(), text->c_str());
        } else {
            LogInfo("lumo - UserInfoJson::WriteUserInfo() add key %s:%d", name.c_str(), flag ? 1 : 0);
        }
    }
    json_util::SetMember(doc, name, text ? Text(*text, alloc) : rapidjson::Value(flag), alloc);
    Save(doc);
}

void UserInfoJson::WriteUserInfo(const QString& key, const QString& value) {
    const std::string text = QStringToAnsi(value);
    WriteFlat(key, &text, false);
}

// A string literal would convert to bool and land here, were it not for the const char overload in
// the class.
void UserInfoJson::WriteUserInfo(const QString& key, bool value) {
    WriteFlat(key, nullptr, value);
}

bool UserInfoJson::ReadJson(const QString& key, QString* value) {
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    Load("lumo - UserInfoJson::ReadJson() readJsonFile failed!", &doc);
    std::string text;
    // The type must match as well: a key last written as a boolean yields false here and leaves
    // value alone.
    if (!GetString(doc, QStringToAnsi(key).c_str(), &text)) return false;
    *value = AnsiToQString(text);
    return true;
}

bool UserInfoJson::ReadJson(const QString& key, bool* value) {
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    Load("lumo - UserInfoJson::ReadJson() readJsonFile failed!", &doc);
    return GetBool(doc, QStringToAnsi(key).c_str(), value);
}
