// Exactness of exports across kinds of H.264 source: x264's defaults (B
// pictures, 30 fps), baseline at 15 fps in 1366x768, a file without sound, a
// mean rate of 11.9995 and a recording made the way the program records. Each
// picture carries its number as a band of bits; the numbers read back from an
// export must be the kept source pictures in order, none twice, and the
// export must decode without a message, its sound within one AAC frame of its
// pictures' length.
// A second table takes files as other tools write them (below).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/clip/Mp4FileClip.h"
#include "tests/clipexport/ClipExportUtil.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Scratch.h"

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

// Sources made by other tools: an edit list, 10-bit and 4:2:2/4:4:4
// pictures, open GOPs and intra refresh, a rotated video, variable rates, a
// second sound track and pictures without colour. 320x240 at 30 fps with the picture number as a
// band, a tone with a beep at every odd second. Each row either exports
// right (the kept pictures once and in order, a clean decode, one profile in
// the track, the sound within one AAC frame of the pictures and every beep
// within 40 ms of its picture, the rotation kept) or is refused at prepare
// with a reason and leaves nothing behind.
namespace {
namespace foreign {

const char kAudio[] =
    " -f lavfi -i \"aevalsrc='if(lt(mod(t+1,2),0.04),0.5*sin(2*PI*1000*t),0.03*sin(2*PI*440*t))':s=48000:d=12\"";

// ffmpeg making a 12 s source from the band pictures; `filters` go in front
// of the band (it numbers the pictures that reach it).
std::string Source(const std::string& name, const std::string& filters, const std::string& video,
                   const std::string& extra = "") {
    return Made(name, "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=12" +
                          std::string(kAudio) + extra + " -vf \"" + filters + std::string(kBandFilter) + "\" " +
                          video + " -c:a aac -b:a 96k");
}

std::string Base() { return Source("foreign_base", "", "-pix_fmt yuv420p -c:v libx264 -g 60"); }

std::string Copied(const std::string& name, const std::string& args) {
    const std::string base = Base();
    return base.empty() ? "" : Made(name, "ffmpeg -v error -y " + args + " -i '" + base + "' -c copy" +
                                              (args.empty() ? std::string(" -metadata:s:v:0 rotate=90") : ""));
}

std::string SourceOf(const std::string& name) {
    if (name == "edit_list") return Copied("foreign_edit_list", "-ss 2.3");
    if (name == "high10") return Source("foreign_high10", "", "-pix_fmt yuv420p10le -c:v libx264 -g 60");
    if (name == "high444") return Source("foreign_high444", "", "-pix_fmt yuv444p -c:v libx264 -g 60");
    if (name == "high422") return Source("foreign_high422", "", "-pix_fmt yuv422p -c:v libx264 -g 60");
    if (name == "open_gop")
        return Source("foreign_open_gop", "", "-pix_fmt yuv420p -c:v libx264 -g 60 -x264-params open-gop=1");
    if (name == "intra_refresh")
        return Source("foreign_intra_refresh", "", "-pix_fmt yuv420p -c:v libx264 -g 60 -x264-params intra-refresh=1");
    if (name == "rotation") return Copied("foreign_rotation", "");
    // Pictures dropped in runs (a recorder falling behind), and a rate that
    // falls from 30 to 12 per second after 4 s.
    const std::string vfr = "-fps_mode vfr -enc_time_base 1/90000 -video_track_timescale 90000 "
                            "-pix_fmt yuv420p -c:v libx264 -g 40";
    if (name == "dropped_pictures") return Source("foreign_dropped_pictures", "select='lt(mod(n\\,9)\\,6)',", vfr);
    if (name == "falling_rate")
        return Source("foreign_falling_rate", "setpts='if(lt(N,120),N/30,4+(N-120)/12)/TB',", vfr);
    if (name == "monochrome") return Source("foreign_monochrome", "", "-pix_fmt gray -c:v libx264 -g 60");
    if (name == "two_sound_tracks")
        return Source("foreign_two_sound_tracks", "", "-map 0:v -map 1:a -map 2:a -pix_fmt yuv420p -c:v libx264 -g 60",
                      " -f lavfi -i sine=f=300:r=44100:duration=12");
    return "";
}

// A picture as ffmpeg shows the file (edit lists applied, not rotated).
struct Shown {
    int64_t ms = 0;
    int number = 0;
};

std::vector<Shown> ShownPictures(const std::string& path) {
    std::vector<Shown> shown;
    for (const std::string& line : testsupport::Lines(clipx::Sh(
             "ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time -of csv=p=0 '" +
             path + "'")))
        shown.push_back({std::llround(std::atof(line.c_str()) * 1000), 0});
    const std::string raw = clipx::Dir() + "/foreign-luma.gray";
    clipx::Sh("ffmpeg -v error -y -noautorotate -i '" + path +
              "' -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt gray '" + raw + "'");
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> luma(320 * 240);
    const int block = 320 / kBits;
    for (Shown& s : shown) {
        if (!in.read(reinterpret_cast<char*>(luma.data()), std::streamsize(luma.size()))) return {};
        for (int b = 0; b < kBits; ++b)
            if (luma[size_t(kBandRows / 2) * 320 + b * block + block / 2] > 128) s.number |= 1 << b;
    }
    return shown;
}

// A packet in decode order (ms, as the clip worker reads them).
struct Coded {
    int64_t pts = 0, dur = 0;
    bool key = false, discard = false;
};

std::vector<Coded> VideoPackets(const std::string& path) {
    std::vector<Coded> out;
    for (const std::string& line : testsupport::Lines(
             clipx::Sh("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,duration_time,flags "
                       "-of csv=p=0 '" + path + "'"))) {
        // pts,duration,flags; a packet without a duration says N/A.
        const size_t a = line.find(','), b = line.rfind(',');
        if (a == std::string::npos || b == a || b + 2 >= line.size()) continue;
        const double pts = std::atof(line.c_str()), dur = std::atof(line.c_str() + a + 1);
        out.push_back({std::llround(pts * 1000), std::llround(dur * 1000), line[b + 1] == 'K', line[b + 2] == 'D'});
    }
    return out;
}

// The picture numbers an export must show: per range from its key frame
// when that lies up to 200 ms before the start and is shown, else from the
// picture that shows the start; to the first picture read after the key
// frame more than 200 ms past the end, with every picture shown before it;
// never a later range's first picture. (The rows start off key frames by
// more than 200 ms or right on them, so that the rule reads the same for
// key frames that are no decoding start.)
std::vector<int> Expected(const std::vector<Shown>& shown, const std::vector<Coded>& coded, const ClipTimeVec& ranges) {
    // A picture lasts until the next one is shown (the last one its packet's
    // length).
    std::map<int64_t, int64_t> duration;
    for (const Coded& c : coded) duration[c.pts] = c.dur;
    for (size_t i = 0; i + 1 < shown.size(); ++i) duration[shown[i].ms] = shown[i + 1].ms - shown[i].ms;
    std::vector<int64_t> firsts;
    std::vector<size_t> starts;  // decode position of each range's key frame
    for (const auto& r : ranges) {
        size_t key = 0;
        for (size_t i = 0; i < coded.size(); ++i)
            if (coded[i].key && coded[i].pts <= r.first) key = i;
        starts.push_back(key);
        int64_t first = -1;
        if (!coded[key].discard && coded[key].pts + 200 >= r.first) first = coded[key].pts;
        for (size_t i = 0; first < 0 && i < shown.size(); ++i)
            if (shown[i].ms + duration[shown[i].ms] > r.first) first = shown[i].ms;
        firsts.push_back(first);
    }
    std::vector<int> numbers;
    for (size_t i = 0; i < ranges.size(); ++i) {
        int64_t limit = INT64_MAX;
        for (size_t j = i + 1; j < ranges.size(); ++j) limit = std::min(limit, firsts[j]);
        int64_t last = INT64_MAX;
        for (size_t c = starts[i]; c < coded.size(); ++c)
            if (coded[c].pts > ranges[i].second + 200 && coded[c].pts < limit) {
                last = coded[c].pts;
                break;
            }
        for (const Shown& s : shown)
            if (s.ms >= firsts[i] && s.ms <= last && s.ms < limit) numbers.push_back(s.number);
    }
    return numbers;
}

// A stream's start and length as the file states them (s).
struct Span {
    double start = 0, duration = 0;
};

Span StreamSpan(const std::string& path, const std::string& stream) {
    Span span;
    sscanf(clipx::Sh("ffprobe -v error -select_streams " + stream +
                     " -show_entries stream=start_time,duration -of csv=p=0 '" + path + "'")
               .c_str(),
           "%lf,%lf", &span.start, &span.duration);
    return span;
}

// Beep onsets (s) of the first sound track, on the file's time line.
std::vector<double> Beeps(const std::string& path) {
    const double start = StreamSpan(path, "a:0").start;
    const std::vector<int16_t> pcm = clipx::MonoPcm(path);
    std::vector<double> beeps;
    int64_t loudAt = -48000;
    for (size_t i = 0; i < pcm.size(); ++i) {
        if (std::abs(pcm[i]) < 8000) continue;
        if (int64_t(i) - loudAt > 24000) beeps.push_back(start + i / 48000.0);
        loudAt = int64_t(i);
    }
    return beeps;
}

// Profile, chroma format and luma depth of every SPS of the video track.
std::set<std::string> SpsKinds(const std::string& path) {
    std::set<std::string> kinds;
    std::string current;
    for (const std::string& line : testsupport::Lines(clipx::Sh(
             "ffmpeg -v info -i '" + path + "' -map 0:v:0 -c copy -bsf:v trace_headers -f null - 2>&1"))) {
        const size_t eq = line.rfind("= ");
        if (eq == std::string::npos) continue;
        const std::string value = line.substr(eq + 2);
        if (line.find(" profile_idc ") != std::string::npos) {
            if (!current.empty()) kinds.insert(current);
            current = "profile " + value + " chroma 1 depth 0";
        } else if (line.find(" chroma_format_idc ") != std::string::npos && !current.empty()) {
            current = current.substr(0, current.find(" chroma")) + " chroma " + value + " depth 0";
        } else if (line.find(" bit_depth_luma_minus8 ") != std::string::npos && !current.empty()) {
            current = current.substr(0, current.find(" depth")) + " depth " + value;
        }
    }
    if (!current.empty()) kinds.insert(current);
    return kinds;
}

std::string Rotation(const std::string& path) {
    return clipx::Sh("ffprobe -v error -select_streams v:0 -show_entries stream_side_data=rotation -of csv=p=0 '" +
                     path + "'");
}

struct Row {
    const char* name;
    const char* source;
    // The ranges, from the source's key frames (ms).
    ClipTimeVec (*ranges)(const std::vector<int64_t>& keys);
    ClipRefusal refusal = ClipRefusal::kNone;  // else exported
};

const Row kRows[] = {
    // Key frames at -300 (before the edit point), 1700, 3700, ...
    {"edit_list_from_0", "edit_list", [](const std::vector<int64_t>&) { return ClipTimeVec{{0, 4500}}; }},
    {"edit_list_off_key", "edit_list",
     [](const std::vector<int64_t>&) { return ClipTimeVec{{1000, 2500}, {3000, 6500}}; }},
    {"high10", "high10", [](const std::vector<int64_t>&) { return ClipTimeVec{{2500, 5500}, {6500, 8500}}; }},
    {"high444", "high444", [](const std::vector<int64_t>&) { return ClipTimeVec{{2500, 5500}}; }},
    {"high422", "high422", [](const std::vector<int64_t>&) { return ClipTimeVec{{2500, 5500}}; }},
    // From a key frame that is no IDR picture, then off one.
    {"open_gop", "open_gop",
     [](const std::vector<int64_t>& k) { return ClipTimeVec{{k[1], k[1] + 1600}, {k[2] + 500, k[2] + 3500}}; }},
    {"intra_refresh", "intra_refresh",
     [](const std::vector<int64_t>& k) { return ClipTimeVec{{k[1], k[1] + 1600}, {k[2] + 500, k[2] + 3500}}; }},
    {"rotation", "rotation", [](const std::vector<int64_t>&) { return ClipTimeVec{{2500, 5500}}; }},
    {"dropped_pictures", "dropped_pictures",
     [](const std::vector<int64_t>&) { return ClipTimeVec{{1500, 4500}, {5500, 8500}}; }},
    {"falling_rate", "falling_rate",
     [](const std::vector<int64_t>&) { return ClipTimeVec{{1500, 4500}, {5500, 8500}}; }},
    {"two_sound_tracks", "two_sound_tracks",
     [](const std::vector<int64_t>&) { return ClipTimeVec{{2500, 5500}}; }},
    // Pictures without colour, which the head encoder does not write.
    {"monochrome", "monochrome", [](const std::vector<int64_t>&) { return ClipTimeVec{{2500, 5500}}; },
     ClipRefusal::kPictureFormat},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class ClipForeign : public ::testing::TestWithParam<Row> {};

TEST_P(ClipForeign, ExportsRightOrIsRefusedWithItsReason) {
    const Row& row = GetParam();
    const std::string source = SourceOf(row.source);
    ASSERT_FALSE(source.empty()) << "fixture " << row.source;
    const std::vector<Coded> coded = VideoPackets(source);
    std::vector<int64_t> keys;
    for (const Coded& c : coded)
        if (c.key && !c.discard) keys.push_back(c.pts);
    ASSERT_GE(keys.size(), 3u);
    const ClipTimeVec ranges = row.ranges(keys);
    const std::string dir = testsupport::FreshDir(std::string("foreign-") + row.name).string();
    const std::string out = dir + "/" + row.name + ".mp4";

    clipx::Sink sink;
    CMp4FileClip clip(&sink);
    const bool prepared = clip.PrepareMp4File(source.c_str());
    if (row.refusal != ClipRefusal::kNone) {
        EXPECT_FALSE(prepared);
        EXPECT_EQ(int(clip.RefusalReason()), int(row.refusal));
        EXPECT_FALSE(clip.StartClipMp4File(out.c_str(), ranges, 100));
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << "nothing is left behind";
        return;
    }
    ASSERT_TRUE(prepared) << "refused: " << int(clip.RefusalReason());
    ASSERT_TRUE(clip.StartClipMp4File(out.c_str(), ranges, 100));
    ASSERT_TRUE(sink.WaitStop());
    clip.StopClipMp4File();
    ASSERT_EQ(sink.result(), CMp4FileClip::kClipOk);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{out}) << "only the export is left";

    EXPECT_EQ(clipx::DecodeErrors(out), "");
    const std::vector<Shown> src = ShownPictures(source), got = ShownPictures(out);
    ASSERT_FALSE(src.empty());
    std::vector<int> numbers;
    for (const Shown& s : got) numbers.push_back(s.number);
    EXPECT_EQ(Text(numbers), Text(Expected(src, coded, ranges)));
    EXPECT_EQ(SpsKinds(out), SpsKinds(source)) << "one profile in the track";
    EXPECT_EQ(Rotation(out), Rotation(source));

    const Span video = StreamSpan(out, "v:0"), audio = StreamSpan(out, "a:0");
    ASSERT_GT(audio.duration, 0);
    EXPECT_NEAR(audio.duration, video.duration, clipx::kAacFrameSec + 0.002) << "sound " << audio.duration << " s";

    // Each beep where its picture is: the source's beep at the picture it
    // falls on, the export's at the same distance from that picture.
    std::map<int, int64_t> srcAt, outAt;
    for (const Shown& s : src) srcAt[s.number] = s.ms;
    for (const Shown& s : got) outAt[s.number] = s.ms;
    auto shownAt = [](const std::vector<Shown>& pictures, double sec) {
        const Shown* at = nullptr;
        for (const Shown& s : pictures)
            if (s.ms <= std::llround(sec * 1000)) at = &s;
        return at;
    };
    const std::vector<double> srcBeeps = Beeps(source), outBeeps = Beeps(out);
    size_t matched = 0;
    for (double b : srcBeeps) {
        const Shown* picture = shownAt(src, b);
        if (!picture || !outAt.count(picture->number)) continue;
        const double want = (outAt[picture->number] + (b * 1000 - picture->ms)) / 1000.0;
        if (want < audio.start + 0.05 || want > audio.start + audio.duration - 0.05) continue;
        double nearest = 1e9;
        for (double ob : outBeeps) nearest = std::min(nearest, std::fabs(ob - want));
        EXPECT_LE(nearest, 0.040) << "the beep of picture " << picture->number;
        ++matched;
    }
    EXPECT_GE(matched, ranges.size()) << "beeps checked";
    for (double ob : outBeeps) {
        const Shown* picture = shownAt(got, ob);
        ASSERT_NE(picture, nullptr);
        const double want = (srcAt[picture->number] + (ob * 1000 - picture->ms)) / 1000.0;
        double nearest = 1e9;
        for (double b : srcBeeps) nearest = std::min(nearest, std::fabs(b - want));
        EXPECT_LE(nearest, 0.040) << "the export's beep at " << ob << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ClipForeign, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace foreign
}  // namespace
