/*
 * Keeps the notes as an array in the JSON document that the CJsonStore base loads and saves. Note
 * and Clear load the document, change the array and save it under one lock; Notes only reads.
 * Paths pass through encodeName and decodeName on their way to and from the store, while device
 * and inode are kept as decimal strings. OwnRegularFile supplies the identity both when a file is
 * noted and when IsNotedFile compares it later.
 */
#include "app/core/RecordingNotes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <string>

#include "app/core/Log.h"

using json_util::GetString;
using json_util::Text;

namespace {

constexpr const char kNotes[] = "recordings";

std::string Name(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromName(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }

bool ParseNumber(const std::string& text, uint64_t* value) {
    // stoull alone would accept signs, leading blanks and trailing text, reading "12x" as 12.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    try {
        *value = std::stoull(text);
    } catch (...) {
        // Reached when the digits exceed 64 bits.
        return false;
    }
    return true;
}

bool ReadNote(const rapidjson::Value& entry, RecordingNote* note) {
    std::string path;
    std::string copyOf;
    std::string device;
    std::string inode;
    // On failure *note may be partly filled, so callers must not use it then.
    if (!GetString(entry, "path", &path) || path.empty() || !GetString(entry, "device", &device) ||
        !GetString(entry, "inode", &inode) || !ParseNumber(device, &note->id.device) ||
        !ParseNumber(inode, &note->id.inode))
        return false;
    GetString(entry, "copyOf", &copyOf);
    note->path = FromName(path);
    note->copyOf = FromName(copyOf);
    return true;
}

// The notes array of doc, made when missing or of another type.
rapidjson::Value& NotesOf(rapidjson::Document* doc) {
    auto it = doc->FindMember(kNotes);
    if (it == doc->MemberEnd() || !it->value.IsArray()) {
        // AddMember does not look for an existing name, so a member of the wrong type has to go
        // first or FindMember would find it again.
        if (it != doc->MemberEnd()) doc->RemoveMember(it);
        doc->AddMember(rapidjson::StringRef(kNotes), rapidjson::Value(rapidjson::kArrayType), doc->GetAllocator());
        it = doc->FindMember(kNotes);
    }
    return it->value;
}

// Removes the entries for which drop holds; true when one was removed.
template <typename Pred>
bool RemoveEntries(rapidjson::Value& notes, Pred drop) {
    bool removed = false;
    for (auto it = notes.Begin(); it != notes.End();) {
        RecordingNote note;
        // Entries that cannot be read are removed as well, so the result can be true although drop
        // held for none.
        if (!ReadNote(*it, &note) || drop(note)) {
            // Erase returns the position of the following entry, so only the other branch steps
            // forward.
            it = notes.Erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

}  // namespace

bool OwnRegularFile(const QString& path, FileIdentity* id) {
    struct stat st;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    // lstat describes a link itself, so a link fails the first test even when it points to a file
    // of this user.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    id->device = static_cast<uint64_t>(st.st_dev);
    id->inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool IsNotedFile(const RecordingNote& note) {
    FileIdentity now;
    // A file noted with inode 10 and since replaced by one with inode 11 fails here, although the
    // path is the same.
    return OwnRegularFile(note.path, &now) && now.device == note.id.device && now.inode == note.id.inode;
}

RecordingNotes& RecordingNotes::Instance() {
    static RecordingNotes instance;
    return instance;
}

bool RecordingNotes::Note(const QString& path, const QString& copyOf) {
    FileIdentity id;
    if (!OwnRegularFile(path, &id)) {
        LogWarn("lumo - %s() not a file of this user: %s", LOG_FN, Name(path).c_str());
        return false;
    }
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    // The result can be ignored: after a failure doc is an empty object, in which NotesOf makes
    // the array.
    Load("lumo - RecordingNotes::Note() readJsonFile failed!", &doc);
    auto& alloc = doc.GetAllocator();
    // The reference points into doc's members, so no member may be added to doc while notes is in
    // use.
    rapidjson::Value& notes = NotesOf(&doc);
    // Removing before the append keeps one note per path; paths are compared as text, so two
    // spellings of one file count as different.
    RemoveEntries(notes, [&](const RecordingNote& n) { return n.path == path; });
    rapidjson::Value entry(rapidjson::kObjectType);
    // Text copies into the document's allocator, needed because the strings passed in are
    // temporaries.
    entry.AddMember("path", Text(Name(path), alloc), alloc);
    if (!copyOf.isEmpty()) entry.AddMember("copyOf", Text(Name(copyOf), alloc), alloc);
    entry.AddMember("device", Text(std::to_string(id.device), alloc), alloc);
    entry.AddMember("inode", Text(std::to_string(id.inode), alloc), alloc);
    notes.PushBack(entry, alloc);
    return Save(doc);
}

void RecordingNotes::Clear(const QString& path) {
    AutoSyncLock lock(&m_lock);
    rapidjson::Document doc;
    Load("lumo - RecordingNotes::Clear() readJsonFile failed!", &doc);
    const auto it = doc.FindMember(kNotes);
    if (it == doc.MemberEnd() || !it->value.IsArray()) return;
    // Saves only when an entry went, so a call without a match leaves the file alone.
    if (RemoveEntries(it->value, [&](const RecordingNote& n) { return n.path == path || n.copyOf == path; }))
        Save(doc);
}

std::vector<RecordingNote> RecordingNotes::Notes() {
    AutoSyncLock lock(&m_lock);
    std::vector<RecordingNote> out;
    rapidjson::Document doc;
    if (!Load("lumo - RecordingNotes::Notes() readJsonFile failed!", &doc)) return out;
    const rapidjson::Value* notes = json_util::Member(doc, kNotes);
    if (!notes || !notes->IsArray()) return out;
    for (const auto& entry : notes->GetArray()) {
        RecordingNote note;
        // Unreadable entries are skipped but stay in the file until Note or Clear next removes
        // entries.
        if (ReadNote(entry, &note)) out.push_back(note);
    }
    return out;
}
