#pragma once

// System-sound capture engine: records the monitor of the default speaker
// device (a sink's monitor source) on a thread of its own and hands the
// packets to an IPlaybackCaptureEvent.
//
// Threads: Init, Uninit, Start and Stop run on the owner's thread. Every
// callback runs on the engine's capture thread, except the OnCaptureStopped
// that follows an owner's Stop, which runs in Stop after that thread has
// ended. Callbacks therefore never run concurrently with each other.

#include <cstdint>
#include <memory>

// Packet format record (the 18-byte wave format header; no extra bytes follow
// for plain PCM).
#pragma pack(push, 1)
struct WaveFormatEx {
    uint16_t wFormatTag;       // 1: PCM
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;           // extra bytes after this header
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18, "wave format header is 18 bytes");

constexpr uint16_t kWaveFormatPcm = 1;

class IPlaybackCaptureEvent {
public:
    virtual ~IPlaybackCaptureEvent() = default;
    // Capture runs; period of the packets in ms.
    virtual void OnCaptureStarted(int timerPeriodMs) = 0;
    // Capture ended (by Stop or because the device went away).
    virtual void OnCaptureStopped() = 0;
    // Format of the packets to come; valid during the call only.
    virtual void OnCaptureFormat(const WaveFormatEx* pFormat) = 0;
    // One packet of whole frames; valid during the call only.
    virtual void OnCaptureData(const uint8_t* pData, int iBytes) = 0;
};

class LoopbackCapture {
public:
    // Packets are 10 ms of 16-bit stereo at 48000 Hz.
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr int kPacketMs = 10;

    LoopbackCapture();
    ~LoopbackCapture();  // Stop, Uninit
    LoopbackCapture(const LoopbackCapture&) = delete;
    LoopbackCapture& operator=(const LoopbackCapture&) = delete;

    // Stores the sink and looks up the monitor of renderDevice (a sink name),
    // or of the current default sink when it is null or empty. 1 on success
    // (also at once when already initialised), 0 when the sound server or the
    // device cannot be found.
    int Init(IPlaybackCaptureEvent* pSink, const char* renderDevice = nullptr);
    void Uninit();
    // 1 when capture runs (also when it already did), 0 when it cannot start.
    int Start();
    // Ends the capture thread and waits for it.
    void Stop();
    bool IsRunning() const;
    bool IsInitialised() const;

    // The monitor source in use (empty before Init). Owner's thread.
    const char* DeviceName() const;

private:
    struct Record;
    std::unique_ptr<Record> m_rec;
};
