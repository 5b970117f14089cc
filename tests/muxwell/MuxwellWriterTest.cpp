// The MP4 writer, checked by reading its files back with ffprobe and ffmpeg.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "TestMedia.h"
#include "platform/muxwell/Muxwell.h"
#include "platform/muxwell/MuxwellTest.h"
#include "platform/text/GbkCodec.h"

using namespace muxtest;

namespace {

class MuxwellWriter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_video = new std::vector<H264Frame>(EncodeH264(H264Options{160, 120, 15, 45, {0, 20, 37}, 0}));
        s_aac = new AacStream(EncodeAac(48000, 1, 3.0));
    }
    static void TearDownTestSuite() {
        delete s_video;
        delete s_aac;
    }
    void TearDown() override {
        MuxwellSetOffsetLimitForTest(0);
        MuxwellSetPlainLayoutForTest(false);
    }

    std::string Path(const std::string& name) { return TestDir() + "/" + name; }

    static std::vector<H264Frame>* s_video;
    static AacStream* s_aac;
};
std::vector<H264Frame>* MuxwellWriter::s_video = nullptr;
AacStream* MuxwellWriter::s_aac = nullptr;

const Fields* StreamOf(const std::vector<Fields>& streams, const std::string& kind) {
    for (const Fields& f : streams) {
        auto it = f.find("codec_type");
        if (it != f.end() && it->second == kind) return &f;
    }
    return nullptr;
}

double Num(const Fields& f, const std::string& key) {
    auto it = f.find(key);
    return it == f.end() ? -1 : std::atof(it->second.c_str());
}

struct Layout {
    const char* name;
    bool plain;
};
const Layout kLayouts[] = {{"fragmented", false}, {"plain", true}};

}  // namespace

// A recording as the recorder writes it, in either layout: the streams, their
// timing and key frames as ffprobe sees them, a clean decode, and exactly the
// pictures that were encoded.
TEST_F(MuxwellWriter, RecordingReadsBackAsH264AndAacLc) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    MuxwellSetPlainLayoutForTest(layout.plain);
    const std::string path = Path(std::string("recording_") + layout.name + ".mp4");
    ASSERT_TRUE(WriteInterleaved(path, *s_video, 15, s_aac));

    std::vector<Fields> streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    const Fields* v = StreamOf(streams, "video");
    const Fields* a = StreamOf(streams, "audio");
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->at("codec_name"), "h264");
    EXPECT_EQ(v->at("profile"), "High");
    EXPECT_EQ(v->at("width"), "160");
    EXPECT_EQ(v->at("height"), "120");
    EXPECT_EQ(v->at("nb_read_packets"), "45");
    EXPECT_NEAR(Num(*v, "duration"), 3.0, 0.05);
    EXPECT_EQ(a->at("codec_name"), "aac");
    EXPECT_EQ(a->at("profile"), "LC");
    EXPECT_EQ(a->at("sample_rate"), "48000");
    EXPECT_EQ(a->at("channels"), "1");
    EXPECT_EQ(a->at("nb_read_packets"), std::to_string(s_aac->frames.size()));
    EXPECT_NEAR(Num(*a, "duration"), s_aac->frames.size() * 1024 / 48000.0, 0.05);
    EXPECT_NEAR(ProbeFormatDuration(path), 3.0, 0.05);

    std::vector<bool> keys = ProbePacketKeys(path);
    ASSERT_EQ(keys.size(), 45u);
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i], i == 0 || i == 20 || i == 37) << "packet " << i;
    }
    // The decoder's key frames (display order equals decode order here).
    std::string decodedKeys;
    int frameNo = 0;
    std::istringstream frames(Shell("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame "
                                    "-of csv=p=0 '" + path + "'"));
    for (std::string line; std::getline(frames, line);) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        if (line[0] == '1') decodedKeys += std::to_string(frameNo) + " ";
        ++frameNo;
    }
    EXPECT_EQ(frameNo, 45);
    EXPECT_EQ(decodedKeys, "0 20 37 ");

    EXPECT_EQ(Shell("ffmpeg -v error -i '" + path + "' -f null -"), "");

    const std::string es = Path("recording.h264");
    WriteAnnexBFile(es, *s_video);
    std::vector<std::string> expected = DecodedVideoHashes(es);
    ASSERT_EQ(expected.size(), 45u);
    EXPECT_EQ(DecodedVideoHashes(path), expected);

    std::vector<TopBox> boxes = TopBoxes(path);
    std::vector<uint8_t> moov = ReadTopBox(path, "moov");
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().offset + boxes.back().size, FileSize(path));
    if (layout.plain) {
        // ftyp, the media data, the index at the end.
        ASSERT_EQ(boxes.size(), 4u);
        EXPECT_EQ(boxes[0].type, "ftyp");
        EXPECT_EQ(boxes[1].type, "free");
        EXPECT_EQ(boxes[2].type, "mdat");
        EXPECT_EQ(boxes[3].type, "moov");
        EXPECT_TRUE(Contains(moov, "stco"));
        EXPECT_FALSE(Contains(moov, "co64"));
        EXPECT_FALSE(Contains(moov, "ctts"));
    } else {
        // ftyp, the descriptions, room, then one fragment per second.
        ASSERT_EQ(boxes.size(), 9u);
        EXPECT_EQ(boxes[0].type, "ftyp");
        EXPECT_EQ(boxes[1].type, "moov");
        EXPECT_EQ(boxes[2].type, "free");
        for (size_t i = 3; i < boxes.size(); ++i) EXPECT_EQ(boxes[i].type, i % 2 ? "moof" : "mdat") << i;
        EXPECT_TRUE(Contains(moov, "mvex"));
        EXPECT_TRUE(Contains(moov, "avcC"));
        EXPECT_TRUE(Contains(moov, "esds"));
    }
  }
}

// The recorder adds each track when its first sample arrives, so one track
// may already hold a second of samples when the other is added.
TEST_F(MuxwellWriter, TrackAddedAfterSamplesOfTheOther) {
    struct Case {
        const char* name;
        bool audioFirst;
    };
    for (const Case& c : {Case{"audio_first.mp4", true}, Case{"video_first.mp4", false}}) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        RecorderWriter w(path);
        ASSERT_TRUE(w.ok());
        size_t a = 0;
        size_t v = 0;
        if (c.audioFirst) {
            for (; a < 47; ++a) ASSERT_TRUE(w.WriteAudio(*s_aac, a));
        } else {
            for (; v < 15; ++v) ASSERT_TRUE(w.WriteVideo((*s_video)[v], 15));
        }
        EXPECT_EQ(c.audioFirst ? w.videoTrack() : w.audioTrack(), MP4_INVALID_TRACK_ID);
        while (a < s_aac->frames.size() || v < s_video->size()) {
            if (v < s_video->size()) {
                ASSERT_TRUE(w.WriteVideo((*s_video)[v++], 15));
            }
            for (int i = 0; i < 3 && a < s_aac->frames.size(); ++i) ASSERT_TRUE(w.WriteAudio(*s_aac, a++));
        }
        ASSERT_TRUE(w.Close());

        std::vector<Fields> streams = ProbeStreams(path);
        const Fields* vs = StreamOf(streams, "video");
        const Fields* as = StreamOf(streams, "audio");
        ASSERT_TRUE(vs && as);
        EXPECT_EQ(vs->at("nb_read_packets"), "45");
        EXPECT_EQ(as->at("nb_read_packets"), std::to_string(s_aac->frames.size()));
        EXPECT_EQ(Shell("ffmpeg -v error -i '" + path + "' -f null -"), "");
    }
}

// A track whose first sample comes after the first fragments (here sound for
// 3 s, past the 2 s the writer waits) is written into the first moov in place:
// a copy taken while recording already shows both tracks, and the closed file
// holds every sample of both.
TEST_F(MuxwellWriter, TrackAfterTheFirstFragmentsJoinsTheFileInPlace) {
    const std::string path = Path("late_track.mp4");
    const std::string snapshot = Path("late_track_snapshot.mp4");
    const size_t audioAlone = 141;  // 3 s
    RecorderWriter w(path);
    ASSERT_TRUE(w.ok());
    for (size_t a = 0; a < audioAlone; ++a) ASSERT_TRUE(w.WriteAudio(*s_aac, a % s_aac->frames.size()));
    ASSERT_GE(TopBoxes(path).size(), 5u);  // ftyp, moov, free, fragments
    EXPECT_FALSE(Contains(ReadTopBox(path, "moov"), "avcC"));
    const uint64_t moovAt = TopBoxes(path)[1].offset;
    for (size_t v = 0; v < s_video->size(); ++v) {
        ASSERT_TRUE(w.WriteVideo((*s_video)[v], 15));
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(w.WriteAudio(*s_aac, (audioAlone + 3 * v + i) % s_aac->frames.size()));
    }
    ASSERT_EQ(Shell("cp '" + path + "' '" + snapshot + "'"), "");
    ASSERT_TRUE(w.Close());

    std::vector<TopBox> boxes = TopBoxes(path);
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].type, "moov");
    EXPECT_EQ(boxes[1].offset, moovAt);
    EXPECT_EQ(boxes[2].type, "free");
    EXPECT_TRUE(Contains(ReadTopBox(path, "moov"), "avcC"));
    const std::string es = Path("late_track.h264");
    WriteAnnexBFile(es, *s_video);
    const std::vector<std::string> expected = DecodedVideoHashes(es);
    for (const std::string& file : {snapshot, path}) {
        SCOPED_TRACE(file);
        std::vector<Fields> streams = ProbeStreams(file);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(Shell("ffmpeg -v error -i '" + file + "' -f null -"), "");
        // The copy holds the pictures of the fragments written by then.
        std::vector<std::string> hashes = DecodedVideoHashes(file);
        ASSERT_GE(hashes.size(), file == path ? expected.size() : 15u);
        EXPECT_EQ(hashes, std::vector<std::string>(expected.begin(), expected.begin() + long(hashes.size())));
    }
    const std::vector<Fields> streams = ProbeStreams(path);
    const Fields* as = StreamOf(streams, "audio");
    ASSERT_TRUE(as);
    EXPECT_EQ(as->at("nb_read_packets"), std::to_string(audioAlone + 3 * s_video->size()));
    const std::string optimised = path + ".mp4";
    ASSERT_EQ(OptimizeMP4File(path.c_str(), optimised.c_str()), 1);
    EXPECT_EQ(FrameMd5(optimised), FrameMd5(path));
}

// Late tracks that no longer fit into the room behind the first moov are
// refused on their first sample; the tracks already in the file go on.
TEST_F(MuxwellWriter, LateTracksBeyondTheRoomAreRefused) {
    const std::string path = Path("late_refused.mp4");
    RecorderWriter w(path);
    ASSERT_TRUE(w.ok());
    for (size_t a = 0; a < 141; ++a) ASSERT_TRUE(w.WriteAudio(*s_aac, a));
    const std::vector<uint8_t>& frame = s_aac->frames[0];
    int accepted = 0;
    int refused = 0;
    for (int i = 0; i < 30; ++i) {
        MP4TrackId t = MP4AddAudioTrack(w.handle(), 48000, MP4_INVALID_DURATION, MP4_MPEG4_AUDIO_TYPE);
        ASSERT_NE(t, MP4_INVALID_TRACK_ID);
        ASSERT_TRUE(MP4SetTrackESConfiguration(w.handle(), t, s_aac->asc.data(), 2));
        bool ok = MP4WriteSample(w.handle(), t, frame.data(), static_cast<uint32_t>(frame.size()), 1024, 0, true);
        if (ok) {
            EXPECT_EQ(refused, 0) << "a track fitted after one was refused";
            ++accepted;
        } else {
            ++refused;
            EXPECT_FALSE(MP4WriteSample(w.handle(), t, frame.data(), static_cast<uint32_t>(frame.size()), 1024, 0,
                                        true));
        }
    }
    EXPECT_GT(accepted, 2);
    EXPECT_GT(refused, 0);
    ASSERT_TRUE(w.WriteAudio(*s_aac, 0));
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(ProbeStreams(path).size(), size_t(1 + accepted));
    EXPECT_EQ(Shell("ffmpeg -v error -i '" + path + "' -f null -"), "");
}

// Pictures in decode order with rendering offsets (B-frames): the fragments'
// runs and, once optimised, ctts carry the offsets, and the pictures come out
// in presentation order, as encoded.
TEST_F(MuxwellWriter, RenderingOffsetsKeepPresentationOrder) {
    std::vector<H264Frame> video = EncodeH264(H264Options{160, 120, 15, 30, {0, 16}, 2});
    const std::string path = Path("bframes.mp4");
    ASSERT_TRUE(WriteInterleaved(path, video, 15, nullptr, true));
    const std::string optimised = path + ".mp4";
    ASSERT_EQ(OptimizeMP4File(path.c_str(), optimised.c_str()), 1);
    EXPECT_TRUE(Contains(ReadTopBox(optimised, "moov"), "ctts"));

    const std::string es = Path("bframes.h264");
    WriteAnnexBFile(es, video);
    std::vector<std::string> expected = DecodedVideoHashes(es);
    ASSERT_EQ(expected.size(), 30u);
    // Presentation times: (pts - dts) of each frame over its decode time.
    std::string want;
    for (size_t i = 0; i < video.size(); ++i) {
        int64_t offset = video[i].pts > video[i].dts ? video[i].pts - video[i].dts : 0;
        want += std::to_string((int64_t(i) + offset) * 6000) + " ";
    }
    for (const std::string& file : {path, optimised}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Shell("ffmpeg -v error -i '" + file + "' -f null -"), "");
        EXPECT_EQ(DecodedVideoHashes(file), expected);
        std::string pts = Shell("ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 '" +
                              file + "' | tr '\\n' ' '");
        EXPECT_EQ(pts, want);
    }
}

// Plain layout: past the 32-bit limit chunk offsets go to co64 and mdat gets a
// 64-bit size; the test lowers the limit so that a small file takes that road.
TEST_F(MuxwellWriter, OffsetsPastTheLimitUse64BitTables) {
    MuxwellSetPlainLayoutForTest(true);
    const std::string small = Path("offsets32.mp4");
    ASSERT_TRUE(WriteInterleaved(small, *s_video, 15, s_aac));
    MuxwellSetOffsetLimitForTest(4096);
    const std::string wide = Path("offsets64.mp4");
    ASSERT_TRUE(WriteInterleaved(wide, *s_video, 15, s_aac));
    MuxwellSetOffsetLimitForTest(0);

    std::vector<uint8_t> moov = ReadTopBox(wide, "moov");
    EXPECT_TRUE(Contains(moov, "co64"));
    EXPECT_FALSE(Contains(moov, "stco"));
    std::vector<TopBox> boxes = TopBoxes(wide);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].type, "mdat");
    EXPECT_EQ(boxes[1].headerSize, 16u);
    EXPECT_EQ(Shell("ffmpeg -v error -i '" + wide + "' -f null -"), "");
    EXPECT_EQ(FrameMd5(wide), FrameMd5(small));

    // MP4_CREATE_64BIT_DATA asks for co64 from the start.
    const std::string forced = Path("forced64.mp4");
    {
        RecorderWriter w(forced, MP4_CREATE_64BIT_DATA);
        for (const H264Frame& f : *s_video) ASSERT_TRUE(w.WriteVideo(f, 15));
        ASSERT_TRUE(w.Close());
    }
    EXPECT_TRUE(Contains(ReadTopBox(forced, "moov"), "co64"));
    EXPECT_EQ(DecodedVideoHashes(forced).size(), 45u);
}

// Real offsets beyond 4 GiB: a sparse hole in the media data pushes the later
// chunks past it. The plain layout needs 64-bit tables for them; fragments
// only carry offsets relative to themselves.
TEST_F(MuxwellWriter, DataBeyondFourGiBReadsBack) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    MuxwellSetPlainLayoutForTest(layout.plain);
    const std::string path = Path(std::string("past4g_") + layout.name + ".mp4");
    {
        RecorderWriter w(path);
        ASSERT_TRUE(w.ok());
        for (size_t v = 0; v < 15; ++v) ASSERT_TRUE(w.WriteVideo((*s_video)[v], 15));
        ASSERT_TRUE(MuxwellSkipForTest(w.handle(), (9ull << 29)));  // 4.5 GiB
        for (size_t v = 15; v < s_video->size(); ++v) ASSERT_TRUE(w.WriteVideo((*s_video)[v], 15));
        ASSERT_TRUE(w.Close());
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    if (uint64_t(st.st_blocks) * 512 > (1ull << 30)) {
        unlink(path.c_str());
        GTEST_SKIP() << "the file system here keeps no sparse files";
    }
    EXPECT_GT(uint64_t(st.st_size), 9ull << 29);
    std::vector<TopBox> boxes = TopBoxes(path);
    if (layout.plain) {
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_EQ(boxes[1].type, "mdat");
        EXPECT_EQ(boxes[1].headerSize, 16u);
        EXPECT_TRUE(Contains(ReadTopBox(path, "moov"), "co64"));
    } else {
        ASSERT_GE(boxes.size(), 6u);
        EXPECT_EQ(boxes.back().type, "mdat");
        EXPECT_GT(boxes.back().offset, 9ull << 29);
    }
    EXPECT_EQ(Shell("ffmpeg -v error -i '" + path + "' -f null -"), "");
    const std::string es = Path("past4g.h264");
    WriteAnnexBFile(es, *s_video);
    EXPECT_EQ(DecodedVideoHashes(path), DecodedVideoHashes(es));
    unlink(path.c_str());
  }
}

// A taken name is never opened: a file stays as it is, a link is not
// followed to its target (nor a dangling one to a new file there).
TEST_F(MuxwellWriter, CreatesOnlyANewFile) {
    const std::string target = Path("teacher.txt");
    const std::string absent = Path("absent.txt");
    unlink(absent.c_str());
    testsupport::WriteFile(target, "lesson plan");
    const struct {
        const char* name;
        const char* linkTo;
    } taken[] = {{"taken.mp4", nullptr}, {"link.mp4", "teacher.txt"}, {"dangling.mp4", "absent.txt"}};
    for (const auto& t : taken) {
        const std::string path = Path(t.name);
        unlink(path.c_str());
        if (t.linkTo)
            ASSERT_EQ(symlink(Path(t.linkTo).c_str(), path.c_str()), 0);
        else
            testsupport::WriteFile(path, "kept");
        errno = 0;
        EXPECT_EQ(MP4Create(path.c_str(), 0), MP4_INVALID_FILE_HANDLE) << t.name;
        EXPECT_EQ(errno, EEXIST) << t.name;
    }
    EXPECT_EQ(testsupport::ReadFile(Path("taken.mp4")), "kept");
    EXPECT_EQ(testsupport::ReadFile(target), "lesson plan");
    struct stat st;
    EXPECT_NE(lstat(absent.c_str(), &st), 0);
}

// Calls that cannot succeed say so and write nothing.
TEST_F(MuxwellWriter, RefusesBadCalls) {
    EXPECT_EQ(MP4Create((TestDir() + "/no/such/folder/x.mp4").c_str(), 0), MP4_INVALID_FILE_HANDLE);
    EXPECT_EQ(MP4Create("/dev/null", 0), MP4_INVALID_FILE_HANDLE);
    EXPECT_EQ(MP4Create("", 0), MP4_INVALID_FILE_HANDLE);
    EXPECT_EQ(MP4Create(nullptr, 0), MP4_INVALID_FILE_HANDLE);
    // Not GBK: a lead byte without its trail byte.
    const std::string badName = TestDir() + "/bad\x81.mp4";
    EXPECT_EQ(MP4Create(badName.c_str(), 0), MP4_INVALID_FILE_HANDLE);

    EXPECT_FALSE(MP4SetTimeScale(MP4_INVALID_FILE_HANDLE, 90000));
    EXPECT_EQ(MP4AddAudioTrack(MP4_INVALID_FILE_HANDLE, 48000, MP4_INVALID_DURATION, 0x40), MP4_INVALID_TRACK_ID);
    uint8_t byte = 0;
    EXPECT_FALSE(MP4WriteSample(MP4_INVALID_FILE_HANDLE, 1, &byte, 1, 1, 0, true));
    EXPECT_FALSE(MP4Close(MP4_INVALID_FILE_HANDLE, 0));

    unlink(Path("bad_calls.mp4").c_str());
    MP4FileHandle h = MP4Create(Path("bad_calls.mp4").c_str(), 0);
    ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
    EXPECT_FALSE(MP4SetTimeScale(h, 0));
    EXPECT_EQ(MP4AddH264VideoTrack(h, 0, 3000, 16, 16, 100, 0, 30, 3), MP4_INVALID_TRACK_ID);
    MP4TrackId audio = MP4AddAudioTrack(h, 48000, MP4_INVALID_DURATION, MP4_MPEG4_AUDIO_TYPE);
    MP4TrackId video = MP4AddH264VideoTrack(h, 90000, 6000, 16, 16, 100, 0, 30, 3);
    EXPECT_EQ(audio, 1u);
    EXPECT_EQ(video, 2u);
    EXPECT_FALSE(MP4SetTrackESConfiguration(h, video, s_aac->asc.data(), 2));
    EXPECT_FALSE(MP4SetTrackESConfiguration(h, 7, s_aac->asc.data(), 2));
    EXPECT_FALSE(MP4WriteSample(h, 7, &byte, 1, 1024, 0, true));
    // No duration given and none fixed for the track.
    EXPECT_FALSE(MP4WriteSample(h, audio, &byte, 1, MP4_INVALID_DURATION, 0, true));
    EXPECT_TRUE(MP4WriteSample(h, video, &byte, 1, MP4_INVALID_DURATION, 0, true));
    EXPECT_FALSE(MP4WriteSample(h, video, &byte, 1, 1ull << 32, 0, true));
    EXPECT_FALSE(MP4WriteSample(h, video, &byte, 1, 6000, 1ull << 31, true));
    EXPECT_FALSE(MP4WriteSample(h, video, nullptr, 4, 6000, 0, true));
    EXPECT_TRUE(MP4Close(h, 0));
}

// A name in the 8-bit code page reaches the file system as UTF-8.
TEST_F(MuxwellWriter, GbkFileNameBecomesUtf8) {
    const std::string utf8 = Path("录制课程.mp4");
    const std::string gbk = plat::Utf8ToGbk(utf8);
    ASSERT_NE(gbk, utf8);
    unlink(utf8.c_str());
    RecorderWriter w(gbk);
    ASSERT_TRUE(w.ok());
    for (const H264Frame& f : *s_video) ASSERT_TRUE(w.WriteVideo(f, 15));
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(DecodedVideoHashes(utf8).size(), 45u);
}

// A write that fails marks the file: later samples are refused, MP4Close
// reports the failure, and whatever index is written describes only data that
// is in the file. The failure comes from a file size limit in a child process.
TEST_F(MuxwellWriter, WriteFailureIsReported) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    MuxwellSetPlainLayoutForTest(layout.plain);
    const std::string path = Path(std::string("write_fail_") + layout.name + ".mp4");
    // Room for the first second of pictures and half of the second.
    auto sampleBytes = [](const H264Frame& f) {
        size_t n = 6;  // the access unit delimiter with its length
        for (const auto& u : SplitAnnexB(f.annexB)) n += 4 + u.size();
        return n;
    };
    rlim_t limit = 64;
    for (size_t i = 0; i < 15; ++i) limit += sampleBytes((*s_video)[i]);
    for (size_t i = 15; i < 30; ++i) limit += sampleBytes((*s_video)[i]) / 2;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        RecorderWriter w(path);
        if (!w.ok()) _exit(10);
        bool failed = false;
        for (size_t i = 0; i < s_video->size(); ++i) {
            bool ok = w.WriteVideo((*s_video)[i], 15);
            if (failed && ok) _exit(11);  // accepted after a failure
            failed = failed || !ok;
        }
        if (!failed) _exit(12);
        _exit(w.Close() ? 13 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    EXPECT_LE(FileSize(path), limit);
    std::vector<uint8_t> moov = ReadTopBox(path, "moov");
    // The fragmented layout has its descriptions on disk before any sample.
    EXPECT_TRUE(layout.plain || !moov.empty());
    if (!moov.empty()) {
        // The index fitted: it must describe a sound file.
        EXPECT_EQ(Shell("ffmpeg -v error -i '" + path + "' -f null -"), "");
        EXPECT_LT(DecodedVideoHashes(path).size(), 45u);
    }
  }
}
