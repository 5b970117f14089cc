#pragma once

// The test's scratch folder and files in it, for the tests without Qt as well
// (header only): LUMORA_TEST_TMP, which ctest sets per test, else a folder
// named after the test program under the system's temporary folder.

#include <errno.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

// The scratch folder, created.
inline std::filesystem::path ScratchRoot() {
    const char* root = std::getenv("LUMORA_TEST_TMP");
    const std::filesystem::path dir = root && *root ? std::filesystem::path(root)
                                                    : std::filesystem::temp_directory_path() /
                                                          program_invocation_short_name;
    std::filesystem::create_directories(dir);
    return dir;
}

// A fresh, empty folder below the scratch folder.
inline std::filesystem::path FreshDir(const std::string& name) {
    const std::filesystem::path dir = ScratchRoot() / name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    return dir;
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file with text, its folder created.
inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace testsupport
