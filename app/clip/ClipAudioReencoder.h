#pragma once

// The clip worker's audio path at a volume other than 100 %: AAC frames (with
// ADTS headers) are decoded, turned into 16-bit PCM, scaled and encoded to
// AAC again. The encoder is primed and flushed, and every frame handed out
// comes from it: output frame k holds the k-th 1024 samples put in, so a
// stream of input frames becomes a stream of as many output frames.
//
// Threads: one object is used by one thread.

#include <stdint.h>

#include <deque>
#include <vector>

#include "app/clip/Mp4FileParser.h"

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

    struct Frame {
        uint32_t index = 0;  // position among the frames put in
        std::vector<uint8_t> adts;
    };

    CClipAudioReencoder() = default;
    ~CClipAudioReencoder();
    CClipAudioReencoder(const CClipAudioReencoder&) = delete;
    CClipAudioReencoder& operator=(const CClipAudioReencoder&) = delete;

    // Decoder, resampler (to S16 at the same rate, mono or stereo) and encoder.
    bool Open(int sampleRate, int channels, int volumePercent);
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
    // Pads the last partial frame with silence and drains the encoder.
    bool Finish();

    // Encoded frames ready to be written, oldest first.
    std::deque<Frame>& Ready() { return m_ready; }

private:
    bool Decode(const CMp4Packet& packet, bool keep, int* samples);
    bool EncodeFrames(bool flush);
    bool Collect(int bytes);

    AVCodecContext* m_decoder = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwrContext* m_swr = nullptr;
    void* m_encoder = nullptr;  // faacEncHandle
    std::vector<uint8_t> m_encoded;
    std::vector<int16_t> m_pcm;  // interleaved samples not yet encoded
    std::vector<int16_t> m_convert;
    int m_sampleRate = 0;
    int m_outChannels = 0;
    double m_factor = 1.0;
    // One entry per frame put into the encoder, and one in front for the
    // encoder's priming frame: true for a frame that goes out.
    std::deque<bool> m_tags;
    uint32_t m_nextIndex = 0;
    std::deque<Frame> m_ready;
};
