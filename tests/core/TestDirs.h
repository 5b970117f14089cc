#pragma once

// Scratch folders for the core tests: everything lives below LUMORA_TEST_TMP,
// and HOME / XDG_DATA_HOME point there, so no test touches a real home.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace core_test {

namespace fs = std::filesystem;

inline fs::path TestRoot() {
    const char* root = std::getenv("LUMORA_TEST_TMP");
    fs::path dir = root && *root ? fs::path(root) : fs::temp_directory_path() / "lumora-core-test";
    fs::create_directories(dir);
    return dir;
}

// A fresh, empty folder below the test root.
inline fs::path FreshDir(const std::string& name) {
    fs::path dir = TestRoot() / name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir;
}

// Points HOME and XDG_DATA_HOME into a fresh folder; gives the data home.
inline fs::path UseFreshHome(const std::string& name) {
    const fs::path home = FreshDir(name);
    const fs::path data = home / ".local" / "share";
    fs::create_directories(data);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    return data;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace core_test
