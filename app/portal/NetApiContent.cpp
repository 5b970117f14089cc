// Requests of the recording side: upload folders, saved videos, teachers.

#include <rapidjson/document.h>

#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/portal/NetApi.h"
#include "app/portal/NetApiJson.h"
#include "platform/text/GbkCodec.h"

namespace {

constexpr char kClientVersion[] = "1.0.0";
constexpr char kPlatformTag[] = "kelvo";
constexpr char kSecondPlatformTag[] = "brivo";
constexpr char kSuccessCode[] = "10000";

std::string Url(const char* path) {
    return NetIni::Instance().GetAddress() + "ws/xfLumora/" + path;
}

}  // namespace

// ---- directories ----

void NetApi::FetchDirectory(std::string userId, std::string pathId, std::string subDirLevel, std::string params,
                            DirectoryCallback callback) {
    LogInfo("lumo > NetApi::FetchDirectory() start FetchDirectory");
    std::shared_ptr<NetApi> self = shared_from_this();
    net::HttpFields fields;
    fields.emplace_back("userId", userId);
    fields.emplace_back("params", params);
    fields.emplace_back("salt", GetTimeStamp());
    fields.emplace_back("key", MakeSign(fields));
    fields.emplace_back("pathId", pathId);
    fields.emplace_back("subDirLevel", subDirLevel);
    fields.emplace_back("version", kClientVersion);
    fields.emplace_back("appName", kPlatformTag);
    LogInfo("lumo - NetApi::GetDir() szparams=%s", NetApiQueryText(fields).c_str());
    Send(Url("getDir"), std::move(fields), [self, this, callback = std::move(callback)](Reply response) {
        OnFetchDirectoryResponse(callback, std::move(response));
    });
    LogInfo("lumo < NetApi::FetchDirectory() end FetchDirectory");
}

void NetApi::OnFetchDirectoryResponse(const DirectoryCallback& callback, Reply response) {
    std::string code;
    std::string message;
    int haveGradeSubject = 1;
    std::vector<DirectoryInfo> dirs;
    rapidjson::Document doc;
    if (ReadReplyObject(response, "FetchDirectory", &doc, &message)) {
        // Whatever the code: the code tells the caller whether to use them.
        code = netjson::Text(doc, "code");
        message = netjson::Text(doc, "message");
        haveGradeSubject = netjson::Int(doc, "haveGradeSubject");
        const netjson::Value* infos = netjson::Object(doc, "infos");
        const netjson::Value* list = infos ? netjson::Array(*infos, "seccess") : nullptr;
        if (list) {
            for (const netjson::Value& item : list->GetArray()) {
                if (!item.IsObject()) continue;
                DirectoryInfo dir;
                dir.dirName = WideToAnsi(plat::Utf8ToWide(netjson::Text(item, "dirName")));
                dir.pathId = netjson::Text(item, "pathId");
                SplitPathId(dir.pathId, dir.parentPathId, dir.level);
                dir.yunPath = netjson::Text(item, "yunPath");
                dir.params = netjson::Text(item, "params");
                dir.canUpload = netjson::Int(item, "canUpload");
                dirs.push_back(std::move(dir));
            }
        }
    }
    callback(code, message, haveGradeSubject, dirs);
}

// ---- saved videos ----

void NetApi::FetchSaveVideo(std::string userId, std::string pathId, std::string yunPath, std::string title,
                            std::string params, std::string videoTime, CodeMessageCallback callback) {
    LogInfo("lumo > NetApi::FetchSaveVideo() start FetchSaveVideo");
    std::shared_ptr<NetApi> self = shared_from_this();
    net::HttpFields fields;
    fields.emplace_back("userId", userId);
    fields.emplace_back("params", params);
    if (!videoTime.empty()) fields.emplace_back("videoTime", videoTime);
    fields.emplace_back("salt", GetTimeStamp());
    fields.emplace_back("key", MakeSign(fields));
    fields.emplace_back("pathId", pathId);
    fields.emplace_back("yunPath", yunPath);
    fields.emplace_back("title", title);
    fields.emplace_back("version", kClientVersion);
    fields.emplace_back("appName", kPlatformTag);
    Send(Url("saveVideo"), std::move(fields), [self, this, callback = std::move(callback)](Reply response) {
        OnFetchSaveVideoResponse(callback, std::move(response));
    });
    LogInfo("lumo < NetApi::FetchSaveVideo() end FetchSaveVideo");
}

void NetApi::OnFetchSaveVideoResponse(const CodeMessageCallback& callback, Reply response) {
    std::string code;
    std::string message;
    rapidjson::Document doc;
    if (ReadReplyObject(response, "FetchSaveVideo", &doc, &message)) {
        code = netjson::Text(doc, "code");
        message = netjson::Text(doc, "message");
    }
    callback(code, message);
}

// ---- teachers ----

void NetApi::getTeacherMsg(std::string userId, TeacherCallback callback) {
    LogInfo("lumo > NetApi::getTeacherMsg() start getTeacherMsg");
    std::shared_ptr<NetApi> self = shared_from_this();
    net::HttpFields fields;
    fields.emplace_back("userId", userId);
    fields.emplace_back("version", kClientVersion);
    fields.emplace_back("appName", kSecondPlatformTag);
    LogInfo("lumo - NetApi::getTeacherMsg() szparams=%s", NetApiQueryText(fields).c_str());
    Send(Url("getTeacherMsg"), std::move(fields), [self, this, callback = std::move(callback)](Reply response) {
        OnGetTeacherMsgResponse(callback, std::move(response));
    });
    LogInfo("lumo < NetApi::getTeacherMsg() end getTeacherMsg");
}

void NetApi::OnGetTeacherMsgResponse(const TeacherCallback& callback, Reply response) {
    std::string code = "00";
    std::string message;
    std::vector<TeacherInfo> teachers;
    rapidjson::Document doc;
    auto gbk = [](const netjson::Value& item, const char* name) {
        return UnicodeToAnsi(plat::Utf8ToWide(netjson::Text(item, name)));
    };
    if (ReadReplyObject(response, "getTeacherMsg", &doc, &message)) {
        code = netjson::Text(doc, "code");
        message = netjson::Text(doc, "message");
        if (code == kSuccessCode) {
            if (const netjson::Value* list = netjson::Array(doc, "seccess")) {
                for (const netjson::Value& item : list->GetArray()) {
                    if (!item.IsObject()) continue;
                    TeacherInfo teacher;
                    teacher.grade = gbk(item, "grade");
                    teacher.subject = gbk(item, "subject");
                    teacher.name = gbk(item, "name");
                    teachers.push_back(std::move(teacher));
                }
            }
        } else {
            LogInfo("lumo - NetApi::getTeacherMsg() message=%s", message.c_str());
        }
    }
    callback(code, message, teachers);
}
