/*
 * Turns a launch text into the fields of the shared CUserInfo holder and decides which server
 * addresses a launch may bring in. SetCmdInfo keeps the raw text, cuts out and parses its query
 * and hands the map to SetUserInfo, which stores the fields and may have domainPath checked
 * through NetApi. The reply ends in OnCheckUrlReply, which records the address only on success.
 * NotifyBackUrl reads the back address, user id and time stamp from the holder, so it has to run
 * after SetUserInfo.
 */
#include "app/portal/CommandLine.h"

#include <QString>
#include <QUrl>

#include <climits>
#include <memory>
#include <mutex>
#include <utility>

#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/TextCoding.h"
#include "app/core/UserInfo.h"
#include "app/core/UserInfoJson.h"
#include "app/portal/GuiPost.h"
#include "app/portal/NetApi.h"
#include "app/portal/PlatformDialog.h"
#include "common/AddressForLog.h"
#include "platform/nbase/WeakCallback.h"

namespace {

// Parameter texts this short carry no session: not parsed, not notified.
constexpr size_t kMinParamChars = 10;
// A back address this short is no address.
constexpr size_t kMinBackUrlChars = 5;

// Line breaks do not count as blanks, so the trim functions leave them in place.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Holder of the back-address notice's weak callback; one per notice, kept
// until the process ends.
class TempClass : public nbase::SupportWeakCallback {
public:
    void BackUrlRequest();
};

void TempClass::BackUrlRequest() {
    auto api = std::make_shared<NetApi>();
    const CUserInfo& user = CUserInfo::Instance();
    // The weak callback ties the reply to this object, which is why NewTempClass keeps its
    // holders: with the holder gone the reply would be dropped and neither result logged.
    api->backUrlApi(user.GetUserId(), user.GetTimeStamp(),
                    ToWeakCallback([](std::string code, std::string /*message*/) {
                        if (code == "10000")
                            LogInfo("lumo - TempClass::BackUrlRequest() succ  backUrlApi");
                        else
                            LogInfo("lumo - TempClass::BackUrlRequest() fail  backUrlApi");
                    }));
}

// The notices' holders live as long as the process.
TempClass* NewTempClass() {
    static std::mutex mutex;
    // Each object is allocated on its own, so the pointer handed out stays valid when the vector
    // grows and moves its elements.
    static std::vector<std::unique_ptr<TempClass>> holders;
    std::lock_guard<std::mutex> lock(mutex);
    holders.push_back(std::make_unique<TempClass>());
    return holders.back().get();
}

// A missing key reads the same as a key with an empty value; callers cannot tell the two apart.
std::string Value(const KeyValueMap& values, const char* key) {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

// Both stores are written together because they have different readers: CurrentPlatformAddress
// looks in UserInfo.json first, while NotifyBackUrl compares with NetIni alone.
void RecordPlatform(const std::string& address, const std::string& appName, const std::string& displayName) {
    UserInfoJson::Instance().WriteLoginJson(std::string(), std::string(), false, address, appName, displayName);
    NetIni::Instance().SetInfo(address, appName, displayName);
}

// The current address of UserInfo.json with its entry's names; empty when
// there is none.
std::string RememberedPlatform(std::string* name, std::string* displayName) {
    QString user;
    QString password;
    bool remember = false;
    std::string current;
    std::vector<PlatformEntry> platforms;
    // ReadLoginMsg fills everything in one call; the user, password, flag and platform list are
    // dropped here.
    UserInfoJson::Instance().ReadLoginMsg(&user, &password, &remember, &current, name, displayName, &platforms);
    return current;
}

// The current entry of UserInfo.json, when there is one, becomes the platform
// settings' address, as the login dialog makes it.
void ApplyRememberedPlatform() {
    std::string name;
    std::string displayName;
    const std::string current = RememberedPlatform(&name, &displayName);
    // With nothing remembered, the address already in NetIni stays in force.
    if (current.empty()) return;
    NetIni::Instance().SetInfo(current, name, displayName);
    LogInfo("lumo - SetUserInfo platform address=%s remembered", AddressForLog(current).c_str());
}

}  // namespace

std::wstring CommandLineFromArgs(int argc, char* argv[]) {
    QString line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += QLatin1Char(' ');
        line += QString::fromUtf8(argv[i]);
    }
    return line.toStdWString();
}

void SplitCommandLine(const std::string& commandLine, std::string* word, std::string* paramText) {
    // Later '#' characters belong to the parameter text: "restart#a#b" gives the word "restart"
    // and the text "a#b".
    const size_t hash = commandLine.find('#');
    if (hash == std::string::npos) {
        *word = commandLine;
        *paramText = commandLine;
        return;
    }
    *word = commandLine.substr(0, hash);
    *paramText = commandLine.substr(hash + 1);
}

int SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>* pieces) {
    if (text.empty()) return -1;
    // Handled before the loop, because an empty delimiter is found at the same place each time and
    // the loop would never end.
    if (delimiter.empty()) {
        pieces->push_back(text);
        return static_cast<int>(pieces->size());
    }
    size_t start = 0;
    // "a&&b" gives "a", an empty piece and "b"; "a&" gives just "a", since nothing follows its
    // last delimiter.
    for (size_t pos = text.find(delimiter); pos != std::string::npos; pos = text.find(delimiter, start)) {
        pieces->push_back(text.substr(start, pos - start));
        start = pos + delimiter.size();
    }
    if (start < text.size()) pieces->push_back(text.substr(start));
    return static_cast<int>(pieces->size());
}

std::string StrTrimLeft(const std::string& text) {
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) ++start;
    // For a text of blanks alone start equals the size, which substr accepts and answers with an
    // empty text.
    return text.substr(start);
}

std::string StrTrimRight(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1])) --end;
    return text.substr(0, end);
}

std::string StrTrim(const std::string& text) {
    return StrTrimRight(StrTrimLeft(text));
}

void ParseKeyValues(const std::string& text, KeyValueMap* values) {
    std::vector<std::string> pieces;
    SplitString(text, "&", &pieces);
    for (const std::string& piece : pieces) {
        // Splitting at the first '=' leaves later ones in the value: "realName=YWI=" gives "YWI=",
        // so Base64 padding survives.
        const size_t eq = piece.find('=');
        // Without '=' eq is npos, and substr then takes the whole piece as the key.
        const std::string key = StrTrim(piece.substr(0, eq));
        const std::string value = eq == std::string::npos ? std::string() : StrTrim(piece.substr(eq + 1));
        (*values)[key] = value;
    }
}

std::string CutQuery(const std::string& paramText) {
    const size_t question = paramText.find('?');
    std::string query = question == std::string::npos ? paramText : paramText.substr(question + 1);
    // The quote is looked for from the end, so the closing quote of a quoted argument goes,
    // together with whatever follows it: x?userId=7&version=2" yields userId=7&version=2.
    const size_t quote = query.rfind('"');
    if (quote != std::string::npos) query.resize(quote);
    return query;
}

int ParseUserType(const std::string& text) {
    if (text.empty()) return -1;
    size_t pos = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        pos = 1;
    }
    long long value = 0;
    // Reading stops at the first character that is no digit: "12ab" gives 12, "-5" gives -5 and
    // "abc" gives 0.
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = value * 10 + (text[pos] - '0');
        // Capped after each digit, so a text of any length cannot overflow value. The cap lies one
        // above INT_MAX to let "-2147483648" come out exactly, while "2147483648" is brought down
        // to 2147483647 further below.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<int>(value);
}

std::wstring DecodeRealName(const std::string& raw) {
    const std::string decoded = CUrlCodec::UrlDecode(raw);
    LogInfo("lumo - SetUserInfo urlDecode=%s", decoded.c_str());
    std::string replaced;
    replaced.reserve(decoded.size());
    for (char c : decoded) {
        // Line breaks carry no data in Base64, so dropping them loses nothing of the name.
        if (c == '\r' || c == '\n') continue;
        // Base64 uses '+' but has no blank, so a blank at this point is taken for a '+' that was
        // decoded as one: "5L g" becomes "5L+g".
        replaced += c == ' ' ? '+' : c;
    }
    LogInfo("lumo - SetUserInfo urlDecodeReplace=%s", replaced.c_str());
    std::string utf8;
    Base64Decode(replaced, &utf8);
    LogInfo("lumo - SetUserInfo base64DecodedName=%s", utf8.c_str());
    const std::string ansi = Utf8ToAnsi(utf8);
    LogInfo("lumo - SetUserInfo base64DecodedNameToString=%s", ansi.c_str());
    return AnsiToWide(ansi);
}

void SetCmdInfo(const std::string& paramText) {
    // The holder gets the whole text, including what CutQuery takes off; the steps below work on
    // the query alone.
    CUserInfo::Instance().SetCmdParam(paramText);
    const std::string query = CutQuery(paramText);
    LogInfo("lumo - SetCmdInfo sparam=%s", query.c_str());
    KeyValueMap values;
    ParseKeyValues(query, &values);
    SetUserInfo(values);
}

void SetUserInfo(const KeyValueMap& values) {
    // The holder outlives a single launch text. The user id, app name, path id, icon address,
    // version and user type are stored even when their key is missing, so a later text clears what
    // it does not name (the user type becomes -1). The back address, its time stamp and the real
    // name keep their earlier values unless the text brings new ones.
    CUserInfo& user = CUserInfo::Instance();

    const std::string userId = Value(values, "userId");
    user.SetUserId(userId);
    LogInfo("lumo - SetUserInfo userId=%s", userId.c_str());
    const std::string appName = Value(values, "appName");
    user.SetAppName(appName);
    LogInfo("lumo - SetUserInfo appName=%s", appName.c_str());
    const std::string pathId = Value(values, "pathId");
    user.SetPathId(pathId);
    LogInfo("lumo - SetUserInfo pathId=%s", pathId.c_str());
    const std::string iconUrl = Value(values, "iconUrl");
    user.SetIconUrl(iconUrl);
    LogInfo("lumo - SetUserInfo iconUrl=%s", AddressForLog(iconUrl).c_str());
    const std::string version = Value(values, "version");
    user.SetVersion(version);
    LogInfo("lumo - SetUserInfo version=%s", version.c_str());

    const std::string backUrl = Value(values, "backUrl");
    LogInfo("lumo - SetUserInfo backUrl=%s", AddressForLog(backUrl).c_str());

    const std::string userTypeText = Value(values, "userType");
    const int userType = ParseUserType(userTypeText);
    user.SetUserType(userType);
    LogInfo("lumo - SetUserInfo userTypeStr=%s", userTypeText.c_str());
    LogInfo("lumo - SetUserInfo userType=%d", userType);

    // A launch that logs the user in passes by the login dialog: the platform
    // remembered there is the one its requests go to.
    if (!userId.empty()) ApplyRememberedPlatform();

    std::string domainPath = Value(values, "domainPath");
    if (!domainPath.empty()) {
        if (domainPath.back() != '/') domainPath += '/';
        LogInfo("lumo - SetUserInfo domainPath=%s", AddressForLog(domainPath).c_str());
    }
    // Only the platform in use may be confirmed by a launch: an address
    // elsewhere is never asked, so no other server can become the platform.
    if (!domainPath.empty() && !MaySwitchPlatform(domainPath, CurrentPlatformAddress())) {
        LogInfo("lumo - SetUserInfo domainPath=%s refused, platform address kept",
                AddressForLog(domainPath).c_str());
    } else if (!domainPath.empty()) {
        auto api = std::make_shared<NetApi>();
        // The address is captured by value because the reply may come after this function has
        // returned.
        api->checkUrl(domainPath, [domainPath](std::string code, std::string message, std::string name,
                                               std::string displayName) {
            OnCheckUrlReply(domainPath, code, message, name, displayName);
        });
    }

    if (backUrl.size() > kMinBackUrlChars) {
        const size_t question = backUrl.find('?');
        const std::string base = StrTrim(backUrl.substr(0, question));
        user.SetBackUrlBase(base);
        LogInfo("lumo - SetUserInfo backUrlLeft=%s", AddressForLog(base).c_str());
        KeyValueMap backValues;
        ParseKeyValues(question == std::string::npos ? backUrl : backUrl.substr(question + 1), &backValues);
        const std::string timeStamp = Value(backValues, "timeStamp");
        user.SetTimeStamp(timeStamp);
        LogInfo("lumo - SetUserInfo timeStamp=%s", timeStamp.c_str());
    }

    const std::string realName = Value(values, "realName");
    LogInfo("lumo - SetUserInfo dirName=%s", realName.c_str());
    if (!realName.empty()) user.SetRealName(DecodeRealName(realName));
}

void OnCheckUrlReply(const std::string& address, const std::string& code, const std::string& message,
                     const std::string& appName, const std::string& displayName) {
    LogInfo("lumo - SetUserInfo() checkUrl url=%s code=%s message=%s appName=%s displayName=%s",
            AddressForLog(address).c_str(),
            code.c_str(), message.c_str(), appName.c_str(), displayName.c_str());
    if (code != "10000") {
        // An address the platform did not confirm never becomes the address
        // that logins and uploads go to.
        LogInfo("lumo - %s() checkUrl failed, platform address kept domainPath=%s", LOG_FN,
                AddressForLog(address).c_str());
        return;
    }
    // The texts are captured as copies, since a queued record runs after the references given to
    // this function may have ended.
    auto record = [address, appName, displayName] { RecordPlatform(address, appName, displayName); };
    // The post receives its own copy of record, so record can still be called here when the post
    // gives false.
    if (!PostToGuiThread(record)) record();
}

bool MaySwitchPlatform(const std::string& address, const std::string& currentPlatform) {
    // The address is tested by itself first, so the rules for a usable address hold even when no
    // platform is in use yet.
    if (!IsUsablePlatformAddress(QString::fromStdString(address))) return false;
    if (currentPlatform.empty()) return true;
    if (!IsPlatformHost(address, currentPlatform)) return false;
    const bool currentSecure = currentPlatform.compare(0, 6, "https:") == 0;
    return !currentSecure || address.compare(0, 6, "https:") == 0;
}

std::string CurrentPlatformAddress() {
    std::string name;
    std::string displayName;
    const std::string current = RememberedPlatform(&name, &displayName);
    return current.empty() ? NetIni::Instance().GetAddress() : current;
}

bool IsPlatformHost(const std::string& url, const std::string& platformAddress) {
    // Strict parsing makes a malformed address invalid, where QUrl's tolerant default would try to
    // repair it and a host nobody wrote could be compared.
    const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
    const QUrl platform(QString::fromStdString(platformAddress), QUrl::StrictMode);
    if (!target.isValid() || !platform.isValid()) return false;
    auto isWeb = [](const QUrl& u) { return u.scheme() == "http" || u.scheme() == "https"; };
    // Testing the target's host for being empty is enough: an empty platform host then differs
    // from it in the last comparison.
    if (!isWeb(target) || !isWeb(platform) || target.host().isEmpty()) return false;
    auto port = [](const QUrl& u) { return u.port(u.scheme() == "https" ? 443 : 80); };
    return target.host().compare(platform.host(), Qt::CaseInsensitive) == 0 && port(target) == port(platform);
}

void NotifyBackUrl(const std::string& text) {
    if (text.size() <= kMinParamChars) return;
    // The notice carries the user id: it goes only to the platform's own host.
    const std::string backUrl = CUserInfo::Instance().GetBackUrlBase();
    if (!IsPlatformHost(backUrl, NetIni::Instance().GetAddress())) {
        // An empty back address also fails the host check; it is the ordinary case of a session
        // without one and is not logged.
        if (!backUrl.empty())
            LogInfo("lumo - NotifyBackUrl backUrl=%s is not on the platform's host, no notice",
                    AddressForLog(backUrl).c_str());
        return;
    }
    NewTempClass()->BackUrlRequest();
}
