// GetMediaInfo against ffprobe and the mediainfo tool.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TestMedia.h"
#include "platform/mediainfo/ZentroMediaInfo.h"
#include "platform/muxwell/Muxwell.h"
#include "platform/muxwell/MuxwellTest.h"
#include "platform/text/GbkCodec.h"

using namespace muxtest;

namespace {

std::string Path(const std::string& name) { return TestDir() + "/" + name; }

// mediainfo's General duration in seconds; negative when it gives none.
double MediainfoSeconds(const std::string& path) {
    // mediainfo gives the duration in milliseconds, so an output of 4600 becomes 4.6. Empty or
    // non-numeric output becomes -1, which no real duration comes within 0.05 of, so the
    // comparison fails instead of passing by accident.
    std::string out = Shell("mediainfo --Inform='General;%Duration%' '" + path + "'");
    return out.empty() || !std::isdigit(static_cast<unsigned char>(out[0])) ? -1 : std::atof(out.c_str()) / 1000;
}

bool HaveMediainfo() {
    int rc = 0;
    // The exit status alone decides; the printed version is ignored.
    Shell("mediainfo --Version", &rc);
    return rc == 0;
}

}  // namespace

TEST(MediaInfo, DurationAgreesWithFfprobeAndMediainfo) {
    if (!HaveMediainfo()) {
        GTEST_SKIP() << "mediainfo (Debian package mediainfo) is not installed";
    }
    struct Case {
        std::string name;
        double videoSeconds;  // 0: no video
        double audioSeconds;  // 0: no sound
    };
    // With both tracks present the file lasts as long as the longer one, so the last case expects
    // 5.7 s, not 1.2 s.
    const std::vector<Case> cases = {
        {"info_av.mp4", 3.0, 3.0},
        {"info_video.mp4", 4.6, 0},
        {"info_audio.mp4", 0, 2.4},
        {"info_av_long_sound.mp4", 1.2, 5.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        std::vector<H264Frame> video;
        if (c.videoSeconds > 0) {
            // Rounded, not truncated, so that a product just under a whole number does not lose a
            // picture: 4.6 s at 15 per second gives 69.
            video = EncodeH264(H264Options{96, 64, 15, int(std::lround(c.videoSeconds * 15)), {0}, 0});
        }
        AacStream aac;
        if (c.audioSeconds > 0) aac = EncodeAac(48000, 1, c.audioSeconds);
        ASSERT_TRUE(WriteInterleaved(path, video, 15, c.audioSeconds > 0 ? &aac : nullptr));
        const std::string optimised = path + ".mp4";
        ASSERT_EQ(OptimizeMP4File(path.c_str(), optimised.c_str()), 1);

        for (const std::string& file : {path, optimised}) {
            // ffprobe's value is the reference for the other two readers. For the record it is
            // rounded to milliseconds before the integer division, so 2.9996 counts as 3 and 4.6
            // as 4.
            double probe = ProbeFormatDuration(file);
            // The tolerance is needed because sound comes in whole AAC frames of 1024 samples: 2.4
            // s at 48000 Hz would be 112.5 frames.
            EXPECT_NEAR(probe, std::max(c.videoSeconds, c.audioSeconds), 0.05);
            EXPECT_NEAR(MediainfoSeconds(file), probe, 0.05);

            ZentroMediaInfoRecord record;
            std::memset(&record, 0, sizeof record);
            ASSERT_NE(GetMediaInfo(file.c_str(), &record), 0);
            // Cut to the second, as the player and the clip editor show it.
            EXPECT_EQ(record.nDuration, std::llround(probe * 1000) / 1000);
            // The high half is widened before the shift, as shifting a 32-bit value by 32 bits is
            // undefined.
            uint64_t size = (uint64_t(record.nFileSizeHigh) << 32) | record.nFileSizeLow;
            EXPECT_EQ(size, FileSize(file));
        }
    }
}

TEST(MediaInfo, GbkFileName) {
    const std::string utf8 = Path("媒体信息.mp4");
    std::vector<H264Frame> video = EncodeH264(H264Options{96, 64, 15, 30, {0}, 0});
    // The writer turns the GBK name into UTF-8 on disk, so GetMediaInfo has to convert the same
    // name to find the file. 30 pictures at 15 per second make the 2 s expected below.
    ASSERT_TRUE(WriteInterleaved(plat::Utf8ToGbk(utf8), video, 15, nullptr));
    ZentroMediaInfoRecord record;
    std::memset(&record, 0, sizeof record);
    ASSERT_NE(GetMediaInfo(plat::Utf8ToGbk(utf8).c_str(), &record), 0);
    EXPECT_EQ(record.nDuration, 2);
    // The UTF-8 bytes are not the GBK name.
    EXPECT_EQ(GetMediaInfo(utf8.c_str(), &record), 0);
}

// Failures return 0 and leave the record as it was; a name is never taken as
// a network address or another libavformat protocol.
TEST(MediaInfo, Failures) {
    const std::string text = Path("not_media.txt");
    Shell("echo hello > '" + text + "'");
    const std::string cut = Path("info_cut.mp4");
    {
        // A plain file without its index.
        std::vector<H264Frame> video = EncodeH264(H264Options{96, 64, 15, 15, {0}, 0});
        MuxwellSetPlainLayoutForTest(true);
        bool written = WriteInterleaved(cut, video, 15, nullptr);
        // The layout switch outlives this test and there is no fixture to reset it, so it is
        // restored before the assertion, which would leave the function on failure.
        MuxwellSetPlainLayoutForTest(false);
        ASSERT_TRUE(written);
        std::vector<TopBox> boxes = TopBoxes(cut);
        ASSERT_EQ(boxes.back().type, "moov");
        // The plain layout puts moov last, so cutting at its offset removes the whole index and
        // keeps all the media data.
        ASSERT_EQ(truncate(cut.c_str(), static_cast<off_t>(boxes.back().offset)), 0);
    }
    const std::vector<std::string> names = {
        Path("missing.mp4"), text, TestDir(), cut, "rtmp://127.0.0.1:1/live/x",
        "concat:" + text + "|" + text, "",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ZentroMediaInfoRecord record;
        // A non-zero fill makes a write to the duration visible, even a write of zero.
        std::memset(&record, 0xAB, sizeof record);
        EXPECT_EQ(GetMediaInfo(name.c_str(), &record), 0);
        EXPECT_EQ(record.nDuration, int32_t(0xABABABAB));
    }
    EXPECT_EQ(GetMediaInfo(nullptr, nullptr), 0);
    EXPECT_EQ(GetMediaInfo(text.c_str(), nullptr), 0);
}
