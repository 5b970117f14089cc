// OptimizeMP4File: moov-first copies that decode to the same frames.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestMedia.h"
#include "platform/muxwell/Muxwell.h"
#include "platform/muxwell/MuxwellTest.h"
#include "platform/text/GbkCodec.h"

using namespace muxtest;

namespace {

uint32_t ReadBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

class Optimize : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<H264Frame> video = EncodeH264(H264Options{160, 120, 15, 45, {0, 20, 37}, 0});
        AacStream aac = EncodeAac(48000, 1, 3.0);
        s_recording = new std::string(TestDir() + "/opt_source.mp4");
        ASSERT_TRUE(WriteInterleaved(*s_recording, video, 15, &aac));
        s_plain = new std::string(TestDir() + "/opt_plain.mp4");
        MuxwellSetPlainLayoutForTest(true);
        ASSERT_TRUE(WriteInterleaved(*s_plain, video, 15, &aac));
        MuxwellSetPlainLayoutForTest(false);
    }
    static void TearDownTestSuite() {
        delete s_recording;
        delete s_plain;
    }
    void TearDown() override { MuxwellSetOffsetLimitForTest(0); }

    std::string Path(const std::string& name) { return TestDir() + "/" + name; }

    static void ExpectMoovFirst(const std::string& path) {
        std::vector<TopBox> boxes = TopBoxes(path);
        ASSERT_GE(boxes.size(), 3u);
        EXPECT_EQ(boxes[0].type, "ftyp");
        EXPECT_EQ(boxes[1].type, "moov");
        EXPECT_EQ(boxes[2].type, "mdat");
        EXPECT_EQ(boxes.back().offset + boxes.back().size, FileSize(path));
    }

    // Files in the scratch folder whose name starts with prefix.
    static std::vector<std::string> FilesStartingWith(const std::string& prefix) {
        std::vector<std::string> names;
        DIR* d = opendir(TestDir().c_str());
        while (dirent* e = d ? readdir(d) : nullptr) {
            if (std::string(e->d_name).rfind(prefix, 0) == 0) names.push_back(e->d_name);
        }
        if (d) closedir(d);
        return names;
    }

    static std::string* s_recording;  // fragmented, as recordings are written
    static std::string* s_plain;      // the same media in the plain layout
};
std::string* Optimize::s_recording = nullptr;
std::string* Optimize::s_plain = nullptr;

// Ends of the fragments (moof + mdat) of a fragmented file.
std::vector<uint64_t> FragmentEnds(const std::string& path) {
    std::vector<uint64_t> ends;
    std::vector<TopBox> boxes = TopBoxes(path);
    for (size_t i = 0; i + 1 < boxes.size(); ++i) {
        if (boxes[i].type == "moof" && boxes[i + 1].type == "mdat") {
            ends.push_back(boxes[i + 1].offset + boxes[i + 1].size);
        }
    }
    return ends;
}

std::string CutCopy(const std::string& src, const std::string& dst, uint64_t bytes) {
    return Shell("head -c " + std::to_string(bytes) + " '" + src + "' > '" + dst + "'");
}

}  // namespace

// From either layout: one moov in front of one mdat, the same frames with the
// same times as the source, and the same copy from both.
TEST_F(Optimize, RecordingCopyHasMoovFirstAndSameFrames) {
    std::string framesOfPlain;
    for (const std::string* src : {s_plain, s_recording}) {
        SCOPED_TRACE(*src);
        const std::string dst = *src + ".mp4";
        const std::string before = FileMd5(*src);
        ASSERT_EQ(OptimizeMP4File(src->c_str(), dst.c_str()), 1);

        EXPECT_EQ(FileMd5(*src), before);
        ExpectMoovFirst(dst);
        EXPECT_EQ(TopBoxes(dst).size(), 3u);
        std::vector<uint8_t> moov = ReadTopBox(dst, "moov");
        EXPECT_FALSE(Contains(moov, "mvex"));
        EXPECT_TRUE(Contains(moov, "stss"));
        EXPECT_EQ(Shell("ffmpeg -v error -i '" + dst + "' -f null -"), "");
        std::string frames = FrameMd5(*src);
        ASSERT_NE(frames, "");
        EXPECT_EQ(FrameMd5(dst), frames);
        EXPECT_NEAR(ProbeFormatDuration(dst), ProbeFormatDuration(*src), 0.001);
        EXPECT_TRUE(FilesStartingWith(src->substr(src->rfind('/') + 1) + ".mp4.").empty());
        if (framesOfPlain.empty()) {
            framesOfPlain = frames;
        } else {
            EXPECT_EQ(frames, framesOfPlain);
        }

        // An existing copy from an earlier attempt is replaced.
        ASSERT_EQ(OptimizeMP4File(src->c_str(), dst.c_str()), 1);
        EXPECT_EQ(FrameMd5(dst), frames);
    }
}

// A fragmented recording cut short anywhere after its first moov (a crash, a
// power cut) is copied up to its last whole fragment; one cut inside that moov
// holds no recording.
TEST_F(Optimize, FragmentedFileCutShortEndsAtItsLastWholeFragment) {
    const std::vector<uint64_t> ends = FragmentEnds(*s_recording);
    ASSERT_EQ(ends.size(), 3u);
    std::vector<TopBox> boxes = TopBoxes(*s_recording);
    const uint64_t firstFragment = boxes[3].offset;
    struct Case {
        const char* name;
        uint64_t cut;
        int wholeFragments;
    };
    const Case cases[] = {
        {"at a fragment's end", ends[1], 2},
        {"in a moof", ends[1] + 20, 2},
        {"in a mdat header", boxes[8].offset + 4, 2},
        {"in the media data", (ends[1] + ends[2]) / 2, 2},
        {"in the first fragment", firstFragment + 100, 0},
        {"before the first fragment", firstFragment, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cut = Path("frag_cut.mp4");
        const std::string dst = cut + ".mp4";
        ASSERT_EQ(CutCopy(*s_recording, cut, c.cut), "");
        ASSERT_EQ(OptimizeMP4File(cut.c_str(), dst.c_str()), 1);
        ExpectMoovFirst(dst);
        if (c.wholeFragments == 0) {
            // Both tracks, without samples.
            std::vector<Fields> streams = ProbeStreams(dst);
            ASSERT_EQ(streams.size(), 2u);
            for (const Fields& s : streams) EXPECT_EQ(std::atoi(s.at("nb_read_packets").c_str()), 0);
            continue;
        }
        EXPECT_EQ(Shell("ffmpeg -v error -i '" + dst + "' -f null -"), "");
        const std::string whole = Path("frag_whole.mp4");
        ASSERT_EQ(CutCopy(*s_recording, whole, ends[c.wholeFragments - 1]), "");
        EXPECT_EQ(FrameMd5(dst), FrameMd5(whole));
        EXPECT_EQ(DecodedVideoHashes(dst).size(), 30u);
    }
    const std::string inMoov = Path("frag_in_moov.mp4");
    ASSERT_EQ(CutCopy(*s_recording, inMoov, boxes[1].offset + 50), "");
    EXPECT_EQ(OptimizeMP4File(inMoov.c_str(), (inMoov + ".mp4").c_str()), 0);
    EXPECT_EQ(FileSize(inMoov + ".mp4"), 0u);
}

// Copies of fragmented files made by ffmpeg, with and without fragment
// offsets relative to their moof.
TEST_F(Optimize, FragmentedFilesOfAnotherWriter) {
    for (const char* flags : {"frag_keyframe+empty_moov", "frag_keyframe+empty_moov+default_base_moof"}) {
        SCOPED_TRACE(flags);
        const std::string src = Path("ffmpeg_fragmented.mp4");
        int rc = 0;
        std::string out = Shell("ffmpeg -v error -y -f lavfi -i testsrc=d=3:s=160x120:r=15 -f lavfi "
                              "-i sine=r=48000:d=3 -c:v libx264 -g 15 -bf 2 -preset veryfast -c:a aac -ac 1 "
                              "-movflags " + std::string(flags) + " '" + src + "'", &rc);
        ASSERT_EQ(rc, 0) << out;
        ASSERT_EQ(TopBoxes(src)[2].type, "moof");
        const std::string dst = src + ".mp4";
        ASSERT_EQ(OptimizeMP4File(src.c_str(), dst.c_str()), 1);
        ExpectMoovFirst(dst);
        EXPECT_EQ(Shell("ffmpeg -v error -i '" + dst + "' -f null -"), "");
        EXPECT_EQ(DecodedVideoHashes(dst), DecodedVideoHashes(src));
        EXPECT_EQ(DecodedVideoHashes(dst).size(), 45u);
    }
}

// A fragmented source whose copy passes the 32-bit limit: co64 tables and a
// 64-bit mdat size.
TEST_F(Optimize, FragmentedCopyPastTheLimitUsesWideTables) {
    MuxwellSetOffsetLimitForTest(4096);
    const std::string dst = Path("frag_wide.mp4");
    ASSERT_EQ(OptimizeMP4File(s_recording->c_str(), dst.c_str()), 1);
    MuxwellSetOffsetLimitForTest(0);
    ExpectMoovFirst(dst);
    std::vector<TopBox> boxes = TopBoxes(dst);
    EXPECT_EQ(boxes[2].headerSize, 16u);
    std::vector<uint8_t> moov = ReadTopBox(dst, "moov");
    EXPECT_TRUE(Contains(moov, "co64"));
    EXPECT_FALSE(Contains(moov, "stco"));
    EXPECT_EQ(FrameMd5(dst), FrameMd5(*s_recording));
}

// A file that ffmpeg wrote (edit lists, its own boxes, moov at the end).
TEST_F(Optimize, FileOfAnotherWriter) {
    const std::string src = Path("ffmpeg_made.mp4");
    int rc = 0;
    std::string out = Shell("ffmpeg -v error -y -f lavfi -i testsrc=d=2:s=160x120:r=15 -f lavfi "
                          "-i sine=r=48000:d=2 -c:v libx264 -preset veryfast -c:a aac -ac 1 '" + src + "'", &rc);
    ASSERT_EQ(rc, 0) << out;
    ASSERT_EQ(TopBoxes(src).back().type, "moov");
    const std::string dst = src + ".mp4";
    ASSERT_EQ(OptimizeMP4File(src.c_str(), dst.c_str()), 1);
    ExpectMoovFirst(dst);
    EXPECT_EQ(FrameMd5(dst), FrameMd5(src));
}

// Offsets that fit 32 bits in the source but not once moov moves in front of
// them: the copy's table becomes co64.
TEST_F(Optimize, MovedOffsetsPastTheLimitWidenTheTable) {
    std::vector<uint8_t> moov = ReadTopBox(*s_plain, "moov");
    ASSERT_TRUE(Contains(moov, "stco"));
    // The largest chunk offset of the source's 32-bit tables.
    uint64_t lastOffset = 0;
    for (size_t at = 0; at + 16 <= moov.size(); ++at) {
        if (std::memcmp(&moov[at + 4], "stco", 4) != 0) continue;
        uint32_t count = ReadBe32(&moov[at + 12]);
        for (uint32_t i = 0; i < count; ++i) {
            lastOffset = std::max<uint64_t>(lastOffset, ReadBe32(&moov[at + 16 + 4 * i]));
        }
    }
    ASSERT_GT(lastOffset, 0u);
    // Every source offset fits, the moved ones (moov is far more than 8
    // bytes, the free box dropped) do not all fit.
    MuxwellSetOffsetLimitForTest(lastOffset + 1);
    const std::string dst = Path("widened.mp4");
    ASSERT_EQ(OptimizeMP4File(s_plain->c_str(), dst.c_str()), 1);
    MuxwellSetOffsetLimitForTest(0);
    ExpectMoovFirst(dst);
    std::vector<uint8_t> copyMoov = ReadTopBox(dst, "moov");
    EXPECT_TRUE(Contains(copyMoov, "co64"));
    EXPECT_EQ(Shell("ffmpeg -v error -i '" + dst + "' -f null -"), "");
    EXPECT_EQ(FrameMd5(dst), FrameMd5(*s_plain));
}

// The same copy however it is made: inside the kernel (same file system),
// through the buffer (from another file system), and without the wait for the
// disk; also from a source whose fragments were never flushed one by one.
TEST_F(Optimize, EveryWayOfCopyingGivesTheSameFile) {
    const std::string expected = Path("ways_expected.mp4");
    ASSERT_EQ(OptimizeMP4File(s_recording->c_str(), expected.c_str()), 1);
    const std::string md5 = FileMd5(expected);

    const std::string unsynced = Path("ways_unsynced.mp4");
    ASSERT_EQ(OptimizeMP4File(s_recording->c_str(), unsynced.c_str(), MP4_OPTIMIZE_NO_SYNC), 1);
    EXPECT_EQ(FileMd5(unsynced), md5);

    // tmpfs does not copy into another file system inside the kernel.
    const std::string shm = "/dev/shm/muxwell_test_ways_" + std::to_string(getpid()) + ".mp4";
    ASSERT_EQ(Shell("cp '" + *s_recording + "' '" + shm + "'"), "");
    const std::string crossed = Path("ways_crossed.mp4");
    const int crossedOk = OptimizeMP4File(shm.c_str(), crossed.c_str());
    unlink(shm.c_str());
    ASSERT_EQ(crossedOk, 1);
    EXPECT_EQ(FileMd5(crossed), md5);

    std::vector<H264Frame> video = EncodeH264(H264Options{160, 120, 15, 45, {0, 20, 37}, 0});
    AacStream aac = EncodeAac(48000, 1, 3.0);
    const std::string loose = Path("ways_loose.mp4");
    ASSERT_TRUE(WriteInterleaved(loose, video, 15, &aac, false, MP4_CREATE_NO_DISK_SYNC));
    const std::string looseCopy = loose + ".mp4";
    ASSERT_EQ(OptimizeMP4File(loose.c_str(), looseCopy.c_str(), MP4_OPTIMIZE_NO_SYNC), 1);
    ExpectMoovFirst(looseCopy);
    EXPECT_EQ(FrameMd5(looseCopy), FrameMd5(expected));
    EXPECT_EQ(Shell("ffmpeg -v error -i '" + looseCopy + "' -f null -"), "");
}

TEST_F(Optimize, GbkNames) {
    const std::string src = Path("课程.mp4");
    const std::string dst = src + ".mp4";
    ASSERT_EQ(Shell("cp '" + *s_recording + "' '" + src + "'"), "");
    ASSERT_EQ(OptimizeMP4File(plat::Utf8ToGbk(src).c_str(), plat::Utf8ToGbk(dst).c_str()), 1);
    ExpectMoovFirst(dst);
}

// Never in place, never from a plain file without an index, never a half copy.
TEST_F(Optimize, Refusals) {
    const std::string src = Path("refusals.mp4");
    ASSERT_EQ(Shell("cp '" + *s_plain + "' '" + src + "'"), "");
    const std::string md5 = FileMd5(src);
    const std::string link = Path("refusals_link.mp4");
    unlink(link.c_str());
    ASSERT_EQ(::link(src.c_str(), link.c_str()), 0);

    EXPECT_EQ(OptimizeMP4File(src.c_str(), src.c_str()), 0);
    EXPECT_EQ(OptimizeMP4File(src.c_str(), (TestDir() + "/./refusals.mp4").c_str()), 0);
    EXPECT_EQ(OptimizeMP4File(src.c_str(), link.c_str()), 0);
    EXPECT_EQ(FileMd5(src), md5);
    EXPECT_EQ(OptimizeMP4File(src.c_str(), (TestDir() + "/missing/x.mp4").c_str()), 0);
    EXPECT_EQ(OptimizeMP4File(Path("missing.mp4").c_str(), Path("missing.mp4.mp4").c_str()), 0);
    EXPECT_EQ(OptimizeMP4File(nullptr, Path("x.mp4").c_str()), 0);

    // A recording cut short: media data, no index.
    std::vector<TopBox> boxes = TopBoxes(src);
    ASSERT_EQ(boxes.back().type, "moov");
    const std::string cut = Path("cut.mp4");
    ASSERT_EQ(Shell("head -c " + std::to_string(boxes.back().offset) + " '" + src + "' > '" + cut + "'"), "");
    EXPECT_EQ(OptimizeMP4File(cut.c_str(), (cut + ".mp4").c_str()), 0);
    // Truncated inside the media data: the mdat size runs past the end.
    const std::string torn = Path("torn.mp4");
    ASSERT_EQ(Shell("head -c 2000 '" + src + "' > '" + torn + "'"), "");
    EXPECT_EQ(OptimizeMP4File(torn.c_str(), (torn + ".mp4").c_str()), 0);
    EXPECT_EQ(FileSize(cut + ".mp4"), 0u);
    EXPECT_EQ(FileSize(torn + ".mp4"), 0u);
    EXPECT_TRUE(FilesStartingWith("cut.mp4.mp4").empty());
    EXPECT_TRUE(FilesStartingWith("torn.mp4.mp4").empty());
}
