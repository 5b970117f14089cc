// A scratch file of the fuzz runner in the test's folder (LUMORA_TEST_TMP, else
// /tmp), unique to the process.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string FuzzScratchFile(const char* name, const char* extension) {
    const char* dir = std::getenv("LUMORA_TEST_TMP");
    const std::string path = dir && *dir ? dir : "/tmp";
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return path + "/" + name + "-" + std::to_string(getpid()) + extension;
}
