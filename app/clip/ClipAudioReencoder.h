#pragma once

// The clip worker's audio path at a volume other than 100 %: AAC frames (with
// ADTS headers) are decoded, turned into 16-bit PCM, scaled and encoded to
// AAC again. Output frame k holds the k-th 1024 samples put in, so a stream
// of input frames becomes a stream of as many output frames.
//
// Encoding, the costly part, runs on a few threads of the object's own: the
// samples are cut into segments of kSegmentFrames frames, and each segment is
// encoded by an encoder of its own that first takes the kPrerollFrames frames
// before it and then the kPostrollFrames frames after it (their output
// dropped), so that its frames overlap their neighbours on both sides as one
// encoder's would. Encoded frames come out in order.
//
// Threads: the operations are called by one thread; the encoding threads
// ("clip-audio") are started by Open and joined by Close. They take the
// segments from a bounded queue; the finished ones are collected under
// m_mutex, where the caller waits for room.

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "app/clip/Mp4FileParser.h"
#include "common/BoundedQueue.h"
#include "common/Worker.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

// Scales 16-bit little-endian samples by factor, rounding toward zero and
// clamping to the 16-bit range.
void AdjustVolume(uint8_t* buffer, int byteCount, double factor);

class CClipAudioReencoder {
public:
    static constexpr int kFrameSamples = 1024;  // per channel
    static constexpr int kSegmentFrames = 512;
    static constexpr int kPrerollFrames = 3;
    static constexpr int kPostrollFrames = 2;

    struct Frame {
        uint32_t index = 0;  // position among the frames put in
        std::vector<uint8_t> adts;
    };

    CClipAudioReencoder() = default;
    ~CClipAudioReencoder();
    CClipAudioReencoder(const CClipAudioReencoder&) = delete;
    CClipAudioReencoder& operator=(const CClipAudioReencoder&) = delete;

    // Decoder, resampler (to S16 at the same rate, mono or stereo) and the
    // encoding threads (threads 0: one per core the caller may run on, at most 6).
    bool Open(int sampleRate, int channels, int volumePercent, int threads = 0);
    void Close();
    int OutputChannels() const { return m_outChannels; }

    // Before the first frame of a range: the decoder forgets the frames before
    // and decodes `previous` (the source frame before the range's first one,
    // may be null) only to settle its overlap; nothing of it is put in.
    bool StartRange(const CMp4Packet* previous);
    // Decodes one source frame and puts its samples, scaled, into the encoder.
    // *samples gets the count put in (per channel). False when decoding
    // produced an error or encoding failed.
    bool Push(const CMp4Packet& packet, int* samples);
    // Pads the last partial frame with silence and waits for every frame.
    bool Finish();

    // Encoded frames ready to be written, oldest first.
    std::deque<Frame>& Ready();

private:
    struct Segment {
        uint32_t first = 0;  // index of its first frame
        int preroll = 0;     // frames in front of it, encoded and dropped
        int postroll = 0;    // frames of the next segment behind it, encoded and dropped
        std::vector<int16_t> pcm;
        std::vector<Frame> out;
        bool done = false;
    };

    bool Decode(const CMp4Packet& packet, bool keep, int* samples);
    // Hands `frames` whole frames of m_pcm to the encoding threads; waits
    // while too many segments are in work.
    bool Submit(size_t frames);
    void EncodeLoop(const Worker& self);
    bool EncodeSegment(Segment* segment) const;
    // Moves the finished segments at the front to m_ready; m_mutex held.
    void CollectLocked();

    AVCodecContext* m_decoder = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwrContext* m_swr = nullptr;
    std::vector<int16_t> m_pcm;  // interleaved samples not yet handed on
    std::vector<int16_t> m_convert;
    std::vector<int16_t> m_preroll;  // the last frames handed on
    int m_sampleRate = 0;
    int m_outChannels = 0;
    std::vector<int16_t> m_gain;  // scaled value of each sample value, indexed as uint16_t
    uint32_t m_nextIndex = 0;
    std::deque<Frame> m_ready;

    std::mutex m_mutex;
    std::condition_variable m_cond;
    // Not yet taken by a thread; made by Open, as large as m_inWork may grow.
    std::unique_ptr<BoundedQueue<std::shared_ptr<Segment>>> m_waiting;
    std::deque<std::shared_ptr<Segment>> m_inWork;   // every segment not yet collected, in order
    std::vector<std::unique_ptr<Worker>> m_threads;
    size_t m_maxInWork = 0;
    bool m_stop = false;
    std::atomic<bool> m_failed{false};
};
