/*
 * Captures from one device and plays local sound to another, passing blocks between two
 * pulse::Stream objects and a CAudioDeviceSink. Setters store the devices and format, which take
 * effect when Start or ReopenLost next opens a stream. From then on each stream's delivery thread
 * calls OnCaptured or OnPlaying, and OnEnded marks a direction as lost so that ReopenLost can open
 * it again. A generation number per direction keeps a replaced stream from changing the state of
 * its successor. Locks are taken with m_streamMu first, then m_playMu or m_mu, and those two are
 * never held together.
 */
#include "platform/pulse/Sonabox.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "common/LogFunction.h"
#include "platform/log/PlatformLog.h"
#include "platform/pulse/PulseAudio.h"

namespace {

// Compares the mean absolute sample value with the threshold, over all channels together. Samples
// 100, -300, 200 and 0 sum to 600 and give 150. An odd last byte is ignored, and a block without a
// whole sample counts as no voice.
bool HasVoice(const uint8_t* data, size_t bytes) {
    size_t n = bytes / 2;
    if (n == 0) {
        return false;
    }
    int64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        int16_t s;
        std::memcpy(&s, data + 2 * i, 2);
        // Widened to int first, because the absolute value of -32768 does not fit in 16 bits.
        sum += std::abs(static_cast<int>(s));
    }
    return sum / static_cast<int64_t>(n) >= ISonaboxCapture::kVoiceMeanAbs;
}

class SonaboxCapture final : public ISonaboxCapture {
public:
    static constexpr int kCaptureFragmentBlocks = 2;

    // The stream callbacks hold this object's address, so their threads must be finished before
    // any member is destroyed.
    ~SonaboxCapture() override { Stop(); }

    // Takes effect with the next block. A callback that has already loaded the old pointer may
    // still be using it; Stop waits for such a callback.
    void SetSink(CAudioDeviceSink* pSink) override { m_sink = pSink; }

    // A null or empty id leaves that direction closed; it does not select the server's default. A
    // stream that is already open keeps its device.
    void SetDevices(const char* renderIdText, const char* captureIdText) override {
        std::lock_guard<std::mutex> lock(m_mu);
        m_render = renderIdText ? renderIdText : "";
        m_capture = captureIdText ? captureIdText : "";
    }

    void EnableEchoCancel(int iEnable) override { m_echoCancel = iEnable; }
    void EnableLocalPlay(int iEnable) override {
        // The switch and the pause change under one lock, so they cannot disagree with
        // OpenRenderLocked. Not to be called from the playback callback, where SetPaused is
        // forbidden.
        std::lock_guard<std::mutex> lock(m_playMu);
        m_localPlay = iEnable;
        if (m_play) {
            m_play->SetPaused(iEnable == 0);
        }
    }

    void SetFormat(int nSampleRate, int nChannels, int nBlockBytes, int iReserved) override {
        std::lock_guard<std::mutex> lock(m_mu);
        m_rate = nSampleRate;
        m_channels = nChannels;
        m_blockBytes = nBlockBytes;
        m_reserved = iReserved;
    }

    // Waits for callbacks in progress, so the sink must not call it from inside one.
    void Stop() override {
        std::unique_ptr<pulse::Stream> cap, play;
        {
            std::lock_guard<std::mutex> lock(m_streamMu);
            cap = std::move(m_cap);
            {
                std::lock_guard<std::mutex> playLock(m_playMu);
                play = std::move(m_play);
            }
            m_capOK = false;
            m_playOK = false;
            // A new generation makes a late OnEnded from these streams count as outdated.
            ++m_capGen;
            ++m_playGen;
        }
        // Closed outside the lock: a callback in progress may call GetDeviceStatus.
        cap.reset();
        play.reset();
    }

    int Start() override {
        // Stop takes m_streamMu itself, so it has to run before the lock below.
        Stop();
        std::lock_guard<std::mutex> lock(m_streamMu);
        if (ParamsLocked().blockBytes == 0) {
            return 0;
        }
        OpenCaptureLocked();
        OpenRenderLocked();
        // Either direction is enough here, while ReopenLost reports capture alone: with only
        // playback running, Start returns 1 and ReopenLost returns 0.
        return (m_capOK || m_playOK) ? 1 : 0;
    }

    // Replaces only the directions marked as not running; a working stream is left untouched, even
    // if other devices have been set since.
    int ReopenLost() override {
        std::unique_ptr<pulse::Stream> oldCap, oldPlay;
        std::lock_guard<std::mutex> lock(m_streamMu);
        if (ParamsLocked().blockBytes == 0) {
            return 0;
        }
        // An ended stream's delivery thread has finished its last callback,
        // so closing it here cannot wait on a callback that needs this lock.
        if (!m_capOK) {
            oldCap = std::move(m_cap);
            oldCap.reset();
            OpenCaptureLocked();
        }
        if (!m_playOK) {
            {
                std::lock_guard<std::mutex> playLock(m_playMu);
                oldPlay = std::move(m_play);
            }
            // Closed after m_playMu is released, so that EnableLocalPlay does not wait for it.
            oldPlay.reset();
            OpenRenderLocked();
        }
        return m_capOK ? 1 : 0;
    }

    void GetDeviceStatus(bool* pRenderOK, bool* pCaptureOK) override {
        if (pRenderOK) {
            *pRenderOK = m_playOK.load();
        }
        if (pCaptureOK) {
            *pCaptureOK = m_capOK.load();
        }
    }

private:
    void OnCaptured(uint8_t* data, size_t bytes) {
        // Loaded once, so the pointer tested is the pointer called even if SetSink runs in
        // between.
        CAudioDeviceSink* sink = m_sink;
        if (sink) {
            sink->OnCaptureAudioData(data, static_cast<int>(bytes), false, HasVoice(data, bytes));
        }
    }

    void OnPlaying(uint8_t* data, size_t bytes) {
        // Silence is the default: it plays when there is no sink, when local play-back is off, or
        // where the sink leaves part of the block unwritten.
        std::memset(data, 0, bytes);
        CAudioDeviceSink* sink = m_sink;
        if (sink && m_localPlay) {
            sink->OnLocalAudioData(reinterpret_cast<short*>(data), static_cast<int>(bytes));
        }
    }

    // Called with m_streamMu held; takes m_mu itself. A block size of zero or less becomes 0,
    // which Start and ReopenLost treat as no usable format.
    pulse::StreamParams ParamsLocked() {
        std::lock_guard<std::mutex> lock(m_mu);
        pulse::StreamParams p;
        p.sampleRate = m_rate;
        p.channels = m_channels;
        p.blockBytes = m_blockBytes > 0 ? static_cast<size_t>(m_blockBytes) : 0;
        return p;
    }

    // m_streamMu held; m_cap is empty.
    void OpenCaptureLocked() {
        pulse::StreamParams p = ParamsLocked();
        {
            // Held just for the copy, so SetDevices and SetFormat need not wait while a stream
            // opens.
            std::lock_guard<std::mutex> lock(m_mu);
            p.device = m_capture;
        }
        // Taken before opening, because the end callback carries this number and may run as soon
        // as the stream exists.
        const uint64_t gen = ++m_capGen;
        if (p.device.empty()) {
            return;
        }
        p.streamName = "Lumora microphone";
        // 40 ms a fragment: within what the recorder's sound clock takes as
        // arrival jitter, half the wake-ups of 20 ms fragments.
        p.fragmentBlocks = kCaptureFragmentBlocks;
        p.threadName = "sonabox-cap";
        std::string error;
        m_cap = pulse::Stream::OpenRecord(
            p, [this](uint8_t* data, size_t bytes) { OnCaptured(data, bytes); },
            [this, gen] { OnEnded("capture", &m_capOK, m_capGen, gen); }, &error);
        if (!m_cap) {
            plat::PlatformLog(plat::LogLevel::kWarn, "sonabox - %s() capture device=%s error=%s", LOG_FN,
                              p.device.c_str(), error.c_str());
        }
        m_capOK = m_cap != nullptr;
    }

    // m_streamMu held; m_play is empty.
    void OpenRenderLocked() {
        pulse::StreamParams p = ParamsLocked();
        {
            std::lock_guard<std::mutex> lock(m_mu);
            p.device = m_render;
        }
        const uint64_t gen = ++m_playGen;
        if (p.device.empty()) {
            return;
        }
        p.streamName = "Lumora local play-back";
        p.threadName = "sonabox-play";
        // Paused while local play-back is off: the stream then only watches
        // the device, and neither the server nor this process wakes for it.
        p.startPaused = m_localPlay == 0;
        std::string error;
        std::unique_ptr<pulse::Stream> play = pulse::Stream::OpenPlayback(
            p, [this](uint8_t* data, size_t bytes) { OnPlaying(data, bytes); },
            [this, gen] { OnEnded("render", &m_playOK, m_playGen, gen); }, &error);
        if (!play) {
            plat::PlatformLog(plat::LogLevel::kWarn, "sonabox - %s() render device=%s error=%s", LOG_FN,
                              p.device.c_str(), error.c_str());
        }
        // If EnableLocalPlay(1) came during a paused opening, it found no stream and only set the
        // switch. Here startPaused is true but the switch is now on, so the stream is resumed.
        std::lock_guard<std::mutex> playLock(m_playMu);
        m_play = std::move(play);
        m_playOK = m_play != nullptr;
        // The switch may have changed while the stream opened.
        if (m_play && (m_localPlay == 0) != p.startPaused) {
            m_play->SetPaused(m_localPlay == 0);
        }
    }

    // On the ended stream's delivery thread; a stream replaced meanwhile
    // (another generation) no longer speaks for the device.
    static void OnEnded(const char* which, std::atomic<bool>* ok, const std::atomic<uint64_t>& current,
                        uint64_t gen) {
        plat::PlatformLog(plat::LogLevel::kWarn, "sonabox - SonaboxCapture %s stream ended", which);
        if (current.load() == gen) {
            *ok = false;
        }
    }

    std::atomic<CAudioDeviceSink*> m_sink{nullptr};
    std::atomic<int> m_echoCancel{0};
    std::atomic<int> m_localPlay{0};

    std::mutex m_streamMu;  // the two streams; held while they open
    std::mutex m_playMu;    // m_play and its pause; never held while a stream opens
    std::mutex m_mu;        // devices and format
    std::string m_render;
    std::string m_capture;
    int m_rate = 48000;
    int m_channels = 1;
    // With the defaults, 1920 bytes are 960 mono samples, or 20 ms at 48000 Hz.
    int m_blockBytes = 1920;
    int m_reserved = 1;
    std::unique_ptr<pulse::Stream> m_cap;   // under m_streamMu
    std::unique_ptr<pulse::Stream> m_play;  // under m_streamMu and m_playMu to change, either to use
    std::atomic<bool> m_capOK{false};
    std::atomic<bool> m_playOK{false};
    std::atomic<uint64_t> m_capGen{0};
    std::atomic<uint64_t> m_playGen{0};
};

}  // namespace

// Null when memory runs out. The caller owns the object and gives it back through
// SonaboxReleaseCapture.
ISonaboxCapture* SonaboxCreateCapture() { return new (std::nothrow) SonaboxCapture; }

// Takes only pointers from SonaboxCreateCapture, as the cast is unchecked; null is allowed.
// Destruction runs Stop, so this must not be called from a sink callback.
void SonaboxReleaseCapture(ISonaboxCapture* pCapture) {
    delete static_cast<SonaboxCapture*>(pCapture);
}
