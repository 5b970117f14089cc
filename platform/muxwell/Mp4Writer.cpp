// The writer behind the libmp4v2-shaped calls of Muxwell.h.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/Guarded.h"
#include "common/Worker.h"
#include "platform/muxwell/BitReader.h"
#include "platform/muxwell/Mp4Box.h"
#include "platform/muxwell/Muxwell.h"
#include "platform/muxwell/MuxwellTest.h"

namespace muxwell {

namespace {

constexpr uint32_t kDefaultMovieTimeScale = 1000;
// A track's samples are gathered into a chunk until it holds this much track
// time; one second interleaves the tracks finely enough for players that read
// the file front to back, and keeps the chunk table small.
constexpr uint32_t kChunkSeconds = 1;
// ... or this many bytes, which bounds the memory a chunk takes.
constexpr size_t kChunkMaxBytes = 4u << 20;
// Seconds between 1904-01-01 (the MP4 epoch) and 1970-01-01.
constexpr uint64_t kMp4EpochOffset = 2082844800ull;
// Size of the placeholder written in front of the media data: a free box and
// the mdat header, turned into a single 64-bit mdat header when needed.
constexpr uint64_t kMdatHeaderRoom = 16;

// Fragmented layout: a fragment is cut on every whole second of track time...
constexpr uint32_t kFragmentSeconds = 1;
// ... or earlier once this much media waits.
constexpr size_t kFragmentMaxBytes = 4u << 20;
// Before the first fragment the samples wait until a video and an audio track
// both have samples, or until one track holds this much time or the waiting
// samples this many bytes (a recording of one kind only).
constexpr uint32_t kHoldSeconds = 2;
constexpr size_t kHoldMaxBytes = 16u << 20;
// Room behind the first moov (a free box) for rewriting it in place when a
// track or a track's configuration comes after the first fragment.
constexpr uint64_t kInitRoom = 4096;

// trun sample flags: a sync sample; one that depends on others.
constexpr uint32_t kSyncSampleFlags = 0x02000000;
constexpr uint32_t kNonSyncSampleFlags = 0x01010000;

std::atomic<bool> g_plainLayout{false};

enum class Kind { kVideo, kAudio };

struct Run {
    uint32_t count;
    uint32_t value;
};

struct StscEntry {
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
};

struct PendingSample {
    uint32_t size;
    uint32_t duration;
    uint32_t renderingOffset;  // signed, two's complement
    bool sync;
};

void AddRun(std::vector<Run>* runs, uint32_t value) {
    if (!runs->empty() && runs->back().value == value) {
        ++runs->back().count;
    } else {
        runs->push_back(Run{1, value});
    }
}

struct Track {
    MP4TrackId id = MP4_INVALID_TRACK_ID;
    Kind kind = Kind::kVideo;
    uint32_t timeScale = 0;
    MP4Duration fixedDuration = MP4_INVALID_DURATION;

    // H.264
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t profile = 0;
    uint8_t compat = 0;
    uint8_t level = 0;
    uint8_t lengthSizeMinusOne = 3;
    std::vector<std::vector<uint8_t>> sps;
    std::vector<std::vector<uint8_t>> pps;

    // Audio
    uint8_t audioType = MP4_MPEG4_AUDIO_TYPE;
    std::vector<uint8_t> esConfig;
    uint16_t channels = 2;

    // Samples on disk.
    uint32_t sampleCount = 0;
    std::vector<uint32_t> sizes;
    std::vector<Run> stts;
    std::vector<Run> ctts;
    bool anyRenderingOffset = false;
    bool negativeRenderingOffset = false;  // ctts version 1
    bool allSync = true;
    std::vector<uint32_t> syncSamples;  // filled once a non-sync sample appears
    std::vector<uint64_t> chunkOffsets;
    std::vector<StscEntry> stsc;
    uint64_t duration = 0;  // track ticks
    uint64_t totalBytes = 0;
    uint32_t maxSampleSize = 0;
    std::vector<uint64_t> bytesPerSecond;

    // The chunk being gathered (fragmented layout: the samples not yet in a
    // fragment).
    std::vector<uint8_t> chunkData;
    std::vector<PendingSample> chunkSamples;
    uint64_t chunkDuration = 0;

    // Fragmented layout: the init segment on disk describes this track, or a
    // rewrite of it found no room and the track's samples are refused.
    bool inInit = false;
    bool refused = false;

    // Counts a sample that reached a fragment (the fragmented layout keeps no
    // sample tables; only what the decoder configuration reports).
    void CountFragmentSample(const PendingSample& s) {
        ++sampleCount;
        size_t second = static_cast<size_t>(duration / timeScale);
        if (bytesPerSecond.size() <= second) {
            bytesPerSecond.resize(second + 1, 0);
        }
        bytesPerSecond[second] += s.size;
        duration += s.duration;
        totalBytes += s.size;
        maxSampleSize = std::max(maxSampleSize, s.size);
    }

    void CommitChunk(uint64_t offset) {
        chunkOffsets.push_back(offset);
        uint32_t n = static_cast<uint32_t>(chunkSamples.size());
        if (stsc.empty() || stsc.back().samplesPerChunk != n) {
            stsc.push_back(StscEntry{static_cast<uint32_t>(chunkOffsets.size()), n});
        }
        for (const PendingSample& s : chunkSamples) {
            ++sampleCount;
            sizes.push_back(s.size);
            AddRun(&stts, s.duration);
            AddRun(&ctts, s.renderingOffset);
            anyRenderingOffset = anyRenderingOffset || s.renderingOffset != 0;
            negativeRenderingOffset = negativeRenderingOffset || static_cast<int32_t>(s.renderingOffset) < 0;
            if (!s.sync && allSync) {
                allSync = false;
                for (uint32_t i = 1; i < sampleCount; ++i) {
                    syncSamples.push_back(i);
                }
            }
            if (s.sync && !allSync) {
                syncSamples.push_back(sampleCount);
            }
            size_t second = static_cast<size_t>(duration / timeScale);
            if (bytesPerSecond.size() <= second) {
                bytesPerSecond.resize(second + 1, 0);
            }
            bytesPerSecond[second] += s.size;
            duration += s.duration;
            totalBytes += s.size;
            maxSampleSize = std::max(maxSampleSize, s.size);
        }
        chunkData.clear();
        chunkSamples.clear();
        chunkDuration = 0;
    }
};

// Flushes a file's data to the disk on a thread of its own, so the writer never
// waits for the disk: each request is served by one fdatasync that covers
// every write made before it. A failed flush is kept and reported to the
// writer at its next step.
class DiskSyncer {
public:
    DiskSyncer() = default;
    ~DiskSyncer() { Stop(); }
    DiskSyncer(const DiskSyncer&) = delete;
    DiskSyncer& operator=(const DiskSyncer&) = delete;

    // Asks for a flush of everything written so far; false once a flush failed.
    bool Request(int fd) {
        {
            auto s = m_state.Lock();
            if (s->failed) return false;
            ++s->requested;
        }
        if (!m_thread.HasThread()) {
            m_fd = fd;
            if (!m_thread.Start("mp4-sync", [this] { Run(); })) {
                // No thread: flush here, as before.
                const bool ok = fdatasync(fd) == 0;
                auto s = m_state.Lock();
                s->served = s->requested;
                if (!ok) s->failed = true;
                return ok;
            }
        }
        m_thread.Wake();
        return true;
    }
    bool Failed() {
        return m_state.With([](const State& s) { return s.failed; });
    }
    // Ends the thread after the requests so far are served.
    void Stop() {
        m_thread.RequestStop();
        m_thread.Join();
    }

private:
    struct State {
        uint64_t requested = 0;
        uint64_t served = 0;
        bool failed = false;
    };

    void Run() {
        for (;;) {
            uint64_t target = 0;
            const bool owed = m_state.With([&](const State& s) {
                target = s.requested;
                return target != s.served;
            });
            if (!owed) {
                if (m_thread.StopRequested()) return;
                m_thread.WaitForWake();
                continue;
            }
            const bool ok = fdatasync(m_fd) == 0;
            auto s = m_state.Lock();
            s->served = target;
            if (!ok) s->failed = true;
        }
    }

    Guarded<State> m_state;
    int m_fd = -1;   // set before the thread starts
    Worker m_thread;  // last: ends before the rest goes
};

struct Mp4File {
    int fd = -1;
    uint32_t flags = 0;
    uint32_t movieTimeScale = kDefaultMovieTimeScale;
    uint8_t videoProfileLevel = 0xFF;
    uint8_t audioProfileLevel = 0xFF;
    uint64_t creationTime = 0;
    uint64_t mdatHeaderPos = 0;  // where the placeholder lies
    uint64_t pos = 0;            // end of the media data that reached the disk
    bool failed = false;
    bool tablesBroken = false;
    std::vector<std::unique_ptr<Track>> tracks;

    // Fragmented layout.
    bool fragmented = false;
    bool initWritten = false;
    uint64_t initPos = 0;              // where the init moov starts
    uint64_t initRoom = 0;             // bytes from there to the first fragment
    std::vector<uint8_t> initOnDisk;   // moov and the free box header behind it
    uint32_t sequence = 0;             // of the last fragment
    uint64_t nextCut = kFragmentSeconds;  // seconds of track time
    DiskSyncer syncer;                    // last member: its thread ends first

    Track* Find(MP4TrackId id) {
        for (auto& t : tracks) {
            if (t->id == id) {
                return t.get();
            }
        }
        return nullptr;
    }

    // Writes the gathered chunk of t at the end of the media data. A failed
    // write marks the file and cuts off what part of the chunk reached it.
    bool Flush(Track* t) {
        if (t->chunkSamples.empty()) {
            return !failed;
        }
        if (failed) {
            return false;
        }
        if (!WriteAt(fd, t->chunkData.data(), t->chunkData.size(), pos)) {
            failed = true;
            (void)ftruncate(fd, static_cast<off_t>(pos));
            return false;
        }
        uint64_t size = t->chunkData.size();
        try {
            t->CommitChunk(pos);
        } catch (const std::bad_alloc&) {
            // The tables are no longer whole: no index can describe the file.
            failed = true;
            tablesBroken = true;
            (void)ftruncate(fd, static_cast<off_t>(pos));
            return false;
        }
        pos += size;
        return true;
    }
};

Mp4File* FileOf(MP4FileHandle h) { return static_cast<Mp4File*>(h); }

uint64_t Rescale(uint64_t value, uint32_t to, uint32_t from) {
    if (from == 0) {
        return 0;
    }
    unsigned __int128 v = static_cast<unsigned __int128>(value) * to + from / 2;
    v /= from;
    return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v);
}

// ---- Bit readers for the parameter sets and the AudioSpecificConfig --------


// Profiles whose sequence parameter set carries the chroma format and bit
// depths, which avcC then repeats.
bool IsHighProfile(uint8_t profile) {
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135:
        return true;
    default:
        return false;
    }
}

struct ChromaInfo {
    uint32_t chromaFormat = 1;
    uint32_t bitDepthLumaMinus8 = 0;
    uint32_t bitDepthChromaMinus8 = 0;
};

bool ParseSpsChroma(const std::vector<uint8_t>& nal, ChromaInfo* info) {
    if (nal.size() < 4) {
        return false;
    }
    // Drop the emulation prevention bytes of the part that is read.
    std::vector<uint8_t> rbsp;
    int zeros = 0;
    for (size_t i = 1; i < nal.size() && rbsp.size() < 64; ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(nal[i]);
    }
    BitReader br(rbsp.data(), rbsp.size());
    uint32_t profile = 0, skip = 0, v = 0;
    if (!br.Bits(8, &profile) || !br.Bits(16, &skip) || !br.Ue(&v)) {
        return false;
    }
    if (!IsHighProfile(static_cast<uint8_t>(profile))) {
        return false;
    }
    if (!br.Ue(&info->chromaFormat) || info->chromaFormat > 3) {
        return false;
    }
    if (info->chromaFormat == 3 && !br.Bits(1, &skip)) {
        return false;
    }
    return br.Ue(&info->bitDepthLumaMinus8) && br.Ue(&info->bitDepthChromaMinus8) &&
           info->bitDepthLumaMinus8 <= 7 && info->bitDepthChromaMinus8 <= 7;
}

// Channel count from an MPEG-4 AudioSpecificConfig; 0 when it gives none.
uint16_t AscChannels(const std::vector<uint8_t>& asc) {
    BitReader br(asc.data(), asc.size());
    uint32_t objectType = 0, freqIndex = 0, skip = 0, channelConfig = 0;
    if (!br.Bits(5, &objectType)) {
        return 0;
    }
    if (objectType == 31 && !br.Bits(6, &skip)) {
        return 0;
    }
    if (!br.Bits(4, &freqIndex)) {
        return 0;
    }
    if (freqIndex == 15 && !br.Bits(24, &skip)) {
        return 0;
    }
    if (!br.Bits(4, &channelConfig)) {
        return 0;
    }
    if (channelConfig >= 1 && channelConfig <= 6) {
        return static_cast<uint16_t>(channelConfig);
    }
    return channelConfig == 7 ? 8 : 0;
}

// ---- moov ---------------------------------------------------------------

void WriteMatrix(BoxBuffer* b) {
    const uint32_t m[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t v : m) {
        b->U32(v);
    }
}

// Writes an MPEG-4 descriptor: tag, length in the expandable form, content.
void WriteDescriptor(BoxBuffer* b, uint8_t tag, const std::vector<uint8_t>& content) {
    b->U8(tag);
    uint32_t len = static_cast<uint32_t>(content.size());
    uint8_t parts[4];
    int n = 0;
    do {
        parts[n++] = static_cast<uint8_t>(len & 0x7F);
        len >>= 7;
    } while (len != 0 && n < 4);
    for (int i = n - 1; i >= 0; --i) {
        b->U8(static_cast<uint8_t>(parts[i] | (i > 0 ? 0x80 : 0)));
    }
    b->Bytes(content.data(), content.size());
}

void WriteAvc1(BoxBuffer* b, const Track& t) {
    b->Begin("avc1");
    b->Zeros(6);
    b->U16(1);  // data reference index
    b->Zeros(16);
    b->U16(t.width);
    b->U16(t.height);
    b->U32(0x00480000);  // 72 dpi
    b->U32(0x00480000);
    b->U32(0);
    b->U16(1);  // frames per sample
    b->Zeros(32);  // compressor name
    b->U16(0x0018);
    b->U16(0xFFFF);

    b->Begin("avcC");
    b->U8(1);
    b->U8(t.profile);
    b->U8(t.compat);
    b->U8(t.level);
    b->U8(static_cast<uint8_t>(0xFC | t.lengthSizeMinusOne));
    size_t spsCount = std::min<size_t>(t.sps.size(), 31);
    b->U8(static_cast<uint8_t>(0xE0 | spsCount));
    for (size_t i = 0; i < spsCount; ++i) {
        b->U16(static_cast<uint16_t>(t.sps[i].size()));
        b->Bytes(t.sps[i].data(), t.sps[i].size());
    }
    size_t ppsCount = std::min<size_t>(t.pps.size(), 255);
    b->U8(static_cast<uint8_t>(ppsCount));
    for (size_t i = 0; i < ppsCount; ++i) {
        b->U16(static_cast<uint16_t>(t.pps[i].size()));
        b->Bytes(t.pps[i].data(), t.pps[i].size());
    }
    ChromaInfo chroma;
    if (IsHighProfile(t.profile) && !t.sps.empty() && ParseSpsChroma(t.sps[0], &chroma)) {
        b->U8(static_cast<uint8_t>(0xFC | chroma.chromaFormat));
        b->U8(static_cast<uint8_t>(0xF8 | chroma.bitDepthLumaMinus8));
        b->U8(static_cast<uint8_t>(0xF8 | chroma.bitDepthChromaMinus8));
        b->U8(0);  // no SPS extensions
    }
    b->End();
    b->End();
}

void WriteMp4a(BoxBuffer* b, const Track& t, bool computeBitrate, bool withStats) {
    b->Begin("mp4a");
    b->Zeros(6);
    b->U16(1);
    b->Zeros(8);
    b->U16(t.channels);
    b->U16(16);
    b->U16(0);
    b->U16(0);
    b->U32(t.timeScale < 65536 ? t.timeScale << 16 : 0);

    uint32_t avgBitrate = 0;
    uint32_t maxBitrate = 0;
    if (withStats && computeBitrate && t.duration > 0) {
        avgBitrate = static_cast<uint32_t>(std::min<uint64_t>(
            Rescale(t.totalBytes * 8, t.timeScale, 1) / t.duration, UINT32_MAX));
        uint64_t peak = 0;
        for (uint64_t bytes : t.bytesPerSecond) {
            peak = std::max(peak, bytes);
        }
        maxBitrate = static_cast<uint32_t>(std::min<uint64_t>(peak * 8, UINT32_MAX));
        maxBitrate = std::max(maxBitrate, avgBitrate);
    }

    BoxBuffer decoderConfig;
    decoderConfig.U8(t.audioType);
    decoderConfig.U8(0x15);  // audio stream, upstream 0, reserved 1
    decoderConfig.U24(withStats ? std::min<uint32_t>(t.maxSampleSize, 0xFFFFFF) : 0);
    decoderConfig.U32(maxBitrate);
    decoderConfig.U32(avgBitrate);
    if (!t.esConfig.empty()) {
        WriteDescriptor(&decoderConfig, 0x05, t.esConfig);
    }
    BoxBuffer es;
    es.U16(static_cast<uint16_t>(t.id));
    es.U8(0);
    WriteDescriptor(&es, 0x04, decoderConfig.Data());
    WriteDescriptor(&es, 0x06, std::vector<uint8_t>{0x02});

    b->BeginFull("esds", 0, 0);
    WriteDescriptor(b, 0x03, es.Data());
    b->End();
    b->End();
}

// The sample tables of a fragmented file's moov: the description, no samples.
void WriteEmptyTables(BoxBuffer* b) {
    for (const char* type : {"stts", "stsc", "stsz", "stco"}) {
        b->BeginFull(type, 0, 0);
        if (std::strcmp(type, "stsz") == 0) {
            b->U32(0);
        }
        b->U32(0);
        b->End();
    }
}

void WriteStbl(BoxBuffer* b, const Track& t, bool closeComputeBitrate, bool force64, bool emptyTables,
               bool withStats) {
    b->Begin("stbl");

    b->BeginFull("stsd", 0, 0);
    b->U32(1);
    if (t.kind == Kind::kVideo) {
        WriteAvc1(b, t);
    } else {
        WriteMp4a(b, t, closeComputeBitrate, withStats);
    }
    b->End();

    if (emptyTables) {
        WriteEmptyTables(b);
        b->End();
        return;
    }

    b->BeginFull("stts", 0, 0);
    b->U32(static_cast<uint32_t>(t.stts.size()));
    for (const Run& r : t.stts) {
        b->U32(r.count);
        b->U32(r.value);
    }
    b->End();

    if (t.anyRenderingOffset) {
        b->BeginFull("ctts", t.negativeRenderingOffset ? 1 : 0, 0);
        b->U32(static_cast<uint32_t>(t.ctts.size()));
        for (const Run& r : t.ctts) {
            b->U32(r.count);
            b->U32(r.value);
        }
        b->End();
    }

    if (!t.allSync) {
        b->BeginFull("stss", 0, 0);
        b->U32(static_cast<uint32_t>(t.syncSamples.size()));
        for (uint32_t n : t.syncSamples) {
            b->U32(n);
        }
        b->End();
    }

    b->BeginFull("stsc", 0, 0);
    b->U32(static_cast<uint32_t>(t.stsc.size()));
    for (const StscEntry& e : t.stsc) {
        b->U32(e.firstChunk);
        b->U32(e.samplesPerChunk);
        b->U32(1);
    }
    b->End();

    b->BeginFull("stsz", 0, 0);
    b->U32(0);
    b->U32(t.sampleCount);
    for (uint32_t s : t.sizes) {
        b->U32(s);
    }
    b->End();

    bool co64 = force64;
    for (uint64_t o : t.chunkOffsets) {
        co64 = co64 || o > OffsetLimit();
    }
    b->BeginFull(co64 ? "co64" : "stco", 0, 0);
    b->U32(static_cast<uint32_t>(t.chunkOffsets.size()));
    for (uint64_t o : t.chunkOffsets) {
        if (co64) {
            b->U64(o);
        } else {
            b->U32(static_cast<uint32_t>(o));
        }
    }
    b->End();

    b->End();
}

void WriteTimes(BoxBuffer* b, bool v1, uint64_t created) {
    if (v1) {
        b->U64(created);
        b->U64(created);
    } else {
        b->U32(static_cast<uint32_t>(created));
        b->U32(static_cast<uint32_t>(created));
    }
}

void WriteDuration(BoxBuffer* b, bool v1, uint64_t d) {
    if (v1) {
        b->U64(d);
    } else {
        b->U32(static_cast<uint32_t>(d));
    }
}

enum class MoovKind {
    kPlain,       // the index of every sample
    kInit,        // fragmented: descriptions only, while recording
    kInitClosed,  // fragmented: as kInit, with the decoder sizes and bit rates
};

std::vector<uint8_t> BuildMoov(const Mp4File& f, uint32_t closeFlags, MoovKind kind) {
    const bool force64Time = (f.flags & MP4_CREATE_64BIT_TIME) != 0;
    const bool force64Data = (f.flags & MP4_CREATE_64BIT_DATA) != 0;
    const bool computeBitrate = (closeFlags & MP4_CLOSE_DO_NOT_COMPUTE_BITRATE) == 0;
    const bool times64 = force64Time || f.creationTime > UINT32_MAX;
    const bool init = kind != MoovKind::kPlain;
    const bool withStats = kind != MoovKind::kInit;

    // A fragmented file's moov holds no samples: every duration there is 0.
    uint64_t movieDuration = 0;
    for (const auto& t : f.tracks) {
        if (!init) {
            movieDuration = std::max(movieDuration, Rescale(t->duration, f.movieTimeScale, t->timeScale));
        }
    }

    BoxBuffer b;
    b.Begin("moov");

    bool v1 = times64 || movieDuration > UINT32_MAX;
    b.BeginFull("mvhd", v1 ? 1 : 0, 0);
    WriteTimes(&b, v1, f.creationTime);
    b.U32(f.movieTimeScale);
    WriteDuration(&b, v1, movieDuration);
    b.U32(0x00010000);  // rate 1.0
    b.U16(0x0100);      // volume 1.0
    b.Zeros(10);
    WriteMatrix(&b);
    b.Zeros(24);
    MP4TrackId nextId = 1;
    for (const auto& t : f.tracks) {
        nextId = std::max<MP4TrackId>(nextId, t->id + 1);
    }
    b.U32(nextId);
    b.End();

    b.BeginFull("iods", 0, 0);
    b.U8(0x10);  // initial object descriptor
    b.U8(7);
    b.U16(0x004F);  // descriptor id 1, no URL, no inline profiles
    b.U8(0xFF);     // OD profile: none required
    b.U8(0xFF);     // scene profile
    b.U8(f.audioProfileLevel);
    b.U8(f.videoProfileLevel);
    b.U8(0xFF);  // graphics profile
    b.End();

    for (const auto& tp : f.tracks) {
        const Track& t = *tp;
        if (t.refused) {
            continue;
        }
        const bool video = t.kind == Kind::kVideo;
        const uint64_t mediaTicks = init ? 0 : t.duration;
        uint64_t movieTicks = Rescale(mediaTicks, f.movieTimeScale, t.timeScale);

        b.Begin("trak");
        bool tv1 = times64 || movieTicks > UINT32_MAX;
        b.BeginFull("tkhd", tv1 ? 1 : 0, 0x3);  // enabled, in movie
        WriteTimes(&b, tv1, f.creationTime);
        b.U32(t.id);
        b.U32(0);
        WriteDuration(&b, tv1, movieTicks);
        b.Zeros(8);
        b.U16(0);                     // layer
        b.U16(0);                     // alternate group
        b.U16(video ? 0 : 0x0100);    // volume
        b.U16(0);
        WriteMatrix(&b);
        b.U32(video ? uint32_t(t.width) << 16 : 0);
        b.U32(video ? uint32_t(t.height) << 16 : 0);
        b.End();

        b.Begin("mdia");
        bool mv1 = times64 || mediaTicks > UINT32_MAX;
        b.BeginFull("mdhd", mv1 ? 1 : 0, 0);
        WriteTimes(&b, mv1, f.creationTime);
        b.U32(t.timeScale);
        WriteDuration(&b, mv1, mediaTicks);
        b.U16(0x55C4);  // language "und"
        b.U16(0);
        b.End();

        b.BeginFull("hdlr", 0, 0);
        b.U32(0);
        b.FourCc(video ? "vide" : "soun");
        b.Zeros(12);
        const char* name = video ? "VideoHandler" : "SoundHandler";
        b.Bytes(name, std::char_traits<char>::length(name) + 1);
        b.End();

        b.Begin("minf");
        if (video) {
            b.BeginFull("vmhd", 0, 1);
            b.Zeros(8);
        } else {
            b.BeginFull("smhd", 0, 0);
            b.Zeros(4);
        }
        b.End();
        b.Begin("dinf");
        b.BeginFull("dref", 0, 0);
        b.U32(1);
        b.BeginFull("url ", 0, 1);  // media data in this file
        b.End();
        b.End();
        b.End();
        WriteStbl(&b, t, computeBitrate, force64Data, init, withStats);
        b.End();  // minf
        b.End();  // mdia
        b.End();  // trak
    }
    if (init) {
        b.Begin("mvex");
        for (const auto& t : f.tracks) {
            if (t->refused) {
                continue;
            }
            b.BeginFull("trex", 0, 0);
            b.U32(t->id);
            b.U32(1);  // sample description
            b.U32(0);  // duration, size and flags are in every fragment
            b.U32(0);
            b.U32(0);
            b.End();
        }
        b.End();
    }
    b.End();  // moov
    return b.Data();
}


// ---- Fragmented layout ----------------------------------------------------
//
// ftyp, the init moov (descriptions, empty tables, mvex), a free box of room,
// then one moof + mdat per fragment. Each fragment is written in one piece
// behind the last, so a file cut anywhere holds every fragment before the cut
// whole; the flush to the disk follows on the file's syncer thread.

bool SyncData(Mp4File* f) {
    if (f->flags & MP4_CREATE_NO_DISK_SYNC) return true;
    if (!f->syncer.Request(f->fd)) {
        f->failed = true;
        return false;
    }
    return true;
}

// Writes the first init segment at the end of the file.
bool WriteInit(Mp4File* f) {
    std::vector<uint8_t> moov = BuildMoov(*f, 0, MoovKind::kInit);
    BoxBuffer b;
    b.Bytes(moov.data(), moov.size());
    b.U32(static_cast<uint32_t>(kInitRoom));
    b.FourCc("free");
    b.Zeros(static_cast<size_t>(kInitRoom - 8));
    if (!WriteAt(f->fd, b.Data().data(), b.Size(), f->pos)) {
        f->failed = true;
        (void)ftruncate(f->fd, static_cast<off_t>(f->pos));
        return false;
    }
    f->initPos = f->pos;
    f->initRoom = b.Size();
    f->initOnDisk.assign(b.Data().begin(), b.Data().begin() + static_cast<long>(moov.size() + 8));
    f->pos += b.Size();
    f->initWritten = true;
    for (auto& t : f->tracks) {
        t->inInit = !t->refused;
    }
    return SyncData(f);
}

// Brings the init moov on disk up to the tracks and their descriptions,
// writing only the bytes that changed. A track that no longer fits into the
// room is refused.
bool RefreshInit(Mp4File* f, MoovKind kind, uint32_t closeFlags) {
    const uint64_t room = f->initRoom;
    auto fits = [room](size_t size) { return size == room || size + 8 <= room; };
    std::vector<uint8_t> moov = BuildMoov(*f, closeFlags, kind);
    // The newest tracks that are not on disk yet give way first.
    for (auto it = f->tracks.rbegin(); !fits(moov.size()) && it != f->tracks.rend(); ++it) {
        Track* t = it->get();
        if (!t->inInit && !t->refused) {
            t->refused = true;
            t->chunkData.clear();
            t->chunkSamples.clear();
            t->chunkDuration = 0;
            moov = BuildMoov(*f, closeFlags, kind);
        }
    }
    if (!fits(moov.size())) {
        // A description outgrew the room: the fragments to come could not be
        // decoded with the one on disk.
        f->failed = true;
        return false;
    }
    BoxBuffer b;
    b.Bytes(moov.data(), moov.size());
    if (moov.size() < room) {
        b.U32(static_cast<uint32_t>(room - moov.size()));
        b.FourCc("free");
    }
    const std::vector<uint8_t>& now = b.Data();
    std::vector<uint8_t>& disk = f->initOnDisk;  // beyond its end the room holds zeros
    size_t first = now.size();
    size_t last = 0;
    for (size_t i = 0; i < now.size(); ++i) {
        if (now[i] != (i < disk.size() ? disk[i] : 0)) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first < now.size()) {
        if (!WriteAt(f->fd, now.data() + first, last - first + 1, f->initPos + first)) {
            f->failed = true;
            return false;
        }
        if (disk.size() < now.size()) {
            disk.resize(now.size(), 0);
        }
        std::copy(now.begin(), now.end(), disk.begin());
        if (!SyncData(f)) {
            return false;
        }
    }
    for (auto& t : f->tracks) {
        t->inInit = !t->refused;
    }
    return true;
}

// Samples wait for the first fragment until both kinds of track have some,
// or until waiting longer would risk too much of a one-kind recording.
bool ReadyForInit(const Mp4File& f) {
    bool video = false;
    bool audio = false;
    bool allHaveSamples = true;
    size_t bytes = 0;
    for (const auto& t : f.tracks) {
        if (t->chunkSamples.empty()) {
            allHaveSamples = false;
            continue;
        }
        (t->kind == Kind::kVideo ? video : audio) = true;
        if (t->chunkDuration >= uint64_t(t->timeScale) * kHoldSeconds) {
            return true;
        }
        bytes += t->chunkData.size();
    }
    return bytes >= kHoldMaxBytes || (video && audio && allHaveSamples);
}

constexpr uint64_t kCutAll = UINT64_MAX;

// Writes every waiting sample that starts before cutSeconds of its track's
// time as one fragment (all of them for kCutAll).
bool EmitFragment(Mp4File* f, uint64_t cutSeconds) {
    if (f->failed || !RefreshInit(f, MoovKind::kInit, 0)) {
        return false;
    }
    struct Take {
        Track* t;
        size_t count;
        size_t bytes;
        uint64_t duration;
        size_t dataOffsetAt;
    };
    std::vector<Take> takes;
    size_t payload = 0;
    for (auto& tp : f->tracks) {
        Track* t = tp.get();
        if (t->refused || t->chunkSamples.empty()) {
            continue;
        }
        const uint64_t cutTicks =
            cutSeconds == kCutAll ? UINT64_MAX : cutSeconds * uint64_t(t->timeScale);
        Take take{t, 0, 0, 0, 0};
        uint64_t dts = t->duration;
        for (const PendingSample& s : t->chunkSamples) {
            if (dts >= cutTicks) {
                break;
            }
            ++take.count;
            take.bytes += s.size;
            take.duration += s.duration;
            dts += s.duration;
        }
        if (take.count > 0) {
            takes.push_back(take);
            payload += take.bytes;
        }
    }
    if (takes.empty()) {
        return true;
    }

    BoxBuffer b;
    b.Begin("moof");
    b.BeginFull("mfhd", 0, 0);
    b.U32(f->sequence + 1);
    b.End();
    for (Take& take : takes) {
        const Track& t = *take.t;
        const PendingSample* s = t.chunkSamples.data();
        bool sameDuration = true;
        bool anyOffset = false;
        bool negativeOffset = false;  // trun version 1
        bool restSameFlags = true;  // every sample after the first
        auto flagsOf = [](const PendingSample& p) { return p.sync ? kSyncSampleFlags : kNonSyncSampleFlags; };
        for (size_t i = 0; i < take.count; ++i) {
            sameDuration = sameDuration && s[i].duration == s[0].duration;
            anyOffset = anyOffset || s[i].renderingOffset != 0;
            negativeOffset = negativeOffset || static_cast<int32_t>(s[i].renderingOffset) < 0;
            restSameFlags = restSameFlags && (i < 2 || flagsOf(s[i]) == flagsOf(s[1]));
        }
        const bool allSameFlags = restSameFlags && (take.count < 2 || flagsOf(s[0]) == flagsOf(s[1]));
        const uint32_t defaultFlags = flagsOf(s[take.count > 1 ? 1 : 0]);

        b.Begin("traf");
        uint32_t tfhdFlags = 0x020000 | 0x20;  // base is the moof; default flags
        if (sameDuration) {
            tfhdFlags |= 0x08;
        }
        b.BeginFull("tfhd", 0, tfhdFlags);
        b.U32(t.id);
        if (sameDuration) {
            b.U32(s[0].duration);
        }
        b.U32(defaultFlags);
        b.End();

        b.BeginFull("tfdt", 1, 0);
        b.U64(t.duration);
        b.End();

        uint32_t trunFlags = 0x001 | 0x200;  // data offset, sizes
        const bool firstFlags = !allSameFlags && restSameFlags;
        const bool perSampleFlags = !restSameFlags;
        if (firstFlags) {
            trunFlags |= 0x004;
        }
        if (!sameDuration) {
            trunFlags |= 0x100;
        }
        if (perSampleFlags) {
            trunFlags |= 0x400;
        }
        if (anyOffset) {
            trunFlags |= 0x800;
        }
        b.BeginFull("trun", negativeOffset ? 1 : 0, trunFlags);
        b.U32(static_cast<uint32_t>(take.count));
        take.dataOffsetAt = b.Size();
        b.U32(0);
        if (firstFlags) {
            b.U32(flagsOf(s[0]));
        }
        for (size_t i = 0; i < take.count; ++i) {
            if (!sameDuration) {
                b.U32(s[i].duration);
            }
            b.U32(s[i].size);
            if (perSampleFlags) {
                b.U32(flagsOf(s[i]));
            }
            if (anyOffset) {
                b.U32(s[i].renderingOffset);
            }
        }
        b.End();
        b.End();  // traf
    }
    b.End();  // moof

    const uint64_t moofSize = b.Size();
    const bool wideMdat = 8 + uint64_t(payload) > UINT32_MAX;
    const uint64_t mdatHeader = wideMdat ? 16 : 8;
    uint64_t dataOffset = moofSize + mdatHeader;
    for (const Take& take : takes) {
        b.Patch32(take.dataOffsetAt, static_cast<uint32_t>(dataOffset));
        dataOffset += take.bytes;
    }
    if (wideMdat) {
        b.U32(1);
        b.FourCc("mdat");
        b.U64(16 + uint64_t(payload));
    } else {
        b.U32(static_cast<uint32_t>(8 + payload));
        b.FourCc("mdat");
    }
    std::vector<WritePiece> pieces{{b.Data().data(), b.Size()}};
    for (const Take& take : takes) {
        pieces.push_back(WritePiece{take.t->chunkData.data(), take.bytes});
    }
    if (!WritePiecesAt(f->fd, pieces, f->pos)) {
        f->failed = true;
        (void)ftruncate(f->fd, static_cast<off_t>(f->pos));
        return false;
    }
    f->pos += b.Size() + payload;
    ++f->sequence;
    for (const Take& take : takes) {
        Track* t = take.t;
        for (size_t i = 0; i < take.count; ++i) {
            t->CountFragmentSample(t->chunkSamples[i]);
        }
        t->chunkData.erase(t->chunkData.begin(), t->chunkData.begin() + static_cast<long>(take.bytes));
        t->chunkSamples.erase(t->chunkSamples.begin(), t->chunkSamples.begin() + static_cast<long>(take.count));
        t->chunkDuration -= take.duration;
    }
    return SyncData(f);
}

// Writes the init segment once it is due, then every fragment that is due: a
// track has a sample at or past the next whole second, or too much waits.
bool PumpFragments(Mp4File* f, bool forceInit) {
    if (f->failed) {
        return false;
    }
    if (!f->initWritten) {
        if (!forceInit && !ReadyForInit(*f)) {
            return true;
        }
        if (!WriteInit(f)) {
            return false;
        }
    }
    while (true) {
        bool due = false;
        size_t waiting = 0;
        for (const auto& t : f->tracks) {
            if (t->refused || t->chunkSamples.empty()) {
                continue;
            }
            waiting += t->chunkData.size();
            const uint64_t lastStart = t->duration + t->chunkDuration - t->chunkSamples.back().duration;
            due = due || lastStart >= f->nextCut * uint64_t(t->timeScale);
        }
        if (due) {
            if (!EmitFragment(f, f->nextCut)) {
                return false;
            }
            // Skip seconds in which no track has samples.
            uint64_t earliest = UINT64_MAX;
            for (const auto& t : f->tracks) {
                if (!t->refused && !t->chunkSamples.empty()) {
                    earliest = std::min<uint64_t>(earliest, t->duration / t->timeScale);
                }
            }
            f->nextCut = std::max(f->nextCut + kFragmentSeconds, earliest == UINT64_MAX ? 0 : earliest + 1);
            continue;
        }
        if (waiting >= kFragmentMaxBytes) {
            return EmitFragment(f, kCutAll);
        }
        return true;
    }
}

MP4TrackId AddTrack(Mp4File* f, std::unique_ptr<Track> t) {
    MP4TrackId id = 1;
    for (const auto& other : f->tracks) {
        id = std::max<MP4TrackId>(id, other->id + 1);
    }
    t->id = id;
    f->tracks.push_back(std::move(t));
    return id;
}

void AddParameterSet(MP4FileHandle h, MP4TrackId trackId, const uint8_t* p, uint16_t len, bool isSps) {
    Mp4File* f = FileOf(h);
    if (f == nullptr || p == nullptr || len == 0) {
        return;
    }
    Track* t = f->Find(trackId);
    if (t == nullptr || t->kind != Kind::kVideo) {
        return;
    }
    try {
        std::vector<std::vector<uint8_t>>& sets = isSps ? t->sps : t->pps;
        std::vector<uint8_t> set(p, p + len);
        if (std::find(sets.begin(), sets.end(), set) == sets.end()) {
            sets.push_back(std::move(set));
        }
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

}  // namespace muxwell

using muxwell::FileOf;
using muxwell::Kind;
using muxwell::Mp4File;
using muxwell::Track;

MP4FileHandle MP4Create(const char* fileName, uint32_t flags) {
    std::string osName;
    if (!muxwell::LocalNameToOs(fileName, &osName)) {
        return MP4_INVALID_FILE_HANDLE;
    }
    std::unique_ptr<Mp4File> f(new (std::nothrow) Mp4File);
    if (!f) {
        return MP4_INVALID_FILE_HANDLE;
    }
    f->flags = flags;
    f->fragmented = !muxwell::g_plainLayout.load(std::memory_order_relaxed);
    f->creationTime = static_cast<uint64_t>(time(nullptr)) + muxwell::kMp4EpochOffset;
    // Only a file made here is written: another user of a shared folder may
    // have put a link at the name, to a file of the teacher's elsewhere.
    // A new file is a regular file: offsets and sizes are positions in it.
    f->fd = open(osName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (f->fd < 0) {
        return MP4_INVALID_FILE_HANDLE;  // errno as open left it
    }

    muxwell::BoxBuffer head;
    head.Begin("ftyp");
    head.FourCc("mp42");
    head.U32(0);
    head.FourCc("mp42");
    head.FourCc("isom");
    head.End();
    f->mdatHeaderPos = head.Size();
    if (!f->fragmented) {
        // Placeholder: free box, then mdat whose size 0 means "to the end of
        // the file" until MP4Close writes the real size.
        head.U32(8);
        head.FourCc("free");
        head.U32(0);
        head.FourCc("mdat");
    }
    if (!muxwell::WriteAt(f->fd, head.Data().data(), head.Size(), 0)) {
        // The file made here goes again (a full disk leaves no empty file).
        const int error = errno;
        close(f->fd);
        unlink(osName.c_str());
        errno = error;
        return MP4_INVALID_FILE_HANDLE;
    }
    f->pos = head.Size();
    return f.release();
}

bool MP4SetTimeScale(MP4FileHandle hFile, uint32_t value) {
    Mp4File* f = FileOf(hFile);
    if (f == nullptr || value == 0) {
        return false;
    }
    f->movieTimeScale = value;
    return true;
}

MP4TrackId MP4AddH264VideoTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration,
                                uint16_t width, uint16_t height, uint8_t AVCProfileIndication,
                                uint8_t profile_compat, uint8_t AVCLevelIndication,
                                uint8_t sampleLenFieldSizeMinusOne) {
    Mp4File* f = FileOf(hFile);
    if (f == nullptr || timeScale == 0 || sampleLenFieldSizeMinusOne > 3 || sampleLenFieldSizeMinusOne == 2) {
        return MP4_INVALID_TRACK_ID;
    }
    try {
        std::unique_ptr<Track> t(new Track);
        t->kind = Kind::kVideo;
        t->timeScale = timeScale;
        t->fixedDuration = sampleDuration;
        t->width = width;
        t->height = height;
        t->profile = AVCProfileIndication;
        t->compat = profile_compat;
        t->level = AVCLevelIndication;
        t->lengthSizeMinusOne = sampleLenFieldSizeMinusOne;
        return muxwell::AddTrack(f, std::move(t));
    } catch (const std::bad_alloc&) {
        return MP4_INVALID_TRACK_ID;
    }
}

void MP4AddH264SequenceParameterSet(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pSequence,
                                    uint16_t sequenceLen) {
    muxwell::AddParameterSet(hFile, trackId, pSequence, sequenceLen, true);
}

void MP4AddH264PictureParameterSet(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pPict,
                                   uint16_t pictLen) {
    muxwell::AddParameterSet(hFile, trackId, pPict, pictLen, false);
}

void MP4SetVideoProfileLevel(MP4FileHandle hFile, uint8_t value) {
    if (Mp4File* f = FileOf(hFile)) {
        f->videoProfileLevel = value;
    }
}

void MP4SetAudioProfileLevel(MP4FileHandle hFile, uint8_t value) {
    if (Mp4File* f = FileOf(hFile)) {
        f->audioProfileLevel = value;
    }
}

MP4TrackId MP4AddAudioTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration,
                            uint8_t audioType) {
    Mp4File* f = FileOf(hFile);
    if (f == nullptr || timeScale == 0) {
        return MP4_INVALID_TRACK_ID;
    }
    try {
        std::unique_ptr<Track> t(new Track);
        t->kind = Kind::kAudio;
        t->timeScale = timeScale;
        t->fixedDuration = sampleDuration;
        t->audioType = audioType;
        return muxwell::AddTrack(f, std::move(t));
    } catch (const std::bad_alloc&) {
        return MP4_INVALID_TRACK_ID;
    }
}

bool MP4SetTrackESConfiguration(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pConfig,
                                uint32_t configSize) {
    Mp4File* f = FileOf(hFile);
    if (f == nullptr || (pConfig == nullptr && configSize != 0)) {
        return false;
    }
    Track* t = f->Find(trackId);
    // The descriptor length field holds at most 28 bits.
    if (t == nullptr || t->kind != Kind::kAudio || configSize > (1u << 20)) {
        return false;
    }
    try {
        t->esConfig.assign(pConfig, pConfig + configSize);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (t->audioType == MP4_MPEG4_AUDIO_TYPE) {
        if (uint16_t channels = muxwell::AscChannels(t->esConfig)) {
            t->channels = channels;
        }
    }
    return true;
}

bool MP4WriteSample(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pBytes, uint32_t numBytes,
                    MP4Duration duration, MP4Duration renderingOffset, bool isSyncSample) {
    Mp4File* f = FileOf(hFile);
    if (f != nullptr && f->fragmented && f->syncer.Failed()) {
        f->failed = true;
    }
    if (f == nullptr || f->failed || (pBytes == nullptr && numBytes != 0)) {
        return false;
    }
    Track* t = f->Find(trackId);
    if (t == nullptr || t->refused) {
        return false;
    }
    MP4Duration d = duration == MP4_INVALID_DURATION ? t->fixedDuration : duration;
    // Durations are 32-bit in stts; rendering offsets are signed 32-bit (a
    // negative one is passed as its two's complement).
    const int64_t offset = static_cast<int64_t>(renderingOffset);
    if (d > UINT32_MAX || offset > INT32_MAX || offset < INT32_MIN) {
        return false;
    }
    if (uint64_t(t->sampleCount) + t->chunkSamples.size() >= UINT32_MAX) {
        return false;
    }
    // The first sample of a track that came after the first fragment: into
    // the init moov now, so that a refusal is this call's answer.
    if (f->fragmented && f->initWritten && !t->inInit &&
        (!muxwell::RefreshInit(f, muxwell::MoovKind::kInit, 0) || t->refused)) {
        return false;
    }
    const size_t oldSize = t->chunkData.size();
    try {
        t->chunkData.insert(t->chunkData.end(), pBytes, pBytes + numBytes);
        t->chunkSamples.push_back(muxwell::PendingSample{numBytes, static_cast<uint32_t>(d),
                                                         static_cast<uint32_t>(renderingOffset),
                                                         isSyncSample});
    } catch (const std::bad_alloc&) {
        t->chunkData.resize(oldSize);
        return false;
    }
    t->chunkDuration += d;
    if (f->fragmented) {
        return muxwell::PumpFragments(f, false);
    }
    if (t->chunkDuration >= uint64_t(t->timeScale) * muxwell::kChunkSeconds ||
        t->chunkData.size() >= muxwell::kChunkMaxBytes) {
        return f->Flush(t);
    }
    return true;
}

bool MP4Close(MP4FileHandle hFile, uint32_t flags) {
    std::unique_ptr<Mp4File> f(FileOf(hFile));
    if (!f) {
        return false;
    }
    if (f->fragmented) {
        // The last fragment, then the decoder sizes and bit rates into the init
        // moov; the file stays a fragmented file.
        bool ok = muxwell::PumpFragments(f.get(), true) && muxwell::EmitFragment(f.get(), muxwell::kCutAll) &&
                  muxwell::RefreshInit(f.get(), muxwell::MoovKind::kInitClosed, flags);
        // The last flush here, once the syncer has served what it owes.
        f->syncer.Stop();
        ok = ok && !f->failed && !f->syncer.Failed() &&
             ((f->flags & MP4_CREATE_NO_DISK_SYNC) != 0 || fdatasync(f->fd) == 0);
        if (close(f->fd) != 0) {
            ok = false;
        }
        return ok;
    }
    for (auto& t : f->tracks) {
        f->Flush(t.get());
    }
    bool ok = !f->failed;

    // The real mdat header: 32-bit size behind the free box, or one 64-bit
    // header over both.
    const uint64_t dataStart = f->mdatHeaderPos + muxwell::kMdatHeaderRoom;
    const uint64_t payload = f->pos - dataStart;
    muxwell::BoxBuffer header;
    if (8 + payload <= muxwell::OffsetLimit()) {
        header.U32(8);
        header.FourCc("free");
        header.U32(static_cast<uint32_t>(8 + payload));
        header.FourCc("mdat");
    } else {
        header.U32(1);
        header.FourCc("mdat");
        header.U64(muxwell::kMdatHeaderRoom + payload);
    }
    bool headerOk = muxwell::WriteAt(f->fd, header.Data().data(), header.Size(), f->mdatHeaderPos);
    ok = ok && headerOk;

    if (headerOk && !f->tablesBroken) {
        try {
            std::vector<uint8_t> moov = muxwell::BuildMoov(*f, flags, muxwell::MoovKind::kPlain);
            if (!muxwell::WriteAt(f->fd, moov.data(), moov.size(), f->pos)) {
                // No half index: the file stays as a recording without one.
                (void)ftruncate(f->fd, static_cast<off_t>(f->pos));
                ok = false;
            }
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (close(f->fd) != 0) {
        ok = false;
    }
    return ok;
}

bool MuxwellWritePending(MP4FileHandle hFile) {
    Mp4File* f = FileOf(hFile);
    if (f == nullptr || f->failed) {
        return false;
    }
    if (f->fragmented) {
        if (f->syncer.Failed()) {
            f->failed = true;
            return false;
        }
        return muxwell::PumpFragments(f, true) && muxwell::EmitFragment(f, muxwell::kCutAll);
    }
    for (auto& t : f->tracks) {
        if (!f->Flush(t.get())) {
            return false;
        }
    }
    return true;
}

bool MuxwellSkipForTest(MP4FileHandle hFile, uint64_t bytes) {
    Mp4File* f = FileOf(hFile);
    if (f == nullptr) {
        return false;
    }
    if (f->fragmented) {
        // The hole is a free box between two fragments.
        if (bytes < 16 || !muxwell::PumpFragments(f, true) || !muxwell::EmitFragment(f, muxwell::kCutAll)) {
            return false;
        }
        muxwell::BoxBuffer header;
        header.U32(1);
        header.FourCc("free");
        header.U64(bytes);
        if (!muxwell::WriteAt(f->fd, header.Data().data(), header.Size(), f->pos) ||
            ftruncate(f->fd, static_cast<off_t>(f->pos + bytes)) != 0) {
            return false;
        }
        f->pos += bytes;
        return true;
    }
    for (auto& t : f->tracks) {
        if (!f->Flush(t.get())) {
            return false;
        }
    }
    // Extending the file leaves the hole; the next chunk lands behind it.
    if (ftruncate(f->fd, static_cast<off_t>(f->pos + bytes)) != 0) {
        return false;
    }
    f->pos += bytes;
    return true;
}

void MuxwellSetPlainLayoutForTest(bool plain) { muxwell::g_plainLayout.store(plain, std::memory_order_relaxed); }
