// Exactness of exports across kinds of H.264 source: x264's defaults (B
// pictures, 30 fps), baseline at 15 fps in 1366x768, a file without sound, a
// mean rate of 11.9995 and a recording made the way the program records. Each
// picture carries its number as a band of bits; the numbers read back from an
// export must be the kept source pictures in order, none twice, and the
// export must decode without a message, its sound within one AAC frame of its
// pictures' length.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/clip/Mp4FileClip.h"
#include "tests/clipexport/ClipExportUtil.h"
#include "tests/support/MediaProbe.h"

namespace {

constexpr int kBits = 16;
constexpr int kBandRows = 32;

// ffmpeg filter that draws the picture number N over the top rows: bit b is
// white or black in the b-th sixteenth of the width.
const char kBandFilter[] =
    "geq=lum='if(lt(Y,32),if(mod(floor(N/pow(2,floor(X/floor(W/16)))),2),235,16),lum(X,Y))'"
    ":cb='if(lt(Y,16),128,cb(X,Y))':cr='if(lt(Y,16),128,cr(X,Y))'";

struct Fixture {
    const char* name;
    int width, height;
    bool audio;
};

std::string Made(const std::string& name, const std::string& command) {
    return clipx::MadeBy(name + ".mp4", command);
}

std::string FfmpegSource(const std::string& lavfi, int seconds, bool audio, const std::string& codec) {
    std::string cmd = "ffmpeg -v error -y -f lavfi -i " + lavfi + ":duration=" + std::to_string(seconds);
    if (audio) cmd += " -f lavfi -i sine=f=440:r=48000:duration=" + std::to_string(seconds);
    cmd += " -vf \"" + std::string(kBandFilter) + "\" -pix_fmt yuv420p " + codec;
    cmd += audio ? " -c:a aac -b:a 96k -ac 2" : " -an";
    return cmd;
}

// Written as the program writes a recording, the picture number drawn as
// the band.
std::string ProgramRecording(int width, int height, int seconds) {
    const int block = width / kBits;
    auto band = [&](std::vector<uint8_t>& picture, int i) {
        for (int y = 0; y < kBandRows; ++y)
            for (int x = 0; x < width; ++x)
                picture[size_t(y) * width + x] = (x / block < kBits && ((i >> (x / block)) & 1)) ? 235 : 16;
        for (size_t c = 0; c < 2; ++c) {
            uint8_t* plane = picture.data() + size_t(width) * height + c * (width / 2) * (height / 2);
            std::fill(plane, plane + (width / 2) * (kBandRows / 2), 128);
        }
    };
    return clipx::RecorderWayFile("program.mp4", width, height, seconds, 1, band);
}

std::string SourceOf(const std::string& name) {
    if (name == "x264_defaults_30fps")
        return Made(name, FfmpegSource("testsrc2=size=320x240:rate=30", 10, true, "-c:v libx264"));
    if (name == "baseline_15fps_1366x768")
        return Made(name, FfmpegSource("testsrc2=size=1366x768:rate=15", 8, true,
                                       "-c:v libx264 -profile:v baseline -g 30 -preset veryfast"));
    if (name == "no_audio_bframes")
        return Made(name, FfmpegSource("testsrc2=size=320x240:rate=25", 10, false, "-c:v libx264 -g 75"));
    if (name == "mean_rate_11_9995") {
        // Made at 12 fps, then every time stretched by 24000/23999.
        const std::string at12 =
            Made("rate_12", FfmpegSource("testsrc2=size=320x240:rate=12", 10, true, "-c:v libx264 -bf 0 -g 36"));
        if (at12.empty()) return "";
        return Made(name, "ffmpeg -v error -y -i '" + at12 +
                              "' -c copy -bsf:v 'setts=ts=TS*24000/23999' -video_track_timescale 90000 -f mp4");
    }
    if (name == "program_recording") return ProgramRecording(320, 240, 10);
    return "";
}

// One picture of a file, in decode order.
struct Picture {
    int64_t pts = 0, dts = 0, dur = 0;  // ms, as the clip worker's parser reads them
    bool key = false;
};

struct Probe {
    std::vector<Picture> decodeOrder;
    std::vector<double> audioStart, audioEnd;  // seconds
    double videoStart = 0, videoEnd = 0;       // seconds, presentation
};

Probe ProbeFile(const std::string& path) {
    Probe probe;
    std::map<int, std::string> kind;
    std::map<int, std::pair<int64_t, int64_t>> base;
    {
        std::istringstream in(clipx::Sh("ffprobe -v error -show_entries stream=index,codec_type,time_base "
                                        "-of csv=p=0 '" + path + "'"));
        std::string line;
        while (std::getline(in, line)) {
            int index = 0;
            char type[32] = {0};
            long long num = 0, den = 1;
            if (sscanf(line.c_str(), "%d,%31[a-z],%lld/%lld", &index, type, &num, &den) == 4) {
                kind[index] = type;
                base[index] = {num, den};
            }
        }
    }
    std::istringstream in(clipx::Sh("ffprobe -v error -show_entries packet=stream_index,pts,dts,duration,flags "
                                    "-of csv=p=0 '" + path + "'"));
    std::string line;
    bool firstVideo = true;
    while (std::getline(in, line)) {
        int index = 0;
        long long pts = 0, dts = 0, dur = 0;
        char flags[8] = {0};
        if (sscanf(line.c_str(), "%d,%lld,%lld,%lld,%7s", &index, &pts, &dts, &dur, flags) != 5) continue;
        const auto tb = base[index];
        auto ms = [&](long long v) { return v * 1000 * tb.first / tb.second; };
        const double sec = double(pts) * tb.first / tb.second, end = double(pts + dur) * tb.first / tb.second;
        if (kind[index] == "video") {
            probe.decodeOrder.push_back({ms(pts), ms(dts), ms(dur), flags[0] == 'K'});
            probe.videoStart = firstVideo ? sec : std::min(probe.videoStart, sec);
            probe.videoEnd = std::max(probe.videoEnd, end);
            firstVideo = false;
        } else if (kind[index] == "audio") {
            probe.audioStart.push_back(sec);
            probe.audioEnd.push_back(end);
        }
    }
    return probe;
}

// The picture numbers of a file in presentation order, read from the band.
std::vector<int> Numbers(const std::string& path, int width, int height) {
    const auto frames = clipx::LumaFrames(path, width, height);
    const int block = width / kBits;
    std::vector<int> numbers;
    for (const auto& f : frames) {
        int n = 0;
        for (int b = 0; b < kBits; ++b)
            if (f[size_t(kBandRows / 2) * width + b * block + block / 2] > 128) n |= 1 << b;
        numbers.push_back(n);
    }
    return numbers;
}

// The picture numbers an export of the ranges must show, from the source's
// packets. Each range starts at its key frame when that lies up to 200 ms
// before the start, else at the picture that shows the start; it ends with
// the first picture read (in decode order) more than 200 ms past its end,
// taking every picture shown before that one; and never reaches a later
// range's first picture.
std::vector<int> ExpectedNumbers(const Probe& src, const ClipTimeVec& ranges) {
    std::vector<Picture> shown = src.decodeOrder;
    std::sort(shown.begin(), shown.end(), [](const Picture& a, const Picture& b) { return a.pts < b.pts; });
    const int64_t origin = shown.front().pts;
    auto firstOf = [&](int64_t start, size_t* keyIndex) {
        size_t k = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i].key && shown[i].pts - origin <= start) k = i;
        *keyIndex = k;
        if (shown[k].pts - origin + 200 >= start) return shown[k].pts;
        for (size_t i = k; i < shown.size(); ++i)
            if (shown[i].pts - origin + shown[i].dur > start) return shown[i].pts;
        return shown.back().pts;
    };
    std::vector<int64_t> firsts;
    std::vector<int64_t> keys;
    for (const auto& r : ranges) {
        size_t k = 0;
        firsts.push_back(firstOf(r.first, &k));
        keys.push_back(shown[k].pts);
    }
    std::vector<int> numbers;
    for (size_t i = 0; i < ranges.size(); ++i) {
        int64_t limit = INT64_MAX;
        for (size_t j = i + 1; j < ranges.size(); ++j) limit = std::min(limit, firsts[j]);
        int64_t last = INT64_MAX;
        bool fromKey = false;
        for (const Picture& p : src.decodeOrder) {
            fromKey = fromKey || (p.key && p.pts == keys[i]);
            if (fromKey && p.pts >= keys[i] && p.pts - origin > ranges[i].second + 200 && p.pts < limit) {
                last = p.pts;
                break;
            }
        }
        for (size_t n = 0; n < shown.size(); ++n)
            if (shown[n].pts >= firsts[i] && shown[n].pts <= last && shown[n].pts < limit) numbers.push_back(int(n));
    }
    return numbers;
}

std::string Text(const std::vector<int>& v) {
    std::string s;
    for (int n : v) s += std::to_string(n) + " ";
    return s;
}

struct RangeSet {
    const char* name;
    // From the source's first key frame after 2.6 s (ms): the ranges.
    ClipTimeVec (*make)(int64_t key);
};

const RangeSet kRangeSets[] = {
    {"cuts_on_key_frames", [](int64_t key) { return ClipTimeVec{{1000, 2000}, {key, key + 1500}}; }},
    {"cuts_off_key_frames", [](int64_t) { return ClipTimeVec{{1500, 3200}, {4100, 6000}}; }},
    {"cut_of_100ms", [](int64_t) { return ClipTimeVec{{1500, 4000}, {4100, 6500}}; }},
    {"cut_of_100ms_around_a_key_frame", [](int64_t key) { return ClipTimeVec{{1200, key - 50}, {key + 50, key + 1500}}; }},
    {"adjacent_ranges", [](int64_t) { return ClipTimeVec{{1500, 3000}, {3000, 4500}, {4500, 6000}}; }},
};

const Fixture kFixtures[] = {
    {"x264_defaults_30fps", 320, 240, true},       {"baseline_15fps_1366x768", 1366, 768, true},
    {"no_audio_bframes", 320, 240, false},         {"mean_rate_11_9995", 320, 240, true},
    {"program_recording", 320, 240, true},
};

class ClipExact : public ::testing::TestWithParam<Fixture> {};

TEST_P(ClipExact, ExportsShowTheKeptPicturesOnceAndDecodeClean) {
    const Fixture& fx = GetParam();
    const std::string source = SourceOf(fx.name);
    ASSERT_FALSE(source.empty()) << "fixture " << fx.name;
    const Probe src = ProbeFile(source);
    ASSERT_GT(src.decodeOrder.size(), 50u);
    // The source's own numbers are its pictures in order (the reading works).
    const std::vector<int> srcNumbers = Numbers(source, fx.width, fx.height);
    ASSERT_EQ(srcNumbers.size(), src.decodeOrder.size());
    for (size_t i = 0; i < srcNumbers.size(); ++i) ASSERT_EQ(srcNumbers[i], int(i)) << "source picture " << i;
    int64_t key = -1;
    for (const Picture& p : src.decodeOrder)
        if (p.key && p.pts > 2600 && (key < 0 || p.pts < key)) key = p.pts;
    ASSERT_GT(key, 0) << "a key frame after 2.6 s";

    for (const RangeSet& set : kRangeSets) {
        SCOPED_TRACE(set.name);
        const ClipTimeVec ranges = set.make(key);
        clipx::Sink sink;
        CMp4FileClip clip(&sink);
        const std::string out = clipx::Dir() + "/" + fx.name + "-" + set.name + ".mp4";
        ASSERT_TRUE(clip.PrepareMp4File(source.c_str()));
        ASSERT_TRUE(clip.StartClipMp4File(out.c_str(), ranges, 100));
        ASSERT_TRUE(sink.WaitStop());
        clip.StopClipMp4File();
        ASSERT_EQ(sink.result(), CMp4FileClip::kClipOk);

        // Clean for the tools, at the source's rate.
        EXPECT_EQ(testsupport::VideoFileFaults(out, testsupport::FrameRate(source)), "");
        const std::vector<int> expected = ExpectedNumbers(src, ranges);
        const std::vector<int> got = Numbers(out, fx.width, fx.height);
        EXPECT_EQ(Text(got), Text(expected));
        const Probe o = ProbeFile(out);
        for (size_t i = 1; i < o.decodeOrder.size(); ++i)
            ASSERT_GT(o.decodeOrder[i].dts, o.decodeOrder[i - 1].dts) << "decode time of packet " << i;
        if (fx.audio) {
            ASSERT_FALSE(o.audioStart.empty());
            const double sound = o.audioEnd.back() - o.audioStart.front();
            const double pictures = o.videoEnd - o.videoStart;
            EXPECT_NEAR(sound, pictures, clipx::kAacFrameSec + 0.002) << "sound " << sound << " s";
        } else {
            EXPECT_TRUE(o.audioStart.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ClipExact, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

}  // namespace
