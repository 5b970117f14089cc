// OptimizeMP4File: a copy of an MP4 file with moov in front of the media data.
//
// Plain source: the top-level boxes are copied in their order with ftyp first
// and moov right after it; free space is dropped.
// Fragmented source (moov with mvex, then moof + mdat pairs): the samples of
// the fragments become the sample tables of an ordinary moov (each run of a
// fragment one chunk), and the media boxes one mdat behind it; moof, mvex and
// the fragment indexes are dropped. A source cut short ends at its last whole
// fragment.
// Either way the chunk offsets of every track are moved by where their media
// data lands, and a 32-bit offset table becomes a 64-bit one when the moved
// offsets no longer fit.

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
// Serves both as the size of the copy buffer and as the amount of new output after which Optimize
// asks the disk to start writing.
constexpr size_t kCopyBlockBytes = 4u << 20;

bool TypeIs(const char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// A box at the top level of the source file. Parsing fills all but newPayloadStart, which Optimize
// sets when it lays out the copy; MoveOffset then uses both positions to translate chunk offsets.
struct TopBox {
    char type[4];
    uint64_t offset;      // of the header
    uint64_t headerSize;  // 8 or 16
    uint64_t size;        // header included
    uint64_t newPayloadStart = 0;
    uint64_t PayloadStart() const { return offset + headerSize; }
    uint64_t PayloadSize() const { return size - headerSize; }
};

// *tornAt (when given) takes the offset of a last box that runs past the end
// of the file, which then ends the list instead of failing it.
bool ParseTopBoxes(int fd, uint64_t fileSize, std::vector<TopBox>* boxes, uint64_t* tornAt = nullptr) {
    uint64_t pos = 0;
    auto torn = [&]() {
        if (tornAt == nullptr) {
            return false;
        }
        *tornAt = pos;
        return true;
    };
    while (pos < fileSize) {
        // Fewer than 8 bytes cannot hold a header, so a short tail counts as a torn box and not as
        // a malformed one.
        if (fileSize - pos < 8) {
            return torn();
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
        // A size field of 1 means that the real size follows the type as a 64-bit number, which
        // makes the header 16 bytes long.
        if (size == 1) {
            if (fileSize - pos < 16) {
                return torn();
            }
            if (!ReadAt(fd, h + 8, 8, pos + 8)) {
                return false;
            }
            size = ReadU64(h + 8);
            b.headerSize = 16;
        } else if (size == 0) {
            // A size field of 0 means that the box runs to the end of the file. The resolved size
            // is stored, so a header written later states it explicitly.
            size = fileSize - pos;
        }
        // A size smaller than its own header is malformed even when torn files are accepted.
        // Letting it through would make PayloadSize wrap, and a size of zero from the 64-bit field
        // would stop the loop from advancing.
        if (size < b.headerSize) {
            return false;
        }
        // Compared with the bytes that remain rather than as pos + size, which could overflow with
        // a 64-bit size.
        if (size > fileSize - pos) {
            return torn();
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
    // For an offset table this still holds the source content, but only its first 4 bytes are
    // written back; the entries come from movedOffsets.
    std::vector<uint8_t> payload;  // leaf content after the header
    std::vector<Node> children;
    // stco / co64
    bool offsets = false;
    bool wide = false;  // written as co64
    // Positions in the source file. They stay unchanged while the layout is worked out, so each
    // round can translate them afresh into movedOffsets.
    std::vector<uint64_t> chunkOffsets;
    std::vector<uint64_t> movedOffsets;
};

bool IsPathContainer(const char* type) {
    return TypeIs(type, "moov") || TypeIs(type, "trak") || TypeIs(type, "mdia") ||
           TypeIs(type, "minf") || TypeIs(type, "stbl");
}

// Reads the table behind the 4 bytes of version and flags and the 4-byte count. The caller must
// have set wide first, since it decides the entry size.
bool ParseOffsets(Node* n) {
    const std::vector<uint8_t>& p = n->payload;
    if (p.size() < 8) {
        return false;
    }
    uint32_t count = ReadU32(p.data() + 4);
    size_t entry = n->wide ? 8 : 4;
    // Dividing avoids an overflow in count * entry. A 20-byte stco payload leaves 12 bytes, room
    // for 3 entries, so a count of 4 is refused before anything is reserved. Bytes behind the last
    // entry are ignored.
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

// Builds the node tree by recursion. The children of moov are read at depth 1, and *fragmented is
// only ever set here, never cleared, so the caller must start it as false. On failure *out may
// hold the boxes read so far.
bool ParseChildren(const uint8_t* p, uint64_t len, std::vector<Node>* out, int depth, bool* fragmented) {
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
        if (TypeIs(n.type, "mvex") && depth == 1) {
            *fragmented = true;  // the samples live in the fragments
        }
        // The depth limit bounds the recursion on nested input; a container found deeper is kept
        // as an opaque leaf.
        if (depth < 8 && IsPathContainer(n.type)) {
            n.container = true;
            if (!ParseChildren(body, bodyLen, &n.children, depth + 1, fragmented)) {
                return false;
            }
        } else {
            // The content is copied, so the nodes do not depend on the buffer that was parsed.
            // mvex also lands here as a leaf, and ParseTrex reads its payload later.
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

// The pointers lead into the children vectors of the tree, so no child may be added, removed or
// moved while the list is in use.
void CollectOffsetNodes(Node* n, std::vector<Node*>* out) {
    if (n->offsets) {
        out->push_back(n);
    }
    for (Node& c : n->children) {
        CollectOffsetNodes(&c, out);
    }
}

// The total including the short header must stay within the limit. At the default limit a payload
// of 4294967287 bytes gives exactly 4294967295 and keeps 8 bytes; one byte more takes 16.
uint64_t HeaderSizeFor(uint64_t payload) { return 8 + payload <= OffsetLimit() ? 8 : 16; }

uint64_t NodeSize(const Node& n);

// Works with NodeSize by mutual recursion and must agree with what SerializeNode writes, because
// the media data is placed by this size before moov is serialized.
uint64_t NodePayloadSize(const Node& n) {
    if (n.container) {
        uint64_t payload = 0;
        for (const Node& c : n.children) {
            payload += NodeSize(c);
        }
        return payload;
    }
    if (n.offsets) {
        // Counted from the entries and not from the payload, so setting wide changes the size at
        // once: 3 entries take 20 bytes as stco and 32 as co64.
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
        // The long form: 1 in the size field, then the type, then the 64-bit size, which counts
        // all 16 header bytes.
        b->U32(1);
        b->Bytes(type, 4);
        b->U64(16 + payload);
    }
}

// Needs movedOffsets filled for each offset table, which the layout loop in Optimize does. Box
// headers are built anew, so a long header in the source becomes a short one where the size
// allows.
void SerializeNode(const Node& n, BoxBuffer* b) {
    uint64_t payload = NodePayloadSize(n);
    if (n.offsets) {
        // The type follows wide and not n.type, since a table read as stco may have been widened
        // since.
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
    // An offset keeps its distance from the start of the payload. With a payload moved from 4000
    // to 9000, offset 5000 becomes 10000. An offset in a header or in a box that is not on the
    // list has no new place and yields false.
    for (const TopBox* b : moved) {
        if (o >= b->PayloadStart() && o < b->PayloadStart() + b->PayloadSize()) {
            *out = o - b->PayloadStart() + b->newPayloadStart;
            return true;
        }
    }
    return false;
}


// ---- Fragmented sources ----------------------------------------------------

constexpr uint64_t kMaxMoofBytes = 64ull << 20;

// Returns the first direct child of that type, or null. The pointer is valid only until
// n->children is changed.
Node* Child(Node* n, const char* type) {
    for (Node& c : n->children) {
        if (TypeIs(c.type, type)) {
            return &c;
        }
    }
    return nullptr;
}

Node LeafNode(const char* type, const BoxBuffer& content) {
    Node n;
    std::memcpy(n.type, type, 4);
    n.payload = content.Data();
    return n;
}

// Converts a time between scales, rounded to the nearest tick: 1501 ticks at 1000 per second
// become (1501 * 600 + 500) / 1000 = 901 at 600 per second. A source scale of 0 gives 0 instead of
// a division by zero.
uint64_t RescaleTicks(uint64_t value, uint32_t to, uint32_t from) {
    if (from == 0) {
        return 0;
    }
    // The product of a 64-bit and a 32-bit number can need 96 bits, hence the 128-bit type; a
    // result beyond 64 bits is clamped.
    unsigned __int128 v = static_cast<unsigned __int128>(value) * to + from / 2;
    v /= from;
    return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v);
}

// Offset of the duration in a movie, track or media header's payload (after
// version and flags, the two times and `middle` bytes: the time scale, or the
// track id and a reserved word).
size_t DurationAt(bool v1, size_t middle) { return 4 + (v1 ? 16 : 8) + middle; }

// Sets the duration of a mvhd, tkhd or mdhd; a version 0 header whose fields
// cannot hold it becomes version 1.
bool SetHeaderDuration(Node* n, size_t middle, uint64_t duration) {
    std::vector<uint8_t>& p = n->payload;
    if (p.empty()) {
        return false;
    }
    bool v1 = p[0] == 1;
    // DurationAt gives 16 for a version 0 mvhd or mdhd (middle 4) and 20 for a tkhd (middle 8);
    // the duration itself adds 4 or 8 bytes. This check also covers the fixed positions read
    // below.
    if (p.size() < DurationAt(v1, middle) + (v1 ? 8 : 4)) {
        return false;
    }
    // Version 1 widens both times and the duration to 64 bits, so the header is rebuilt and grows
    // by 12 bytes. The flags, the middle bytes and all that follows the old duration are carried
    // over. This has to happen before the layout measures moov.
    if (!v1 && duration > UINT32_MAX) {
        BoxBuffer b;
        b.U8(1);
        b.Bytes(&p[1], 3);
        b.U64(ReadU32(&p[4]));
        b.U64(ReadU32(&p[8]));
        b.Bytes(&p[12], middle);
        b.U64(duration);
        const size_t rest = DurationAt(false, middle) + 4;
        b.Bytes(p.data() + rest, p.size() - rest);
        p = b.Data();
        return true;
    }
    const size_t at = DurationAt(v1, middle);
    BoxBuffer d;
    if (v1) {
        d.U64(duration);
    } else {
        d.U32(static_cast<uint32_t>(duration));
    }
    // The field is overwritten in place with the same width, so the payload keeps its size.
    std::copy(d.Data().begin(), d.Data().end(), p.begin() + static_cast<long>(at));
    return true;
}

// Consecutive samples that share a value, as stts and ctts store them.
struct Run {
    uint32_t count;
    uint32_t value;
};

// Extends the last run or starts a new one: durations 1000, 1000, 1024 become {2, 1000} and {1,
// 1024}. Only neighbours are merged, because the order of the runs is the order of the samples.
void AddRun(std::vector<Run>* runs, uint32_t value) {
    if (!runs->empty() && runs->back().value == value) {
        ++runs->back().count;
    } else {
        runs->push_back(Run{1, value});
    }
}

// Applies from firstChunk, counted from 1, up to the chunk before the next entry's firstChunk.
struct StscEntry {
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
    uint32_t description;
};

// What is known of one track while the fragments are read: its defaults from trex, then the sample
// tables that AddRunToTrack extends fragment by fragment and ReplaceSampleTables finally writes.
struct FragTrack {
    uint32_t id = 0;
    // Points into the children of moov, which must stay in place until the tables have been
    // written back.
    Node* trak = nullptr;
    uint32_t timeScale = 0;
    // trex defaults
    uint32_t defaultDescription = 1;
    uint32_t defaultDuration = 0;
    uint32_t defaultSize = 0;
    uint32_t defaultFlags = 0;
    // The sample tables being built.
    uint32_t sampleCount = 0;
    // Decode time after the last sample, in ticks of timeScale. It starts at 0 whatever base time
    // the first fragment has, and ends up as the duration of the track.
    uint64_t dts = 0;
    std::vector<uint32_t> sizes;
    std::vector<Run> stts;
    std::vector<Run> ctts;
    bool anyOffset = false;
    bool negativeOffset = false;
    // Sample numbers counted from 1. The list stays empty while allSync holds and is filled in
    // when the first other sample turns up.
    std::vector<uint32_t> syncSamples;
    bool allSync = true;
    std::vector<uint64_t> chunkOffsets;
    std::vector<StscEntry> stsc;
};

// One sample with the trex, tfhd and trun values already resolved.
struct FragSample {
    uint32_t size;
    uint32_t duration;
    uint32_t flags;
    int64_t offset;  // composition offset
};

// One trun, which becomes one chunk. track points into the vector held by UnfragmentMoov, so that
// vector must not grow while runs exist.
struct FragRun {
    FragTrack* track;
    bool hasBaseTime;
    uint64_t baseTime;
    uint32_t description;
    uint64_t dataStart;
    std::vector<FragSample> samples;
};

// A bounded big-endian reader over a box payload.
class Cursor {
public:
    Cursor(const uint8_t* p, uint64_t len) : m_p(p), m_len(len) {}
    bool U32(uint32_t* v) {
        // m_pos never exceeds m_len, so the subtraction cannot wrap. A failed read moves nothing
        // and leaves *v alone, which lets callers preset a default.
        if (m_len - m_pos < 4) {
            return false;
        }
        *v = ReadU32(m_p + m_pos);
        m_pos += 4;
        return true;
    }
    bool U64(uint64_t* v) {
        if (m_len - m_pos < 8) {
            return false;
        }
        *v = ReadU64(m_p + m_pos);
        m_pos += 8;
        return true;
    }

private:
    const uint8_t* m_p;
    uint64_t m_len;
    uint64_t m_pos = 0;
};

// Calls f(type, payload, length) for each box in [p, p + len); false on a
// malformed box.
template <typename F>
bool ForEachBox(const uint8_t* p, uint64_t len, F f) {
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
        // The callback also returns false to give up, so the caller sees one result for a
        // malformed box and for content that was refused.
        if (!f(reinterpret_cast<const char*>(p + pos + 4), p + pos + header, size - header)) {
            return false;
        }
        pos += size;
    }
    return true;
}

// Fills in the defaults of the tracks already collected from moov. A trex for an unknown id is
// ignored, and a track without a trex keeps the initial values of FragTrack.
bool ParseTrex(const uint8_t* p, uint64_t len, std::vector<FragTrack>* tracks) {
    return ForEachBox(p, len, [tracks](const char* type, const uint8_t* body, uint64_t bodyLen) {
        if (!TypeIs(type, "trex")) {
            return true;
        }
        Cursor c(body, bodyLen);
        uint32_t vf = 0, id = 0, desc = 0, dur = 0, size = 0, flags = 0;
        if (!c.U32(&vf) || !c.U32(&id) || !c.U32(&desc) || !c.U32(&dur) || !c.U32(&size) || !c.U32(&flags)) {
            return false;
        }
        for (FragTrack& t : *tracks) {
            if (t.id == id) {
                t.defaultDescription = desc;
                t.defaultDuration = dur;
                t.defaultSize = size;
                t.defaultFlags = flags;
            }
        }
        return true;
    });
}

// The runs of one moof. False when it is malformed.
bool ParseMoof(const uint8_t* p, uint64_t len, uint64_t moofOffset, std::vector<FragTrack>* tracks,
               std::vector<FragRun>* runs) {
    // These two carry over from one traf to the next, because the data of a later traf may be
    // placed relative to the end of the one before.
    uint64_t previousTrafEnd = moofOffset;
    bool firstTraf = true;
    return ForEachBox(p, len, [&](const char* type, const uint8_t* body, uint64_t bodyLen) {
        if (!TypeIs(type, "traf")) {
            return true;
        }
        FragTrack* track = nullptr;
        uint32_t tfhdFlags = 0;
        uint64_t base = 0;
        uint32_t description = 0, dDuration = 0, dSize = 0, dFlags = 0;
        bool haveTfhd = false;
        bool hasBaseTime = false;
        uint64_t baseTime = 0;
        uint64_t dataEnd = 0;
        bool firstRun = true;
        bool ok = ForEachBox(body, bodyLen, [&](const char* t, const uint8_t* b, uint64_t bl) {
            Cursor c(b, bl);
            uint32_t vf = 0;
            if (TypeIs(t, "tfhd")) {
                uint32_t id = 0;
                if (!c.U32(&vf) || !c.U32(&id)) {
                    return false;
                }
                tfhdFlags = vf & 0xFFFFFF;
                for (FragTrack& ft : *tracks) {
                    track = ft.id == id ? &ft : track;
                }
                if (track == nullptr) {
                    return true;  // a track the moov does not describe
                }
                description = track->defaultDescription;
                dDuration = track->defaultDuration;
                dSize = track->defaultSize;
                dFlags = track->defaultFlags;
                if (tfhdFlags & 0x1) {
                    if (!c.U64(&base)) {
                        return false;
                    }
                } else {
                    // Without an explicit base, data is counted from the start of the moof for the
                    // first traf or when flag 0x020000 is set; otherwise it continues where the
                    // data of the previous traf ended.
                    base = (tfhdFlags & 0x020000) || firstTraf ? moofOffset : previousTrafEnd;
                }
                // The optional fields are stored in this order, each present only when its flag is
                // set, so the reads must keep the order. A present field replaces the trex default
                // loaded above.
                if ((tfhdFlags & 0x2) && !c.U32(&description)) {
                    return false;
                }
                if ((tfhdFlags & 0x8) && !c.U32(&dDuration)) {
                    return false;
                }
                if ((tfhdFlags & 0x10) && !c.U32(&dSize)) {
                    return false;
                }
                if ((tfhdFlags & 0x20) && !c.U32(&dFlags)) {
                    return false;
                }
                haveTfhd = true;
                // A traf without runs thus ends at its own base.
                dataEnd = base;
                return true;
            }
            if (!haveTfhd || track == nullptr) {
                return haveTfhd || !(TypeIs(t, "tfdt") || TypeIs(t, "trun"));
            }
            if (TypeIs(t, "tfdt")) {
                if (!c.U32(&vf)) {
                    return false;
                }
                if (vf >> 24 == 1) {
                    if (!c.U64(&baseTime)) {
                        return false;
                    }
                } else {
                    uint32_t v = 0;
                    if (!c.U32(&v)) {
                        return false;
                    }
                    baseTime = v;
                }
                hasBaseTime = true;
                return true;
            }
            if (!TypeIs(t, "trun")) {
                return true;
            }
            uint32_t count = 0;
            if (!c.U32(&vf) || !c.U32(&count)) {
                return false;
            }
            const uint32_t flags = vf & 0xFFFFFF;
            // Version 0 stores composition offsets unsigned, later versions signed; this decides
            // how the same 32 bits are widened below.
            const bool signedOffsets = (vf >> 24) >= 1;
            FragRun run{track, false, 0, description, 0, {}};
            // A run without its own offset follows the data of the run before it.
            uint64_t start = firstRun ? base : dataEnd;
            if (flags & 0x1) {
                uint32_t off = 0;
                if (!c.U32(&off)) {
                    return false;
                }
                // The offset is signed and is extended to 64 bits before the unsigned addition, so
                // a negative one moves back: base 1000 with 0xFFFFFFF8 gives 992. Whether the
                // result lies in the file is left to InsideMedia.
                start = base + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(off)));
            }
            uint32_t firstFlags = dFlags;
            bool haveFirstFlags = false;
            if (flags & 0x4) {
                if (!c.U32(&firstFlags)) {
                    return false;
                }
                haveFirstFlags = true;
            }
            // Each sample takes at least 4 bytes when it has any field.
            const uint32_t fieldCount = ((flags & 0x100) != 0) + ((flags & 0x200) != 0) + ((flags & 0x400) != 0) +
                                        ((flags & 0x800) != 0);
            // Bounds the loop by the size of the box: with 3 fields a sample takes 12 bytes, so a
            // box of 100 bytes cannot hold more than 8. Without fields there is no such bound,
            // since the samples then consist of defaults alone.
            if (fieldCount > 0 && count > bl / (4 * fieldCount)) {
                return false;
            }
            // The count comes from the file, so the memory taken up front is capped; the vector
            // grows further if the samples are really there.
            run.samples.reserve(std::min<uint32_t>(count, 1u << 20));
            uint64_t bytes = 0;
            for (uint32_t i = 0; i < count; ++i) {
                FragSample s{dSize, dDuration, i == 0 && haveFirstFlags ? firstFlags : dFlags, 0};
                uint32_t v = 0;
                if ((flags & 0x100) && !c.U32(&s.duration)) {
                    return false;
                }
                if ((flags & 0x200) && !c.U32(&s.size)) {
                    return false;
                }
                if ((flags & 0x400) && !c.U32(&v)) {
                    return false;
                }
                if (flags & 0x400) {
                    // The value is read from the box in either case to keep the cursor in step,
                    // but the first-sample flags win for sample 0.
                    s.flags = i == 0 && haveFirstFlags ? firstFlags : v;
                }
                if (flags & 0x800) {
                    if (!c.U32(&v)) {
                        return false;
                    }
                    s.offset = signedOffsets ? static_cast<int32_t>(v) : static_cast<int64_t>(v);
                }
                bytes += s.size;
                run.samples.push_back(s);
            }
            // The base time holds for the start of the traf. Later runs carry none and simply
            // continue from the running time of the track.
            if (firstRun) {
                run.hasBaseTime = hasBaseTime;
                run.baseTime = baseTime;
            }
            run.dataStart = start;
            dataEnd = start + bytes;
            firstRun = false;
            // A run without samples would become a chunk with no samples, so it is dropped.
            if (!run.samples.empty()) {
                runs->push_back(std::move(run));
            }
            return true;
        });
        if (!ok) {
            return false;
        }
        firstTraf = false;
        previousTrafEnd = dataEnd;
        return true;
    });
}

// The payload of a whole media box that holds [start, start + len).
bool InsideMedia(const std::vector<TopBox*>& mdats, uint64_t start, uint64_t len) {
    // Needs mdats in ascending order, which the top-level parse gives. The search finds the first
    // box whose payload starts after start, so the box before it is the only one that can hold the
    // range.
    auto it = std::upper_bound(mdats.begin(), mdats.end(), start,
                               [](uint64_t o, const TopBox* b) { return o < b->PayloadStart(); });
    if (it == mdats.begin()) {
        return false;
    }
    const TopBox* b = *(it - 1);
    // Written with subtractions so that start + len cannot overflow. In a 500-byte payload at
    // 1000, start 1400 leaves 100 bytes, so a length of 200 is refused.
    return start - b->PayloadStart() <= b->PayloadSize() && len <= b->PayloadSize() - (start - b->PayloadStart());
}

void AddRunToTrack(const FragRun& run, FragTrack* t) {
    // stts holds only durations, so a gap can be kept only by lengthening a sample. With a last
    // run of {30, 1000}, time 30000 and a base time of 31500, the run becomes {29, 1000} plus {1,
    // 2500}. A base time at or before the running time changes nothing.
    if (run.hasBaseTime && run.baseTime > t->dts && t->sampleCount > 0) {
        // A gap: the sample before it lasts until the fragment starts.
        uint64_t gap = run.baseTime - t->dts;
        Run& last = t->stts.back();
        uint32_t longer = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(last.value) + gap, UINT32_MAX));
        if (last.count == 1) {
            // A run of one sample can be changed in place; in a longer run the last sample has to
            // be split off, or the samples before it would be stretched too.
            last.value = longer;
        } else {
            --last.count;
            t->stts.push_back(Run{1, longer});
        }
        t->dts = run.baseTime;
    }
    t->chunkOffsets.push_back(run.dataStart);
    const uint32_t n = static_cast<uint32_t>(run.samples.size());
    // A new entry is needed only when the sample count or the description changes. Runs of 10, 10
    // and 7 samples give {1, 10} and {3, 7}. The chunk was added above, so the size of
    // chunkOffsets is already its number counted from 1.
    if (t->stsc.empty() || t->stsc.back().samplesPerChunk != n || t->stsc.back().description != run.description) {
        t->stsc.push_back(StscEntry{static_cast<uint32_t>(t->chunkOffsets.size()), n, run.description});
    }
    for (const FragSample& s : run.samples) {
        ++t->sampleCount;
        t->sizes.push_back(s.size);
        AddRun(&t->stts, s.duration);
        // A negative offset is kept as its 32-bit pattern; negativeOffset later selects the table
        // version that reads it as signed.
        AddRun(&t->ctts, static_cast<uint32_t>(s.offset));
        t->anyOffset = t->anyOffset || s.offset != 0;
        t->negativeOffset = t->negativeOffset || s.offset < 0;
        const bool sync = (s.flags & 0x10000) == 0;
        // The first non-sync sample forces an explicit list, so all samples before it are entered
        // now. For sync, sync, non-sync, sync the third sample adds 1 and 2, and the fourth adds
        // 4. sampleCount already includes the current sample.
        if (!sync && t->allSync) {
            t->allSync = false;
            for (uint32_t i = 1; i < t->sampleCount; ++i) {
                t->syncSamples.push_back(i);
            }
        }
        if (sync && !t->allSync) {
            t->syncSamples.push_back(t->sampleCount);
        }
        t->dts += s.duration;
    }
}

// The boxes that describe samples one by one or in runs. Those of the source moov do not match the
// rebuilt sample list, so they go, while stsd and other boxes in stbl stay.
bool IsSampleTable(const char* type) {
    for (const char* t : {"stts", "ctts", "stss", "stsc", "stsz", "stz2", "stco", "co64", "sdtp", "stps", "cslg"}) {
        if (TypeIs(type, t)) {
            return true;
        }
    }
    return false;
}

void ReplaceSampleTables(Node* stbl, const FragTrack& t) {
    std::vector<Node> kept;
    for (Node& c : stbl->children) {
        if (!IsSampleTable(c.type)) {
            kept.push_back(std::move(c));
        }
    }
    // The old nodes are gone after this line, so pointers to offset tables may be collected only
    // once this function has run.
    stbl->children = std::move(kept);

    BoxBuffer stts;
    stts.U32(0);
    stts.U32(static_cast<uint32_t>(t.stts.size()));
    for (const Run& r : t.stts) {
        stts.U32(r.count);
        stts.U32(r.value);
    }
    stbl->children.push_back(LeafNode("stts", stts));
    // Leaving ctts out means that composition and decode times are equal, so a table of zeros is
    // not needed.
    if (t.anyOffset) {
        BoxBuffer ctts;
        // The top byte is the version; version 1 makes the offsets signed.
        ctts.U32(t.negativeOffset ? 0x01000000 : 0);
        ctts.U32(static_cast<uint32_t>(t.ctts.size()));
        for (const Run& r : t.ctts) {
            ctts.U32(r.count);
            ctts.U32(r.value);
        }
        stbl->children.push_back(LeafNode("ctts", ctts));
    }
    // A missing stss means that all samples are sync samples. A track with none gets an stss with
    // no entries, which is a different statement.
    if (!t.allSync) {
        BoxBuffer stss;
        stss.U32(0);
        stss.U32(static_cast<uint32_t>(t.syncSamples.size()));
        for (uint32_t n : t.syncSamples) {
            stss.U32(n);
        }
        stbl->children.push_back(LeafNode("stss", stss));
    }
    BoxBuffer stsc;
    stsc.U32(0);
    stsc.U32(static_cast<uint32_t>(t.stsc.size()));
    for (const StscEntry& e : t.stsc) {
        stsc.U32(e.firstChunk);
        stsc.U32(e.samplesPerChunk);
        stsc.U32(e.description);
    }
    stbl->children.push_back(LeafNode("stsc", stsc));
    BoxBuffer stsz;
    stsz.U32(0);
    // A common sample size of 0 says that a table with one size per sample follows.
    stsz.U32(0);
    stsz.U32(t.sampleCount);
    for (uint32_t s : t.sizes) {
        stsz.U32(s);
    }
    stbl->children.push_back(LeafNode("stsz", stsz));
    Node stco;
    std::memcpy(stco.type, "stco", 4);
    stco.offsets = true;
    // SerializeNode copies 4 bytes of version and flags from the payload, so they must exist. The
    // entries are still source positions here; Optimize moves them and widens the table if needed.
    stco.payload.assign(4, 0);
    stco.chunkOffsets = t.chunkOffsets;
    stbl->children.push_back(std::move(stco));
}

// Turns the moov of a fragmented file into an ordinary one that indexes the
// samples of its whole fragments; *media takes the media boxes those samples
// lie in, in file order.
bool UnfragmentMoov(int fd, Node* moov, std::vector<TopBox>& boxes, std::vector<TopBox*>* media) {
    Node* mvhd = Child(moov, "mvhd");
    if (mvhd == nullptr || mvhd->payload.size() < 20) {
        return false;
    }
    const bool mv1 = mvhd->payload[0] == 1;
    const uint32_t movieScale = ReadU32(&mvhd->payload[mv1 ? 20 : 12]);

    std::vector<FragTrack> tracks;
    for (Node& c : moov->children) {
        if (!TypeIs(c.type, "trak")) {
            continue;
        }
        Node* tkhd = Child(&c, "tkhd");
        Node* mdia = Child(&c, "mdia");
        Node* mdhd = mdia ? Child(mdia, "mdhd") : nullptr;
        Node* minf = mdia ? Child(mdia, "minf") : nullptr;
        if (tkhd == nullptr || mdhd == nullptr || minf == nullptr || Child(minf, "stbl") == nullptr ||
            tkhd->payload.size() < 24 || mdhd->payload.size() < 24) {
            return false;
        }
        FragTrack t;
        t.trak = &c;
        // The id follows 4 bytes of version and flags and the two times: at 12 with 32-bit times
        // and at 20 with the 64-bit times of version 1. The time scale sits at the same place in
        // mdhd. The size check above covers both.
        t.id = ReadU32(&tkhd->payload[tkhd->payload[0] == 1 ? 20 : 12]);
        t.timeScale = ReadU32(&mdhd->payload[mdhd->payload[0] == 1 ? 20 : 12]);
        tracks.push_back(t);
    }
    // A second pass, because trex can only be matched once all tracks are collected, wherever mvex
    // stands in moov. After this the tracks vector no longer changes size, so pointers to its
    // elements hold.
    for (Node& c : moov->children) {
        if (TypeIs(c.type, "mvex") && !ParseTrex(c.payload.data(), c.payload.size(), &tracks)) {
            return false;
        }
    }

    std::vector<TopBox*> mdats;
    for (TopBox& b : boxes) {
        if (TypeIs(b.type, "mdat")) {
            mdats.push_back(&b);
        }
    }
    // Fragments in file order; the first one that is malformed or whose data
    // is not all in the file ends the recording.
    uint64_t end = UINT64_MAX;
    std::vector<uint8_t> bytes;
    for (const TopBox& b : boxes) {
        if (!TypeIs(b.type, "moof")) {
            continue;
        }
        // Collected separately for each fragment and added to the tracks only when the whole
        // fragment has passed, so a broken one leaves no samples behind.
        std::vector<FragRun> runs;
        bool whole = b.PayloadSize() <= kMaxMoofBytes;
        if (whole) {
            bytes.resize(static_cast<size_t>(b.PayloadSize()));
            whole = ReadAt(fd, bytes.data(), bytes.size(), b.PayloadStart()) &&
                    ParseMoof(bytes.data(), bytes.size(), b.offset, &tracks, &runs);
        }
        for (const FragRun& r : runs) {
            uint64_t len = 0;
            for (const FragSample& s : r.samples) {
                len += s.size;
            }
            // A media box cut off by the end of the file is not in mdats, so a fragment whose data
            // it held fails here.
            whole = whole && InsideMedia(mdats, r.dataStart, len);
        }
        if (!whole) {
            // Nothing from this moof on is used, not even later fragments that are intact.
            end = b.offset;
            break;
        }
        for (const FragRun& r : runs) {
            AddRunToTrack(r, r.track);
        }
    }
    for (TopBox* b : mdats) {
        // Media boxes behind the broken fragment are left out of the copy too.
        if (b->offset < end) {
            media->push_back(b);
        }
    }

    uint64_t movieDuration = 0;
    for (FragTrack& t : tracks) {
        Node* mdia = Child(t.trak, "mdia");
        Node* stbl = Child(Child(mdia, "minf"), "stbl");
        // The movie header and the track header count in the movie's time scale, while mdhd counts
        // in the track's own. The movie lasts as long as its longest track.
        const uint64_t inMovie = RescaleTicks(t.dts, movieScale, t.timeScale);
        movieDuration = std::max(movieDuration, inMovie);
        if (!SetHeaderDuration(Child(mdia, "mdhd"), 4, t.dts) || !SetHeaderDuration(Child(t.trak, "tkhd"), 8, inMovie)) {
            return false;
        }
        ReplaceSampleTables(stbl, t);
    }
    if (!SetHeaderDuration(mvhd, 4, movieDuration)) {
        return false;
    }
    // mvex must go, or the result would still announce fragments. This comes last because mvhd and
    // the trak pointers lead into the vector that is emptied here.
    std::vector<Node> kept;
    for (Node& c : moov->children) {
        if (!TypeIs(c.type, "mvex")) {
            kept.push_back(std::move(c));
        }
    }
    moov->children = std::move(kept);
    return true;
}

// Closes the descriptor on each way out of Optimize. Setting fd to -1 hands the closing back to
// the code.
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

// Copies len bytes from one file to the other: inside the kernel while the
// file systems allow it (*inKernel is cleared for good when they do not),
// else through the buffer. A source that ends early fails.
bool CopyRange(int from, uint64_t fromOffset, int to, uint64_t toOffset, uint64_t len,
               std::vector<uint8_t>* buffer, bool* inKernel) {
    while (len > 0 && *inKernel) {
        // copy_file_range works on these copies of the offsets and leaves the file positions
        // alone. The real offsets advance by the returned count, so short copies simply go round
        // again.
        loff_t in = static_cast<loff_t>(fromOffset);
        loff_t out = static_cast<loff_t>(toOffset);
        const ssize_t n = copy_file_range(from, &in, to, &out, static_cast<size_t>(std::min<uint64_t>(len, 1u << 30)), 0);
        if (n > 0) {
            fromOffset += static_cast<uint64_t>(n);
            toOffset += static_cast<uint64_t>(n);
            len -= static_cast<uint64_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                             errno == EBADF || errno == ETXTBSY)) {
            *inKernel = false;
        } else {
            // Also reached when the call returns 0, which means that the source ended before len
            // bytes were copied.
            return false;
        }
    }
    // Takes over at the point the kernel copy reached. The buffer must not be empty, or no round
    // would make progress.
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

// A name without a slash lies in the current folder, and a slash at the very start means the root.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Parses the source, settles the complete layout, and only then creates a temporary file, fills it
// and renames it over dst. A source refused while parsing or laying out therefore creates no file,
// and a failure while copying leaves an existing dst as it was.
bool Optimize(const std::string& src, const std::string& dst, uint32_t flags) {
    if (src == dst) {
        return false;
    }
    Fd in;
    in.fd = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
        return false;
    }
    struct stat srcStat;
    // Only a regular file has a size to check boxes against and can be read at offsets.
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
    uint64_t tornAt = UINT64_MAX;
    if (!ParseTopBoxes(in.fd, fileSize, &boxes, &tornAt)) {
        return false;
    }
    const TopBox* ftyp = nullptr;
    const TopBox* moovBox = nullptr;
    std::vector<TopBox*> rest;
    bool anyMoof = false;
    for (TopBox& b : boxes) {
        if (TypeIs(b.type, "moof")) {
            anyMoof = true;
            continue;
        }
        // Only the first ftyp is moved to the front; a further one is copied like an ordinary box.
        if (TypeIs(b.type, "ftyp") && ftyp == nullptr) {
            ftyp = &b;
        } else if (TypeIs(b.type, "moov")) {
            // With two moov boxes it would be unclear which one describes the media, so the source
            // is refused.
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
    bool fragmented = false;
    if (!ParseChildren(moovBytes.data(), moovBytes.size(), &moov.children, 1, &fragmented)) {
        return false;
    }
    // The nodes own copies of their content, so the raw bytes, which may be large, are released
    // before the rest of the work.
    moovBytes.clear();
    moovBytes.shrink_to_fit();
    // A plain file must be whole; a fragmented one ends at its last whole
    // fragment. Fragments without a fragmented moov are not ours to read.
    if ((!fragmented && (anyMoof || tornAt != UINT64_MAX)) || moovBox->offset > tornAt) {
        return false;
    }
    if (fragmented) {
        // The list is rebuilt with media boxes alone, so other top-level boxes of a fragmented
        // source are not copied; ftyp is handled separately.
        rest.clear();
        if (!UnfragmentMoov(in.fd, &moov, boxes, &rest)) {
            return false;
        }
    }
    // Collected after UnfragmentMoov, which replaces nodes; the tree keeps its shape from here on.
    std::vector<Node*> tables;
    CollectOffsetNodes(&moov, &tables);

    // Place the boxes; widen offset tables until every moved offset fits.
    const uint64_t ftypSize = ftyp != nullptr ? ftyp->size : 0;
    // The media boxes of a fragmented source become one.
    uint64_t mergedPayload = 0;
    for (TopBox* b : rest) {
        mergedPayload += b->PayloadSize();
    }
    // The position of the media depends on the size of moov, and that on the width of its tables.
    // Widening a table of 1000 entries adds 4000 bytes and pushes all media back, which may take
    // another table over the limit, so the layout is repeated until nothing changes.
    for (size_t round = 0;; ++round) {
        uint64_t pos = ftypSize + NodeSize(moov);
        if (fragmented) {
            pos += HeaderSizeFor(mergedPayload);
        }
        for (TopBox* b : rest) {
            // Boxes that are merged lie directly behind one another under the single header
            // counted above; otherwise each one is preceded by its own.
            b->newPayloadStart = pos + (fragmented ? 0 : HeaderSizeFor(b->PayloadSize()));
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
        // wide is never taken back and each repeated round has widened at least one table, so the
        // number of rounds is bound by the number of tables.
        if (round > tables.size()) {
            return false;
        }
    }

    // Done after the last round, so its length equals the NodeSize that the media positions were
    // based on.
    BoxBuffer moovOut;
    SerializeNode(moov, &moovOut);

    // The temporary file lies in the folder of dst, so the rename stays within one file system and
    // replaces dst in one step. mkostemp writes the chosen name into pattern.
    std::string pattern = dst + ".XXXXXX";
    Fd out;
    out.fd = mkostemp(&pattern[0], O_CLOEXEC);
    if (out.fd < 0) {
        return false;
    }
    TempName tmp;
    tmp.path = pattern;
    // mkostemp creates the file for its owner alone, so the copy is given the permission bits of
    // the source.
    bool ok = fchmod(out.fd, srcStat.st_mode & 0777) == 0;
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(kCopyBlockBytes);
    } catch (const std::bad_alloc&) {
        // Ends through the common failure path, which closes and removes the temporary file.
        ok = false;
    }
    const bool sync = (flags & MP4_OPTIMIZE_NO_SYNC) == 0;
    bool inKernel = true;
    uint64_t pos = 0;
    uint64_t flushedTo = 0;  // the copy before this has been handed to the disk
    if (ok && ftyp != nullptr) {
        ok = CopyRange(in.fd, ftyp->offset, out.fd, 0, ftyp->size, &buffer, &inKernel);
        pos = ftyp->size;
    }
    if (ok) {
        ok = WriteAt(out.fd, moovOut.Data().data(), moovOut.Size(), pos);
        pos += moovOut.Size();
    }
    if (ok && fragmented) {
        BoxBuffer header;
        WriteHeader(&header, "mdat", mergedPayload);
        // pos needs no step past this header, since each payload goes to its own newPayloadStart,
        // which already allows for it.
        ok = WriteAt(out.fd, header.Data().data(), header.Size(), pos);
    }
    for (TopBox* b : rest) {
        if (!ok) {
            break;
        }
        if (!fragmented) {
            BoxBuffer header;
            WriteHeader(&header, b->type, b->PayloadSize());
            // pos is the end of the previous box, and the layout left exactly the size of this
            // header before newPayloadStart.
            ok = WriteAt(out.fd, header.Data().data(), header.Size(), pos);
        }
        ok = ok && CopyRange(in.fd, b->PayloadStart(), out.fd, b->newPayloadStart, b->PayloadSize(), &buffer,
                             &inKernel);
        pos = b->newPayloadStart + b->PayloadSize();
        if (ok && sync && pos - flushedTo >= kCopyBlockBytes) {
            // The disk starts on what is copied while the copy goes on, so
            // the fsync below waits for little more than the last part.
            (void)sync_file_range(out.fd, static_cast<off64_t>(flushedTo), static_cast<off64_t>(pos - flushedTo),
                                  SYNC_FILE_RANGE_WRITE);
            flushedTo = pos;
        }
    }
    // The caller deletes the source once this returns: the copy must be on
    // disk, unless it is a temporary copy itself.
    ok = ok && (!sync || fsync(out.fd) == 0);
    int fd = out.fd;
    // Cleared before closing so that the destructor does not close the same number again, which
    // might by then belong to another file.
    out.fd = -1;
    // The close comes first in the condition so that it runs even after a failure; its own error
    // counts too, since some file systems report a failed write only then.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.path.c_str(), dst.c_str()) == 0;
    if (!ok) {
        return false;
    }
    tmp.keep = true;
    if (!sync) return true;
    // The new name is an entry in the folder, so the folder is flushed as well. The copy is
    // already complete and in place, so a failure here does not change the result.
    Fd dir;
    dir.fd = open(FolderOf(dst).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0) {
        (void)fsync(dir.fd);
    }
    return true;
}

}  // namespace

}  // namespace muxwell

// Returns 1 when the copy is in place and 0 otherwise. Null, empty or unconvertible names are
// refused before a file is opened.
int OptimizeMP4File(const char* srcPath, const char* destPath, uint32_t flags) {
    std::string src;
    std::string dst;
    if (!muxwell::LocalNameToOs(srcPath, &src) || !muxwell::LocalNameToOs(destPath, &dst)) {
        return 0;
    }
    // Buffers and tables grow with the source, so running out of memory is reported as an ordinary
    // failure; unwinding closes the files and removes the temporary one.
    try {
        return muxwell::Optimize(src, dst, flags) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
