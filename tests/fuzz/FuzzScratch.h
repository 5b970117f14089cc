// A scratch file of the fuzz runner in the test's scratch folder, unique to
// the process.
#pragma once

#include <unistd.h>

#include <string>

#include "tests/support/Scratch.h"

inline std::string FuzzScratchFile(const char* name, const char* extension) {
    return testsupport::ScratchRoot().string() + "/" + name + "-" + std::to_string(getpid()) + extension;
}
