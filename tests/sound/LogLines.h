#pragma once

// Reads back what this test process wrote to its trace log (the files beside
// the executable), so log texts and levels can be checked.

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "TraceLog.h"
#include "platform/sys/SysInfo.h"

namespace soundtest {

inline std::vector<std::string> LoggedLines() {
    ForceWrite(nullptr, TRC_LEVEL_INFO, "lumo - sound test flush");
    char pid[16];
    std::snprintf(pid, sizeof pid, "%04x", plat::ProcessId());
    const std::regex name("^" + plat::ExeFileName() + R"(_\d{6}_)" + pid + R"(_\d+\.log$)");
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(plat::ExeDir())) {
        if (!std::regex_match(entry.path().filename().string(), name)) {
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
        }
    }
    return lines;
}

// Level tag ("INF", "WAR", "ERR") and text of every line holding marker.
inline std::vector<std::pair<std::string, std::string>> FindLines(const std::string& marker) {
    static const std::regex kLine(
        R"(^\d{6} \d\d:\d\d:\d\d\.\d{3} [0-9a-f]+ [0-9a-f]+ ([A-Z]{3})-(.*)$)");
    std::vector<std::pair<std::string, std::string>> found;
    for (const std::string& line : LoggedLines()) {
        std::smatch m;
        if (std::regex_match(line, m, kLine) && m[2].str().find(marker) != std::string::npos) {
            found.emplace_back(m[1], m[2]);
        }
    }
    return found;
}

}  // namespace soundtest
