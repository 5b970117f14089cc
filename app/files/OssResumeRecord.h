#pragma once

// What the transfer worker keeps of an unfinished multipart upload, so that
// a later transfer (in this process or another) continues it only with the
// file its stored parts came from: the object key and upload id, the file's
// size and modification time at the start, the part size, and the CRC-64 of
// every part the store took. One text file per object key,
// "<data folder>/upload-resume/<CRC-64 of the key, hex>.txt"; a header
// written whole (temporary file + rename), then one line appended per part.
// A line cut short by a killed process is ignored. Any thread; a key's
// record is written by one transfer at a time.

#include <cstdint>
#include <map>
#include <string>

#include "app/files/UploadFileCheck.h"

struct OssResumeRecord {
    std::string objectKey;
    std::string uploadId;
    FileIdentity file;
    int64_t partBytes = 0;
    std::map<int, uint64_t> partCrcs;  // part number -> CRC-64 of its bytes
};

// The record of objectKey; false when there is none or it is unreadable.
bool LoadOssResumeRecord(const std::string& objectKey, OssResumeRecord* record);

// Forgets the record of objectKey.
void RemoveOssResumeRecord(const std::string& objectKey);

class OssResumeRecordWriter {
public:
    OssResumeRecordWriter() = default;
    ~OssResumeRecordWriter();
    OssResumeRecordWriter(const OssResumeRecordWriter&) = delete;
    OssResumeRecordWriter& operator=(const OssResumeRecordWriter&) = delete;

    // Replaces the key's record by record (its parts included) and keeps it
    // open for Append. False when it cannot be written; the transfer goes on
    // without a record then (a later one starts over).
    bool Begin(const OssResumeRecord& record);
    // Adds one part the store took.
    void Append(int partNumber, uint64_t crc);

private:
    int m_fd = -1;
};
