// The video codec wrapper: its fallback chain and defaults against a scripted
// codec library, and the real library underneath for pictures end to end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>
#include <vector>

#include "app/record/ProcessBufferPool.h"
#include "app/record/VideoCodec.h"
#include "platform/pixforge/Pixforge.h"
#include "tests/codec/CodecTestUtil.h"

namespace {

// A scripted codec library: which engines exist, which fail at set-up, how
// many encodes break; every call is recorded.
struct FakeLibrary {
    // Pairs of codec id and engine parameter. FakeCreate returns null for a pair not listed here,
    // so erasing one makes that engine missing rather than failing.
    std::set<std::pair<uint32_t, int>> present;
    // Matched by parameter alone, so a 1 in here fails the set-up for H.264 and H.265 alike.
    std::set<int> failingSetUp;  // engine parameters whose set-up fails
    // Counted down across codec objects, because it lives here and not in FakeCodec. A value of 3
    // thus outlasts the engines the wrapper makes anew while it retries.
    int brokenEncodes = 0;       // the next so many encodes report a broken engine
    uint32_t engineType = PIXFORGE_ENGINE_IPP;

    // Calls of the factory in order, with those that returned null, so a fallback can be read off
    // as a sequence.
    std::vector<std::pair<uint32_t, int>> creates;
    struct EncoderSetUp {
        int width, height, fps, keyint, kbps, rateMode;
    };
    std::vector<EncoderSetUp> encoderSetUps;
    std::vector<std::pair<int, int>> decoderSetUps;
    int encodes = 0;
    std::vector<std::vector<uint8_t>> encodedInputs;  // first bytes of each picture handed in
    // For comparison only. The buffer behind a pointer may have gone back to the pool by the time
    // a test looks, which is why the bytes are copied separately.
    std::vector<const uint8_t*> encodedPointers;
};
// Global because the factory is a plain function pointer with no room for a context. SetUp
// replaces it whole, so no script or record leaks from one test into the next.
FakeLibrary g_fake;

// An engine that codes nothing. It records its calls in g_fake and answers as scripted there,
// while its own state is just the codec, the parameter and the size of the last set-up.
class FakeCodec : public IPixforgeCodec {
public:
    FakeCodec(uint32_t codecId, int parameter) : m_codecId(codecId), m_parameter(parameter) {}
    uint32_t GetCodecType() override { return m_codecId; }
    // Matches the new in FakeCreate. The object is gone afterwards, so its owner must drop the
    // pointer.
    void Release() override { delete this; }
    // Read from the script at the time of the call, so a test can change the type of an engine
    // that already exists.
    uint32_t GetEngineType() override { return g_fake.engineType; }
    bool InitEncoder(int w, int h, int fps, int keyint, int kbps, int rateMode) override {
        // Recorded before the result is decided, so failed set-ups show up in the list too.
        g_fake.encoderSetUps.push_back({w, h, fps, keyint, kbps, rateMode});
        m_width = w;
        m_height = h;
        return !g_fake.failingSetUp.count(m_parameter);
    }
    bool Encode(const uint8_t* yuv, uint8_t* out, int* pOutLen, bool bForceKeyFrame, int* pFrameType) override {
        ++g_fake.encodes;
        // Copies 64 bytes without a size check, so the picture must be at least that large. The
        // smallest one encoded here, 32 x 24 in I420, has 1152 bytes.
        g_fake.encodedInputs.emplace_back(yuv, yuv + 64);
        g_fake.encodedPointers.push_back(yuv);
        // A broken engine is told by both the false result and the length -1. It leaves the output
        // and the frame type untouched.
        if (g_fake.brokenEncodes > 0) {
            --g_fake.brokenEncodes;
            *pOutLen = -1;
            return false;
        }
        std::memset(out, 0xAB, 100);
        *pOutLen = 100;
        *pFrameType = bForceKeyFrame ? PIXFORGE_FRAME_KEY : PIXFORGE_FRAME_OTHER;
        return true;
    }
    bool InitDecoder(int w, int h) override {
        g_fake.decoderSetUps.emplace_back(w, h);
        m_width = w;
        m_height = h;
        return !g_fake.failingSetUp.count(m_parameter);
    }
    bool Decode(const uint8_t*, int, uint8_t* yuv, int* pOutLen) override {
        // 0x80 in all three planes is mid grey with neutral chroma, which gives RGB values near
        // 128 whatever the size. The set-up must come first, as the size is 0 x 0 until then.
        std::memset(yuv, 0x80, static_cast<size_t>(PixforgeI420Size(m_width, m_height)));
        *pOutLen = PixforgeI420Size(m_width, m_height);
        return true;
    }

private:
    uint32_t m_codecId;
    int m_parameter;
    int m_width = 0;
    int m_height = 0;
};

IPixforgeCodec* FakeCreate(uint32_t codecId, int parameter) {
    // Noted before the lookup, so that an attempt at a missing engine is recorded as well.
    g_fake.creates.emplace_back(codecId, parameter);
    if (!g_fake.present.count({codecId, parameter})) return nullptr;
    return new FakeCodec(codecId, parameter);
}

// Just the factory is scripted. Colour conversion and scaling are the library's own functions, so
// the pictures that reach FakeCodec are really converted ones.
const PixforgeEntryPoints kFakeEntries = {&FakeCreate, &IPP_RGB24ToYUV420, &IPP_YUV420ToRGB24, &IPP_YUV420_Scale};

constexpr uint32_t kH264 = PIXFORGE_CODEC_H264;
constexpr uint32_t kH265 = PIXFORGE_CODEC_H265;

class VideoCodecFake : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = FakeLibrary();
        for (uint32_t codec : {kH264, kH265}) {
            // All of these engines exist for both codecs at the start, and a test erases what it
            // wants missing. The tests below see 1, 2 and 0 used for encoders, 101 and 102 for
            // decoders, and 11 and 111 for the hardware probes.
            for (int p : {0, 1, 2, 11, 100, 101, 102, 111}) g_fake.present.insert({codec, p});
        }
        SetPixforgeLibraryForTest(true, kFakeEntries);
    }
    void TearDown() override { ResetPixforgeLibraryForTest(); }

    using Creates = std::vector<std::pair<uint32_t, int>>;
};

}  // namespace

TEST_F(VideoCodecFake, BitRateDefaultsByCodedWidthAndFloor) {
    struct Case {
        int codedWidth;
        int kbps;
        int expected;
    };
    // The steps sit just above 176, 352 and 600, and each limit belongs to the lower step: 176
    // gives 160 but 177 gives 240. The last two rows name a rate themselves: 10 is lifted to the
    // floor of 50, and 800 passes unchanged even though the default for width 640 would be 600.
    const Case cases[] = {{174, 0, 160}, {176, 0, 160}, {177, 0, 240}, {352, 0, 240}, {353, 0, 320}, {600, 0, 320},
                          {601, 0, 600}, {1920, 0, 600}, {640, 10, 50},  {640, 800, 800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codedWidth);
        g_fake.encoderSetUps.clear();
        CVideoCodec codec;
        // The picture stays 640 wide in each case, so a default taken from the picture width
        // instead of the coded width would give 600 throughout and fail the first rows.
        ASSERT_TRUE(codec.InitEncoder(640, 480, 15, 45, c.kbps, c.codedWidth, 200, false, 1.0f, 3));
        ASSERT_EQ(g_fake.encoderSetUps.size(), 1u);
        EXPECT_EQ(g_fake.encoderSetUps[0].kbps, c.expected);
        EXPECT_EQ(g_fake.encoderSetUps[0].width, c.codedWidth);
        EXPECT_EQ(g_fake.encoderSetUps[0].rateMode, 3);
    }
    // Without a coded size the picture size is coded.
    g_fake.encoderSetUps.clear();
    CVideoCodec codec;
    ASSERT_TRUE(codec.InitEncoder(176, 144, 15, 45, 0, 0, 0, false, 1.0f, 0));
    EXPECT_EQ(g_fake.encoderSetUps[0].width, 176);
    EXPECT_EQ(g_fake.encoderSetUps[0].height, 144);
    EXPECT_EQ(g_fake.encoderSetUps[0].kbps, 160);
}

TEST_F(VideoCodecFake, H265ScaleSmallPicturesAndMissingEngine) {
    {
        // Hardware H.265 takes the scaled bit rate; the scale is clamped.
        const std::pair<float, int> scales[] = {{0.5f, 500}, {5.0f, 1000}, {0.01f, 100}};
        for (const auto& s : scales) {
            g_fake.encoderSetUps.clear();
            CVideoCodec codec;
            codec.SetMediaType(kMediaTypeH265);
            ASSERT_TRUE(codec.InitEncoder(1280, 720, 15, 45, 1000, 0, 0, true, s.first, 3));
            EXPECT_EQ(g_fake.encoderSetUps.back().kbps, s.second);
            EXPECT_EQ(codec.GetMediaType(), kMediaTypeH265);
        }
    }
    {
        // A 300 x 200 H.265 encoder is made as H.264.
        g_fake.creates.clear();
        CVideoCodec codec;
        codec.SetMediaType(kMediaTypeH265);
        ASSERT_TRUE(codec.InitEncoder(300, 200, 15, 45, 300, 0, 0, true, 1.0f, 3));
        // A single create shows that the codec is switched before an engine is asked for, not
        // after a failed H.265 attempt.
        EXPECT_EQ(g_fake.creates, (Creates{{kH264, 1}}));
        EXPECT_EQ(codec.GetMediaType(), kMediaTypeH264);
    }
    {
        // No H.265 engine: the same set-up falls back to H.264, and stays there.
        g_fake.present.erase({kH265, 1});
        g_fake.creates.clear();
        CVideoCodec codec;
        codec.SetMediaType(kMediaTypeH265);
        ASSERT_TRUE(codec.InitEncoder(1280, 720, 15, 45, 1000, 0, 0, true, 0.5f, 3));
        // Both creates come from one call. A missing engine is passed over within the set-up,
        // whereas an engine whose set-up fails costs the caller a failed call.
        EXPECT_EQ(g_fake.creates, (Creates{{kH265, 1}, {kH264, 1}}));
        EXPECT_EQ(g_fake.encoderSetUps.back().kbps, 1000) << "no H.265 scale for H.264";
        codec.SetMediaType(kMediaTypeH265);
        ASSERT_TRUE(codec.InitEncoder(1280, 720, 15, 45, 1000, 0, 0, true, 0.5f, 3));
        EXPECT_EQ(g_fake.creates.back(), (std::pair<uint32_t, int>{kH264, 1}));
    }
}

TEST_F(VideoCodecFake, HardwareSetUpFailureWalksDownTheEngines) {
    // Both engines can be created but refuse their set-up. Each InitEncoder call tries one engine
    // and a failure moves the wrapper on, so the calls go to 1, then 2, then 0, and the third
    // succeeds.
    g_fake.failingSetUp = {1, 2};
    CVideoCodec codec;
    EXPECT_FALSE(codec.InitEncoder(640, 480, 15, 45, 500, 0, 0, true, 1.0f, 3));
    // A failed set-up leaves no engine behind, so the caller can simply call InitEncoder again.
    EXPECT_FALSE(codec.IsCreated());
    EXPECT_FALSE(codec.InitEncoder(640, 480, 15, 45, 500, 0, 0, true, 1.0f, 3));
    EXPECT_TRUE(codec.InitEncoder(640, 480, 15, 45, 500, 0, 0, true, 1.0f, 3));
    EXPECT_EQ(g_fake.creates, (Creates{{kH264, 1}, {kH264, 2}, {kH264, 0}}));
    EXPECT_TRUE(codec.IsCreated());

    // Without the wish for hardware a fresh wrapper starts at the Intel
    // software engine.
    g_fake.creates.clear();
    g_fake.failingSetUp.clear();
    // A new object is needed, since the position in the chain belongs to the wrapper and the first
    // one has already reached engine 0.
    CVideoCodec soft;
    EXPECT_TRUE(soft.InitEncoder(640, 480, 15, 45, 500, 0, 0, false, 1.0f, 3));
    EXPECT_EQ(g_fake.creates, (Creates{{kH264, 2}}));
    EXPECT_FALSE(soft.IsHwCodec());
    g_fake.engineType = 0x48574543;  // an engine type outside the software ones
    // The same wrapper now answers differently without a new set-up: the answer follows the
    // engine's reported type, not the wish passed to InitEncoder.
    EXPECT_TRUE(soft.IsHwCodec());
}

TEST_F(VideoCodecFake, BrokenEncodesRetryWithNewSetUps) {
    const int w = 64;
    const int h = 48;
    std::vector<uint8_t> rgb = codectest::MovingPatternRgb(w, h, 1);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3 / 2);
    {
        // Broken three times: three attempts, two new set-ups (rate mode 0),
        // failure.
        CVideoCodec codec;
        ASSERT_TRUE(codec.InitEncoder(w, h, 15, 45, 200, 0, 0, false, 1.0f, 3));
        g_fake.brokenEncodes = 3;
        // Cleared after the first set-up, so the lists below hold just what Encode does on its
        // own.
        g_fake.creates.clear();
        g_fake.encoderSetUps.clear();
        int len = 0;
        bool key = false;
        EXPECT_FALSE(codec.Encode(rgb.data(), static_cast<int>(rgb.size()), out.data(), &len, true, &key, false));
        EXPECT_EQ(len, -1);
        EXPECT_EQ(g_fake.encodes, 3);
        // The first attempt ran on engine 2 from the set-up above. The retries go to engine 0, and
        // once there the wrapper makes the same engine again instead of running off the end of the
        // chain.
        EXPECT_EQ(g_fake.creates, (Creates{{kH264, 0}, {kH264, 0}}));
        ASSERT_EQ(g_fake.encoderSetUps.size(), 2u);
        // The caller asked for rate mode 3, which the set-ups made during a retry do not keep.
        EXPECT_EQ(g_fake.encoderSetUps[0].rateMode, 0);
        EXPECT_EQ(g_fake.encoderSetUps[1].rateMode, 0);
    }
    {
        // Broken once, scaled: the second attempt gets the same picture in
        // the new set-up's buffers.
        g_fake = FakeLibrary();
        g_fake.present = {{kH264, 2}, {kH264, 0}};
        CVideoCodec codec;
        // A coded size of 32 x 24 for a 64 x 48 picture makes the wrapper scale, so the engine
        // reads from a buffer of the wrapper and not from the caller's picture.
        ASSERT_TRUE(codec.InitEncoder(w, h, 15, 45, 200, 32, 24, false, 1.0f, 3));
        // Other buffers in the pool, so that a new set-up gets other ones.
        uint8_t* spare1 = GetProcessBufferMgr().GetBuffer(w * h * 3);
        uint8_t* spare2 = GetProcessBufferMgr().GetBuffer(w * h * 3);
        GetProcessBufferMgr().ReleaseBuffer(spare1);
        GetProcessBufferMgr().ReleaseBuffer(spare2);
        std::memset(spare1, 0x11, 64);
        std::memset(spare2, 0x22, 64);
        g_fake.brokenEncodes = 1;
        int len = 0;
        bool key = false;
        EXPECT_TRUE(codec.Encode(rgb.data(), static_cast<int>(rgb.size()), out.data(), &len, true, &key, false));
        EXPECT_EQ(len, 100);
        EXPECT_TRUE(key);
        ASSERT_EQ(g_fake.encodedInputs.size(), 2u);
        // The engine must see the same picture twice. If the retry read the new buffers without
        // filling them again, the first 64 bytes would differ.
        EXPECT_EQ(g_fake.encodedInputs[0], g_fake.encodedInputs[1]);
        EXPECT_NE(g_fake.encodedPointers[0], g_fake.encodedPointers[1]) << "a buffer given back to the pool";
        EXPECT_EQ(g_fake.creates, (Creates{{kH264, 2}, {kH264, 0}}));
    }
    {
        // A source shorter than the picture never reaches the engine.
        g_fake.encodes = 0;
        CVideoCodec codec;
        ASSERT_TRUE(codec.InitEncoder(w, h, 15, 45, 200, 0, 0, false, 1.0f, 3));
        int len = 0;
        // An RGB picture of 64 x 48 has 9216 bytes, so 9215 are refused before conversion could
        // read past the end.
        EXPECT_FALSE(codec.Encode(rgb.data(), static_cast<int>(rgb.size()) - 1, out.data(), &len, false, nullptr,
                                  false));
        // The last argument marks the source as I420, which needs 4608 bytes here. One of 9217
        // bytes, a byte more than even the RGB picture, is refused too.
        std::vector<uint8_t> big(static_cast<size_t>(w) * h * 3 + 1);
        EXPECT_FALSE(codec.Encode(big.data(), static_cast<int>(big.size()), out.data(), &len, false, nullptr, true));
        EXPECT_EQ(g_fake.encodes, 0);
    }
}

TEST_F(VideoCodecFake, MissingLibraryOrExportFailsEverySetUp) {
    // The entries are still filled in, yet the library counts as not loaded. The empty list of
    // creates below proves that the factory is not called in that state.
    SetPixforgeLibraryForTest(false, kFakeEntries);
    CVideoCodec codec;
    EXPECT_FALSE(codec.InitEncoder(320, 240, 15, 45, 300, 0, 0, false, 1.0f, 3));
    EXPECT_FALSE(codec.InitEncoder(320, 240, 15, 45, 300, 0, 0, false, 1.0f, 3));
    EXPECT_FALSE(codec.InitDecoder2(320, 240, 0, 0, false, false));
    EXPECT_FALSE(CVideoCodec::IsSupportH26Xhw(false, false));
    EXPECT_TRUE(g_fake.creates.empty());
    std::vector<uint8_t> rgb(320 * 240 * 3);
    std::vector<uint8_t> out(320 * 240 * 3);
    int len = 5;
    EXPECT_FALSE(codec.Encode(rgb.data(), static_cast<int>(rgb.size()), out.data(), &len, false, nullptr, false));
    // Without a decoder this returns true with length 0, unlike Encode, which returns false. A
    // caller has to check the length to know whether there is a picture.
    EXPECT_TRUE(codec.Decode(rgb.data(), 10, out.data(), &len));
    EXPECT_EQ(len, 0);

    // Here the library counts as loaded but the factory pointer is null, which must end in a
    // failed set-up and not in a call through null.
    PixforgeEntryPoints noFactory = kFakeEntries;
    noFactory.createVCodecExt = nullptr;
    SetPixforgeLibraryForTest(true, noFactory);
    EXPECT_FALSE(codec.InitEncoder(320, 240, 15, 45, 300, 0, 0, false, 1.0f, 3));
}

TEST_F(VideoCodecFake, HardwareProbes) {
    EXPECT_TRUE(CVideoCodec::IsSupportH26Xhw(false, false));
    // The probe asks for parameter 11, not the 1 of a normal hardware encoder, and sets up a small
    // fixed encoder of its own.
    EXPECT_EQ(g_fake.creates, (Creates{{kH264, 11}}));
    ASSERT_EQ(g_fake.encoderSetUps.size(), 1u);
    EXPECT_EQ(g_fake.encoderSetUps[0].width, 320);
    EXPECT_EQ(g_fake.encoderSetUps[0].kbps, 120);

    // The decoder probe decodes a bitstream made once by the software encoder.
    g_fake.creates.clear();
    EXPECT_TRUE(CVideoCodec::IsSupportH26Xhw(true, false));
    EXPECT_TRUE(CVideoCodec::IsSupportH26Xhw(true, false));
    // The first probe creates decoder 111 and then software encoder 0 for the bitstream. The
    // second creates just the decoder, because the bitstream is kept between calls.
    EXPECT_EQ(g_fake.creates, (Creates{{kH264, 111}, {kH264, 0}, {kH264, 111}}));
    EXPECT_EQ(g_fake.decoderSetUps, (std::vector<std::pair<int, int>>{{176, 144}, {176, 144}}));

    // Only the encoder engine goes away, so the H.265 encoder probe fails while the decoder probe,
    // which uses 111, still succeeds.
    g_fake.present.erase({kH265, 11});
    EXPECT_FALSE(CVideoCodec::IsSupportH26Xhw(false, true));
    EXPECT_TRUE(CVideoCodec::IsSupportH26Xhw(true, true));
}

TEST_F(VideoCodecFake, DecoderEnginesAndIniWish) {
    const std::string home = codectest::TestDir() + "/xdg-data";
    // Moves the data folder below the test's own directory, so the ini file written and removed
    // here is not the user's.
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    const std::string folder = GetLocalDataDir("/ConveneIni", true);
    // Exactly one slash joins the parts whether or not the name starts with one, and an empty name
    // adds none at the end.
    EXPECT_EQ(folder, home + "/Zentro/Orbique/ConveneIni");
    EXPECT_EQ(GetLocalDataDir("sub", false), home + "/Zentro/Orbique/sub");
    EXPECT_EQ(GetLocalDataDir("", false), home + "/Zentro/Orbique");
    // A file left by an earlier run would carry the wish for hardware into the first case.
    std::remove((folder + "/Convene.ini").c_str());

    {
        CVideoCodec codec;
        ASSERT_TRUE(codec.InitDecoder(320, 240, 0, 0, false));
        EXPECT_EQ(g_fake.creates.back(), (std::pair<uint32_t, int>{kH264, 102}));
    }
    {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the next line reads it.
        std::ofstream(folder + "/Convene.ini") << "[CONFIG]\nUseH264hwDec=1\n";
        // Section and key are written in another case than in the file, as both are matched
        // without regard to case. A missing key gives the caller's default, 7 below.
        EXPECT_EQ(ReadIniInt(folder + "/Convene.ini", "config", "usEH264HWdec", 0), 1);
        EXPECT_EQ(ReadIniInt(folder + "/Convene.ini", "CONFIG", "missing", 7), 7);
        // The hardware decoder fails: the next set-up takes the Intel engine.
        g_fake.failingSetUp = {101};
        CVideoCodec codec;
        // As with encoders, one call tries one engine, so the caller sees the failure of 101 and
        // gets 102 on its next call.
        EXPECT_FALSE(codec.InitDecoder(320, 240, 0, 0, false));
        EXPECT_EQ(g_fake.creates.back(), (std::pair<uint32_t, int>{kH264, 101}));
        EXPECT_TRUE(codec.InitDecoder(320, 240, 0, 0, false));
        EXPECT_EQ(g_fake.creates.back(), (std::pair<uint32_t, int>{kH264, 102}));
    }
    std::remove((folder + "/Convene.ini").c_str());
    {
        // The Intel engine decodes at the stream size; the wrapper scales.
        g_fake.failingSetUp.clear();
        g_fake.decoderSetUps.clear();
        CVideoCodec codec;
        // The stream is 320 x 240 and the wanted picture 160 x 120, so the output is 160 * 120 * 3
        // = 57600 bytes.
        ASSERT_TRUE(codec.InitDecoder2(320, 240, 160, 120, false, false));
        EXPECT_EQ(g_fake.decoderSetUps.back(), (std::pair<int, int>{320, 240}));
        std::vector<uint8_t> unit(50, 1);
        std::vector<uint8_t> rgb(160 * 120 * 3, 0);
        int len = 0;
        EXPECT_TRUE(codec.Decode(unit.data(), static_cast<int>(unit.size()), rgb.data(), &len));
        EXPECT_EQ(len, 160 * 120 * 3);
        // The fake's grey comes out near 128, with 2 either way for rounding. The buffer starts as
        // zeros, so a pixel left unwritten fails the check.
        EXPECT_TRUE(std::all_of(rgb.begin(), rgb.end(), [](uint8_t v) { return v >= 126 && v <= 130; }));
    }
    unsetenv("XDG_DATA_HOME");
}

// The real library under the wrapper: RGB pictures scaled to the coded size,
// encoded, decoded back to RGB (upright and flipped); buffers return to the
// pool.
TEST(VideoCodecPixforge, EncodeScaledAndDecodeBack) {
    ResetPixforgeLibraryForTest();
    const int w = 320;
    const int h = 240;
    const int cw = 160;
    const int ch = 120;
    CVideoCodec encoder;
    ASSERT_TRUE(encoder.InitEncoder(w, h, 15, 45, 500, cw, ch, false, 1.0f, 3));
    EXPECT_FALSE(encoder.IsHwCodec());
    EXPECT_EQ(encoder.GetMediaType(), kMediaTypeH264);
    CVideoCodec decoder;
    CVideoCodec flippedDecoder;
    ASSERT_TRUE(decoder.InitDecoder2(cw, ch, 0, 0, false, false));
    ASSERT_TRUE(flippedDecoder.InitDecoder2(cw, ch, 0, 0, false, true));

    std::vector<uint8_t> out(static_cast<size_t>(cw) * ch * 3 / 2);
    std::vector<uint8_t> rgb(static_cast<size_t>(cw) * ch * 3);
    std::vector<uint8_t> flipped(rgb.size());
    for (int i = 0; i < 10; ++i) {
        std::vector<uint8_t> source = codectest::MovingPatternRgb(w, h, i);
        int len = 0;
        bool key = false;
        ASSERT_TRUE(encoder.Encode(source.data(), static_cast<int>(source.size()), out.data(), &len, i == 5, &key,
                                   false));
        ASSERT_GT(len, 0);
        // Picture 0 opens the stream and picture 5 is forced. The key interval of 45 is longer
        // than the ten pictures, so no other key frame is due.
        EXPECT_EQ(key, i == 0 || i == 5);

        int rgbLen = 0;
        EXPECT_TRUE(decoder.Decode(out.data(), len, rgb.data(), &rgbLen));
        ASSERT_EQ(rgbLen, cw * ch * 3);
        int flippedLen = 0;
        EXPECT_TRUE(flippedDecoder.Decode(out.data(), len, flipped.data(), &flippedLen));
        ASSERT_EQ(flippedLen, cw * ch * 3);
        for (int y = 0; y < ch; ++y) {
            // Row 0 of the flipped picture must equal row 119 of the upright one. The bytes can
            // match exactly because both decoders get the same stream and differ only in row
            // order.
            ASSERT_EQ(0, std::memcmp(&flipped[static_cast<size_t>(y) * cw * 3],
                                     &rgb[static_cast<size_t>(ch - 1 - y) * cw * 3], static_cast<size_t>(cw) * 3));
        }
        // Against the source scaled the same way, through the same converters.
        std::vector<uint8_t> yuv(static_cast<size_t>(PixforgeI420Size(w, h)));
        std::vector<uint8_t> small(static_cast<size_t>(PixforgeI420Size(cw, ch)));
        std::vector<uint8_t> expected(rgb.size());
        // Converted at full size first and scaled in I420 afterwards. With the same steps on both
        // sides, the measured difference is the loss from coding and not from scaling.
        IPP_RGB24ToYUV420(source.data(), yuv.data(), w, h);
        IPP_YUV420_Scale(yuv.data(), w, h, small.data(), cw, ch);
        IPP_YUV420ToRGB24(small.data(), expected.data(), cw, ch);
        EXPECT_GT(codectest::Psnr(rgb.data(), expected.data(), rgb.size()), 30.0) << "picture " << i;
    }

    // An I420 source is taken as it is.
    std::vector<uint8_t> yuv = codectest::MovingPatternI420(w, h, 3);
    int len = 0;
    // The null shows that a caller may leave out the key frame flag.
    EXPECT_TRUE(encoder.Encode(yuv.data(), static_cast<int>(yuv.size()), out.data(), &len, false, nullptr, true));
    EXPECT_GT(len, 0);

    const size_t before = GetProcessBufferMgr().FreeCount();
    encoder.Release();
    EXPECT_FALSE(encoder.IsCreated());
    // The encoder gives two buffers back, but the pool keeps no more than 10 free: from 9 the
    // count goes to 10, not 11.
    EXPECT_EQ(GetProcessBufferMgr().FreeCount(), std::min<size_t>(before + 2, 10));

    // No hardware here.
    EXPECT_FALSE(CVideoCodec::IsSupportH26Xhw(false, false));
    EXPECT_FALSE(CVideoCodec::IsSupportH26Xhw(true, false));
}
