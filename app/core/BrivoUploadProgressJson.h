#pragma once

// "BrivoUploadProgress.json": the resumption state of block uploads to the
// second platform, array "progress" keyed by "vedioUID". Used from the upload
// worker (read, write) and the GUI thread (delete); serialised by its lock.

#include <cstdint>
#include <string>

#include "app/core/JsonStore.h"

// What an entry also says of the file its blocks came from ("file_size",
// "file_mtime" in nanoseconds and "blocks_crc64", the CRC-64 of blocks 0 to
// "uploadBlockIndex", each as decimal text), so that only the same file
// goes on after them.
struct BrivoFileCheck {
    bool present = false;  // all three members were found
    int64_t fileSize = -1;
    int64_t fileMtimeNs = 0;
    uint64_t blocksCrc64 = 0;
};

class BrivoUploadProgressJson : private CJsonStore {
public:
    static BrivoUploadProgressJson& Instance();

    // Replaces the entry of that id or appends it; with check, its members too.
    void WriteJson(const std::string& vedioUID, int partSize, int fileBlocks, int uploadBlockIndex,
                   const std::string& saveToken, const std::string& expiration);
    void WriteJson(const std::string& vedioUID, int partSize, int fileBlocks, int uploadBlockIndex,
                   const std::string& saveToken, const std::string& expiration, const BrivoFileCheck& check);

    // The entry of that id (exact match): true, and each member of the
    // expected type into its output; false with the outputs untouched.
    bool ReadJson(const std::string& vedioUID, int* partSize, int* fileBlocks, int* uploadBlockIndex,
                  std::string* saveToken, std::string* expiration, BrivoFileCheck* check = nullptr);

    // Removes the entry whose id equals vedioUID ignoring case; true when one
    // was removed and the file written.
    bool DeleteIni(const std::string& vedioUID);

private:
    void WriteEntry(const std::string& vedioUID, int partSize, int fileBlocks, int uploadBlockIndex,
                    const std::string& saveToken, const std::string& expiration, const BrivoFileCheck* check);

    BrivoUploadProgressJson() : CJsonStore("BrivoUploadProgress.json", Folder::kRuleA) {}
};
