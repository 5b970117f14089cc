// Records synthetic pictures and a sine tone through CMp4Recorder with the real
// H.264 and AAC encoder threads, for the crash tests.
//
//   crashsafe_recorder FILE SECONDS
//
// SECONDS > 0: records that much media, stops the recorder and exits 0.
// SECONDS = 0: records until it is killed (it gives up by itself after 300 s
// of media or 120 s of running, without stopping the recorder).
//
// Prints "encoded MS" lines: the media time of the pictures handed to the MP4
// writer so far. Every access unit and AAC frame handed to the writer is first
// appended to FILE.h264 (Annex B) and FILE.aac (ADTS), the reference of what
// the file must hold.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/record/Mp4Recorder.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 15;
constexpr uint32_t kStartMs = 36000000;  // 10:00 on the recording clock

void Append(int fd, const uint8_t* p, int len) {
    while (len > 0) {
        ssize_t n = write(fd, p, static_cast<size_t>(len));
        if (n <= 0) return;
        p += n;
        len -= static_cast<int>(n);
    }
}

class Recorder : public CMp4Recorder {
public:
    explicit Recorder(const std::string& file) {
        m_iFps = kFps;
        m_h264 = open((file + ".h264").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        m_aac = open((file + ".aac").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    }
    ~Recorder() override {
        CMp4Recorder::StopRecord();
        close(m_h264);
        close(m_aac);
    }
    bool Start(const std::string& file) {
        return m_h264 >= 0 && m_aac >= 0 &&
               StartRecord(file.c_str(), kWidth, kHeight, 48000, 1, false, false, 0, true, true, true);
    }
    void Pace() {
        for (int i = 0; i < 5000; ++i) {
            const int video = m_pH264EncThread ? m_pH264EncThread->GetQueueSize() : 0;
            const int audio = m_pAacEncThread ? m_pAacEncThread->GetQueueSize() : 0;
            if (video <= 2 && audio <= 10) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Drain() {
        if (m_pH264EncThread) m_pH264EncThread->WaitEncoded(10000);
        if (m_pAacEncThread) m_pAacEncThread->Drain(false, 10000);
    }
    uint32_t EncodedMs() const { return m_encodedMs; }

    void OnH264EncDataOK(uint8_t* pData, int iLen, int iWidth, int iHeight, bool bKeyFrame, uint32_t dwDuration,
                         uint32_t dwStreamTime, uint32_t dwTimeStamp, bool bNewFile) override {
        Append(m_h264, pData, iLen);
        CMp4Recorder::OnH264EncDataOK(pData, iLen, iWidth, iHeight, bKeyFrame, dwDuration, dwStreamTime, dwTimeStamp,
                                      bNewFile);
        m_encodedMs += dwDuration;
    }
    void OnAacEncDataOK(uint8_t* pData, int iLen, uint32_t dwSamples, uint32_t dwStreamTime,
                        uint32_t dwTimeStamp) override {
        Append(m_aac, pData, iLen);
        CMp4Recorder::OnAacEncDataOK(pData, iLen, dwSamples, dwStreamTime, dwTimeStamp);
    }

private:
    int m_h264 = -1;
    int m_aac = -1;
    std::atomic<uint32_t> m_encodedMs{0};
};

// Bottom-up BGR24 with rows padded to 4 bytes: moving bars.
std::vector<uint8_t> Picture(int index) {
    const int stride = ((kWidth * 24 + 31) & ~31) / 8;
    std::vector<uint8_t> data(static_cast<size_t>(stride) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = data.data() + static_cast<size_t>(kHeight - 1 - y) * stride;
        for (int x = 0; x < kWidth; ++x) {
            const int bar = ((x + index * 4) / 16 + y / 16) % 2;
            row[x * 3] = static_cast<uint8_t>(40 + bar * 150);
            row[x * 3 + 1] = static_cast<uint8_t>((x * 2 + index * 3) & 0xFF);
            row[x * 3 + 2] = static_cast<uint8_t>((y * 2 + 60) & 0xFF);
        }
    }
    return data;
}

void Say(const std::string& line) {
    std::string text = line + "\n";
    (void)!write(1, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE SECONDS\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    const int seconds = std::atoi(argv[2]);
    const uint32_t mediaMs = seconds > 0 ? static_cast<uint32_t>(seconds) * 1000 : 300000;
    const auto began = std::chrono::steady_clock::now();

    Recorder rec(file);
    if (!rec.Start(file)) {
        Say("start failed");
        return 1;
    }
    int64_t samplePos = 0;
    std::vector<uint8_t> pcm(1920);
    int picture = 0;
    uint32_t lastSaid = 0;
    for (uint32_t t = 0; t < mediaMs; t += 20) {
        for (int i = 0; i < 960; ++i, ++samplePos) {
            const double v = 0.4 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(samplePos) / 48000.0);
            const auto s = static_cast<int16_t>(v * 32767.0);
            std::memcpy(&pcm[static_cast<size_t>(i) * 2], &s, 2);
        }
        rec.RecordAudioData(kStartMs + t, pcm.data(), static_cast<int>(pcm.size()));
        while (static_cast<uint32_t>(picture * 1000 / kFps) < t + 20) {
            const std::vector<uint8_t> pic = Picture(picture);
            rec.RecordVideoData(kStartMs + static_cast<uint32_t>(picture * 1000 / kFps), pic.data(),
                                static_cast<int>(pic.size()), kWidth, kHeight);
            ++picture;
            rec.Pace();
        }
        const uint32_t encoded = rec.EncodedMs();
        if (encoded >= lastSaid + 250) {
            lastSaid = encoded;
            Say("encoded " + std::to_string(encoded));
        }
        if (seconds == 0 && std::chrono::steady_clock::now() - began > std::chrono::seconds(120)) {
            break;
        }
    }
    if (seconds == 0) {
        // Nobody killed us: end like a crash would, without stopping.
        _exit(3);
    }
    rec.Drain();
    Say("encoded " + std::to_string(rec.EncodedMs()));
    rec.StopRecord();
    Say("stopped");
    return 0;
}
