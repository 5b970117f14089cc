// The clip worker's x264 wrapper: access-unit layout, key-frame spacing, the
// settings seen in the stream by ffmpeg's trace_headers and by x264's own
// option SEI, and the quality of ffmpeg's decoding of the output.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "app/clip/H264FrameEncoder.h"
#include "app/clip/SpsPpsParser.h"
#include "app/clip/X264Enc.h"
#include "tests/clip/ClipFixtures.h"
#include "tests/codec/CodecTestUtil.h"

using namespace codectest;

// Walks one context through its states: unopened, refused an open with null settings, then opened
// for 64x48. The order matters, since the calls that must fail for want of an encoder come before
// enc_context_open_profile, and that open must still succeed on the context the failed calls used.
TEST(X264Helpers, PictureFormatsAndBadArguments) {
    EXPECT_EQ(enc_picture_create(1, 64, 64), nullptr);
    EXPECT_EQ(enc_picture_create(0, 0, 64), nullptr);
    X264Picture* pic = enc_picture_create(0, 64, 48);
    ASSERT_NE(pic, nullptr);
    int stride = 0;
    EXPECT_NE(enc_picture_plane(pic, 0, &stride), nullptr);
    EXPECT_GE(stride, 64);
    X264Context* ctx = enc_context_create();
    ASSERT_NE(ctx, nullptr);
    uint8_t buf[16];
    int size = -1, key = -1;
    EXPECT_EQ(enc_context_encode(ctx, pic, buf, sizeof(buf), &size, &key), -1);  // not open
    EXPECT_EQ(enc_context_open(ctx, nullptr), -1);
    X264Settings got;
    EXPECT_EQ(enc_context_get_settings(ctx, &got), -1);
    X264Settings s{};
    s.width = 64;
    s.height = 48;
    s.fps = 25;
    s.keyInterval = 10;
    s.constantQp = 1;
    s.qp = 26;
    s.profile_idc = 66;
    s.level_idc = 30;
    s.refFrames = 2;
    s.sliceCount = 2;
    ASSERT_EQ(enc_context_open_profile(ctx, &s), 0);
    ASSERT_EQ(enc_context_get_settings(ctx, &got), 0);
    EXPECT_EQ(got.refFrames, 2);
    // A destination too small for the access unit: refused, nothing written.
    memset(buf, 0xAB, sizeof(buf));
    EXPECT_EQ(enc_context_encode(ctx, pic, buf, sizeof(buf), &size, &key), -1);
    EXPECT_EQ(buf[0], 0xAB);
    // The picture counts as encoded although its output was refused; the call made before opening
    // does not count.
    EXPECT_EQ(enc_context_frame_count(ctx), 1);
    enc_context_destroy(ctx);
    enc_picture_destroy(pic);
}

TEST(CH264FrameEncoder, StreamLayoutSettingsAndQuality) {
    constexpr int W = 1280, H = 720, N = 60;
    CH264FrameEncoder enc;
    uint8_t dummy[1] = {0};
    uint8_t out[16];
    int size = 0;
    bool key = false;
    EXPECT_FALSE(enc.Encode(dummy, out, sizeof(out), &size, &key));  // closed
    ASSERT_TRUE(enc.Init(nullptr, 0, nullptr, 0, W, H, 25, 25, 2000));
    ASSERT_TRUE(enc.IsOpen());

    std::vector<uint8_t> stream, buffer(W * H * 3 / 2);
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<int> keys;
    for (int i = 0; i < N; ++i) {
        inputs.push_back(MovingPatternI420(W, H, i));
        ASSERT_TRUE(enc.Encode(inputs.back().data(), buffer.data(), int(buffer.size()), &size, &key)) << i;
        // Each call must return its own picture's access unit. An encoder that held pictures back
        // would give size 0 here, and the key flags would no longer belong to picture i.
        ASSERT_GT(size, 0) << "picture " << i << " came out late";
        if (i == 0) {
            EXPECT_EQ(enc_context_frame_count(enc.Context()), 1);
        }
        const auto nals = SplitAnnexB(buffer.data(), size);
        ASSERT_FALSE(nals.empty());
        EXPECT_EQ(nals[0].type, 9) << i;  // access unit delimiter first
        bool idr = false, sps = false, pps = false;
        for (auto& n : nals) {
            if (n.type == 5) idr = true;
            if (n.type == 7) sps = true;
            // A PPS counts only once an SPS has been seen in the same access unit, so the check
            // also covers their order.
            if (n.type == 8 && sps) pps = true;
        }
        EXPECT_EQ(idr, key) << i;
        if (idr) {
            EXPECT_TRUE(sps && pps) << i;
            keys.push_back(i);
        }
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + size);
    }
    // Key frames fall on multiples of 25; the next would be picture 75, past the 60 encoded.
    EXPECT_EQ(keys, (std::vector<int>{0, 25, 50}));
    enc.Close();
    EXPECT_FALSE(enc.IsOpen());

    const std::string file = cliptest::Dir() + "/enc.h264";
    WriteFile(file, stream);

    // Settings as x264 states them in its option SEI.
    std::string sei;
    for (auto& n : SplitAnnexB(stream.data(), stream.size())) {
        if (n.type == 6) sei.append(n.bytes.begin(), n.bytes.end());
    }
    // The trailing space ends the number: without it "keyint=25" would also match "keyint=250",
    // and "ref=1" would match "ref=16".
    for (const char* opt : {"keyint=25 ", "keyint_min=12 ", "bframes=0 ", "ref=1 ", "threads=1 ", "qp=26",
                            "rc=cqp ", "slices=1", "lookahead_threads=1"})
        EXPECT_NE(sei.find(opt), std::string::npos) << opt;

    // The SPS seen by ffmpeg: 1280x720, one reference, 25 fps (x264 reduces
    // 1000/50000 to 1/50).
    const std::string trace =
        Shell("ffmpeg -hide_banner -i '" + file + "' -c copy -bsf:v trace_headers -f null - 2>&1");
    std::map<std::string, long long> sps;
    std::istringstream in(trace);
    std::string line;
    bool inSps = false;
    while (std::getline(in, line)) {
        // Only the first SPS is collected. Those repeated at later key frames find the map filled
        // and are skipped, so they cannot overwrite its values.
        if (line.find("] Sequence Parameter Set") != std::string::npos) inSps = sps.empty();
        if (line.find("] Picture Parameter Set") != std::string::npos) inSps = false;
        const size_t eq = line.rfind(" = ");
        if (!inSps || eq == std::string::npos) continue;
        // After the bracketed log prefix a line holds a bit position, the field's name, its bits
        // and the value behind the last " = "; the position is read just to get past it.
        std::istringstream f(line.substr(line.find("] ") + 2));
        std::string pos, name;
        f >> pos >> name;
        sps[name] = std::stoll(line.substr(eq + 3));
    }
    // Sizes are in 16-pixel macroblocks less one: (79 + 1) * 16 = 1280 and (44 + 1) * 16 = 720.
    // Both divide evenly, so no cropping is needed.
    EXPECT_EQ(sps["pic_width_in_mbs_minus1"], 79);
    EXPECT_EQ(sps["pic_height_in_map_units_minus1"], 44);
    EXPECT_EQ(sps["frame_cropping_flag"], 0);
    EXPECT_EQ(sps["max_num_ref_frames"], 1);
    EXPECT_EQ(sps["num_units_in_tick"], 1);
    // A frame lasts two ticks in H.264, so 50 / (2 * 1) gives 25 fps.
    EXPECT_EQ(sps["time_scale"], 50);
    EXPECT_EQ(sps["profile_idc"], 100);
    EXPECT_NE(trace.find("Access Unit Delimiter"), std::string::npos);

    // ffmpeg decodes it silently, and the pictures are close to the input.
    int rc = 0;
    const std::string errors =
        Shell("ffmpeg -v error -y -i '" + file + "' -f rawvideo -pix_fmt yuv420p '" + file + ".yuv' 2>&1", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(errors, "");
    const std::vector<uint8_t> decoded = ReadFile(file + ".yuv");
    // The exact size shows that as many pictures came out as went in, so picture i of the output
    // can be held against input i.
    ASSERT_EQ(decoded.size(), size_t(N) * W * H * 3 / 2);
    // Steps of 7 take pictures 0, 7 and so on up to 56, so that predicted pictures are measured as
    // well as key frame 0.
    for (int i = 0; i < N; i += 7) {
        std::vector<uint8_t> pic(decoded.begin() + size_t(i) * W * H * 3 / 2,
                                 decoded.begin() + size_t(i + 1) * W * H * 3 / 2);
        EXPECT_GT(PsnrY(pic, inputs[i], W, H), 35.0) << i;
    }
}
