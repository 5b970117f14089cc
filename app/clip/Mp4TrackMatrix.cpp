/*
 * Changes the display matrix of a finished MP4 without rewriting it. The moov box is read into
 * memory and walked box by box to the first track whose handler is "vide"; then 36 bytes of its
 * tkhd are overwritten in the file. No box changes size, so the offsets stored elsewhere in the
 * file stay valid.
 */
#include "app/clip/Mp4TrackMatrix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/muxwell/Mp4Box.h"

namespace {

// Bounds the memory a size field in the file can ask for: 256 MiB, above which ReadMoov fails.
constexpr uint64_t kMaxMoovBytes = 256ull << 20;

// A box inside [begin, end) of a buffer: its type and payload.
struct Box {
    char type[5] = {0};
    // Offsets into the buffer, with end one past the box's last byte.
    size_t payload = 0, end = 0;
};

// Parses the header at the given offset, which must not exceed end. A size of 1 means that a
// 64-bit size follows the type, making the header 16 bytes; 0 means that the box runs to the end
// of the range.
bool BoxAt(const std::vector<uint8_t>& b, size_t at, size_t end, Box* box) {
    if (end - at < 8) return false;
    uint64_t size = muxwell::ReadU32(&b[at]);
    size_t header = 8;
    if (size == 1) {
        if (end - at < 16) return false;
        size = muxwell::ReadU64(&b[at + 8]);
        header = 16;
    } else if (size == 0) {
        size = end - at;
    }
    // The lower bound makes a walk over the boxes advance each time, the upper one keeps the box
    // inside its parent. Comparing with end - at avoids an overflow of at + size.
    if (size < header || size > end - at) return false;
    std::memcpy(box->type, &b[at + 4], 4);
    box->payload = at + header;
    box->end = at + size_t(size);
    return true;
}

// The first child box of the given type within [begin, end).
bool Child(const std::vector<uint8_t>& b, size_t begin, size_t end, const char* type, Box* out) {
    for (size_t at = begin; at < end;) {
        Box box;
        // A malformed box ends the search, as the start of the next one is then unknown.
        if (!BoxAt(b, at, end, &box)) return false;
        if (std::memcmp(box.type, type, 4) == 0) {
            *out = box;
            return true;
        }
        at = box.end;
    }
    return false;
}

// The moov box of the file, read whole, and its offset in the file.
bool ReadMoov(int fd, std::vector<uint8_t>* moov, uint64_t* offset) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    const uint64_t fileSize = uint64_t(st.st_size);
    for (uint64_t at = 0; at + 8 <= fileSize;) {
        uint8_t head[16];
        if (!muxwell::ReadAt(fd, head, 8, at)) return false;
        uint64_t size = muxwell::ReadU32(head);
        if (size == 1) {
            if (at + 16 > fileSize || !muxwell::ReadAt(fd, head + 8, 8, at + 8)) return false;
            size = muxwell::ReadU64(head + 8);
        } else if (size == 0) {
            size = fileSize - at;
        }
        // Same bounds as in BoxAt, here against the file size, so a truncated moov is refused.
        if (size < 8 || size > fileSize - at) return false;
        if (std::memcmp(head + 4, "moov", 4) == 0) {
            if (size > kMaxMoovBytes) return false;
            moov->resize(size_t(size));
            *offset = at;
            return muxwell::ReadAt(fd, moov->data(), moov->size(), at);
        }
        at += size;
    }
    return false;
}

}  // namespace

bool SetVideoTrackMatrix(const char* path, const int32_t matrix[9]) {
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<uint8_t> moov;
    uint64_t moovAt = 0;
    bool done = false;
    Box top;
    if (ReadMoov(fd, &moov, &moovAt) && BoxAt(moov, 0, moov.size(), &top)) {
        for (size_t at = top.payload; !done && at < top.end;) {
            Box trak, tkhd, mdia, hdlr;
            if (!BoxAt(moov, at, top.end, &trak)) break;
            at = trak.end;
            // The handler type lies 8 bytes into the hdlr payload, after version, flags and a
            // 32-bit field, hence the 12 bytes required.
            if (std::memcmp(trak.type, "trak", 4) != 0 || !Child(moov, trak.payload, trak.end, "tkhd", &tkhd) ||
                !Child(moov, trak.payload, trak.end, "mdia", &mdia) ||
                !Child(moov, mdia.payload, mdia.end, "hdlr", &hdlr) || hdlr.end - hdlr.payload < 12 ||
                std::memcmp(&moov[hdlr.payload + 8], "vide", 4) != 0)
                continue;
            // version 0: 32-bit times and duration; version 1: 64-bit.
            const size_t matrixAt = tkhd.payload + (moov[tkhd.payload] == 1 ? 52 : 40);
            // In version 0 the matrix follows 4 bytes of version and flags, 20 of times, id and
            // duration, and 16 of other fields: 40. Version 1 widens three fields by 4 bytes each:
            // 52.
            if (matrixAt + 36 > tkhd.end) break;
            uint8_t bytes[36];
            for (int i = 0; i < 9; ++i) {
                const uint32_t v = uint32_t(matrix[i]);
                // MP4 stores integers big-endian: 0x00010000 is written as 00 01 00 00.
                bytes[i * 4] = uint8_t(v >> 24);
                bytes[i * 4 + 1] = uint8_t(v >> 16);
                bytes[i * 4 + 2] = uint8_t(v >> 8);
                bytes[i * 4 + 3] = uint8_t(v);
            }
            // The buffer begins with the moov header itself, so matrixAt counts from moovAt.
            done = muxwell::WriteAt(fd, bytes, sizeof bytes, moovAt + matrixAt);
            if (!done) break;
        }
    }
    // close stands first so that it runs on failure too; an error from it also makes the result
    // false.
    return close(fd) == 0 && done;
}
