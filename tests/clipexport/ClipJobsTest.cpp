// Export jobs of the clip worker: a table of ranges and volumes on an ffmpeg
// source (key frame every 45 pictures, picture number drawn in), each output
// checked against the source with ffprobe and ffmpeg; sync of flashes and
// beeps across joins; the volume path.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/clip/Mp4FileClip.h"
#include "tests/clipexport/ClipExportUtil.h"

namespace {

using clipx::OfStream;
using clipx::Packet;

constexpr double kFrame = 0.04;  // 25 fps of the ffmpeg sources
constexpr double kAacFrame = clipx::kAacFrameSec;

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
    int result = 99;
    const std::string out = Export(source, std::string(job.name) + ".mp4", job.ranges, job.volume, &result);
    ASSERT_FALSE(out.empty()) << "result " << result;
    clipx::ExpectExportOf(source, out, job.ranges, kFrame, job.volume == 100);

    if (job.volume != 100) {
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
