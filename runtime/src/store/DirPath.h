#pragma once

#include <string>

// What to do about plain files standing where a folder of the path belongs.
enum class BlockingFiles {
    kDelete,  // delete them and try again
    kRefuse,  // keep them, log the refusal and fail (paths from settings files)
};

// Creates every missing folder of path, logging as Tql_MakeSureDirectoryPathExists
// does. True when the path is a folder afterwards. Any thread.
bool MakeSureDirectoryPathExists(const std::string& path, BlockingFiles blocking);
