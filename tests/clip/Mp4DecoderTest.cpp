// Decoder pictures byte-exact against ffmpeg's own decoding, and the preview
// worker's picture at a position against the picture ffmpeg gives there.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "app/clip/Mp4Position.h"
#include "app/clip/Mp4VideoDecoder.h"
#include "tests/clip/ClipFixtures.h"
#include "tests/codec/CodecTestUtil.h"
#include "tests/support/TraceLines.h"

using namespace cliptest;
using codectest::Shell;

namespace {

constexpr int kW = 160, kH = 120;
constexpr size_t kI420 = kW * kH * 3 / 2;

// With -g 45 a key frame comes at the latest 45 pictures after the last, 1.8 s at 25 fps. The
// variant with B-frames also carries an AAC track, so its packets must be filtered by type; its
// text starts with a second input because ffmpeg wants inputs before output options.
std::string Gop45(bool bframes) {
    return bframes ? MakeFixture("dec_b.mp4", " -f lavfi -i sine=r=44100:duration=4 -c:v libx264 -g 45 -bf 2 "
                                              "-c:a aac -ac 2")
                   : MakeFixture("dec_nob.mp4", "-c:v libx264 -g 45 -bf 0 -an");
}

// All pictures of the file as ffmpeg decodes them, in the given pixel format.
std::vector<uint8_t> FfmpegFrames(const std::string& path, const char* pixFmt) {
    const std::string out = cliptest::Dir() + "/frames." + pixFmt;
    int rc = 0;
    Shell("ffmpeg -v error -y -i '" + path + "' -map 0:v -f rawvideo -pix_fmt " + pixFmt +
              " -sws_flags bilinear '" + out + "'",
          &rc);
    EXPECT_EQ(rc, 0);
    return codectest::ReadFile(out);
}

// Keeps the latest picture handed over by the preview and counts how many have come. The members
// are written in the callback under the mutex, so a reader must hold it as well. The count is
// never reset: Wait(n) means the n-th picture since construction, and returns at once if that one
// is already in.
class Sink : public CMp4FilePositionSink {
public:
    void OnPositionFrame(const uint8_t* data, int width, int height) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rgb.assign(data, data + size_t(width) * height * 3);
        m_width = width;
        m_height = height;
        ++m_count;
        m_cond.notify_all();
    }
    bool Wait(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::seconds(60), [&] { return m_count >= count; });
    }
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<uint8_t> m_rgb;
    int m_width = 0, m_height = 0, m_count = 0;
};

}  // namespace

// Limited range puts black at luma 16 and white at 235, so grey 128 becomes (128 - 16) * 255 / 219
// = 130. In the second case V lies 112 above neutral: red is 1.596 * 112 = 179, while green comes
// out negative and is clamped to 0.
TEST(I420ToRgb24, Bt601LimitedRange) {
    struct Case {
        uint8_t y, u, v;
        int r, g, b;
    } cases[] = {
        {128, 128, 128, 130, 130, 130},
        {16, 128, 240, 179, 0, 0},
        {235, 128, 128, 255, 255, 255},
        {16, 128, 128, 0, 0, 0},
        {82, 90, 240, 255, 0, 0},  // BT.601 red
    };
    for (auto& c : cases) {
        // A 2x2 picture has four luma samples sharing one U and one V, so its first and last
        // pixel, at rgb and rgb + 9, must be equal.
        std::vector<uint8_t> i420 = {c.y, c.y, c.y, c.y, c.u, c.v};
        uint8_t rgb[12] = {0};
        ASSERT_TRUE(I420ToRgb24(i420.data(), rgb, 2, 2));
        EXPECT_NEAR(rgb[0], c.r, 2) << int(c.y) << "," << int(c.u) << "," << int(c.v);
        EXPECT_NEAR(rgb[1], c.g, 2);
        EXPECT_NEAR(rgb[2], c.b, 2);
        EXPECT_EQ(0, memcmp(rgb, rgb + 9, 3));
    }
    uint8_t rgb[3];
    const uint8_t one[3] = {0, 0, 0};
    EXPECT_FALSE(I420ToRgb24(one, rgb, 0, 1));
    EXPECT_FALSE(I420ToRgb24(nullptr, rgb, 1, 1));
    EXPECT_FALSE(I420ToRgb24(one, nullptr, 1, 1));
}

TEST(Mp4VideoDecoder, PicturesEqualFfmpegDecoding) {
    for (bool bframes : {false, true}) {
        SCOPED_TRACE(bframes ? "B-frames" : "no B-frames");
        const std::string path = Gop45(bframes);
        const std::vector<uint8_t> expected = FfmpegFrames(path, "yuv420p");
        ASSERT_EQ(expected.size() % kI420, 0u);
        CMp4FileParser parser;
        ASSERT_TRUE(parser.StartParse(path.c_str()));
        CMp4VideoDecoder decoder;
        size_t index = 0;
        int64_t lastTs = -1;
        auto check = [&](uint8_t* pic, int w, int h, int64_t ts) {
            ASSERT_EQ(w, kW);
            ASSERT_EQ(h, kH);
            // A surplus picture stops here, before memcmp reads past the expected bytes. The
            // assert leaves only the lambda; the decode loop goes on.
            ASSERT_LT(index * kI420, expected.size());
            EXPECT_EQ(0, memcmp(pic, expected.data() + index * kI420, kI420)) << "picture " << index;
            // Packets arrive in decode order, but pictures must come out in display order, so
            // their times rise strictly even with B-frames.
            EXPECT_GT(ts, lastTs);
            lastTs = ts;
            ++index;
        };
        bool eof = false;
        while (!eof) {
            auto packet = parser.ReadNextPacket(&eof);
            if (!packet || packet->iPacketType != 1) continue;
            uint8_t* pic;
            int w, h;
            int64_t ts, dur;
            // False here is no failure: with B-frames a picture can be held until later packets
            // arrive.
            if (decoder.DecodeVideo(packet.get(), &pic, &w, &h, &ts, &dur)) check(pic, w, h, ts);
        }
        // A null packet drains the pictures still held, one per call until it returns false.
        // Without this the last ones could be missing from the count below.
        uint8_t* pic;
        int w, h;
        int64_t ts, dur;
        while (decoder.DecodeVideo(nullptr, &pic, &w, &h, &ts, &dur)) check(pic, w, h, ts);
        EXPECT_EQ(index * kI420, expected.size());
    }
}

TEST(Mp4VideoDecoder, SizeChangeReopensAndBadPacketsAreRefused) {
    const std::string small = Gop45(false);
    const std::string big = MakeFixture("dec_big.mp4", "-vf scale=320:240 -c:v libx264 -bf 0 -an", 1);
    CMp4VideoDecoder decoder;
    int sizes[2][2] = {};
    int n = 0;
    // One decoder takes both files with no Reset between them, so the first 320x240 packets alone
    // have to make it switch size.
    for (const std::string& path : {small, big}) {
        CMp4FileParser parser;
        ASSERT_TRUE(parser.StartParse(path.c_str()));
        bool eof = false;
        bool got = false;
        while (!eof && !got) {
            auto packet = parser.ReadNextPacket(&eof);
            if (!packet || packet->iPacketType != 1) continue;
            uint8_t* pic;
            int64_t ts, dur;
            got = decoder.DecodeVideo(packet.get(), &pic, &sizes[n][0], &sizes[n][1], &ts, &dur);
        }
        EXPECT_TRUE(got);
        ++n;
    }
    EXPECT_EQ(sizes[0][0], 160);
    EXPECT_EQ(sizes[1][0], 320);
    EXPECT_EQ(sizes[1][1], 240);

    // Not H.264, empty, garbage.
    CMp4Packet other;
    other.videoType = 0;
    uint8_t* pic;
    int w, h;
    int64_t ts = 0, dur = 0;
    EXPECT_FALSE(decoder.DecodeVideo(&other, &pic, &w, &h, &ts, &dur));
    CMp4Packet empty;
    empty.videoType = 1;
    empty.width = 320;
    empty.height = 240;
    EXPECT_FALSE(decoder.DecodeVideo(&empty, &pic, &w, &h, &ts, &dur));
    CMp4Packet junk;
    junk.videoType = 1;
    junk.width = 320;
    junk.height = 240;
    junk.data = new uint8_t[64];
    junk.size = junk.capacity = 64;
    for (int i = 0; i < 64; ++i) junk.data[i] = uint8_t(i * 37);
    // No particular result is expected of the junk bytes; the call just has to return and leave
    // the decoder usable for what follows.
    decoder.DecodeVideo(&junk, &pic, &w, &h, &ts, &dur);
    CMp4Packet huge;
    huge.videoType = 1;
    huge.width = 100000;
    huge.height = 100000;
    huge.data = new uint8_t[8];
    huge.size = 8;
    EXPECT_FALSE(decoder.DecodeVideo(&huge, &pic, &w, &h, &ts, &dur));
    EXPECT_TRUE(decoder.Reset());
}

TEST(Mp4Position, PreviewGivesTheFfmpegPictureForTheTime) {
    for (bool bframes : {false, true}) {
        SCOPED_TRACE(bframes ? "B-frames" : "no B-frames");
        const std::string path = Gop45(bframes);
        const std::vector<uint8_t> rgbAll = FfmpegFrames(path, "rgb24");
        const size_t rgbSize = kW * kH * 3;
        const size_t frames = rgbAll.size() / rgbSize;
        ASSERT_EQ(frames, 100u);
        Sink sink;
        CMp4Position position(&sink);
        ASSERT_TRUE(position.PrepareMp4File(path.c_str()));
        // Position -> index of the picture whose 40 ms interval reaches it (its
        // end included).
        const struct {
            // Picture n covers 40n to 40n + 40 ms: 2000 is still the end of 49, and 2001 falls to
            // 50. At 1800 both 44 ends and 45 begins, and 45 is expected, as a new group starts
            // there. Positions past the end, such as 60000, give the last picture, 99.
            int64_t pos;
            size_t frame;
        } cases[] = {{0, 0}, {1010, 25}, {1800, 45}, {1839, 45}, {2000, 49}, {2001, 50}, {3990, 99}, {60000, 99}};
        int count = 0;
        for (auto& c : cases) {
            ASSERT_EQ(position.GetPositionFrame(c.pos), 1);
            ASSERT_TRUE(sink.Wait(++count)) << c.pos;
            // Held through the comparison so that a callback cannot replace the picture while it
            // is read.
            std::lock_guard<std::mutex> lock(sink.m_mutex);
            ASSERT_EQ(sink.m_width, kW);
            ASSERT_EQ(sink.m_height, kH);
            // The frame number drawn in the picture decides: the nearest of
            // ffmpeg's pictures must be the expected one, and within +-3.
            size_t best = 0;
            long bestSum = -1;
            for (size_t f = 0; f < frames; ++f) {
                long sum = 0;
                for (size_t i = 0; i < rgbSize; ++i) sum += std::abs(int(sink.m_rgb[i]) - rgbAll[f * rgbSize + i]);
                if (bestSum < 0 || sum < bestSum) {
                    bestSum = sum;
                    best = f;
                }
            }
            EXPECT_EQ(best, c.frame) << c.pos;
            size_t off = 0;
            for (size_t i = 0; i < rgbSize; ++i)
                off += std::abs(int(sink.m_rgb[i]) - rgbAll[c.frame * rgbSize + i]) > 3;
            // Fewer than 576 of the 57600 bytes may differ by more than 3, which leaves room for a
            // colour conversion that rounds differently from ffmpeg's.
            EXPECT_LT(off, rgbSize / 100) << c.pos << ": bytes off by more than 3";
        }
    }
}

namespace {

// What fd 2 receives while fn runs.
template <typename Fn>
std::string StderrOf(Fn fn) {
    const std::string path = cliptest::Dir() + "/stderr.txt";
    // Flushing before each switch of fd 2 keeps buffered text on its own side: earlier output
    // stays out of the capture, and that of fn gets into it. The saved descriptor keeps the real
    // stderr reachable meanwhile.
    fflush(stderr);
    const int saved = dup(2);
    FILE* f = fopen(path.c_str(), "w");
    dup2(fileno(f), 2);
    fn();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(f);
    const std::vector<uint8_t> bytes = codectest::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// libavcodec's complaints about a broken picture reach the trace log, not
// stderr.
TEST(Mp4VideoDecoder, LibraryMessagesGoToTheTraceLog) {
    CMp4VideoDecoder decoder;
    ASSERT_TRUE(decoder.InitDecoder(kW, kH));
    std::vector<uint8_t> bytes = {0, 0, 0, 1, 0x65};  // an IDR slice without parameter sets
    for (int i = 0; i < 200; ++i) bytes.push_back(uint8_t(i * 37 + 11));
    CMp4Packet packet;
    packet.data = new uint8_t[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), packet.data);
    packet.size = packet.capacity = int(bytes.size());
    packet.iPacketType = 1;
    packet.videoType = 1;
    packet.width = kW;
    packet.height = kH;
    packet.key = 1;
    // The draining call belongs inside the capture too, since libavcodec may report the broken
    // picture only then.
    const std::string err = StderrOf([&] {
        uint8_t* picture = nullptr;
        int w = 0, h = 0;
        int64_t ts = 0, dur = 0;
        decoder.DecodeVideo(&packet, &picture, &w, &h, &ts, &dur);
        decoder.DecodeVideo(nullptr, &picture, &w, &h, &ts, &dur);
    });
    EXPECT_EQ(err, "");
    const auto lines = testsupport::FindTraceLines("lumo - libav: [h264 @", "lumo - Mp4DecoderTest flush");
    // An empty stderr alone would prove little, as the decoder might not have complained; at least
    // one logged line shows that it did.
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) EXPECT_TRUE(l.first == "ERR" || l.first == "WAR") << l.second;
}
