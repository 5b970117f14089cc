/*
 * Keeps the per-user lists of upload records in a JSON file and answers questions about them. No
 * document is cached: each operation takes the store's lock, loads the file into a fresh rapidjson
 * document and looks up the array under the user id; one that changed something saves the whole
 * document before the lock is released. Writing and deleting find a record by its video id, the
 * finished-upload check by path and progress text. Texts are stored as ANSI, and ReadJson hands
 * them out as wide strings.
 */
#include "app/core/UploadFilesJson.h"

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "platform/text/GbkCodec.h"

using json_util::GetString;
using json_util::Text;

namespace {

// WriteJson pairs these names with its values by position (index 5 is the id it searches for), so
// both arrays must keep one order and the loops' bound of 9 must follow their length. Static
// storage matters too: StringRef keeps just a pointer to the name.
const char* const kRecordMembers[] = {"videoPath", "videoByteSize", "uploadProgress", "uploadState", "yunUrl",
                                      "videoUuid", "uploadDir",     "pathId",         "params"};

// A member that GetString cannot deliver becomes an empty string, so callers cannot tell missing
// from empty.
std::wstring WideMember(const rapidjson::Value& element, const char* name) {
    std::string text;
    return GetString(element, name, &text) ? AnsiToWide(text) : std::wstring();
}

}  // namespace

// The GBK form is needed because isVideoUpload compares it byte for byte with the stored text; it
// is converted once, on the first call.
const std::string& UploadedProgressText() {
    static const std::string text = plat::Utf8ToGbk("已上传");
    return text;
}

UploadFilesJson& UploadFilesJson::Instance() {
    static UploadFilesJson instance;
    return instance;
}

bool UploadFilesJson::WriteJson(const QString& videoUuid, const QString& videoPath, const QString& videoByteSize,
                                const QString& yunUrl, const QString& uploadProgress, const QString& uploadState,
                                const QString& uploadDir, const QString& pathId, const QString& params,
                                const std::string& userId) {
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    Load("lumo - UploadFilesJson::WriteJson() readJsonFile failed!", &doc);
    auto& alloc = doc.GetAllocator();

    // In the order of kRecordMembers.
    const std::string values[] = {QStringToAnsi(videoPath), QStringToAnsi(videoByteSize),
                                  QStringToAnsi(uploadProgress), QStringToAnsi(uploadState),
                                  QStringToAnsi(yunUrl), QStringToAnsi(videoUuid),
                                  QStringToAnsi(uploadDir), QStringToAnsi(pathId),
                                  QStringToAnsi(params)};
    const std::string& uuid = values[5];
    rapidjson::Value entry(rapidjson::kObjectType);
    for (size_t i = 0; i < 9; ++i) {
        entry.AddMember(rapidjson::StringRef(kRecordMembers[i]), Text(values[i], alloc), alloc);
    }

    auto user = doc.FindMember(userId.c_str());
    if (user != doc.MemberEnd() && user->value.IsArray()) {
        rapidjson::Value* found = nullptr;
        for (auto& element : user->value.GetArray()) {
            std::string key;
            // The match is exact, case included, while deletion ignores ASCII case, so ids that
            // differ just in case give two records here.
            if (GetString(element, "videoUuid", &key) && key == uuid) {
                found = &element;
                break;
            }
        }
        if (found) {
            LogInfo("lumo - UploadFilesJson::WriteJson() update array uid=%s userId=%s", uuid.c_str(),
                    userId.c_str());
            // An empty value means keep what is stored: a call with uploadProgress "50" and an
            // empty yunUrl changes the progress and leaves the address alone. A member the stored
            // record lacks is not added.
            for (size_t i = 0; i < 9; ++i) {
                if (values[i].empty()) continue;
                auto member = found->FindMember(kRecordMembers[i]);
                if (member != found->MemberEnd()) member->value = Text(values[i], alloc);
            }
        } else {
            LogInfo("lumo - UploadFilesJson::WriteJson() add array");
            user->value.PushBack(entry, alloc);
        }
    } else {
        // AddMember does not look for an existing name, so a non-array value under this user has
        // to go first, or the document would hold the name twice.
        if (user != doc.MemberEnd()) doc.RemoveMember(user);
        LogInfo("lumo - UploadFilesJson::WriteJson() create array");
        rapidjson::Value array(rapidjson::kArrayType);
        // rapidjson moves values on PushBack and AddMember, leaving entry and then array null, so
        // neither can be read afterwards.
        array.PushBack(entry, alloc);
        doc.AddMember(Text(userId, alloc), array, alloc);
    }
    return Save(doc);
}

std::vector<UploadRecordFields> UploadFilesJson::ReadJson(const std::string& userId) {
    AutoSyncLock lock(&m_lock);
    std::vector<UploadRecordFields> out;
    rapidjson::Document doc;
    if (!Load("lumo - UploadFilesJson::ReadJson() readJsonFile failed!", &doc)) {
        LogInfo("lumo - UploadFilesJson::ReadJson() HasParseError");
        return out;
    }
    const rapidjson::Value* user = json_util::Member(doc, userId.c_str());
    if (!user || !user->IsArray()) return out;
    const std::wstring wideUser = AnsiToWide(userId);
    for (const auto& element : user->GetArray()) {
        UploadRecordFields record;
        record.videoPath = WideMember(element, "videoPath");
        record.uploadProgress = WideMember(element, "uploadProgress");
        // Taken from the argument, since the id is the name of the enclosing array and not a
        // member of the record.
        record.userId = wideUser;
        record.uploadState = WideMember(element, "uploadState");
        record.videoByteSize = WideMember(element, "videoByteSize");
        record.videoUuid = WideMember(element, "videoUuid");
        record.yunUrl = WideMember(element, "yunUrl");
        record.pathId = WideMember(element, "pathId");
        record.uploadDir = WideMember(element, "uploadDir");
        record.params = WideMember(element, "params");
        out.push_back(record);
    }
    return out;
}

bool DeleteJsonSection::isVideoUpload(const QString& videoPath, const std::string& userId) {
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    Load("lumo - DeleteJsonSection::isVideoUpload() readJsonFile failed!", &doc);
    const rapidjson::Value* user = json_util::Member(doc, userId.c_str());
    if (!user || !user->IsArray()) return false;
    const std::string path = QStringToAnsi(videoPath);
    for (const auto& element : user->GetArray()) {
        std::string storedPath;
        std::string progress;
        // Path and progress must match in the same record; the search goes on past an unfinished
        // record of this path, as a later one may be finished.
        if (GetString(element, "videoPath", &storedPath) && storedPath == path &&
            GetString(element, "uploadProgress", &progress) && progress == UploadedProgressText()) {
            return true;
        }
    }
    return false;
}

bool DeleteJsonSection::ReadJson(const QString& videoUuid, const std::string& userId) {
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    Load("lumo - DeleteJsonSection::ReadJson() readJsonFile failed!", &doc);
    auto user = doc.FindMember(userId.c_str());
    if (user == doc.MemberEnd() || !user->value.IsArray()) return false;
    const std::string uuid = QStringToAnsi(videoUuid);
    auto& array = user->value;
    for (auto it = array.Begin(); it != array.End(); ++it) {
        std::string stored;
        // The whole id must match, not only its beginning.
        if (GetString(*it, "videoUuid", &stored) && EqualsIgnoringAsciiCase(stored, uuid)) {
            // Erase shifts the later elements and invalidates the iterator, so the loop must end
            // here; one call removes at most one record.
            array.Erase(it);
            LogInfo("lumo - DeleteJsonSection::ReadJson() Found item to delete");
            return Save(doc);
        }
    }
    return false;
}
