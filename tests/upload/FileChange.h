#pragma once

// Changes to a file between an interrupted transfer and the next, with its
// modification time put back or moved on, for the resumption tests.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace uploadtest {

inline int64_t MtimeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

inline bool SetMtime(const std::string& path, int64_t ns) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1000000000);
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Rewrites path with change applied to its bytes; its modification time then
// is the old one (keepTime) or a second later. False when that fails.
inline bool ChangeFile(const std::string& path, const std::function<void(std::string&)>& change, bool keepTime) {
    const int64_t mtime = MtimeOf(path);
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        bytes.resize(in ? static_cast<size_t>(in.tellg()) : 0);
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    change(bytes);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    return mtime >= 0 && SetMtime(path, keepTime ? mtime : mtime + 1000000000);
}

}  // namespace uploadtest
