// Ten seconds of a moving picture at 15 fps and a 48 kHz sine through the
// video codec wrapper, the AAC encoder and the MP4 writer, written the way the
// recorder writes, then optimised; both files are read back by ffprobe and
// ffmpeg.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/record/AacEncoderSetup.h"
#include "app/record/VideoCodec.h"
#include "platform/aacenc/FaacEnc.h"
#include "platform/mediainfo/ZentroMediaInfo.h"
#include "platform/muxwell/Muxwell.h"
#include "tests/codec/CodecTestUtil.h"

using codectest::Shell;

namespace {

// Records ten seconds of picture and sound once for the whole suite, makes an optimised copy, and
// lets the tests read the files back. Set-up runs Record and then, only if that succeeded,
// OptimizeMP4File; the outcome stays in static flags that the tests assert before they read.
// Record is clocked by 20 ms sound blocks: sound goes first, then the pictures due by that time.
// RecorderLikeWriter creates each track on first use and must be closed before the copy is made,
// since closing completes the recording.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 15;
// Three seconds at 15 fps.
constexpr int kKeyInterval = 45;
constexpr int kForcedKey = 100;  // a picture that opens a new stream clock
constexpr int kPictures = 150;   // ten seconds
constexpr int kRate = 48000;
constexpr int kBlockSamples = 960;  // 20 ms sound blocks
// 500 blocks of 20 ms match the 150 pictures. They hold 480000 samples, which is 468 full AAC
// frames and 768 samples that never fill another.
constexpr int kBlocks = 500;

// Writes samples like the recorder: tracks made at the first key frame and the
// first sound frame, video samples as an access unit delimiter plus every NAL
// unit behind 4-byte lengths, sound without its ADTS header.
class RecorderLikeWriter {
public:
    explicit RecorderLikeWriter(const std::string& path) {
        std::remove(path.c_str());  // a file of an earlier run: the writer makes only new files
        m_file = MP4Create(path.c_str(), 0);
        // A failed time scale drops the handle too, so ok() covers both steps.
        if (m_file != MP4_INVALID_FILE_HANDLE && !MP4SetTimeScale(m_file, 90000)) {
            MP4Close(m_file, 0);
            m_file = MP4_INVALID_FILE_HANDLE;
        }
    }
    bool ok() const { return m_file != MP4_INVALID_FILE_HANDLE; }

    // Returns true for pictures skipped before the first key frame, and false when that key frame
    // lacks a parameter set or the MP4 library refuses a track or sample.
    bool WriteVideo(const uint8_t* unit, int len, bool key, uint32_t durationMs) {
        std::vector<codectest::Nal> nals = codectest::SplitAnnexB(unit, static_cast<size_t>(len));
        if (!m_video && key) {
            // These point into nals, which must not change while they are used. Type 7 is the
            // sequence and type 8 the picture parameter set.
            const codectest::Nal* sps = nullptr;
            const codectest::Nal* pps = nullptr;
            for (const codectest::Nal& nal : nals) {
                if (nal.type == 7) sps = &nal;
                if (nal.type == 8) pps = &nal;
            }
            // Bytes 1 to 3 of the sequence parameter set carry profile, compatibility flags and
            // level, hence the minimum of four bytes.
            if (!sps || !pps || sps->bytes.size() < 4) return false;
            // The default picture duration is 90000 / 15 = 6000 ticks. The final 3 is the size of
            // the length field minus one and must agree with the 4-byte lengths written below.
            m_video = MP4AddH264VideoTrack(m_file, 90000, 90000 / kFps, kWidth, kHeight, sps->bytes[1],
                                           sps->bytes[2], sps->bytes[3], 3);
            if (!m_video) return false;
            MP4SetVideoProfileLevel(m_file, 0xFE);
            MP4AddH264SequenceParameterSet(m_file, m_video, sps->bytes.data(),
                                           static_cast<uint16_t>(sps->bytes.size()));
            MP4AddH264PictureParameterSet(m_file, m_video, pps->bytes.data(),
                                          static_cast<uint16_t>(pps->bytes.size()));
        }
        if (!m_video) return true;  // nothing before the first key frame
        std::vector<uint8_t> sample = {0, 0, 0, 2, 0x09, static_cast<uint8_t>(key ? 0x10 : 0x30)};
        for (const codectest::Nal& nal : nals) {
            const uint32_t n = static_cast<uint32_t>(nal.bytes.size());
            // Big-endian, as MP4 requires: 300 becomes 00 00 01 2C.
            const uint8_t length[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                                       static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
            sample.insert(sample.end(), length, length + 4);
            sample.insert(sample.end(), nal.bytes.begin(), nal.bytes.end());
        }
        // Milliseconds become ticks of the 90000 Hz track: 60 ms is 5400 and 80 ms is 7200.
        return MP4WriteSample(m_file, m_video, sample.data(), static_cast<uint32_t>(sample.size()),
                              durationMs * 90000 / 1000, 0, key);
    }

    // adts must start with a 7-byte header. asc is used only by the call that creates the track.
    bool WriteAudio(const uint8_t* adts, int len, const std::vector<uint8_t>& asc) {
        if (!m_audio) {
            // The time scale is the sample rate, so a frame's duration is simply its 1024 samples.
            m_audio = MP4AddAudioTrack(m_file, kRate, MP4_INVALID_DURATION, MP4_MPEG4_AUDIO_TYPE);
            if (!m_audio) return false;
            MP4SetAudioProfileLevel(m_file, 0xFE);
            if (!MP4SetTrackESConfiguration(m_file, m_audio, asc.data(), static_cast<uint32_t>(asc.size()))) {
                return false;
            }
        }
        return MP4WriteSample(m_file, m_audio, adts + 7, static_cast<uint32_t>(len - 7), 1024, 0, true);
    }

    bool Close() {
        const bool closed = MP4Close(m_file, MP4_CLOSE_DO_NOT_COMPUTE_BITRATE);
        // Dropped whether or not closing worked, so ok() is false from here on.
        m_file = MP4_INVALID_FILE_HANDLE;
        return closed;
    }

private:
    MP4FileHandle m_file = MP4_INVALID_FILE_HANDLE;
    // The invalid id is zero, which is why the methods can test for a missing track with a plain
    // negation.
    MP4TrackId m_video = MP4_INVALID_TRACK_ID;
    MP4TrackId m_audio = MP4_INVALID_TRACK_ID;
};

// Stream time of picture i: the 20 ms sound block it is paired with.
uint32_t StreamTimeMs(int picture) {
    // Rounds to the nearest 20 ms. Pictures 0 to 3 fall at 0, 60, 140 and 200 ms, so durations run
    // 60, 80, 60 and repeat. Picture 150 gives exactly 10000, the end of the last one.
    return static_cast<uint32_t>((picture * 1000 / kFps + 10) / 20 * 20);
}

using testsupport::Lines;

// Lists the top-level boxes in file order by hopping from size field to size field; the contents
// are not parsed.
std::vector<std::string> TopBoxTypes(const std::string& path) {
    std::vector<uint8_t> bytes = codectest::ReadFile(path);
    std::vector<std::string> types;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        uint64_t size = (uint64_t{bytes[at]} << 24) | (uint64_t{bytes[at + 1]} << 16) |
                        (uint64_t{bytes[at + 2]} << 8) | bytes[at + 3];
        types.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        // A size of 1 means that the real one follows the type as 64 bits.
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (int i = 0; i < 8; ++i) size = size << 8 | bytes[at + 8 + static_cast<size_t>(i)];
        }
        // Size 0, a box running to the end of the file, would never advance the loop. Its type is
        // already in the list by now.
        if (size < 8) break;
        at += size;
    }
    return types;
}

class CodecEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ResetPixforgeLibraryForTest();
        s_dir = codectest::TestDir();
        s_recorded = s_dir + "/lesson.mp4";
        s_optimised = s_recorded + ".mp4";
        // With old output gone, a failed run cannot be mistaken for a good one.
        std::remove(s_recorded.c_str());
        std::remove(s_optimised.c_str());
        s_written = Record();
        if (s_written) s_optimisedOk = OptimizeMP4File(s_recorded.c_str(), s_optimised.c_str()) != 0;
    }

    static bool Record() {
        RecorderLikeWriter writer(s_recorded);
        if (!writer.ok()) return false;

        CVideoCodec video;
        if (!video.InitEncoder(kWidth, kHeight, kFps, kKeyInterval, 800, kWidth, kHeight, false, 1.0f, 3)) {
            return false;
        }
        // 320 * 240 * 3 / 2 = 115200 bytes, the size of one I420 picture; each encoded unit has to
        // fit.
        std::vector<uint8_t> unit(static_cast<size_t>(kWidth) * kHeight * 3 / 2);

        unsigned long inputSamples = 0;
        unsigned long maxOutput = 0;
        faacEncHandle aac = OpenRecorderAacEncoder(kRate, 1, &inputSamples, &maxOutput);
        if (!aac) return false;
        bool ok = true;
        std::vector<uint8_t> asc;
        std::vector<int16_t> pending;
        std::vector<uint8_t> aacOut(96000);

        int picture = 0;
        for (int block = 0; ok && block < kBlocks; ++block) {
            // Sound first: blocks of 960 samples gathered into 1024-sample frames.
            std::vector<int16_t> pcm = codectest::Sine(kRate, {1000.0}, block * int64_t{kBlockSamples}, kBlockSamples);
            pending.insert(pending.end(), pcm.begin(), pcm.end());
            // Two blocks make 1920 samples: one frame goes out and 896 stay. The rest shrinks by
            // 64 per block until it is empty after block 15, so block 16 gives no frame.
            while (ok && pending.size() >= inputSamples) {
                const int bytes = faacEncEncode(aac, reinterpret_cast<int32_t*>(pending.data()),
                                                static_cast<unsigned>(inputSamples), aacOut.data(),
                                                static_cast<unsigned>(aacOut.size()));
                // Only now may the samples go, as the encoder read them straight from this vector.
                pending.erase(pending.begin(), pending.begin() + static_cast<long>(inputSamples));
                if (bytes < 0) ok = false;
                // Zero bytes is no error: the encoder is still filling its delay, and there is
                // nothing to write.
                if (bytes > 0) {
                    // Fetched once, with the first frame, because the sound track needs it when it
                    // is created.
                    if (asc.empty()) {
                        unsigned char* info = nullptr;
                        unsigned long infoLen = 0;
                        if (faacEncGetDecoderSpecificInfo(aac, &info, &infoLen) != 0) return false;
                        asc.assign(info, info + infoLen);
                        std::free(info);
                    }
                    ok = writer.WriteAudio(aacOut.data(), bytes, asc);
                }
            }
            // Then every picture whose time has come; its duration runs to the
            // next picture's stream time.
            while (ok && picture < kPictures && StreamTimeMs(picture) <= static_cast<uint32_t>(block * 20)) {
                // Picture 1, due at 60 ms, is written in block 3, after that block's sound.
                std::vector<uint8_t> rgb = codectest::MovingPatternRgb(kWidth, kHeight, picture);
                int len = 0;
                bool key = false;
                // Each picture must yield its unit at once: an empty one ends the recording, since
                // there would be no sample to carry its duration.
                ok = video.Encode(rgb.data(), static_cast<int>(rgb.size()), unit.data(), &len,
                                  picture == kForcedKey, &key, false) &&
                     len > 0 &&
                     writer.WriteVideo(unit.data(), len, key, StreamTimeMs(picture + 1) - StreamTimeMs(picture));
                ++picture;
            }
        }
        faacEncClose(aac);
        // Closed even after a failed step, and before the result is put together.
        const bool closed = writer.Close();
        return ok && closed && picture == kPictures;
    }

    // The compact format without section names prints one line per entry, with key=value pairs
    // joined by a bar.
    static std::string Probe(const std::string& path, const std::string& args) {
        return Shell("ffprobe -v error " + args + " -of compact=p=0 '" + path + "'");
    }

    static std::string s_dir;
    static std::string s_recorded;
    static std::string s_optimised;
    static bool s_written;
    static bool s_optimisedOk;
};

std::string CodecEndToEnd::s_dir;
std::string CodecEndToEnd::s_recorded;
std::string CodecEndToEnd::s_optimised;
// False until set-up proves otherwise, so a recording that failed early stops the tests at their
// first assertion.
bool CodecEndToEnd::s_written = false;
bool CodecEndToEnd::s_optimisedOk = false;

}  // namespace

TEST_F(CodecEndToEnd, StreamsDurationAndKeyFrames) {
    ASSERT_TRUE(s_written);
    ASSERT_TRUE(s_optimisedOk);
    for (const std::string& path : {s_recorded, s_optimised}) {
        SCOPED_TRACE(path);
        const std::vector<std::string> streams = Lines(Probe(
            path, "-show_entries stream=codec_type,codec_name,profile,width,height,sample_rate,channels,nb_frames"));
        ASSERT_EQ(streams.size(), 2u);
        std::string video;
        std::string audio;
        // The conditional picks which string is assigned, so the order of the two streams does not
        // matter.
        for (const std::string& s : streams) (s.find("codec_type=video") != std::string::npos ? video : audio) = s;
        EXPECT_NE(video.find("codec_name=h264"), std::string::npos) << video;
        EXPECT_NE(video.find("width=320|height=240"), std::string::npos) << video;
        // A fragmented recording has no frame count in its index; its
        // packets are counted below.
        if (path == s_optimised) {
            EXPECT_NE(video.find("nb_frames=150"), std::string::npos) << video;
        }
        EXPECT_NE(audio.find("codec_name=aac"), std::string::npos) << audio;
        EXPECT_NE(audio.find("profile=LC"), std::string::npos) << audio;
        EXPECT_NE(audio.find("sample_rate=48000"), std::string::npos) << audio;
        EXPECT_NE(audio.find("channels=1"), std::string::npos) << audio;

        // Nine characters are cut off, the length of "duration=".
        const double duration = std::atof(Probe(path, "-show_entries format=duration").substr(9).c_str());
        EXPECT_NEAR(duration, 10.0, 0.05);

        const std::vector<std::string> packets =
            Lines(Probe(path, "-select_streams v -show_entries packet=flags"));
        EXPECT_EQ(packets.size(), 150u);
        std::set<int> keys;
        for (size_t i = 0; i < packets.size(); ++i) {
            if (packets[i].find('K') != std::string::npos) keys.insert(static_cast<int>(i));
        }
        // The interval gives 0, 45 and 90. The forced key frame at 100 restarts the count, so the
        // next one is 145, not 135.
        EXPECT_EQ(keys, (std::set<int>{0, 45, 90, 100, 145}));

        int rc = -1;
        EXPECT_EQ(Shell("ffmpeg -v error -i '" + path + "' -f null -", &rc), "");
        EXPECT_EQ(rc, 0);

        ZentroMediaInfoRecord info = {};
        ASSERT_NE(GetMediaInfo(path.c_str(), &info), 0);
        EXPECT_EQ(info.nDuration, 10);
    }
}

TEST_F(CodecEndToEnd, OptimisedCopyIsIndexFirstAndDecodesTheSame) {
    ASSERT_TRUE(s_optimisedOk);
    const std::vector<std::string> recorded = TopBoxTypes(s_recorded);
    const std::vector<std::string> optimised = TopBoxTypes(s_optimised);
    // Gives the list's size when the type is absent, so being below that size means the box
    // exists.
    auto position = [](const std::vector<std::string>& types, const char* type) {
        return std::find(types.begin(), types.end(), type) - types.begin();
    };
    // The recording is written in fragments: moov with empty tables first.
    EXPECT_LT(position(recorded, "moof"), static_cast<long>(recorded.size()));
    ASSERT_LT(position(optimised, "moov"), static_cast<long>(optimised.size()));
    // With moov ahead of mdat, a player has the index before the media data arrives.
    EXPECT_LT(position(optimised, "moov"), position(optimised, "mdat"));

    const std::string md5Recorded = Shell("ffmpeg -v error -i '" + s_recorded + "' -f framemd5 -");
    const std::string md5Optimised = Shell("ffmpeg -v error -i '" + s_optimised + "' -f framemd5 -");
    // framemd5 prints a line per decoded frame of either stream: 150 pictures and well over 400
    // sound frames.
    EXPECT_GT(Lines(md5Recorded).size(), 150u + 400u);
    // The lines carry timestamps as well as checksums, so a shift in timing would also show.
    EXPECT_EQ(md5Recorded, md5Optimised);
}

TEST_F(CodecEndToEnd, DecodedPicturesMatchTheSource) {
    ASSERT_TRUE(s_written);
    const std::string raw = s_dir + "/decoded.yuv";
    int rc = -1;
    // Takes the video alone, in the same planar layout as the I420 source pattern.
    Shell("ffmpeg -v error -y -i '" + s_optimised + "' -map 0:v -f rawvideo -pix_fmt yuv420p '" + raw + "'", &rc);
    ASSERT_EQ(rc, 0);
    const std::vector<uint8_t> all = codectest::ReadFile(raw);
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
    // 150 pictures of 115200 bytes, 17280000 in all; a dropped or doubled picture would change the
    // size.
    ASSERT_EQ(all.size(), frameBytes * kPictures);
    double worst = 99.0;
    for (int i = 0; i < kPictures; ++i) {
        std::vector<uint8_t> decoded(all.begin() + static_cast<long>(frameBytes * i),
                                     all.begin() + static_cast<long>(frameBytes * (i + 1)));
        // The lowest value counts rather than the average, so one bad or misplaced picture is
        // enough to fail.
        worst = std::min(worst, codectest::PsnrY(decoded, codectest::MovingPatternI420(kWidth, kHeight, i), kWidth,
                                                 kHeight));
    }
    // 35 dB corresponds to a mean squared error of about 20.6, or some 4.5 brightness steps out of
    // 255.
    EXPECT_GT(worst, 35.0);
}
