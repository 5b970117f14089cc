#pragma once

// Reading the sound of a recording back, and sound-server actions of the
// device tests: the audio track decoded to 48 kHz mono, a tone's amplitude,
// coverage and onset over a span (Goertzel), tones played into a chosen sink,
// pactl, and a log of the manager's device-status reports.

#include <QObject>

#include <atomic>
#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestMedia.h"
#include "app/record/Mp4RecordMgr.h"
#include "platform/pulse/PulseAudio.h"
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

// Phase (radians, against the sample clock from sample 0) and amplitude of
// freq in the Hann-weighted window of n samples from sample a.
struct TonePhase {
    double phase = 0;
    double amplitude = 0;
};
inline TonePhase PhaseAt(const std::vector<short>& s, long a, long n, double freq) {
    double i = 0, q = 0, weights = 0;
    for (long k = 0; k < n && a + k < static_cast<long>(s.size()); ++k) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * k / n);
        const double t = 2.0 * M_PI * freq * static_cast<double>(a + k) / 48000.0;
        i += w * s[a + k] * std::cos(t);
        q += w * s[a + k] * std::sin(t);
        weights += w;
    }
    TonePhase p;
    p.phase = std::atan2(q, i);
    p.amplitude = weights > 0 ? 2.0 * std::hypot(i, q) / weights : 0.0;
    return p;
}

// A place where a steady tone does not go on as it should: its phase moved
// against the sample clock (sound left out or put in), or it is missing.
struct ToneBreak {
    double atSec = 0;
    double shiftRad = 0;    // the phase moved by this (wrapped to -pi..pi)
    double amplitude = 0;   // the tone's amplitude there
};

// The breaks of freq over [fromSec, toSec), in 40 ms windows. A window whose
// amplitude is below minShare of the tone's median amplitude is a hole. A
// jump is a lasting move of the phase: the mean phase of the five windows
// after a window against that of the five before it (a click moves one or
// two windows only) by more than maxShiftRad.
inline std::vector<ToneBreak> ToneBreaks(const std::vector<short>& s, double fromSec, double toSec, double freq,
                                         double minShare = 0.5, double maxShiftRad = 0.3) {
    const long n = 1920;
    std::vector<TonePhase> w;
    const long first = std::lround(fromSec * 48000);
    const long last = std::min(static_cast<long>(s.size()), std::lround(toSec * 48000)) - n;
    for (long a = first; a <= last; a += n) w.push_back(PhaseAt(s, a, n, freq));
    std::vector<ToneBreak> breaks;
    if (w.size() < 12) return breaks;
    std::vector<double> amplitudes;
    for (const TonePhase& p : w) amplitudes.push_back(p.amplitude);
    std::nth_element(amplitudes.begin(), amplitudes.begin() + amplitudes.size() / 2, amplitudes.end());
    const double minAmplitude = minShare * amplitudes[amplitudes.size() / 2];
    const auto meanPhase = [&](size_t from, size_t to) {
        double x = 0, y = 0;
        for (size_t k = from; k < to; ++k) {
            x += std::cos(w[k].phase);
            y += std::sin(w[k].phase);
        }
        return std::atan2(y, x);
    };
    for (size_t k = 0; k < w.size(); ++k) {
        ToneBreak b;
        b.atSec = static_cast<double>(first + static_cast<long>(k) * n) / 48000.0;
        b.amplitude = w[k].amplitude;
        if (w[k].amplitude < minAmplitude) {
            breaks.push_back(b);
            continue;
        }
        if (k < 6 || k + 6 > w.size()) continue;
        b.shiftRad = std::remainder(meanPhase(k + 1, k + 6) - meanPhase(k - 5, k), 2.0 * M_PI);
        if (std::fabs(b.shiftRad) > maxShiftRad) breaks.push_back(b);
    }
    return breaks;
}

inline std::string Pactl(const std::string& args) {
    std::string out = muxtest::Shell("pactl " + args);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Plays a sine into one sink, in real time, until Stop. The stream stays on
// that sink when the default changes (as a player bound to a device does).
class PlayTone {
public:
    PlayTone(std::string sink, double freq, double amplitude = 12000.0)
        : m_sink(std::move(sink)), m_freq(freq), m_amplitude(amplitude) {}
    ~PlayTone() { Stop(); }
    bool Start() {
        pulse::StreamParams params;
        params.device = m_sink;
        params.streamName = "test tone";
        // 100 ms blocks (300 ms queued at the server): no underrun on a busy machine.
        params.blockBytes = 9600;
        std::string error;
        m_stream = pulse::Stream::OpenPlayback(
            params,
            [this](uint8_t* data, size_t bytes) {
                const std::vector<short> block =
                    soundtest::Sine(m_freq, static_cast<int>(bytes / 2), m_amplitude, m_pos);
                m_pos += static_cast<int64_t>(block.size());
                std::memcpy(data, block.data(), bytes);
            },
            nullptr, &error);
        return m_stream != nullptr;
    }
    void Stop() { m_stream.reset(); }

private:
    std::string m_sink;
    double m_freq;
    double m_amplitude;
    int64_t m_pos = 0;  // delivery thread only
    std::unique_ptr<pulse::Stream> m_stream;
};

// Share of the windowSec windows of [fromSec, toSec) that hold freq at at
// least minAmplitude.
inline double ToneCoverage(const std::vector<short>& s, double fromSec, double toSec, double freq,
                           double minAmplitude, double windowSec = 0.1) {
    int windows = 0, held = 0;
    for (double t = fromSec; t + windowSec <= toSec + 1e-9; t += windowSec) {
        ++windows;
        held += ToneAmplitude(s, t, t + windowSec, freq) >= minAmplitude ? 1 : 0;
    }
    return windows ? static_cast<double>(held) / windows : 0.0;
}

// Start of the first windowSec window at or after fromSec that holds freq at
// at least minAmplitude; -1 when none does.
inline double ToneOnset(const std::vector<short>& s, double fromSec, double freq, double minAmplitude,
                        double windowSec = 0.1) {
    const double end = static_cast<double>(s.size()) / 48000.0;
    for (double t = fromSec; t + windowSec <= end; t += windowSec / 2)
        if (ToneAmplitude(s, t, t + windowSec, freq) >= minAmplitude) return t;
    return -1.0;
}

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
