/*
 * Takes a file's size and time from stat, and runs the object store's CRC-64 over a byte range
 * with positioned reads; both functions write their result only on success and share no state
 * between calls.
 */
#include "app/files/UploadFileCheck.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/oss/OssCrc64.h"

namespace {

constexpr size_t kPieceBytes = 1 << 20;

}  // namespace

bool ReadFileIdentity(const std::string& path, FileIdentity* identity) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    identity->size = static_cast<int64_t>(st.st_size);
    identity->mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool FileRangeCrc64(const std::string& path, int64_t start, int64_t end, uint64_t* crc) {
    if (start < 0 || end < start) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    posix_fadvise(fd, start, end - start, POSIX_FADV_SEQUENTIAL);
    // At most 1 MiB: a range of 2.5 MiB is read as 1, 1 and 0.5. An empty range skips the loop and
    // succeeds with *crc unchanged.
    std::vector<char> piece(static_cast<size_t>(std::min<int64_t>(end - start, kPieceBytes)));
    uint64_t value = *crc;
    bool ok = true;
    for (int64_t at = start; at < end;) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(end - at, static_cast<int64_t>(piece.size())));
        const ssize_t n = pread(fd, piece.data(), want, at);
        // A signal interrupted the read before any data came, so the same position is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        value = oss::Crc64(value, piece.data(), static_cast<size_t>(n));
        at += n;
    }
    close(fd);
    if (ok) *crc = value;
    return ok;
}
