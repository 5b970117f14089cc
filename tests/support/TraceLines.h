#pragma once

// What a test process wrote to its trace log: the files
// "<exe>_<yymmdd>_<pid>_<n>.log" beside the executable, read back line by
// line. Header only, for test programs with or without the window support
// library.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "TraceLog.h"
#include "platform/sys/SysInfo.h"

namespace testsupport {

// The trace log files of the process (this one by default).
inline std::vector<std::filesystem::path> TraceLogFiles(uint32_t processId = plat::ProcessId()) {
    char pid[16];
    std::snprintf(pid, sizeof pid, "%04x", processId);
    const std::regex name("^" + plat::ExeFileName() + R"(_\d{6}_)" + pid + R"(_\d+\.log$)");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(plat::ExeDir())) {
        if (std::regex_match(entry.path().filename().string(), name)) files.push_back(entry.path());
    }
    return files;
}

// Every line this process logged so far, without its "\r": flushLine is
// logged first, so that the writer has caught up.
inline std::vector<std::string> TraceLines(const char* flushLine) {
    ForceWrite(nullptr, TRC_LEVEL_INFO, flushLine);
    std::vector<std::string> lines;
    for (const std::filesystem::path& file : TraceLogFiles()) {
        std::ifstream in(file, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    return lines;
}

// Level tag ("INF", "WAR", "ERR") and text of every line of TraceLines that
// holds marker.
inline std::vector<std::pair<std::string, std::string>> FindTraceLines(const std::string& marker,
                                                                       const char* flushLine) {
    static const std::regex kLine(R"(^\d{6} \d\d:\d\d:\d\d\.\d{3} [0-9a-f]+ [0-9a-f]+ ([A-Z]{3})-(.*)$)");
    std::vector<std::pair<std::string, std::string>> found;
    for (const std::string& line : TraceLines(flushLine)) {
        std::smatch m;
        if (std::regex_match(line, m, kLine) && m[2].str().find(marker) != std::string::npos) {
            found.emplace_back(m[1], m[2]);
        }
    }
    return found;
}

}  // namespace testsupport
