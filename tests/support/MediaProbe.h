#pragma once

// Shell commands of the media tests and ffprobe's view of a file, for the
// tests without Qt as well (header only).

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// Runs a shell command; its standard output and error together. *exitCode:
// the command's exit status, -1 when it did not exit normally.
inline std::string Shell(const std::string& command, int* exitCode = nullptr) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        if (exitCode) *exitCode = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// The lines of text that are not empty.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// One entry of ffprobe's compact output (key=value|key=value).
using ProbeFields = std::map<std::string, std::string>;

// ffprobe -v error <args> -of compact=p=0 on path: an entry per line.
inline std::vector<ProbeFields> ProbeCompact(const std::string& path, const std::string& args) {
    std::vector<ProbeFields> entries;
    for (const std::string& line : Lines(Shell("ffprobe -v error " + args + " -of compact=p=0 '" + path + "'"))) {
        ProbeFields fields;
        std::istringstream in(line);
        std::string kv;
        while (std::getline(in, kv, '|')) {
            const size_t eq = kv.find('=');
            if (eq != std::string::npos) fields[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        entries.push_back(fields);
    }
    return entries;
}

// The container's duration in seconds; -1 when ffprobe gives none.
inline double ProbeDuration(const std::string& path) {
    const std::string out =
        Shell("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + path + "'");
    char* end = nullptr;
    const double seconds = std::strtod(out.c_str(), &end);
    return end == out.c_str() ? -1 : seconds;
}

// The first video stream's r_frame_rate as ffprobe gives it ("15/1"), empty
// when there is none.
inline std::string FrameRate(const std::string& path) {
    const std::vector<std::string> rate = Lines(Shell("ffprobe -v error -select_streams v:0 -show_entries "
                                                      "stream=r_frame_rate -of default=nw=1:nk=1 '" + path + "'"));
    return rate.size() == 1 ? rate.front() : std::string();
}

// What the tools people use find wrong in a video file the program wrote,
// empty when nothing: every message of `ffmpeg -v error -i F -f null -` (a
// picture time that does not rise on the stream's frame grid, a damaged
// frame), and the first video stream's r_frame_rate when it is not rate.
inline std::string VideoFileFaults(const std::string& path, const std::string& rate) {
    std::string faults = Shell("ffmpeg -nostdin -v error -i '" + path + "' -f null -");
    const std::string found = FrameRate(path);
    if (found != rate) faults += "r_frame_rate " + (found.empty() ? std::string("none") : found) + ", not " + rate + "\n";
    return faults;
}
inline std::string VideoFileFaults(const std::string& path, int fps) {
    return VideoFileFaults(path, std::to_string(fps) + "/1");
}

}  // namespace testsupport
