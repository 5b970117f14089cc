#include "platform/muxwell/Mp4Box.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>

#include "platform/muxwell/MuxwellTest.h"
#include "platform/text/GbkCodec.h"

namespace muxwell {

namespace {
constexpr uint64_t kDefaultOffsetLimit = 0xFFFFFFFFull;
std::atomic<uint64_t> g_offsetLimit{kDefaultOffsetLimit};
}  // namespace

uint64_t OffsetLimit() { return g_offsetLimit.load(std::memory_order_relaxed); }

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
    muxwell::g_offsetLimit.store(limit == 0 ? muxwell::kDefaultOffsetLimit : limit,
                                 std::memory_order_relaxed);
}
