// OptimizeMP4File: a copy of an MP4 file with moov in front of the media data.
//
// The top-level boxes are copied in their order with ftyp first and moov right
// after it; free space is dropped. The chunk offsets of every track are moved
// by where their media box lands, and a 32-bit offset table becomes a 64-bit
// one when the moved offsets no longer fit. Fragmented files are refused.

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/muxwell/Mp4Box.h"
#include "platform/muxwell/Muxwell.h"

namespace muxwell {

namespace {

// moov of a long recording is a few MiB; anything far larger is not ours to read.
constexpr uint64_t kMaxMoovBytes = 512ull << 20;
constexpr size_t kCopyBlockBytes = 4u << 20;

bool TypeIs(const char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

struct TopBox {
    char type[4];
    uint64_t offset;      // of the header
    uint64_t headerSize;  // 8 or 16
    uint64_t size;        // header included
    uint64_t newPayloadStart = 0;
    uint64_t PayloadStart() const { return offset + headerSize; }
    uint64_t PayloadSize() const { return size - headerSize; }
};

bool ParseTopBoxes(int fd, uint64_t fileSize, std::vector<TopBox>* boxes) {
    uint64_t pos = 0;
    while (pos < fileSize) {
        if (fileSize - pos < 8) {
            return false;
        }
        uint8_t h[16];
        if (!ReadAt(fd, h, 8, pos)) {
            return false;
        }
        TopBox b;
        std::memcpy(b.type, h + 4, 4);
        b.offset = pos;
        b.headerSize = 8;
        uint64_t size = ReadU32(h);
        if (size == 1) {
            if (fileSize - pos < 16 || !ReadAt(fd, h + 8, 8, pos + 8)) {
                return false;
            }
            size = ReadU64(h + 8);
            b.headerSize = 16;
        } else if (size == 0) {
            size = fileSize - pos;
        }
        if (size < b.headerSize || size > fileSize - pos) {
            return false;
        }
        b.size = size;
        boxes->push_back(b);
        pos += size;
    }
    return true;
}

// One box of moov. Only the boxes on the way to the chunk offset tables are
// opened; every other box is kept as it was.
struct Node {
    char type[4];
    bool container = false;
    std::vector<uint8_t> payload;  // leaf content after the header
    std::vector<Node> children;
    // stco / co64
    bool offsets = false;
    bool wide = false;  // written as co64
    std::vector<uint64_t> chunkOffsets;
    std::vector<uint64_t> movedOffsets;
};

bool IsPathContainer(const char* type) {
    return TypeIs(type, "moov") || TypeIs(type, "trak") || TypeIs(type, "mdia") ||
           TypeIs(type, "minf") || TypeIs(type, "stbl");
}

bool ParseOffsets(Node* n) {
    const std::vector<uint8_t>& p = n->payload;
    if (p.size() < 8) {
        return false;
    }
    uint32_t count = ReadU32(p.data() + 4);
    size_t entry = n->wide ? 8 : 4;
    if ((p.size() - 8) / entry < count) {
        return false;
    }
    n->chunkOffsets.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = p.data() + 8 + size_t(i) * entry;
        n->chunkOffsets.push_back(n->wide ? ReadU64(e) : ReadU32(e));
    }
    return true;
}

bool ParseChildren(const uint8_t* p, uint64_t len, std::vector<Node>* out, int depth) {
    uint64_t pos = 0;
    while (pos < len) {
        if (len - pos < 8) {
            return false;
        }
        uint64_t size = ReadU32(p + pos);
        uint64_t header = 8;
        if (size == 1) {
            if (len - pos < 16) {
                return false;
            }
            size = ReadU64(p + pos + 8);
            header = 16;
        } else if (size == 0) {
            size = len - pos;
        }
        if (size < header || size > len - pos) {
            return false;
        }
        Node n;
        std::memcpy(n.type, p + pos + 4, 4);
        const uint8_t* body = p + pos + header;
        uint64_t bodyLen = size - header;
        if (TypeIs(n.type, "mvex")) {
            return false;  // fragmented: offsets live in the fragments
        }
        if (depth < 8 && IsPathContainer(n.type)) {
            n.container = true;
            if (!ParseChildren(body, bodyLen, &n.children, depth + 1)) {
                return false;
            }
        } else {
            n.payload.assign(body, body + bodyLen);
            if (TypeIs(n.type, "stco") || TypeIs(n.type, "co64")) {
                n.offsets = true;
                n.wide = TypeIs(n.type, "co64");
                if (!ParseOffsets(&n)) {
                    return false;
                }
            }
        }
        out->push_back(std::move(n));
        pos += size;
    }
    return true;
}

void CollectOffsetNodes(Node* n, std::vector<Node*>* out) {
    if (n->offsets) {
        out->push_back(n);
    }
    for (Node& c : n->children) {
        CollectOffsetNodes(&c, out);
    }
}

uint64_t HeaderSizeFor(uint64_t payload) { return 8 + payload <= OffsetLimit() ? 8 : 16; }

uint64_t NodeSize(const Node& n);

uint64_t NodePayloadSize(const Node& n) {
    if (n.container) {
        uint64_t payload = 0;
        for (const Node& c : n.children) {
            payload += NodeSize(c);
        }
        return payload;
    }
    if (n.offsets) {
        return 8 + n.chunkOffsets.size() * (n.wide ? 8 : 4);
    }
    return n.payload.size();
}

uint64_t NodeSize(const Node& n) {
    uint64_t payload = NodePayloadSize(n);
    return HeaderSizeFor(payload) + payload;
}

void WriteHeader(BoxBuffer* b, const char* type, uint64_t payload) {
    if (HeaderSizeFor(payload) == 8) {
        b->U32(static_cast<uint32_t>(8 + payload));
        b->Bytes(type, 4);
    } else {
        b->U32(1);
        b->Bytes(type, 4);
        b->U64(16 + payload);
    }
}

void SerializeNode(const Node& n, BoxBuffer* b) {
    uint64_t payload = NodePayloadSize(n);
    if (n.offsets) {
        WriteHeader(b, n.wide ? "co64" : "stco", payload);
        b->Bytes(n.payload.data(), 4);  // version and flags
        b->U32(static_cast<uint32_t>(n.movedOffsets.size()));
        for (uint64_t o : n.movedOffsets) {
            if (n.wide) {
                b->U64(o);
            } else {
                b->U32(static_cast<uint32_t>(o));
            }
        }
        return;
    }
    WriteHeader(b, n.type, payload);
    if (n.container) {
        for (const Node& c : n.children) {
            SerializeNode(c, b);
        }
    } else {
        b->Bytes(n.payload.data(), n.payload.size());
    }
}

// New position of a chunk offset, by the box whose content holds it.
bool MoveOffset(uint64_t o, const std::vector<TopBox*>& moved, uint64_t* out) {
    for (const TopBox* b : moved) {
        if (o >= b->PayloadStart() && o < b->PayloadStart() + b->PayloadSize()) {
            *out = o - b->PayloadStart() + b->newPayloadStart;
            return true;
        }
    }
    return false;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// The copy's temporary name, removed unless the copy was renamed into place.
struct TempName {
    std::string path;
    bool keep = false;
    ~TempName() {
        if (!path.empty() && !keep) {
            unlink(path.c_str());
        }
    }
};

bool CopyRange(int from, uint64_t fromOffset, int to, uint64_t toOffset, uint64_t len,
               std::vector<uint8_t>* buffer) {
    while (len > 0) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(len, buffer->size()));
        if (!ReadAt(from, buffer->data(), n, fromOffset) || !WriteAt(to, buffer->data(), n, toOffset)) {
            return false;
        }
        fromOffset += n;
        toOffset += n;
        len -= n;
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Optimize(const std::string& src, const std::string& dst) {
    if (src == dst) {
        return false;
    }
    Fd in;
    in.fd = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
        return false;
    }
    struct stat srcStat;
    if (fstat(in.fd, &srcStat) != 0 || !S_ISREG(srcStat.st_mode)) {
        return false;
    }
    struct stat dstStat;
    if (stat(dst.c_str(), &dstStat) == 0 && dstStat.st_dev == srcStat.st_dev &&
        dstStat.st_ino == srcStat.st_ino) {
        return false;  // the same file under another name
    }
    const uint64_t fileSize = static_cast<uint64_t>(srcStat.st_size);

    std::vector<TopBox> boxes;
    if (!ParseTopBoxes(in.fd, fileSize, &boxes)) {
        return false;
    }
    const TopBox* ftyp = nullptr;
    const TopBox* moovBox = nullptr;
    std::vector<TopBox*> rest;
    for (TopBox& b : boxes) {
        if (TypeIs(b.type, "moof")) {
            return false;
        }
        if (TypeIs(b.type, "ftyp") && ftyp == nullptr) {
            ftyp = &b;
        } else if (TypeIs(b.type, "moov")) {
            if (moovBox != nullptr) {
                return false;
            }
            moovBox = &b;
        } else if (!TypeIs(b.type, "free") && !TypeIs(b.type, "skip")) {
            rest.push_back(&b);
        }
    }
    if (moovBox == nullptr || moovBox->PayloadSize() > kMaxMoovBytes) {
        return false;
    }

    std::vector<uint8_t> moovBytes(static_cast<size_t>(moovBox->PayloadSize()));
    if (!ReadAt(in.fd, moovBytes.data(), moovBytes.size(), moovBox->PayloadStart())) {
        return false;
    }
    Node moov;
    std::memcpy(moov.type, "moov", 4);
    moov.container = true;
    if (!ParseChildren(moovBytes.data(), moovBytes.size(), &moov.children, 1)) {
        return false;
    }
    moovBytes.clear();
    moovBytes.shrink_to_fit();
    std::vector<Node*> tables;
    CollectOffsetNodes(&moov, &tables);

    // Place the boxes; widen offset tables until every moved offset fits.
    const uint64_t ftypSize = ftyp != nullptr ? ftyp->size : 0;
    for (size_t round = 0;; ++round) {
        uint64_t pos = ftypSize + NodeSize(moov);
        for (TopBox* b : rest) {
            b->newPayloadStart = pos + HeaderSizeFor(b->PayloadSize());
            pos = b->newPayloadStart + b->PayloadSize();
        }
        bool widened = false;
        for (Node* t : tables) {
            t->movedOffsets.resize(t->chunkOffsets.size());
            for (size_t i = 0; i < t->chunkOffsets.size(); ++i) {
                if (!MoveOffset(t->chunkOffsets[i], rest, &t->movedOffsets[i])) {
                    return false;  // an offset outside every media box
                }
                if (!t->wide && t->movedOffsets[i] > OffsetLimit()) {
                    t->wide = true;
                    widened = true;
                }
            }
        }
        if (!widened) {
            break;
        }
        if (round > tables.size()) {
            return false;
        }
    }

    BoxBuffer moovOut;
    SerializeNode(moov, &moovOut);

    std::string pattern = dst + ".XXXXXX";
    Fd out;
    out.fd = mkostemp(&pattern[0], O_CLOEXEC);
    if (out.fd < 0) {
        return false;
    }
    TempName tmp;
    tmp.path = pattern;
    bool ok = fchmod(out.fd, srcStat.st_mode & 0777) == 0;
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(kCopyBlockBytes);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    uint64_t pos = 0;
    if (ok && ftyp != nullptr) {
        ok = CopyRange(in.fd, ftyp->offset, out.fd, 0, ftyp->size, &buffer);
        pos = ftyp->size;
    }
    if (ok) {
        ok = WriteAt(out.fd, moovOut.Data().data(), moovOut.Size(), pos);
        pos += moovOut.Size();
    }
    for (TopBox* b : rest) {
        if (!ok) {
            break;
        }
        BoxBuffer header;
        WriteHeader(&header, b->type, b->PayloadSize());
        ok = WriteAt(out.fd, header.Data().data(), header.Size(), pos) &&
             CopyRange(in.fd, b->PayloadStart(), out.fd, b->newPayloadStart, b->PayloadSize(), &buffer);
        pos = b->newPayloadStart + b->PayloadSize();
    }
    // The caller deletes the source once this returns: the copy must be on disk.
    ok = ok && fsync(out.fd) == 0;
    int fd = out.fd;
    out.fd = -1;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.path.c_str(), dst.c_str()) == 0;
    if (!ok) {
        return false;
    }
    tmp.keep = true;
    Fd dir;
    dir.fd = open(FolderOf(dst).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0) {
        (void)fsync(dir.fd);
    }
    return true;
}

}  // namespace

}  // namespace muxwell

int OptimizeMP4File(const char* srcPath, const char* destPath) {
    std::string src;
    std::string dst;
    if (!muxwell::LocalNameToOs(srcPath, &src) || !muxwell::LocalNameToOs(destPath, &dst)) {
        return 0;
    }
    try {
        return muxwell::Optimize(src, dst) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
