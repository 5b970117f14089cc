// The recording road against the test Xvfb and PulseAudio (the pipe source as
// the microphone, fed in real time by the test): files as long as the
// recording, pictures and sound together, black openings, a full disk, a
// pause that leaves everything in the file, and what a kill leaves behind.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecMgrTestUtil.h"
#include "RecTestUtil.h"
#include "TestMedia.h"
#include "platform/muxwell/Muxwell.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TestX.h"

using namespace recmgrtest;
using Clock = std::chrono::steady_clock;
using testsupport::TestX;

namespace {

constexpr int kX = 100;
constexpr int kY = 80;
constexpr int kW = 320;
constexpr int kH = 240;

// Writes the pipe microphone in real time, 10 ms at a time: silence, a tone
// from the start when toneFromStart, and beeps of 1 kHz while beepOn holds.
// With a window given, it turns white for every beep and black between, from
// the same thread and at the same moment as the beep's first samples.
class Mic {
public:
    Mic(bool toneFromStart, std::vector<int> beepsMs = {}, int beepLenMs = 200)
        : m_tone(toneFromStart), m_beeps(std::move(beepsMs)), m_beepLen(beepLenMs) {}
    ~Mic() { Stop(); }
    bool Start(TestX* x = nullptr, xcb_window_t flash = 0) {
        const char* path = std::getenv("LUMORA_TEST_MIC_FIFO");
        if (!path) return false;
        m_fd = ::open(path, O_WRONLY | O_NONBLOCK);
        if (m_fd < 0) return false;
        m_x = x;
        m_flash = flash;
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    // Wall time of the first beep's start.
    Clock::time_point Origin() const { return m_origin; }

private:
    void Run() {
        m_origin = Clock::now();
        auto next = m_origin;
        int64_t written = 0;
        bool lit = false;
        while (!m_stop) {
            const int ms = static_cast<int>(written / 48);
            bool beep = false;
            for (int b : m_beeps) beep = beep || (ms >= b && ms < b + m_beepLen);
            if (m_x && m_flash && beep != lit) {
                m_x->SetColour(m_flash, beep ? 0xffffff : 0x000000);
                lit = beep;
            }
            std::vector<short> chunk(480, 0);
            if (m_tone) chunk = soundtest::Sine(440, 480, 6000, written);
            if (beep) chunk = soundtest::Sine(1000, 480, 12000, written);
            if (::write(m_fd, chunk.data(), chunk.size() * 2) < 0) {
                // A full pipe: the source is not reading.
            }
            written += 480;
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    }
    bool m_tone;
    std::vector<int> m_beeps;
    int m_beepLen;
    int m_fd = -1;
    TestX* m_x = nullptr;
    xcb_window_t m_flash = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    Clock::time_point m_origin;
};

class FaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
        ASSERT_TRUE(m_x.Ok());
        SetAudioDeviceQuery(&PipeMicQuery);
        m_dir = FreshTestDir("faults-");
        m_mgr = std::make_unique<TestMgr>();
        ASSERT_EQ(m_mgr->InitRecordMgr(), 1);
        m_mgr->SetRecordFileName("lesson");
    }
    void TearDown() override {
        m_mgr.reset();
        SetAudioDeviceQuery(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_x.DestroyAll();
    }
    bool Start(const std::string& file, int fps = 15, int bitrate = 1000000) {
        return m_mgr->StartRecord(file.c_str(), kX, kY, kW, kH, fps, bitrate, false) == 1;
    }

    TestX m_x;
    std::unique_ptr<TestMgr> m_mgr;
    std::string m_dir;
};

double TrackSeconds(const std::vector<rectest::Packet>& packets) {
    double end = 0;
    for (const auto& p : packets) end = std::max(end, p.pts + p.duration);
    return end;
}

double Rms(const std::vector<short>& s, size_t from, size_t count) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < std::min(s.size(), from + count); ++i, ++n) sum += double(s[i]) * s[i];
    return n ? std::sqrt(sum / n) : 0;
}

// Presentation time and mean brightness of every picture (an 8 x 8 grey
// version of it).
std::vector<std::pair<double, double>> PictureBrightness(const std::string& file) {
    std::vector<std::pair<double, double>> out;
    std::vector<double> times;
    {
        const std::string lines = muxtest::Shell("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time "
                                                 "-of csv=p=0 '" + file + "'");
        size_t pos = 0;
        while (pos < lines.size()) {
            const size_t end = lines.find('\n', pos);
            const std::string line = lines.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            if (!line.empty()) times.push_back(std::atof(line.c_str()));
            if (end == std::string::npos) break;
            pos = end + 1;
        }
    }
    const std::string raw = file + ".gray";
    muxtest::Shell("ffmpeg -v error -y -i '" + file + "' -map 0:v:0 -vsync passthrough -vf scale=8:8,format=gray "
                   "-f rawvideo '" + raw + "'");
    FILE* f = std::fopen(raw.c_str(), "rb");
    if (!f) return out;
    unsigned char px[64];
    for (size_t i = 0; i < times.size() && std::fread(px, 1, 64, f) == 64; ++i) {
        double sum = 0;
        for (unsigned char p : px) sum += p;
        out.emplace_back(times[i], sum / 64);
    }
    std::fclose(f);
    return out;
}

// Where a beep begins: the first 5 ms whose level passes half the beep's
// (the codec spreads a little of an onset ahead of it, well below that)
// after at least 500 ms below it. A fixture starved of time may break a beep
// in two; the beeps lie 1.5 s apart, so a rise within a second of the last
// onset is the same beep.
std::vector<double> BeepOnsets(const std::vector<short>& s) {
    std::vector<double> onsets;
    int quiet = 0;
    for (size_t i = 0; i + 240 <= s.size(); i += 240) {
        const bool loud = Rms(s, i, 240) > 4200;
        if (loud && quiet >= 100 && (onsets.empty() || i / 48000.0 - onsets.back() >= 1.0)) {
            // Refine to the first loud sample.
            size_t k = i;
            while (k < i + 240 && std::abs(s[k]) < 6000) ++k;
            onsets.push_back(k / 48000.0);
        }
        quiet = loud ? 0 : quiet + 1;
    }
    return onsets;
}

// The grab times between which each flash began: the last dark picture and
// the first bright one.
std::vector<std::pair<double, double>> FlashOnsets(const std::vector<std::pair<double, double>>& pictures) {
    std::vector<std::pair<double, double>> onsets;
    for (size_t i = 1; i < pictures.size(); ++i)
        if (pictures[i].second > 128 && pictures[i - 1].second <= 128)
            onsets.emplace_back(pictures[i - 1].first, pictures[i].first);
    return onsets;
}

}  // namespace

TEST_F(FaultsTest, TwentySecondsLastAsLongAsTheRecordingAndTimesRise) {
    Mic mic(true);
    ASSERT_TRUE(mic.Start());
    const std::string file = m_dir + "/twenty.mp4";
    ASSERT_TRUE(Start(file));
    Spin(20000);  // the length of the recording
    EXPECT_EQ(m_mgr->StopRecord(), 1);
    const double wall = m_mgr->GetTotalRecTimeLen() / 1000.0;
    EXPECT_GE(wall, 20.0);
    EXPECT_LT(wall, 22.0);

    const auto video = rectest::ProbePackets(file, "v");
    const auto audio = rectest::ProbePackets(file, "a");
    ASSERT_GT(video.size(), 250u);
    ASSERT_GT(audio.size(), 900u);
    // Both tracks span the recording.
    EXPECT_NEAR(TrackSeconds(video), wall, FileEndBound(15));
    EXPECT_NEAR(TrackSeconds(audio), wall, FileEndBound(15));
    EXPECT_NEAR(muxtest::ProbeFormatDuration(file), wall, FileEndBound(15));
    EXPECT_EQ(video.front().pts, 0.0);
    for (const auto* packets : {&video, &audio})
        for (size_t i = 1; i < packets->size(); ++i) ASSERT_GT((*packets)[i].dts, (*packets)[i - 1].dts) << i;
    // The tone runs to the end. (A fixture starved of time on a loaded
    // machine leaves a short hole of its own, which the recording keeps as
    // silence: a few windows may miss it.)
    const std::vector<short> sound = rectest::DecodeSound(file);
    int windows = 0;
    int toned = 0;
    for (double t = 0.5; t < wall - 0.5; t += 0.5, ++windows)
        toned += Rms(sound, static_cast<size_t>(t * 48000), 2400) > 1500 ? 1 : 0;
    EXPECT_GE(toned, windows * 9 / 10);
    EXPECT_EQ(testsupport::VideoFileFaults(file, 15), "");
}

TEST_F(FaultsTest, FlashesAndBeepsStayTogether) {
    // A black window over the area turns white for 200 ms with every beep;
    // the first beep comes after the black opening's two seconds.
    const xcb_window_t flash = m_x.Window(kX, kY, kW, kH, 0x000000);
    const std::string file = m_dir + "/flash.mp4";
    ASSERT_TRUE(Start(file, 30, 2000000));
    Mic mic(false, {2500, 4000, 5500, 7000}, 200);
    ASSERT_TRUE(mic.Start(&m_x, flash));
    Spin(8500);  // the recording, past the last beep
    mic.Stop();
    m_mgr->StopRecord();

    const std::vector<double> beeps = BeepOnsets(rectest::DecodeSound(file));
    const auto flashes = FlashOnsets(PictureBrightness(file));
    ASSERT_EQ(beeps.size(), 4u);
    ASSERT_EQ(flashes.size(), 4u);
    for (size_t i = 0; i < beeps.size(); ++i) {
        // A flash shows in the first picture grabbed after it, so it began
        // between that grab and the one before: the beep lies within 40 ms of
        // that span when both are on one clock.
        const double before = flashes[i].first;
        const double after = flashes[i].second;
        const double offset = beeps[i] < before ? beeps[i] - before : beeps[i] > after ? beeps[i] - after : 0.0;
        std::printf("beep %zu at %.3f s, flash grabbed between %.3f and %.3f s: %.0f ms off that span, "
                    "%.0f ms before the first bright picture\n",
                    i, beeps[i], before, after, offset * 1000, (after - beeps[i]) * 1000);
        EXPECT_LE(std::fabs(offset), 0.040) << "beep " << i;
    }
}

TEST_F(FaultsTest, ABlackOpeningKeepsTheFirstWords) {
    const xcb_window_t cover = m_x.Window(kX, kY, kW, kH, 0x000000);
    Mic mic(true);
    ASSERT_TRUE(mic.Start());
    const std::string file = m_dir + "/black.mp4";
    ASSERT_TRUE(Start(file));
    Spin(5000);  // the black opening's length
    m_x.SetColour(cover, 0x808080);
    Spin(3000);  // the grey pictures' length
    EXPECT_EQ(m_mgr->StopRecord(), 1);
    const double wall = m_mgr->GetTotalRecTimeLen() / 1000.0;

    // The tone is there from the start (dropping the opening's sound loses
    // most of these windows; a fixture starved of time may cost one).
    const std::vector<short> sound = rectest::DecodeSound(file);
    std::vector<double> silent;
    for (double t = 0.3; t < 5.0; t += 0.5)
        if (Rms(sound, static_cast<size_t>(t * 48000), 2400) <= 1500) silent.push_back(t);
    EXPECT_LE(silent.size(), 1u) << "first silent window at " << silent.front() << " s";
    // Black pictures from 2 s on, then grey; both tracks last the recording.
    const auto pictures = PictureBrightness(file);
    ASSERT_FALSE(pictures.empty());
    EXPECT_LT(pictures.front().second, 20);
    EXPECT_GT(pictures.back().second, 100);
    EXPECT_NEAR(TrackSeconds(rectest::ProbePackets(file, "v")), wall, 1.0 / 15);
    EXPECT_NEAR(TrackSeconds(rectest::ProbePackets(file, "a")), wall, 1.0 / 15);
}

TEST_F(FaultsTest, AFullDiskEndsTheRecordingWithAPlayableFileAndSaysSo) {
    // A small file system of its own; another file in it stays as it was.
    const std::string disk = m_dir + "/disk";
    std::system(("mkdir -p '" + disk + "'").c_str());
    ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=320k"), 0) << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    muxtest::Shell("head -c 60000 /dev/urandom > '" + disk + "/other.mp4'");
    const std::string before = muxtest::FileMd5(disk + "/other.mp4");

    std::vector<int> reasons;
    QObject::connect(m_mgr.get(), &CMp4RecordMgr::RecordFailed, [&](int reason) {
        reasons.push_back(reason);
        // The window's end road runs from here: a stop is harmless.
        EXPECT_EQ(m_mgr->GetRecordState(), RECORD_STATE_STOPED);
        EXPECT_EQ(m_mgr->StopRecord(), 0);
    });
    Mic mic(true);
    ASSERT_TRUE(mic.Start());
    // Changing pictures fill the 250 kB left within seconds.
    const xcb_window_t busy = m_x.Window(kX, kY, kW, kH, 0x000000);
    const std::string file = disk + "/lesson.mp4";
    ASSERT_TRUE(Start(file, 15, 3000000));
    uint32_t colour = 1;
    const bool ended = WaitFor(
        [&] {
            colour = colour * 1103515245u + 12345u;
            m_x.SetColour(busy, colour & 0xffffff);
            return !reasons.empty();
        },
        60000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(reasons, std::vector<int>{RECORD_FAIL_WRITE});
    EXPECT_EQ(m_mgr->GetRecordState(), RECORD_STATE_STOPED);
    const uint32_t total = m_mgr->GetTotalRecTimeLen();
    // The clock stopped.
    EXPECT_TRUE(QuietFor(1500, [&] { return m_mgr->GetTotalRecTimeLen() != total; }));
    EXPECT_EQ(m_mgr->StopRecord(), 0);
    EXPECT_TRUE(QuietFor(200, [&] { return reasons.size() != 1; }));  // no second report

    EXPECT_EQ(muxtest::FileMd5(disk + "/other.mp4"), before);
    EXPECT_EQ(testsupport::VideoFileFaults(file, 15), "");
    EXPECT_GT(muxtest::ProbeFormatDuration(file), 0.9);
    std::printf("the full disk ended the recording after %.1f s; %.1f s of it play\n", total / 1000.0,
                muxtest::ProbeFormatDuration(file));
    // The next recording elsewhere works and succeeds.
    const std::string next = m_dir + "/after.mp4";
    ASSERT_TRUE(Start(next));
    Spin(1500);  // the length of the recording
    EXPECT_EQ(m_mgr->StopRecord(), 1);
}

TEST_F(FaultsTest, APauseLeavesEverythingInTheFileAndALeftRecordingIsPutRight) {
    Mic mic(true);
    ASSERT_TRUE(mic.Start());
    const std::string dir = m_dir + "/left";
    muxtest::Shell("mkdir -p '" + dir + "'");
    const std::string file = dir + "/lesson.mp4";
    ASSERT_TRUE(Start(file));
    Spin(3000);  // the length of the recording
    ASSERT_EQ(m_mgr->PauseRecord(), 1);
    const double recorded = m_mgr->GetTotalRecTimeLen() / 1000.0;
    // What a kill now would leave: the file as it is on the disk.
    const std::string killed = m_dir + "/killed.mp4";
    std::system(("cp '" + file + "' '" + killed + "'").c_str());
    // Stopped by the manager alone: the recording stays noted as unfinished,
    // as the run's end never came.
    m_mgr->StopRecord();
    // ffprobe's times are rounded to microseconds.
    EXPECT_NEAR(TrackSeconds(rectest::ProbePackets(killed, "v")), recorded, FileEndBound(15) + 1e-5);
    EXPECT_NEAR(TrackSeconds(rectest::ProbePackets(killed, "a")), recorded, FileEndBound(15) + 1e-5);
    EXPECT_TRUE(CMp4RecordMgr::IsFragmentedMp4(QString::fromStdString(file)));

    // The folder of a run killed during an optimise step as well: the
    // recording's temporary copy; its whole copy, which the optimiser moved
    // beside it before a kill came ahead of the copy's note; and a second
    // recording's noted whole copy not yet moved into place.
    muxtest::Shell("head -c 5000 /dev/urandom > '" + file + ".mp4.Xy12Zq'");
    ASSERT_NE(OptimizeMP4File(file.c_str(), (file + ".mp4").c_str()), 0);
    const std::string second = dir + "/b.mp4";
    ASSERT_TRUE(Start(second));
    Spin(1500);  // the length of the recording
    m_mgr->StopRecord();
    m_mgr->OnAsyncMP4Optimize(QString::fromStdString(second), QString::fromStdString(second + ".mp4"));
    ASSERT_TRUE(rectest::FileExists(second + ".mp4"));
    const std::string copyMd5 = muxtest::FileMd5(second + ".mp4");

    m_mgr->SetVideoPath(QString::fromStdString(dir));
    EXPECT_FALSE(rectest::FileExists(file + ".mp4.Xy12Zq"));
    EXPECT_FALSE(rectest::FileExists(file + ".mp4"));
    EXPECT_FALSE(rectest::FileExists(second + ".mp4"));
    EXPECT_EQ(muxtest::FileMd5(second), copyMd5);
    ASSERT_TRUE(WaitFor([&] { return !CMp4RecordMgr::IsFragmentedMp4(QString::fromStdString(file)); }, 30000));
    std::vector<std::string> order;
    for (const auto& box : muxtest::TopBoxes(file))
        if (box.type == "moov" || box.type == "mdat" || box.type == "moof") order.push_back(box.type);
    EXPECT_EQ(order, (std::vector<std::string>{"moov", "mdat"}));
    EXPECT_NEAR(muxtest::ProbeFormatDuration(file), recorded, 0.1);
    EXPECT_EQ(testsupport::VideoFileFaults(file, 15), "");
}
