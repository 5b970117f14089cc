// Export jobs of the clip worker: a table of ranges and volumes on an ffmpeg
// source (key frame every 45 pictures, picture number drawn in), each output
// checked against the source with ffprobe and ffmpeg; sync of flashes and
// beeps across joins; the volume path.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "app/clip/ClipAudioReencoder.h"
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

// The sound path at a changed volume on one encoding thread, fed far more
// than its segments in work hold without the caller taking any frame out:
// nothing waits for ever, every frame comes out once and in order, and the
// frames make one clean AAC stream as long as the sound put in.
TEST(ClipAudioReencoder, SegmentsComeOutInOrderWhenTheCallerTakesNoneMeanwhile) {
    CMp4FileParser parser;
    ASSERT_TRUE(parser.StartParse(clipx::MainFixture().c_str()));
    std::vector<std::unique_ptr<CMp4Packet>> audio;
    bool eof = false;
    while (!eof) {
        std::unique_ptr<CMp4Packet> p = parser.ReadNextPacket(&eof);
        if (p && p->iPacketType == 2) audio.push_back(std::move(p));
    }
    ASSERT_GT(audio.size(), 400u);
    CClipAudioReencoder reencoder;
    ASSERT_TRUE(reencoder.Open(parser.GetSampleRate(), parser.GetChannels(), 50, 1));
    int64_t samples = 0;
    // One thread keeps three segments in work: push more than five.
    const size_t passes = 5 * CClipAudioReencoder::kSegmentFrames / audio.size() + 1;
    for (size_t pass = 0; pass < passes; ++pass) {
        ASSERT_TRUE(reencoder.StartRange(nullptr));
        for (const auto& p : audio) {
            int n = 0;
            ASSERT_TRUE(reencoder.Push(*p, &n));
            samples += n;
        }
    }
    ASSERT_TRUE(reencoder.Finish());
    auto& ready = reencoder.Ready();
    const int64_t frames = (samples + CClipAudioReencoder::kFrameSamples - 1) / CClipAudioReencoder::kFrameSamples;
    ASSERT_EQ(int64_t(ready.size()), frames);
    const std::string adts = clipx::Dir() + "/reencoded.aac";
    {
        std::ofstream out(adts, std::ios::binary);
        for (size_t i = 0; i < ready.size(); ++i) {
            ASSERT_EQ(ready[i].index, i);
            out.write(reinterpret_cast<const char*>(ready[i].adts.data()), std::streamsize(ready[i].adts.size()));
        }
    }
    EXPECT_EQ(clipx::DecodeErrors(adts), "");
    EXPECT_NEAR(double(clipx::MonoPcm(adts).size()), double(frames * 1024), 2048);
}

// The segments, encoded side by side, join as one encoder's frames would:
// no frame of the re-coded sound, at a segment's start or anywhere else,
// strays from the scaled source.
TEST(ClipAudioReencoder, SegmentsJoinWithoutAGap) {
    const std::string source =
        clipx::MadeBy("long_sine.mp4",
                      "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=5:duration=30 "
                      "-f lavfi -i sine=f=440:r=48000:duration=30 -af volume=-6dB -ac 2 "
                      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 96k");
    ASSERT_FALSE(source.empty());
    CMp4FileParser parser;
    ASSERT_TRUE(parser.StartParse(source.c_str()));
    CClipAudioReencoder reencoder;
    ASSERT_TRUE(reencoder.Open(parser.GetSampleRate(), parser.GetChannels(), 50, 2));
    ASSERT_TRUE(reencoder.StartRange(nullptr));
    bool eof = false;
    while (!eof) {
        std::unique_ptr<CMp4Packet> p = parser.ReadNextPacket(&eof);
        int n = 0;
        if (p && p->iPacketType == 2) {
            ASSERT_TRUE(reencoder.Push(*p, &n));
        }
    }
    ASSERT_TRUE(reencoder.Finish());
    auto& ready = reencoder.Ready();
    ASSERT_GT(ready.size(), size_t(2 * CClipAudioReencoder::kSegmentFrames + 100));
    const std::string adts = clipx::Dir() + "/joined.aac";
    {
        std::ofstream out(adts, std::ios::binary);
        for (const auto& f : ready)
            out.write(reinterpret_cast<const char*>(f.adts.data()), std::streamsize(f.adts.size()));
    }
    const std::vector<int16_t> ours = clipx::MonoPcm(adts);
    const std::vector<int16_t> theirs = clipx::MonoPcm(source);
    ASSERT_GT(ours.size(), size_t(48000 * 25));
    // The two start a frame or so apart: the shift that fits best.
    const int kFrameLen = CClipAudioReencoder::kFrameSamples;
    auto error = [&](int lag, size_t from, size_t count, double* signal) {
        double e = 0, s = 0;
        for (size_t i = from; i < from + count; ++i) {
            const double want = std::trunc(theirs[i] * 0.5);
            const double got = ours[size_t(int64_t(i) + lag)];
            e += (want - got) * (want - got);
            s += want * want;
        }
        if (signal) *signal = s;
        return e;
    };
    int lag = 0;
    double best = 1e300;
    for (int l = -2 * kFrameLen; l <= 2 * kFrameLen; ++l) {
        const double e = error(l, 48000 * 5, 4800, nullptr);
        if (e < best) best = e, lag = l;
    }
    double worst = 1e9;
    size_t worstFrame = 0;
    const size_t frames = std::min(theirs.size(), ours.size() - size_t(2 * kFrameLen)) / kFrameLen;
    for (size_t f = 2; f + 2 < frames; ++f) {
        double signal = 0;
        const double e = error(lag, f * kFrameLen, kFrameLen, &signal);
        const double snr = 10 * std::log10(signal / (e + 1));
        if (snr < worst) worst = snr, worstFrame = f;
    }
    EXPECT_GT(worst, 30.0) << "worst " << worst << " dB at frame " << worstFrame << " of " << frames << ", shift " << lag;
}

}  // namespace
