#pragma once

// File access and the common frame of the JSON stores. A store keeps the text
// of its file as last read or written (cachedText) and reads the file only
// while that text is empty; every operation runs under the store's own lock,
// file access and cache update included. Texts inside the documents are ANSI
// (GBK) bytes, copied unchanged by the parser and the writer.

#include <rapidjson/document.h>

#include <string>

#include "common/WCritSec.h"

// Reads the file (UTF-8 path) line by line into *text, each line followed by a
// line feed. False, logged, when it does not open.
bool readJsonFile(const std::string& path, std::string* text);

// Replaces the file with text atomically (a temporary file renamed over it),
// so a crash never leaves half a file. False, logged, when it cannot be written.
bool writeJsonFile(const std::string& text, const std::string& path);

class CJsonStore {
protected:
    enum class Folder { kRuleA, kRuleB };
    CJsonStore(const char* fileName, Folder folder) : m_fileName(fileName), m_folder(folder) {}
    ~CJsonStore() = default;

    // Start of every operation, with m_lock held: the store's file path (empty when
    // there is no data folder), cachedText loaded when empty (a failure logs
    // readFailedLine), then *doc = the parsed text, or an empty object when it
    // does not parse or is not an object. True when it parsed.
    bool Load(const char* readFailedLine, rapidjson::Document* doc);

    // End of a changing operation: prints doc in the pretty form and writes it; cachedText
    // takes the new text only when that worked. A damaged file that the write
    // would replace is first copied aside as "<file>.damaged".
    bool Save(const rapidjson::Document& doc);

    WCritSec m_lock;
    std::string cachedText;

private:
    std::string FilePath() const;

    const char* const m_fileName;
    const Folder m_folder;
    std::string m_path;
    bool m_damaged = false;  // cachedText did not parse
};

// Small helpers over rapidjson values; every reader checks the type first.
namespace json_util {

using Value = rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

// The member's value, or nullptr when the object has no such member.
const Value* Member(const Value& object, const char* name);
bool GetString(const Value& object, const char* name, std::string* out);
bool GetBool(const Value& object, const char* name, bool* out);
bool GetInt(const Value& object, const char* name, int* out);

Value Text(const std::string& text, Allocator& allocator);
// Replaces the member's value (whatever its type) or adds the member.
void SetMember(Value& object, const std::string& name, Value value, Allocator& allocator);

}  // namespace json_util
