// Recordings end to end on the test Xvfb screen with the test PulseAudio (the
// pipe source as the microphone, fed with a real-time tone): the finished and
// optimised MP4 files read back with ffprobe and ffmpeg.

#include <gtest/gtest.h>

#include <QImageReader>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecMgrTestUtil.h"
#include "RecTestUtil.h"
#include "TestMedia.h"
#include "platform/mediainfo/ZentroMediaInfo.h"
#include "tests/support/MediaProbe.h"

using namespace recmgrtest;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFps = 15;
constexpr int kBitrate = 1000000;

class RecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UseTestServices());
        m_tone = std::make_unique<soundtest::FifoTone>(440.0, 8000.0, 120000);
        ASSERT_TRUE(m_tone->Start());
        m_dir = FreshTestDir();
        m_mgr = std::make_unique<TestMgr>();
        ASSERT_EQ(m_mgr->InitRecordMgr(), 1);
        m_mgr->SetVideoPath(QString::fromStdString(m_dir));
        m_mgr->SetRecordFileName("lesson");
        m_mgr->ResetScreenShotIndex();
    }
    void TearDown() override {
        m_mgr.reset();
        m_tone.reset();
        SetAudioDeviceQuery(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool Start(const std::string& file, int x = 100, int y = 80, int w = kWidth, int h = kHeight, int fps = kFps) {
        return m_mgr->StartRecord(file.c_str(), x, y, w, h, fps, kBitrate, false) == 1;
    }

    // Optimises src into src + ".mp4" on the manager's thread; that name, or
    // empty when the step failed.
    std::string Optimize(const std::string& src) {
        std::atomic<int> started{0};
        std::atomic<int> result{-1};
        QObject::connect(m_mgr.get(), &CMp4RecordMgr::MP4FileOptimizeStarted, [&] { ++started; });
        QObject::connect(m_mgr.get(), &CMp4RecordMgr::MP4FileOptimizeStoped, [&](bool ok) { result = ok; });
        const std::string dest = src + ".mp4";
        m_mgr->OptimizeMP4FileAsync(QString::fromStdString(src), QString::fromStdString(dest));
        EXPECT_TRUE(WaitFor([&] { return result >= 0; }, 30000));
        EXPECT_EQ(started.load(), 1);
        return result == 1 ? dest : std::string();
    }

    std::unique_ptr<soundtest::FifoTone> m_tone;
    std::unique_ptr<TestMgr> m_mgr;
    std::string m_dir;
};

double Seconds(const std::vector<rectest::Packet>& packets) {
    double end = 0;
    for (const auto& p : packets) end = std::max(end, p.pts + p.duration);
    return packets.empty() ? 0 : end - packets.front().pts;
}

}  // namespace

TEST_F(RecordTest, TenSecondsBecomeAnOptimisedH264AacFile) {
    const std::string file = m_dir + "/lesson.mp4";
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(Start(file));
    EXPECT_EQ(m_mgr->GetRecordState(), RECORD_STATE_STARTED);
    Spin(10000);  // the length of the recording
    EXPECT_EQ(m_mgr->StopRecord(), 1);
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
    EXPECT_EQ(m_mgr->GetRecordState(), RECORD_STATE_STOPED);
    // The recording runs from the start key (the start itself included) to
    // the stop.
    EXPECT_GE(m_mgr->GetTotalRecTimeLen(), 10000u);
    EXPECT_LE(m_mgr->GetTotalRecTimeLen(), static_cast<uint32_t>(wall.count()));
    // The file starts once sound and pictures flow.
    const double seconds = (m_mgr->GetTotalRecTimeLen() - m_mgr->GetLeftOutMs()) / 1000.0;
    EXPECT_EQ(testsupport::VideoFileFaults(file, kFps), "");

    const std::string optimized = Optimize(file);
    ASSERT_FALSE(optimized.empty());
    const auto streams = muxtest::ProbeStreams(optimized);
    ASSERT_EQ(streams.size(), 2u);
    std::vector<std::string> codecs;
    for (const auto& s : streams) codecs.push_back(s.at("codec_name"));
    std::sort(codecs.begin(), codecs.end());
    EXPECT_EQ(codecs, (std::vector<std::string>{"aac", "h264"}));
    for (const auto& s : streams) {
        if (s.at("codec_name") == "h264") {
            EXPECT_EQ(s.at("width"), std::to_string(kWidth));
            EXPECT_EQ(s.at("height"), std::to_string(kHeight));
        }
    }
    EXPECT_NEAR(muxtest::ProbeFormatDuration(optimized), seconds, FileEndBound(kFps));

    // The index in front of the media data.
    std::vector<std::string> order;
    for (const auto& box : muxtest::TopBoxes(optimized))
        if (box.type == "moov" || box.type == "mdat") order.push_back(box.type);
    EXPECT_EQ(order, (std::vector<std::string>{"moov", "mdat"}));
    EXPECT_EQ(testsupport::VideoFileFaults(optimized, kFps), "");

    ZentroMediaInfoRecord info = {};
    ASSERT_NE(m_mgr->GetMediaInfoOfFile(optimized.c_str(), &info), 0);
    EXPECT_NEAR(info.nDuration, seconds, 1.0);
}

class PauseTest : public RecordTest, public ::testing::WithParamInterface<int> {};

TEST_P(PauseTest, APauseLeavesNoGapInTheMedia) {
    const int fps = GetParam();
    const std::string file = m_dir + "/paused.mp4";
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
    };
    const auto startCall = Clock::now();
    ASSERT_TRUE(Start(file, 100, 80, kWidth, kHeight, fps));
    const auto startDone = Clock::now();
    Spin(10000);  // the length of the first part
    const auto pauseCall = Clock::now();
    ASSERT_EQ(m_mgr->PauseRecord(), 1);
    const auto pauseDone = Clock::now();
    const uint32_t atPause = m_mgr->GetTotalRecTimeLen();
    // The pause's length, in which the clock stands.
    EXPECT_TRUE(QuietFor(3000, [&] { return m_mgr->GetTotalRecTimeLen() != atPause; }));
    const int framesInPause = m_mgr->frames;
    const auto resumeCall = Clock::now();
    ASSERT_EQ(m_mgr->ResumeRecord(), 1);
    const auto resumeDone = Clock::now();
    Spin(5000);  // the length of the second part
    const auto stopCall = Clock::now();
    m_mgr->StopRecord();
    const auto stopDone = Clock::now();
    // The two spans, each from its key to the next: somewhere within the
    // calls (the start's own time included), however long each took.
    EXPECT_GE(m_mgr->GetTotalRecTimeLen(), 15000u);
    EXPECT_GE(m_mgr->GetTotalRecTimeLen() + 2, ms(startDone, pauseCall) + ms(resumeDone, stopCall));
    EXPECT_LE(m_mgr->GetTotalRecTimeLen(), ms(startCall, pauseDone) + ms(resumeCall, stopDone) + 2);
    // The pause runs from its key to the resume's key; writing everything
    // out takes its first moments.
    EXPECT_GE(m_mgr->GetTotalPauseTimeLen(), 2998u);
    EXPECT_GE(m_mgr->GetTotalPauseTimeLen() + 2, ms(pauseDone, resumeCall));
    EXPECT_LE(m_mgr->GetTotalPauseTimeLen(), ms(pauseCall, resumeDone) + 2);
    EXPECT_GT(m_mgr->frames.load(), framesInPause);
    // The file holds the spans from the moments sound and pictures flowed.
    const double seconds = (m_mgr->GetTotalRecTimeLen() - m_mgr->GetLeftOutMs()) / 1000.0;
    EXPECT_LT(m_mgr->GetLeftOutMs(), 1000u);

    EXPECT_NEAR(muxtest::ProbeFormatDuration(file), seconds, FileEndBound(fps));
    const auto video = rectest::ProbePackets(file, "v");
    const auto audio = rectest::ProbePackets(file, "a");
    ASSERT_GT(video.size(), static_cast<size_t>(10 * fps));
    ASSERT_GT(audio.size(), 600u);
    // Pictures follow each other on the frame grid without the pause in
    // between: the first after the resume lies a tick after the last before
    // it (a picture stands longer only where the machine grabbed none).
    std::vector<rectest::Packet> byPts = video;
    std::sort(byPts.begin(), byPts.end(), [](const auto& a, const auto& b) { return a.pts < b.pts; });
    double longest = 0;
    for (size_t i = 1; i < byPts.size(); ++i) longest = std::max(longest, byPts[i].pts - byPts[i - 1].pts);
    EXPECT_LT(longest, 0.5);
    for (const auto& p : video) ASSERT_EQ(p.durationTicks % (90000 / fps), 0) << "picture at " << p.pts;
    // The tone has no hole at the seam.
    EXPECT_LT(rectest::LongestQuietSeconds(rectest::DecodeSound(file), 0.1, seconds - 0.1), 0.5 / fps + 0.002);
    // Sound runs on in 1024-sample frames, and both media span the same time.
    for (size_t i = 1; i < audio.size(); ++i)
        ASSERT_NEAR(audio[i].pts - audio[i - 1].pts, 1024.0 / 48000.0, 1e-6) << "frame " << i;
    EXPECT_NEAR(Seconds(video), Seconds(audio), 0.3);
    EXPECT_EQ(testsupport::VideoFileFaults(file, fps), "");
    const std::string optimized = Optimize(file);
    ASSERT_FALSE(optimized.empty());
    EXPECT_EQ(testsupport::VideoFileFaults(optimized, fps), "");
}

INSTANTIATE_TEST_SUITE_P(Rates, PauseTest, ::testing::Values(15, 30));

TEST_F(RecordTest, ScreenshotsAreJpegsOfTheArea) {
    const std::string file = m_dir + "/shots.mp4";
    ASSERT_TRUE(Start(file, 200, 150, 320, 240));
    const std::string pictures = m_dir + "/picture/lesson_";
    ASSERT_TRUE(WaitFor([&] { return m_mgr->frames > 0; }, 10000));
    m_mgr->ScreenShot();
    ASSERT_TRUE(WaitFor([&] { return rectest::FileExists(pictures + "1.jpg"); }, 3000));
    m_mgr->ScreenShot();
    ASSERT_TRUE(WaitFor([&] { return rectest::FileExists(pictures + "2.jpg"); }, 3000));

    // While paused a timer runs for the one picture, then goes.
    ASSERT_EQ(m_mgr->PauseRecord(), 1);
    const int framesBefore = m_mgr->frames;
    m_mgr->ScreenShot();
    ASSERT_TRUE(WaitFor([&] { return rectest::FileExists(pictures + "3.jpg"); }, 3000));
    EXPECT_TRUE(QuietFor(600, [&] {
        return m_mgr->frames - framesBefore > 1 || rectest::FileExists(pictures + "4.jpg");
    }));
    EXPECT_EQ(m_mgr->frames - framesBefore, 1);
    ASSERT_EQ(m_mgr->ResumeRecord(), 1);
    const int framesAtResume = m_mgr->frames;
    ASSERT_TRUE(WaitFor([&] { return m_mgr->frames > framesAtResume; }, 10000));
    m_mgr->StopRecord();

    for (int n = 1; n <= 3; ++n) {
        QImageReader reader(QString::fromStdString(pictures + std::to_string(n) + ".jpg"));
        EXPECT_EQ(reader.format(), QByteArray("jpeg")) << n;
        EXPECT_EQ(reader.size(), QSize(320, 240)) << n;
        // The screen's colour, not a black or empty picture.
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull());
        const QColor c = image.pixelColor(160, 120);
        EXPECT_NEAR(c.red(), 0x3a, 12) << n;
        EXPECT_NEAR(c.green(), 0x6e, 12) << n;
        EXPECT_NEAR(c.blue(), 0xa5, 12) << n;
    }
}

TEST_F(RecordTest, StopUnderHeavyLoadKeepsEveryEncodedFrame) {
    // Every core busy, and the largest area at a high rate.
    std::atomic<bool> stop{false};
    std::vector<std::thread> hogs;
    const unsigned n = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
        hogs.emplace_back([&] {
            volatile uint64_t x = 0;
            while (!stop) x = x + 1;
        });
    const std::string file = m_dir + "/loaded.mp4";
    const bool started = Start(file, 0, 0, 1920, 1080, 30);
    if (started) {
        // Four seconds, and at least a dozen pictures through the encoder
        // however slowly the loaded machine encodes them.
        Spin(4000);
        WaitFor([&] { return m_mgr->encodedVideo > 12; }, 60000);
        m_mgr->StopRecord();
    }
    stop = true;
    for (auto& t : hogs) t.join();
    ASSERT_TRUE(started);

    const int encodedVideo = m_mgr->encodedVideo;
    const int encodedAudio = m_mgr->encodedAudio;
    ASSERT_GT(encodedVideo, 10);
    EXPECT_EQ(rectest::ProbePackets(file, "v").size(), static_cast<size_t>(encodedVideo));
    EXPECT_EQ(rectest::ProbePackets(file, "a").size(), static_cast<size_t>(encodedAudio));
    EXPECT_EQ(testsupport::VideoFileFaults(file, 30), "");
}

TEST_F(RecordTest, AStreamedRecordingGivesCleanCopies) {
    const char* url = std::getenv("LUMORA_TEST_RTMP_URL");
    const char* rec = std::getenv("LUMORA_TEST_RTMP_REC");
    ASSERT_TRUE(url && rec);
    const std::string name = "streamed_" + std::to_string(getpid());
    std::atomic<int> starts{0};
    QObject::connect(m_mgr.get(), &CMp4RecordMgr::RtmpStartRet, [&](bool) { ++starts; });
    const std::string file = m_dir + "/streamed.mp4";
    ASSERT_TRUE(Start(file));
    m_mgr->StartRtmpStream(std::string(url) + "/" + name);
    ASSERT_TRUE(WaitFor([&] { return starts > 0; }, 10000));
    ASSERT_EQ(m_mgr->GetRtmpState(), RTMP_STATE_STREAMING);
    Spin(4000);
    ASSERT_EQ(m_mgr->PauseRecord(), 1);
    Spin(2000);
    ASSERT_EQ(m_mgr->ResumeRecord(), 1);
    Spin(4000);
    m_mgr->StopRecord();
    m_mgr->StopRtmpStream();
    Spin(1000);
    EXPECT_EQ(testsupport::VideoFileFaults(file, kFps), "");
    const std::string flv = std::string(rec) + "/" + name + ".flv";
    EXPECT_EQ(testsupport::VideoFileFaults(flv, kFps), "");
}
