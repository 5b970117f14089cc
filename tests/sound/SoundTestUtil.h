#pragma once

// Helpers of the sound tests that run against the test PulseAudio: a paced
// tone written into the pipe source's fifo (the deterministic microphone), a
// tone played into the null sink through pacat, frequency by zero crossings,
// and a sink that keeps every block.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/record/AudioCapture.h"
#include "tests/support/WaitUntil.h"

namespace soundtest {

using Clock = std::chrono::steady_clock;

inline std::vector<short> Sine(double freq, int samples, double amplitude, int64_t start = 0) {
    std::vector<short> out(samples);
    for (int i = 0; i < samples; ++i) {
        out[i] = static_cast<short>(
            std::lround(amplitude * std::sin(2.0 * M_PI * freq * (start + i) / 48000.0)));
    }
    return out;
}

// Rising zero crossings per second of mono 48 kHz samples.
inline double Frequency(const std::vector<short>& s) {
    if (s.size() < 2) {
        return 0.0;
    }
    int first = -1, last = -1, crossings = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first < 0) {
                first = static_cast<int>(i);
            }
            last = static_cast<int>(i);
            ++crossings;
        }
    }
    if (crossings < 2) {
        return 0.0;
    }
    return (crossings - 1) * 48000.0 / (last - first);
}

// The tone's frequency from the spacing of rising zero crossings, leaving out
// spans that hold a gap (a player's underrun), so only the pitch is measured.
inline double ToneFrequency(const std::vector<short>& s) {
    std::vector<int> spans;
    int previous = -1;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (previous >= 0) {
                spans.push_back(static_cast<int>(i) - previous);
            }
            previous = static_cast<int>(i);
        }
    }
    if (spans.empty()) {
        return 0.0;
    }
    std::vector<int> sorted = spans;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    double total = 0;
    int kept = 0;
    for (int span : spans) {
        if (span <= 1.5 * median) {
            total += span;
            ++kept;
        }
    }
    return kept ? kept * 48000.0 / total : 0.0;
}

inline int Peak(const std::vector<short>& s) {
    int peak = 0;
    for (short v : s) {
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    return peak;
}

// Writes a sine into the pipe source's fifo in real time, 20 ms at a time at
// absolute deadlines, until stopped or the duration is over.
class FifoTone {
public:
    // Into the fifo at path; empty: the test server's pipe source.
    FifoTone(double freq, double amplitude, int durationMs, std::string path = std::string())
        : m_freq(freq), m_amplitude(amplitude), m_durationMs(durationMs), m_path(std::move(path)) {}
    // A second sine of freq2 at the same amplitude is added in (before Start).
    void AddTone(double freq2) { m_freq2 = freq2; }
    ~FifoTone() { Stop(); }

    bool Start() {
        const char* env = std::getenv("LUMORA_TEST_MIC_FIFO");
        const std::string path = !m_path.empty() ? m_path : env ? env : "";
        if (path.empty()) {
            return false;
        }
        m_fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (m_fd < 0) {
            return false;
        }
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    void Run() {
        auto next = Clock::now();
        int64_t written = 0;
        const int64_t total = static_cast<int64_t>(m_durationMs) * 48;
        while (!m_stop && written < total) {
            std::vector<short> chunk = Sine(m_freq, 960, m_amplitude, written);
            if (m_freq2 > 0) {
                const std::vector<short> second = Sine(m_freq2, 960, m_amplitude, written);
                for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<short>(chunk[i] + second[i]);
            }
            if (::write(m_fd, chunk.data(), chunk.size() * 2) < 0) {
                // A full pipe: the source is not reading; drop the chunk.
            }
            written += 960;
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    }

    double m_freq;
    double m_freq2 = 0;
    double m_amplitude;
    int m_durationMs;
    std::string m_path;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Plays mono 48 kHz samples into the null sink through pacat; Wait returns
// once pacat has played them.
class SinkTone {
public:
    explicit SinkTone(std::vector<short> samples) : m_samples(std::move(samples)) {}
    ~SinkTone() { Wait(); }
    void Start() {
        m_thread = std::thread([this] {
            FILE* p = ::popen(
                "pacat --playback --device=test_sink --format=s16le --rate=48000 --channels=1 "
                "--latency-msec=100",
                "w");
            if (!p) {
                return;
            }
            std::fwrite(m_samples.data(), 2, m_samples.size(), p);
            m_ok = ::pclose(p) == 0;
            m_done = true;
        });
    }
    bool Wait() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_ok;
    }
    // True once pacat has played everything and ended.
    bool Done() const { return m_done; }

private:
    std::vector<short> m_samples;
    std::thread m_thread;
    std::atomic<bool> m_ok{false};
    std::atomic<bool> m_done{false};
};

// Keeps every block with its arrival time.
class CollectingSink : public CAudioCaptureSink {
public:
    int OnAudioData(uint8_t* pData, int iLen, bool, bool) override {
        std::lock_guard<std::mutex> lock(m_mu);
        m_times.push_back(Clock::now());
        m_lens.push_back(iLen);
        const short* s = reinterpret_cast<const short*>(pData);
        m_samples.insert(m_samples.end(), s, s + iLen / 2);
        return 0;
    }
    int OnAudioDeviceStatus(bool mic, bool speaker) override {
        std::lock_guard<std::mutex> lock(m_mu);
        m_mic = mic;
        m_speaker = speaker;
        return 0;
    }
    size_t Blocks() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_times.size();
    }
    std::vector<Clock::time_point> Times() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_times;
    }
    std::vector<int> Lens() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_lens;
    }
    std::vector<short> Samples() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_samples;
    }
    bool WaitBlocks(size_t n, int timeoutMs) {
        testsupport::WaitUntil([&] { return Blocks() >= n; }, timeoutMs, 10);
        return Blocks() >= n;
    }

    bool m_mic = false;
    bool m_speaker = false;

private:
    std::mutex m_mu;
    std::vector<Clock::time_point> m_times;
    std::vector<int> m_lens;
    std::vector<short> m_samples;
};

}  // namespace soundtest
