// Export speed of the clip worker on a 10-minute 1280x720 15 fps recording
// with three 60 s ranges, one run each:
//   copy     volume 100, starts on key frames: real-time factor of the kept media
//   reencode volume 150 %, starts inside groups of pictures, beside ffmpeg
//            cutting the same ranges exactly (libx264 superfast zerolatency
//            qp 26, volume 1.5, aac; then concat), as wall and CPU ratios
//   ffmpeg's key-snapped stream copy of the same ranges as a third row.
// Usage: clip_export_bench [file.mp4 [copy]]   (without a file, one is made
// with ffmpeg; "copy" runs the stream-copy row alone)
//        clip_export_bench volume [file.mp4]
//   the whole of a 10-minute 1920x1080 15 fps recording at volume 100 and at
//   150 %, beside ffmpeg copying the video and re-coding only the sound
//   (-c:v copy -af volume=1.5 -c:a aac), one run each, as real-time factors.
// The recording made and the exports lie in the work folder: LUMORA_BENCH_DIR
// (named again, the recording made there is reused), else a fresh folder.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/clip/Mp4FileClip.h"
#include "bench/BenchWork.h"

namespace {

using Clock = std::chrono::steady_clock;

class Sink : public CMp4FileClipSink {
public:
    void OnClipStart(int) override {}
    void OnClipProgress(int) override {}
    void OnClipStop(int result) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = result;
        m_done = true;
        m_cond.notify_all();
    }
    int Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [&] { return m_done; });
        return m_result;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_done = false;
    int m_result = 0;
};

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
    double wall = 0, cpu = 0;
    bool ok = false;
};

// Each job writes a file that is not there yet, as the clip editor does (it
// removes a stale temporary file first): on ext4 a rename over a file, or a
// file truncated to nothing, is written out to the disk before the call
// returns, which would be timed as the job's.
void RemoveOld(const std::string& path) { std::remove(path.c_str()); }

Run Ours(const std::string& source, const std::string& dest, const ClipTimeVec& ranges, int volume) {
    Run r;
    Sink sink;
    CMp4FileClip clip(&sink);
    if (!clip.PrepareMp4File(source.c_str())) return r;
    RemoveOld(dest);
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto t0 = Clock::now();
    if (!clip.StartClipMp4File(dest.c_str(), ranges, volume)) return r;
    r.ok = sink.Wait() == CMp4FileClip::kClipOk;
    r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    r.cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    clip.StopClipMp4File();
    return r;
}

std::string Sec(int64_t ms) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", ms / 1000.0);
    return b;
}

Run Ffmpeg(const std::string& source, const std::string& dest, const ClipTimeVec& ranges, const std::string& codecs) {
    Run r;
    RemoveOld(dest);
    for (size_t i = 0; i < ranges.size(); ++i) RemoveOld(dest + "." + std::to_string(i) + ".mp4");
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    const auto t0 = Clock::now();
    std::string list = dest + ".txt";
    std::string cmd = "rm -f '" + list + "'";
    for (size_t i = 0; i < ranges.size(); ++i) {
        const std::string seg = dest + "." + std::to_string(i) + ".mp4";
        cmd += " && ffmpeg -v error -y -ss " + Sec(ranges[i].first) + " -to " + Sec(ranges[i].second) + " -i '" +
               source + "' " + codecs + " '" + seg + "' && echo \"file '" + seg + "'\" >> '" + list + "'";
    }
    cmd += " && ffmpeg -v error -y -f concat -safe 0 -i '" + list + "' -c copy '" + dest + "'";
    r.ok = std::system(cmd.c_str()) == 0;
    r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    r.cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    return r;
}

}  // namespace

Run FfmpegWhole(const std::string& source, const std::string& dest, const std::string& codecs) {
    Run r;
    RemoveOld(dest);
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    const auto t0 = Clock::now();
    r.ok = std::system(("ffmpeg -v error -y -i '" + source + "' " + codecs + " '" + dest + "'").c_str()) == 0;
    r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    r.cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    return r;
}

int VolumeBench(const std::string& work, const std::string& given) {
    const std::string path = given.empty() ? work + "/10min-1080p15.mp4" : given;
    if (given.empty() &&
        !bench::MakeOnce(path, "-f lavfi -i testsrc2=size=1920x1080:rate=15:duration=600 "
                               "-f lavfi -i sine=f=440:r=48000:duration=600 -c:v libx264 -preset ultrafast -g 45 "
                               "-bf 0 -pix_fmt yuv420p -c:a aac -ac 2 -movflags +faststart"))
        return 1;
    const std::string out = work + "/vol";
    const double total = 600;
    const ClipTimeVec whole = {{0, 600000}};
    const Run copy = Ours(path, out + "-100.mp4", whole, 100);
    const Run ours = Ours(path, out + "-150.mp4", whole, 150);
    const Run theirs = FfmpegWhole(path, out + "-ffmpeg.mp4", "-c:v copy -af volume=1.5 -c:a aac");
    std::printf("%-40s %8s %8s %10s\n", "job (10 min of 1920x1080 15 fps)", "wall_s", "cpu_s", "x_realtime");
    std::printf("%-40s %8.2f %8.2f %10.1f %s\n", "ours: volume 100 (all copied)", copy.wall, copy.cpu,
                total / copy.wall, copy.ok ? "" : "FAILED");
    std::printf("%-40s %8.2f %8.2f %10.1f %s\n", "ours: volume 150 (sound re-coded)", ours.wall, ours.cpu,
                total / ours.wall, ours.ok ? "" : "FAILED");
    std::printf("%-40s %8.2f %8.2f %10.1f %s\n", "ffmpeg: -c:v copy -af volume=1.5 -c:a aac", theirs.wall,
                theirs.cpu, total / theirs.wall, theirs.ok ? "" : "FAILED");
    std::printf("volume 150, ffmpeg / ours: wall %.1fx, cpu %.1fx\n", theirs.wall / ours.wall, theirs.cpu / ours.cpu);
    return copy.ok && ours.ok ? 0 : 1;
}

int main(int argc, char** argv) {
    const std::string work = bench::WorkDir("clip-export-bench");
    std::printf("work folder: %s\n", work.c_str());
    if (argc > 1 && std::string(argv[1]) == "volume") return VolumeBench(work, argc > 2 ? argv[2] : "");
    const std::string path = argc > 1 ? argv[1] : work + "/10min.mp4";
    if (argc <= 1 &&
        !bench::MakeOnce(path, "-f lavfi -i testsrc2=size=1280x720:rate=15:duration=600 "
                               "-f lavfi -i sine=f=440:r=48000:duration=600 -c:v libx264 -preset ultrafast -g 45 "
                               "-bf 0 -pix_fmt yuv420p -c:a aac -ac 2 -movflags +faststart"))
        return 1;
    const std::string out = work + "/out";
    // Key frames every 3 s: these starts lie on key frames.
    const ClipTimeVec keyStarts = {{60000, 120000}, {240000, 300000}, {420000, 480000}};
    const ClipTimeVec midGop = {{61500, 121500}, {241500, 301500}, {421500, 481500}};
    const double kept = 180;

    const Run copy = Ours(path, out + "-copy.mp4", keyStarts, 100);
    if (argc > 2 && std::string(argv[2]) == "copy") {
        std::printf("ours: copy, key-frame starts: wall %.2f s, cpu %.2f s, %.1fx real time%s\n", copy.wall,
                    copy.cpu, kept / copy.wall, copy.ok ? "" : " FAILED");
        return copy.ok ? 0 : 1;
    }
    const Run ours = Ours(path, out + "-reencode.mp4", midGop, 150);
    const Run theirs = Ffmpeg(path, out + "-ffmpeg.mp4", midGop,
                              "-c:v libx264 -preset superfast -tune zerolatency -qp 26 -af volume=1.5 -c:a aac");
    const Run snapped = Ffmpeg(path, out + "-ffmpeg-copy.mp4", midGop, "-c copy");

    std::printf("%-34s %8s %8s %10s\n", "job (3 x 60 s of 1280x720 15 fps)", "wall_s", "cpu_s", "x_realtime");
    std::printf("%-34s %8.2f %8.2f %10.1f %s\n", "ours: copy, key-frame starts", copy.wall, copy.cpu,
                kept / copy.wall, copy.ok ? "" : "FAILED");
    std::printf("%-34s %8.2f %8.2f %10.1f %s\n", "ours: volume 150, mid-GOP starts", ours.wall, ours.cpu,
                kept / ours.wall, ours.ok ? "" : "FAILED");
    std::printf("%-34s %8.2f %8.2f %10.1f %s\n", "ffmpeg: exact cut, re-encoded", theirs.wall, theirs.cpu,
                kept / theirs.wall, theirs.ok ? "" : "FAILED");
    std::printf("%-34s %8.2f %8.2f %10.1f %s\n", "ffmpeg: key-snapped -c copy", snapped.wall, snapped.cpu,
                kept / snapped.wall, snapped.ok ? "" : "FAILED");
    std::printf("re-encoded export, ffmpeg / ours: wall %.1fx, cpu %.1fx\n", theirs.wall / ours.wall,
                theirs.cpu / ours.cpu);
    return copy.ok && ours.ok ? 0 : 1;
}
