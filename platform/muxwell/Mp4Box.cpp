/*
 * Supplies file access at explicit offsets, the conversion of GBK names to UTF-8 file names, and
 * the limit above which offsets and box sizes take their 64-bit form. The read and write functions
 * keep their own offset, so the descriptor's file position plays no part, and loop until the whole
 * length is done. A transfer of zero bytes counts as failure, so a read that runs past the end of
 * the file fails.
 */
#include "platform/muxwell/Mp4Box.h"

#include <errno.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>

#include "platform/muxwell/MuxwellTest.h"
#include "platform/text/GbkCodec.h"

namespace muxwell {

namespace {
constexpr uint64_t kDefaultOffsetLimit = 0xFFFFFFFFull;
std::atomic<uint64_t> g_offsetLimit{kDefaultOffsetLimit};
}  // namespace

uint64_t OffsetLimit() { return g_offsetLimit.load(std::memory_order_relaxed); }

// *osName is written only on success; a refused name leaves it as it was.
bool LocalNameToOs(const char* localName, std::string* osName) {
    if (localName == nullptr || *localName == '\0') {
        return false;
    }
    std::string local(localName);
    std::string utf8 = plat::GbkToUtf8(local, plat::BadInput::kStop);
    // A name that does not survive the round trip would open another file.
    if (plat::Utf8ToGbk(utf8, plat::BadInput::kStop) != local) {
        return false;
    }
    *osName = std::move(utf8);
    return true;
}

bool WriteAt(int fd, const void* data, size_t len, uint64_t offset) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (len > 0) {
        ssize_t n = pwrite(fd, p, len, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool WritePiecesAt(int fd, std::vector<WritePiece> pieces, uint64_t offset) {
    size_t first = 0;
    while (first < pieces.size()) {
        // Empty pieces are skipped here because a call made up of them alone would return 0, which
        // counts as failure below.
        if (pieces[first].len == 0) {
            ++first;
            continue;
        }
        iovec iov[64];
        int n = 0;
        for (size_t i = first; i < pieces.size() && n < 64; ++i) {
            iov[n].iov_base = const_cast<void*>(pieces[i].data);
            iov[n].iov_len = pieces[i].len;
            ++n;
        }
        ssize_t done = pwritev(fd, iov, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        offset += static_cast<uint64_t>(done);
        // Drop what was written, whole pieces and the front of a partial one.
        size_t left = static_cast<size_t>(done);
        // With pieces of 10 and 20 bytes and 15 written, the first is used up and the second keeps
        // its last 15 bytes.
        while (left > 0) {
            size_t take = std::min(left, pieces[first].len);
            pieces[first].data = static_cast<const uint8_t*>(pieces[first].data) + take;
            pieces[first].len -= take;
            left -= take;
            if (pieces[first].len == 0) {
                ++first;
            }
        }
    }
    return true;
}

bool ReadAt(int fd, void* data, size_t len, uint64_t offset) {
    uint8_t* p = static_cast<uint8_t*>(data);
    while (len > 0) {
        ssize_t n = pread(fd, p, len, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace muxwell

void MuxwellSetOffsetLimitForTest(uint64_t limit) {
    // Zero restores the default. A small limit makes small files take the 64-bit paths.
    muxwell::g_offsetLimit.store(limit == 0 ? muxwell::kDefaultOffsetLimit : limit,
                                 std::memory_order_relaxed);
}
