#pragma once

// What an upload knows a local file by, so that a resumed upload only goes on
// with the file its stored parts came from: the size and modification time,
// and the CRC-64 (the object store's) of byte ranges read from the file.
// Pure functions of the file system; any thread.

#include <cstdint>
#include <string>

struct FileIdentity {
    int64_t size = -1;
    int64_t mtimeNs = 0;  // nanoseconds since 1970

    bool operator==(const FileIdentity& other) const { return size == other.size && mtimeNs == other.mtimeNs; }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// Size and modification time of the regular file at path (as handed to the
// operating system); false when it cannot be had.
bool ReadFileIdentity(const std::string& path, FileIdentity* identity);

// Continues *crc (0 to start) over the bytes [start, end) of path, read once
// in large pieces. False, with *crc untouched, when the file cannot be read
// or ends before end.
bool FileRangeCrc64(const std::string& path, int64_t start, int64_t end, uint64_t* crc);
