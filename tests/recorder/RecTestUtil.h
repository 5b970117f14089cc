#pragma once

// Test material for the recorder: synthetic pictures and sine blocks, a fake
// codec behind the codec wrapper's library seam, a recorder subclass that
// shows its queues and the live-stream copies, and ffprobe readers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/record/Mp4Recorder.h"
#include "platform/pixforge/Pixforge.h"

namespace rectest {

// Bottom-up BGR24 picture with rows padded to 4 bytes: a moving pattern, or
// one grey value when gray >= 0.
std::vector<uint8_t> MakePicture(int width, int height, int index, int gray = -1);

// 16-bit mono PCM blocks of a 440 Hz sine, continuing from block to block.
class SineSource {
public:
    explicit SineSource(int sampleRate = 48000) : m_rate(sampleRate) {}
    std::vector<uint8_t> Next(int samples);

private:
    int m_rate;
    int64_t m_pos = 0;
};

// What the fake codec saw and how it behaves; one per process.
struct FakeCodecState {
    std::mutex mutex;
    std::condition_variable cond;
    // InitEncoder arguments of the last set-up.
    int width = 0, height = 0, fps = 0, keyInt = 0, kbps = 0, rateMode = 0;
    int inits = 0;
    int encodes = 0;        // Encode calls begun
    std::vector<bool> forcedKeys;
    std::vector<uint8_t> firstInput;  // I420 of the first picture encoded
    bool gateClosed = false;          // Encode waits while set
    int delayMs = 0;
};
FakeCodecState& FakeCodec();

// Puts the fake codec behind the codec wrapper (real colour converters) until
// the guard ends, and resets its state.
class FakeCodecScope {
public:
    FakeCodecScope();
    ~FakeCodecScope();
    // Blocks until Encode was entered count times (false after 5 s).
    bool WaitEncodes(int count);
    void OpenGate();
};

// The recorder with its frame rate set and its state readable.
class TestRecorder : public CMp4Recorder {
public:
    struct EncodedFrame {
        uint32_t streamTime, timeStamp, duration;
        bool key, newFile;
        int len;
    };

    ~TestRecorder() override { CMp4Recorder::StopRecord(); }

    bool Start(const std::string& file, int width, int height, int fps, int sampleRate = 48000,
               int channels = 1, bool checkBlack = true) {
        m_iFps = fps;
        return StartRecord(file.c_str(), static_cast<uint32_t>(width), static_cast<uint32_t>(height), sampleRate,
                           channels, false, false, 0, true, checkBlack, true);
    }
    void SetMaxFileBytes(uint64_t bytes) { m_writer.m_qwMaxFileLen = bytes; }
    int EncWidth() const { return m_iEncWidth; }
    int EncHeight() const { return m_iEncHeight; }
    int OffsetX() const { return m_iOffsetX; }
    int OffsetY() const { return m_iOffsetY; }
    size_t QueuedVideo();
    size_t QueuedAudio();
    int H264Queue() { return m_pH264EncThread ? m_pH264EncThread->GetQueueSize() : 0; }
    int AacQueue() { return m_pAacEncThread ? m_pAacEncThread->GetQueueSize() : 0; }
    // Waits until both encoder threads have little queued.
    void Pace(int maxVideo = 2, int maxAudio = 10);
    // Waits until both encoder queues are empty and the last item is through.
    void Drain();

    void OnH264EncDataOK(uint8_t* pData, int iLen, int iWidth, int iHeight, bool bKeyFrame, uint32_t dwDuration,
                         uint32_t dwStreamTime, uint32_t dwTimeStamp, bool bNewFile) override;
    void OnAacEncDataOK(uint8_t* pData, int iLen, uint32_t dwSamples, uint32_t dwStreamTime,
                        uint32_t dwTimeStamp) override;

    std::vector<EncodedFrame> Encoded();
    std::vector<std::vector<uint8_t>> StreamVideo();
    std::vector<uint32_t> StreamAudioTimes();
    int AacFrames() { return m_aacFrames.load(); }

protected:
    void OnStreamVideoData(uint32_t dwStreamTime, int iWidth, int iHeight, const uint8_t* pData, int iLen,
                           bool bKeyFrame) override;
    void OnStreamAudioData(uint32_t dwStreamTime, const uint8_t* pData, int iLen) override;

private:
    std::mutex m_mutex;
    std::vector<EncodedFrame> m_encoded;
    std::vector<std::vector<uint8_t>> m_streamVideo;
    std::vector<uint32_t> m_streamAudioTimes;
    std::atomic<int> m_aacFrames{0};
};

// Feeds width x height pictures at fps and 20 ms sine blocks (48000 Hz mono)
// for ms milliseconds of recording clock from startMs, in time-stamp order,
// paced to the encoders. Returns how many pictures were queued.
int FeedAv(TestRecorder& rec, int width, int height, int fps, uint32_t startMs, uint32_t ms);

struct Packet {
    double pts = 0, dts = 0, duration = 0;  // seconds
    int64_t durationTicks = 0;
    bool key = false;
};
// Packets of the first video ("v") or audio ("a") stream, in file order.
std::vector<Packet> ProbePackets(const std::string& path, const char* stream);
// Mono 48 kHz samples of the file's sound track.
std::vector<short> DecodeSound(const std::string& file);
// The longest run of samples quieter than below between from and to (s), in
// seconds: a hole in a tone.
double LongestQuietSeconds(const std::vector<short>& samples, double from, double to, int below = 50);
// ffmpeg's messages when decoding every stream of the file at level error
// into the null muxer (empty when clean).
std::string DecodeErrors(const std::string& path);
// NAL type of the first slice of the first video access unit, -1 when none.
int FirstSliceType(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace rectest
