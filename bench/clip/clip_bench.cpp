// Preview latency (request to picture) of CMp4Position at 20 positions of a
// 10-minute 1280x720 recording, beside `ffmpeg -ss T -i in -frames:v 1` for
// the same positions, as a ratio.
// Usage: clip_bench [file.mp4]   (without a file, one is made with ffmpeg in
// the work folder: LUMORA_BENCH_DIR, where it is reused, else a fresh folder)

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/clip/Mp4Position.h"
#include "bench/BenchWork.h"

namespace {

using Clock = std::chrono::steady_clock;

class Sink : public CMp4FilePositionSink {
public:
    void OnPositionFrame(const uint8_t*, int, int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_cond.notify_all();
    }
    bool Wait(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::seconds(60), [&] { return m_count >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_count = 0;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : bench::WorkDir("clip-bench") + "/10min.mp4";
    if (argc <= 1 &&
        !bench::MakeOnce(path, "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=600 "
                               "-f lavfi -i sine=f=440:r=44100:duration=600 -c:v libx264 -preset ultrafast -g 50 "
                               "-bf 0 -pix_fmt yuv420p -c:a aac -ac 2"))
        return 1;
    Sink sink;
    CMp4Position position(&sink);
    if (!position.PrepareMp4File(path.c_str())) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    std::printf("%10s %12s %12s %8s\n", "pos_ms", "preview_ms", "ffmpeg_ms", "ratio");
    double sumOurs = 0, sumTheirs = 0;
    for (int i = 0; i < 20; ++i) {
        const int64_t pos = 1000 + int64_t(i) * 29930 + (i * 377) % 1960;  // spread, mostly mid-GOP
        const auto t0 = Clock::now();
        position.GetPositionFrame(pos);
        if (!sink.Wait(i + 1)) {
            std::fprintf(stderr, "no picture at %lld\n", static_cast<long long>(pos));
            return 1;
        }
        const double ours = Ms(Clock::now() - t0);
        char cmd[1024];
        std::snprintf(cmd, sizeof(cmd), "ffmpeg -v error -ss %.3f -i '%s' -frames:v 1 -f null -", pos / 1000.0,
                      path.c_str());
        const auto t1 = Clock::now();
        if (std::system(cmd) != 0) return 1;
        const double theirs = Ms(Clock::now() - t1);
        sumOurs += ours;
        sumTheirs += theirs;
        std::printf("%10lld %12.1f %12.1f %8.2f\n", static_cast<long long>(pos), ours, theirs, ours / theirs);
    }
    std::printf("mean: preview %.1f ms, ffmpeg %.1f ms, ratio %.2f\n", sumOurs / 20, sumTheirs / 20,
                sumOurs / sumTheirs);
    return 0;
}
