#pragma once

// The ini stores of the per-user data folder and the platform settings of
// net.ini beside the program. Each store is a process-wide singleton whose
// operations are serialised by its own lock; all but NetIni keep nothing in
// memory and open their file on every operation. Section names that come from
// outside (file names, user ids, camera identifiers) pass SanitizeIniSection.

#include <QString>

#include <string>
#include <vector>

#include "app/core/UploadRecordFields.h"
#include "common/WCritSec.h"

// "MyVideoFiles.ini": duration and size per recording, in a section named
// after the recording's file name up to its first '.'.
class VideoFilesIni {
public:
    static VideoFilesIni& Instance();

    // The section of a path or name: its last '/'-separated element, cut
    // before the first '.'.
    static QString SectionOf(const QString& pathOrName);

    // Writes both values in one replacement of the file.
    void WriteVideoInfo(const QString& filePath, const QString& duration, const QString& size);
    // False when the section does not exist; a missing key reads "no find".
    bool ReadVideoInfo(const QString& name, QString* duration, QString* size);
    // The stored length of a file of fileSize bytes, only when the section
    // holds both values as decimal numbers and its size is fileSize: names
    // alike up to their first '.' share a section, and a file may be replaced
    // under its name. False otherwise: the file is to be measured anew.
    bool ReadVideoInfoOf(const QString& filePath, qint64 fileSize, int* seconds);
    // Moves both values to the new section, only when both exist. False only
    // when they could not be written there (the old section then stays).
    bool RenameVideoInfo(const QString& oldName, const QString& newName);

private:
    VideoFilesIni() = default;
    WCritSec m_lock;
};

// "MyUploadFiles.ini": the upload list of earlier versions, read once for the
// move to the JSON store.
class UploadFilesIni {
public:
    static UploadFilesIni& Instance();

    std::vector<std::string> GetSectionNames();
    // False when the section does not exist; missing keys read empty.
    bool ReadRecord(const std::string& section, UploadRecordFields* record);
    // Section and "videoUuid" are the record's videoUuid; empty values are skipped.
    void WriteRecord(const UploadRecordFields& record);
    void DeleteRecord(const std::string& section);

private:
    UploadFilesIni() = default;
    WCritSec m_lock;
};

// "net.ini" beside the program, section "XfAddress": the platform's base
// address, name and display name (ANSI). Loaded once; never written. SetInfo
// replaces the values in memory for the rest of the run. Any thread.
class NetIni {
public:
    static NetIni& Instance();

    std::string GetAddress() const;
    std::string GetName() const;
    std::string GetDisplayName() const;
    void SetInfo(const std::string& address, const std::string& name, const std::string& displayName);

private:
    NetIni();
    mutable WCritSec m_lock;
    std::string m_address;
    std::string m_name;
    std::string m_displayName;
};

// One recently used figure of the figure library.
struct RecentSegItem {
    std::wstring dxfId;
    std::wstring iconPath;
    std::wstring filePath;
};

// "RecentSeg.ini": recently used figures per user id.
class RecentSegIni {
public:
    static RecentSegIni& Instance();

    // Writes "UserId" (when not empty), "DxfNum" and each item's non-empty
    // "DxfId<i>", "IconPath<i>", "FilePath<i>". Keys of items beyond count
    // from earlier writes stay; readers go by "DxfNum".
    void Write(const QString& userId, int count, const QString* dxfIds, const QString* iconPaths,
               const QString* filePaths);

    // False when the section does not exist (outputs untouched). Otherwise
    // *items is a new array of *count items that the caller frees with
    // delete[] (null for none). A missing or bad "DxfNum" counts as 0.
    bool Read(const std::string& section, std::wstring* userId, int* count, RecentSegItem** items);

    std::vector<std::string> GetSectionNames();

private:
    RecentSegIni() = default;
    WCritSec m_lock;
};

// "CameraResolution.ini": the last chosen size per camera identifier.
class CameraResolutionIni {
public:
    static CameraResolutionIni& Instance();

    void Write(const QString& camera, int width, int height);
    // False when the section does not exist (outputs untouched); a missing or
    // non-numeric value reads as 0.
    bool Read(const QString& camera, int* width, int* height);

private:
    CameraResolutionIni() = default;
    WCritSec m_lock;
};
