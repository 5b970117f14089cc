#pragma once

// The work folder of a benchmark run, so that two runs never share one: the
// folder the caller names (a --work argument, or LUMORA_BENCH_DIR), created;
// else a fresh folder of this run under the system's temporary folder.
// Inputs a benchmark makes there are made once per folder: a caller who names
// the same folder again reuses them. Header only.

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

inline std::string WorkDir(const char* name, const std::string& given = std::string()) {
    std::string dir = given;
    if (dir.empty()) {
        const char* env = std::getenv("LUMORA_BENCH_DIR");
        if (env && *env) dir = env;
    }
    if (!dir.empty()) {
        std::filesystem::create_directories(dir);
        return dir;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / ("lumora-" + std::string(name) + ".XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

// Makes the MP4 file path with the ffmpeg arguments given (inputs and
// options; the output is added) unless the folder holds it already. Written beside it first and
// renamed, so a run that stops half way leaves no half file to reuse.
inline bool MakeOnce(const std::string& path, const std::string& ffmpegArgs) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) > 0 && !ec) return true;
    const std::string part = path + ".part.mp4";
    const std::string make = "ffmpeg -v error -y " + ffmpegArgs + " '" + part + "' && mv '" + part + "' '" + path + "'";
    return std::system(make.c_str()) == 0;
}

}  // namespace bench
