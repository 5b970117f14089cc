// Writes the same recording (synthetic H.264-sized and AAC-sized samples of a
// 15 fps, 48 kHz lesson) in the fragmented layout and in the plain layout,
// alternately, and reports the CPU time (user + system) and wall time of each,
// their ratio, the file sizes, and the cost of OptimizeMP4File on each file.
//
//   muxwell_bench [FOLDER [MINUTES [ROUNDS]]]     (defaults: . 10 3)
//
// FOLDER should be on the disk recordings go to: the fragmented writer flushes
// every fragment to it.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/muxwell/Muxwell.h"
#include "platform/muxwell/MuxwellTest.h"

namespace {

// Both figures start at 1e30 so that the first round measured replaces them. The lowest cpu and
// the lowest wall are kept apart, so they may come from different rounds, while user belongs to
// the round that gave cpu.
struct Cost {
    double cpu = 1e30;  // seconds, best round (user + system)
    double user = 0;    // of that round
    double wall = 1e30;
};

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double UserSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return Seconds(ru.ru_utime);
}

// Counts the whole process, all threads included, since it started, so only the difference of two
// readings means anything.
double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
}

// Unlike the CPU readings this includes time spent waiting for the disk. The steady clock does not
// jump when the system time is set.
double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Gives 0 for a file that cannot be examined, the same as for an empty one.
uint64_t SizeOf(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

struct Media {
    std::vector<uint8_t> bytes;         // one pool the samples are cut from
    std::vector<uint32_t> videoSizes;   // 15 fps, a key frame every 3 s
    std::vector<uint32_t> audioSizes;   // 1024 samples at 48 kHz
};

// The fixed seed gives the same bytes and sizes in every run for the same minutes. Ten minutes
// make 9000 pictures and 28125 sound blocks.
Media MakeMedia(int minutes) {
    Media m;
    std::mt19937 rng(7);
    m.bytes.resize(1u << 20);
    for (uint8_t& b : m.bytes) b = static_cast<uint8_t>(rng());
    const int frames = minutes * 60 * 15;
    for (int i = 0; i < frames; ++i) {
        // 45 pictures at 15 fps are the 3 s between key frames. Write marks key frames by the same
        // i % 45, so the two must change together.
        m.videoSizes.push_back(i % 45 == 0 ? 60000 + rng() % 20000 : 6000 + rng() % 8000);
    }
    // The product is taken in 64 bits because minutes * 60 * 48000 passes the range of int from
    // 746 minutes on.
    const int blocks = int(int64_t(minutes) * 60 * 48000 / 1024);
    for (int i = 0; i < blocks; ++i) m.audioSizes.push_back(300 + rng() % 80);
    return m;
}

// Writes the recording as the recorder does: 90 kHz movie, both tracks,
// samples interleaved by time.
bool Write(const Media& m, const std::string& path) {
    static const uint8_t kSps[] = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50, 0x05, 0xBB, 0x01, 0x10};
    static const uint8_t kPps[] = {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};
    static const uint8_t kAsc[] = {0x11, 0x88};
    unlink(path.c_str());  // the writer makes only new files
    MP4FileHandle h = MP4Create(path.c_str(), 0);
    if (h == MP4_INVALID_FILE_HANDLE || !MP4SetTimeScale(h, 90000)) return false;
    // 6000 ticks of the 90 kHz scale are one picture at 15 fps; the loop below passes the same
    // duration for each sample.
    MP4TrackId video = MP4AddH264VideoTrack(h, 90000, 6000, 1280, 720, 0x64, 0x00, 0x1F, 3);
    MP4AddH264SequenceParameterSet(h, video, kSps, sizeof kSps);
    MP4AddH264PictureParameterSet(h, video, kPps, sizeof kPps);
    MP4TrackId audio = MP4AddAudioTrack(h, 48000, MP4_INVALID_DURATION, MP4_MPEG4_AUDIO_TYPE);
    MP4SetTrackESConfiguration(h, audio, kAsc, sizeof kAsc);
    // Without both tracks the loop is skipped, but the file is still closed and the result is
    // false.
    bool ok = video != MP4_INVALID_TRACK_ID && audio != MP4_INVALID_TRACK_ID;
    size_t v = 0, a = 0, at = 0;
    // Cuts the next n bytes from the pool, starting over when the rest is too short. The largest
    // sample is 79999 bytes, so it always fits in the 1 MiB pool.
    auto next = [&](uint32_t n) {
        if (at + n > m.bytes.size()) at = 0;
        const uint8_t* p = m.bytes.data() + at;
        at += n;
        return p;
    };
    // Merges the tracks by start time; a finished track counts as 1e30, so the other one runs out
    // alone. Picture 0 goes first on the tie at 0, then sound blocks 0 to 3 (0 to 64 ms), then
    // picture 1 at 66.7 ms.
    while (ok && (v < m.videoSizes.size() || a < m.audioSizes.size())) {
        const double tv = v < m.videoSizes.size() ? double(v) / 15 : 1e30;
        const double ta = a < m.audioSizes.size() ? double(a) * 1024 / 48000 : 1e30;
        if (tv <= ta) {
            ok = MP4WriteSample(h, video, next(m.videoSizes[v]), m.videoSizes[v], 6000, 0, v % 45 == 0);
            ++v;
        } else {
            ok = MP4WriteSample(h, audio, next(m.audioSizes[a]), m.audioSizes[a], 1024, 0, true);
            ++a;
        }
    }
    // The close stands before ok so that the handle is closed even after a failed sample.
    return MP4Close(h, MP4_CLOSE_DO_NOT_COMPUTE_BITRATE) && ok;
}

// Runs f once and keeps its figures where they beat the earlier rounds. A failure ends the
// program, so no ratio is printed from partial work.
template <typename F>
void Measure(Cost* cost, F f) {
    const double cpu = CpuSeconds();
    const double user = UserSeconds();
    const double wall = WallSeconds();
    if (!f()) {
        std::fprintf(stderr, "a write failed\n");
        std::exit(1);
    }
    if (CpuSeconds() - cpu < cost->cpu) {
        cost->cpu = CpuSeconds() - cpu;
        cost->user = UserSeconds() - user;
    }
    cost->wall = std::min(cost->wall, WallSeconds() - wall);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    const int minutes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    // Made once, outside the timed parts, so both layouts write identical samples.
    const Media media = MakeMedia(minutes);
    const std::string fragmentedPath = folder + "/muxwell_bench_fragmented.mp4";
    const std::string plainPath = folder + "/muxwell_bench_plain.mp4";

    Cost fragmented, plain, optFragmented, optPlain;
    for (int r = 0; r < rounds; ++r) {
        // The layout choice outlasts a write, so it is set again before each one.
        MuxwellSetPlainLayoutForTest(false);
        Measure(&fragmented, [&] { return Write(media, fragmentedPath); });
        MuxwellSetPlainLayoutForTest(true);
        Measure(&plain, [&] { return Write(media, plainPath); });
        Measure(&optFragmented,
                [&] { return OptimizeMP4File(fragmentedPath.c_str(), (fragmentedPath + ".mp4").c_str()) != 0; });
        Measure(&optPlain, [&] { return OptimizeMP4File(plainPath.c_str(), (plainPath + ".mp4").c_str()) != 0; });
    }
    MuxwellSetPlainLayoutForTest(false);

    // Sizes are those of the last round's files and must be read before the files are deleted
    // below.
    const uint64_t fragmentedSize = SizeOf(fragmentedPath);
    const uint64_t plainSize = SizeOf(plainPath);
    std::printf("media: %d min, %zu pictures, %zu sound frames; best of %d rounds\n", minutes,
                media.videoSizes.size(), media.audioSizes.size(), rounds);
    std::printf("write  fragmented: cpu %.3f s (user %.3f)  wall %.3f s  size %llu\n", fragmented.cpu,
                fragmented.user, fragmented.wall, static_cast<unsigned long long>(fragmentedSize));
    std::printf("write  plain:      cpu %.3f s (user %.3f)  wall %.3f s  size %llu\n", plain.cpu, plain.user,
                plain.wall, static_cast<unsigned long long>(plainSize));
    // Above 1 means the fragmented layout costs more.
    std::printf("cpu ratio fragmented / plain: %.2f   wall ratio: %.2f\n", fragmented.cpu / plain.cpu,
                fragmented.wall / plain.wall);
    std::printf("size overhead while recording: %.3f %%\n",
                100.0 * (double(fragmentedSize) - double(plainSize)) / double(plainSize));
    std::printf("optimise fragmented: cpu %.3f s  wall %.3f s;  plain: cpu %.3f s  wall %.3f s\n", optFragmented.cpu,
                optFragmented.wall, optPlain.cpu, optPlain.wall);
    std::printf("optimised sizes: %llu (from fragmented), %llu (from plain)\n",
                static_cast<unsigned long long>(SizeOf(fragmentedPath + ".mp4")),
                static_cast<unsigned long long>(SizeOf(plainPath + ".mp4")));
    for (const std::string& p : {fragmentedPath, plainPath, fragmentedPath + ".mp4", plainPath + ".mp4"}) {
        unlink(p.c_str());
    }
    return 0;
}
