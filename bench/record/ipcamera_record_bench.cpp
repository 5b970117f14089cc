// CPU per recorded second of the program's recording pipeline with two
// network-camera previews open (opened through the camera panel, as the
// teacher opens them, their sound mixed into the recording) beside the same
// recording without them, in interleaved runs of one process:
//
//   ipcamera_record_bench <width> <height> <fps> <bit rate> <seconds> <runs> <work folder>
//
// Needs an X display and the sound server of bench/record/bench-services.sh;
// the cameras' stream (1280 x 720, 15 fps H.264 + AAC) comes from ffmpeg
// publishing to a private nginx-rtmp on 127.0.0.1, in processes of their own
// that are not counted. Process CPU (every thread: grab, encoders, camera
// readers, preview rendering, the sound mix) is read from the start of each
// recording to its stop. Prints each run and the medians.

#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/camera/CameraListWidget.h"
#include "app/camera/IPCameraItem.h"
#include "app/core/RtmpInfoJson.h"
#include "app/record/Mp4RecordMgr.h"
#include "tests/ipcamera/StreamPeers.h"

namespace {

double ProcessCpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void Serve(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8) {
        std::fprintf(stderr, "usage: %s width height fps bitrate seconds runs work\n", argv[0]);
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]), fps = std::atoi(argv[3]);
    const int bitrate = std::atoi(argv[4]), seconds = std::atoi(argv[5]), runs = std::atoi(argv[6]);
    const std::string work = argv[7];
    setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
    QApplication app(argc, argv);

    ipcamtest::PublishedStream stream(work + "/nginx", "cam");
    if (!stream.Start()) {
        std::fprintf(stderr, "nginx or the publisher did not start\n");
        return 1;
    }
    const std::string url = stream.url();
    Serve(2000);

    for (const IPCameraInfo& old : RtmpInfoJson::Instance().ReadRtmpMsg()) RtmpInfoJson::Instance().DeleteRtmpMsg(old.uid);
    for (int i = 0; i < 2; ++i) {
        IPCameraInfo camera;
        camera.uid = std::string(31, 'b') + char('0' + i);
        camera.url = url;
        camera.useVioce = true;
        camera.useTCP = true;
        camera.displayName = "bench" + std::to_string(i);
        camera.width = 640;
        camera.height = 480;
        RtmpInfoJson::Instance().WriteRtmpMsg(camera);
    }
    CameraListWidget panel(nullptr);
    QListWidget* rows = panel.findChild<QListWidget*>(QStringLiteral("IPCamListWidget"));
    CMp4RecordMgr* mgr = CMp4RecordMgr::Instance();
    mgr->InitRecordMgr();

    std::printf("recording %dx%d@%d, %d bit/s, %d s per run, %d runs each; cameras 1280x720@15 over RTMP\n", w, h,
                fps, bitrate, seconds, runs);
    std::vector<double> without, with;
    for (int r = 0; r < runs; ++r) {
        for (int pass = 0; pass < 2; ++pass) {
            const bool cameras = (pass == 0) == (r % 2 == 0);
            if (cameras) {
                for (int i = 0; i < 2; ++i) panel.switchIPCamera(dynamic_cast<IPCameraItem*>(rows->item(i)));
                Serve(3000);  // both open and drawing
            }
            const std::string out = work + "/run" + std::to_string(r) + (cameras ? "_cams" : "_none") + ".mp4";
            const double cpu0 = ProcessCpu();
            if (!mgr->StartRecord(out.c_str(), 0, 0, w, h, fps, bitrate, false)) {
                std::fprintf(stderr, "the recording did not start\n");
                return 1;
            }
            Serve(seconds * 1000);
            mgr->StopRecord();
            const double perSecond = (ProcessCpu() - cpu0) / seconds;
            (cameras ? with : without).push_back(perSecond);
            std::printf("run %d %-16s %.3f CPU-s/s\n", r + 1, cameras ? "two cameras" : "no camera", perSecond);
            std::fflush(stdout);
            if (cameras) {
                for (int i = 0; i < 2; ++i) panel.switchIPCamera(dynamic_cast<IPCameraItem*>(rows->item(i)));
                Serve(500);
            }
        }
    }
    const double a = Median(without), b = Median(with);
    std::printf("median CPU-s per recorded second: no camera %.3f, two network cameras %.3f (+%.3f, x%.2f)\n", a, b,
                b - a, a > 0 ? b / a : 0.0);
    stream.Stop();
    return 0;
}
