/*
 * Keeps network cameras and flat settings in one JSON file. Public calls that touch the file take
 * m_lock, load the whole document and look up what they need; the writing ones change it and save
 * it whole. Secrets go through ProtectSecret on the way in and ClearSecret on the way out. The two
 * reading paths also hand the loaded document to SealLoaded, which rewrites a file that still
 * holds clear secrets. No document is kept between calls, so each call sees the file as it is
 * then.
 */
#include "app/core/RtmpInfoJson.h"

#include "app/core/DataProtect.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "common/AddressForLog.h"

using json_util::GetBool;
using json_util::GetInt;
using json_util::GetString;
using json_util::Text;

namespace {

// Takes both forms a file may hold: a text that is not marked as protected passes through as it
// is, a protected one is opened. When opening fails the result is empty, so the protected text is
// never used as if it were the secret. The parameter what goes to the log in place of the value.
std::string ClearSecret(const std::string& stored, const char* what) {
    if (!IsProtectedSecret(stored)) return stored;  // written by an earlier version
    std::string clear;
    if (UnprotectSecret(stored, &clear)) return clear;
    LogWarn("lumo - %s() %s does not unprotect", LOG_FN, what);
    return std::string();
}

// A camera address with user information or a secret query value.
bool CarriesCredentials(const std::string& url) { return AddressForLog(url) != url; }

// An address that AddressForLog would leave unchanged stays readable in the file; one it would
// alter is sealed whole. ClearSecret accepts both forms, so no flag beside the address is needed.
std::string StoredUrl(const std::string& url) {
    return CarriesCredentials(url) ? ProtectSecret(url) : url;
}

// A clear secret at member name of object is replaced by its protected form;
// true when one was. Values that cannot be protected stay as they are.
bool SealMember(rapidjson::Value& object, const char* name, bool (*isSecret)(const std::string&),
                json_util::Allocator& alloc) {
    std::string value;
    // The IsProtectedSecret test makes a repeated pass harmless: a value sealed twice would come
    // back from ClearSecret still protected, as that opens one layer only.
    if (!GetString(object, name, &value) || value.empty() || IsProtectedSecret(value) || !isSecret(value)) return false;
    const std::string sealed = ProtectSecret(value);
    // An empty result means the sealing failed; leaving here keeps the clear value, which would
    // otherwise be overwritten and lost.
    if (sealed.empty()) return false;
    object[name] = Text(sealed, alloc);
    return true;
}

// Predicate for members that are secret whatever they contain: passwords and flat settings.
bool Always(const std::string&) { return true; }

// Every clear secret of an older file protected in doc; true when any was.
bool SealOlderSecrets(rapidjson::Document* doc) {
    auto& alloc = doc->GetAllocator();
    bool changed = false;
    auto cameras = doc->FindMember("IPCamera");
    if (cameras != doc->MemberEnd() && cameras->value.IsArray()) {
        for (auto& camera : cameras->value.GetArray()) {
            if (!camera.IsObject()) continue;
            // The |= evaluates its right side even when changed is already true. A
            // short-circuiting || would skip the address once the password had been sealed.
            changed |= SealMember(camera, "password", Always, alloc);
            changed |= SealMember(camera, "url", CarriesCredentials, alloc);
        }
    }
    // Flat settings are the texts at the top level; the camera array fails the IsString test and
    // is left out. SealMember replaces values in place and adds or removes no member, so the
    // iteration stays valid.
    for (auto& member : doc->GetObject()) {
        if (!member.value.IsString()) continue;
        const std::string name(member.name.GetString(), member.name.GetStringLength());
        changed |= SealMember(*doc, name.c_str(), Always, alloc);
    }
    return changed;
}

}  // namespace

void RtmpInfoJson::SealLoaded(rapidjson::Document* doc) {
    // The work is done on a copy because callers go on reading doc: ReadRtmpMsg holds a pointer
    // into it, and the clear values must remain available even if the sealed ones could not be
    // opened again.
    rapidjson::Document copy;
    copy.CopyFrom(*doc, copy.GetAllocator());
    // With nothing left to seal the file is not written, so ordinary reads cost no save.
    if (!SealOlderSecrets(&copy)) return;
    // A failed save is only logged. The file then still holds clear secrets, and the next read
    // tries again.
    if (Save(copy)) LogInfo("lumo - %s() secrets of an older file stored protected", LOG_FN);
    else LogError("lumo - %s() secrets of an older file could not be stored protected", LOG_FN);
}

RtmpInfoJson& RtmpInfoJson::Instance() {
    // Built at the first call; C++ makes that initialization thread-safe.
    static RtmpInfoJson instance;
    return instance;
}

void RtmpInfoJson::WriteRtmpMsg(const IPCameraInfo& camera) {
    // Held from load to save. Otherwise two calls could load the same state, and the later save
    // would drop the earlier change.
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    // The result is not tested, so the code below relies on Load leaving an object as the root
    // even when it fails: FindMember and AddMember need one.
    Load("lumo - RtmpInfoJson::WriteRtmpMsg() readJsonFile failed!", &doc);
    auto& alloc = doc.GetAllocator();

    rapidjson::Value entry(rapidjson::kObjectType);
    entry.AddMember("uid", Text(camera.uid, alloc), alloc);
    entry.AddMember("url", Text(StoredUrl(camera.url), alloc), alloc);
    entry.AddMember("userName", Text(camera.userName, alloc), alloc);
    entry.AddMember("password", Text(ProtectSecret(camera.password), alloc), alloc);
    entry.AddMember("useVioce", rapidjson::Value(camera.useVioce), alloc);
    entry.AddMember("useTCP", rapidjson::Value(camera.useTCP), alloc);
    entry.AddMember("displayName", Text(camera.displayName, alloc), alloc);
    entry.AddMember("width", rapidjson::Value(camera.width), alloc);
    entry.AddMember("height", rapidjson::Value(camera.height), alloc);

    auto cameras = doc.FindMember("IPCamera");
    if (cameras != doc.MemberEnd() && cameras->value.IsArray()) {
        rapidjson::Value* found = nullptr;
        for (auto& element : cameras->value.GetArray()) {
            std::string uid;
            // The match is exact, case included, unlike the one in DeleteRtmpMsg: with "ab1"
            // stored, writing "AB1" appends a second entry.
            if (GetString(element, "uid", &uid) && uid == camera.uid) {
                found = &element;
                break;
            }
        }
        // RapidJSON moves values on assignment and PushBack, so entry is null afterwards and must
        // not be used again. An update keeps the camera's place in the order that ReadRtmpMsg
        // returns.
        if (found) {
            LogInfo("lumo - RtmpInfoJson::WriteRtmpMsg() update array uid=%s", camera.uid.c_str());
            *found = entry;
        } else {
            LogInfo("lumo - RtmpInfoJson::WriteRtmpMsg() add array");
            cameras->value.PushBack(entry, alloc);
        }
    } else {
        // A member of that name which is no array has to go first: AddMember does not look for
        // duplicates, and FindMember would keep finding the old one.
        if (cameras != doc.MemberEnd()) doc.RemoveMember(cameras);
        LogInfo("lumo - RtmpInfoJson::WriteRtmpMsg() create array");
        rapidjson::Value array(rapidjson::kArrayType);
        array.PushBack(entry, alloc);
        doc.AddMember("IPCamera", array, alloc);
    }
    Save(doc);
}

std::vector<IPCameraInfo> RtmpInfoJson::ReadRtmpMsg() {
    AutoSyncLock lock(&m_lock);
    std::vector<IPCameraInfo> out;
    rapidjson::Document doc;
    if (!Load("lumo - RtmpInfoJson::ReadRtmpMsg() readJsonFile failed!", &doc)) {
        LogInfo("lumo - RtmpInfoJson::ReadRtmpMsg() HasParseError");
        return out;
    }
    const rapidjson::Value* cameras = json_util::Member(doc, "IPCamera");
    if (!cameras) {
        LogInfo("lumo - RtmpInfoJson::ReadRtmpMsg() No Member IPCamera");
        return out;
    }
    if (!cameras->IsArray()) return out;
    // The pointer cameras stays valid across this call because doc itself is not changed.
    SealLoaded(&doc);
    for (const auto& element : cameras->GetArray()) {
        // The getters below look up members by name, which needs an object.
        if (!element.IsObject()) continue;
        IPCameraInfo camera;
        GetString(element, "uid", &camera.uid);
        std::string url;
        if (GetString(element, "url", &url)) camera.url = ClearSecret(url, "camera address");
        GetString(element, "userName", &camera.userName);
        std::string stored;
        if (GetString(element, "password", &stored)) camera.password = ClearSecret(stored, "password");
        GetBool(element, "useVioce", &camera.useVioce);
        GetBool(element, "useTCP", &camera.useTCP);
        GetString(element, "displayName", &camera.displayName);
        GetInt(element, "width", &camera.width);
        GetInt(element, "height", &camera.height);
        out.push_back(camera);
    }
    return out;
}

bool RtmpInfoJson::DeleteRtmpMsg(const std::string& uid) {
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    Load("lumo - RtmpInfoJson::DeleteRtmpMsg() readJsonFile failed!", &doc);
    auto cameras = doc.FindMember("IPCamera");
    if (cameras == doc.MemberEnd() || !cameras->value.IsArray()) return false;
    auto& array = cameras->value;
    for (auto it = array.Begin(); it != array.End(); ++it) {
        std::string stored;
        // The whole uid must match: an id that merely begins with a stored
        // uid (or an empty stored uid) names another camera.
        if (GetString(*it, "uid", &stored) && EqualsIgnoringAsciiCase(stored, uid)) {
            // Erase invalidates the iterator, so the loop must end here. Later elements move down
            // and keep their order; a further entry with the same uid stays.
            array.Erase(it);
            LogInfo("lumo - RtmpInfoJson::DeleteRtmpMsg() Found item to delete");
            // Passes on the result of the save: after false the entry may still be in the file.
            return Save(doc);
        }
    }
    return false;
}

void RtmpInfoJson::WriteRtmpInfo(const std::string& key, const std::string& value) {
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    if (!Load("lumo - RtmpInfoJson::WriteRtmpInfo() readJsonFile failed!", &doc)) {
        LogInfo("lumo - RtmpInfoJson::WriteRtmpInfo() HasParseError");
    }
    if (!json_util::Member(doc, key.c_str())) {
        // The value may be a streaming address with its stream key: never logged.
        LogInfo("lumo - %s() add key %s", LOG_FN, key.c_str());
    }
    const std::string sealed = ProtectSecret(value);
    // An empty value is exempt, as an empty result is no failure for it. When a non-empty value
    // cannot be sealed, the member is set to an empty text and the clear value stays out of the
    // file.
    if (!value.empty() && sealed.empty()) LogError("lumo - %s() %s cannot be protected, not stored", LOG_FN, key.c_str());
    json_util::SetMember(doc, key, Text(sealed, doc.GetAllocator()), doc.GetAllocator());
    Save(doc);
}

bool RtmpInfoJson::ReadRtmpInfo(const std::string& key, std::string* value) {
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    Load("lumo - RtmpInfoJson::ReadRtmpInfo() readJsonFile failed!", &doc);
    std::string stored;
    // On this way out *value keeps its former content.
    if (!GetString(doc, key.c_str(), &stored)) return false;
    // Seals all clear secrets found in the file, those of the cameras included, not just this key.
    // The text in stored was taken before and is not affected.
    SealLoaded(&doc);
    *value = ClearSecret(stored, key.c_str());
    return true;
}

// Takes no lock itself; the overload it calls does. The stored bytes are read as GBK, so a setting
// meant for this overload has to be written in GBK.
bool RtmpInfoJson::ReadRtmpInfo(const std::string& key, QString* value) {
    std::string text;
    if (!ReadRtmpInfo(key, &text)) return false;
    *value = AnsiToQString(text);
    return true;
}
