#pragma once

// Scratch folders for the platform tests, below $LUMORA_TEST_TMP.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace plattest {

// A fresh, empty folder named after the test: $LUMORA_TEST_TMP/<name>.
inline std::string FreshDir(const std::string& name) {
    const char* base = std::getenv("LUMORA_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(base && *base ? base : "/tmp/lumora-plat-test") / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

}  // namespace plattest
