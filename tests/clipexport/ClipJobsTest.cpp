// Export jobs of the clip worker: a table of ranges and volumes on an ffmpeg
// source (key frame every 45 pictures, picture number drawn in), each output
// checked against the source with ffprobe and ffmpeg; sync of flashes and
// beeps across joins; the volume path.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "app/clip/Mp4FileClip.h"
#include "tests/clipexport/ClipExportUtil.h"
#include "tests/codec/CodecTestUtil.h"

namespace {

using clipx::Packet;

constexpr double kFrame = 0.04;  // 25 fps of the ffmpeg sources
constexpr double kAacFrame = 1024.0 / 48000;

std::vector<Packet> OfStream(const std::vector<Packet>& all, int stream) {
    std::vector<Packet> out;
    for (const Packet& p : all)
        if (p.stream == stream) out.push_back(p);
    return out;
}

// Runs one job to its end; the output path, or "" when it failed.
std::string Export(const std::string& source, const std::string& name, const ClipTimeVec& ranges, int volume,
                   int* result = nullptr) {
    clipx::Sink sink;
    CMp4FileClip clip(&sink);
    const std::string dest = clipx::Dir() + "/" + name;
    if (!clip.PrepareMp4File(source.c_str())) return "";
    if (!clip.StartClipMp4File(dest.c_str(), ranges, volume)) return "";
    if (!sink.WaitStop()) return "";
    clip.StopClipMp4File();
    if (result) *result = sink.result();
    EXPECT_EQ(sink.starts(), 1);
    EXPECT_EQ(sink.stops(), 1);
    const auto progress = sink.progress();
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    if (!progress.empty()) {
        EXPECT_LE(progress.back(), 99);
    }
    return sink.result() == CMp4FileClip::kClipOk ? dest : "";
}

// The source pictures a range keeps: from the key frame when the start lies
// up to 200 ms after it, else from the picture that shows the start; up to and
// including the first picture more than 200 ms past the end.
struct Span {
    size_t first = 0, key = 0, last = 0;  // indices into the source's pictures
};
Span Expected(const std::vector<double>& pts, const std::vector<bool>& keys, int64_t startMs, int64_t endMs,
             double frame) {
    const double start = startMs / 1000.0, end = endMs / 1000.0;
    Span s;
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i)
        if (keys[i] && pts[i] <= start + 1e-6) k = i;
    if (pts[k] + 0.2 >= start - 1e-6) {
        s.first = s.key = k;
    } else {
        s.first = k;
        while (s.first + 1 < pts.size() && pts[s.first] + frame <= start + 1e-6) ++s.first;
        s.key = s.first;
        while (s.key < pts.size() && !keys[s.key]) ++s.key;
    }
    s.last = s.first;
    while (s.last + 1 < pts.size() && pts[s.last] <= end + 0.2 + 1e-6) ++s.last;
    return s;
}

double PsnrY(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return codectest::Psnr(a.data(), b.data(), std::min(a.size(), b.size()));
}

struct Job {
    const char* name;
    ClipTimeVec ranges;
    int volume;
    bool recorder = false;  // the recorder's own file instead of ffmpeg's
};

class ClipJobs : public ::testing::TestWithParam<Job> {};

TEST_P(ClipJobs, OutputKeepsTheRangesAsTheRulesExtendThem) {
    const Job& job = GetParam();
    const std::string source = job.recorder ? clipx::RecorderFixture() : clipx::MainFixture();
    ASSERT_FALSE(source.empty());
    const double kFrame = job.recorder ? 1.0 / 15 : ::kFrame;
    static std::map<std::string, std::vector<Packet>> packets;
    static std::map<std::string, std::vector<std::string>> md5s;
    static std::map<std::string, std::vector<std::vector<uint8_t>>> lumas;
    if (!packets.count(source)) {
        packets[source] = clipx::Packets(source);
        md5s[source] = clipx::FrameMd5(source);
        lumas[source] = clipx::LumaFrames(source, 160, 120);
    }
    const std::vector<Packet>& srcAll = packets[source];
    const std::vector<std::string>& srcMd5 = md5s[source];
    const auto& srcLuma = lumas[source];
    const auto srcVideo = OfStream(srcAll, 0);
    const auto srcAudio = OfStream(srcAll, 1);
    std::vector<double> pts;
    std::vector<bool> keys;
    for (const Packet& p : srcVideo) {
        pts.push_back(p.ptsSec);
        keys.push_back(p.key);
    }
    ASSERT_EQ(srcMd5.size(), pts.size());

    int result = 99;
    const std::string out = Export(source, std::string(job.name) + ".mp4", job.ranges, job.volume, &result);
    ASSERT_FALSE(out.empty()) << "result " << result;

    const auto all = clipx::Packets(out);
    const auto video = OfStream(all, 0);
    const auto audio = OfStream(all, 1);
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(clipx::DecodeErrors(out), "");
    const auto boxes = clipx::TopBoxes(out);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    EXPECT_LT(moov - boxes.begin(), mdat - boxes.begin()) << "index in front";

    for (const auto* track : {&video, &audio})
        for (size_t i = 1; i < track->size(); ++i)
            ASSERT_GT((*track)[i].dts, (*track)[i - 1].dts) << "packet " << i;
    EXPECT_NE(video[video.size() - 1].hash, video[video.size() - 2].hash) << "no packet sent again at the end";

    // Pictures: the count, the copied ones bit-exact, the re-encoded heads close.
    const auto outMd5 = clipx::FrameMd5(out);
    const auto outLuma = clipx::LumaFrames(out, 160, 120);
    ASSERT_EQ(outMd5.size(), video.size());
    size_t at = 0;
    double expectedSec = 0;
    for (const auto& r : job.ranges) {
        const Span s = Expected(pts, keys, r.first, r.second, kFrame);
        const size_t count = s.last - s.first + 1;
        expectedSec += pts[s.last] + kFrame - pts[s.first];
        ASSERT_LE(at + count, outMd5.size()) << "range " << r.first;
        for (size_t i = s.first; i < s.key && i <= s.last; ++i)
            EXPECT_GT(PsnrY(outLuma[at + i - s.first], srcLuma[i]), 35.0) << "head picture " << i;
        for (size_t i = s.key; i <= s.last; ++i)
            ASSERT_EQ(outMd5[at + i - s.first], srcMd5[i]) << "range " << r.first << " picture " << i;
        at += count;
    }
    EXPECT_EQ(at, outMd5.size());
    // Audio comes in whole AAC frames: each range's audio may pass its
    // pictures by up to a frame, and the last picture lasts as long as it.
    EXPECT_NEAR(clipx::Duration(out), expectedSec, kFrame + job.ranges.size() * kAacFrame);

    if (job.volume == 100) {
        // Every AAC frame is a source frame, unchanged and in order.
        size_t from = 0;
        for (const Packet& p : audio) {
            while (from < srcAudio.size() && srcAudio[from].hash != p.hash) ++from;
            ASSERT_LT(from, srcAudio.size()) << "audio frame at " << p.ptsSec << " is not a source frame";
            ++from;
        }
    } else {
        const double gain = std::min(job.volume / 100.0, 3.0);
        // Away from the joins, where the cut itself changes the level.
        const double first = (job.ranges[0].second - job.ranges[0].first) / 1000.0;
        const double ratioDb = clipx::RmsDb(out, 0.2, first - 0.2) - clipx::RmsDb(source, 1, 7);
        EXPECT_NEAR(ratioDb, 20 * std::log10(gain), 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ClipJobs,
    ::testing::Values(Job{"key_start", {{3600, 5000}}, 100}, Job{"after_key_1ms", {{1801, 3000}}, 100},
                      Job{"after_key_199ms", {{5599, 7000}}, 50}, Job{"mid_gop", {{2500, 4200}}, 100},
                      Job{"mid_gop_300", {{2500, 4200}}, 300}, Job{"near_end", {{10500, 12000}}, 100},
                      Job{"two_ranges", {{1000, 2500}, {4200, 6000}}, 100},
                      Job{"three_ranges_50", {{1200, 2600}, {4000, 5400}, {7300, 9500}}, 50},
                      Job{"three_ranges_300", {{1200, 2600}, {4000, 5400}, {7300, 9500}}, 300},
                      Job{"recorder_two_ranges", {{1500, 3500}, {4700, 7000}}, 100, true},
                      Job{"recorder_mid_gop_50", {{3500, 6000}}, 50, true}),
    [](const ::testing::TestParamInfo<Job>& info) { return std::string(info.param.name); });

// Flash and beep: the first bright picture after each flash time and the
// first loud sample after it lie within one AAC frame, in every range and
// across the joins.
class ClipSync : public ::testing::TestWithParam<int> {};

TEST_P(ClipSync, FlashesAndBeepsStayTogetherAcrossJoins) {
    const std::string source = clipx::FlashFixture();
    ASSERT_FALSE(source.empty());
    const ClipTimeVec ranges = {{1300, 2600}, {3700, 4500}, {5500, 8300}};
    const std::string out = Export(source, "sync_" + std::to_string(GetParam()) + ".mp4", ranges, GetParam());
    ASSERT_FALSE(out.empty());

    std::vector<double> flashes;
    {
        const auto luma = clipx::LumaFrames(out, 160, 120);
        const auto video = OfStream(clipx::Packets(out), 0);
        std::vector<double> times;
        for (const Packet& p : video) times.push_back(p.ptsSec);
        std::sort(times.begin(), times.end());
        ASSERT_EQ(times.size(), luma.size());
        for (size_t i = 0; i < luma.size(); ++i) {
            double sum = 0;
            for (uint8_t v : luma[i]) sum += v;
            if (sum / luma[i].size() > 128) flashes.push_back(times[i] - times[0]);
        }
    }
    std::vector<double> beeps;
    {
        const auto pcm = clipx::MonoPcm(out);
        int64_t quietSince = 0;
        for (size_t i = 0; i < pcm.size(); ++i) {
            if (std::abs(pcm[i]) > 2000) {
                if (int64_t(i) - quietSince > 24000) beeps.push_back(i / 48000.0);
                quietSince = int64_t(i);
            }
        }
    }
    // The flashes at 2, 4, 6 and 8 s of the source.
    ASSERT_EQ(flashes.size(), 4u);
    ASSERT_EQ(beeps.size(), flashes.size());
    for (size_t i = 0; i < flashes.size(); ++i)
        EXPECT_NEAR(beeps[i], flashes[i], kAacFrame) << "flash " << i << " at " << flashes[i];
}

INSTANTIATE_TEST_SUITE_P(Volumes, ClipSync, ::testing::Values(100, 300));

}  // namespace
