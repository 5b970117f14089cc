#pragma once

// "RecordingNotes.json": the program's own recordings that are not finished
// yet (being recorded, or not yet in their optimised layout), and the
// optimised copies not yet moved into place. Each note names the file by its
// path and by the device and inode it had when noted, so a file that another
// user put at that name later, or a link, is never taken for it. A recording
// is noted when its file is made and its note cleared when the end of the
// recording has put the file in place; what a kill left noted is put right at
// the next start. Any thread.
//
// The paths are stored as the file system names them (UTF-8).

#include <QString>

#include <cstdint>
#include <vector>

#include "app/core/JsonStore.h"

// A file as the system tells it apart.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
};

// The file at path itself, not followed through a link: true (and *id) only
// when it is a regular file of this user.
bool OwnRegularFile(const QString& path, FileIdentity* id);

struct RecordingNote {
    QString path;
    // Empty for a recording; for an optimised copy, the recording it is a
    // copy of.
    QString copyOf;
    FileIdentity id;
};

// Whether the file at the note's path is still the noted one: a regular
// file of this user with the noted device and inode.
bool IsNotedFile(const RecordingNote& note);

class RecordingNotes : private CJsonStore {
public:
    static RecordingNotes& Instance();

    // Notes the file at path as a recording (copyOf empty) or as the
    // optimised copy of copyOf; a note of the same path is replaced. False,
    // nothing noted, when it is not a regular file of this user or the note
    // cannot be written.
    bool Note(const QString& path, const QString& copyOf = QString());
    // Drops the notes of path and of the copies of path.
    void Clear(const QString& path);
    std::vector<RecordingNote> Notes();

private:
    RecordingNotes() : CJsonStore("RecordingNotes.json", Folder::kRuleA) {}
};
