// The colour conversions of libReelview.so against tables worked out here
// from libyuv's integer BT.601 formulas and known outputs, and the library's
// entry points that need no display.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "IReelview.h"
#include "ReelviewTestUtil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// libyuv's BT.601 limited-range forward formulas; chroma is taken from each
// 2 x 2 block averaged with rounding, the two rows first, then the two columns.
int RefY(int r, int g, int b) { return (66 * r + 129 * g + 25 * b + 0x1080) >> 8; }
// The 0x8000 puts the chroma zero point at 128. The weights of U and V each sum to zero, so a grey
// pixel gives exactly 128. Pure red gives U = (32768 - 38 * 255) >> 8 = 90.
int RefU(int r, int g, int b) { return (112 * b - 74 * g - 38 * r + 0x8000) >> 8; }
int RefV(int r, int g, int b) { return (112 * r - 94 * g - 18 * b + 0x8000) >> 8; }
// Rounds halves up, so the order of nesting matters: a block with 0 and 1 above 0 and 0 gives
// Avg(Avg(0,0), Avg(1,0)) = 1, while one rounded mean of all four would give 0.
int Avg(int a, int b) { return (a + b + 1) >> 1; }

// Expects tightly packed rows and an even width and height. Rows keep their order, so the first
// input row becomes the first luma row.
Bytes RefRgb24ToI420(const Bytes& bgr, int w, int h) {
    Bytes out(static_cast<size_t>(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &bgr[(y * w + x) * 3];
            out[y * w + x] = static_cast<uint8_t>(RefY(p[2], p[1], p[0]));
        }
    }
    // The planes follow each other without gaps: for 4 x 2 the luma takes bytes 0 to 7, U starts
    // at 8 and V at 10.
    uint8_t* u = &out[w * h];
    uint8_t* v = u + w * h / 4;
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            int c[3];
            for (int k = 0; k < 3; ++k) {
                // r0 and r1 point at the left pixel of the block in its upper and lower row;
                // adding 3 reaches the same colour of the pixel to the right.
                const uint8_t* r0 = &bgr[((2 * y) * w + 2 * x) * 3];
                const uint8_t* r1 = &bgr[((2 * y + 1) * w + 2 * x) * 3];
                c[k] = Avg(Avg(r0[k], r1[k]), Avg(r0[k + 3], r1[k + 3]));
            }
            u[y * (w / 2) + x] = static_cast<uint8_t>(RefU(c[2], c[1], c[0]));
            v[y * (w / 2) + x] = static_cast<uint8_t>(RefV(c[2], c[1], c[0]));
        }
    }
    return out;
}

// The inverse runs past a byte at both ends. Luma 255 with neutral chroma gives 17836 >> 6 = 278,
// which must become 255 and not wrap to 22.
int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// libyuv's BT.601 inverse in 6-bit fixed point (YG 18997, YB -1160, UB 128,
// UG 25, VG 52, VR 102).
void RefYuvToBgr(int y, int u, int v, uint8_t* bgr) {
    // Multiplying by 0x0101 repeats the byte in both halves of a 16-bit value, so 255 becomes
    // 65535. With the offset taken off, luma 16 gives 31 and luma 235 gives 16346, which after the
    // shift by 6 are 0 and 255.
    const int y1 = static_cast<int>((static_cast<uint32_t>(y * 0x0101) * 18997u) >> 16) - 1160;
    const int ui = u - 128;
    const int vi = v - 128;
    // Bytes are written blue, green, red. For Y 81, U 90, V 240, y1 is 4874: blue is (4874 - 4864)
    // >> 6 = 0, green is (4874 - 4874) >> 6 = 0 and red is (4874 + 11424) >> 6 = 254.
    bgr[0] = static_cast<uint8_t>(Clamp255((y1 + ui * 128) >> 6));
    bgr[1] = static_cast<uint8_t>(Clamp255((y1 - (ui * 25 + vi * 52)) >> 6));
    bgr[2] = static_cast<uint8_t>(Clamp255((y1 + vi * 102) >> 6));
}

Bytes RefI420ToRgb24(const Bytes& yuv, int w, int h) {
    Bytes out(static_cast<size_t>(w) * h * 3);
    const uint8_t* u = &yuv[w * h];
    const uint8_t* v = u + w * h / 4;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // All four pixels of a 2 x 2 block use the same chroma sample, with no blending
            // between neighbours. In a picture 4 wide, pixel (3, 1) reads sample 1.
            const int c = (y / 2) * (w / 2) + x / 2;
            RefYuvToBgr(yuv[y * w + x], u[c], v[c], &out[(y * w + x) * 3]);
        }
    }
    return out;
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// run and a failing picture can be made again.
Bytes Random(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes out(n);
    for (uint8_t& b : out) {
        b = static_cast<uint8_t>(gen());
    }
    return out;
}

// ---- RGB24 -> I420 ----

TEST(Rgb24ToYuv420, FourByTwoGivesTwelveContiguousBytes) {
    // Blue, green, red byte order; one pixel each of known colours.
    const Bytes in = {0, 0, 255,  0, 255, 0,  255, 0, 0,  255, 255, 255,
                      0, 0, 0,    0, 0, 255,  10, 20, 30, 200, 100, 50};
    // The last four bytes are a guard behind the 12 bytes of I420 (8 luma, 2 U, 2 V); they must
    // still hold 0xEE afterwards.
    Bytes out(12 + 4, 0xEE);
    // The two YUV420 conversions return 1 on success and 0 on failure, whereas the RGB24/RGB32 and
    // scaling calls return 0 on success.
    ASSERT_EQ(OB_RGB24ToYUV420(const_cast<uint8_t*>(in.data()), out.data(), 4, 2), 1);
    const Bytes expected = RefRgb24ToI420(in, 4, 2);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), expected);
    EXPECT_EQ(Bytes(out.begin() + 12, out.end()), Bytes(4, 0xEE)) << "wrote past the I420 layout";
}

// The input colour is listed in memory order, blue first; y, u and v are the values that every
// sample of the matching plane must hold.
struct SolidCase {
    const char* name;
    uint8_t b, g, r;
    uint8_t y, u, v;
};

class Rgb24ToYuv420Solid : public ::testing::TestWithParam<SolidCase> {};

// Known outputs of libyuv for solid pictures.
TEST_P(Rgb24ToYuv420Solid, MatchesKnownValues) {
    const SolidCase& c = GetParam();
    // 6 x 4 gives 24 luma samples and 6 of each chroma, and a width that is not a multiple of 4.
    const int w = 6;
    const int h = 4;
    Bytes in(w * h * 3);
    for (int i = 0; i < w * h; ++i) {
        in[i * 3] = c.b;
        in[i * 3 + 1] = c.g;
        in[i * 3 + 2] = c.r;
    }
    Bytes out(w * h * 3 / 2);
    ASSERT_EQ(OB_RGB24ToYUV420(in.data(), out.data(), w, h), 1);
    Bytes expected(w * h, c.y);
    expected.insert(expected.end(), w * h / 4, c.u);
    expected.insert(expected.end(), w * h / 4, c.v);
    EXPECT_EQ(out, expected);
}

// The values agree with the reference formulas: red has luma (66 * 255 + 4224) >> 8 = 82. The last
// argument names each instance after its case; gtest accepts only letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(
    Colours, Rgb24ToYuv420Solid,
    ::testing::Values(SolidCase{"Black", 0, 0, 0, 16, 128, 128},
                      SolidCase{"White", 255, 255, 255, 235, 128, 128},
                      SolidCase{"Red", 0, 0, 255, 82, 90, 239},
                      SolidCase{"Green", 0, 255, 0, 144, 54, 34},
                      SolidCase{"Blue", 255, 0, 0, 41, 239, 110}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rgb24ToYuv420, RandomPicturesMatchTheFormulas) {
    // Both sides stay even because the reference reads whole 2 x 2 blocks. Widths such as 34 leave
    // a few pixels over after groups of 16 or 32, where a vectorised row loop has to finish
    // differently.
    const int sizes[][2] = {{2, 2}, {8, 6}, {34, 10}, {64, 48}, {176, 144}};
    unsigned seed = 1;
    for (const auto& s : sizes) {
        const Bytes in = Random(static_cast<size_t>(s[0]) * s[1] * 3, seed++);
        Bytes out(static_cast<size_t>(s[0]) * s[1] * 3 / 2);
        ASSERT_EQ(OB_RGB24ToYUV420(const_cast<uint8_t*>(in.data()), out.data(), s[0], s[1]), 1);
        EXPECT_EQ(out, RefRgb24ToI420(in, s[0], s[1])) << s[0] << "x" << s[1];
    }
}

// Each call has exactly one bad argument, in turn the height, the output, the input and the width,
// so every term of the logged condition is shown to fail by itself.
TEST(Yuv420Conversions, ZeroArgumentsFailWithoutTouchingTheOutput) {
    Bytes in(4 * 2 * 3, 7);
    Bytes out(12, 0xEE);
    // The log also keeps lines from earlier calls, so the test compares the growth of the count
    // and not its absolute value.
    const size_t before = reeltest::CountLines("expr=InBuf && OutBuf && iWidth && iHeight");
    EXPECT_EQ(OB_RGB24ToYUV420(in.data(), out.data(), 4, 0), 0);
    EXPECT_EQ(OB_RGB24ToYUV420(in.data(), nullptr, 4, 2), 0);
    EXPECT_EQ(OB_YUV420ToRGB24(nullptr, out.data(), 4, 2), 0);
    EXPECT_EQ(OB_YUV420ToRGB24(in.data(), out.data(), 0, 2), 0);
    EXPECT_EQ(out, Bytes(12, 0xEE));
    const auto lines = reeltest::FindLines("Assert failed: file=./Reelview line=");
    // One line for each of the four refused calls. The ASSERT also ends the test before the last
    // line is looked at if the log has not grown.
    ASSERT_EQ(reeltest::CountLines("expr=InBuf && OutBuf && iWidth && iHeight") - before, 4u);
    EXPECT_EQ(lines.back().first, "ERR");
}

// ---- I420 -> RGB24 ----

TEST(Yuv420ToRgb24, KnownPoints) {
    struct Point {
        uint8_t y, u, v, b, g, r;
    };
    // The third point is close to pure red yet comes out as 254, since the fixed-point sum is
    // 16298 and 16298 >> 6 drops the fraction. The fourth overshoots in green and undershoots in
    // red, so it needs both clamps.
    const Point points[] = {{16, 128, 128, 0, 0, 0},
                            {235, 128, 128, 255, 255, 255},
                            {81, 90, 240, 0, 0, 254},
                            {145, 54, 34, 2, 255, 0}};
    for (const Point& p : points) {
        Bytes in = {p.y, p.y, p.y, p.y, p.u, p.v};
        // A 2 x 2 picture takes 12 bytes; the three behind them are a guard the size of one pixel.
        Bytes out(2 * 2 * 3 + 3, 0xEE);
        ASSERT_EQ(OB_YUV420ToRGB24(in.data(), out.data(), 2, 2), 1);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(out[i * 3], p.b) << int(p.y) << "/" << int(p.u) << "/" << int(p.v);
            EXPECT_EQ(out[i * 3 + 1], p.g);
            EXPECT_EQ(out[i * 3 + 2], p.r);
        }
        EXPECT_EQ(Bytes(out.begin() + 12, out.end()), Bytes(3, 0xEE));
    }
}

TEST(Yuv420ToRgb24, RandomPicturesMatchTheFormulas) {
    const int sizes[][2] = {{2, 2}, {4, 2}, {10, 6}, {64, 48}, {176, 144}};
    unsigned seed = 100;
    for (const auto& s : sizes) {
        const Bytes in = Random(static_cast<size_t>(s[0]) * s[1] * 3 / 2, seed++);
        Bytes out(static_cast<size_t>(s[0]) * s[1] * 3);
        ASSERT_EQ(OB_YUV420ToRGB24(const_cast<uint8_t*>(in.data()), out.data(), s[0], s[1]), 1);
        EXPECT_EQ(out, RefI420ToRgb24(in, s[0], s[1])) << s[0] << "x" << s[1];
    }
}

// ---- RGB24 <-> RGB32 ----

TEST(Rgb24Rgb32, ConvertsBothWaysWithStrides) {
    const int w = 5;
    const int h = 3;
    // The strides differ from the packed row lengths on both sides: 16 bytes against 15 in the
    // source, 28 against 20 in the target. Code that computed rows from the width would drift from
    // the second row on.
    const int srcStride = w * 3 + 1;  // padded rows
    const int dstStride = w * 4 + 8;
    Bytes rgb24 = Random(static_cast<size_t>(srcStride) * h, 7);
    Bytes rgb32(static_cast<size_t>(dstStride) * h, 0xEE);
    ASSERT_EQ(OB_RGB24ToRGB32(rgb24.data(), srcStride, rgb32.data(), dstStride, w, h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &rgb24[y * srcStride + x * 3];
            const uint8_t* d = &rgb32[y * dstStride + x * 4];
            EXPECT_EQ(d[0], s[0]);
            EXPECT_EQ(d[1], s[1]);
            EXPECT_EQ(d[2], s[2]);
            // RGB24 has no fourth channel, so the conversion must fill it with 255.
            EXPECT_EQ(d[3], 255);
        }
        // Bytes 20 to 27 of each target row belong to the caller and must keep their 0xEE.
        for (int pad = w * 4; pad < dstStride; ++pad) {
            EXPECT_EQ(rgb32[y * dstStride + pad], 0xEE) << "padding written";
        }
    }
    // The way back writes packed rows, so the result is compared row by row with the source,
    // leaving out the source's padding byte.
    Bytes back(static_cast<size_t>(w) * 3 * h);
    ASSERT_EQ(OB_RGB32ToRGB24(rgb32.data(), dstStride, back.data(), w * 3, w, h), 0);
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(Bytes(back.begin() + y * w * 3, back.begin() + (y + 1) * w * 3),
                  Bytes(rgb24.begin() + y * srcStride, rgb24.begin() + y * srcStride + w * 3));
    }
}

TEST(Rgb24Rgb32, NegativeHeightTurnsThePictureUpsideDown) {
    const int w = 3;
    const int h = 4;
    const Bytes rgb24 = Random(static_cast<size_t>(w) * 3 * h, 11);
    Bytes rgb32(static_cast<size_t>(w) * 4 * h);
    // Only the sign of the height asks for the flip; the strides stay positive. With h = 4, output
    // row 0 must equal input row 3.
    ASSERT_EQ(OB_RGB24ToRGB32(rgb24.data(), w * 3, rgb32.data(), w * 4, w, -h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &rgb24[(h - 1 - y) * w * 3 + x * 3];
            const uint8_t* d = &rgb32[y * w * 4 + x * 4];
            EXPECT_EQ(Bytes(d, d + 3), Bytes(s, s + 3)) << "row " << y;
        }
    }
}

// ---- Scaling ----

Bytes Plane(const Bytes& i420, int w, int h, int plane) {
    // For 16 x 8 the luma is 128 bytes, U starts at 128 and V at 160, each 32 bytes long. The
    // sizes assume an even width and height.
    const size_t ySize = static_cast<size_t>(w) * h;
    const size_t cSize = ySize / 4;
    const size_t offset = plane == 0 ? 0 : plane == 1 ? ySize : ySize + cSize;
    return Bytes(i420.begin() + offset, i420.begin() + offset + (plane == 0 ? ySize : cSize));
}

TEST(Yuv420Scale, SameSizeCopies) {
    const Bytes src = Random(16 * 8 * 3 / 2, 21);
    Bytes dst(src.size());
    ASSERT_EQ(OB_YUV420_Scale(src.data(), 16, 8, dst.data(), 16, 8), 0);
    EXPECT_EQ(dst, src);
}

TEST(Yuv420Scale, HalvingAveragesPairsOfTheEvenRows) {
    const int w = 16;
    const int h = 8;
    const Bytes src = Random(static_cast<size_t>(w) * h * 3 / 2, 22);
    Bytes dst(static_cast<size_t>(w / 2) * (h / 2) * 3 / 2);
    ASSERT_EQ(OB_YUV420_Scale(src.data(), w, h, dst.data(), w / 2, h / 2), 0);
    for (int plane = 0; plane < 3; ++plane) {
        const int sw = plane ? w / 2 : w;
        const int sh = plane ? h / 2 : h;
        const Bytes s = Plane(src, w, h, plane);
        const Bytes d = Plane(dst, w / 2, h / 2, plane);
        for (int y = 0; y < sh / 2; ++y) {
            for (int x = 0; x < sw / 2; ++x) {
                // Only the two neighbours in the even source row count; the odd row below is not
                // blended in. Target sample (1, 1) is the rounded mean of columns 2 and 3 of row
                // 2.
                const int expected = Avg(s[2 * y * sw + 2 * x], s[2 * y * sw + 2 * x + 1]);
                ASSERT_EQ(d[y * (sw / 2) + x], expected) << "plane " << plane << " at " << x << "," << y;
            }
        }
    }
}

TEST(Yuv420Scale, ThirdingPicksTheMiddleSamples) {
    // 24 x 12 divides by three in the luma and also in the 12 x 6 chroma, so each target sample
    // has a whole 3 x 3 source block.
    const int w = 24;
    const int h = 12;
    const Bytes src = Random(static_cast<size_t>(w) * h * 3 / 2, 23);
    Bytes dst(static_cast<size_t>(w / 3) * (h / 3) * 3 / 2);
    ASSERT_EQ(OB_YUV420_Scale(src.data(), w, h, dst.data(), w / 3, h / 3), 0);
    for (int plane = 0; plane < 3; ++plane) {
        const int sw = plane ? w / 2 : w;
        const int sh = plane ? h / 2 : h;
        const Bytes s = Plane(src, w, h, plane);
        const Bytes d = Plane(dst, w / 3, h / 3, plane);
        for (int y = 0; y < sh / 3; ++y) {
            for (int x = 0; x < sw / 3; ++x) {
                // The centre of the block is copied without averaging: target (2, 1) takes column
                // 7 of row 4.
                ASSERT_EQ(d[y * (sw / 3) + x], s[(3 * y + 1) * sw + 3 * x + 1]) << "plane " << plane;
            }
        }
    }
}

TEST(Yuv420Scale, SolidPicturesStaySolidAtAnySize) {
    const int w = 20;
    const int h = 10;
    // Each plane has its own value, so swapped or overlapping planes show up. Equal samples stay
    // equal under any normalised filter weights, so the test does not depend on which filter is
    // used.
    Bytes src(static_cast<size_t>(w) * h, 90);
    src.insert(src.end(), w * h / 4, 54);
    src.insert(src.end(), w * h / 4, 200);
    // One enlargement and two reductions by uneven ratios. The sides are even, so the chroma size
    // divides exactly: 14 x 6 has 21 samples in each plane.
    for (const auto& d : {std::pair<int, int>{40, 20}, {14, 6}, {6, 4}}) {
        Bytes dst(static_cast<size_t>(d.first) * d.second * 3 / 2);
        ASSERT_EQ(OB_YUV420_Scale(src.data(), w, h, dst.data(), d.first, d.second), 0);
        Bytes expected(static_cast<size_t>(d.first) * d.second, 90);
        expected.insert(expected.end(), d.first * d.second / 4, 54);
        expected.insert(expected.end(), d.first * d.second / 4, 200);
        EXPECT_EQ(dst, expected) << d.first << "x" << d.second;
    }
}

// ---- Entry points without a display ----

TEST(ServerEntryPoints, RegistrationHasNoEffectAndUnloadFollowsLivePlayers) {
    EXPECT_EQ(DllRegisterServer(), 0);
    EXPECT_EQ(DllUnregisterServer(), 0);
    // A pointer that is not null, so that the check below can tell that the failing call cleared
    // it.
    void* factory = reinterpret_cast<void*>(1);
    const plat::Guid clsid = {0x99FD21CA, 0x1E07, 0x4248, {0x8F, 0x28, 0x76, 0xC4, 0xF8, 0x13, 0x0A, 0xDE}};
    // 0x80040111 is CLASS_E_CLASSNOTAVAILABLE; the cast makes it the negative number that a signed
    // result holds.
    EXPECT_EQ(DllGetClassObject(&clsid, &IID_IReelview, &factory), int32_t(0x80040111));
    EXPECT_EQ(factory, nullptr);

    // 0 (S_OK) means the library may be unloaded and 1 (S_FALSE) that objects are alive. The first
    // check holds only if earlier tests released their players.
    EXPECT_EQ(DllCanUnloadNow(), 0);
    IReelview* player = CreateVideoPlayer(0);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), 1);
    EXPECT_EQ(player->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), 0);
}

TEST(PlayerBeforeInit, AnswersWithoutADisplay) {
    IReelview* player = CreateVideoPlayer(0);
    ASSERT_NE(player, nullptr);

    void* same = nullptr;
    ASSERT_EQ(player->QueryInterface(IID_IReelview, &same), 0);
    EXPECT_EQ(same, player);
    // QueryInterface added a reference to the one from CreateVideoPlayer, so this Release leaves
    // one.
    EXPECT_EQ(player->Release(), 1u);
    void* other = reinterpret_cast<void*>(1);
    const plat::Guid unknownIid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // 0x80004002 is E_NOINTERFACE; as COM asks, the output pointer must be null on this failure.
    EXPECT_EQ(player->QueryInterface(unknownIid, &other), int32_t(0x80004002));
    EXPECT_EQ(other, nullptr);

    // Both outputs start with wrong values, so the test sees that the failing call resets them to
    // null and 0.
    uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
    int size = 99;
    const size_t warned = reeltest::CountLines("reelv  CReelviewMgr::GetDestBuffer m_pBallStream == NULL");
    EXPECT_EQ(player->GetDestBuffer(&buffer, &size), 1);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(reeltest::CountLines("reelv  CReelviewMgr::GetDestBuffer m_pBallStream == NULL"), warned + 1);
    EXPECT_EQ(player->CommitDestBuffer(), 0);

    const size_t asserted = reeltest::CountLines("expr=m_pRenderFilter && m_pFilterGraph");
    EXPECT_EQ(player->GetFrameRate(), 0.0);
    const auto lines = reeltest::FindLines("expr=m_pRenderFilter && m_pFilterGraph");
    ASSERT_EQ(lines.size(), asserted + 1);
    EXPECT_EQ(lines.back().first, "ERR");
    EXPECT_NE(lines.back().second.find("Assert failed: file=./fball line="), std::string::npos);

    EXPECT_EQ(player->Play(1), 1);
    // 0x80004001 is E_NOTIMPL.
    EXPECT_EQ(player->Reserved(nullptr, nullptr), int32_t(0x80004001));
    EXPECT_EQ(player->GetVideoWindow(), nullptr);
    // Cleanup with nothing built succeeds, and the Release after it drops the last reference.
    EXPECT_EQ(player->CleanupMgr(), 0);
    EXPECT_EQ(player->Release(), 0u);
}

}  // namespace
