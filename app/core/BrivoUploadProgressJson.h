#pragma once

// "BrivoUploadProgress.json": the resumption state of block uploads to the
// second platform, array "progress" keyed by "vedioUID". Used from the upload
// worker (read, write) and the GUI thread (delete); serialised by its lock.

#include <string>

#include "app/core/JsonStore.h"

class BrivoUploadProgressJson : private CJsonStore {
public:
    static BrivoUploadProgressJson& Instance();

    // Replaces the entry of that id or appends it.
    void WriteJson(const std::string& vedioUID, int partSize, int fileBlocks, int uploadBlockIndex,
                   const std::string& saveToken, const std::string& expiration);

    // The entry of that id (exact match): true, and each member of the
    // expected type into its output; false with the outputs untouched.
    bool ReadJson(const std::string& vedioUID, int* partSize, int* fileBlocks, int* uploadBlockIndex,
                  std::string* saveToken, std::string* expiration);

    // Removes the entry whose id equals vedioUID ignoring case; true when one
    // was removed and the file written.
    bool DeleteIni(const std::string& vedioUID);

private:
    BrivoUploadProgressJson() : CJsonStore("BrivoUploadProgress.json", Folder::kRuleA) {}
};
