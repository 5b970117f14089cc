/*
 * Lists a program's log files from oldest to newest and deletes single ones.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "runtime/src/log/TraceWriter.h"

namespace tracelog {

namespace {

// "*<program>*.log": the program name somewhere before the final ".log".
bool MatchesPattern(const std::string& name, const std::string& programName) {
    static const std::string kExt = ".log";
    if (name.size() < kExt.size() || name.compare(name.size() - kExt.size(), kExt.size(), kExt) != 0)
        return false;
    // The extension is cut off before the search, so it can't supply the match. For "app",
    // "myapp2.log" matches and "other.log" does not.
    return name.substr(0, name.size() - kExt.size()).find(programName) != std::string::npos;
}

}  // namespace

std::vector<LogFileEntry> ListLogFiles(const std::string& folder, const std::string& programName) {
    std::vector<LogFileEntry> files;
    std::vector<int64_t> orderKeys;  // nanoseconds, for the order only
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return files;
    std::string prefix = folder;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || !MatchesPattern(name, programName)) continue;
        struct stat st;
        std::string path = prefix + name;
        // Links are followed here; an entry whose target is gone, or that vanished since readdir,
        // is skipped.
        if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        int64_t key = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        // Before the first listed file that is not older.
        size_t at = static_cast<size_t>(
            std::find_if(orderKeys.begin(), orderKeys.end(), [&](int64_t k) { return k >= key; }) -
            orderKeys.begin());
        // Both vectors take the insertion at the same index, which keeps them parallel and sorted.
        // With keys 10 and 30, a new 20 goes to index 1; an equal key goes before the one already
        // there.
        orderKeys.insert(orderKeys.begin() + static_cast<long>(at), key);
        files.insert(files.begin() + static_cast<long>(at), LogFileEntry{path, static_cast<int64_t>(st.st_mtim.tv_sec)});
    }
    ::closedir(dir);
    return files;
}

int DeleteLogFile(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return 0;
    // chmod follows links, so the mode is changed just for a plain file; unlink then removes the
    // name itself, not a link's target.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
    return ::unlink(path.c_str()) == 0 ? 1 : 0;
}

}  // namespace tracelog
