#include "app/core/BrivoUploadProgressJson.h"

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"

using json_util::GetInt;
using json_util::GetString;
using json_util::Text;

BrivoUploadProgressJson& BrivoUploadProgressJson::Instance() {
    static BrivoUploadProgressJson instance;
    return instance;
}

void BrivoUploadProgressJson::WriteJson(const std::string& vedioUID, int partSize, int fileBlocks,
                                        int uploadBlockIndex, const std::string& saveToken,
                                        const std::string& expiration) {
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    Load("lumo - BrivoUploadProgressJson::WriteJson() readJsonFile failed!", &doc);
    auto& alloc = doc.GetAllocator();

    rapidjson::Value entry(rapidjson::kObjectType);
    entry.AddMember("vedioUID", Text(vedioUID, alloc), alloc);
    entry.AddMember("partSize", rapidjson::Value(partSize), alloc);
    entry.AddMember("file_blocks", rapidjson::Value(fileBlocks), alloc);
    entry.AddMember("uploadBlockIndex", rapidjson::Value(uploadBlockIndex), alloc);
    entry.AddMember("save_token", Text(saveToken, alloc), alloc);
    entry.AddMember("expiration", Text(expiration, alloc), alloc);

    auto progress = doc.FindMember("progress");
    if (progress != doc.MemberEnd() && progress->value.IsArray()) {
        rapidjson::Value* found = nullptr;
        for (auto& element : progress->value.GetArray()) {
            std::string key;
            if (GetString(element, "vedioUID", &key) && key == vedioUID) {
                found = &element;
                break;
            }
        }
        if (found) {
            LogInfo("lumo - BrivoUploadProgressJson::WriteJson() update array uid=%s", vedioUID.c_str());
            *found = entry;
        } else {
            LogInfo("lumo - BrivoUploadProgressJson::WriteJson() add array");
            progress->value.PushBack(entry, alloc);
        }
    } else {
        if (progress != doc.MemberEnd()) doc.RemoveMember(progress);
        LogInfo("lumo - BrivoUploadProgressJson::WriteJson() create array");
        rapidjson::Value array(rapidjson::kArrayType);
        array.PushBack(entry, alloc);
        doc.AddMember("progress", array, alloc);
    }
    Save(doc);
}

bool BrivoUploadProgressJson::ReadJson(const std::string& vedioUID, int* partSize, int* fileBlocks,
                                       int* uploadBlockIndex, std::string* saveToken, std::string* expiration) {
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    if (!Load("lumo - BrivoUploadProgressJson::ReadJson() readJsonFile failed!", &doc)) {
        LogInfo("lumo - BrivoUploadProgressJson::ReadJson() HasParseError");
        return false;
    }
    const rapidjson::Value* progress = json_util::Member(doc, "progress");
    if (!progress) {
        LogInfo("lumo - BrivoUploadProgressJson::ReadJson() No Member progress");
        return false;
    }
    if (!progress->IsArray()) return false;
    for (const auto& element : progress->GetArray()) {
        std::string key;
        if (!GetString(element, "vedioUID", &key) || key != vedioUID) continue;
        GetInt(element, "partSize", partSize);
        GetInt(element, "file_blocks", fileBlocks);
        GetInt(element, "uploadBlockIndex", uploadBlockIndex);
        GetString(element, "save_token", saveToken);
        GetString(element, "expiration", expiration);
        return true;
    }
    return false;
}

bool BrivoUploadProgressJson::DeleteIni(const std::string& vedioUID) {
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    Load("lumo - BrivoUploadProgressJson::DeleteIni() readJsonFile failed!", &doc);
    auto progress = doc.FindMember("progress");
    if (progress == doc.MemberEnd() || !progress->value.IsArray()) return false;
    auto& array = progress->value;
    for (auto it = array.Begin(); it != array.End(); ++it) {
        std::string stored;
        if (GetString(*it, "vedioUID", &stored) && EqualsIgnoringAsciiCase(stored, vedioUID)) {
            array.Erase(it);
            LogInfo("lumo - BrivoUploadProgressJson::DeleteIni() Found item to delete");
            return Save(doc);
        }
    }
    return false;
}
