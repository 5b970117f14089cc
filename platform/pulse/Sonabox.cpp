#include "platform/pulse/Sonabox.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "common/CommonLog.h"
#include "platform/pulse/PulseAudio.h"

namespace {

bool HasVoice(const uint8_t* data, size_t bytes) {
    size_t n = bytes / 2;
    if (n == 0) {
        return false;
    }
    int64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        int16_t s;
        std::memcpy(&s, data + 2 * i, 2);
        sum += std::abs(static_cast<int>(s));
    }
    return sum / static_cast<int64_t>(n) >= ISonaboxCapture::kVoiceMeanAbs;
}

class SonaboxCapture final : public ISonaboxCapture {
public:
    ~SonaboxCapture() override { Stop(); }

    void SetSink(CAudioDeviceSink* pSink) override { m_sink = pSink; }

    void SetDevices(const char* renderIdText, const char* captureIdText) override {
        std::lock_guard<std::mutex> lock(m_mu);
        m_render = renderIdText ? renderIdText : "";
        m_capture = captureIdText ? captureIdText : "";
    }

    void EnableEchoCancel(int iEnable) override { m_echoCancel = iEnable; }
    void EnableLocalPlay(int iEnable) override { m_localPlay = iEnable; }

    void SetFormat(int nSampleRate, int nChannels, int nBlockBytes, int iReserved) override {
        std::lock_guard<std::mutex> lock(m_mu);
        m_rate = nSampleRate;
        m_channels = nChannels;
        m_blockBytes = nBlockBytes;
        m_reserved = iReserved;
    }

    void Stop() override {
        std::unique_ptr<pulse::Stream> cap, play;
        {
            std::lock_guard<std::mutex> lock(m_mu);
            cap = std::move(m_cap);
            play = std::move(m_play);
        }
        // Closed outside the lock: a callback in progress may call GetDeviceStatus.
        cap.reset();
        play.reset();
    }

    int Start() override {
        Stop();
        std::lock_guard<std::mutex> lock(m_mu);
        if (m_blockBytes <= 0) {
            return 0;
        }
        pulse::StreamParams p;
        p.sampleRate = m_rate;
        p.channels = m_channels;
        p.blockBytes = static_cast<size_t>(m_blockBytes);
        std::string error;
        if (!m_capture.empty()) {
            p.device = m_capture;
            p.streamName = "Lumora microphone";
            p.threadName = "sonabox-cap";
            m_cap = pulse::Stream::OpenRecord(
                p, [this](uint8_t* data, size_t bytes) { OnCaptured(data, bytes); },
                [this] { OnEnded("capture"); }, &error);
            if (!m_cap) {
                common_log::Write(common_log::kWarn,
                                  "sonabox - SonaboxCapture::Start() capture device=%s error=%s",
                                  m_capture.c_str(), error.c_str());
            }
        }
        if (!m_render.empty()) {
            p.device = m_render;
            p.streamName = "Lumora local play-back";
            p.threadName = "sonabox-play";
            m_play = pulse::Stream::OpenPlayback(
                p, [this](uint8_t* data, size_t bytes) { OnPlaying(data, bytes); },
                [this] { OnEnded("render"); }, &error);
            if (!m_play) {
                common_log::Write(common_log::kWarn,
                                  "sonabox - SonaboxCapture::Start() render device=%s error=%s",
                                  m_render.c_str(), error.c_str());
            }
        }
        return (m_cap || m_play) ? 1 : 0;
    }

    void GetDeviceStatus(bool* pRenderOK, bool* pCaptureOK) override {
        std::lock_guard<std::mutex> lock(m_mu);
        if (pRenderOK) {
            *pRenderOK = m_play && !m_play->Ended();
        }
        if (pCaptureOK) {
            *pCaptureOK = m_cap && !m_cap->Ended();
        }
    }

private:
    void OnCaptured(uint8_t* data, size_t bytes) {
        CAudioDeviceSink* sink = m_sink;
        if (sink) {
            sink->OnCaptureAudioData(data, static_cast<int>(bytes), false, HasVoice(data, bytes));
        }
    }

    void OnPlaying(uint8_t* data, size_t bytes) {
        std::memset(data, 0, bytes);
        CAudioDeviceSink* sink = m_sink;
        if (sink && m_localPlay) {
            sink->OnLocalAudioData(reinterpret_cast<short*>(data), static_cast<int>(bytes));
        }
    }

    static void OnEnded(const char* which) {
        common_log::Write(common_log::kWarn, "sonabox - SonaboxCapture %s stream ended", which);
    }

    std::atomic<CAudioDeviceSink*> m_sink{nullptr};
    std::atomic<int> m_echoCancel{0};
    std::atomic<int> m_localPlay{0};

    std::mutex m_mu;  // devices, format and the two streams
    std::string m_render;
    std::string m_capture;
    int m_rate = 48000;
    int m_channels = 1;
    int m_blockBytes = 1920;
    int m_reserved = 1;
    std::unique_ptr<pulse::Stream> m_cap;
    std::unique_ptr<pulse::Stream> m_play;
};

}  // namespace

ISonaboxCapture* SonaboxCreateCapture() { return new (std::nothrow) SonaboxCapture; }

void SonaboxReleaseCapture(ISonaboxCapture* pCapture) {
    delete static_cast<SonaboxCapture*>(pCapture);
}
