// Soak run of the sound path: microphone capture with the sound test on, the
// system-sound loopback and the block mix, for a number of minutes, with
// phases where the consumer stops taking system-sound blocks and where the
// microphone callback stalls. Prints the resident memory and the counters
// once per interval, so a growing footprint shows.
//
// Needs a PulseAudio server (PULSE_SERVER), e.g. the test one:
//   LUMORA_SERVICES_DIR=/tmp/soak scripts/test-services start pulse
//   export PULSE_SERVER=unix:/tmp/soak/pa/native
//   build/bin/sound_soak --minutes 10 --mic test_mic --mic-fifo /tmp/soak/pa/mic.fifo
// --mic makes that source the default microphone; --mic-fifo feeds a 440 Hz
// tone into a pipe source's fifo in real time (the test sine source delivers
// in two-second bursts, which is not how a microphone behaves).
//   LUMORA_SERVICES_DIR=/tmp/soak scripts/test-services stop pulse

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "app/record/AudioCapture.h"
#include "app/record/PlaybackCaptureMgr.h"
#include "app/record/SoundMixer.h"
#include "platform/pulse/PulseAudio.h"

namespace {

using Clock = std::chrono::steady_clock;

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

std::string g_micName;

bool MicQuery(pulse::ServerDevices* out, std::string* error) {
    if (!pulse::QueryDevices(out, error)) {
        return false;
    }
    out->defaultSource = g_micName;
    return true;
}

// Writes a 440 Hz tone into the fifo, 20 ms at a time at absolute deadlines.
void FeedFifo(int fd, const std::atomic<bool>* stop) {
    auto next = Clock::now();
    int64_t n = 0;
    short chunk[960];
    while (!*stop) {
        for (short& v : chunk) {
            v = static_cast<short>(8000 * std::sin(2.0 * M_PI * 440.0 * n++ / 48000.0));
        }
        if (::write(fd, chunk, sizeof chunk) < 0) {
            // full pipe: the source is not reading; drop the chunk
        }
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
    }
}

// The recording manager's block path in sound mode 2, with switches for the
// two stall phases.
class SoakSink : public CAudioCaptureSink {
public:
    explicit SoakSink(CAudioManager* loopback) : m_loopback(loopback) {}

    int OnAudioData(uint8_t* pData, int iLen, bool, bool) override {
        ++blocks;
        if (stallCallbackMs > 0) {
            int ms = stallCallbackMs.exchange(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        if (skipLoopback) {
            return 0;
        }
        int level2 = 0;
        short* mix = m_mixer.MixBlock(pData, iLen, kSoundModeBoth, true, m_loopback, nullptr, &level2);
        if (mix) {
            levelSum += GetAudioLevel(reinterpret_cast<const short*>(pData), iLen) + level2;
        }
        return 0;
    }
    int OnAudioDeviceStatus(bool, bool) override { return 0; }

    std::atomic<uint64_t> blocks{0};
    std::atomic<uint64_t> levelSum{0};
    std::atomic<bool> skipLoopback{false};
    std::atomic<int> stallCallbackMs{0};

private:
    CAudioManager* m_loopback;
    CSoundMixer m_mixer;
};

}  // namespace

int main(int argc, char** argv) {
    int minutes = 10;
    int reportSec = 60;
    std::string fifo;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--minutes") == 0) {
            minutes = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--report-sec") == 0) {
            reportSec = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--mic") == 0) {
            g_micName = argv[i + 1];
        } else if (std::strcmp(argv[i], "--mic-fifo") == 0) {
            fifo = argv[i + 1];
        }
    }
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "sound_soak: PULSE_SERVER is not set\n");
        return 2;
    }
    if (minutes < 1 || reportSec < 1) {
        std::fprintf(stderr, "usage: sound_soak [--minutes N] [--report-sec S] [--mic NAME] "
                             "[--mic-fifo PATH]\n");
        return 2;
    }
    if (!g_micName.empty()) {
        SetAudioDeviceQuery(&MicQuery);
    }
    int fifoFd = -1;
    if (!fifo.empty()) {
        fifoFd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fifoFd < 0) {
            std::fprintf(stderr, "sound_soak: cannot open %s\n", fifo.c_str());
            return 2;
        }
    }

    CAudioManager loopback;
    SoakSink sink(&loopback);
    CAudioCapture capture;
    if (!capture.Init(&sink, 48000, 1)) {
        std::fprintf(stderr, "sound_soak: no capture object\n");
        return 1;
    }
    capture.SetHasCapDevice(capture.GetDefaultCapDevice(nullptr, nullptr) != 0);
    if (!capture.Start() || !loopback.Start()) {
        std::fprintf(stderr, "sound_soak: devices did not open (mic %d, speaker %d)\n",
                     capture.IsMicOK(), capture.IsSpeakerOK());
        return 1;
    }
    capture.SetLocalMix(true);
    std::atomic<bool> stopFeed{false};
    std::thread feeder;
    if (fifoFd >= 0) {
        feeder = std::thread(FeedFifo, fifoFd, &stopFeed);
    }

    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::minutes(minutes);
    const long rss0 = ResidentKiB();
    long rssFirst = -1;
    long rssMax = rss0;
    std::printf("sound_soak: %d min, mic %d speaker %d, start RSS %ld KiB\n", minutes,
                capture.IsMicOK(), capture.IsSpeakerOK(), rss0);
    std::printf("%8s %10s %10s %8s %8s %8s %10s\n", "sec", "rss_kib", "blocks", "queued",
                "dropped", "copies", "levels");
    int tick = 0;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ++tick;
        // Every 60 s: 10 s in which the consumer takes no system sound, and
        // one 3 s stall of the microphone callback.
        const int phase = tick % 60;
        sink.skipLoopback = phase >= 20 && phase < 30;
        if (phase == 40) {
            sink.stallCallbackMs = 3000;
        }
        long rss = ResidentKiB();
        if (rss > rssMax) {
            rssMax = rss;
        }
        if (tick % reportSec == 0) {
            if (rssFirst < 0) {
                rssFirst = rss;
            }
            std::printf("%8d %10ld %10llu %8zu %8llu %8d %10llu\n", tick, rss,
                        static_cast<unsigned long long>(sink.blocks.load()),
                        loopback.QueuedBlocks(),
                        static_cast<unsigned long long>(loopback.DroppedBlocks()),
                        capture.LocalCopyCount(),
                        static_cast<unsigned long long>(sink.levelSum.load()));
            std::fflush(stdout);
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const long rssEnd = ResidentKiB();
    capture.SetLocalMix(false);
    capture.Stop();
    loopback.Stop();
    stopFeed = true;
    if (feeder.joinable()) {
        feeder.join();
    }
    if (fifoFd >= 0) {
        ::close(fifoFd);
    }
    std::printf("sound_soak: %.0f s, %llu blocks (%.1f per s), RSS start %ld, after first "
                "interval %ld, max %ld, end %ld KiB (growth since first interval %ld KiB)\n",
                seconds, static_cast<unsigned long long>(sink.blocks.load()),
                sink.blocks.load() / seconds, rss0, rssFirst, rssMax, rssEnd,
                rssFirst >= 0 ? rssEnd - rssFirst : 0);
    return 0;
}
