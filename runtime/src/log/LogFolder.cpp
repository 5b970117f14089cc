#include "runtime/src/log/LogFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folders/KnownFolders.h"
#include "platform/sys/SysInfo.h"

namespace tracelog {

namespace {

// Write and search permission of the effective user by the folder's mode bits
// (no privilege override), on a file system mounted writable.
bool MayWriteFolder(const std::string& folder) {
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) return false;
    if (::geteuid() != 0) return ::access(folder.c_str(), W_OK | X_OK) == 0;
    const mode_t need = st.st_uid == 0 ? (S_IWUSR | S_IXUSR)
                        : st.st_gid == ::getegid() ? (S_IWGRP | S_IXGRP)
                                                   : (S_IWOTH | S_IXOTH);
    return (st.st_mode & need) == need;
}

std::string ChooseFolder() {
    const std::string program = plat::ExeDirSlash();
    if (MayWriteFolder(plat::ExeDir())) return program;
    const std::string logs = plat::LocalAppDataDir() + "/Zentro/Lumora/log";
    if (!plat::MakeDirs(logs)) return program;  // nowhere better: the opens fail quietly
    ::chmod(logs.c_str(), 0700);
    return logs + "/";
}

int CreateNew(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

const std::string& ProgramLogFolder() {
    static const std::string* const folder = new std::string(ChooseFolder());  // kept for late writes at exit
    return *folder;
}

std::string ProgramLogBase() {
    return ProgramLogFolder() + plat::ExeFileName();
}

int OpenFixedLogFile(const std::string& path, bool truncate) {
    // O_TRUNC is left until the file is known to be a plain file of its own.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
            ::fcntl(fd, F_SETFL, O_APPEND);
            if ((st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
            if (truncate && ::ftruncate(fd, 0) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        }
        ::close(fd);
    } else if (errno != ELOOP && errno != ENXIO) {
        return -1;
    }
    // A link (or a fifo, a device, a file with more names) sits at the name:
    // only the name goes, never what it leads to.
    if (::unlink(path.c_str()) != 0) return -1;
    return CreateNew(path);
}

}  // namespace tracelog
