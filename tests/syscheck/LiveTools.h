#pragma once

// Running the system's own tools for the live checks and reading their output.

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/syscheck/SysSource.h"

namespace livetools {

// What the command writes to its standard output (its errors dropped).
inline std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The rest of the first line that starts with key, trimmed.
inline std::string After(const std::string& text, const std::string& key) {
    for (const std::string& line : Lines(text))
        if (line.compare(0, key.size(), key) == 0) return syscheck::Trim(line.substr(key.size()));
    return std::string();
}

}  // namespace livetools
