// The MP4 file muxer with encoded input: B pictures keep their presentation
// and decode times, ADTS frames give the sound track's configuration, changed
// parameter sets end writing, and only a file without pictures continues in a
// follow-up file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "RecTestUtil.h"
#include "TestMedia.h"
#include "app/record/Mp4FileMuxer.h"
#include "app/record/Mp4TrackWriter.h"
#include "platform/aacenc/FaacEnc.h"
#include "platform/muxwell/Muxwell.h"
#include "tests/support/MediaProbe.h"

using namespace rectest;

namespace {

class TestMuxer : public CMp4FileMuxer {
public:
    void SetMaxFileBytes(uint64_t bytes) { m_writer.m_qwMaxFileLen = bytes; }
};

// ADTS frames of a sine tone from the encoder stand-in, 1024 samples each.
std::vector<std::vector<uint8_t>> AdtsFrames(int count) {
    unsigned long inputSamples = 0, maxOut = 0;
    faacEncHandle enc = faacEncOpen(48000, 1, &inputSamples, &maxOut);
    std::vector<std::vector<uint8_t>> frames;
    if (!enc) return frames;
    SineSource sine;
    std::vector<uint8_t> out(maxOut + 64);
    while (static_cast<int>(frames.size()) < count) {
        std::vector<uint8_t> pcm = sine.Next(1024);
        const int n = faacEncEncode(enc, reinterpret_cast<int32_t*>(pcm.data()), 1024, out.data(),
                                    static_cast<unsigned>(out.size()));
        if (n > 0) frames.emplace_back(out.begin(), out.begin() + n);
    }
    faacEncClose(enc);
    return frames;
}

constexpr double kAacMs = 1024.0 / 48.0;

// 60 pictures of 160 x 120 with two B pictures between the others, key
// frames at 0 and 30.
std::vector<muxtest::H264Frame> ReorderedPictures(int fps) {
    muxtest::H264Options options;
    options.width = 160;
    options.height = 120;
    options.fps = fps;
    options.frames = 60;
    options.bFrames = 2;
    options.keyFrames = {0, 30};
    return muxtest::EncodeH264(options);
}

H264FrameData Frame(const muxtest::H264Frame& f, int64_t shift, int frameMs) {
    H264FrameData d;
    d.dwDecodeTime = static_cast<uint32_t>((f.dts + shift) * frameMs);
    d.dwPresentTime = static_cast<uint32_t>((f.pts + shift) * frameMs);
    d.pData = f.annexB.data();
    d.iLen = static_cast<int>(f.annexB.size());
    d.iWidth = f.width;
    d.iHeight = f.height;
    d.bKeyFrame = f.key;
    return d;
}

}  // namespace

TEST(Mp4FileMuxerTest, BFramesKeepTheirTimesAndSoundComesFromAdts) {
    const std::vector<muxtest::H264Frame> video = ReorderedPictures(25);
    ASSERT_EQ(video.size(), 60u);
    const bool reordered = std::any_of(video.begin(), video.end(), [](const auto& f) { return f.pts != f.dts; });
    ASSERT_TRUE(reordered);
    int64_t shift = 0;
    for (const auto& f : video) shift = std::max(shift, -f.dts);
    const std::vector<std::vector<uint8_t>> audio = AdtsFrames(110);
    ASSERT_EQ(audio.size(), 110u);

    const std::string file = muxtest::TestDir() + "/bframes.mp4";
    unlink(file.c_str());  // of an earlier run: the muxer makes only new files
    TestMuxer muxer;
    ASSERT_TRUE(muxer.StartRecord(file.c_str(), 160, 120, 25, 48000, 1, false, true, 0, false, false, false));
    // Pictures carry the new-file flag never: the limit does not split them.
    muxer.SetMaxFileBytes(20000);
    size_t a = 0;
    for (const auto& f : video) {
        const H264FrameData d = Frame(f, shift, 40);
        while (a < audio.size() && a * kAacMs <= d.dwDecodeTime) {
            EXPECT_EQ(muxer.RecordAACData(static_cast<uint32_t>(a * kAacMs), audio[a].data(),
                                          static_cast<int>(audio[a].size()), kAacMs),
                      1);
            ++a;
        }
        EXPECT_EQ(muxer.RecordH264Data(d), 1);
    }
    for (; a < audio.size(); ++a)
        muxer.RecordAACData(static_cast<uint32_t>(a * kAacMs), audio[a].data(), static_cast<int>(audio[a].size()),
                            kAacMs);
    muxer.StopRecord();

    EXPECT_FALSE(FileExists(muxtest::TestDir() + "/bframes_1.mp4"));
    EXPECT_EQ(DecodeErrors(file), "");
    const std::vector<Packet> packets = ProbePackets(file, "v");
    ASSERT_EQ(packets.size(), video.size());
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE("packet " + std::to_string(i));
        EXPECT_NEAR(packets[i].pts, (video[i].pts + shift) * 0.040, 1e-6);
        EXPECT_NEAR(packets[i].dts, (video[i].dts + shift) * 0.040, 1e-6);
        EXPECT_EQ(packets[i].key, video[i].key);
    }
    // The recorded file is fragmented, where ffprobe gives the first sound
    // packet no duration; the ordinary copy carries every duration.
    const std::string optimised = file + ".mp4";
    ASSERT_NE(OptimizeMP4File(file.c_str(), optimised.c_str()), 0);
    const std::vector<Packet> sound = ProbePackets(optimised, "a");
    ASSERT_EQ(sound.size(), audio.size());
    const auto samples = static_cast<int64_t>(48000 * kAacMs / 1000.0);
    for (const Packet& p : sound) ASSERT_EQ(p.durationTicks, samples);
    const auto streams = muxtest::ProbeStreams(file);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1].at("codec_name"), "aac");
    EXPECT_EQ(streams[1].at("sample_rate"), "48000");
    EXPECT_EQ(streams[1].at("channels"), "1");
    EXPECT_EQ(muxtest::DecodedVideoHashes(file).size(), video.size());
}

// Times in whole ms (33, 67, 100, ... at 30 fps) with B pictures, and a gap
// of two frames where a cut joins two parts: on the frame grid every picture
// is shown on a tick of its own, the gap kept, and tools read the file at
// 30 fps.
TEST(Mp4FileMuxerTest, OnTheFrameGridMsTimesBecomeWholeFrameIntervals) {
    const std::vector<muxtest::H264Frame> video = ReorderedPictures(30);
    ASSERT_EQ(video.size(), 60u);
    int64_t shift = 0;
    for (const auto& f : video) shift = std::max(shift, -f.dts);
    const auto ms = [&](int64_t frame) {
        const int64_t n = frame + shift + (frame + shift >= 30 ? 2 : 0);
        return static_cast<uint32_t>(std::llround(n * 1000.0 / 30));
    };
    const std::string file = muxtest::TestDir() + "/grid.mp4";
    unlink(file.c_str());  // of an earlier run: the muxer makes only new files
    CMp4FileMuxer muxer;
    ASSERT_TRUE(muxer.StartRecord(file.c_str(), 160, 120, 30, 0, 0, false, true, 0, false, false, false));
    muxer.SetFrameGrid(30, 1);
    for (const auto& f : video) {
        H264FrameData d;
        d.dwDecodeTime = ms(f.dts);
        d.dwPresentTime = ms(f.pts);
        d.pData = f.annexB.data();
        d.iLen = static_cast<int>(f.annexB.size());
        d.iWidth = f.width;
        d.iHeight = f.height;
        d.bKeyFrame = f.key;
        ASSERT_EQ(muxer.RecordH264Data(d), 1);
    }
    muxer.StopRecord();

    EXPECT_EQ(testsupport::VideoFileFaults(file, 30), "");
    std::vector<Packet> packets = ProbePackets(file, "v");
    ASSERT_EQ(packets.size(), video.size());
    std::sort(packets.begin(), packets.end(), [](const Packet& x, const Packet& y) { return x.pts < y.pts; });
    std::vector<long> steps;  // in frame intervals
    for (size_t i = 1; i < packets.size(); ++i) steps.push_back(std::lround((packets[i].pts - packets[i - 1].pts) * 30));
    EXPECT_EQ(std::count(steps.begin(), steps.end(), 1L), 58);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), 3L), 1);
    for (const Packet& p : packets) EXPECT_NEAR(p.pts * 30, std::round(p.pts * 30), 1e-3) << p.pts;
}

TEST(Mp4FileMuxerTest, ChangedParameterSetsEndWriting) {
    muxtest::H264Options first;
    first.frames = 20;
    muxtest::H264Options second = first;
    second.width = 176;
    second.height = 144;
    const std::vector<muxtest::H264Frame> a = muxtest::EncodeH264(first);
    const std::vector<muxtest::H264Frame> b = muxtest::EncodeH264(second);

    const std::string file = muxtest::TestDir() + "/spschange.mp4";
    unlink(file.c_str());  // of an earlier run: the muxer makes only new files
    CMp4FileMuxer muxer;
    ASSERT_TRUE(muxer.StartRecord(file.c_str(), 160, 120, 15, 0, 0, false, true, 0, false, false, false));
    for (const auto& f : a) muxer.RecordH264Data(Frame(f, 0, 66));
    for (const auto& f : b) muxer.RecordH264Data(Frame(f, 20, 66));
    muxer.StopRecord();
    EXPECT_EQ(ProbePackets(file, "v").size(), a.size());
    EXPECT_EQ(DecodeErrors(file), "");
}

TEST(Mp4FileMuxerTest, SoundOnlyFileContinuesInFollowUpFiles) {
    const std::string dir = muxtest::TestDir() + "/muxsplit";
    muxtest::Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    const std::vector<std::vector<uint8_t>> audio = AdtsFrames(300);
    TestMuxer muxer;
    ASSERT_TRUE(muxer.StartRecord((dir + "/clip.mp4").c_str(), 0, 0, 0, 48000, 1, false, true, 0, false, false,
                                  false));
    muxer.SetMaxFileBytes(20000);
    for (size_t i = 0; i < audio.size(); ++i)
        muxer.RecordAACData(static_cast<uint32_t>(i * kAacMs), audio[i].data(), static_cast<int>(audio[i].size()),
                            kAacMs);
    muxer.StopRecord();
    size_t total = 0;
    for (const std::string& f : {dir + "/clip.mp4", dir + "/clip_1.mp4"}) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(FileExists(f));
        EXPECT_EQ(DecodeErrors(f), "");
        total += ProbePackets(f, "a").size();
    }
    for (int i = 2; FileExists(dir + "/clip_" + std::to_string(i) + ".mp4"); ++i)
        total += ProbePackets(dir + "/clip_" + std::to_string(i) + ".mp4", "a").size();
    EXPECT_EQ(total, audio.size());
}

namespace {

using Units = std::vector<std::vector<uint8_t>>;

Units Split(const std::vector<uint8_t>& d) {
    Units units;
    int pos = 0;
    const uint8_t* unit = nullptr;
    int len = 0;
    while (mp4nal::NextNalUnit(d.data(), static_cast<int>(d.size()), &pos, &unit, &len))
        units.emplace_back(unit, unit + len);
    return units;
}

// The plain reading of the rule: units lie between 00 00 01 start codes (a
// leading one optional), without the zero bytes in front of the next code.
Units SplitSlowly(const std::vector<uint8_t>& d) {
    std::vector<size_t> starts;  // first byte behind each start code
    for (size_t i = 0; i + 2 < d.size(); ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) starts.push_back(i + 3);
    if (starts.empty() || starts[0] != 3) {
        size_t lead = 0;
        while (lead < d.size() && d[lead] == 0) ++lead;
        const bool codeFirst = !starts.empty() && lead >= 2 && starts[0] == lead + 1;
        if (!codeFirst) starts.insert(starts.begin(), 0);
    }
    Units units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : d.size();
        while (end > starts[k] && d[end - 1] == 0) --end;
        if (end > starts[k]) units.emplace_back(d.begin() + static_cast<ptrdiff_t>(starts[k]),
                                                d.begin() + static_cast<ptrdiff_t>(end));
    }
    return units;
}

}  // namespace

TEST(NalUnitSplitTest, UnitsEndAtEveryStartCode) {
    struct Case {
        std::vector<uint8_t> stream;
        Units units;
    };
    const Case cases[] = {
        {{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 0, 0, 3, 4}, {{0x67, 1, 2}, {0x68, 3}, {0x65, 0, 0, 3, 4}}},
        {{0x41, 9, 9, 0, 0}, {{0x41, 9, 9}}},                   // no start code; trailing zeros go
        {{0, 0, 1, 0x41, 0, 0, 0, 0, 1, 0x41}, {{0x41}, {0x41}}},  // zeros in front of a 4-byte code
        {{0, 0, 1, 0x41, 7, 0, 0, 1}, {{0x41, 7}}},             // a start code at the very end
        {{0, 0, 0, 0}, {}},
        {{0, 0, 1, 0, 0, 1, 0x09, 0x10}, {{0x09, 0x10}}},       // an empty unit is skipped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Split(c.stream), c.units);
        EXPECT_EQ(SplitSlowly(c.stream), c.units);
    }
    // Streams dense with zero bytes, where start codes and near misses meet.
    uint32_t seed = 12345;
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> d(static_cast<size_t>(1 + round % 97));
        for (uint8_t& b : d) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t r = seed >> 24;
            b = r < 140 ? 0 : r < 200 ? 1 : static_cast<uint8_t>(r);
        }
        ASSERT_EQ(Split(d), SplitSlowly(d)) << "round " << round;
    }
}
