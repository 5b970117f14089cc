// The codec library on its own: which engines exist, the colour converters,
// and the x264 encoder read back by the libavcodec decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <set>
#include <vector>

#include "platform/pixforge/Pixforge.h"
#include "tests/codec/CodecTestUtil.h"

using codectest::MovingPatternI420;
using codectest::MovingPatternRgb;
using codectest::PsnrY;
using codectest::SplitAnnexB;

namespace {

struct CodecDeleter {
    // Codec objects are given back through Release, not delete, so each test can leave early on a
    // failed ASSERT and still free them.
    void operator()(IPixforgeCodec* codec) const {
        if (codec) codec->Release();
    }
};
using CodecPtr = std::unique_ptr<IPixforgeCodec, CodecDeleter>;

struct EncodedUnit {
    std::vector<uint8_t> bytes;
    int frameType = 0;
};

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 15;

// Encodes pictures 0 to frames - 1 in order and returns one unit for each, even when a call fails,
// so an index into the result is also the picture number. Pictures listed in forced are requested
// as key frames.
std::vector<EncodedUnit> EncodeFrames(IPixforgeCodec* encoder, int frames, const std::set<int>& forced) {
    std::vector<EncodedUnit> units;
    // One output buffer of an uncompressed picture's size, 115200 bytes, serves all calls; each
    // unit copies its bytes out before the next encode overwrites them.
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> yuv = MovingPatternI420(kWidth, kHeight, i);
        int outLen = 0;
        int frameType = 0;
        EXPECT_TRUE(encoder->Encode(yuv.data(), out.data(), &outLen, forced.count(i) > 0, &frameType)) << i;
        EncodedUnit unit;
        // A negative length would put the end before the beginning, so it is stored as an empty
        // unit.
        unit.bytes.assign(out.begin(), out.begin() + std::max(0, outLen));
        unit.frameType = frameType;
        units.push_back(std::move(unit));
    }
    return units;
}

// Threads of this process by name.
std::map<std::string, int> ThreadNames() {
    // Each directory entry under task is a thread id, and its comm file holds the thread's name.
    // Threads sharing a name are counted together. One that ends before its file is read counts
    // under the empty name.
    std::map<std::string, int> names;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        ++names[name];
    }
    closedir(dir);
    return names;
}

}  // namespace

TEST(PixforgeFactory, OnlyTheH264SoftwareEnginesExist) {
    struct Case {
        uint32_t codec;
        int parameter;
        bool present;
        uint32_t engine;
    };
    // Parameters from 100 up ask for a decoder, lower ones for an encoder. Only 0, 2, 100 and 102
    // are expected to give an object, and only for H.264.
    const Case cases[] = {
        {PIXFORGE_CODEC_H264, 0, true, PIXFORGE_ENGINE_IPP},    {PIXFORGE_CODEC_H264, 2, true, PIXFORGE_ENGINE_QSVS},
        {PIXFORGE_CODEC_H264, 100, true, PIXFORGE_ENGINE_IPP},  {PIXFORGE_CODEC_H264, 102, true, PIXFORGE_ENGINE_QSVS},
        {PIXFORGE_CODEC_H264, 1, false, 0},                     {PIXFORGE_CODEC_H264, 11, false, 0},
        {PIXFORGE_CODEC_H264, 101, false, 0},                   {PIXFORGE_CODEC_H264, 111, false, 0},
        {PIXFORGE_CODEC_H264, 5, false, 0},                     {PIXFORGE_CODEC_H265, 0, false, 0},
        {PIXFORGE_CODEC_H265, 2, false, 0},                     {PIXFORGE_CODEC_H265, 100, false, 0},
    };
    for (const Case& c : cases) {
        CodecPtr codec(CreateVCodecExt(c.codec, c.parameter));
        EXPECT_EQ(codec != nullptr, c.present) << std::hex << c.codec << " " << std::dec << c.parameter;
        // An absent codec has been checked by now and has nothing more to ask.
        if (!codec) continue;
        EXPECT_EQ(codec->GetCodecType(), PIXFORGE_CODEC_H264);
        EXPECT_EQ(codec->GetEngineType(), c.engine);
        // An encoder object refuses the decoder side and the other way round.
        const bool decoder = c.parameter >= 100;
        // The arguments are valid, so a refusal here can only come from the object being a
        // decoder.
        EXPECT_EQ(codec->InitEncoder(kWidth, kHeight, kFps, 45, 300, 0), !decoder);
        EXPECT_EQ(codec->InitDecoder(kWidth, kHeight), decoder);
    }
    CodecPtr software(CreateVCodec(0));
    EXPECT_NE(software, nullptr);
    EXPECT_EQ(CodecPtr(CreateVCodec(11)), nullptr);
    EXPECT_EQ(CodecPtr(CreateVCodec(111)), nullptr);
}

TEST(PixforgeConvert, RoundTripFlipAndScale) {
    const int w = 64;
    const int h = 48;
    std::vector<uint8_t> rgb = MovingPatternRgb(w, h, 3);
    std::vector<uint8_t> yuv(static_cast<size_t>(PixforgeI420Size(w, h)));
    ASSERT_EQ(IPP_RGB24ToYUV420(rgb.data(), yuv.data(), w, h), 0);

    std::vector<uint8_t> back(rgb.size());
    ASSERT_EQ(IPP_YUV420ToRGB24(yuv.data(), back.data(), w, h), 0);
    // Chroma subsampling costs detail at the coloured edges only.
    EXPECT_GT(codectest::Psnr(rgb.data(), back.data(), rgb.size()), 28.0);

    // A negative height writes the rows bottom-up.
    std::vector<uint8_t> flipped(rgb.size());
    // Row 0 of the flipped picture must equal row 47 of the upright one, and so on, byte for byte.
    ASSERT_EQ(IPP_YUV420ToRGB24(yuv.data(), flipped.data(), w, -h), 0);
    for (int y = 0; y < h; ++y) {
        ASSERT_EQ(0, std::memcmp(&flipped[static_cast<size_t>(y) * w * 3],
                                 &back[static_cast<size_t>(h - 1 - y) * w * 3], static_cast<size_t>(w) * 3))
            << "row " << y;
    }

    // Scaling keeps a flat picture flat and fills the whole target.
    std::vector<uint8_t> flat(static_cast<size_t>(PixforgeI420Size(w, h)));
    // Luma and chroma get different values, so a scaler that mixed up the planes or their offsets
    // would show.
    std::fill(flat.begin(), flat.begin() + w * h, 100);
    std::fill(flat.begin() + w * h, flat.end(), 150);
    const int sw = 37;  // odd target: chroma planes of 19 x 15
    const int sh = 29;
    // The target takes 37 * 29 + 2 * 19 * 15 = 1643 bytes. The 16 bytes of value 7 behind it act
    // as a guard: they must be unchanged after scaling.
    std::vector<uint8_t> scaled(static_cast<size_t>(PixforgeI420Size(sw, sh)) + 16, 7);
    ASSERT_EQ(IPP_YUV420_Scale(flat.data(), w, h, scaled.data(), sw, sh), 0);
    const size_t scaledBytes = static_cast<size_t>(PixforgeI420Size(sw, sh));
    EXPECT_TRUE(std::all_of(scaled.begin(), scaled.begin() + sw * sh, [](uint8_t v) { return v == 100; }));
    EXPECT_TRUE(std::all_of(scaled.begin() + sw * sh, scaled.begin() + scaledBytes,
                            [](uint8_t v) { return v == 150; }));
    EXPECT_TRUE(std::all_of(scaled.begin() + scaledBytes, scaled.end(), [](uint8_t v) { return v == 7; }))
        << "wrote past the picture";

    // One bad argument per call: a null source, a zero width, a negative target width. Only the
    // height may be negative, and that was used above for the flip.
    EXPECT_EQ(IPP_RGB24ToYUV420(nullptr, yuv.data(), w, h), -1);
    EXPECT_EQ(IPP_YUV420ToRGB24(yuv.data(), back.data(), 0, h), -1);
    EXPECT_EQ(IPP_YUV420_Scale(flat.data(), w, h, scaled.data(), -1, sh), -1);
}

// x264's own threads are named for what they do, and the thread that opened
// the encoder keeps its name.
TEST(PixforgeEncoder, SliceThreadsCarryTheirOwnName) {
    // The affinity is changed below for the calling thread, so the old set is kept to put back.
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    if (CPU_COUNT(&saved) < 2) GTEST_SKIP() << "one core: x264 encodes on the caller alone";
    pthread_setname_np(pthread_self(), "pixforge-test");
    // Counted after the rename and before the encoder opens, as the baseline for the check below.
    // On Linux a new thread inherits its creator's name, so a worker left unnamed would raise this
    // count.
    const int callers = ThreadNames()["pixforge-test"];
    CodecPtr encoder(CreateVCodecExt(PIXFORGE_CODEC_H264, 0));
    // 1920 x 1080 at 60 asks for a slice thread a core on two cores.
    cpu_set_t two;
    CPU_ZERO(&two);
    // Picks the first two cores this thread may already run on; fixed numbers such as 0 and 1
    // might lie outside the permitted set.
    for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < 2; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &two);
            ++n;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const bool opened = encoder->InitEncoder(1920, 1080, 60, 60, 4000, 0);
    // Restored before the result is asserted, since a failed ASSERT returns at once and would
    // leave later tests pinned to two cores.
    sched_setaffinity(0, sizeof saved, &saved);
    ASSERT_TRUE(opened);

    // The encoder must still be open here, or its threads would no longer be listed.
    std::map<std::string, int> after = ThreadNames();
    EXPECT_GE(after["x264-slice"], 2);
    EXPECT_EQ(after["pixforge-test"], callers);
    // Linux thread names take at most 15 characters plus the terminating zero.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    EXPECT_STREQ(name, "pixforge-test");
}

TEST(PixforgeEncoder, RefusesBadSetUpsAndUnsetEncodes) {
    CodecPtr encoder(CreateVCodecExt(PIXFORGE_CODEC_H264, 0));
    ASSERT_NE(encoder, nullptr);
    std::vector<uint8_t> yuv = MovingPatternI420(kWidth, kHeight, 0);
    std::vector<uint8_t> out(yuv.size());
    // Starts at a value the call must replace, so the zero checked below proves that Encode wrote
    // it.
    int outLen = 99;
    EXPECT_FALSE(encoder->Encode(yuv.data(), out.data(), &outLen, false, nullptr));
    EXPECT_EQ(outLen, 0);  // not set up is not a broken engine

    EXPECT_FALSE(encoder->InitEncoder(321, 240, kFps, 45, 300, 0));  // odd width
    // Each call spoils one argument of the set-up that is accepted at the end: frame rate, then
    // key interval, then bit rate. The final call uses the same object, so a refused set-up must
    // not spoil a later good one.
    EXPECT_FALSE(encoder->InitEncoder(kWidth, kHeight, 0, 45, 300, 0));
    EXPECT_FALSE(encoder->InitEncoder(kWidth, kHeight, kFps, 0, 300, 0));
    EXPECT_FALSE(encoder->InitEncoder(kWidth, kHeight, kFps, 45, 0, 0));
    EXPECT_TRUE(encoder->InitEncoder(kWidth, kHeight, kFps, 45, 300, 0));
}

// Each encode gives its own picture's whole access unit: key frames exactly
// at the interval and where forced, parameter sets in front of each, one slice,
// and a decoder that gives every picture back at once.
TEST(PixforgeEncoder, OneAccessUnitPerPictureDecodedBackAtOnce) {
    // Runs the whole check once per rate mode, each with its own engine parameter and a fresh
    // encoder and decoder, so nothing carries over between the two.
    for (int rateMode : {0, 3}) {
        SCOPED_TRACE(rateMode);
        CodecPtr encoder(CreateVCodecExt(PIXFORGE_CODEC_H264, rateMode == 0 ? 0 : 2));
        ASSERT_TRUE(encoder->InitEncoder(kWidth, kHeight, kFps, 30, 600, rateMode));
        const int frames = 75;
        std::vector<EncodedUnit> units = EncodeFrames(encoder.get(), frames, {40});

        CodecPtr decoder(CreateVCodecExt(PIXFORGE_CODEC_H264, 100));
        ASSERT_TRUE(decoder->InitDecoder(kWidth, kHeight));
        std::vector<uint8_t> picture(static_cast<size_t>(PixforgeI420Size(kWidth, kHeight)));
        std::set<int> keys;
        // Starts at the score Psnr gives equal planes, so any coding loss lowers it.
        double worstPsnr = 99.0;
        size_t totalBytes = 0;
        for (int i = 0; i < frames; ++i) {
            const EncodedUnit& unit = units[static_cast<size_t>(i)];
            ASSERT_FALSE(unit.bytes.empty()) << "no access unit for picture " << i;
            EXPECT_LE(unit.bytes.size(), static_cast<size_t>(kWidth) * kHeight * 3 / 2);
            totalBytes += unit.bytes.size();
            if (unit.frameType == PIXFORGE_FRAME_KEY) keys.insert(i);

            std::vector<codectest::Nal> nals = SplitAnnexB(unit.bytes.data(), unit.bytes.size());
            int slices = 0;
            std::vector<int> types;
            for (const codectest::Nal& nal : nals) {
                types.push_back(nal.type);
                // Types 1 to 5 are the H.264 units that carry slice data; parameter sets and other
                // side data lie outside that range.
                if (nal.type >= 1 && nal.type <= 5) ++slices;
            }
            EXPECT_EQ(slices, 1) << "picture " << i;
            EXPECT_TRUE(types.back() == 1 || types.back() == 5) << "the slice comes last, picture " << i;
            // A key picture must end in an IDR slice, type 5, and carry its SPS, type 7, and PPS,
            // type 8, so decoding can begin there. Other pictures end in a type 1 slice.
            if (unit.frameType == PIXFORGE_FRAME_KEY) {
                EXPECT_EQ(types.back(), 5);
                EXPECT_NE(std::find(types.begin(), types.end(), 7), types.end()) << "SPS, picture " << i;
                EXPECT_NE(std::find(types.begin(), types.end(), 8), types.end()) << "PPS, picture " << i;
            } else {
                EXPECT_EQ(types.back(), 1);
            }

            int pictureLen = 0;
            ASSERT_TRUE(decoder->Decode(unit.bytes.data(), static_cast<int>(unit.bytes.size()), picture.data(),
                                        &pictureLen));
            // The full length must come back from the same call. A decoder that held pictures back
            // would fail here, and the comparison below would pair picture i with the wrong
            // source.
            ASSERT_EQ(pictureLen, PixforgeI420Size(kWidth, kHeight)) << "picture " << i << " did not come out";
            worstPsnr = std::min(worstPsnr, PsnrY(picture, MovingPatternI420(kWidth, kHeight, i), kWidth, kHeight));
        }
        // The interval of 30 counts from the last key frame, forced or not: 0, 30, the forced 40,
        // then 70. Picture 60 is therefore not a key frame.
        EXPECT_EQ(keys, (std::set<int>{0, 30, 40, 70}));
        EXPECT_GT(worstPsnr, 35.0);
        // 600 kbit/s over 5 s: the rate control keeps near it.
        const double kbps = totalBytes * 8.0 / (frames / static_cast<double>(kFps)) / 1000.0;
        EXPECT_GT(kbps, 300.0);
        EXPECT_LT(kbps, 900.0);
    }
}

TEST(PixforgeDecoder, ScalesToItsSizeAndSurvivesBrokenData) {
    CodecPtr encoder(CreateVCodecExt(PIXFORGE_CODEC_H264, 0));
    // A key interval of 10 over 12 pictures puts key frames at 0 and 10; the second is the restart
    // point after the garbage.
    ASSERT_TRUE(encoder->InitEncoder(kWidth, kHeight, kFps, 10, 800, 0));
    std::vector<EncodedUnit> units = EncodeFrames(encoder.get(), 12, {});

    const int dw = 160;
    const int dh = 120;
    CodecPtr decoder(CreateVCodecExt(PIXFORGE_CODEC_H264, 102));
    // Half the encoded size each way, so the decoder has to scale its output. The picture buffer
    // is sized for this target, not for the stream.
    ASSERT_TRUE(decoder->InitDecoder(dw, dh));
    std::vector<uint8_t> picture(static_cast<size_t>(PixforgeI420Size(dw, dh)));
    int len = 0;
    ASSERT_TRUE(decoder->Decode(units[0].bytes.data(), static_cast<int>(units[0].bytes.size()), picture.data(),
                                &len));
    ASSERT_EQ(len, PixforgeI420Size(dw, dh));
    std::vector<uint8_t> source = MovingPatternI420(kWidth, kHeight, 0);
    std::vector<uint8_t> expected(picture.size());
    // The reference goes through the library's own scaler, so the score reflects coding loss more
    // than a difference between scaling methods.
    ASSERT_EQ(IPP_YUV420_Scale(source.data(), kWidth, kHeight, expected.data(), dw, dh), 0);
    EXPECT_GT(PsnrY(picture, expected, dw, dh), 30.0);

    // Garbage is refused without calling the decoder broken; the next key
    // frame decodes again.
    std::vector<uint8_t> garbage = {0, 0, 0, 1, 0x65, 0xFF, 0x00, 0x13, 0x37, 0xFF, 0xEE, 0x01, 0x02, 0x03};
    len = 99;
    decoder->Decode(garbage.data(), static_cast<int>(garbage.size()), picture.data(), &len);
    // Only the length is checked: -1 is the value that would report a broken decoder.
    EXPECT_NE(len, -1);
    // Cleared so the full length checked below can only come from the key frame.
    len = 0;
    EXPECT_TRUE(decoder->Decode(units[10].bytes.data(), static_cast<int>(units[10].bytes.size()), picture.data(),
                                &len));
    // Confirms that the unit just decoded could stand alone, without the pictures before it.
    EXPECT_EQ(units[10].frameType, PIXFORGE_FRAME_KEY);
    EXPECT_EQ(len, PixforgeI420Size(dw, dh));

    // Null data with a nonzero size must fail and also reset the length, so a caller does not take
    // the old value for a picture.
    len = 99;
    EXPECT_FALSE(decoder->Decode(nullptr, 10, picture.data(), &len));
    EXPECT_EQ(len, 0);
}
