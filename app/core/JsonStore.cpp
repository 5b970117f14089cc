/*
 * Turns a store's file into a rapidjson document and back. An operation calls Load, edits the
 * document and, when it changed something, calls Save. Save relies on the path and the damaged
 * mark that Load left in the members, so both belong under one hold of m_lock. The text is cached
 * between operations, but each Load parses it anew.
 */
#include "app/core/JsonStore.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <QFile>
#include <QSaveFile>

#include <fstream>

#include "app/core/DataFolder.h"
#include "app/core/JsonParse.h"
#include "app/core/Log.h"

bool readJsonFile(const std::string& path, std::string* text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        LogInfo("lumo - readJsonFile() failed filePath=%s", path.c_str());
        return false;
    }
    std::string line;
    // Appends to *text, so the caller passes it empty. A last line without a line feed gains one,
    // which JSON ignores.
    while (std::getline(file, line)) {
        *text += line;
        *text += '\n';
    }
    LogInfo("lumo - readJsonFile() succeed filePath=%s", path.c_str());
    return true;
}

bool writeJsonFile(const std::string& text, const std::string& path) {
    // commit() moves the temporary file over the target only when each step before it worked,
    // since the chain below stops at the first failure.
    QSaveFile file(QString::fromStdString(path));
    // The stores are one user's: readable by their owner only.
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                    file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
                    file.commit();
    if (!ok) {
        file.cancelWriting();
        LogInfo("lumo - writeJsonFile() failed filePath=%s", path.c_str());
        return false;
    }
    LogInfo("lumo - writeJsonFile() succeed filePath=%s", path.c_str());
    return true;
}

std::string CJsonStore::FilePath() const {
    const QString folder = m_folder == Folder::kRuleB ? GetDataDirRuleB() : GetDataDirRuleA();
    if (folder.isEmpty()) return std::string();
    return (folder + QLatin1Char('/') + QLatin1String(m_fileName)).toStdString();
}

bool CJsonStore::Load(const char* readFailedLine, rapidjson::Document* doc) {
    m_path = FilePath();
    // A missing or empty file leaves the cache empty, so the next Load tries the disk again.
    if (cachedText.empty()) {
        if (m_path.empty() || !readJsonFile(m_path, &cachedText)) {
            cachedText.clear();
            LogInfo("%s", readFailedLine);
        }
    }
    doc->SetObject();
    rapidjson::Document parsed;
    const bool ok = ParseJsonBounded(cachedText, &parsed) && parsed.IsObject();
    if (ok) {
        // Document's Swap exchanges the allocators too, so the values keep the memory they live in
        // after parsed is gone.
        doc->Swap(parsed);
    }
    // Blank text is not damage, as it holds nothing to keep. Valid JSON that is not an object,
    // such as "[1]", does count as damaged.
    m_damaged = !ok && cachedText.find_first_not_of(" \t\r\n") != std::string::npos;
    return ok;
}

bool CJsonStore::Save(const rapidjson::Document& doc) {
    if (m_path.empty()) return false;
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 4);
    doc.Accept(writer);
    const std::string text(buffer.GetString(), buffer.GetSize());

    if (m_damaged) {
        // QFile::copy does not overwrite, so an earlier copy has to go first; only the latest
        // damaged file is kept.
        const QString current = QString::fromStdString(m_path);
        const QString aside = current + QStringLiteral(".damaged");
        // A copy, so the damaged file stays in place should the write fail.
        QFile::remove(aside);
        if (QFile::copy(current, aside)) {
            QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            LogWarn("lumo - %s() damaged file set aside filePath=%s", LOG_FN, aside.toStdString().c_str());
        }
    }
    // After a failed write the cache and the damaged mark stay as they were, so the next Load
    // starts from the old text.
    if (!writeJsonFile(text, m_path)) return false;
    cachedText = text;
    m_damaged = false;
    return true;
}

namespace json_util {

const Value* Member(const Value& object, const char* name) {
    // FindMember may only be called on an object; rapidjson asserts otherwise.
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

bool GetString(const Value& object, const char* name, std::string* out) {
    const Value* v = Member(object, name);
    if (!v || !v->IsString()) return false;
    out->assign(v->GetString(), v->GetStringLength());
    return true;
}

bool GetBool(const Value& object, const char* name, bool* out) {
    const Value* v = Member(object, name);
    if (!v || !v->IsBool()) return false;
    *out = v->GetBool();
    return true;
}

bool GetInt(const Value& object, const char* name, int* out) {
    const Value* v = Member(object, name);
    // IsInt also fails for numbers outside the int range and for those written with a fraction,
    // such as 1.0.
    if (!v || !v->IsInt()) return false;
    *out = v->GetInt();
    return true;
}

Value Text(const std::string& text, Allocator& allocator) {
    return Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

void SetMember(Value& object, const std::string& name, Value value, Allocator& allocator) {
    // This key merely refers to the bytes of name, enough for a lookup; a member added below gets
    // its own copy because it outlives name.
    auto it = object.FindMember(Value(name.c_str(), static_cast<rapidjson::SizeType>(name.size())));
    if (it != object.MemberEnd()) {
        // Assignment in rapidjson moves the value, so nothing is copied here.
        it->value = value;
        return;
    }
    object.AddMember(Text(name, allocator), value, allocator);
}

}  // namespace json_util
