/*
 * Records what a PulseAudio sink plays by opening a record stream on its monitor source, and
 * passes the blocks to the event sink. Init picks the monitor, Start opens the stream, and Stop
 * closes it while keeping the device, so Start can follow again. The stream callbacks share the
 * Record with the owner's thread.
 */
#include "app/record/PlaybackCapture.h"

#include <atomic>
#include <string>

#include "app/record/AudioCapture.h"
#include "platform/pulse/PulseAudio.h"

struct LoopbackCapture::Record {
    IPlaybackCaptureEvent* sink = nullptr;
    std::string device;  // monitor source of the render device
    bool initialised = false;
    std::unique_ptr<pulse::Stream> stream;
    bool firstPacket = true;          // capture thread only (set before it starts)
    // Whoever swaps this to false sends OnCaptureStopped, so the stream's end callback and Stop
    // cannot both send it.
    std::atomic<bool> announced{false};  // OnCaptureStarted sent, OnCaptureStopped owed
    WaveFormatEx format{};
};

LoopbackCapture::LoopbackCapture() : m_rec(new Record) {}

LoopbackCapture::~LoopbackCapture() {
    Stop();
    Uninit();
}

int LoopbackCapture::Init(IPlaybackCaptureEvent* pSink, const char* renderDevice) {
    if (!m_rec) {
        return 0;
    }
    // A second Init keeps the sink and device of the first; Uninit has to come before a change.
    if (m_rec->initialised) {
        return 1;
    }
    m_rec->sink = pSink;
    pulse::ServerDevices devices;
    std::string error;
    if (!QueryAudioDevices(&devices, &error)) {
        Uninit();
        return 0;
    }
    const std::string wanted =
        renderDevice && *renderDevice ? std::string(renderDevice) : devices.defaultSink;
    std::string monitor;
    for (const pulse::DeviceInfo& sink : devices.sinks) {
        if (!wanted.empty() && sink.name == wanted) {
            // PulseAudio's usual monitor name is the sink name plus ".monitor", used when the
            // server gave none.
            monitor = sink.monitorName.empty() ? sink.name + ".monitor" : sink.monitorName;
            break;
        }
    }
    if (monitor.empty()) {
        Uninit();
        return 0;
    }
    m_rec->device = monitor;
    m_rec->initialised = true;
    return 1;
}

void LoopbackCapture::Uninit() {
    if (!m_rec) {
        return;
    }
    // Stop runs while the sink is still set, so an owed OnCaptureStopped reaches it.
    Stop();
    m_rec->device.clear();
    m_rec->sink = nullptr;
    m_rec->initialised = false;
}

int LoopbackCapture::Start() {
    if (!m_rec || !m_rec->initialised) {
        return 0;
    }
    if (m_rec->stream) {
        if (!m_rec->stream->Ended()) {
            return 1;
        }
        m_rec->stream.reset();  // ended by itself: OnCaptureStopped was sent then
    }
    Record* rec = m_rec.get();
    rec->format.wFormatTag = kWaveFormatPcm;
    rec->format.nChannels = kChannels;
    rec->format.nSamplesPerSec = kSampleRate;
    rec->format.wBitsPerSample = 16;
    rec->format.nBlockAlign = 2 * kChannels;
    rec->format.nAvgBytesPerSec = rec->format.nBlockAlign * kSampleRate;
    rec->format.cbSize = 0;
    // Both flags are set before the stream opens, because its callbacks use them from then on.
    rec->firstPacket = true;
    rec->announced = false;

    pulse::StreamParams params;
    params.device = rec->device;
    params.sampleRate = kSampleRate;
    params.channels = kChannels;
    // 48 frames per ms * 10 ms * 2 bytes * 2 channels = 1920 bytes a packet.
    params.blockBytes = static_cast<size_t>(kSampleRate / 1000 * kPacketMs * 2 * kChannels);
    params.streamName = "Lumora system sound";
    params.threadName = "loopback";
    std::string error;
    rec->stream = pulse::Stream::OpenRecord(
        params,
        [rec](uint8_t* data, size_t bytes) {
            if (!rec->sink) {
                return;
            }
            // Format and start are announced with the first packet, not by Start. A stream that
            // never delivers one sends neither OnCaptureStarted nor OnCaptureStopped.
            if (rec->firstPacket) {
                rec->firstPacket = false;
                rec->sink->OnCaptureFormat(&rec->format);
                rec->announced = true;
                rec->sink->OnCaptureStarted(kPacketMs);
            }
            rec->sink->OnCaptureData(data, static_cast<int>(bytes));
        },
        [rec] {
            if (rec->announced.exchange(false) && rec->sink) {
                rec->sink->OnCaptureStopped();
            }
        },
        &error);
    return rec->stream ? 1 : 0;
}

void LoopbackCapture::Stop() {
    if (!m_rec || !m_rec->stream) {
        return;
    }
    // Closed before the flag is looked at, so no packet can follow the OnCaptureStopped sent
    // below.
    m_rec->stream->Close();
    m_rec->stream.reset();
    if (m_rec->announced.exchange(false) && m_rec->sink) {
        m_rec->sink->OnCaptureStopped();
    }
}

bool LoopbackCapture::IsRunning() const {
    // A stream that ended by itself stays in place until the next Start or Stop, hence the Ended
    // test.
    return m_rec && m_rec->stream && !m_rec->stream->Ended();
}

bool LoopbackCapture::IsInitialised() const { return m_rec && m_rec->initialised; }

// The pointer leads into the stored string, so it should not be kept across Init or Uninit.
const char* LoopbackCapture::DeviceName() const { return m_rec ? m_rec->device.c_str() : ""; }
