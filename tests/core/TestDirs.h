#pragma once

// Scratch folders for the core tests: everything lives below LUMORA_TEST_TMP,
// and HOME / XDG_DATA_HOME point there, so no test touches a real home.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/Scratch.h"

namespace core_test {

namespace fs = std::filesystem;

using testsupport::FreshDir;
using testsupport::ReadFile;
using testsupport::WriteFile;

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

}  // namespace core_test
