/*
 * Builds the program's per-user, shared and temporary folder paths and creates whatever folders
 * they lack. The three getters join a platform root with a fixed tail and pass it to WithSubDir,
 * which adds the caller's sub-folder and goes through the C-style entry. That entry picks kDelete,
 * so plain files that block the way are removed; a direct caller of MakeSureDirectoryPathExists
 * may pick kRefuse and keep them.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folders/KnownFolders.h"
#include "runtime/include/Folders.h"
#include "runtime/src/log/TrcLog.h"
#include "runtime/src/store/DirPath.h"

namespace {

// Deletes every plain file that holds the name of the path or of one of its
// parent folders; folders and other entries are left alone.
void DeletePathFile(std::string path) {
    TrcLogInfo("tessel - DeletePathFile path=%s", path.c_str());
    // Cuts one component per round: "/a/b/" is tried as "/a/b/", "/a/b" and "/a", then the path is
    // empty and the loop ends.
    while (!path.empty()) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
        size_t slash = path.rfind('/');
        if (slash == std::string::npos) break;
        path.resize(slash);
    }
}

std::string WithSubDir(std::string base, const std::string& subDir) {
    if (!subDir.empty()) {
        // "logs" and "/logs" give the same folder.
        if (subDir.front() != '/') base += '/';
        base += subDir;
    }
    // The result is dropped, so callers get the path even when the folder could not be made.
    Tql_MakeSureDirectoryPathExists(base.c_str());
    return base;
}

}  // namespace

bool MakeSureDirectoryPathExists(const std::string& path, BlockingFiles blocking) {
    std::string probe = path;
    while (probe.size() > 1 && probe.back() == '/') probe.pop_back();
    // Taken before anything is made, as it decides below whether the folder is logged as new.
    const bool existed = !probe.empty() && plat::DirExists(probe);

    // The last component counts as a folder too.
    std::string dirPath = path;
    if (dirPath.empty() || dirPath.back() != '/') dirPath += '/';

    int error = 0;
    bool ok = plat::MakeDirs(dirPath, &error);
    if (!ok) {
        TrcLogError("tessel - Tql_MakeSureDirectoryPathExists step1 failed! path=%s lasterr=%d",
                    dirPath.c_str(), error);
        if (blocking == BlockingFiles::kRefuse) {
            TrcLogError("tessel - Tql_MakeSureDirectoryPathExists refused to delete files in the way "
                        "path=%s",
                        dirPath.c_str());
            return false;
        }
        // One retry only: if the folder still can't be made with the blocking files gone, the
        // cause lies elsewhere.
        DeletePathFile(dirPath);
        ok = plat::MakeDirs(dirPath, &error);
        if (!ok)
            TrcLogError("tessel - Tql_MakeSureDirectoryPathExists step2 failed! path=%s lasterr=%d",
                        dirPath.c_str(), error);
    }
    if (!existed && ok)
        TrcLogInfo("tessel - Tql_MakeSureDirectoryPathExists new folder create successfully path=%s",
                   dirPath.c_str());
    return ok;
}

int Tql_MakeSureDirectoryPathExists(const char* path) {
    if (!path || !*path) return 0;
    return MakeSureDirectoryPathExists(path, BlockingFiles::kDelete) ? 1 : 0;
}

std::string GetOBLocalDir(const std::string& subDir) {
    return WithSubDir(plat::LocalAppDataDir() + "/Zentro/Orbique", subDir);
}

std::string GetOBPublicDir(const std::string& subDir) {
    return WithSubDir(plat::CommonAppDataDir() + "/Orbique", subDir);
}

std::string GetOBTempDir(const std::string& subDir) {
    // TempDir() has no trailing '/', so no double one appears here.
    return WithSubDir(plat::TempDir() + "/Zentro/Orbique", subDir);
}
