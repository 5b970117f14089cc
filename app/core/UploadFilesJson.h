#pragma once

// "MyUploadFiles.json": per user id (the member name) an array of upload
// records of nine texts, keyed by "videoUuid". Used from the GUI thread and
// the upload worker; every operation is serialised by the store's lock.

#include <QString>

#include <string>
#include <vector>

#include "app/core/JsonStore.h"
#include "app/core/UploadRecordFields.h"

// The removal and lookup operations of the upload store.
class DeleteJsonSection : protected CJsonStore {
public:
    // Whether the user's list holds a finished upload ("uploadProgress" is
    // "已上传") of that file (exact path comparison in ANSI).
    bool isVideoUpload(const QString& videoPath, const std::string& userId);

    // Removes the user's record whose "videoUuid" equals the id ignoring
    // case; true when one was removed and the file written.
    bool ReadJson(const QString& videoUuid, const std::string& userId);

protected:
    DeleteJsonSection() : CJsonStore("MyUploadFiles.json", Folder::kRuleA) {}
};

class UploadFilesJson : public DeleteJsonSection {
public:
    static UploadFilesJson& Instance();

    // Adds the record to the user's array or updates the record of that
    // videoUuid member by member, each only when its new value is not empty.
    // False when the file could not be written.
    bool WriteJson(const QString& videoUuid, const QString& videoPath, const QString& videoByteSize,
                   const QString& yunUrl, const QString& uploadProgress, const QString& uploadState,
                   const QString& uploadDir, const QString& pathId, const QString& params, const std::string& userId);

    // The user's records in file order, userId filled with the given id.
    std::vector<UploadRecordFields> ReadJson(const std::string& userId);
    using DeleteJsonSection::ReadJson;

private:
    UploadFilesJson() = default;
};

// The "uploadProgress" text of a finished upload, in ANSI.
const std::string& UploadedProgressText();
