/*
 * Makes the source clips of the export tests on demand, reads finished files back through ffprobe,
 * ffmpeg and a small box reader, and compares an export with its source. Fixtures stay in the
 * scratch directory under fixed names, so a later call returns the file already there. Packets,
 * FrameMd5 and LumaFrames turn a file into lists with one entry per packet or picture, and
 * ExpectExportOf lines these up through the index spans that Expected computes. Sink stands apart:
 * its callbacks record a job's reports under one mutex and wake the threads waiting for them.
 */
#include "tests/clipexport/ClipExportUtil.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "app/clip/H264FrameEncoder.h"
#include "app/record/Mp4FileMuxer.h"
#include "platform/aacenc/FaacEnc.h"
#include "platform/muxwell/Muxwell.h"
#include "tests/codec/CodecTestUtil.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Scratch.h"

namespace clipx {

std::string Dir() { return testsupport::ScratchRoot().string(); }

std::string Sh(const std::string& command, int* rc) { return codectest::Shell(command, rc); }

namespace {

// Empty fields in the middle are kept, so column numbers stay fixed, but an empty last field is
// lost: "a,,b" gives three entries and "a," gives one.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    return out;
}

}  // namespace

// An existing file is returned without running the command, so a changed command has no effect
// until the old file is removed. The quoted output path is appended, which is why a command must
// end where ffmpeg expects its output name.
std::string MadeBy(const std::string& name, const std::string& command) {
    const std::string path = Dir() + "/" + name;
    std::ifstream probe(path);
    if (probe.good()) return path;
    int rc = 0;
    // The command writes to a temporary name and mv runs only when it succeeds, so a failed or
    // interrupted run leaves nothing under the final name for the next call to pick up. The
    // temporary name also ends in .mp4 because ffmpeg picks the container from the extension.
    Sh(command + " '" + path + ".tmp.mp4' && mv '" + path + ".tmp.mp4' '" + path + "'", &rc);
    return rc == 0 ? path : "";
}

// Pictures and sound are recorded in step into a ".frag.mp4" file, which OptimizeMP4File then
// turns into the file at the final path. As with MadeBy, an existing file is reused as it is,
// whatever `paint` or the sizes say.
std::string RecorderWayFile(const std::string& name, int width, int height, int seconds, int sineDivisor,
                            const std::function<void(std::vector<uint8_t>& picture, int number)>& paint) {
    const std::string path = Dir() + "/" + name;
    std::ifstream probe(path);
    if (probe.good()) return path;
    const std::string raw = path + ".frag.mp4";
    const int fps = 15;
    CMp4FileMuxer muxer;
    if (!muxer.StartRecord(raw.c_str(), width, height, fps, 48000, 1, false, true, 0, false, false, false)) return "";
    CH264FrameEncoder video;
    if (!video.Init(nullptr, 0, nullptr, 0, width, height, fps, 45, 300)) return "";
    unsigned long inputSamples = 0, maxBytes = 0;
    faacEncHandle aac = faacEncOpen(48000, 1, &inputSamples, &maxBytes);
    if (!aac) return "";
    // One I420 picture takes 3/2 bytes per pixel, 28800 for 160x120, and that is also the room
    // given to each encoded picture.
    std::vector<uint8_t> unit(width * height * 3 / 2), adts(maxBytes);
    // Frames that came out of the encoder and samples that went in are counted apart, since an AAC
    // encoder may hold back its first input and return no bytes for it.
    int64_t audioFrames = 0, pcmPos = 0;
    auto writeAudio = [&](int bytes) {
        if (bytes <= 0) return;
        // The time is worked out from the frame count, not by adding rounded lengths, so rounding
        // does not pile up: frame 3 starts at 64 ms, where three steps of 21 ms would give 63.
        muxer.RecordAACData(uint32_t(audioFrames * 1024 * 1000 / 48000), adts.data(), bytes, 1024.5 * 1000 / 48000);
        ++audioFrames;
    };
    for (int i = 0; i < fps * seconds; ++i) {
        std::vector<uint8_t> picture = codectest::MovingPatternI420(width, height, i);
        if (paint) paint(picture, i);
        int size = 0;
        bool key = false;
        if (!video.Encode(picture.data(), unit.data(), int(unit.size()), &size, &key)) return "";
        H264FrameData frame;
        // Decode and present time are the same, which fits only a stream whose pictures are not
        // reordered. At 15 fps the pictures start at 0, 66, 133 and 200 ms.
        frame.dwDecodeTime = frame.dwPresentTime = uint32_t(i * 1000 / fps);
        frame.pData = unit.data();
        frame.iLen = size;
        frame.iWidth = width;
        frame.iHeight = height;
        frame.bKeyFrame = key;
        // Encode can succeed without giving a unit; there is nothing to record then.
        if (size > 0) muxer.RecordH264Data(frame);
        // Feeds sound until it reaches the end of picture i, comparing pcmPos / 48000 with (i + 1)
        // / fps in whole numbers. A picture lasts 3200 samples at 15 fps, so the first one takes
        // four blocks (4096 samples) and the second three more (7168, past 6400).
        while (pcmPos * fps < int64_t(i + 1) * 48000) {
            std::vector<int16_t> pcm = codectest::Sine(48000, {440}, pcmPos, 1024);
            for (int16_t& v : pcm) v = int16_t(v / sineDivisor);
            writeAudio(faacEncEncode(aac, reinterpret_cast<int32_t*>(pcm.data()), 1024, adts.data(),
                                     unsigned(adts.size())));
            pcmPos += 1024;
        }
    }
    // A null input asks the encoder for the frames it still holds. The first empty answer ends the
    // loop, and the guard bounds it if the answers never run dry.
    for (int guard = 0; guard < 8; ++guard) {
        const int bytes = faacEncEncode(aac, nullptr, 0, adts.data(), unsigned(adts.size()));
        if (bytes <= 0) break;
        writeAudio(bytes);
    }
    faacEncClose(aac);
    muxer.StopRecord();
    // The recording has to be stopped before its file is read again. On failure the raw file
    // stays, under a name that is not taken for the fixture.
    if (muxer.WriteFailed() || !OptimizeMP4File(raw.c_str(), path.c_str())) return "";
    unlink(raw.c_str());
    return path;
}

// The fixed GOP without scene cuts puts key frames at 0, 1.8, 3.6 s and so on up to 10.8 s. Test
// ranges are chosen against these times, so changing the rate or -g moves what they cover.
std::string MainFixture() {
    return MadeBy("main.mp4",
                  "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=12 "
                  "-f lavfi -i sine=f=440:r=48000:duration=12 "
                  "-vf \"drawtext=text='%{frame_num}':x=60:y=70:fontsize=28:fontcolor=white:box=1:boxcolor=black\" "
                  "-af volume=-6dB -ac 2 "
                  "-c:v libx264 -preset ultrafast -g 45 -keyint_min 45 -sc_threshold 0 -bf 0 -pix_fmt yuv420p "
                  "-c:a aac -b:a 96k -movflags +faststart");
}

// Each length has its own file name; sharing one would hand back a cached file of another length.
std::string RecorderFixture(int seconds) {
    return RecorderWayFile(seconds == 8 ? std::string("recorder.mp4") : "recorder_" + std::to_string(seconds) + "s.mp4",
                           160, 120, seconds, 4);
}

// With -ss after the input, packets are dropped up to that time. A stream copy would then normally
// wait for the key frame at 1.8 s; -copyinkf keeps the pictures ahead of it.
std::string NoKeyStartFixture() {
    const std::string main = MainFixture();
    if (main.empty()) return "";
    return MadeBy("nokey.mp4", "ffmpeg -v error -y -i '" + main +
                                   "' -ss 0.6 -c copy -copyinkf -avoid_negative_ts make_zero -f mp4");
}

// Flash and beep are set separately: 50 pictures at 25 fps and mod(t,2) both make 2 s, and 0.04 s
// is one picture. A new rate needs all of these changed together, or the two drift apart.
std::string FlashFixture() {
    return MadeBy("flash.mp4",
                  "ffmpeg -v error -y -f lavfi -i color=c=black:size=160x120:rate=25:duration=10 "
                  "-f lavfi -i \"aevalsrc='if(lt(mod(t,2),0.04),0.5*sin(2*PI*1000*t),0)':s=48000:d=10\" "
                  "-vf \"geq=lum='if(lt(mod(N,50),1),235,16)':cb=128:cr=128\" "
                  "-c:v libx264 -preset ultrafast -g 45 -keyint_min 45 -sc_threshold 0 -bf 0 -pix_fmt yuv420p "
                  "-c:a aac -b:a 64k");
}

// The first ffprobe run maps stream indices to kinds and time bases, the second lists the packets.
// Streams that are neither video nor audio are left out. Packets keep ffprobe's order, which is
// not sorted by pts.
std::vector<Packet> Packets(const std::string& path) {
    // Stream kinds and time bases.
    std::vector<int> kind;
    std::vector<double> base;
    std::istringstream streams(
        Sh("ffprobe -v error -show_entries stream=index,codec_type,time_base -of csv=p=0 '" + path + "'"));
    std::string line;
    while (std::getline(streams, line)) {
        auto f = Split(line, ',');
        if (f.size() < 3) continue;
        const int index = std::stoi(f[0]);
        // Indices not seen yet stay at -1, so their packets are skipped below.
        if (int(kind.size()) <= index) {
            kind.resize(index + 1, -1);
            base.resize(index + 1, 0);
        }
        kind[index] = f[1] == "video" ? 0 : f[1] == "audio" ? 1 : -1;
        auto tb = Split(f[2], '/');
        base[index] = tb.size() == 2 ? std::stod(tb[0]) / std::stod(tb[1]) : 0;
    }
    std::vector<Packet> out;
    std::istringstream in(Sh("ffprobe -v error -show_data_hash md5 -show_entries "
                             "packet=stream_index,pts,dts,flags,data_hash -of csv=p=0 '" + path + "'"));
    while (std::getline(in, line)) {
        auto f = Split(line, ',');
        if (f.size() < 5) continue;
        const int index = std::stoi(f[0]);
        if (index >= int(kind.size()) || kind[index] < 0) continue;
        Packet p;
        p.stream = kind[index];
        // A missing time is taken from the other one; when both are missing they become 0.
        p.pts = f[1] == "N/A" ? 0 : std::stoll(f[1]);
        p.dts = f[2] == "N/A" ? p.pts : std::stoll(f[2]);
        if (f[1] == "N/A") p.pts = p.dts;
        p.ptsSec = p.pts * base[index];
        p.dtsSec = p.dts * base[index];
        p.key = f[3].find('K') != std::string::npos;
        p.hash = f[4];
        out.push_back(p);
    }
    return out;
}

double Duration(const std::string& path) { return testsupport::ProbeDuration(path); }

std::vector<std::string> TopBoxes(const std::string& path) {
    std::vector<std::string> boxes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return boxes;
    for (int guard = 0; guard < 64; ++guard) {
        unsigned char h[16];
        if (fread(h, 1, 8, f) != 8) break;
        // The top byte is widened before the shift, as a value of 128 or more would not fit an int
        // when moved up by 24 bits.
        uint64_t size = (uint64_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
        boxes.emplace_back(reinterpret_cast<char*>(h + 4), 4);
        uint64_t header = 8;
        // A size of 1 means that the real size follows as 64 bits, making the header 16 bytes
        // long.
        if (size == 1) {
            if (fread(h + 8, 1, 8, f) != 8) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | h[i];
            header = 16;
        }
        // A size of 0 means the box runs to the end of the file, so none can follow. A size below
        // the header gives no way forward. The box's type is already listed in both cases.
        if (size == 0 || size < header) break;
        if (fseeko(f, off_t(size - header), SEEK_CUR) != 0) break;
    }
    fclose(f);
    return boxes;
}

std::vector<std::string> FrameMd5(const std::string& path) {
    std::vector<std::string> sums;
    // Passthrough keeps ffmpeg from repeating or dropping pictures to even out the rate, so the
    // sums can be counted against packets.
    std::istringstream in(
        Sh("ffmpeg -v error -i '" + path + "' -map 0:v:0 -fps_mode passthrough -f framemd5 - 2>/dev/null"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto f = Split(line, ',');
        // The sixth column of a framemd5 line is the hash, padded with spaces; lines starting with
        // '#' are headers.
        if (f.size() >= 6) {
            std::string h = f[5];
            while (!h.empty() && h[0] == ' ') h.erase(0, 1);
            sums.push_back(h);
        }
    }
    return sums;
}

// The raw output is cut into pictures by size alone, so width and height must be positive and
// match the video. An incomplete last picture is dropped.
std::vector<std::vector<uint8_t>> LumaFrames(const std::string& path, int width, int height) {
    // The process id keeps test processes apart, but calls within one process share the name and
    // must not overlap.
    const std::string raw = Dir() + "/luma-" + std::to_string(getpid()) + ".gray";
    Sh("ffmpeg -v error -y -i '" + path + "' -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt gray '" + raw +
       "'");
    std::vector<std::vector<uint8_t>> frames;
    std::ifstream in(raw, std::ios::binary);
    const size_t n = size_t(width) * height;
    for (;;) {
        std::vector<uint8_t> frame(n);
        if (!in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(n))) break;
        frames.push_back(std::move(frame));
    }
    unlink(raw.c_str());
    return frames;
}

// A negative `from` measures the whole file. Returns -999 when no level is found, for instance
// without an audio track.
double RmsDb(const std::string& path, double from, double to) {
    std::string trim;
    if (from >= 0) trim = "atrim=start=" + std::to_string(from) + ":end=" + std::to_string(to) + ",";
    // astats reports at info level on stderr, hence -v info and the redirect.
    const std::string out = Sh("ffmpeg -v info -i '" + path + "' -map 0:a:0 -af " + trim +
                               "astats=measure_perchannel=none -f null - 2>&1 | grep 'RMS level dB' | tail -1");
    const size_t colon = out.rfind(':');
    return colon == std::string::npos ? -999 : std::atof(out.c_str() + colon + 1);
}

// Samples are read in the machine's byte order, which matches s16le on little-endian hosts. The
// result is empty when nothing could be decoded.
std::vector<int16_t> MonoPcm(const std::string& path) {
    const std::string raw = Dir() + "/pcm-" + std::to_string(getpid()) + ".s16";
    Sh("ffmpeg -v error -y -i '" + path + "' -map 0:a:0 -ac 1 -ar 48000 -f s16le '" + raw + "'");
    std::ifstream in(raw, std::ios::binary);
    std::vector<int16_t> pcm;
    int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), 2)) pcm.push_back(s);
    unlink(raw.c_str());
    return pcm;
}

std::string DecodeErrors(const std::string& path) {
    return Sh("ffmpeg -v error -i '" + path + "' -f null - 2>&1");
}

void Sink::OnClipStart(int) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_starts;
    m_cond.notify_all();
}

// The result is stored under the same lock as the count, so whoever returns from WaitStop reads
// this job's result.
void Sink::OnClipStop(int result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_stops;
    m_result = result;
    m_cond.notify_all();
}

void Sink::OnClipProgress(int percent) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_progress.push_back(percent);
    m_cond.notify_all();
}

bool Sink::WaitStart(int seconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_starts > 0; });
}

// The counts are not reset, so a Sink serves one job: after a first stop this returns at once. A
// stop reported before the call is not missed, as the condition is checked before sleeping.
bool Sink::WaitStop(int seconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_stops > 0; });
}

// A stop also ends the wait with true, since no more progress would come. A caller that needs the
// job still running must check stops() afterwards.
bool Sink::WaitProgress(int percent, int seconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::seconds(seconds),
                           [&] { return m_stops > 0 || (!m_progress.empty() && m_progress.back() >= percent); });
}

int Sink::result() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
}
int Sink::starts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_starts;
}
int Sink::stops() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stops;
}
std::vector<int> Sink::progress() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_progress;
}

std::vector<Packet> OfStream(const std::vector<Packet>& all, int stream) {
    std::vector<Packet> out;
    for (const Packet& p : all)
        if (p.stream == stream) out.push_back(p);
    return out;
}

// Needs at least one picture, times in rising order and `keys` of the same length. For 25 fps, key
// frames every 45 pictures and the range 2500 to 4200 ms, the key frame before the start (1.8 s)
// is too far back: first is 62 (2.48 s), key is 90 (3.6 s) and last is 111 (4.44 s). From 5599 ms
// the key frame at 5.4 s is near enough, so first and key are both 135.
Span Expected(const std::vector<double>& pts, const std::vector<bool>& keys, int64_t startMs, int64_t endMs,
              double frame) {
    const double start = startMs / 1000.0, end = endMs / 1000.0;
    Span s;
    size_t k = 0;
    // The small tolerance here and below absorbs rounding in times that should be equal.
    for (size_t i = 0; i < pts.size(); ++i)
        if (keys[i] && pts[i] <= start + 1e-6) k = i;
    if (pts[k] + 0.2 >= start - 1e-6) {
        s.first = s.key = k;
    } else {
        s.first = k;
        while (s.first + 1 < pts.size() && pts[s.first] + frame <= start + 1e-6) ++s.first;
        // With no later key frame, key ends up at pts.size(), past the last picture: the whole
        // range counts as re-encoded.
        s.key = s.first;
        while (s.key < pts.size() && !keys[s.key]) ++s.key;
    }
    s.last = s.first;
    while (s.last + 1 < pts.size() && pts[s.last] <= end + 0.2 + 1e-6) ++s.last;
    return s;
}

namespace {

// What the checks need of a source, read once per file.
struct SourceFacts {
    std::vector<Packet> audio;
    // Index i must mean the same picture in pts, keys, md5 and luma. The first two come in packet
    // order and the others in presentation order, so sources must have no reordered pictures.
    std::vector<double> pts;
    std::vector<bool> keys;
    std::vector<std::string> md5;
    std::vector<std::vector<uint8_t>> luma;
};

// References into a std::map stay valid as entries are added, so the result can be kept. Facts are
// stored by path, and a file rewritten under the same path would still show its old ones. The map
// has no lock.
const SourceFacts& FactsOf(const std::string& source) {
    static std::map<std::string, SourceFacts> cache;
    auto found = cache.find(source);
    if (found != cache.end()) return found->second;
    SourceFacts facts;
    const auto all = Packets(source);
    for (const Packet& p : OfStream(all, 0)) {
        facts.pts.push_back(p.ptsSec);
        facts.keys.push_back(p.key);
    }
    facts.audio = OfStream(all, 1);
    facts.md5 = FrameMd5(source);
    facts.luma = LumaFrames(source, 160, 120);
    return cache.emplace(source, std::move(facts)).first->second;
}

}  // namespace

// A failed ASSERT leaves only this function; the calling test carries on.
void ExpectExportOf(const std::string& source, const std::string& out, const ClipTimeVec& ranges, double frameSec,
                    bool audioCopied) {
    const SourceFacts& src = FactsOf(source);
    ASSERT_EQ(src.md5.size(), src.pts.size());
    const auto all = Packets(out);
    const auto video = OfStream(all, 0);
    const auto audio = OfStream(all, 1);
    ASSERT_GE(video.size(), 2u);
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(testsupport::VideoFileFaults(out, static_cast<int>(std::lround(1.0 / frameSec))), "");
    const auto boxes = TopBoxes(out);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    EXPECT_LT(moov - boxes.begin(), mdat - boxes.begin()) << "index in front";

    for (const auto* track : {&video, &audio})
        for (size_t i = 1; i < track->size(); ++i)
            ASSERT_GT((*track)[i].dts, (*track)[i - 1].dts) << "packet " << i;
    // Pictures of the sources differ from one to the next, so equal hashes would mean a repeated
    // packet.
    EXPECT_NE(video[video.size() - 1].hash, video[video.size() - 2].hash) << "no packet sent again at the end";

    // Pictures: the count, the copied ones bit-exact, the re-encoded heads close.
    const auto outMd5 = FrameMd5(out);
    const auto outLuma = LumaFrames(out, 160, 120);
    ASSERT_EQ(outMd5.size(), video.size());
    // Index in the output of the current range's first picture.
    size_t at = 0;
    double expectedSec = 0;
    for (const auto& r : ranges) {
        const Span s = Expected(src.pts, src.keys, r.first, r.second, frameSec);
        const size_t count = s.last - s.first + 1;
        // The last picture counts in full: 62 to 111 at 25 fps gives 4.44 + 0.04 - 2.48 = 2 s.
        expectedSec += src.pts[s.last] + frameSec - src.pts[s.first];
        ASSERT_LE(at + count, outMd5.size()) << "range " << r.first;
        // Pictures ahead of the key frame were encoded anew and cannot match bit for bit, so they
        // are compared by PSNR. The second condition covers a range that ends before its key
        // frame.
        for (size_t i = s.first; i < s.key && i <= s.last; ++i) {
            const auto& a = outLuma[at + i - s.first];
            const auto& b = src.luma[i];
            EXPECT_GT(codectest::Psnr(a.data(), b.data(), std::min(a.size(), b.size())), 35.0) << "head picture " << i;
        }
        for (size_t i = s.key; i <= s.last; ++i)
            ASSERT_EQ(outMd5[at + i - s.first], src.md5[i]) << "range " << r.first << " picture " << i;
        at += count;
    }
    EXPECT_EQ(at, outMd5.size());
    // Audio comes in whole AAC frames: each range's audio may pass its
    // pictures by up to a frame, and the last picture lasts as long as it.
    EXPECT_NEAR(Duration(out), expectedSec, frameSec + ranges.size() * kAacFrameSec);

    if (audioCopied) {
        // Every AAC frame is a source frame, unchanged and in order.
        size_t from = 0;
        // The search only moves forward: source frames between ranges are passed over, while a
        // frame out of order finds no match in the rest and fails.
        for (const Packet& p : audio) {
            while (from < src.audio.size() && src.audio[from].hash != p.hash) ++from;
            ASSERT_LT(from, src.audio.size()) << "audio frame at " << p.ptsSec << " is not a source frame";
            ++from;
        }
    }
}

}  // namespace clipx
