// User-settings and watermark-scheme requests, and the picture upload.

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <map>

#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/portal/MyWinHttp.h"
#include "app/portal/NetApi.h"
#include "app/portal/NetApiJson.h"
#include "app/portal/NetApiReply.h"
#include "common/AddressForLog.h"
#include "platform/text/GbkCodec.h"

namespace {

constexpr char kClientVersion[] = "1.0.0";
constexpr char kPlatformTag[] = "kelvo";

// Joins without a separator, so the configured address has to end in a slash.
std::string Url(const char* path) {
    return NetIni::Instance().GetAddress() + "ws/xfLumora/" + path;
}

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void WriteMember(JsonWriter& writer, const char* name, const std::string& value) {
    writer.Key(name);
    // The explicit length keeps text with embedded zero characters whole; the writer escapes
    // quotes and control characters itself.
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// Writes a JSON array in which every value is a string, numbers included. An entry with id "7" and
// markDisW 10 starts as [{"id":"7", and holds "markDisW":"10"; an empty list gives [].
// OnGetUsrSettingsResponse reads the sizes back from the same text form.
std::string SettingInfoJson(const std::vector<UsrSettingInfo>& settings) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartArray();
    for (const UsrSettingInfo& info : settings) {
        writer.StartObject();
        WriteMember(writer, "id", info.id);
        WriteMember(writer, "markPos", info.markPos);
        WriteMember(writer, "markDisW", std::to_string(info.markDisW));
        WriteMember(writer, "markDisH", std::to_string(info.markDisH));
        WriteMember(writer, "markWidth", std::to_string(info.markWidth));
        WriteMember(writer, "markHeight", std::to_string(info.markHeight));
        writer.EndObject();
    }
    writer.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// markType decides which members are sent: a text scheme carries text, colour and font, a picture
// scheme only its imageUrl. A picture scheme with id "4" and transparency 30 becomes
// {"id":"4","markType":"0","transparency":"30","imageUrl":"..."}. Flags and numbers travel as
// strings.
std::string MarkInfoJson(const WaterMarkInfo& scheme) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    WriteMember(writer, "id", scheme.id);
    WriteMember(writer, "markType", scheme.markType ? "1" : "0");
    WriteMember(writer, "transparency", std::to_string(scheme.transparency));
    if (scheme.markType) {
        // The scheme holds its text in the ANSI code page while JSON is written in UTF-8, so it is
        // converted by way of UTF-16. The other strings go out as they are and have to be valid
        // UTF-8 already.
        WriteMember(writer, "text", plat::WideToUtf8(NetApi::AnsiToUnicode(scheme.text)));
        WriteMember(writer, "color", scheme.color);
        WriteMember(writer, "fontType", std::to_string(scheme.fontType));
        WriteMember(writer, "fontSize", std::to_string(scheme.fontSize));
        WriteMember(writer, "isBold", scheme.isBold ? "1" : "0");
    } else {
        WriteMember(writer, "imageUrl", scheme.imageUrl);
    }
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

// ---- user settings ----

void NetApi::saveUsrSettings(std::string userId, int soundModel, int needTip, int useHighlight, int lightColor,
                             int lightTrans, std::string hotkeyStart, std::string hotkeyWhiteBoard,
                             std::string hotkeyCamera, std::vector<UsrSettingInfo> settings,
                             CodeMessageCallback callback) {
    // Every value goes out form-encoded (Call), which turns the "+" of a hot
    // key into "%2B" on the wire: "Ctrl+B" travels as Ctrl%2BB and reaches
    // the platform as Ctrl+B. Replacing it here as well would encode it twice.
    net::HttpFields fields;
    fields.emplace_back("userId", userId);
    fields.emplace_back("soundModel", std::to_string(soundModel));
    fields.emplace_back("needTip", std::to_string(needTip));
    fields.emplace_back("useHighlight", std::to_string(useHighlight));
    fields.emplace_back("lightColor", std::to_string(lightColor));
    fields.emplace_back("lightTrans", std::to_string(lightTrans));
    fields.emplace_back("hotkeyStart", hotkeyStart);
    fields.emplace_back("hotkeyWhiteBoard", hotkeyWhiteBoard);
    fields.emplace_back("hotkeyCamera", hotkeyCamera);
    // The whole list travels as one form value that holds JSON text, not as repeated fields.
    fields.emplace_back("settingInfo", SettingInfoJson(settings));
    fields.emplace_back("version", kClientVersion);
    fields.emplace_back("appName", kPlatformTag);
    Call({"saveUsrSettings"}, Url("saveUsrSettings"), std::move(fields),
         [this, callback = std::move(callback)](Reply response) {
             OnSaveUsrSettingsResponse(callback, std::move(response));
         });
}

void NetApi::OnSaveUsrSettingsResponse(const CodeMessageCallback& callback, Reply response) {
    NetApiReply reply;
    // The result is not needed: after a failure reply holds an empty code and the transport's
    // text, if there is any, and that is what the caller gets.
    ReadNetApiReply(*response, "saveUsrSettings", NetApiFailureLog::kPlain, &reply);
    callback(reply.code, reply.message);
}

void NetApi::getUsrSettings(std::string userId, UsrSettingsCallback callback) {
    net::HttpFields fields;
    fields.emplace_back("userId", userId);
    fields.emplace_back("version", kClientVersion);
    fields.emplace_back("appName", kPlatformTag);
    Call({"getUsrSettings", "getUsrSettings"}, Url("getUsrSettings"), std::move(fields),
         [this, callback = std::move(callback)](Reply response) {
             OnGetUsrSettingsResponse(callback, std::move(response));
         });
}

void NetApi::OnGetUsrSettingsResponse(const UsrSettingsCallback& callback, Reply response) {
    // These defaults reach the caller whenever the transfer fails, the body is unreadable or the
    // code is not the accepted one. The caller therefore has to look at the code before it takes
    // them for the user's stored settings.
    int soundModel = 0;
    int needTip = 0;
    int useHighlight = 1;
    int lightColor = 3;
    int lightTrans = 50;
    std::string hotkeyStart = "Ctrl+B";
    std::string hotkeyWhiteBoard = "Ctrl+E";
    std::string hotkeyCamera = "Ctrl+N";
    std::vector<UsrSettingInfo> settings;
    NetApiReply reply;
    if (ReadNetApiReply(*response, "getUsrSettings", NetApiFailureLog::kPlain, &reply)) {
        if (reply.Accepted()) {
            soundModel = netjson::Int(reply.data, "soundModel");
            needTip = netjson::Int(reply.data, "needTip");
            // Passing the variable as its own fallback keeps the default when the member is
            // missing or no int: a reply without lightTrans leaves 50. A plain Int call would give
            // 0 instead.
            useHighlight = netjson::Int(reply.data, "useHighlight", useHighlight);
            lightColor = netjson::Int(reply.data, "lightColor", lightColor);
            lightTrans = netjson::Int(reply.data, "lightTrans", lightTrans);
            // TextIfPresent leaves the default in place when the member is missing, where Text
            // would return an empty string. An empty string in the reply does replace the default.
            netjson::TextIfPresent(reply.data, "hotkeyStart", &hotkeyStart);
            netjson::TextIfPresent(reply.data, "hotkeyWhiteBoard", &hotkeyWhiteBoard);
            netjson::TextIfPresent(reply.data, "hotkeyCamera", &hotkeyCamera);
            if (const netjson::Value* list = netjson::Array(reply.data, "settingInfo")) {
                for (const netjson::Value& item : list->GetArray()) {
                    if (!item.IsObject()) continue;
                    UsrSettingInfo info;
                    // IdText takes the id as a number or as text, so 7 and "7" both give "7".
                    info.id = netjson::IdText(item, "id");
                    info.markPos = netjson::Text(item, "markPos");
                    // The sizes are expected as text, the form SettingInfoJson writes: "10" gives
                    // 10, and a missing member is read as empty text and gives 0.
                    info.markDisW = netjson::LeadingInt(netjson::Text(item, "markDisW"));
                    info.markDisH = netjson::LeadingInt(netjson::Text(item, "markDisH"));
                    info.markWidth = netjson::LeadingInt(netjson::Text(item, "markWidth"));
                    info.markHeight = netjson::LeadingInt(netjson::Text(item, "markHeight"));
                    settings.push_back(std::move(info));
                }
            }
        } else {
            LogNetApiMessage("getUsrSettings", reply.message);
        }
    }
    // Reached on every path, so each request is answered once, with the defaults or with the
    // values read.
    callback(reply.code, reply.message, soundModel, needTip, useHighlight, lightColor, lightTrans, hotkeyStart,
             hotkeyWhiteBoard, hotkeyCamera, settings);
}

// ---- watermark schemes ----

void NetApi::editWaterMark(std::string userId, int operateType, WaterMarkInfo scheme,
                           EditWaterMarkCallback callback) {
    net::HttpFields fields;
    fields.emplace_back("userId", userId);
    fields.emplace_back("operateType", std::to_string(operateType));
    // The complete scheme is sent whatever operateType is; nothing is left out for single
    // operations.
    fields.emplace_back("markInfo", MarkInfoJson(scheme));
    fields.emplace_back("version", kClientVersion);
    fields.emplace_back("appName", kPlatformTag);
    Call({"editWaterMark"}, Url("editWaterMark"), std::move(fields),
         [this, callback = std::move(callback)](Reply response) {
             OnEditWaterMarkResponse(callback, std::move(response));
         });
}

void NetApi::OnEditWaterMarkResponse(const EditWaterMarkCallback& callback, Reply response) {
    std::string markId;
    NetApiReply reply;
    if (ReadNetApiReply(*response, "editWaterMark", NetApiFailureLog::kPlain, &reply)) {
        if (reply.Accepted()) {
            // Filled only for an accepted reply, from a number or a string. An empty markId beside
            // an accepted code means that the reply named no usable id.
            markId = netjson::IdText(reply.data, "markId");
        } else {
            LogNetApiMessage("editWaterMark", reply.message);
        }
    }
    callback(reply.code, reply.message, markId);
}

void NetApi::getWaterMark(std::string userId, WaterMarkCallback callback) {
    net::HttpFields fields;
    fields.emplace_back("userId", userId);
    fields.emplace_back("version", kClientVersion);
    fields.emplace_back("appName", kPlatformTag);
    Call({"getWaterMark", "getWaterMark"}, Url("getWaterMark"), std::move(fields),
         [this, callback = std::move(callback)](Reply response) {
             OnGetWaterMarkResponse(callback, std::move(response));
         });
}

void NetApi::OnGetWaterMarkResponse(const WaterMarkCallback& callback, Reply response) {
    std::vector<WaterMarkInfo> marks;
    NetApiReply reply;
    // The integer member as decimal text; empty for any other type.
    auto integerText = [](const netjson::Value& item, const char* name) {
        // Indexes without a check of its own, and RapidJSON asserts on a missing member, so
        // callers must test with Has first.
        const netjson::Value& member = item[name];
        if (member.IsInt64()) return std::to_string(member.GetInt64());
        if (member.IsUint64()) return std::to_string(member.GetUint64());
        return std::string();
    };
    if (ReadNetApiReply(*response, "getWaterMark", NetApiFailureLog::kPlain, &reply)) {
        if (reply.Accepted()) {
            if (const netjson::Value* list = netjson::Array(reply.data, "seccess")) {
                for (const netjson::Value& item : list->GetArray()) {
                    if (!item.IsObject()) continue;
                    WaterMarkInfo mark;
                    // The id may come under either name, and "id" wins by being present:
                    // {"id":8,"markId":5} gives "8". markId is looked at only when there is no id
                    // member.
                    if (netjson::Has(item, "id")) {
                        mark.id = integerText(item, "id");
                    } else if (netjson::Has(item, "markId")) {
                        mark.id = integerText(item, "markId");
                    }
                    // Any integer other than 0 makes a text scheme. A missing member counts as 0
                    // and so gives a picture scheme, of which only imageUrl is read.
                    mark.markType = netjson::Int(item, "markType") != 0;
                    mark.transparency = netjson::Int(item, "transparency");
                    if (mark.markType) {
                        // The reverse of the conversion in MarkInfoJson, so that a text saved from
                        // this code page comes back in the same one.
                        mark.text = UnicodeToAnsi(plat::Utf8ToWide(netjson::Text(item, "text")));
                        mark.color = netjson::Text(item, "color");
                        mark.fontType = netjson::Int(item, "fontType");
                        mark.fontSize = netjson::Int(item, "fontSize");
                        mark.isBold = netjson::Int(item, "isBold") != 0;
                    } else {
                        mark.imageUrl = netjson::Text(item, "imageUrl");
                    }
                    marks.push_back(std::move(mark));
                }
            }
        } else {
            LogNetApiMessage("getWaterMark", reply.message);
        }
    }
    // Hands over "00" in place of an empty code when no reply could be read; the list is then
    // empty.
    callback(reply.ListCode(), reply.message, marks);
}

// ---- picture upload ----

bool NetApi::DoUploadFile(const std::string& localFile, const std::string& remotePath) {
    // Blocks until the transfer is over, unlike the requests above, and reports by its return
    // value instead of a callback. True requires both a successful PostWithFile and the HTTP
    // status 200.
    const std::string uploadURL = NetIni::Instance().GetAddress() + "upload/recordToolUpload.htm";
    std::string host;
    int port = 0;
    std::string path;
    std::string extra;
    bool https = false;
    CMyWinHttp http;
    if (!http.CrackUrlEx(uploadURL, host, port, path, extra, https)) {
        LogWarn("lumo - CUploadThread::DoUploadFile() CMyWinHttp::CrackUrlEx uploadURL=%s filePath=%s csFilePath=%s",
                AddressForLog(uploadURL).c_str(), remotePath.c_str(), localFile.c_str());
        return false;
    }
    const std::string object = path + extra;
    // The connection is opened before the file, so the early returns up to here have no file
    // handle to close.
    if (!http.OpenPostConn(host, port, "vexa_rec")) {
        LogWarn("lumo - CUploadThread::DoUploadFile() OpenPostConn uploadURL=%s filaName=%s csFilePath=%s",
                AddressForLog(uploadURL).c_str(), remotePath.c_str(), localFile.c_str());
        return false;
    }
    // Binary mode keeps the bytes as they are on disk. Text mode on Windows would translate line
    // ends, and the number of bytes read would no longer match the length measured below.
    FILE* file = std::fopen(localFile.c_str(), "rb");
    if (!file) {
        LogWarn("lumo - CUploadThread::DoUploadFile() fopen uploadURL=%s filaName=%s csFilePath=%s",
                AddressForLog(uploadURL).c_str(), remotePath.c_str(), localFile.c_str());
        return false;
    }
    std::fseek(file, 0, SEEK_END);
    const long end = std::ftell(file);
    // ftell reports failure as a negative number; it becomes 0 here, so PostWithFile is not handed
    // a negative length.
    const int64_t length = end < 0 ? 0 : end;
    // The position has to go back to the start, as measuring left it at the end, where a read
    // would find nothing to send.
    std::fseek(file, 0, SEEK_SET);
    const std::map<std::string, std::string> fields = {{"path", remotePath}, {"type", "total"}};
    bool ok = http.PostWithFile(object, fields, file, length, https);
    // The handle belongs to this function. There is no return between fopen's check and this line,
    // so it is closed whether or not the upload worked.
    std::fclose(file);
    const uint32_t status = http.QueryStatusCode();
    // The transfer itself can succeed while the server refuses the file: a completed post answered
    // with 500 still counts as failed.
    if (status != 200) ok = false;
    // Written for successful uploads too, at warning level; bRet and dwQueryStatus in the line
    // show how the upload ended. Both addresses pass through AddressForLog before they are logged.
    LogWarn("lumo - CUploadThread::DoUploadFile() uploadURL=%s csURI=%s filePath=%s csFilePath=%s dwFileLength=%u "
            "bHttps=%d bRet=%d dwQueryStatus=%u",
            AddressForLog(uploadURL).c_str(), AddressForLog(object).c_str(), remotePath.c_str(), localFile.c_str(),
            static_cast<unsigned>(length), https ? 1 : 0, ok ? 1 : 0, status);
    return ok;
}
