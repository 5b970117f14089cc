// Account and platform requests: back URL, login, address check and the
// consent-version check.

#include <rapidjson/document.h>

#include "app/core/Log.h"
#include "app/core/IniStores.h"
#include "app/core/StringHelpers.h"
#include "app/core/TextCoding.h"
#include "app/core/UserInfo.h"
#include "app/portal/MyWinHttp.h"
#include "app/portal/NetApi.h"
#include "app/portal/NetApiJson.h"
#include "app/portal/NetApiReply.h"
#include "app/portal/NetSettings.h"
#include "platform/text/GbkCodec.h"

namespace {

constexpr char kClientVersion[] = "1.0.0";
constexpr char kPlatformTag[] = "kelvo";

// Lower-cases the letters of the digest and leaves its digits alone, so "9AF0" becomes "9af0". The
// case matters in LoginApp, where the text of one digest is hashed again: another spelling of the
// same digest would give another auth value.
std::string LowerHexMd5(const std::string& text) {
    std::string digest = Md5HexUpper(text);
    for (char& c : digest) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return digest;
}

}  // namespace

// ---- back URL ----

void NetApi::backUrlApi(std::string userId, std::string timeStamp, CodeMessageCallback callback) {
    net::HttpFields fields;
    fields.emplace_back("userId", userId);
    fields.emplace_back("timeStamp", timeStamp);
    CallLog log("backUrlApi");
    log.note = "timeStamp=" + timeStamp;
    log.logsUrl = true;
    // The lambda keeps the callback until the reply arrives and holds this as a plain pointer, so
    // the NetApi object has to outlive the request.
    Call(log, CUserInfo::Instance().GetBackUrlBase(), std::move(fields),
         [this, callback = std::move(callback)](Reply response) {
             OnBackUrlApiResponse(callback, std::move(response));
         });
}

// Has three outcomes: a transport failure calls back with an empty code and the failure text, a
// body that is no JSON object ends without a callback, and a JSON object passes on its code and
// message whatever the code is. A caller must not wait for the callback as its only sign of
// completion.
void NetApi::OnBackUrlApiResponse(const CodeMessageCallback& callback, Reply response) {
    LogInfo("lumo - NetApi::backUrlApi()response_cb response=%s", response->GetBody().c_str());
    NetApiReply reply;
    if (!ReadNetApiReply(*response, "backUrlApi", NetApiFailureLog::kNoSuccessQuiet, &reply)) {
        // ReadNetApiReply returns false both for a failed transfer and for an unreadable body;
        // IsSuccess tells the two apart.
        if (!response->IsSuccess()) callback(std::string(), reply.message);
        return;  // a web page: no callback
    }
    LogNetApiMessage("backUrlApi", reply.message);
    callback(reply.code, reply.message);
}

// ---- login ----

void NetApi::LoginApp(std::string username, std::string password, LoginCallback callback) {
    // Taken once and kept, because the same text goes into the auth digest and into the time
    // parameter. Two calls could straddle a tick and give a digest that does not match the time
    // sent.
    const std::string time = GetTimeStamp();
    const std::string passwordDigest = LowerHexMd5(password);
    // The order is account, password digest, time, with no separators. For the account "ann" and
    // the time "170" the hashed text is "ann", the lower-case digest and "170" in one run. The
    // account enters as plain text here and URL-encoded only in the query.
    const std::string auth = LowerHexMd5(username + passwordDigest + time);
    // The account is the one value that is user text: encoded so that it
    // cannot add or break query parameters. The platform decodes it back to
    // the text the auth digest covers.
    const std::string query = "?username=" + HttpUrlEncode(username) + "&password=" + passwordDigest +
                              "&time=" + time + "&auth=" + auth + "&version=" + kClientVersion +
                              "&appName=" + kPlatformTag;
    // The parts are joined without a separator, so the configured address has to end in a slash.
    // All parameters are already in the query, which is why the field list given to Call is empty.
    const std::string url = NetIni::Instance().GetAddress() + "ws/xfLumora/checkLogin" + query;
    // The address carries the password digest: it stays out of the log.
    CallLog log("LoginApp");
    log.logsEnd = false;
    Call(log, url, net::HttpFields(), [this, callback = std::move(callback)](Reply response) {
        OnLoginAppResponse(callback, std::move(response));
    });
}

// Calls back exactly once on every path. Unless the reply was accepted and holds an infos object,
// the name, ids and paths stay empty and the user type stays -1; extra is passed on empty in all
// cases.
void NetApi::OnLoginAppResponse(const LoginCallback& callback, Reply response) {
    std::string name;
    std::string userId;
    std::string icon;
    std::wstring extra;
    std::string waterMarkPath;
    // Stays -1 when userType is missing or is neither an int nor a string, so the caller can tell
    // "not given" from a type of 0.
    int userType = -1;
    NetApiReply reply;
    if (ReadNetApiReply(*response, "LoginApp", NetApiFailureLog::kNoSuccess, &reply)) {
        if (!netjson::Has(reply.data, "code")) LogInfo("lumo > NetApi::LoginApp No HasMember code");
        if (reply.Accepted()) {
            reply.message.clear();  // an accepted login passes on no message
            const netjson::Value* infos = netjson::Object(reply.data, "infos");
            if (!infos) {
                LogInfo("lumo > NetApi::LoginApp No HasMember infos");
            } else {
                userId = netjson::Text(*infos, "userId");
                name = netjson::Text(*infos, "name");
                icon = netjson::Text(*infos, "icon");
                waterMarkPath = netjson::Text(*infos, "waterMarkPath");
                if (netjson::Has(*infos, "userType")) {
                    const netjson::Value& type = (*infos)["userType"];
                    if (type.IsInt()) {
                        userType = type.GetInt();
                    } else if (type.IsString()) {
                        // The type may also come as text: "2" gives 2. Text without leading digits
                        // gives 0, not the -1 of a missing member.
                        userType = netjson::LeadingInt(std::string(type.GetString(), type.GetStringLength()));
                    }
                }
            }
        } else {
            LogNetApiMessage("LoginApp", reply.message);
        }
    }
    callback(reply.code, reply.message, name, userId, icon, extra, waterMarkPath, userType);
}

// ---- address check ----

void NetApi::checkUrl(std::string address, TwoTextCallback callback) {
    net::HttpFields fields;
    fields.emplace_back("version", kClientVersion);
    // The request goes to the address under test, not to the configured one. It has to end in a
    // slash, as the path is appended directly.
    Call({"checkUrl", "checkUrl"}, address + "ws/xfLumora/checkUrl", std::move(fields),
         [this, callback = std::move(callback)](Reply response) {
             OnCheckUrlResponse(callback, std::move(response));
         });
}

void NetApi::OnCheckUrlResponse(const TwoTextCallback& callback, Reply response) {
    std::string appName;
    std::string displayName;
    NetApiReply reply;
    // The names are read whatever the code says, as there is no test for an accepted reply; the
    // caller has to judge by the code.
    if (ReadNetApiReply(*response, "checkUrl", NetApiFailureLog::kPlain, &reply)) {
        // Only text from the JSON body is converted. The failure text of the transport skips this
        // branch and is passed on as it came, and appName below keeps the encoding of the reply.
        reply.message = plat::Utf8ToGbk(reply.message);
        appName = netjson::Text(reply.data, "appName");
        displayName = plat::Utf8ToGbk(netjson::Text(reply.data, "displayName"));
    }
    callback(reply.code, reply.message, appName, displayName);
}

// ---- consent-version check ----

namespace {

// Reads code, message and the two versions of a consent reply; members that
// are absent (or no text) leave their output as it was.
void ReadConsentReply(const rapidjson::Document& doc, std::string& code, std::string& message,
                      std::string& privacyVersions, std::string& userVersions) {
    netjson::TextIfPresent(doc, "code", &code);
    // Converted only when it was just read from doc. Converting a message left over from the
    // caller could run an already converted text through the codec a second time.
    if (netjson::TextIfPresent(doc, "message", &message)) message = plat::Utf8ToGbk(message);
    if (const netjson::Value* data = netjson::Object(doc, "data")) {
        netjson::TextIfPresent(*data, "privacyVersions", &privacyVersions);
        netjson::TextIfPresent(*data, "userVersions", &userVersions);
    }
}

}  // namespace

// The blocking form of the check. True means that a JSON object was read, not that its code
// reports success. A failure before parsing leaves all four outputs untouched, an unreadable body
// empties them, and a readable reply overwrites only those it has text for, so the result has to
// be tested first.
bool NetApi::checkProtocolWinhttp(std::string& code, std::string& message, std::string& privacyVersions,
                                  std::string& userVersions) {
    if (NetSettings::Instance().GetConsentHost().empty()) {
        LogInfo("lumo - NetApi::checkProtocolWinhttp no consent host configured, consent check skipped");
        return false;
    }
    const std::string url = NetSettings::Instance().GetConsentCheckUrl();
    std::string host;
    int port = 0;
    std::string path;
    std::string extra;
    bool https = false;
    CMyWinHttp http;
    if (!http.CrackUrlEx(url, host, port, path, extra, https)) {
        LogWarn("lumo - NetApi::checkProtocolWinhttp CMyWinHttp::CrackUrlEx");
        return false;
    }
    // The request target is put together again from the two pieces that CrackUrlEx split off, so
    // that a query in the configured address is not lost.
    const std::string object = path + extra;
    if (!http.OpenPostConn(host, port, "vexa_rec")) {
        LogWarn("lumo - NetApi::checkProtocolWinhttp OpenPostConn FALSE");
        return false;
    }
    std::string reply;
    if (!http.Post(object, std::string(), reply, https)) {
        LogWarn("lumo - NetApi::checkProtocolWinhttp http.Post FALSE");
        return false;
    }
    rapidjson::Document doc;
    if (!netjson::ParseObject(reply, &doc)) {
        LogInfo("lumo > NetApi::checkProtocol Parse Error");
        code.clear();
        message.clear();
        privacyVersions.clear();
        userVersions.clear();
        return false;
    }
    ReadConsentReply(doc, code, message, privacyVersions, userVersions);
    return true;
}

void NetApi::checkProtocol(TwoTextCallback callback) {
    // This branch only logs and does not return: the request still goes to Call, so the callback
    // gets its answer by the usual way.
    if (NetSettings::Instance().GetConsentHost().empty()) {
        // Refused by the transport, answered as any failed check.
        LogInfo("lumo - NetApi::checkProtocol no consent host configured, consent check skipped");
    }
    Call({"checkProtocol"}, NetSettings::Instance().GetConsentCheckUrl(), net::HttpFields(),
         [this, callback = std::move(callback)](Reply response) {
             OnCheckProtocolResponse(callback, std::move(response));
         });
}

void NetApi::OnCheckProtocolResponse(const TwoTextCallback& callback, Reply response) {
    std::string privacyVersions;
    std::string userVersions;
    NetApiReply reply;
    if (ReadNetApiReply(*response, "checkProtocol", NetApiFailureLog::kPlain, &reply)) {
        // As the synchronous check reads it; the message becomes code page 936.
        ReadConsentReply(reply.data, reply.code, reply.message, privacyVersions, userVersions);
    }
    callback(reply.code, reply.message, privacyVersions, userVersions);
}
