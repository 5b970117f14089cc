// Requests of the recording side: upload folders, saved videos, teachers.

#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/portal/NetApi.h"
#include "app/portal/NetApiJson.h"
#include "app/portal/NetApiReply.h"
#include "platform/text/GbkCodec.h"

namespace {

constexpr char kClientVersion[] = "1.0.0";
constexpr char kPlatformTag[] = "kelvo";
constexpr char kSecondPlatformTag[] = "brivo";

// Url("getDir") gives the configured address followed by "ws/xfLumora/getDir". The address is read
// on each call and has to end in a slash.
std::string Url(const char* path) {
    return NetIni::Instance().GetAddress() + "ws/xfLumora/" + path;
}

}  // namespace

// ---- directories ----

void NetApi::FetchDirectory(std::string userId, std::string pathId, std::string subDirLevel, std::string params,
                            DirectoryCallback callback) {
    net::HttpFields fields;
    fields.emplace_back("userId", userId);
    fields.emplace_back("params", params);
    fields.emplace_back("salt", GetTimeStamp());
    // MakeSign is given the fields gathered so far, here userId, params and salt, and its result
    // is then appended as key. The order is part of the protocol: a field moved across this line
    // changes what is signed, and the salt must already be in the list.
    fields.emplace_back("key", MakeSign(fields));
    fields.emplace_back("pathId", pathId);
    fields.emplace_back("subDirLevel", subDirLevel);
    fields.emplace_back("version", kClientVersion);
    fields.emplace_back("appName", kPlatformTag);
    Call({"FetchDirectory", "GetDir"}, Url("getDir"), std::move(fields),
         [this, callback = std::move(callback)](Reply response) {
             OnFetchDirectoryResponse(callback, std::move(response));
         });
}

void NetApi::OnFetchDirectoryResponse(const DirectoryCallback& callback, Reply response) {
    // This 1 reaches the caller only when no JSON object could be read. Once one was read, the
    // member decides, and a missing or non-integer member gives 0.
    int haveGradeSubject = 1;
    std::vector<DirectoryInfo> dirs;
    NetApiReply reply;
    if (ReadNetApiReply(*response, "FetchDirectory", NetApiFailureLog::kPlain, &reply)) {
        // Whatever the code: the code tells the caller whether to use them.
        haveGradeSubject = netjson::Int(reply.data, "haveGradeSubject");
        const netjson::Value* infos = netjson::Object(reply.data, "infos");
        // The key is spelled "seccess" in the replies and must stay so, or the list is not found.
        // Here it lies inside infos; the teacher and watermark replies have it at the top level.
        const netjson::Value* list = infos ? netjson::Array(*infos, "seccess") : nullptr;
        if (list) {
            for (const netjson::Value& item : list->GetArray()) {
                if (!item.IsObject()) continue;
                // Tested before an entry is built, so at most the limit is kept and the warning
                // appears once. With a limit of 3 and five objects, the first three are taken and
                // the loop ends at the fourth. Entries that are no objects were skipped above and
                // do not use up the limit, though the logged list size counts them.
                if (dirs.size() == kMaxFoldersPerReply) {
                    LogWarn("lumo - %s() reply lists %u entries, the first %u folders taken", LOG_FN,
                            static_cast<unsigned>(list->Size()), static_cast<unsigned>(kMaxFoldersPerReply));
                    break;
                }
                DirectoryInfo dir;
                // Only the display name is converted to the ANSI code page; ids and paths keep the
                // bytes of the reply, so they can be sent back unchanged.
                dir.dirName = WideToAnsi(plat::Utf8ToWide(netjson::Text(item, "dirName")));
                dir.pathId = netjson::Text(item, "pathId");
                // Works on pathId, so it has to follow the line that fills it.
                SplitPathId(dir.pathId, dir.parentPathId, dir.level);
                dir.yunPath = netjson::Text(item, "yunPath");
                dir.params = netjson::Text(item, "params");
                dir.canUpload = netjson::Int(item, "canUpload");
                dirs.push_back(std::move(dir));
            }
        }
    }
    callback(reply.code, reply.message, haveGradeSubject, dirs);
}

// ---- saved videos ----

void NetApi::FetchSaveVideo(std::string userId, std::string pathId, std::string yunPath, std::string title,
                            std::string params, std::string videoTime, CodeMessageCallback callback) {
    net::HttpFields fields;
    fields.emplace_back("userId", userId);
    fields.emplace_back("params", params);
    // An optional field that is left out altogether when empty. It is added before MakeSign runs,
    // so the signed list has four fields with a video time and three without.
    if (!videoTime.empty()) fields.emplace_back("videoTime", videoTime);
    fields.emplace_back("salt", GetTimeStamp());
    fields.emplace_back("key", MakeSign(fields));
    fields.emplace_back("pathId", pathId);
    fields.emplace_back("yunPath", yunPath);
    fields.emplace_back("title", title);
    fields.emplace_back("version", kClientVersion);
    fields.emplace_back("appName", kPlatformTag);
    Call({"FetchSaveVideo"}, Url("saveVideo"), std::move(fields),
         [this, callback = std::move(callback)](Reply response) {
             OnFetchSaveVideoResponse(callback, std::move(response));
         });
}

void NetApi::OnFetchSaveVideoResponse(const CodeMessageCallback& callback, Reply response) {
    NetApiReply reply;
    // The result needs no test, because reply already holds what the caller gets: empty code and
    // the transport's text after a failed transfer, both empty for an unreadable body.
    ReadNetApiReply(*response, "FetchSaveVideo", NetApiFailureLog::kPlain, &reply);
    callback(reply.code, reply.message);
}

// ---- teachers ----

void NetApi::getTeacherMsg(std::string userId, TeacherCallback callback) {
    net::HttpFields fields;
    fields.emplace_back("userId", userId);
    fields.emplace_back("version", kClientVersion);
    // This request sends the second platform tag, unlike the directory and video requests, and
    // carries no salt or key.
    fields.emplace_back("appName", kSecondPlatformTag);
    Call({"getTeacherMsg", "getTeacherMsg"}, Url("getTeacherMsg"), std::move(fields),
         [this, callback = std::move(callback)](Reply response) {
             OnGetTeacherMsgResponse(callback, std::move(response));
         });
}

void NetApi::OnGetTeacherMsgResponse(const TeacherCallback& callback, Reply response) {
    std::vector<TeacherInfo> teachers;
    NetApiReply reply;
    // Goes through UTF-16 because both codecs meet there: UTF-8 from the reply, ANSI for the
    // caller. A missing member is read as empty text.
    auto gbk = [](const netjson::Value& item, const char* name) {
        return UnicodeToAnsi(plat::Utf8ToWide(netjson::Text(item, name)));
    };
    if (ReadNetApiReply(*response, "getTeacherMsg", NetApiFailureLog::kPlain, &reply)) {
        // Unlike the directory reader, this one fills the list only for an accepted code, so a
        // refused request hands over an empty list with its code and message.
        if (reply.Accepted()) {
            if (const netjson::Value* list = netjson::Array(reply.data, "seccess")) {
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
            LogNetApiMessage("getTeacherMsg", reply.message);
        }
    }
    // ListCode replaces the empty code of an unread reply by "00", so the caller can tell "no
    // reply read" from a reply that carries no code.
    callback(reply.ListCode(), reply.message, teachers);
}
