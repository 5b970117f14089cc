// CPU time per second of preview: the network-camera preview (camera layer,
// queues, render thread, scaling into the window) on a 1280 x 720, 15 fps
// H.264/AAC stream that ffmpeg publishes to a private nginx-rtmp on
// 127.0.0.1, shown at 208 x 120 and at 640 x 360 (the picture area), beside
// `ffmpeg -i <same address> -vf scale=W:H,format=bgr24 -f null -` on the same
// stream, in one run. Not run by CTest.
//
//   ipcamera_bench [--seconds N] [--work DIR]
//
// The private nginx lives in DIR, else in LUMORA_BENCH_DIR, else in a fresh
// folder.
//
// Runs offscreen (QT_QPA_PLATFORM=offscreen unless set). Process CPU of this
// program is counted after the first picture; the stream source runs in its
// own processes and is not counted for either side.

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/camera/IPCameraWidget.h"
#include "bench/BenchWork.h"
#include "tests/ipcamera/StreamPeers.h"

namespace {

double ProcessCpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double WallNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs the event loop for ms without spinning.
void Serve(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds per wall second of the preview with a picture area of w x h.
double PreviewCpu(const std::string& url, int w, int h, int seconds) {
    IPCameraWidget preview;
    preview.InitIPCamera(1280, 720);
    preview.resize(w + 8, h + 8);
    preview.StartIPCamera(url, true, true, nullptr, nullptr);
    QElapsedTimer t;
    t.start();
    while (preview.GetCameraState() != 1 && t.elapsed() < 30000) Serve(50);
    if (preview.GetCameraState() != 1) return -1;
    preview.resize(w + 8, h + 8);  // the first picture shows the window at its start size
    Serve(1000);
    const double cpu0 = ProcessCpu(), wall0 = WallNow();
    Serve(seconds * 1000);
    const double cpu = ProcessCpu() - cpu0, wall = WallNow() - wall0;
    preview.StopIPCamera();
    return cpu / wall;
}

// The same for ffmpeg, its CPU read from its own usage when it ends.
double FfmpegCpu(const std::string& url, int w, int h, int seconds) {
    char filter[64];
    std::snprintf(filter, sizeof filter, "scale=%d:%d,format=bgr24", w, h);
    const std::string duration = std::to_string(seconds + 1);
    const double wall0 = WallNow();
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stderr);
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-i", url.c_str(), "-t", duration.c_str(),
               "-vf", filter, "-f", "null", "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = WallNow() - wall0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                       usage.ru_stime.tv_usec / 1e6;
    return cpu / wall;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 10;
    std::string work;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::max(2, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--work")) work = argv[i + 1];
    }
    work = bench::WorkDir("ipcamera-bench", work);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    ipcamtest::PublishedStream stream(work + "/nginx", "bench");
    if (!stream.Start()) {
        std::fprintf(stderr, "nginx or the publisher did not start\n");
        return 1;
    }
    const std::string url = stream.url();
    Serve(2000);

    std::printf("stream: 1280x720 15 fps H.264 + AAC over RTMP, %d s each\n", seconds);
    std::printf("%-10s %14s %14s %8s\n", "shown at", "preview CPU/s", "ffmpeg CPU/s", "ratio");
    const std::pair<int, int> sizes[] = {{200, 112}, {640, 360}};
    for (const auto& size : sizes) {
        const double preview = PreviewCpu(url, size.first, size.second, seconds);
        const double ffmpeg = FfmpegCpu(url, size.first, size.second, seconds);
        char label[32];
        std::snprintf(label, sizeof label, "%dx%d", size.first + 8, size.second + 8);
        std::printf("%-10s %14.3f %14.3f %8.2f\n", label, preview, ffmpeg, ffmpeg > 0 ? preview / ffmpeg : 0.0);
        std::fflush(stdout);
    }
    stream.Stop();
    return 0;
}
