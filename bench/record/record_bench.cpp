// One recording with the program's own pipeline, for the recording benchmark:
//   record_bench <x> <y> <width> <height> <fps> <bit rate in bit/s> <seconds> <out.mp4>
//                [<raw.yuv> <from second>]
//       with raw.yuv, the I420 pictures the grab hands to the encoder from
//       that second of the recording on are also written there, one after
//       another (planes without padding), so that x264 can be run offline on
//       the very pictures it gets live
//   record_bench threads <width> <height> <fps>
//       prints the x264 threads the codec library gives that picture on the
//       cores this process may use (so the comparison can use as many)
// Records the area of the X display with the default microphone of the sound
// server, then prints one line: frames requested, frames delivered by the
// frame timer, access units encoded, and the time the recorder's stop took.
// CPU time and memory are measured from outside (the driver script).

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/record/Mp4RecordMgr.h"
#include "platform/pixforge/PixforgeEngines.h"

namespace {

class CountingMgr : public CMp4RecordMgr {
public:
    int OnVideoFrame(uint8_t* pData, int iLen, int iWidth, int iHeight) override {
        if (GetRecordState() == RECORD_STATE_STARTED) ++delivered;
        return CMp4RecordMgr::OnVideoFrame(pData, iLen, iWidth, iHeight);
    }
    int OnVideoFrameI420(const I420Picture& picture, bool bFilled) override {
        if (GetRecordState() == RECORD_STATE_STARTED) {
            ++delivered;
            if (raw && bFilled && picture.y && clock.isValid() && clock.elapsed() >= rawFromMs) WriteRaw(picture);
        }
        return CMp4RecordMgr::OnVideoFrameI420(picture, bFilled);
    }
    void WriteRaw(const I420Picture& picture) {
        const int cw = (picture.width + 1) / 2;
        const int ch = (picture.height + 1) / 2;
        for (int r = 0; r < picture.height; ++r)
            std::fwrite(picture.y + size_t(r) * picture.strideY, 1, size_t(picture.width), raw);
        for (uint8_t* plane : {picture.u, picture.v})
            for (int r = 0; r < ch; ++r) std::fwrite(plane + size_t(r) * picture.strideUV, 1, size_t(cw), raw);
    }
    void OnH264EncDataOK(uint8_t* pData, int iLen, int iWidth, int iHeight, bool bKeyFrame, uint32_t dwDuration,
                         uint32_t dwStreamTime, uint32_t dwTimeStamp, bool bNewFile) override {
        ++encoded;
        CMp4RecordMgr::OnH264EncDataOK(pData, iLen, iWidth, iHeight, bKeyFrame, dwDuration, dwStreamTime,
                                       dwTimeStamp, bNewFile);
    }
    std::atomic<int> delivered{0};
    std::atomic<int> encoded{0};
    // Set before the recording starts; the frame timer's thread writes.
    FILE* raw = nullptr;
    qint64 rawFromMs = 0;
    QElapsedTimer clock;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 5 && std::string(argv[1]) == "threads") {
        std::printf("%d\n", pixforge::SliceThreads(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])));
        return 0;
    }
    if (argc < 9) {
        std::fprintf(stderr, "usage: %s x y width height fps bitrate seconds out.mp4 [raw.yuv from_second]\n",
                     argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    const int fps = std::atoi(argv[5]), bitrate = std::atoi(argv[6]), seconds = std::atoi(argv[7]);

    auto* mgr = new CountingMgr();
    mgr->InitRecordMgr();
    if (argc >= 11) {
        mgr->raw = std::fopen(argv[9], "wb");
        if (!mgr->raw) {
            std::fprintf(stderr, "record_bench: cannot write %s\n", argv[9]);
            return 1;
        }
        mgr->rawFromMs = static_cast<qint64>(std::atof(argv[10]) * 1000);
    }
    mgr->clock.start();
    if (!mgr->StartRecord(argv[8], x, y, w, h, fps, bitrate, false)) {
        std::fprintf(stderr, "record_bench: the recording did not start\n");
        return 1;
    }
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    QElapsedTimer stopTimer;
    stopTimer.start();
    mgr->StopRecord();
    const qint64 stopMs = stopTimer.elapsed();
    std::printf("requested=%d delivered=%d encoded=%d stop_ms=%lld\n", fps * seconds, mgr->delivered.load(),
                mgr->encoded.load(), static_cast<long long>(stopMs));
    FILE* raw = mgr->raw;
    delete mgr;
    if (raw) std::fclose(raw);
    return 0;
}
