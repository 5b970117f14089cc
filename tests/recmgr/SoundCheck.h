#pragma once

// Reading the sound of a recording back, and sound-server actions of the
// device tests: the audio track decoded to 48 kHz mono, a tone's amplitude
// over a span (Goertzel), tones played into a chosen sink, pactl, and a
// recorder of the manager's device-status reports.

#include <QObject>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestMedia.h"
#include "app/record/Mp4RecordMgr.h"
#include "tests/sound/SoundTestUtil.h"

namespace soundcheck {

// The first audio track as 48 kHz mono samples.
inline std::vector<short> DecodeMono(const std::string& mp4) {
    const std::string raw = mp4 + ".s16";
    muxtest::Shell("ffmpeg -nostdin -v error -y -i '" + mp4 + "' -map 0:a:0 -ac 1 -ar 48000 -f s16le '" + raw + "'");
    std::vector<short> out;
    if (FILE* f = std::fopen(raw.c_str(), "rb")) {
        short buf[4096];
        size_t n;
        while ((n = std::fread(buf, 2, 4096, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    std::remove(raw.c_str());
    return out;
}

// Amplitude of freq in the samples of [fromSec, toSec) (0 when the span is empty).
inline double ToneAmplitude(const std::vector<short>& s, double fromSec, double toSec, double freq) {
    const long a = std::max(0L, std::lround(fromSec * 48000));
    const long b = std::min(static_cast<long>(s.size()), std::lround(toSec * 48000));
    if (b <= a) return 0.0;
    const double w = 2.0 * M_PI * freq / 48000.0;
    const double coeff = 2.0 * std::cos(w);
    double q1 = 0, q2 = 0;
    for (long i = a; i < b; ++i) {
        const double q0 = coeff * q1 - q2 + s[i];
        q2 = q1;
        q1 = q0;
    }
    const double power = q1 * q1 + q2 * q2 - coeff * q1 * q2;
    return 2.0 * std::sqrt(std::max(0.0, power)) / static_cast<double>(b - a);
}

// Largest absolute sample in [fromSec, toSec).
inline int PeakIn(const std::vector<short>& s, double fromSec, double toSec) {
    const long a = std::max(0L, std::lround(fromSec * 48000));
    const long b = std::min(static_cast<long>(s.size()), std::lround(toSec * 48000));
    int peak = 0;
    for (long i = a; i < b; ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    return peak;
}

// Each window of windowSec in [fromSec, toSec) holds freq at at least minAmplitude.
inline bool ToneThroughout(const std::vector<short>& s, double fromSec, double toSec, double freq,
                           double minAmplitude, double windowSec = 0.1, double* weakestAt = nullptr) {
    for (double t = fromSec; t + windowSec <= toSec + 1e-9; t += windowSec) {
        if (ToneAmplitude(s, t, t + windowSec, freq) < minAmplitude) {
            if (weakestAt) *weakestAt = t;
            return false;
        }
    }
    return true;
}

inline std::string Pactl(const std::string& args) {
    std::string out = muxtest::Shell("pactl " + args);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Plays a sine into a sink through pacat, in real time, until done.
class PlayTone {
public:
    PlayTone(std::string sink, double freq, double seconds, double amplitude = 12000.0)
        : m_sink(std::move(sink)),
          m_samples(soundtest::Sine(freq, static_cast<int>(seconds * 48000), amplitude)) {}
    ~PlayTone() { Wait(); }
    void Start() {
        m_thread = std::thread([this] {
            FILE* p = ::popen(("pacat --playback --device=" + m_sink +
                               " --format=s16le --rate=48000 --channels=1 --latency-msec=40")
                                  .c_str(),
                              "w");
            if (!p) return;
            std::fwrite(m_samples.data(), 2, m_samples.size(), p);
            m_ok = ::pclose(p) == 0;
        });
    }
    bool Wait() {
        if (m_thread.joinable()) m_thread.join();
        return m_ok;
    }

private:
    std::string m_sink;
    std::vector<short> m_samples;
    std::thread m_thread;
    std::atomic<bool> m_ok{false};
};

// The manager's AudioDeviceStatusChanged reports with the recording time at
// which each came, and the AVDeviceChanged count.
class StatusLog {
public:
    explicit StatusLog(CMp4RecordMgr* mgr) : m_mgr(mgr) {
        QObject::connect(mgr, &CMp4RecordMgr::AudioDeviceStatusChanged, [this](bool mic, bool speaker) {
            std::lock_guard<std::mutex> lock(m_mu);
            m_reports.push_back({mic, speaker, m_mgr->GetTotalRecTimeLen()});
        });
        QObject::connect(mgr, &CMp4RecordMgr::AVDeviceChanged, [this] { ++m_changes; });
    }
    struct Report {
        bool mic, speaker;
        uint32_t atMs;
    };
    std::vector<Report> Reports() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_reports;
    }
    // The last report says the microphone is (or is not) there.
    bool LastMic(bool mic) {
        std::lock_guard<std::mutex> lock(m_mu);
        return !m_reports.empty() && m_reports.back().mic == mic;
    }
    uint32_t LastAtMs() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_reports.empty() ? 0 : m_reports.back().atMs;
    }
    int Changes() const { return m_changes.load(); }

private:
    CMp4RecordMgr* m_mgr;
    std::mutex m_mu;
    std::vector<Report> m_reports;
    std::atomic<int> m_changes{0};
};

}  // namespace soundcheck
