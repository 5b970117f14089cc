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
#include "app/portal/NetSettings.h"
#include "common/AddressForLog.h"
#include "platform/text/GbkCodec.h"

namespace {

constexpr char kClientVersion[] = "1.0.0";
constexpr char kPlatformTag[] = "kelvo";
constexpr char kSuccessCode[] = "10000";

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
    LogInfo("lumo > NetApi::backUrlApi() start backUrlApi");
    std::shared_ptr<NetApi> self = shared_from_this();
    net::HttpFields fields;
    fields.emplace_back("userId", userId);
    fields.emplace_back("timeStamp", timeStamp);
    LogInfo("lumo - NetApi::backUrlApi() timeStamp=%s", timeStamp.c_str());
    const std::string url = CUserInfo::Instance().GetBackUrlBase();
    LogInfo("lumo < NetApi::backUrlApi() backUrl=%s", AddressForLog(url).c_str());
    Send(url, std::move(fields), [self, this, callback = std::move(callback)](Reply response) {
        OnBackUrlApiResponse(callback, std::move(response));
    });
    LogInfo("lumo < NetApi::backUrlApi() end backUrlApi");
}

void NetApi::OnBackUrlApiResponse(const CodeMessageCallback& callback, Reply response) {
    LogInfo("lumo - NetApi::backUrlApi()response_cb response=%s", response->GetBody().c_str());
    if (!response->IsSuccess()) {
        const std::string message = response->GetErrorMsg();
        LogInfo("lumo - NetApi::backUrlApi() No Success message=%s", message.c_str());
        callback(std::string(), message);
        return;
    }
    rapidjson::Document doc;
    if (!netjson::ParseObject(response->GetBody(), &doc)) return;  // a web page: no callback
    const std::string code = netjson::Text(doc, "code");
    const std::string message = netjson::Text(doc, "message");
    LogInfo("lumo - NetApi::backUrlApi() message=%s", message.c_str());
    callback(code, message);
}

// ---- login ----

void NetApi::LoginApp(std::string username, std::string password, LoginCallback callback) {
    LogInfo("lumo > NetApi::LoginApp() start LoginApp");
    std::shared_ptr<NetApi> self = shared_from_this();
    const std::string time = GetTimeStamp();
    const std::string passwordDigest = LowerHexMd5(password);
    const std::string auth = LowerHexMd5(username + passwordDigest + time);
    // The account is the one value that is user text: encoded so that it
    // cannot add or break query parameters. The platform decodes it back to
    // the text the auth digest covers.
    const std::string query = "?username=" + HttpUrlEncode(username) + "&password=" + passwordDigest +
                              "&time=" + time + "&auth=" + auth + "&version=" + kClientVersion +
                              "&appName=" + kPlatformTag;
    const std::string url = NetIni::Instance().GetAddress() + "ws/xfLumora/checkLogin" + query;
    Send(url, net::HttpFields(), [self, this, callback = std::move(callback)](Reply response) {
        OnLoginAppResponse(callback, std::move(response));
    });
}

void NetApi::OnLoginAppResponse(const LoginCallback& callback, Reply response) {
    std::string code;
    std::string message;
    std::string name;
    std::string userId;
    std::string icon;
    std::wstring extra;
    std::string waterMarkPath;
    int userType = -1;
    rapidjson::Document doc;
    if (!response->IsSuccess()) {
        message = response->GetErrorMsg();
        LogInfo("lumo - NetApi::LoginApp() No Success message=%s", message.c_str());
    } else if (!netjson::ParseObject(response->GetBody(), &doc)) {
        LogInfo("lumo > NetApi::LoginApp Parse Error");
    } else {
        if (!netjson::Has(doc, "code")) {
            LogInfo("lumo > NetApi::LoginApp No HasMember code");
        } else {
            code = netjson::Text(doc, "code");
        }
        if (code == kSuccessCode) {
            const netjson::Value* infos = netjson::Object(doc, "infos");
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
                        userType = netjson::LeadingInt(std::string(type.GetString(), type.GetStringLength()));
                    }
                }
            }
        } else {
            message = netjson::Text(doc, "message");
            LogInfo("lumo - NetApi::LoginApp() message=%s", message.c_str());
        }
    }
    callback(code, message, name, userId, icon, extra, waterMarkPath, userType);
}

// ---- address check ----

void NetApi::checkUrl(std::string address, TwoTextCallback callback) {
    LogInfo("lumo > NetApi::checkUrl() start checkUrl");
    std::shared_ptr<NetApi> self = shared_from_this();
    net::HttpFields fields;
    fields.emplace_back("version", kClientVersion);
    LogInfo("lumo - NetApi::checkUrl() szparams=%s", NetApiQueryText(fields).c_str());
    Send(address + "ws/xfLumora/checkUrl", std::move(fields),
         [self, this, callback = std::move(callback)](Reply response) {
             OnCheckUrlResponse(callback, std::move(response));
         });
    LogInfo("lumo < NetApi::checkUrl() end checkUrl");
}

void NetApi::OnCheckUrlResponse(const TwoTextCallback& callback, Reply response) {
    std::string code;
    std::string message;
    std::string appName;
    std::string displayName;
    rapidjson::Document doc;
    if (ReadReplyObject(response, "checkUrl", &doc, &message)) {
        code = netjson::Text(doc, "code");
        message = plat::Utf8ToGbk(netjson::Text(doc, "message"));
        appName = netjson::Text(doc, "appName");
        displayName = plat::Utf8ToGbk(netjson::Text(doc, "displayName"));
    }
    callback(code, message, appName, displayName);
}

// ---- consent-version check ----

namespace {

// Reads code, message and the two versions of a consent reply; members that
// are absent (or no text) leave their output as it was.
void ReadConsentReply(const rapidjson::Document& doc, std::string& code, std::string& message,
                      std::string& privacyVersions, std::string& userVersions) {
    netjson::TextIfPresent(doc, "code", &code);
    if (netjson::TextIfPresent(doc, "message", &message)) message = plat::Utf8ToGbk(message);
    if (const netjson::Value* data = netjson::Object(doc, "data")) {
        netjson::TextIfPresent(*data, "privacyVersions", &privacyVersions);
        netjson::TextIfPresent(*data, "userVersions", &userVersions);
    }
}

}  // namespace

bool NetApi::checkProtocolWinhttp(std::string& code, std::string& message, std::string& privacyVersions,
                                  std::string& userVersions) {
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
    LogInfo("lumo > NetApi::checkProtocol() start checkProtocol");
    std::shared_ptr<NetApi> self = shared_from_this();
    Send(NetSettings::Instance().GetConsentCheckUrl(), net::HttpFields(),
         [self, this, callback = std::move(callback)](Reply response) {
             OnCheckProtocolResponse(callback, std::move(response));
         });
    LogInfo("lumo < NetApi::checkProtocol() end checkProtocol");
}

void NetApi::OnCheckProtocolResponse(const TwoTextCallback& callback, Reply response) {
    std::string code;
    std::string message;
    std::string privacyVersions;
    std::string userVersions;
    rapidjson::Document doc;
    if (ReadReplyObject(response, "checkProtocol", &doc, &message)) {
        ReadConsentReply(doc, code, message, privacyVersions, userVersions);
    }
    callback(code, message, privacyVersions, userVersions);
}
