/*
 * Keeps upload progress entries in one JSON file. Each call takes m_lock, loads the whole file
 * into a document of its own and works on that; writing and deleting then save the document back
 * under the same lock, so two calls cannot lose each other's changes. Both WriteJson() overloads
 * meet in WriteEntry(), and ReadJson() hands the file check members to ReadCheck().
 */
#include "app/core/BrivoUploadProgressJson.h"

#include <cerrno>
#include <cstdlib>

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"

using json_util::GetInt;
using json_util::GetString;
using json_util::Text;

namespace {

// Checks the characters first, because strtoll alone would also take leading spaces, a plus sign
// and trailing text. Twenty characters are enough for the longest 64-bit value,
// -9223372036854775808; a lone "-" is refused, as no digit follows it.
bool Decimal(const std::string& text, bool allowMinus, long long* value) {
    if (text.empty() || text.size() > 20) return false;
    const size_t digits = allowMinus && text[0] == '-' ? 1 : 0;
    if (digits == text.size() || text.find_first_not_of("0123456789", digits) != std::string::npos) return false;
    // Overflow shows only in errno, which strtoll never clears itself: twenty nines pass the
    // character checks and are refused here.
    errno = 0;
    *value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0;
}

// All or nothing: the values are parsed into locals, and one missing or malformed member gives
// back the defaults with present false.
BrivoFileCheck ReadCheck(const rapidjson::Value& element) {
    BrivoFileCheck check;
    std::string size, mtime, crc;
    long long sizeValue = 0, mtimeValue = 0;
    // Only the modification time may be negative (before 1970). The CRC uses the full unsigned
    // range, up to 18446744073709551615, which Decimal() would refuse as a signed overflow, so it
    // is checked and parsed separately.
    if (!GetString(element, "file_size", &size) || !GetString(element, "file_mtime", &mtime) ||
        !GetString(element, "blocks_crc64", &crc) || !Decimal(size, false, &sizeValue) ||
        !Decimal(mtime, true, &mtimeValue) || crc.empty() || crc.size() > 20 ||
        crc.find_first_not_of("0123456789") != std::string::npos) {
        return check;
    }
    errno = 0;
    const unsigned long long crcValue = std::strtoull(crc.c_str(), nullptr, 10);
    if (errno != 0) return check;
    check.present = true;
    check.fileSize = sizeValue;
    check.fileMtimeNs = mtimeValue;
    check.blocksCrc64 = crcValue;
    return check;
}

}  // namespace

BrivoUploadProgressJson& BrivoUploadProgressJson::Instance() {
    static BrivoUploadProgressJson instance;
    return instance;
}

// The new entry replaces the old one whole, so writing without a check also drops the check
// members of an earlier entry.
void BrivoUploadProgressJson::WriteJson(const std::string& vedioUID, int partSize, int fileBlocks,
                                        int uploadBlockIndex, const std::string& saveToken,
                                        const std::string& expiration) {
    WriteEntry(vedioUID, partSize, fileBlocks, uploadBlockIndex, saveToken, expiration, nullptr);
}

void BrivoUploadProgressJson::WriteJson(const std::string& vedioUID, int partSize, int fileBlocks,
                                        int uploadBlockIndex, const std::string& saveToken,
                                        const std::string& expiration, const BrivoFileCheck& check) {
    WriteEntry(vedioUID, partSize, fileBlocks, uploadBlockIndex, saveToken, expiration, &check);
}

void BrivoUploadProgressJson::WriteEntry(const std::string& vedioUID, int partSize, int fileBlocks,
                                         int uploadBlockIndex, const std::string& saveToken,
                                         const std::string& expiration, const BrivoFileCheck* check) {
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    Load("lumo - BrivoUploadProgressJson::WriteJson() readJsonFile failed!", &doc);
    // Values built for the document must use its allocator, which owns their memory for as long as
    // the document lives.
    auto& alloc = doc.GetAllocator();

    rapidjson::Value entry(rapidjson::kObjectType);
    entry.AddMember("vedioUID", Text(vedioUID, alloc), alloc);
    entry.AddMember("partSize", rapidjson::Value(partSize), alloc);
    entry.AddMember("file_blocks", rapidjson::Value(fileBlocks), alloc);
    entry.AddMember("uploadBlockIndex", rapidjson::Value(uploadBlockIndex), alloc);
    entry.AddMember("save_token", Text(saveToken, alloc), alloc);
    entry.AddMember("expiration", Text(expiration, alloc), alloc);
    if (check) {
        entry.AddMember("file_size", Text(std::to_string(check->fileSize), alloc), alloc);
        entry.AddMember("file_mtime", Text(std::to_string(check->fileMtimeNs), alloc), alloc);
        entry.AddMember("blocks_crc64", Text(std::to_string(check->blocksCrc64), alloc), alloc);
    }

    auto progress = doc.FindMember("progress");
    if (progress != doc.MemberEnd() && progress->value.IsArray()) {
        rapidjson::Value* found = nullptr;
        // Compares ids exactly and stops at the first match; elements that have no string id are
        // passed over and kept.
        for (auto& element : progress->value.GetArray()) {
            std::string key;
            if (GetString(element, "vedioUID", &key) && key == vedioUID) {
                found = &element;
                break;
            }
        }
        // RapidJSON's assignment and PushBack move their argument and leave entry null, so just
        // one of the branches may use it.
        if (found) {
            LogInfo("lumo - BrivoUploadProgressJson::WriteJson() update array uid=%s", vedioUID.c_str());
            *found = entry;
        } else {
            LogInfo("lumo - BrivoUploadProgressJson::WriteJson() add array");
            progress->value.PushBack(entry, alloc);
        }
    } else {
        // A "progress" of another type must go first: AddMember does not look for duplicates, and
        // FindMember would go on finding the old member.
        if (progress != doc.MemberEnd()) doc.RemoveMember(progress);
        LogInfo("lumo - BrivoUploadProgressJson::WriteJson() create array");
        rapidjson::Value array(rapidjson::kArrayType);
        array.PushBack(entry, alloc);
        doc.AddMember("progress", array, alloc);
    }
    Save(doc);
}

// True does not mean that every output was set, so callers should initialise them. The check is
// different: once the entry is found, *check is overwritten, with defaults if its members are
// unusable.
bool BrivoUploadProgressJson::ReadJson(const std::string& vedioUID, int* partSize, int* fileBlocks,
                                       int* uploadBlockIndex, std::string* saveToken, std::string* expiration,
                                       BrivoFileCheck* check) {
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
        if (check) *check = ReadCheck(element);
        return true;
    }
    return false;
}

// Unlike reading and writing, which compare exactly, this ignores case: "AB" and "ab" are two
// entries to WriteEntry(), and deleting either id removes whichever comes first.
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
            // Erasing shifts the later elements and invalidates the iterator, so the loop must be
            // left at once; at most one entry goes per call.
            array.Erase(it);
            LogInfo("lumo - BrivoUploadProgressJson::DeleteIni() Found item to delete");
            return Save(doc);
        }
    }
    return false;
}
