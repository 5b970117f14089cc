/*
 * Opens a file in the constructor, turning the disposition and the read-only wish into open flags,
 * and closes it in the destructor. A failed open or an unknown disposition leaves the descriptor
 * negative, which callers see through IsOpen.
 */
#include "runtime/src/store/WinFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zn {

CWinFile::CWinFile(const std::string& name, int disposition, bool readOnly) {
    struct stat st;
    // The mask drops the file type bits and keeps the rest, so mode 0444 becomes 0644.
    if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(name.c_str(), (st.st_mode & 07777) | S_IWUSR);

    int flags = (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    switch (disposition) {
    case kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case kOpenExisting: break;
    case kOpenAlways: flags |= O_CREAT; break;
    case kTruncateExisting: flags |= O_TRUNC; break;
    default: return;
    }
    // Truncation needs write access even when only reading is asked for.
    if ((flags & O_TRUNC) && readOnly) flags = (flags & ~O_ACCMODE) | O_RDWR;
    m_fd = ::open(name.c_str(), flags, 0644);
}

CWinFile::~CWinFile() {
    if (m_fd >= 0) ::close(m_fd);
}

uint64_t CWinFile::Size() const {
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

}  // namespace zn
